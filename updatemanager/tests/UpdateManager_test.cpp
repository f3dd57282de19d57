/*
 * Exercises UpdateManager against a local HTTP server. It lists products, fetches their resources
 * document, sets an update status, then downloads, confirms, installs and cancels an installer.
 * ManagerHome gives the whole program one temporary HOME, because each manager adds log sinks to
 * the process-wide core. EventLog records the manager's events, and ResourcesDocument builds a
 * one-product document whose size and checksum match the body to be served. Status changes are
 * driven by calling Update, LaunchDownload and ProcessState in turn.
 */
#include "UpdateManager.h"

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "resources/Check.h"

#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// Every manager adds a log file sink under HOME to the process-wide logging core, so one
// HOME serves the whole test program and the sinks go before it is removed.
class ManagerHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // HOME is set once, before any test, so Downloads resolves inside the temporary folder in
        // every test.
        mHome.emplace();
        ::setenv("HOME", mHome->path().c_str(), 1);
    }
    void TearDown() override
    {
        // The sinks are removed first, while their files still exist, and only then is the folder
        // deleted.
        boost::log::core::get()->remove_all_sinks();
        mHome.reset();
    }
    static fs::path Downloads() { return fs::path(std::getenv("HOME")) / "Downloads"; }

private:
    std::optional<TempDir> mHome;
};

// Registering during static initialisation hands the environment to gtest, which calls SetUp
// before the first test and TearDown after the last.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new ManagerHome);

// Records the manager's events in the order they arrive.
struct EventLog : Velmora::IEventListener<ProductChangedEvent>,
                  Velmora::IEventListener<ProductListChangedEvent>,
                  Velmora::IEventListener<DownloadProgressEvent>
{
    // UpdateManager is an event source for three event types; each cast selects the base whose
    // AddListener to call.
    explicit EventLog(UpdateManager& manager)
    {
        static_cast<Velmora::EventSource<ProductChangedEvent>&>(manager).AddListener(this);
        static_cast<Velmora::EventSource<ProductListChangedEvent>&>(manager).AddListener(this);
        static_cast<Velmora::EventSource<DownloadProgressEvent>&>(manager).AddListener(this);
    }
    void notify(const ProductChangedEvent& event) override { events.push_back("changed " + event.sku); }
    void notify(const ProductListChangedEvent&) override { events.push_back("list"); }
    // Only completed downloads are recorded, with progress truncated to an integer, so
    // intermediate progress events leave the sequence unchanged.
    void notify(const DownloadProgressEvent& event) override
    {
        if (event.completed)
            events.push_back("completed " + std::to_string(static_cast<int>(event.progress)));
    }
    std::vector<std::string> events;
};

// The checksum comes from Check::ComputeChecksum over a temporary copy of body, and size is body's
// byte count. platform_max_version is added only when osMax is not empty.
std::string ResourcesDocument(const std::string& permalink, const std::string& body, const std::string& osMax = "")
{
    TempDir scratch;
    TestSupport::WriteFile(scratch / "installer", body);
    const std::string checksum = Check::ComputeChecksum((scratch / "installer").string());
    return R"({"total": 1, "resources": [{"product_sku": "sample", "name": "Sample Product", "version": "2.0",)"
           R"( "links": {"product_page": {"href": "http://example.invalid/"}}, "permalink": ")" + permalink + R"(", "size": )" + std::to_string(body.size()) +
           R"(, "checksum": ")" + checksum + R"(")" +
           (osMax.empty() ? "" : R"(, "platform_max_version": ")" + osMax + R"(")") + "}]}";
}

} // namespace

// The file name is the text after the last slash, joined to HOME/Downloads; a URL ending in a
// slash gives the folder with a trailing slash.
TEST(UpdateManager, OutputFileIsTheLastUrlSegmentInDownloads)
{
    UpdateManager manager("", "unused");
    const fs::path downloads = ManagerHome::Downloads();
    EXPECT_EQ(manager.GetOutputFileFromUrl("http://host/a/b/Setup.dmg"), downloads / "Setup.dmg");
    EXPECT_EQ(manager.GetOutputFileFromUrl("Setup.dmg"), downloads / "Setup.dmg");
    EXPECT_EQ(manager.GetOutputFileFromUrl("http://host/a/").string(), downloads.string() + "/");
}

