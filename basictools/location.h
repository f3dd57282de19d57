#pragma once

#include <string>

namespace Velmora {

// Well-known folders. The numbering is stable: definition files and callers may hold the
// numbers, and values past Root are rejected by GetLocation.
enum class Location : int
{
    Data = 0,            // "/Library/"
    ProgramFiles86 = 1,  // no such folder here: empty
    ProgramFiles64 = 2,  // no such folder here: empty
    Desktop = 3,         // "~/Desktop/"
    Downloads = 4,       // "~/Downloads/"
    User = 5,            // "~/"
    Root = 6,            // "/"
};

// Sets `path` to the folder of `location`, with a leading "~" replaced by $HOME when HOME is
// set (left as "~" otherwise), and returns true. An unknown value returns false and leaves
// `path` unchanged. Reads the environment only; any thread.
bool GetLocation(Location location, std::string& path);

} // namespace Velmora
