/*
 * Holds the disk-image steps of an install run: picking a free mount folder, attaching the image
 * with the attach tool, finding the package at the top of the mounted volume, and forcibly
 * unmounting it. Run calls them in that order. MountVolume refuses an existing mount point, so
 * FindAvailableVolume has to choose the folder first. HasExtensionPredicate, used by
 * FindFileWithExtension, compares the text after the last dot of the whole path and logs every
 * test on the install channel.
 */
#include "resources/Installer.h"
#include "resources/FileTests.h"

#include "UpdateManagerLog.h"
#include "resources/ChildProcess.h"
#include "resources/HasExtensionPredicate.h"
#include "settings.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace Velmora {
namespace UpdateManager {

namespace {

// Returns the file's bytes unchanged, or an empty string when it cannot be opened; here it only
// copies the tool log into the install log.
std::string ReadWholeFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    return content.str();
}

} // namespace

HasExtensionPredicate::HasExtensionPredicate(const std::string& extension) : mExtension(extension)
{
}

bool HasExtensionPredicate::operator()(const fs::directory_entry& entry) const
{
    boost::system::error_code error;
    // Directories, links to missing targets and entries whose status cannot be read all fail here;
    // passing the error code keeps a status failure from throwing.
    if (!fs::is_regular_file(entry.status(error)))
        return false;
    const std::string text = entry.path().string();
    // The dot is searched in the whole path, not the file name: "Setup.pkg" gives the tail "pkg",
    // but "/Vol.d/readme" gives "d/readme". The comparison is exact and case-sensitive, and an
    // empty extension matches only a path ending in a dot.
    const std::string::size_type dot = text.rfind('.');
    const bool matches = dot != std::string::npos && text.compare(dot + 1, std::string::npos, mExtension) == 0;
    UPDATER_LOG(install, info) << "the file " << text << (matches ? " has " : " does not have ")
                               << " the extension " << mExtension;
    return matches;
}

fs::path Installer::FindAvailableVolume(const fs::path& base)
{
    fs::path candidate = base;
    // The suffix is always appended to the base, never to the previous candidate: with base and
    // base-1 taken, the loop returns base-2.
    for (unsigned long counter = 1; Exists(candidate); ++counter)
        candidate = fs::path(base.string() + "-" + std::to_string(counter));
    return candidate;
}

bool Installer::MountVolume(const fs::path& image, const fs::path& mountPoint)
{
    const fs::path toolLog = Log::GetLogDir() / "hdiutil.log";
    // Both checks come before the tool runs. The mount point must be new, so that finding it after
    // the attach proves the attach created it.
    if (!IsRegularFile(image))
    {
        UPDATER_LOG(install, error) << image << " is not a valid file and cannot be mounted";
        return false;
    }
    UPDATER_LOG(install, info) << "The installer file " << image.string() << " exists and is a file";
    if (Exists(mountPoint))
    {
        UPDATER_LOG(install, error) << "The target directory " << mountPoint << " already exists ";
        return false;
    }
    UPDATER_LOG(install, info) << "The mounted directory " << mountPoint.string() << " does not exists (ok)";

    // The tool log holds the output of the last attach only. Its folder normally exists once
    // the log is set up; create it so the attach can still run when it does not.
    boost::system::error_code ignored;
    fs::remove(toolLog, ignored);
    fs::create_directories(toolLog.parent_path(), ignored);

    // Each path is its own argument; commandText joins them with single blanks only for the log
    // line and is never run.
    const std::vector<std::string> argv{
        Settings::HdiutilTool(), "attach", "-verbose", image.string(), "-mountpoint", mountPoint.string()};
    std::string commandText;
    for (const std::string& arg : argv)
        commandText += (commandText.empty() ? "" : " ") + arg;
    UPDATER_LOG(install, info) << "Run the command: " << commandText << " > " << toolLog.string();
    // Its output goes to the tool log, which is read back and logged in full right after.
    const int result = RunAndWait(argv, toolLog.string());
    UPDATER_LOG(install, info) << "Returned " << result;
    UPDATER_LOG(install, info) << "Output: " << ReadWholeFile(toolLog);

    // Success needs both a zero exit code and the mount folder existing afterwards.
    if (result != 0 || !Exists(mountPoint))
    {
        UPDATER_LOG(install, error) << "Failed to mount " << mountPoint << " (returned " << result << ")";
        return false;
    }
    UPDATER_LOG(install, info) << mountPoint << " has been succesfully mounted.";
    return true;
}

fs::path Installer::FindFileWithExtension(const fs::path& directory, const std::string& extension) const
{
    // Returns the first match in directory iteration order, which the file system sets and which
    // is not sorted; an iteration error ends the search with an empty result.
    fs::path result;
    if (!Exists(directory))
        return result;
    const HasExtensionPredicate hasExtension(extension);
    boost::system::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    {
        if (hasExtension(*it))
        {
            result = it->path();
            break;
        }
    }
    return result;
}

void Installer::UnmountVolume(const fs::path& mountPoint)
{
    // A missing mount point is logged and skipped, so a second call, or a call after a failed
    // mount, runs no tool.
    if (!Exists(mountPoint))
    {
        UPDATER_LOG(install, error) << "Cannot unmount " << mountPoint << " because the directory does not exist";
        return;
    }
    // The unmount command setting is interpreted by the shell (it may carry options of its
    // own); the mount point reaches it as one positional argument, never as shell text.
    const std::string script = Settings::UmountCommand() + " -f \"$1\"";
    const int result = RunAndWait({"/bin/sh", "-c", script, "sh", mountPoint.string()});
    // As with mounting, the result is judged both by the exit code and by whether the folder is
    // gone.
    if (result != 0 || Exists(mountPoint))
        UPDATER_LOG(install, error) << "Could not unmount " << mountPoint << " (returned " << result << ")";
    else
        UPDATER_LOG(install, error) << mountPoint << " unmounted succesfully";
}

} // namespace UpdateManager
} // namespace Velmora
