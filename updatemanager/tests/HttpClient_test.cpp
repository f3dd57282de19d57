/*
 * Tests HttpClient against a local server. The calling order throughout is StartingAt(offset),
 * then Setup(url), then HasSetupSucceeded, then a loop of HasBytesToRead and Read, and finally
 * GetResult. The tests cover adding a scheme and dumping the URI, Range requests and 416 answers,
 * answers without a length, buffer sizes on resume, session reuse across hosts, masking of
 * credentials, header dumps, recovery after each kind of failure, reads of progress from another
 * thread, and the session timeout. The result values the tests expect are 0 after setup, 1 after a
 * complete read, 3 after a reset and 4 after a connection failure.
 */
#include "resources/HttpClient.h"

#include "LogCapture.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

using TestSupport::Pattern;

using Velmora::UpdateManager::HttpClient;
using TestSupport::LogCapture;
using TestSupport::LogRecord;
using TestSupport::Reply;
using TestSupport::TestHttpServer;

namespace {

// Reads the whole body the way the callers do; returns it.
std::string ReadAll(HttpClient& client)
{
    std::ostringstream out;
    // Each Read writes one buffer. The loop ends once HasBytesToRead reports nothing left.
    while (client.HasBytesToRead())
        client.Read(out);
    return out.str();
}

// Fetches `url` from scratch with `client` and returns the body; expects a complete answer.
std::string FetchWhole(HttpClient& client, const std::string& url)
{
    // StartingAt returns the client, so the calls chain. A start of 0 means no Range header is
    // sent.
    client.StartingAt(0).Setup(url);
    EXPECT_TRUE(client.HasSetupSucceeded()) << url;
    const std::string body = ReadAll(client);
    EXPECT_EQ(client.GetResult(), 1) << url;
    return body;
}

} // namespace

TEST(HttpClient, SchemeIsAddedUnlessTheUrlStartsWithHttpInAnyCase)
{
    TestHttpServer server;
    server.Serve("/doc", "hello");
    const std::string hostAndPath = server.hostAndPort("/doc");
    const struct
    {
        std::string url;
        std::string loggedUri;
    } cases[] = {
        {hostAndPath, "URI:http://" + hostAndPath},
        {"HTTP://" + hostAndPath, "URI:http://" + hostAndPath},
        {"hTtP://" + hostAndPath, "URI:http://" + hostAndPath},
        {"http://" + hostAndPath + "?a=b%20c", "URI:http://" + hostAndPath + "?a=b%20c"},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        HttpClient client;
        client.Setup(c.url);
        ASSERT_TRUE(client.HasSetupSucceeded()) << c.url;
        EXPECT_EQ(ReadAll(client), "hello") << c.url;
        EXPECT_EQ(client.GetResult(), 1);
        EXPECT_EQ(server.lastRequest().method, "GET");
        // Only the first four characters are compared, because the last case carries a query.
        EXPECT_EQ(server.lastRequest().uri.substr(0, 4), "/doc");
        // The first record is the URI dump: twelve lines, each ended by a newline.
        const LogRecord dump = log.Records().at(0);
        EXPECT_EQ(dump.severity, "debug");
        EXPECT_EQ(dump.message.substr(0, dump.message.find('\n')), c.loggedUri);
        // Twelve newlines match the twelve component lines listed in the next test.
        EXPECT_EQ(std::count(dump.message.begin(), dump.message.end(), '\n'), 12);
    }
    // The query reaches the server as written.
    EXPECT_EQ(server.lastRequest().uri, "/doc?a=b%20c");
}

TEST(HttpClient, UriDumpListsEveryComponent)
{
    LogCapture log;
    TestSupport::RefusingPort nobody;
    HttpClient client;
    // Nothing listens on this port. The dump is still logged, because it is written before the
    // connection is tried.
    client.Setup("127.0.0.1:" + std::to_string(nobody.port()) + "/p/q?x=%41#frag");
    const std::string port = std::to_string(nobody.port());
    EXPECT_EQ(log.Records().at(0).message,
              "URI:http://127.0.0.1:" + port + "/p/q?x=%41#frag\n"
              "URI Authority:127.0.0.1:" + port + "\n"
              "URI Fragment:frag\n"
              "URI Host:127.0.0.1\n"
              "URI Path:/p/q\n"
              "URI PathAndQuery:/p/q?x=%41\n"
              "URI PathEtc:/p/q?x=%41#frag\n"
              "URI Port:" + port + "\n"
              "URI Query:x=A\n"
              "URI RawQuery:x=%41\n"
              "URI Scheme:http\n"
              "URI UserInfo:\n");
}

