#pragma once

#include <cstdint>
#include <string>

namespace Velmora {
namespace Helper {

// The executable file that process `processId` runs now, as the kernel reports it (an
// absolute path without symbolic links); empty when it cannot be read. Reads /proc.
std::string ExecutableOfProcess(std::int64_t processId);

// The folder of this program's own executable. Reads /proc.
std::string OwnFolder();

// `path` with symbolic links and dot components resolved; `path` itself when it does not exist.
std::string ResolvePath(const std::string& path);

} // namespace Helper
} // namespace Velmora
