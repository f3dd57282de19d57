#include "resources/Authorization.h"

#include "resources/ChildProcess.h"
#include "settings.h"
#include "stlutils.h"

#include <string>
#include <vector>

namespace Velmora {
namespace UpdateManager {

// Here the right is whatever the authorization command grants (polkit's pkexec by default):
// the command is split at blanks, run without a shell, and exit status 0 means granted.
bool ObtainHelperInstallRight()
{
    std::vector<std::string> argv;
    stlutils::tokenize(Settings::AuthorizeCommand(), argv, " ");
    return !argv.empty() && RunAndWait(argv) == 0;
}

} // namespace UpdateManager
} // namespace Velmora
