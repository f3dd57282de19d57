/*
 * Implements HttpClient on one Poco HTTP session that is kept across requests. Setup clears the
 * per-request state, completes the URL, and reuses or retargets the session. ReceiveAnswer then
 * sends the GET, with basic credentials and with a Range header when resuming, and reads the
 * response head. The caller alternates HasBytesToRead and Read; Read copies body chunks into its
 * stream and refreshes position and progress, and HasBytesToRead sets the final result code when
 * the body ends or fails. Failures close the connection, so the next Setup opens a fresh one.
 * Logged URIs and headers leave out the password and the Authorization header.
 */
#include "resources/HttpClient.h"

#include "UpdateManagerLog.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <sstream>
#include <vector>

namespace Velmora {
namespace UpdateManager {

namespace {

// The URI as it may be written to a log: a password in the user information is masked.
Poco::URI LoggableUri(const Poco::URI& uri)
{
    std::string user;
    std::string password;
    Poco::Net::HTTPCredentials::extractCredentials(uri.getUserInfo(), user, password);
    Poco::URI shown(uri);
    if (!password.empty())
        shown.setUserInfo(user + ":***");
    return shown;
}

void LogUri(const Poco::URI& uri)
{
    // Every field below is read from the masked copy, so the authority and user information lines
    // do not reveal the password either.
    const Poco::URI shown = LoggableUri(uri);
    std::ostringstream dump;
    dump << "URI:" << shown.toString() << '\n'
         << "URI Authority:" << shown.getAuthority() << '\n'
         << "URI Fragment:" << shown.getFragment() << '\n'
         << "URI Host:" << shown.getHost() << '\n'
         << "URI Path:" << shown.getPath() << '\n'
         << "URI PathAndQuery:" << shown.getPathAndQuery() << '\n'
         << "URI PathEtc:" << shown.getPathEtc() << '\n'
         << "URI Port:" << shown.getPort() << '\n'
         << "URI Query:" << shown.getQuery() << '\n'
         << "URI RawQuery:" << shown.getRawQuery() << '\n'
         << "URI Scheme:" << shown.getScheme() << '\n'
         << "URI UserInfo:" << shown.getUserInfo() << '\n';
    UPDATER_LOG(internet, debug) << dump.str();
}

} // namespace

HttpClient::HttpClient()
{
    // Poco::Timespan(10, 0) is ten seconds and zero microseconds; the session applies it to
    // connecting, sending and receiving.
    mSession.setTimeout(Poco::Timespan(10, 0));
}

HttpClient& HttpClient::StartingAt(std::int64_t position)
{
    // Only stored here; ReceiveAnswer turns it into a Range header, and UpdateProgress and
    // GetTotalLenght add it to the response length.
    mStartingPosition = position;
    return *this;
}

HttpClient& HttpClient::Setup(const std::string& url)
{
    // Per-request state is cleared before anything can throw, so a URL that cannot be parsed
    // leaves result 0, no stream and no success.
    mResult = 0;
    mProgress = 0.0;
    mBytesRead = 0;
    // A stream of an earlier answer dies with the next request, and an earlier success must
    // not outlive a failure of this one.
    mResponseStream = nullptr;
    mSetupSucceeded = false;

    const bool hasScheme = url.size() >= 6 && Poco::icompare(url.substr(0, 6), "http:/") == 0;
    // The URI is built outside the try block because Poco::SyntaxException is a Poco::Exception:
    // inside the block it would be caught and turned into result 4 instead of reaching the caller.
    const Poco::URI uri(hasScheme ? url : "http://" + url);
    LogUri(uri);

    try
    {
        // A session to the same host and port is reused; otherwise the old connection is closed
        // before the target changes.
        if (mSession.getHost() != uri.getHost() || mSession.getPort() != uri.getPort())
        {
            mSession.reset();
            mSession.setHost(uri.getHost());
            mSession.setPort(uri.getPort());
        }
        std::string target = uri.getPathAndQuery();
        if (target.empty())
            target = "/";
        ReceiveAnswer(target, uri.getUserInfo());
    }
    catch (const Poco::Exception& e)
    {
        // Both handlers end with result 4 and the connection reset; Poco exceptions supply their
        // displayText, other standard exceptions their what().
        Fail("Connection to server error:" + e.displayText());
    }
    catch (const std::exception& e)
    {
        Fail(std::string("Connection to server error:") + e.what());
    }
    return *this;
}

void HttpClient::Fail(const std::string& message)
{
    UPDATER_LOG(internet, error) << message;
    mResponseStream = nullptr;
    mSetupSucceeded = false;
    mSession.reset();
    mResult = 4;
}

void HttpClient::ReceiveAnswer(const std::string& target, const std::string& userInfo)
{
    // The request carries only the path and query; the host and port come from the session.
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!userInfo.empty())
    {
        UPDATER_LOG(internet, info) << "Query: " << target;
        std::string user;
        std::string password;
        Poco::Net::HTTPCredentials::extractCredentials(userInfo, user, password);
        UPDATER_LOG(internet, info) << "Authenticate with: " << user;
        Poco::Net::HTTPBasicCredentials(user, password).authenticate(request);
    }
    // A range is requested only for a positive offset, and the open-ended form "bytes=1000-" asks
    // for everything from byte 1000 to the end.
    if (mStartingPosition > 0)
        request.set("Range", "bytes=" + std::to_string(mStartingPosition.load()) + "-");

