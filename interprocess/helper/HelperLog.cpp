/*
 * Writes one line per call to standard error, stamped with the local time and this process id, and
 * flushes it at once.
 */
#include "HelperLog.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace Velmora {
namespace Helper {

void Log(const std::string& text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s UpdaterHelper[%ld]: %s\n", stamp, static_cast<long>(::getpid()), text.c_str());
    std::fflush(stderr);
}

} // namespace Helper
} // namespace Velmora
