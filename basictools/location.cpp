/*
 * Maps a Location value to a folder text by indexing a fixed table, then expands a leading "~"
 * from HOME.
 */
#include "location.h"

#include <cstdlib>

namespace Velmora {

namespace {

// Indexed by the enum's numeric value, so the entries must stay in enum order.
const char* const kLocationTexts[] = {
    "/Library/",     // Data
    "",              // ProgramFiles86
    "",              // ProgramFiles64
    "~/Desktop/",    // Desktop
    "~/Downloads/",  // Downloads
    "~/",            // User
    "/",             // Root
};

} // namespace

bool GetLocation(Location location, std::string& path)
{
    const int index = static_cast<int>(location);
    if (index < 0 || index >= static_cast<int>(sizeof(kLocationTexts) / sizeof(kLocationTexts[0])))
        return false;

    path = kLocationTexts[index];
    const char* home = std::getenv("HOME");
    // Only a leading "~" is replaced, and empty entries stay empty.
    if (!path.empty() && path[0] == '~' && home)
        path.replace(0, 1, home);
    return true;
}

} // namespace Velmora
