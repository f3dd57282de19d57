/*
 * Runs downloads on the backgrounder's active-object thread. StartDownload queues a job that picks
 * FTP or HTTP from the URL prefix. The HTTP job streams the body into the file, appending when
 * resuming, and CheckDownload then verifies size and MD5. The owner polls the status code,
 * progress and computed checksum the job stores. Stop requests pass through a queue the job checks
 * after each read. Each running job holds mDownloadMutex, which is how StopDownload(true) waits
 * for it.
 */
#include "resources/Downloader.h"

#include "UpdateManagerLog.h"
#include "resources/Check.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace Velmora {
namespace UpdateManager {

const std::string DownloaderBackgrounder::kDefaultScheme = "http";

namespace {

// Status codes stored in mStatus. A stop is reported as 2, and 3 is never set here.
constexpr int kAccepted = 0;
constexpr int kDownloading = 1;
constexpr int kStopped = 2;
constexpr int kVerified = 4;
constexpr int kFailed = 5;

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return boost::algorithm::istarts_with(text, prefix);
}

} // namespace

DownloaderBackgrounder::DownloaderBackgrounder(const std::string& name)
    : mActive(ActiveDownloader::createActive(name))
{
}

DownloaderBackgrounder::~DownloaderBackgrounder()
{
    // Queued jobs hold `this`: they must find mClosing set and return before any member goes.
    mClosing = true;
    StopDownload(true);
    mActive.reset();
}

void DownloaderBackgrounder::StartDownload(Data data)
{
    // A shared_ptr lets the queued lambda copy the job cheaply, and HttpDownload can reset
    // startingPosition in place.
    auto job = std::make_shared<Data>(std::move(data));
    // Set before queuing, so a poll right after this sees kAccepted rather than the previous job's
    // result.
    mStatus = kAccepted;
    if (StartsWithNoCase(job->url, "ftp"))
    {
        mActive->Send([this, job] { FtpDownload(job); });
        return;
    }
    if (!StartsWithNoCase(job->url, "http"))
        job->url = "http://" + job->url;
    mActive->Send([this, job] { HttpDownload(job); });
}

void DownloaderBackgrounder::StopDownload(bool wait)
{
    // A request is queued only while a job reports kDownloading. A stop made while the job is
    // still kAccepted is not recorded.
    if (mStatus == kDownloading)
        mStopRequests.Push(1);
    if (wait)
    {
        // Returns once no download job holds the mutex.
        std::lock_guard<std::mutex> running(mDownloadMutex);
    }
}

bool DownloaderBackgrounder::HasStopped() const
{
    // The status is read once, so both comparisons see the same value.
    const int status = mStatus;
    return status == kVerified || status == kFailed;
}

std::string DownloaderBackgrounder::CreatePath(const std::shared_ptr<Data>& data) const
{
    // Adds the default "http" scheme when the URI has none.
    Poco::URI uri(data->url);
    if (uri.getScheme().empty())
        uri.setScheme(kDefaultScheme);
    return uri.toString();
}

void DownloaderBackgrounder::FtpDownload(const std::shared_ptr<Data>& data)
{
    std::lock_guard<std::mutex> running(mDownloadMutex);
    // Set by the destructor: the job returns without touching the file or the status.
    if (mClosing)
        return;
    UPDATER_LOG(download, error) << "FTP download is not supported: " << data->url;
    // Every FTP job ends as failed.
    mStatus = kFailed;
}

