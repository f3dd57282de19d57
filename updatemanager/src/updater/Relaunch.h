#pragma once

#include <string>
#include <vector>

namespace Velmora {
namespace Updater {

// Replaces the process with the stored relaunch command (`commandLine`, non-empty, as built by
// ParseCommandLine). Every element is passed exactly as stored, argument 0 included; the
// program is started from the first element with its enclosing quotes removed
// (UnquoteRelaunchPath), without a shell or PATH search. Buffered update-manager log records
// and standard output are written out first, since the new program runs no destructors of
// ours. Never returns: ends the process with exit(1) when the program cannot be started.
[[noreturn]] void Relaunch(const std::vector<std::string>& commandLine);

} // namespace Updater
} // namespace Velmora
