#pragma once

#include <string>

namespace Velmora {

// Full path of the module file (executable or shared library) that holds this code, with
// every "/./" replaced by "/". Empty when the loader cannot tell ("dladdr failed" on stderr).
std::string GetDyLibFullPath();

} // namespace Velmora