// Offline, an additional SKU gets a record with local version not_installed and status Unknown.
// The first Update announces the product and then the list; a second Update announces only the
// list, and an unknown SKU throws.
TEST(UpdateManager, OfflineAdditionalProductIsUnknownAndAnnounced)
{
    UpdateManager manager("", "unused");
    EventLog log(manager);
    manager.SetOnlineMode(false);
    manager.SetAdditionalProducts({"sample"});
    manager.Update("sample");

    ASSERT_EQ(manager.Count(), 1u);
    EXPECT_EQ(manager.GetProduct("sample").description.localVersion, "not_installed");
    EXPECT_EQ(manager.GetProduct("sample").installer.GetStatus(), UpdateStatus::Unknown);
    EXPECT_EQ(log.events, (std::vector<std::string>{"changed sample", "list"}));

    manager.Update("sample");  // an existing record: no second "changed"
    EXPECT_EQ(log.events, (std::vector<std::string>{"changed sample", "list", "list"}));
    EXPECT_THROW(manager.GetProduct("other"), std::out_of_range);
}

// A refused connection leaves the status Unknown, and a download for an SKU without a record is
// refused.
TEST(UpdateManager, UnreachableServerLeavesTheProductUnknown)
{
    TestSupport::RefusingPort refusing;
    UpdateManager manager("", "127.0.0.1:" + std::to_string(refusing.port()));
    manager.SetAdditionalProducts({"sample"});
    manager.Update("sample");
    EXPECT_EQ(manager.GetProduct("sample").installer.GetStatus(), UpdateStatus::Unknown);
    EXPECT_FALSE(manager.LaunchDownload("missing", true));
}

// The served 10.13 maximum is below the forced OS version 10.14.6, so the status becomes
// OsNotSupported.
TEST(UpdateManager, NewerVersionForAnotherOsIsNotSupported)
{
    ScopedEnv os("UPDATER_OS_VERSION", std::string("10.14.6"));
    TestSupport::TestHttpServer server;
    server.Serve("/api/resources/soft/sample/mac/latest",
                 ResourcesDocument(server.url("/files/Setup.dmg"), "x", "10.13"));
    UpdateManager manager("", server.hostAndPort());
    manager.SetAdditionalProducts({"sample"});
    manager.Update("sample");
    EXPECT_EQ(manager.GetProduct("sample").installer.GetStatus(), UpdateStatus::OsNotSupported);
    manager.ProcessState();  // never touched by state processing
    EXPECT_EQ(manager.GetProduct("sample").installer.GetStatus(), UpdateStatus::OsNotSupported);
}

// Update leaves the product at DownloadPaused. A forced LaunchDownload then starts from the
// beginning, with no Range header despite the stale file. ProcessState is polled until the
// download leaves DownloadInProgress, after which the installer must match the body and a confirm
// file must exist.
TEST(UpdateManager, ForcedDownloadEndsWithAConfirmedInstaller)
{
    const std::string body(100000, 'i');
    TestSupport::TestHttpServer server;
    server.Serve("/files/Setup.dmg", body);
    server.Serve("/api/resources/soft/sample/mac/latest", ResourcesDocument(server.url("/files/Setup.dmg"), body));
    // A stale partial file from an earlier run is deleted by the forced download.
    TestSupport::WriteFile(ManagerHome::Downloads() / "Setup.dmg", "stale");

    UpdateManager manager("", server.hostAndPort());
    manager.SetAdditionalProducts({"sample"});
    manager.Update("sample");
    // Attached after Update, so only events from the download onward are recorded.
    EventLog log(manager);
    ASSERT_EQ(manager.GetProduct("sample").installer.GetStatus(), UpdateStatus::DownloadPaused);

    // A home without a Downloads folder still gets its download.
    fs::remove_all(ManagerHome::Downloads());
    ASSERT_TRUE(manager.LaunchDownload("sample", true));
    EXPECT_EQ(manager.GetProduct("sample").installer.GetStatus(), UpdateStatus::DownloadInProgress);
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        manager.ProcessState();
        return manager.GetProduct("sample").installer.GetStatus() != UpdateStatus::DownloadInProgress;
    }));

    const Installer& installer = manager.GetProduct("sample").installer;
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallerAvailable);
    EXPECT_EQ(TestSupport::ReadFile(installer.GetFile()), body);
    EXPECT_TRUE(fs::exists(installer.GetConfirmFile()));
    EXPECT_EQ(server.lastRequest().header("Range"), std::nullopt);
    // Exactly one completion at 100, followed by one product change.
    EXPECT_EQ(log.events, (std::vector<std::string>{"completed 100", "changed sample"}));

    // The next pass recomputes the status from the confirmed file: unchanged.
    manager.ProcessState();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallerAvailable);
    ASSERT_TRUE(manager.LaunchInstall("sample", true));
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallerStart);

    // Cancelling deletes both the installer and its confirm file and returns the product to
    // UpdateNeeded.
    ASSERT_TRUE(manager.CancelDownload("sample"));
    EXPECT_FALSE(fs::exists(installer.GetFile()));
    EXPECT_FALSE(fs::exists(installer.GetConfirmFile()));
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::UpdateNeeded);
}
