#pragma once

#include <string>

namespace Velmora {
namespace Helper {

// Writes one line "YYYY-MM-DD HH:MM:SS UpdaterHelper[pid]: text" to standard error, which
// the service manager keeps in its journal (or the log file of scripts/bless-helper).
void Log(const std::string& text);

} // namespace Helper
} // namespace Velmora