void DownloaderBackgrounder::HttpDownload(const std::shared_ptr<Data>& data)
{
    std::lock_guard<std::mutex> running(mDownloadMutex);
    if (mClosing)
        return;

    UPDATER_LOG(download, info) << "HttpDownload:";
    UPDATER_LOG(download, info) << "  * download url:" << data->url;
    UPDATER_LOG(download, info) << "  * output file:" << data->file;
    UPDATER_LOG(download, info) << "  * expected checksum:" << data->checksum;
    UPDATER_LOG(download, info) << "  * expected size:" << data->size;

    std::string failure;
    try
    {
        const std::string target = CreatePath(data);
        UPDATER_LOG(download, info) << "Http request to path:" << target;
        // Set before the resume check and setup, so a StopDownload during them already queues a
        // request.
        mStatus = kDownloading;

        // Resume only when the file holds exactly the bytes the caller expected.
        const fs::path file(data->file);
        const std::int64_t existing = fs::exists(file) ? static_cast<std::int64_t>(fs::file_size(file)) : 0;
        // Example: the caller expects 4096 bytes but the file holds 4000. The file is removed and
        // the download restarts at 0. A missing file with a start of 0 is a fresh download.
        if (existing != data->startingPosition)
        {
            data->startingPosition = 0;
            fs::remove(file);
        }

        // A fresh home may have no Downloads folder yet. A stream that still cannot be opened
        // stays failed: the body is read and dropped, and the check then fails on the missing
        // or short file.
        if (file.has_parent_path())
        {
            boost::system::error_code ignored;
            fs::create_directories(file.parent_path(), ignored);
        }
        // Append mode makes a resumed download continue after the bytes already in the file.
        fs::ofstream out(file, std::ios::out | std::ios::app | std::ios::binary);
        mClient.StartingAt(data->startingPosition).Setup(target);
        // CheckDownload compares the file size with this length from the client, not with
        // data->size.
        mTotalLength = mClient.GetTotalLenght();
        if (!mClient.HasSetupSucceeded())
        {
            mStatus = kFailed;
        }
        else
        {
            mProgress = mClient.GetProgress();
            while (mClient.HasBytesToRead())
            {
                mClient.Read(out);
                mProgress = mClient.GetProgress();
                mPosition = mClient.GetPosition();
                // Stops are seen only after a Read returns. Closing the backgrounder stops the
                // loop too.
                if (!mStopRequests.Empty() || mClosing)
                {
                    mStopRequests.PopFront();
                    mStatus = kStopped;
                    break;
                }
            }
        }
        out.close();
        UPDATER_LOG(download, info) << "File transfer complete";

        // Only a download that was set up and not stopped is verified. A stopped or failed job
        // keeps its status.
        if (mStatus == kDownloading)
            mStatus = CheckDownload(data, file);
    }
    catch (const Poco::Exception& error)
    {
        failure = error.displayText();
    }
    catch (const std::exception& error)
    {
        failure = error.what();
    }
    // Any exception, including one raised by the file removal above, ends the job as failed.
    if (!failure.empty())
    {
        UPDATER_LOG(download, error) << "Error occurred while downloading " << data->url << " to " << data->file;
        UPDATER_LOG(download, error) << "Error is " << failure;
        mStatus = kFailed;
    }
    // A stop request that arrived after the loop must not stop the next download.
    mStopRequests.PopFront();
}

int DownloaderBackgrounder::CheckDownload(const std::shared_ptr<Data>& data, const fs::path& path)
{
    int result = kVerified;
    // A length below 1 skips the size check but leaves the result verified, so the checksum alone
    // decides.
    if (mTotalLength < 1)
    {
        UPDATER_LOG(download, error) << "Invalid expected size for " << data->file << " (" << mTotalLength << ")";
    }
    else
    {
        mPosition = static_cast<std::int64_t>(Check::ComputeSize(path));
        if (mPosition != mTotalLength)
        {
            result = kFailed;
            UPDATER_LOG(download, error) << "The size of " << path.string() << " is " << mPosition << " while "
                                         << mTotalLength << " is expected";
        }
    }

    mComputedChecksum.clear();
    // With no expected checksum, the size result is returned and mComputedChecksum stays empty.
    // That empty value is what ProcessState passes to ConfirmDownload.
    if (data->checksum.empty())
    {
        UPDATER_LOG(download, error) << "Invalid expected checksum for " << path.string() << " ("
                                     << data->checksum << ")";
        return result;
    }

    mComputedChecksum = Check::ComputeChecksum(path);
    // An exact string comparison, so the expected checksum must be lower-case hex, as
    // ComputeChecksum produces.
    const bool differ = mComputedChecksum != data->checksum;
    UPDATER_LOG(download, info) << "Expected checksum is : '" << data->checksum << "'";
    UPDATER_LOG(download, info) << "Computed checksum is : '" << mComputedChecksum << "'";
    UPDATER_LOG(download, info) << "Comparison :" << (differ ? 1 : 0);
    if (!differ)
        return result;
    UPDATER_LOG(download, error) << "The checksum of " << path.string() << " is " << mComputedChecksum << " while "
                                 << data->checksum << " is expected";
    // A size failure with a matching checksum still returns kFailed, through result above.
    return kFailed;
}

} // namespace UpdateManager
} // namespace Velmora