TEST(HttpClient, HttpsIsNotSupportedAndFailsAtTheConnection)
{
    LogCapture log;
    TestHttpServer server;
    server.Serve("/doc", "hello");
    HttpClient client;
    client.Setup("https://" + server.hostAndPort("/doc"));
    EXPECT_FALSE(client.HasSetupSucceeded());
    // Result 4 and zero requests: the https URL never reaches the server.
    EXPECT_EQ(client.GetResult(), 4);
    EXPECT_EQ(server.requestCount(), 0u);
    // "https:" becomes the host name of an http URL, which does not resolve.
    EXPECT_NE(log.Records().at(0).message.find("\nURI Host:https\n"), std::string::npos);
    const auto errors = log.FileRecords("internet");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].severity, "error");
    // rfind with position 0 checks for a prefix.
    EXPECT_EQ(errors[0].message.rfind("Connection to server error:", 0), 0u) << errors[0];
}

TEST(HttpClient, RangeHeaderOnlyWhenStartingPositionIsAboveZero)
{
    TestHttpServer server;
    const std::string body = Pattern(3000);
    server.Serve("/file", body);
    HttpClient client;
    const struct
    {
        std::int64_t start;
        std::optional<std::string> range;
        std::string expectedBody;
    } cases[] = {
        {0, std::nullopt, body},
        {1000, "bytes=1000-", body.substr(1000)},
        {0, std::nullopt, body},  // back to 0: the header goes away again
    };
    for (const auto& c : cases)
    {
        client.StartingAt(c.start).Setup(server.url("/file"));
        ASSERT_TRUE(client.HasSetupSucceeded());
        EXPECT_EQ(server.lastRequest().header("Range"), c.range) << c.start;
        // The total is the whole file's 3000 bytes even when only the last 2000 are sent.
        EXPECT_EQ(client.GetTotalLenght(), 3000);
        EXPECT_EQ(ReadAll(client), c.expectedBody);
        EXPECT_EQ(client.GetResult(), 1);
    }
}

TEST(HttpClient, RangeNotSatisfiableAnswers)
{
    TestHttpServer server;
    const std::string body = Pattern(500);
    server.Serve("/file", body);  // 416 with "bytes */500" for a start at or past 500
    Reply noContentRange;
    noContentRange.status = 416;
    // With honourRange off, the server answers 416 without a Content-Range header.
    noContentRange.honourRange = false;
    server.Serve("/bare416", noContentRange);
    Reply badTotal = noContentRange;
    badTotal.headers = {{"Content-Range", "bytes */abc"}};
    server.Serve("/bad416", badTotal);
    Reply noSlash = noContentRange;
    noSlash.headers = {{"Content-Range", "bytes 500"}};
    server.Serve("/noslash416", noSlash);

    const struct
    {
        const char* name;
        std::string path;
        std::int64_t start;
        bool succeeded;
        int resultAfterSetup;
        std::int64_t totalLength;     // checked when the setup succeeded
        const char* errorLine;        // the one error record expected, or null for none
    } cases[] = {
        {"complete file", "/file", 500, true, 0, 500, nullptr},
        {"total differs from start", "/file", 700, false, 0, 0, nullptr},
        {"no Content-Range", "/bare416", 500, false, 4, 0, "Connection to server error:"},
        {"unparsable total", "/bad416", 500, false, 0, 0, "Bad response header: Content-Range: bytes */abc"},
        {"no slash", "/noslash416", 500, false, 0, 0, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HttpClient client;
        client.StartingAt(c.start).Setup(server.url(c.path));
        EXPECT_EQ(client.HasSetupSucceeded(), c.succeeded);
        EXPECT_EQ(client.GetResult(), c.resultAfterSetup);
        const auto errors = log.FileRecords("internet");
        if (c.errorLine)
        {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].severity, "error");
            EXPECT_EQ(errors[0].message.rfind(c.errorLine, 0), 0u) << errors[0];
        }
        else
            EXPECT_TRUE(errors.empty()) << errors.at(0);
        if (c.succeeded)
        {
            EXPECT_EQ(client.GetTotalLenght(), c.totalLength);
            // Asking HasBytesToRead with nothing left moves the result from 0 to 1.
            EXPECT_FALSE(client.HasBytesToRead());
            EXPECT_EQ(client.GetResult(), 1);
        }
    }
}

