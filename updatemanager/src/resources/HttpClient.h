#pragma once

#include <Poco/Net/HTTPClientSession.h>

#include <atomic>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace Velmora {
namespace UpdateManager {

// Fetches one HTTP resource at a time with a GET, optionally from a byte offset (resume), and
// hands the body out in chunks of kDownloadBufferSize bytes. One thread drives a client
// (StartingAt, Setup, HasBytesToRead, Read); any thread may read GetProgress, GetPosition and
// GetTotalLenght meanwhile. Setup and Read do network I/O and block (10 s per operation at most).
//
// Result codes (GetResult): 0 no outcome yet, 1 body read to its end, 3 the body stream failed,
// 4 no usable response (connection or protocol error).
class HttpClient
{
public:
    static constexpr std::int64_t kDownloadBufferSize = 8192;

    HttpClient();

    // Byte offset to request the resource from; 0 asks for all of it. Kept across Setup calls.
    HttpClient& StartingAt(std::int64_t position);

    // Sends the GET for `url` ("http://" is put in front when the URL does not start with
    // "http:/", any case) and reads the response head. Throws Poco::SyntaxException when the
    // URL cannot be parsed; every other failure is reported through HasSetupSucceeded and
    // GetResult and logged on the internet channel.
    HttpClient& Setup(const std::string& url);

    // The last Setup got a 200 or 206 answer, or a 416 that says the resource is complete.
    bool HasSetupSucceeded() const;

    // Whether Read may be called; on false the final result code is set.
    bool HasBytesToRead();

    // Reads up to kDownloadBufferSize body bytes into `out`; returns how many (0 or more).
    // Call only after HasBytesToRead returned true.
    std::int64_t Read(std::ostream& out);

    // Write position of the output stream over the whole resource size.
    double GetProgress() const;
    // Starting position + the bytes this response delivers: the whole resource's size.
    std::int64_t GetTotalLenght() const;
    // Write position of the output stream after the last Read (-1 when that stream failed).
    std::int64_t GetPosition() const;
    int GetResult() const;

private:
    void ReceiveAnswer(const std::string& target, const std::string& userInfo);
    void UpdateProgress();
    // Connection or protocol failure: logs `message`, drops the answer, closes the connection.
    void Fail(const std::string& message);

    Poco::Net::HTTPClientSession mSession;
    std::istream* mResponseStream = nullptr;
    std::int64_t mBytesRead = 0;
    std::atomic<double> mProgress{0.0};
    std::atomic<std::int64_t> mPosition{0};
    int mResult = 0;
    bool mSetupSucceeded = false;
    std::atomic<std::int64_t> mTotalLength{0};
    std::atomic<std::int64_t> mStartingPosition{0};
};

} // namespace UpdateManager
} // namespace Velmora
