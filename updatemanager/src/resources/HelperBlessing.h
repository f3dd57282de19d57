#pragma once

#include <string>

namespace Velmora {
namespace UpdateManager {

// Installs (or reinstalls) the privileged helper delivered with the application as a system
// service under `label`, and makes it available under that name. Call only after
// ObtainHelperInstallRight succeeded. Returns true on success. Blocks until done; runs
// external programs.
bool BlessHelper(const std::string& label);

} // namespace UpdateManager
} // namespace Velmora