TEST(HttpClient, AnswerWithoutContentLengthDeliversNothing)
{
    TestHttpServer server;
    Reply closeDelimited;
    closeDelimited.body = "body that is never read";
    // Neither close-delimited nor chunked framing sends a Content-Length. The client reports no
    // bytes to read, yet the result is 1.
    closeDelimited.framing = Reply::Framing::CloseDelimited;
    Reply chunked = closeDelimited;
    chunked.framing = Reply::Framing::Chunked;
    server.Serve("/close", closeDelimited);
    server.Serve("/chunked", chunked);
    HttpClient client;
    for (const char* path : {"/close", "/chunked"})
    {
        client.Setup(server.url(path));
        ASSERT_TRUE(client.HasSetupSucceeded()) << path;
        EXPECT_FALSE(client.HasBytesToRead()) << path;
        EXPECT_EQ(client.GetResult(), 1) << path;
    }
}

TEST(HttpClient, ResumeArrivesInFullBuffersAndPositionCountsTheWholeFile)
{
    TestSupport::TempDir dir;
    const std::int64_t start = 3000;
    // The body is 3000 + 2 * 8192 + 123 = 19507 bytes.
    const std::string body = Pattern(start + 2 * HttpClient::kDownloadBufferSize + 123);
    TestHttpServer server;
    server.Serve("/installer.dmg", body);
    const auto file = dir / "installer.dmg";
    // The first 3000 bytes are already on disk, and the stream opens in append mode, so the reads
    // continue the file.
    TestSupport::WriteFile(file, body.substr(0, start));

    std::ofstream out(file.string(), std::ios::binary | std::ios::app);
    HttpClient client;
    client.StartingAt(start).Setup(server.url("/installer.dmg"));
    ASSERT_TRUE(client.HasSetupSucceeded());
    EXPECT_EQ(client.GetTotalLenght(), static_cast<std::int64_t>(body.size()));
    std::vector<std::int64_t> reads;
    while (client.HasBytesToRead())
        reads.push_back(client.Read(out));
    out.close();

    // The remaining 16507 bytes arrive as two full 8192-byte buffers and then the 123-byte rest.
    EXPECT_EQ(reads, (std::vector<std::int64_t>{8192, 8192, 123}));
    EXPECT_EQ(client.GetResult(), 1);
    // The position counts the resume offset plus the bytes read, 3000 + 16507, so progress reaches
    // exactly 1.0.
    EXPECT_EQ(client.GetPosition(), static_cast<std::int64_t>(body.size()));
    EXPECT_DOUBLE_EQ(client.GetProgress(), 1.0);
    EXPECT_EQ(TestSupport::ReadFile(file), body);
}

