/*
 * Answers questions about executables through the kernel: readlink on /proc/PID/exe and
 * /proc/self/exe gives a process's program, and realpath resolves other paths.
 */
#include "PeerCheck.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace Velmora {
namespace Helper {

namespace {

std::string ReadLink(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminating null, and a result that fills the whole buffer may be cut
    // short, so it is treated as a failure, just like an error or an empty target.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return std::string();
    return std::string(target, static_cast<std::size_t>(length));
}

} // namespace

std::string ExecutableOfProcess(std::int64_t processId)
{
    // A replaced or deleted executable reads "<path> (deleted)" and matches no client.
    return processId > 0 ? ReadLink("/proc/" + std::to_string(processId) + "/exe") : std::string();
}

std::string OwnFolder()
{
    const std::string self = ReadLink("/proc/self/exe");
    const std::size_t slash = self.rfind('/');
    // "/usr/bin/x" gives "/usr/bin". A program at the root, "/x", gives "/" because one character
    // is kept.
    return slash == std::string::npos ? std::string() : self.substr(0, slash == 0 ? 1 : slash);
}

std::string ResolvePath(const std::string& path)
{
    char resolved[PATH_MAX];
    // When realpath fails, for example on a missing file, the path is returned unchanged.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

} // namespace Helper
} // namespace Velmora
