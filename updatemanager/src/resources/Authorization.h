#pragma once

namespace Velmora {
namespace UpdateManager {

// Obtains the right to install the privileged helper, asking the user for an administrator's
// credentials when the system needs them. Returns true when the right is granted; false when
// it is refused, cancelled by the user or cannot be asked for. Blocks the calling thread (the
// install thread) while the user answers.
bool ObtainHelperInstallRight();

} // namespace UpdateManager
} // namespace Velmora
