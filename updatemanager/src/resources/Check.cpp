/*
 * Measures downloaded files. The size comes from the file system, and the MD5 comes from streaming
 * the file, one fixed-size block at a time, through a Poco digest stream into an MD5 engine.
 */
#include "resources/Check.h"
#include "resources/FileTests.h"

#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <vector>

namespace fs = boost::filesystem;

namespace Velmora {
namespace UpdateManager {

std::uint64_t Check::ComputeSize(fs::path path)
{
    // Exists comes from FileTests.
    if (!Exists(path))
        return 0;
    return fs::file_size(path);
}

std::string Check::ComputeChecksum(fs::path path)
{
    std::string result;
    if (!Exists(path))
        return result;

    fs::ifstream file(path, std::ios::in | std::ios::binary);
    Poco::MD5Engine engine;
    Poco::DigestOutputStream digest(engine);
    std::vector<char> buffer(kMD5BufferSize);

    // An empty file gives a count of 0 on the first read, so the loop never runs and the result is
    // the digest of empty input.
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize count = file.gcount();
    while (count > 0)
    {
        digest.write(buffer.data(), count);
        // The last, short block leaves the file stream failed: that ends the loop.
        if (!file.good() || !digest.good())
            break;
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        count = file.gcount();
    }
    // Flushing pushes any bytes the digest stream still buffers into the engine before digest()
    // finishes the hash.
    digest.flush();
    result = Poco::DigestEngine::digestToHex(engine.digest());
    return result;
}

} // namespace UpdateManager
} // namespace Velmora
