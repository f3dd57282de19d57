#pragma once

#include "IPCService.h"

#include <optional>
#include <string>

namespace Velmora {
namespace Helper {

struct HelperConfig
{
    std::string allowedClient;   // resolved path of the only executable served
    std::string installer;       // program run for an accepted install command
};

// The helper's answer to one request: refuses a peer whose executable is not the allowed
// client, a source other than "updater" and any text but the install command; otherwise
// runs the installer and answers "ok" when it exits with status 0. Replies carry the text
// in "message"; failures start with "refused: " or "failed: ". One-way messages get no
// reply and run nothing. Blocks while the installer runs; logs every decision.
std::optional<IPC::Message> HandleRequest(const IPC::Service::Request& request, const HelperConfig& config);

} // namespace Helper
} // namespace Velmora
