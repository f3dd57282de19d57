// The operations of UpdateManager that move products through their update: downloads,
// installs, and the periodic state processing that turns worker results into statuses.
#include "UpdateManager.h"

#include "UpdateManagerLog.h"
#include "location.h"
#include "resources/InstallThread.h"

#include <boost/filesystem/operations.hpp>

namespace Velmora {
namespace UpdateManager {

namespace fs = boost::filesystem;

namespace {

// Worker state codes as the download worker publishes them.
enum WorkerState
{
    // These codes must match what the worker stores in its status. ProcessState treats 2 and 3 the
    // same way, and the worker reports a stop as 2.
    kAccepted = 0,
    kDownloading = 1,
    kStoppedOnRequest = 2,
    kStopped = 3,
    kVerified = 4,
    kFailed = 5,
};

} // namespace

fs::path UpdateManager::GetOutputFileFromUrl(const std::string& url) const
{
    std::string folder;
    GetLocation(Location::Downloads, folder);
    const std::string::size_type slash = url.rfind('/');
    const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    return fs::path(folder) / name;
}

// Copies the installer's URL, file and resume offset, plus the expected checksum and size, into
// one job. The download runs later on the worker thread. The status is set here so that the next
// ProcessState polls the worker.
void UpdateManager::StartWorker(ProductModel& product)
{
    DownloaderBackgrounder::Data job;
    job.url = product.installer.GetDownloadURL();
    job.file = product.installer.GetFile().string();
    job.checksum = product.description.checksum;
    job.size = static_cast<std::int64_t>(product.description.size);
    job.startingPosition = product.installer.GetStartingPosition();
    product.downloader->StartDownload(job);
    product.installer.SetStatus(UpdateStatus::DownloadInProgress);
}

// Callers run this periodically. Each call looks at every product once and may fire events and
// refreshes for it.
void UpdateManager::ProcessState()
{
    for (auto& [sku, product] : mProducts)
    {
        Installer& installer = product.installer;
        const UpdateStatus oldStatus = installer.GetStatus();
        // The cast to unsigned also skips negative values, which become large numbers.
        if (static_cast<std::uint32_t>(oldStatus) > static_cast<std::uint32_t>(UpdateStatus::Error))
            continue;

        // When false, a status change produces no log line and no ProductChangedEvent.
        bool checkChange = true;
        switch (oldStatus)
        {
        case UpdateStatus::DownloadInProgress: {
            // -1 means there is no worker. Codes outside 0 to 5 report nothing. kAccepted changes
            // nothing while the job waits in the queue.
            const int worker = product.downloader ? product.downloader->GetStatus() : -1;
            if (worker < kAccepted || worker > kFailed)
                checkChange = false;
            else if (worker == kDownloading)
                EventSource<DownloadProgressEvent>::NotifyListeners(
                    DownloadProgressEvent{sku, product.downloader->GetProgress(), false});
            else if (worker == kStoppedOnRequest || worker == kStopped)
                installer.SetStatus(UpdateStatus::DownloadPaused);
            else if (worker == kVerified)
            {
                // Hands the worker's computed checksum to the installer before the status becomes
                // InstallerAvailable.
                installer.ConfirmDownload(product.downloader->GetComputedChecksum());
                installer.SetStatus(UpdateStatus::InstallerAvailable);
                EventSource<DownloadProgressEvent>::NotifyListeners(DownloadProgressEvent{sku, 100.0, true});
                // The server published a new installer while this one was downloading.
                if (product.description.permalink != installer.GetDownloadURL())
                    Update(std::string(sku));
            }
            else if (worker == kFailed)
                installer.SetStatus(UpdateStatus::DownloadFailed);
            break;
        }
        case UpdateStatus::DownloadPaused:
        case UpdateStatus::InstallerAvailable:
            // Recomputes the status from the local and latest versions, so a paused or available
            // product may move to another status.
            installer.ComputeStatus(product.description.localVersion, product.description.version);
            break;
        case UpdateStatus::InstallerStart:
            // The status is set before StartInstall, so a status that StartInstall sets stands. It
            // also means a later pass does not start the install again.
            installer.SetStatus(UpdateStatus::InstallInProgress);
            installer.StartInstall();
            break;
        case UpdateStatus::InstallComplete:
            // Fires on every pass while the status stays InstallComplete, not only when it
            // changes.
            EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{sku});
            break;
        case UpdateStatus::OsNotSupported:
            // This status is never logged as a change and never notified.
            checkChange = false;
            break;
        default:
            break;
        }

        const UpdateStatus newStatus = installer.GetStatus();
        // At most one log line and one ProductChangedEvent per product per call, on top of any
        // DownloadProgressEvent fired above.
        if (checkChange && newStatus != oldStatus)
        {
            UPDATER_LOG(app, info) << "State for product " << product.description.name << " (sku="
                                   << product.description.sku << ")" << " switch from " << ToString(oldStatus)
                                   << " to " << ToString(newStatus);
            EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{sku});
        }
    }
}

