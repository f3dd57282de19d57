#pragma once

#include "UpdateStatus.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace Velmora {
namespace UpdateManager {

// The record of one product's installer download: where it comes from, where it is stored,
// the product's update status, the resume position and the silent-install flag. Copyable
// member by member; no lock (see the install thread for who writes it while it installs).
class Installer
{
public:
    // Appended to the installer's full path to name its confirm file.
    static const std::string kConfirmExtension;

    // Empty URL and file, status Error.
    Installer();
    // Stores the fields, then ComputeStatus(localVersion, latestVersion). Reads the file system.
    Installer(const std::string& url, const boost::filesystem::path& file, UpdateStatus status,
              const std::string& localVersion, const std::string& latestVersion);
    // As above with two empty versions: Unknown, unless `status` is DownloadInProgress.
    Installer(const std::string& url, const boost::filesystem::path& file, UpdateStatus status);
    virtual ~Installer() = default;

    // Member by member; status and progress are read at the moment of the copy.
    Installer(const Installer& other);
    Installer& operator=(const Installer& other);

    const std::string& GetDownloadURL() const { return mDownloadURL; }
    const boost::filesystem::path& GetFile() const { return mFile; }
    // The file's full path with kConfirmExtension appended. No I/O.
    boost::filesystem::path GetConfirmFile() const;
    std::int64_t GetStartingPosition() const { return mStartingPosition; }
    UpdateStatus GetStatus() const { return mStatus; }
    double GetProgress() const { return mProgress; }

    void SetStatus(UpdateStatus status) { mStatus = status; }
    void SetSilent(bool silent) { mSilent = silent; }
    void SetURLAndFile(const std::string& url, const boost::filesystem::path& file);

    // Derives status and starting position from the two versions and from the installer file
    // and its confirm file; may delete a confirm file that no longer matches. Never throws:
    // file system errors are logged on the install channel.
    void ComputeStatus(const std::string& localVersion, const std::string& latestVersion);

    // Records a verified download: writes the confirm file with the file's size and `checksum`
    // (computed here when empty), replacing any earlier one. Returns false, logs and leaves no
    // confirm file when the installer file is missing or the confirm file cannot be written.
    // Never throws.
    bool ConfirmDownload(const std::string& checksum);

    // Installation steps, run on the install thread (resources/InstallThread.h), except
    // StartInstall and ExitInstall, which the UI thread calls. All of them block and run tools.

    // Queues this record on the install thread, creating the thread on first use. The record
    // must stay alive and in place until the thread hands it back.
    void StartInstall();
    // Stops the install thread and joins it (waits for everything queued).
    void ExitInstall();
    // Installs the file: mounts it when it is a disk image, finds the package in it, installs
    // the package silently through the privileged helper or opens it for the user, unmounts.
    // Sets the status to UpdateNeeded (file gone), InstallComplete or Error.
    void Run();
    // The first of base, base-1, base-2, ... that does not exist.
    static boost::filesystem::path FindAvailableVolume(const boost::filesystem::path& base);
    // Attaches `image` at the new folder `mountPoint` with the attach tool, its output kept in
    // "hdiutil.log" in the log folder. True when the image is mounted there.
    static bool MountVolume(const boost::filesystem::path& image, const boost::filesystem::path& mountPoint);
    // The first regular file at the top level of `directory` with the extension `extension`
    // (no dot, exact case); empty when there is none or the directory does not exist.
    boost::filesystem::path FindFileWithExtension(const boost::filesystem::path& directory,
                                                  const std::string& extension) const;
    // Forcibly unmounts the volume at `mountPoint` with the unmount command; only logs failures.
    static void UnmountVolume(const boost::filesystem::path& mountPoint);
    // Silent: has the privileged helper run the package installer on `package` (refused when
    // the path holds shell characters). Manual: opens `package` for the user and waits until
    // the application quits. True when the install is taken as done.
    bool OpenInstaller(const std::string& package, bool silent);
    // Obtains the right, installs the privileged helper and has it run `command`, retrying
    // transport failures up to 5 times. True when the helper answered "ok".
    bool ExecuteWithPriviledges(const std::string& command);

private:
    std::string mDownloadURL;
    boost::filesystem::path mFile;
    std::int64_t mStartingPosition = 0;
    // Written by the install thread while the UI thread reads them, hence atomic.
    std::atomic<UpdateStatus> mStatus{UpdateStatus::Error};
    bool mSilent = false;
    std::atomic<double> mProgress{-1.0};
};

} // namespace UpdateManager
} // namespace Velmora
