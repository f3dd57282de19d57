#pragma once

#include <string>

namespace Velmora {
namespace Helper {

// The one command the helper runs:
//   "run /usr/sbin/installer -verboseR -target / -pkg " + package
// where package is an absolute path to an existing regular file ending in ".pkg" that holds
// no character a command interpreter treats specially (quotes, backslash, backquote, $ ; & |
// < > ( ) * ?), no tab, line break or other control character. Blanks are allowed.
// The program word may also be the helper's configured installer; either way the helper
// runs its configured installer, never a program named by the request.
struct InstallCommand
{
    bool accepted = false;
    std::string package;   // when accepted
    std::string refusal;   // short reason when not accepted
};

// Checks `request` (the whole message text). Reads the file system (the package's status).
InstallCommand ParseInstallCommand(const std::string& request, const std::string& configuredInstaller);

} // namespace Helper
} // namespace Velmora
