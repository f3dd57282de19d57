#include "bundleversion.h"

#include "bundleinfo.h"
#include "stlutils.h"

#include <stdexcept>
#include <vector>

namespace Velmora {
namespace SharedObject {

namespace {

// The version text is copied into a fixed buffer of this size, terminator included.
constexpr std::size_t kVersionBufferSize = 30;

// std::stoul, reported as an empty result instead of an exception.
bool ParseNumber(const std::string& token, unsigned long& number)
{
    try
    {
        number = std::stoul(token);
        return true;
    }
    catch (const std::logic_error&)  // invalid_argument, out_of_range
    {
        return false;
    }
}

} // namespace

bool GetBundleVersionMac(const std::string& bundlePath, std::string& version)
{
    const std::optional<std::string> raw = ReadBundleVersionString(bundlePath);
    if (!raw || raw->size() >= kVersionBufferSize)
        return false;

    std::vector<std::string> tokens;
    stlutils::tokenize(*raw, tokens, ".");
    if (tokens.size() < 3)
        return false;

    unsigned long parts[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!ParseNumber(tokens[i], parts[i]))
            return false;
    version = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);

    if (tokens.size() > 3)
    {
        unsigned long build = 0;
        if (!ParseNumber(tokens[3], build))
            return false;
        version += "." + std::to_string(build);
    }
    return true;
}

} // namespace SharedObject
} // namespace Velmora
