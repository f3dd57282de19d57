#include "IPCErrorCode.h"

namespace Velmora {
namespace IPC {

const char* const IPCErrorCodeMessages[7] = {
    "No error.",
    "Unknown error.",
    "Connection to server process failed. ",
    "Timeout while waiting for a reply.",
    "Another operation is in progress.",
    "Tried to receive a reply but not message was sent.",
    "The received message is malformed.",
};

const IPCErrorCode IPCErrorCode::ok(NoError);

IPCErrorCode::IPCErrorCode(IPCErrorCodeEnum value, const std::string& detail)
    : mValue(value), mDetail(detail)
{
}

std::string IPCErrorCode::GetErrorMessage() const
{
    return GetErrorMessage(mValue) + mDetail;
}

std::string IPCErrorCode::GetErrorMessage(IPCErrorCodeEnum value)
{
    // NoError has a table entry but no message: success is not reported as text.
    if (value < UnknownError || value > MalformedMessage)
        return std::string();
    return IPCErrorCodeMessages[value];
}

} // namespace IPC
} // namespace Velmora