    UPDATER_LOG(internet, debug) << "HTTPRequest:";
    for (const auto& header : request)
        if (Poco::icompare(header.first, Poco::Net::HTTPRequest::AUTHORIZATION) != 0)
            UPDATER_LOG(internet, debug) << header.first << ": " << header.second;

    mSession.sendRequest(request);
    Poco::Net::HTTPResponse response;
    // The returned stream belongs to the session and is valid only until the next request or
    // reset, which is why the failure paths clear mResponseStream along with the reset.
    mResponseStream = &mSession.receiveResponse(response);
    // Same outcome as Fail, but without a log line: result 4, no stream, connection closed.
    if (!mResponseStream || mResponseStream->fail())
    {
        mResponseStream = nullptr;
        mSetupSucceeded = false;
        mSession.reset();
        mResult = 4;
        return;
    }

    UPDATER_LOG(internet, debug) << "HTTPResponse:";
    UPDATER_LOG(internet, debug) << "Response: Status:" << static_cast<int>(response.getStatus()) << '\n';
    UPDATER_LOG(internet, debug) << "Response: Reason:" << response.getReason() << '\n';
    for (const auto& header : response)
        UPDATER_LOG(internet, debug) << header.first << ": " << header.second;

    // For a 206 answer the content length is what remains after the offset; resuming at 1000 of a
    // 5000-byte resource gives 4000, so offset plus length is the full size.
    mTotalLength = response.getContentLength64();
    const int status = response.getStatus();
    // Only 200 and 206 count as success here; the 416 branch below may still turn it true.
    mSetupSucceeded = status == Poco::Net::HTTPResponse::HTTP_OK ||
                      status == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT;

    if (status == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE)
    {
        // The answer to a resume at or past the end: the total after the last "/" tells
        // whether the file we hold is already complete. A missing header throws (result 4).
        const std::string contentRange = response.get("Content-Range");
        const std::size_t slash = contentRange.rfind('/');
        if (slash != std::string::npos)
        {
            try
            {
                const unsigned long long total = std::stoull(contentRange.substr(slash + 1));
                mTotalLength = static_cast<std::int64_t>(total) - mStartingPosition;
                mSetupSucceeded = mTotalLength == 0;
            }
            catch (const std::logic_error&)
            {
                // std::stoull throws std::invalid_argument or std::out_of_range, both of them
                // std::logic_error; success then keeps the false set by the status test.
                UPDATER_LOG(internet, error) << "Bad response header: Content-Range: " << contentRange;
            }
        }
    }
    // Setup does not clear mPosition, so this first value uses the position left by the last Read
    // over the new total.
    UpdateProgress();
}

void HttpClient::UpdateProgress()
{
    // Example: 3000 bytes written of a resource of 1000 + 4000 bytes gives 3000 / 5000 = 0.6.
    mProgress = static_cast<double>(mPosition) / static_cast<double>(mStartingPosition + mTotalLength);
}

bool HttpClient::HasSetupSucceeded() const
{
    return mSetupSucceeded;
}

bool HttpClient::HasBytesToRead()
{
    // Once the body has ended or failed the stream is cleared, so later calls return false and
    // leave the result unchanged.
    if (!mResponseStream)
        return false;
    // The body counts as complete (result 1) at end of stream, or as soon as mBytesRead reaches
    // the response's Content-Length, even before the stream reports eof.
    if (mResponseStream->eof() || mBytesRead >= mTotalLength)
    {
        mResult = 1;
        mResponseStream = nullptr;
        return false;
    }
    // A failed stream that is not at its end means a broken transfer: result 3, and the connection
    // is closed.
    if (mResponseStream->fail())
    {
        mResult = 3;
        mResponseStream = nullptr;
        mSession.reset();
        return false;
    }
    return true;
}

std::int64_t HttpClient::Read(std::ostream& out)
{
    // read blocks until the chunk is full, the body ends or the timeout passes; gcount then tells
    // how many bytes actually arrived.
    std::vector<char> buffer(kDownloadBufferSize);
    mResponseStream->read(buffer.data(), kDownloadBufferSize);
    const std::int64_t count = mResponseStream->gcount();
    if (count > 0)
    {
        out.write(buffer.data(), count);
        // The position comes from the output stream, so bytes already in an appended resume file
        // are included; tellp gives -1 when out has failed.
        mPosition = static_cast<std::int64_t>(out.tellp());
        UpdateProgress();
        // mBytesRead counts only this response's bytes, which is what HasBytesToRead compares with
        // its Content-Length.
        mBytesRead += count;
    }
    // A short read at the body's end sets failbit together with eofbit, so the connection is reset
    // then too; HasBytesToRead tests eof first and still reports result 1.
    if (mResponseStream->fail())
        mSession.reset();
    return count;
}

double HttpClient::GetProgress() const
{
    return mProgress;
}

std::int64_t HttpClient::GetTotalLenght() const
{
    return mStartingPosition + mTotalLength;
}

std::int64_t HttpClient::GetPosition() const
{
    return mPosition;
}

int HttpClient::GetResult() const
{
    return mResult;
}

} // namespace UpdateManager
} // namespace Velmora
