#pragma once

#include <string>
#include <vector>

namespace Velmora {
namespace UpdateManager {

// Runs the program argv[0] (a path; PATH is not searched) with argv as its argument vector,
// without a shell, and waits for it to end. Standard input and standard error are the caller's;
// standard output too, unless `stdoutFile` names a file, which is then created or emptied and
// receives it. Returns the raw wait status (0 for success, the exit code times 256 after a
// normal exit), or -1 when the program could not be started (missing program, output file
// that cannot be opened). Blocks the calling thread; any thread may call it.
int RunAndWait(const std::vector<std::string>& argv, const std::string& stdoutFile = std::string());

} // namespace UpdateManager
} // namespace Velmora
