/*
 * Chooses between the override setting and the platform query, then parses dotted version text
 * into three numbers.
 */
#include "resources/OsVersion.h"

#include "settings.h"

#include <cctype>
#include <cstdlib>

namespace Velmora {
namespace UpdateManager {

OsVersion GetOsVersion()
{
    const std::string forced = Settings::OsVersionOverride();
    return forced.empty() ? QuerySystemOsVersion() : ParseOsVersion(forced);
}

OsVersion ParseOsVersion(const std::string& text)
{
    OsVersion version;
    unsigned* const parts[] = {&version.major, &version.minor, &version.bugFix};
    std::size_t position = 0;
    for (unsigned* part : parts)
    {
        // A part without a leading digit stops parsing: "10.x.5" gives {10, 0, 0}, and empty text
        // gives {0, 0, 0}.
        if (position >= text.size() || !std::isdigit(static_cast<unsigned char>(text[position])))
            break;
        std::size_t end = position;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // Saturate instead of wrapping: an absurd number must not alias a real version.
        const unsigned long value = std::strtoul(text.substr(position, end - position).c_str(), nullptr, 10);
        *part = value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<unsigned>(value);
        // Anything but a dot after a number ends parsing, so "10.14beta.3" keeps 10 and 14 and
        // drops the rest.
        if (end >= text.size() || text[end] != '.')
            break;
        position = end + 1;
    }
    return version;
}

} // namespace UpdateManager
} // namespace Velmora