TEST(HttpClient, SessionIsKeptForTheSameHostAndPortAndRebuiltForAnother)
{
    TestHttpServer first;
    TestHttpServer second;
    // Bodies of exactly one buffer end without a short read, so the connection is still open
    // when the next Setup comes: a switch of port must drop it before the new host is set.
    const std::string firstA = Pattern(HttpClient::kDownloadBufferSize);
    // The sizes are 8192, 8193 and 8192, and each body differs, so a response taken from the wrong
    // session would not match.
    const std::string firstB = Pattern(HttpClient::kDownloadBufferSize) + "b";
    const std::string secondA = Pattern(HttpClient::kDownloadBufferSize - 1) + "2";
    first.Serve("/a", firstA);
    first.Serve("/b", firstB);
    second.Serve("/a", secondA);
    HttpClient client;
    EXPECT_EQ(FetchWhole(client, first.url("/a")), firstA);
    EXPECT_EQ(FetchWhole(client, first.url("/b")), firstB);
    EXPECT_EQ(FetchWhole(client, second.url("/a")), secondA);
    // The URL has no scheme and goes back to the first server after the switch.
    EXPECT_EQ(FetchWhole(client, first.hostAndPort("/a")), firstA);
    // Three requests reached the first server (/a, /b, /a) and one reached the second.
    EXPECT_EQ(first.requestCount(), 3u);
    EXPECT_EQ(second.requestCount(), 1u);
}

TEST(HttpClient, BasicAuthenticationNeverLogsThePassword)
{
    LogCapture log;
    TestHttpServer server;
    server.Serve("/private", "secret stuff");
    HttpClient client;
    // The credentials ride in the userinfo part of the URL.
    EXPECT_EQ(FetchWhole(client, "http://maker:s3cr3tPw@" + server.hostAndPort("/private")), "secret stuff");

    std::ostringstream token;
    // Basic authentication sends base64 of "user:password"; the expected header is built the same
    // way.
    Poco::Base64Encoder encoder(token);
    encoder << "maker:s3cr3tPw";
    encoder.close();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Basic " + token.str());

    // The internet channel gets exactly two info records: the path and the user name.
    EXPECT_EQ(log.FileRecords("internet"),
              (std::vector<LogRecord>{{"internet", "info", "Query: /private"},
                                      {"internet", "info", "Authenticate with: maker"}}));
    // No record of any severity carries the password or the header.
    EXPECT_FALSE(log.Mentions("s3cr3tPw"));
    EXPECT_FALSE(log.Mentions(token.str()));
    EXPECT_FALSE(log.Mentions("Authorization"));
    // The URI dump shows the user name and masks the password as ***.
    EXPECT_TRUE(log.Mentions("URI UserInfo:maker:***\n"));
}

TEST(HttpClient, RequestAndResponseHeadsAreDumpedAtDebug)
{
    LogCapture log;
    TestHttpServer server;
    Reply reply;
    reply.body = "0123456789";
    reply.headers = {{"X-Extra", "yes"}};
    server.Serve("/doc", reply);
    HttpClient client;
    // A start of 5 makes the request carry a Range header and the server answer 206.
    client.StartingAt(5).Setup(server.url("/doc"));
    ASSERT_TRUE(client.HasSetupSucceeded());
    std::vector<std::string> debug;
    for (const LogRecord& record : log.Records())
        if (record.severity == "debug")
            debug.push_back(record.message);
    // at gives the index of the first matching debug record, or debug.size() when there is none.
    const auto at = [&](const std::string& line) { return std::find(debug.begin(), debug.end(), line) - debug.begin(); };
    const auto request = at("HTTPRequest:");
    const auto response = at("HTTPResponse:");
    // The Range line comes right after "HTTPRequest:", and "HTTPResponse:" follows one record
    // later. The status and reason come next, and the response headers after them.
    EXPECT_EQ(at("Range: bytes=5-"), request + 1);
    EXPECT_EQ(response, request + 2);
    EXPECT_EQ(at("Response: Status:206\n"), response + 1);
    EXPECT_EQ(at("Response: Reason:Partial Content\n"), response + 2);
    EXPECT_GT(at("Content-Range: bytes 5-9/10"), response + 2);
    EXPECT_GT(at("X-Extra: yes"), response + 2);
    // An index below size means the X-Extra line was really found, not missing.
    EXPECT_LT(at("X-Extra: yes"), static_cast<std::ptrdiff_t>(debug.size()));
    EXPECT_TRUE(log.FileRecords("internet").empty());
}

