#include "resources/Installer.h"
#include "resources/FileTests.h"

#include "IPCClient.h"
#include "UpdateManagerLog.h"
#include "resources/Authorization.h"
#include "resources/ChildProcess.h"
#include "resources/HelperBlessing.h"
#include "settings.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <thread>

namespace fs = boost::filesystem;

namespace Velmora {
namespace UpdateManager {

namespace {

const char* const kDiskImageExtension = ".dmg";
const char* const kPackageExtension = "pkg";
const char* const kSilentInstallCommand = "/usr/sbin/installer -verboseR -target / -pkg ";
const char* const kHelperLabel = "com.Velmora.UpdaterHelper";
const char* const kHelperServiceName = "UpdaterHelper";
const char* const kIpcClientName = "updater";
const char* const kRunPrefix = "run ";
const char* const kSuccessReply = "ok";
constexpr int kMaxHelperAttempts = 5;
constexpr std::chrono::milliseconds kHelperRetryPause(100);

// Characters a command interpreter gives a meaning of its own. A package path holding one is
// never put into the command line sent to the helper.
const char* const kShellCharacters = "\"'\\`$;&|<>()*?\t\n";

} // namespace

void Installer::Run()
{
    UPDATER_LOG(install, info) << "Install " << mFile.string();
    mProgress = -1.0;
    if (!Exists(mFile))
    {
        UPDATER_LOG(install, error) << mFile << " does not exist";
        mStatus = UpdateStatus::UpdateNeeded;
        return;
    }

    // A file that is not a disk image, or an image that cannot be mounted, is handed to the
    // package step as it is.
    fs::path package = mFile;
    fs::path mountPoint;
    bool mounted = false;
    if (mFile.extension() == kDiskImageExtension)
    {
        mountPoint = FindAvailableVolume(Settings::MountBase());
        mounted = MountVolume(mFile, mountPoint);
        if (mounted)
            package = FindFileWithExtension(mountPoint, kPackageExtension);
        else
            UPDATER_LOG(install, error) << "Could not run install because " << mountPoint << "has not been mounted";
    }

    if (Exists(package) && OpenInstaller(package.string(), mSilent))
        mStatus = UpdateStatus::InstallComplete;
    else
    {
        UPDATER_LOG(install, error) << "Could not find .pkg in " << mFile.string();
        mStatus = UpdateStatus::Error;
    }

    if (mounted && Exists(mountPoint))
        UnmountVolume(mountPoint);
}

bool Installer::OpenInstaller(const std::string& package, bool silent)
{
    UPDATER_LOG(install, info) << "Open installer " << package;
    if (silent)
    {
        if (package.find_first_of(kShellCharacters) != std::string::npos)
            return false;
        return ExecuteWithPriviledges(kSilentInstallCommand + package);
    }
    // The user works in the installer application; the install counts as done once it quits,
    // whatever its outcome.
    RunAndWait({Settings::OpenTool(), "-W", package});
    return true;
}

bool Installer::ExecuteWithPriviledges(const std::string& command)
{
    // Asked for and installed again on every silent install, so the helper is always the one
    // delivered with this application.
    if (!ObtainHelperInstallRight())
        return false;
    if (!BlessHelper(kHelperLabel))
        return false;

    IPC::IPCClient client(kIpcClientName, kHelperServiceName, 0, true);
    std::string reply;
    IPC::IPCErrorCode code(IPC::UnknownError, "");
    // Only transport errors are retried; any answer ends the loop.
    for (int attempt = 0; code && attempt < kMaxHelperAttempts; ++attempt)
    {
        code = client.SyncSendWithReply(kRunPrefix + command, reply);
        std::this_thread::sleep_for(kHelperRetryPause);
    }
    return !code && reply == kSuccessReply;
}

} // namespace UpdateManager
} // namespace Velmora
