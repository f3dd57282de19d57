#pragma once

#include "resources/Active.h"
#include "resources/HttpClient.h"
#include "resources/SharedQueue.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Velmora {
namespace UpdateManager {

// Downloads one product's installer into a local file on the product's own worker thread,
// resuming a partial file, stoppable between chunks, and verifies size and MD5 at the end.
// The owner's thread starts and stops downloads and polls GetStatus, GetProgress and, after
// status 4, GetComputedChecksum; the worker never touches the product's update status.
//
// Status codes: 0 accepted, not yet running; 1 downloading; 2 stopped on request (partial
// file kept); 4 finished and verified; 5 failed.
class DownloaderBackgrounder
{
public:
    // One download: where from, where to, what to expect, and how many bytes the file is
    // believed to hold already (reset to 0 by the worker when the file disagrees).
    struct Data
    {
        std::string url;
        std::string file;
        std::string checksum;               // 32 lower-case hex digits; may be empty
        std::int64_t size = 0;              // announced size, logged only
        std::int64_t startingPosition = 0;
    };

    static const std::string kDefaultScheme;

    // Starts the worker thread named after the product. Throws std::system_error when the
    // thread cannot be started.
    explicit DownloaderBackgrounder(const std::string& name);
    // Stops a running download, waits for it, and drops downloads still queued without
    // running them; returns once the worker thread has ended.
    ~DownloaderBackgrounder();
    DownloaderBackgrounder(const DownloaderBackgrounder&) = delete;
    DownloaderBackgrounder& operator=(const DownloaderBackgrounder&) = delete;

    // Sets the status to 0 and queues the download; returns at once. A URL without a scheme is
    // fetched over http; an "ftp" URL is refused by the worker with status 5.
    void StartDownload(Data data);
    // Asks a running download (status 1) to stop after its current chunk; a request made at any
    // other status is dropped. With `wait`, returns only when no download job is running.
    void StopDownload(bool wait);
    // The download has ended for good: status 4 or 5.
    bool HasStopped() const;

    int GetStatus() const { return mStatus; }
    double GetProgress() const { return mProgress; }
    // Bytes in the output file after the last chunk, then the size measured by the check.
    std::int64_t GetPosition() const { return mPosition; }
    // MD5 computed by the last check; read it only after seeing status 4.
    std::string GetComputedChecksum() const { return mComputedChecksum; }

    // The URL to request: the data's URL with kDefaultScheme when it has none. Throws
    // Poco::SyntaxException when the URL cannot be parsed. No I/O.
    std::string CreatePath(const std::shared_ptr<Data>& data) const;

private:
    // Download jobs; they run on the worker thread only.
    void HttpDownload(const std::shared_ptr<Data>& data);
    void FtpDownload(const std::shared_ptr<Data>& data);
    // Verifies the downloaded file against the announced length and the expected checksum;
    // returns 4 or 5.
    int CheckDownload(const std::shared_ptr<Data>& data, const boost::filesystem::path& path);

    std::unique_ptr<ActiveDownloader> mActive;
    SharedQueue<int> mStopRequests;
    std::atomic<double> mProgress{0.0};
    std::atomic<int> mStatus{0};
    HttpClient mClient;
    std::atomic<std::int64_t> mPosition{0};
    std::int64_t mTotalLength = 0;
    std::string mComputedChecksum;
    std::mutex mDownloadMutex;
    // Set by the destructor: jobs still queued return at once and a running one stops.
    std::atomic<bool> mClosing{false};
};

} // namespace UpdateManager
} // namespace Velmora
