#include "resources/HelperBlessing.h"

#include "resources/ChildProcess.h"
#include "settings.h"
#include "stlutils.h"

#include <vector>

namespace Velmora {
namespace UpdateManager {

// The blessing command (split at blanks, run without a shell) receives the label as its one
// argument of our own; exit status 0 means the helper is installed and running.
bool BlessHelper(const std::string& label)
{
    std::vector<std::string> argv;
    stlutils::tokenize(Settings::BlessCommand(), argv, " ");
    if (argv.empty())
        return false;
    argv.push_back(label);
    return RunAndWait(argv) == 0;
}

} // namespace UpdateManager
} // namespace Velmora
