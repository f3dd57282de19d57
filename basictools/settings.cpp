/*
 * Each accessor calls Get with its own variable name and default, so values are read afresh from
 * the environment on every call. Two of the defaults come from macros that a build may predefine.
 */
#include "settings.h"

#include <cstdlib>

#ifndef UPDATER_DEFAULT_RESOURCES_HOST
// Used only when the build does not define this macro itself.
#define UPDATER_DEFAULT_RESOURCES_HOST "resources.velmora.com"
#endif
#ifndef UPDATER_DEFAULT_BLESS_COMMAND
#define UPDATER_DEFAULT_BLESS_COMMAND "pkexec /usr/local/libexec/velmora/bless-helper"
#endif

namespace Velmora {
namespace Settings {

std::string Get(const char* name, const std::string& fallback)
{
    // A variable set to an empty string returns that empty string, not the fallback.
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

std::string ResourcesHost() { return Get("UPDATER_RESOURCES_HOST", UPDATER_DEFAULT_RESOURCES_HOST); }
std::string MountBase() { return Get("UPDATER_MOUNT_BASE", "/Volumes/updatemanager"); }
std::string HdiutilTool() { return Get("UPDATER_HDIUTIL", "/usr/bin/hdiutil"); }
std::string UmountCommand() { return Get("UPDATER_UMOUNT", "umount"); }
std::string OpenTool() { return Get("UPDATER_OPEN", "/usr/bin/open"); }
// An empty default means no override; HelperClient follows the same rule.
std::string OsVersionOverride() { return Get("UPDATER_OS_VERSION", ""); }
std::string IpcDir() { return Get("UPDATER_IPC_DIR", "/run/velmora"); }
std::string AuthorizeCommand() { return Get("UPDATER_AUTHORIZE", "pkexec /bin/true"); }
std::string BlessCommand() { return Get("UPDATER_BLESS", UPDATER_DEFAULT_BLESS_COMMAND); }
std::string LogConfDir() { return Get("UPDATER_LOG_CONF_DIR", "/Library/Velmora/"); }
std::string HelperClient() { return Get("UPDATER_HELPER_CLIENT", ""); }
std::string HelperInstaller() { return Get("UPDATER_HELPER_INSTALLER", "/usr/sbin/installer"); }

} // namespace Settings
} // namespace Velmora