TEST(HttpClient, EveryFailureLeavesTheClientReusable)
{
    TestHttpServer server;
    const std::string good = Pattern(20000);
    server.Serve("/good", good);
    Reply notFound;
    notFound.status = 404;
    notFound.body = "missing";
    server.Serve("/missing", notFound);
    Reply brokenHead;
    brokenHead.raw = "this is not HTTP\r\n\r\n";
    server.Serve("/broken", brokenHead);
    Reply shortBody;
    shortBody.body = good;
    // The server closes after 10000 of the 20000 promised bytes.
    shortBody.closeAfterBytes = 10000;
    server.Serve("/short", shortBody);
    Reply resetBody = shortBody;
    resetBody.resetOnClose = true;
    server.Serve("/reset", resetBody);
    TestSupport::RefusingPort nobody;

    const struct
    {
        const char* name;
        std::string url;
        bool succeeded;
        int result;  // after setup and, when it succeeded, reading to the end
    } cases[] = {
        {"refused", nobody.url("/good"), false, 4},
        {"not found", server.url("/missing"), false, 0},
        {"broken head", server.url("/broken"), false, 4},
        {"closed early", server.url("/short"), true, 1},
        {"reset while reading", server.url("/reset"), true, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpClient client;
        // Twice each: a failure right after a success, and a success right after the failure.
        for (int round = 0; round < 2; ++round)
        {
            // The start is reset on each round, because the helper fetch in between sets it too.
            client.StartingAt(0).Setup(c.url);
            EXPECT_EQ(client.HasSetupSucceeded(), c.succeeded);
            if (client.HasSetupSucceeded())
                ReadAll(client);
            EXPECT_EQ(client.GetResult(), c.result);
            // A complete fetch after each case shows the same client object still works.
            EXPECT_EQ(FetchWhole(client, server.url("/good")), good);
        }
    }
}

TEST(HttpClient, UnparsableUrlThrowsAndTheClientStaysUsable)
{
    TestHttpServer server;
    server.Serve("/doc", "fine");
    HttpClient client;
    EXPECT_EQ(FetchWhole(client, server.url("/doc")), "fine");
    // Port 99999 cannot be parsed. The exception leaves Setup rather than becoming a result code.
    EXPECT_THROW(client.Setup("http://127.0.0.1:99999/doc"), Poco::SyntaxException);
    EXPECT_FALSE(client.HasSetupSucceeded());
    EXPECT_FALSE(client.HasBytesToRead());
    EXPECT_EQ(FetchWhole(client, server.url("/doc")), "fine");
}

TEST(HttpClient, ProgressAndPositionCanBeReadFromAnotherThread)
{
    TestHttpServer server;
    Reply slow;
    slow.body = Pattern(64 * 1024);
    // Sixteen 4096-byte pieces with 2 ms between them stretch the download, so the watcher samples
    // it midway.
    slow.pieceSize = 4096;
    slow.pieceDelay = std::chrono::milliseconds(2);
    server.Serve("/slow", slow);
    HttpClient client;
    std::atomic<bool> done{false};
    std::vector<double> seen;
    std::thread watcher([&] {
        while (!done)
        {
            seen.push_back(client.GetProgress());
            // The results are discarded. These calls exist only to run concurrently with the
            // reads.
            client.GetPosition();
            client.GetTotalLenght();
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(FetchWhole(client, server.url("/slow")), slow.body);
    done = true;
    watcher.join();
    // Sorted samples mean the progress never went backwards during the download.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(client.GetProgress(), 1.0);
}

// The one slow test: a server that holds its answer makes Setup fail after the session
// timeout of 10 s, not hang.
TEST(HttpClient, StalledServerFailsAfterTheTimeout)
{
    TestHttpServer server;
    Reply stalled;
    stalled.body = "late";
    // The 60 s stall is far beyond the 10 s session timeout.
    stalled.stall = std::chrono::seconds(60);
    server.Serve("/stalled", stalled);
    HttpClient client;
    const auto begin = std::chrono::steady_clock::now();
    client.Setup(server.url("/stalled"));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_FALSE(client.HasSetupSucceeded());
    EXPECT_EQ(client.GetResult(), 4);
    // The bounds of 9 and 20 s bracket the 10 s timeout and leave room for a slow machine.
    EXPECT_GT(seconds, 9.0);
    EXPECT_LT(seconds, 20.0);
}
