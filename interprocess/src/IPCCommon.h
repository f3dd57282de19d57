#pragma once

#include "IPCMessage.h"

#include <string>

namespace Velmora {
namespace IPC {

// Prefix of every service name: a client of service "X" talks to "com.Velmora.X".
const std::string kMacDomainName = "com.Velmora.";
// Named-pipe prefix for a Windows transport; unused on the other platforms.
const std::string kWinDomainName = "\\\\.\\pipe\\Velmora.";
// Dictionary key of the sender's name in a message.
const std::string kPropertySource = "source";
// Dictionary key of the payload in a message and in a reply.
const std::string kPropertyMessage = "message";

// The two-entry message dictionary: "source" = `source` as a string, "message" = the bytes
// of `message` as data (no terminating zero). No I/O.
Message CreateMessage(const std::string& source, const std::string& message);

} // namespace IPC
} // namespace Velmora
