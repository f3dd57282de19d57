#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
} // namespace Net
} // namespace Poco

namespace TestSupport {

// One request as the server received it.
struct RecordedRequest
{
    std::string method;                                       // "GET"
    std::string uri;                                          // request target as sent, e.g. "/a/b?x=1"
    std::vector<std::pair<std::string, std::string>> headers; // in the order received
    std::string clientAddress;                                // peer "127.0.0.1:port" of the connection

    // Value of the first header with this name (case-insensitive), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
};

// What the server answers on one path. Defaults: 200 with the body and a Content-Length,
// Range requests honoured.
struct Reply
{
    enum class Framing
    {
        ContentLength,   // Content-Length header, connection kept alive
        CloseDelimited,  // no Content-Length, the body ends when the server closes the connection
        Chunked          // Transfer-Encoding: chunked
    };

    std::string body;
    int status = 200;
    std::string reason;              // empty: the standard phrase of the status
    Framing framing = Framing::ContentLength;
    // Headers added to the answer as given (after the server's own). A "Content-Range" here
    // replaces the one computed for a range answer.
    std::vector<std::pair<std::string, std::string>> headers;

    // "Range: bytes=N-" on a 200 reply: N < size gives 206 with the rest and
    // "Content-Range: bytes N-(size-1)/size"; N >= size gives 416 with "Content-Range: bytes */size"
    // and an empty body. Other Range forms are ignored (full answer).
    bool honourRange = true;

    // Hold the answer for `stall` (or until ReleaseStalls/Stop) before sending anything, or,
    // when `stallAfterBytes` is set, after the head and that many body bytes.
    std::chrono::milliseconds stall{0};
    std::optional<std::size_t> stallAfterBytes;

    // Send only this many body bytes, then close the connection (the declared length stays
    // the full one, so the client sees a short body).
    std::optional<std::size_t> closeAfterBytes;
    // With closeAfterBytes: end the connection with a reset (RST) instead of an orderly close,
    // so the client's read fails instead of reaching the end of the stream.
    bool resetOnClose = false;

    // Send the body in pieces of `pieceSize` bytes with `pieceDelay` between them (slow server).
    std::size_t pieceSize = 0;       // 0: one piece
    std::chrono::milliseconds pieceDelay{0};

    // When set, these bytes are written to the socket verbatim instead of an HTTP answer, and
    // the connection is closed (broken heads, odd framings).
    std::optional<std::string> raw;
};

// Full control: the handler answers the request itself (runs on a server thread).
using ReplyHandler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

// An in-process HTTP/1.1 server on 127.0.0.1 and a port chosen by the system, for tests that
// need real HTTP over loopback. Answers are chosen per path (the request target without its
// query); an unknown path gets 404. Every request is recorded before it is answered.
// All methods are thread-safe; requests are served on the server's own threads.
class TestHttpServer
{
public:
    // Starts listening at once.
    TestHttpServer();
    // Stop() and joins the server threads.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    unsigned short port() const;
    // "http://127.0.0.1:<port>" + path (path should start with "/").
    std::string url(const std::string& path) const;
    // "127.0.0.1:<port>" + path, without scheme.
    std::string hostAndPort(const std::string& path = "") const;

    // Sets (replaces) the answer for a path.
    void Serve(const std::string& path, const Reply& reply);
    // Shorthand: 200 with the body and a Content-Length.
    void Serve(const std::string& path, const std::string& body);
    void Serve(const std::string& path, ReplyHandler handler);

    std::vector<RecordedRequest> requests() const;
    // The last request received; a default (empty) record when there was none.
    RecordedRequest lastRequest() const;
    std::size_t requestCount() const;
    void ClearRequests();

    // Wakes every answer held by a stall now; later stalls are not affected.
    void ReleaseStalls();
    // Releases stalls, stops listening, aborts open connections and joins the server threads.
    // Idempotent.
    void Stop();

private:
    struct Route;
    void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void Answer(const Reply& reply, Poco::Net::HTTPServerRequest& request,
                Poco::Net::HTTPServerResponse& response);
    // Waits up to `duration` or until released; false when the server is stopping.
    bool Stall(std::chrono::milliseconds duration);

    friend class TestHttpRequestHandler;

    mutable std::mutex mMutex;
    std::condition_variable mStallReleased;
    unsigned long mStallGeneration = 0;
    bool mStopping = false;
    std::map<std::string, std::shared_ptr<Route>> mRoutes;
    std::vector<RecordedRequest> mRequests;
    unsigned short mPort = 0;
    std::unique_ptr<Poco::ThreadPool> mThreads;
    std::unique_ptr<Poco::Net::HTTPServer> mServer;
};

// A loopback port where nothing listens: a socket is bound to it (so no one else takes it)
// but never listens, so connections to it are refused. Held for the life of the object.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    unsigned short port() const { return mPort; }
    std::string url(const std::string& path) const;

private:
    int mFd = -1;
    unsigned short mPort = 0;
};

} // namespace TestSupport
