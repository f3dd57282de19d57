#pragma once

#include <string>

// The updater's settings: environment variables, each with a built-in default. Every accessor
// reads the environment when called (nothing is cached), so a test may change a variable
// between two calls. Any thread may call them as long as nobody modifies the environment
// at the same time.
namespace Velmora {
namespace Settings {

// The value of environment variable `name`, or `fallback` when it is unset.
std::string Get(const char* name, const std::string& fallback);

// Resources server host, without scheme (UPDATER_RESOURCES_HOST; default set at build time).
std::string ResourcesHost();
// Folder under which disk images are mounted (UPDATER_MOUNT_BASE, "/Volumes/updatemanager").
std::string MountBase();
// Disk image attach tool (UPDATER_HDIUTIL, "/usr/bin/hdiutil").
std::string HdiutilTool();
// Unmount command, run through the shell (UPDATER_UMOUNT, "umount").
std::string UmountCommand();
// Tool that opens an installer for the user (UPDATER_OPEN, "/usr/bin/open").
std::string OpenTool();
// OS version to report instead of asking the system (UPDATER_OS_VERSION); empty when unset.
std::string OsVersionOverride();
// Folder holding the helper services' sockets (UPDATER_IPC_DIR, "/run/velmora").
std::string IpcDir();
// Command that obtains the administrator right (UPDATER_AUTHORIZE, "pkexec /bin/true").
std::string AuthorizeCommand();
// Command that installs and starts the privileged helper, given its label (UPDATER_BLESS,
// "pkexec <build>/bin/bless-helper": the script the build copies beside the programs).
std::string BlessCommand();
// Folder of the log engine's configuration file "log.conf" (UPDATER_LOG_CONF_DIR, "/Library/Velmora/").
std::string LogConfDir();
// Executable the privileged helper serves (UPDATER_HELPER_CLIENT); empty when unset, meaning
// the "updater" executable in the helper's own folder.
std::string HelperClient();
// Package installer the privileged helper runs (UPDATER_HELPER_INSTALLER, "/usr/sbin/installer").
std::string HelperInstaller();

} // namespace Settings
} // namespace Velmora
