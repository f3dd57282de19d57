/*
 * Starts a program with posix_spawn, with its standard input reopened on /dev/null, waits for it
 * with waitpid and turns the wait status into a RunResult.
 */
#include "RunCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace Velmora {
namespace Helper {

RunResult RunAndWait(const std::vector<std::string>& argv)
{
    RunResult result;
    if (argv.empty())
    {
        result.error = "no program";
        return result;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // This file action reopens descriptor 0 in the child only; this process keeps its own standard
    // input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, uses args[0] as a path without a PATH search. It returns
    // an error number instead of setting errno, which is why strerror is given failed.
    const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
    {
        result.error = std::strerror(failed);
        return result;
    }
    result.started = true;
    int status = 0;
    // waitpid is repeated while a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace Helper
} // namespace Velmora
