// Round trip against the resources server as it is run in production: a release published
// with scripts/publish-release, served by Debian's nginx through scripts/serve-resources.
#include "resources/HttpClient.h"
#include "resources/HttpResourceClient.h"
#include "resources/ProductDescription.h"
#include "resources/ProductResources.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {

// The scripts folder under UPDATER_SOURCE_DIR, holding publish-release and serve-resources used
// below.
const fs::path kScripts = fs::path(UPDATER_SOURCE_DIR) / "scripts";
// When nothing exists at this path the test is skipped.
const char* const kNginx = "/usr/sbin/nginx";

// A child process started without a shell and stopped (SIGTERM, then SIGKILL) by its id.
class ScopedProcess
{
public:
    // posix_spawn does no PATH search, so argv[0] must be a path. The char pointers borrow from
    // argv's strings, which need only outlive the spawn call. On failure mPid stays -1, so Running
    // reports false and Stop does nothing.
    explicit ScopedProcess(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (::posix_spawn(&mPid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            mPid = -1;
    }
    ~ScopedProcess() { Stop(); }
    ScopedProcess(const ScopedProcess&) = delete;
    ScopedProcess& operator=(const ScopedProcess&) = delete;

    // With WNOHANG, waitpid returns 0 while the child is alive. Once the child has exited, this
    // call reaps it and later calls fail, so a reaped or never-started process reads as not
    // running.
    bool Running()
    {
        return mPid > 0 && ::waitpid(mPid, &mStatus, WNOHANG) == 0;
    }

    // Stops the process; returns whether it ended on the polite signal.
    bool Stop()
    {
        if (!Running())
            return false;
        ::kill(mPid, SIGTERM);
        // After SIGTERM, polls up to 10 seconds for the child to exit before sending SIGKILL; the
        // blocking waitpid that follows reaps it.
        const bool ended = TestSupport::WaitFor([&] { return !Running(); }, std::chrono::seconds(10));
        if (!ended)
        {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, &mStatus, 0);
        }
        // Resetting here makes the destructor's Stop, after an explicit one, return false without
        // signalling the old pid again.
        mPid = -1;
        return ended;
    }

private:
    pid_t mPid = -1;
    int mStatus = 0;
};

// Binding to port 0 lets the system pick a free port; the socket closes on return, so the port is
// free again for nginx to take.
unsigned short FreeLoopbackPort()
{
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    return probe.address().port();
}

// A TCP connect with a one-second timeout; any Poco exception, such as a refusal, counts as not
// accepting.
bool Accepts(unsigned short port)
{
    try
    {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(1, 0));
        return true;
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
}

// Hex MD5 of the bytes, in the form compared with the description's checksum.
std::string Md5(const std::string& data)
{
    Poco::MD5Engine md5;
    md5.update(data);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

} // namespace

// publish-release writes a release under root and prints its permalink, and serve-resources runs
// nginx on that root. The resources document, the product description and ranged downloads are
// then checked against the installer bytes written here.
TEST(ResourcesServer, PublishedReleaseServedByNginx)
{
    if (!fs::exists(kNginx))
        GTEST_SKIP() << kNginx << " is not installed (scripts/setup installs it)";

    TempDir dir;
    // nginx started by root reads the tree as "nobody".
    fs::permissions(dir.path(), fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
    // 100000 bytes computed from their index, so each run writes the same file and a misplaced
    // range changes the checksum.
    std::string installer(100000, '\0');
    for (std::size_t i = 0; i < installer.size(); ++i)
        installer[i] = static_cast<char>((i * 131 + i / 97) & 0xFF);
    TestSupport::WriteFile(dir / "Tool 2.1.dmg", installer);

    // The port appears both in the published permalink (--base-url) and as nginx's listening port,
    // so it is chosen before publishing.
    const unsigned short port = FreeLoopbackPort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const auto published = TestSupport::RunProgram(
        {(kScripts / "publish-release").string(), "--sku", "vel-tool", "--name", "Velmora Tool", "--version",
         "2.1.0", "--installer", (dir / "Tool 2.1.dmg").string(), "--base-url", "http://" + host, "--root",
         (dir / "root").string(), "--os-min", "10.11", "--os-max", "10.15"});
    ASSERT_EQ(published.exitStatus, 0) << published.output;
    // The space in the installer's file name is percent-encoded in the permalink.
    const std::string permalink = "http://" + host + "/downloads/vel-tool/2.1.0/Tool%202.1.dmg";
    EXPECT_EQ(published.output, permalink + "\n");

    ScopedProcess nginx({(kScripts / "serve-resources").string(), "--root", (dir / "root").string(), "--port",
                         std::to_string(port), "--prefix", (dir / "nginx").string(), "--nginx", kNginx, "--run"});
    // Waits until nginx accepts connections or its process has ended; the next assertion tells
    // these apart and prints nginx's error log.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Accepts(port) || !nginx.Running(); }));
    ASSERT_TRUE(nginx.Running()) << TestSupport::ReadFile(dir / "nginx/error.log");

    // The document, the way the manager asks for it: host without scheme + path.
    LogCapture log;
    HttpResourceClient resourceClient;
    boost::property_tree::ptree document;
    ASSERT_TRUE(resourceClient.Get(host + ProductResources::CreatePath("vel-tool", "mac", "latest"), document, nullptr));
    // The client logs the response's Content-Type at debug level, and nginx must serve the
    // document as application/json.
    EXPECT_TRUE(log.Contains({"internet", "debug", "Content-Type: application/json"}));
    const ProductResources resources(document);
    ASSERT_TRUE(resources.IsValidResources());
    ProductDescription description;
    // The factory reads the properties of the first resource; "not_installed" is the local version
    // passed in.
    ASSERT_TRUE(ProductDescriptionFactory().Create("vel-tool", "not_installed", resources.GetProductProperties(), description));
    EXPECT_EQ(description.name, "Velmora Tool");
    EXPECT_EQ(description.version, "2.1.0");
    EXPECT_EQ(description.permalink, permalink);
    EXPECT_EQ(description.size, installer.size());
    EXPECT_EQ(description.checksum, Md5(installer));
    EXPECT_EQ(description.platformMinVersion, "10.11");
    EXPECT_EQ(description.platformMaxVersion, "10.15");
    {
        // The forced OS version 10.14.6 lies between the published 10.11 minimum and 10.15
        // maximum.
        TestSupport::ScopedEnv os("UPDATER_OS_VERSION", std::string("10.14.6"));
        EXPECT_TRUE(description.IsOsSupported());
    }

    // A resumed download: the first 30000 bytes are on disk, nginx sends the rest (206).
    const fs::path file = dir / "download.dmg";
    TestSupport::WriteFile(file, installer.substr(0, 30000));
    HttpClient client;
    {
        // Append mode puts the remaining bytes after the 30000 already on disk.
        std::ofstream out(file.string(), std::ios::binary | std::ios::app);
        // StartingAt sets the byte offset for the next Setup. GetTotalLenght still reports the
        // whole 100000, and GetPosition ends at 100000 after the rest is read.
        client.StartingAt(30000).Setup(description.permalink);
        ASSERT_TRUE(client.HasSetupSucceeded());
        EXPECT_EQ(client.GetTotalLenght(), 100000);
        while (client.HasBytesToRead())
            client.Read(out);
        EXPECT_EQ(client.GetResult(), 1);
        EXPECT_EQ(client.GetPosition(), 100000);
    }
    // The joined file must match the published checksum.
    EXPECT_EQ(Md5(TestSupport::ReadFile(file)), description.checksum);

    // Resume at the end: nginx's own 416 with "bytes */100000" means the file is complete.
    client.StartingAt(100000).Setup(description.permalink);
    EXPECT_TRUE(client.HasSetupSucceeded());
    EXPECT_EQ(client.GetTotalLenght(), 100000);
    EXPECT_FALSE(client.HasBytesToRead());
    EXPECT_EQ(client.GetResult(), 1);
    // Past the end of a file of another size: not complete, the setup fails.
    client.StartingAt(100500).Setup(description.permalink);
    EXPECT_FALSE(client.HasSetupSucceeded());
    // A failed setup reports result 0.
    EXPECT_EQ(client.GetResult(), 0);
    // And the whole file from the start.
    std::ostringstream whole;
    // Offset 0 turns the reused client back to a full download after the ranged ones.
    client.StartingAt(0).Setup(description.permalink);
    ASSERT_TRUE(client.HasSetupSucceeded());
    while (client.HasBytesToRead())
        client.Read(whole);
    EXPECT_EQ(whole.str(), installer);

    // Stop is true only when nginx exited on SIGTERM within the wait.
    EXPECT_TRUE(nginx.Stop());
}
