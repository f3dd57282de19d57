#include "resources/Active.h"

#include "UpdateManagerLog.h"

namespace Velmora {
namespace UpdateManager {

std::unique_ptr<ActiveDownloader> ActiveDownloader::createActive(const std::string& name)
{
    auto active = std::make_unique<ActiveDownloader>(name);
    // A failed start throws before mThread becomes joinable, so the destructor below neither
    // sends nor joins: the error reaches the caller as std::system_error.
    active->mThread = std::thread(&ActiveDownloader::Run, active.get());
    return active;
}

ActiveDownloader::ActiveDownloader(const std::string& name)
    : mName(name)
{
}

void ActiveDownloader::Send(Job job)
{
    mJobs.Push(std::move(job));
}

ActiveDownloader::~ActiveDownloader()
{
    if (!mThread.joinable())
        return;
    Send([this] { DoDone(); });
    mThread.join();
}

void ActiveDownloader::Run()
{
    UPDATER_LOG(download, info) << "ActiveDownloader Start Thread " << mName;
    while (!mDone)
    {
        Job job;
        mJobs.WaitAndPop(job);
        if (job)
            job();
    }
    UPDATER_LOG(download, info) << "ActiveDownloader Exit Thread" << mName;
}

void ActiveDownloader::DoDone()
{
    mDone = true;
}

} // namespace UpdateManager
} // namespace Velmora
