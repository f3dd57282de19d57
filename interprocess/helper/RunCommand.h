#pragma once

#include <string>
#include <vector>

namespace Velmora {
namespace Helper {

struct RunResult
{
    bool started = false;
    int exitStatus = -1;   // exit status, or -1 when it did not exit normally
    int signal = 0;        // signal that ended it, 0 when none
    std::string error;     // why it did not start
};

// Runs argv[0] with the arguments argv[1..] directly (no shell, no PATH search), standard
// input from /dev/null, standard output and error shared with this process, and waits for it.
RunResult RunAndWait(const std::vector<std::string>& argv);

} // namespace Helper
} // namespace Velmora
