#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace Velmora {
namespace UpdateManager {

// Size and MD5 measurements of a file. Stateless; any thread. Both read the file system.
class Check
{
public:
    // Bytes read from the file per digest step.
    static constexpr std::size_t kMD5BufferSize = 8192;

    // The file's size in bytes; 0 when the path does not exist or its status cannot be read.
    // Throws boost::filesystem::filesystem_error for an existing path that is not a regular file.
    static std::uint64_t ComputeSize(boost::filesystem::path path);

    // MD5 of the file's contents as 32 lower-case hex digits; empty when the path does not
    // exist. A file that cannot be read gives the digest of empty input. Streams the file
    // through one buffer, so memory does not grow with the file.
    static std::string ComputeChecksum(boost::filesystem::path path);
};

} // namespace UpdateManager
} // namespace Velmora
