/*
 * Tests DownloaderBackgrounder against a local HTTP server. The fixture builds a 200000-byte
 * patterned body, its MD5, a temporary directory, the server, a gate and the worker. Job fills a
 * Data request, Run starts it and polls until the worker ends, and StartHeldDownload freezes a
 * download partway by using a gated answer. In these tests status 0 is queued, 1 is running, 2
 * follows a stop, 4 is a verified file and 5 is a failure. The tests cover resume decisions, the
 * final size and checksum check, failures at start, stops and destruction.
 */
#include "resources/Downloader.h"

#include "LogCapture.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <Poco/MD5Engine.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <future>

using TestSupport::Pattern;

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using namespace std::chrono_literals;
using Data = DownloaderBackgrounder::Data;
using TestSupport::LogCapture;

namespace {

constexpr std::size_t kBodySize = 200000;        // about 25 chunks
// This is five whole 8192-byte chunks, 40960 bytes, so the worker's position can land exactly on
// it.
constexpr std::size_t kBeforeGate = 5 * 8192;    // bytes a gated answer sends before it waits

std::string Md5(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes.data(), bytes.size());
    // digestToHex writes lower-case hex. The worker's computed checksum is compared with this
    // value.
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// A promise that opens at the latest when it goes out of scope, so a failing test never leaves
// a server thread waiting.
class Gate
{
public:
    Gate() : mOpened(mPromise.get_future().share()) {}
    ~Gate() { Open(); }
    void Open()
    {
        // call_once lets the destructor call Open after an explicit Open without setting the
        // promise a second time, which would throw.
        std::call_once(mOnce, [this] { mPromise.set_value(); });
    }
    std::shared_future<void> Future() const { return mOpened; }

private:
    std::promise<void> mPromise;
    std::shared_future<void> mOpened;
    std::once_flag mOnce;
};

// 200 with the whole body: the first `before` bytes at once, the rest once the gate opens.
TestSupport::ReplyHandler GatedAnswer(const std::string& body, std::size_t before, std::shared_future<void> gate)
{
    // The handler captures by value because it runs on a server thread after GatedAnswer has
    // returned.
    return [=](Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) {
        // The Content-Length covers the full body, so the client keeps waiting through the pause
        // instead of treating it as the end of the body.
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        std::ostream& out = response.send();
        out.write(body.data(), static_cast<std::streamsize>(before));
        out.flush();
        // The wait is bounded at 20 s. If the gate never opens, the handler returns with the body
        // cut short.
        if (gate.wait_for(20s) != std::future_status::ready)
            return;
        out.write(body.data() + before, static_cast<std::streamsize>(body.size() - before));
        out.flush();
    };
}

class Downloader : public ::testing::Test
{
protected:
    const std::string mBody = Pattern(kBodySize);
    const std::string mMd5 = Md5(mBody);
    TestSupport::TempDir mDir;
    TestSupport::TestHttpServer mServer;
    Gate mGate;
    // Declared last, the worker is built after the server and the gate and is destroyed before
    // them.
    std::unique_ptr<DownloaderBackgrounder> mWorker = std::make_unique<DownloaderBackgrounder>("Product");

    Data Job(const std::string& url, const std::string& name = "Setup.dmg", std::int64_t start = 0)
    {
        Data data;
        data.url = url;
        data.file = (mDir / name).string();
        data.checksum = mMd5;
        data.size = static_cast<std::int64_t>(kBodySize);
        // The resume offset. The tests below show it is used only when the file on disk is exactly
        // this long.
        data.startingPosition = start;
        return data;
    }

    // Runs one download to its end (2, 4 or 5) and returns the status.
    int Run(const Data& data)
    {
        mWorker->StartDownload(data);
        // A stopped download reaches status 2 without HasStopped turning true, so both conditions
        // end the wait.
        EXPECT_TRUE(TestSupport::WaitFor([&] { return mWorker->HasStopped() || mWorker->GetStatus() == 2; }));
        return mWorker->GetStatus();
    }

    // Starts a download of the gated answer and returns once the worker has written every
    // byte sent before the gate and waits for more.
    void StartHeldDownload(const std::string& name = "Setup.dmg")
    {
        mServer.Serve("/held.dmg", GatedAnswer(mBody, kBeforeGate, mGate.Future()));
        mWorker->StartDownload(Job(mServer.url("/held.dmg"), name));
        // A position of 40960 means every byte sent before the gate has been written. Status 1
        // then confirms the job is still running.
        ASSERT_TRUE(TestSupport::WaitFor([&] { return mWorker->GetPosition() == std::int64_t(kBeforeGate); }));
        ASSERT_EQ(mWorker->GetStatus(), 1);
    }

