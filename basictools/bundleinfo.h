#pragma once

#include <optional>
#include <string>

namespace Velmora {
namespace SharedObject {

// The raw bundle version (the Info dictionary's "CFBundleVersion" string, UTF-8) of the
// application bundle at `bundlePath`, or nothing when the path is not a readable bundle or
// has no such string. Reads the file system; any thread; never throws.
std::optional<std::string> ReadBundleVersionString(const std::string& bundlePath);

} // namespace SharedObject
} // namespace Velmora
