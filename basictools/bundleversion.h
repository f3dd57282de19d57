#pragma once

#include <string>

namespace Velmora {
namespace SharedObject {

// Reads the bundle version of the application bundle at `bundlePath` and normalises it to
// three or four plain decimal numbers joined by "." ("1.05.0" -> "1.5.0"; a fifth part and
// beyond is dropped). Returns false when the bundle or its version cannot be read, when the
// version is longer than 29 bytes or has fewer than three parts, or when one of the first three
// parts does not start with a number (then `version` is unchanged). A bad fourth part returns
// false with `version` already set to the three-part text. Reads the file system; any thread.
bool GetBundleVersionMac(const std::string& bundlePath, std::string& version);

} // namespace SharedObject
} // namespace Velmora