    std::string File(const std::string& name = "Setup.dmg") const { return TestSupport::ReadFile(mDir / name); }
};

std::vector<std::string> DownloadLines(const LogCapture& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines())
        if (line.rfind("download ", 0) == 0 && line.find("ActiveDownloader") == std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(Downloader, FreshDownloadIsVerifiedAndLogged)
{
    mServer.Serve("/Setup.dmg", mBody);
    LogCapture log;
    const Data data = Job(mServer.url("/Setup.dmg"));
    ASSERT_EQ(Run(data), 4);
    EXPECT_EQ(mWorker->GetComputedChecksum(), mMd5);
    EXPECT_EQ(mWorker->GetProgress(), 1.0);
    EXPECT_EQ(File(), mBody);
    // A fresh download at start 0 sends no Range header.
    EXPECT_FALSE(mServer.lastRequest().header("Range"));

    const std::vector<std::string> expected = {
        "download info HttpDownload:",
        "download info   * download url:" + data.url,
        "download info   * output file:" + data.file,
        "download info   * expected checksum:" + mMd5,
        "download info   * expected size:" + std::to_string(kBodySize),
        "download info Http request to path:" + data.url,
        "download info File transfer complete",
        "download info Expected checksum is : '" + mMd5 + "'",
        "download info Computed checksum is : '" + mMd5 + "'",
        "download info Comparison :0",
    };
    // The vectors are compared whole, so the order and number of the lines matter as well as their
    // text.
    EXPECT_EQ(DownloadLines(log), expected);
}

TEST_F(Downloader, UrlWithoutSchemeOrWithCapitalSchemeIsFetchedOverHttp)
{
    mServer.Serve("/Setup.dmg", mBody);
    const std::string capital = "HTTP://" + mServer.hostAndPort("/Setup.dmg");
    // The first URL has no scheme and the second has an upper-case scheme. Both must download in
    // full.
    for (const std::string& url : {mServer.hostAndPort("/Setup.dmg"), capital})
    {
        fs::remove(mDir / "Setup.dmg");
        EXPECT_EQ(Run(Job(url)), 4) << url;
        EXPECT_EQ(File(), mBody) << url;
    }
    // Two requests show that both forms reached the server over HTTP.
    EXPECT_EQ(mServer.requestCount(), 2u);
}

// The file on disk decides whether a download resumes: only when it holds exactly the bytes
// the caller expected.
TEST_F(Downloader, ResumesOnlyAFileOfTheExpectedSize)
{
    mServer.Serve("/Setup.dmg", mBody);
    const struct
    {
        const char* name;
        std::optional<std::size_t> onDisk; // bytes of the body already in the file
        std::int64_t start;
        std::optional<std::string> range;  // Range header expected on the wire
    } cases[] = {
        {"partial file matching the start", 1000, 1000, std::string("bytes=1000-")},
        {"shorter file than the start", 400, 1000, std::nullopt},
        {"missing file", std::nullopt, 1000, std::nullopt},
        {"complete file (416)", kBodySize, std::int64_t(kBodySize), "bytes=" + std::to_string(kBodySize) + "-"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(mDir / "Setup.dmg");
        if (c.onDisk)
            TestSupport::WriteFile(mDir / "Setup.dmg", mBody.substr(0, *c.onDisk));
        EXPECT_EQ(Run(Job(mServer.url("/Setup.dmg"), "Setup.dmg", c.start)), 4);
        EXPECT_EQ(mServer.lastRequest().header("Range"), c.range);
        // In the 400-byte case the file equals the body, so the short file was replaced rather
        // than appended to, which would give 200400 bytes.
        EXPECT_EQ(File(), mBody);
        EXPECT_EQ(mWorker->GetComputedChecksum(), mMd5);
    }
}

// How the final check decides, with the line that explains each failure.
TEST_F(Downloader, CheckOfSizeAndChecksum)
{
    const std::string half = mBody.substr(0, kBodySize / 2);
    TestSupport::Reply closesEarly;
    closesEarly.body = mBody;
    // The server closes after 100000 bytes while its Content-Length promises 200000.
    closesEarly.closeAfterBytes = kBodySize / 2;
    mServer.Serve("/early.dmg", closesEarly);
    mServer.Serve("/Setup.dmg", mBody);

    const std::string path = (mDir / "Setup.dmg").string();
    const std::string sizeLine = "download error The size of " + path + " is " + std::to_string(kBodySize / 2) +
                                 " while " + std::to_string(kBodySize) + " is expected";
    std::string upper = mMd5;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct
    {
        const char* name;
        const char* route;
        std::string expected;
        int status;
        std::string line; // logged by the check
    } cases[] = {
        {"no expected checksum", "/Setup.dmg", "", 4, "download error Invalid expected checksum for " + path + " ()"},
        {"upper-case expected checksum", "/Setup.dmg", upper, 5,
         "download error The checksum of " + path + " is " + mMd5 + " while " + upper + " is expected"},
        {"short file whose checksum matches", "/early.dmg", Md5(half), 5, sizeLine},
        {"server closes early, no checksum", "/early.dmg", "", 5, sizeLine},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(mDir / "Setup.dmg");
        LogCapture log;
        Data data = Job(mServer.url(c.route));
        data.checksum = c.expected;
        EXPECT_EQ(Run(data), c.status);
        // On failure the message prints the download lines, so a mismatched text can be seen.
        EXPECT_TRUE(log.Has(c.line)) << ::testing::PrintToString(DownloadLines(log));
    }
}

TEST_F(Downloader, DownloadsThatCannotStartFail)
{
    TestSupport::RefusingPort refusing;
    const struct
    {
        const char* name;
        std::string url;
        std::string line;
    } cases[] = {
        {"server unreachable", refusing.url("/Setup.dmg"), "download info File transfer complete"},
        {"unknown path (404)", mServer.url("/missing.dmg"), "download info File transfer complete"},
        {"address that cannot be parsed", "http://127.0.0.1:99999999/Setup.dmg",
         "download error Error occurred while downloading http://127.0.0.1:99999999/Setup.dmg to " +
             (mDir / "Setup.dmg").string()},
        {"ftp is refused", "ftp://" + mServer.hostAndPort("/Setup.dmg"),
         "download error FTP download is not supported: ftp://" + mServer.hostAndPort("/Setup.dmg")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(Run(Job(c.url)), 5);
        EXPECT_TRUE(log.Has(c.line)) << ::testing::PrintToString(DownloadLines(log));
    }
    // Only the 404 request reached the server, so a refused connection, a parse failure and ftp
    // never connect to it.
    EXPECT_EQ(mServer.requestCount(), 1u); // only the 404 reached the server
}

TEST_F(Downloader, StopWithoutWaitKeepsThePartialFileAndAResumeCompletesIt)
{
    StartHeldDownload();
    // Without waiting, the stop request returns at once while the worker is still blocked reading.
    mWorker->StopDownload(false);
    EXPECT_EQ(mWorker->GetStatus(), 1); // the worker sees the request after its current chunk
    mGate.Open();
    // Once the gate opens, the worker finishes its current chunk, sees the stop and ends with
    // status 2.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return mWorker->GetStatus() == 2; }));
    EXPECT_FALSE(mWorker->HasStopped());

    const std::string partial = File();
    // The partial file is a true prefix of the body: at least the bytes sent before the gate, and
    // short of the whole body.
    ASSERT_GE(partial.size(), kBeforeGate);
    ASSERT_LT(partial.size(), kBodySize);
    EXPECT_EQ(partial, mBody.substr(0, partial.size()));

    mServer.Serve("/Setup.dmg", mBody);
    // Resuming with start equal to the partial size sends a Range header and completes the same
    // file.
    EXPECT_EQ(Run(Job(mServer.url("/Setup.dmg"), "Setup.dmg", std::int64_t(partial.size()))), 4);
    EXPECT_EQ(mServer.lastRequest().header("Range"), "bytes=" + std::to_string(partial.size()) + "-");
    EXPECT_EQ(File(), mBody);
}

TEST_F(Downloader, StopWithWaitReturnsOnlyAfterTheJobEnded)
{
    StartHeldDownload();
    // Run on another thread, because a waiting stop is expected to block while the job sits at the
    // gate.
    auto stopped = std::async(std::launch::async, [&] { mWorker->StopDownload(true); });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    mGate.Open();
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(mWorker->GetStatus(), 2);
}

// A stop asked while the next download is only queued (status 0) is not recorded: both the
// running and the queued download complete.
TEST_F(Downloader, StopWhileQueuedRecordsNothing)
{
    StartHeldDownload("First.dmg");
    mServer.Serve("/Setup.dmg", mBody);
    mWorker->StartDownload(Job(mServer.url("/Setup.dmg"), "Second.dmg"));
    // Queuing the second job already reports status 0 even though the first job is still running.
    ASSERT_EQ(mWorker->GetStatus(), 0);
    mWorker->StopDownload(false);
    mGate.Open();
    // The test waits until both downloads have reached the server and the worker reports that it
    // has stopped.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return mServer.requestCount() == 2 && mWorker->HasStopped(); }));
    // Status 4 here belongs to the second, last download.
    EXPECT_EQ(mWorker->GetStatus(), 4);
    EXPECT_EQ(File("First.dmg"), mBody);
    EXPECT_EQ(File("Second.dmg"), mBody);
}

// Destruction stops the running download and drops the queued one: it never runs against the
// destroyed worker.
TEST_F(Downloader, DestructionDropsQueuedDownloads)
{
    StartHeldDownload("First.dmg");
    mServer.Serve("/Setup.dmg", mBody);
    mWorker->StartDownload(Job(mServer.url("/Setup.dmg"), "Second.dmg"));

    // The reset runs on another thread, because destruction blocks on the running job until the
    // gate opens.
    auto destroyed = std::async(std::launch::async, [&] { mWorker.reset(); });
    EXPECT_EQ(destroyed.wait_for(100ms), std::future_status::timeout); // held by the running job
    mGate.Open();
    ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    // One request, no Second.dmg, and a short First.dmg together show that the running job was
    // stopped and the queued one never ran.
    EXPECT_EQ(mServer.requestCount(), 1u);
    EXPECT_FALSE(fs::exists(mDir / "Second.dmg"));
    EXPECT_LT(File("First.dmg").size(), kBodySize);
}
