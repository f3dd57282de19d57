#include "resources/OsVersion.h"

#include <fstream>
#include <string>

namespace Velmora {
namespace UpdateManager {

namespace {

// VERSION_ID of an os-release file ("12", "22.04", quotes removed), or empty.
std::string ReadVersionId(const char* path)
{
    std::ifstream in(path);
    std::string line;
    const std::string key = "VERSION_ID=";
    while (std::getline(in, line))
    {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace

// The distribution's release number from os-release (the counterpart of the system's product
// version); systems without VERSION_ID (rolling or testing releases) report 0.0.0.
OsVersion QuerySystemOsVersion()
{
    std::string versionId = ReadVersionId("/etc/os-release");
    if (versionId.empty())
        versionId = ReadVersionId("/usr/lib/os-release");
    return ParseOsVersion(versionId);
}

} // namespace UpdateManager
} // namespace Velmora