void UpdateManager::ProcessCompletedInstallers()
{
    // Completed installers come back through the InstallThread singleton's output queue.
    InstallThread* thread = InstallThread::getInstance();
    if (!thread->HasOutputCommand())
        return;
    // A null command is dropped without any log.
    const Installer* finished = thread->PopOutputCommand();
    if (!finished)
        return;
    for (const auto& [sku, product] : mProducts)
    {
        // Products are matched by installer file path, and the first match in SKU order wins.
        if (product.installer.GetFile() != finished->GetFile())
            continue;
        UPDATER_LOG(install, info) << "Installation of " << product.description.name << " ("
                                   << finished->GetFile() << ")" << " complete with status "
                                   << ToString(finished->GetStatus());
        // A copy of the key is passed, and the loop returns right after, so nothing reads the map
        // entry after Update has run.
        const std::string found = sku;
        EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{found});
        Update(found);
        return;
    }
    UPDATER_LOG(install, error) << "Could not find product information for " << finished->GetFile()
                                << " to process completed installer";
}

// Downloads start at once, but an install is only requested here: the next ProcessState begins it.
void UpdateManager::LaunchDownload()
{
    for (auto& [sku, product] : mProducts)
    {
        const UpdateStatus status = product.installer.GetStatus();
        if (status == UpdateStatus::UpdateNeeded || status == UpdateStatus::DownloadPaused)
            StartWorker(product);
        else if (status == UpdateStatus::InstallerAvailable)
            product.installer.SetStatus(UpdateStatus::InstallerStart);
    }
}

bool UpdateManager::LaunchDownload(const std::string& sku, bool force)
{
    auto found = mProducts.find(sku);
    if (found == mProducts.end())
    {
        UPDATER_LOG(download, error) << "Could not find product info for " << sku << " while launching download";
        return false;
    }
    ProductModel& product = found->second;
    UpdateStatus status = product.installer.GetStatus();
    // CancelDownload stops the worker, deletes the installer and confirm files and recomputes the
    // status, so the new download starts with no partial file. Its result is not checked.
    if (status == UpdateStatus::DownloadFailed || force)
    {
        CancelDownload(sku);
        // The status is read again because the cancel recomputed it, for example from
        // DownloadFailed to UpdateNeeded.
        status = product.installer.GetStatus();
    }
    // With force, this check is skipped, so even a running download is restarted. Without force,
    // DownloadInProgress and the install statuses are refused.
    if (!force && status != UpdateStatus::UpdateNeeded && status != UpdateStatus::DownloadPaused &&
        status != UpdateStatus::DownloadFailed)
    {
        UPDATER_LOG(download, warning) << "Attempt to launch download for " << product.description.name << " ("
                                       << sku << ") but status is " << ToString(status);
        return false;
    }
    UPDATER_LOG(download, info) << "Launch download for " << product.description.name << " (" << sku << ")";
    StartWorker(product);
    return true;
}

bool UpdateManager::StopDownload(const std::string& sku, bool wait)
{
    auto found = mProducts.find(sku);
    if (found == mProducts.end())
    {
        UPDATER_LOG(download, error) << "Could not find product info for " << sku << " while stopping download";
        return false;
    }
    ProductModel& product = found->second;
    UPDATER_LOG(download, info) << "Stop download for " << product.description.name << " (" << sku << ")";
    // A product with no worker stops nothing but still returns true.
    if (product.downloader)
        product.downloader->StopDownload(wait);
    return true;
}

bool UpdateManager::CancelDownload(const std::string& sku)
{
    // This returns false only for an unknown SKU, so the at() that follows finds the record.
    if (!StopDownload(sku, true))
        return false;
    ProductModel& product = mProducts.at(sku);
    try
    {
        // Removing a missing file returns false without throwing. Other file system errors throw
        // and are caught below.
        fs::remove(product.installer.GetFile());
        fs::remove(product.installer.GetConfirmFile());
        product.installer.ComputeStatus(product.description.localVersion, product.description.version);
        return true;
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(download, error) << "Could not cancel download for " << sku << ": " << e.what();
        return false;
    }
}

// True only while the worker reports kDownloading. A queued job (kAccepted) gives false.
bool UpdateManager::IsDownloading(const std::string& sku)
{
    auto found = mProducts.find(sku);
    return found != mProducts.end() && found->second.downloader &&
           found->second.downloader->GetStatus() == kDownloading;
}

bool UpdateManager::LaunchInstall(const std::string& sku, bool silent)
{
    auto found = mProducts.find(sku);
    if (found == mProducts.end())
    {
        UPDATER_LOG(download, error) << "Could not find product info for " << sku << " while launching install";
        return false;
    }
    ProductModel& product = found->second;
    // Only an available installer can be launched. Any other status is refused and only logged.
    if (product.installer.GetStatus() != UpdateStatus::InstallerAvailable)
    {
        UPDATER_LOG(download, warning) << "Attempt to launch installer for " << product.description.name << " ("
                                       << sku << ") but installer is not available.";
        return false;
    }
    UPDATER_LOG(download, info) << "Launch installer for " << product.description.name << " (" << sku << ")";
    product.installer.SetSilent(silent);
    // The silent flag is set first, so it is in place when ProcessState picks up InstallerStart
    // and starts the install.
    product.installer.SetStatus(UpdateStatus::InstallerStart);
    return true;
}

} // namespace UpdateManager
} // namespace Velmora
