#include "resources/InstallThread.h"

#include "UpdateManagerLog.h"
#include "resources/Installer.h"

#include <chrono>

namespace Velmora {
namespace UpdateManager {

namespace {
constexpr std::chrono::milliseconds kIdlePoll(500);
}

InstallThread::InstallThread()
{
    UPDATER_LOG(install, info) << "Request for installer thread to start";
    // Started here, not in the initialiser list, so that both queues exist before it runs.
    mThread = std::thread(&InstallThread::Run, this);
}

InstallThread::~InstallThread()
{
    ExitAndJoin();
    UPDATER_LOG(install, info) << "Exit installer thread";
}

void InstallThread::ScheduleInstall(Installer* installer)
{
    if (installer)
        mInputQueue.push(installer);
}

bool InstallThread::HasOutputCommand()
{
    return mOutputQueue.read_available() > 0;
}

Installer* InstallThread::PopOutputCommand()
{
    Installer* installer = nullptr;
    return mOutputQueue.pop(installer) ? installer : nullptr;
}

void InstallThread::ExitAndJoin()
{
    mExit.exchange(true);
    if (mThread.joinable())
        mThread.join();
}

void InstallThread::Run()
{
    UPDATER_LOG(install, info) << "Start install thread";
    if (mExit)
        return;
    for (;;)
    {
        Installer* installer = nullptr;
        if (!mInputQueue.pop(installer))
        {
            // The exit flag is looked at only when idle, so every queued record still runs.
            std::this_thread::sleep_for(kIdlePoll);
            if (mExit)
                return;
            continue;
        }
        if (!installer)
            continue;
        UPDATER_LOG(install, info) << "run " << installer->GetFile();
        installer->Run();
        mOutputQueue.push(installer);
    }
}

} // namespace UpdateManager
} // namespace Velmora
