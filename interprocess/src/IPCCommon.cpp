/*
 * Builds the message dictionary that IPCClient wraps each outgoing text in.
 */
#include "IPCCommon.h"

namespace Velmora {
namespace IPC {

Message CreateMessage(const std::string& source, const std::string& message)
{
    Message result;
    result.SetString(kPropertySource, source);
    result.SetData(kPropertyMessage, message);
    return result;
}

} // namespace IPC
} // namespace Velmora
