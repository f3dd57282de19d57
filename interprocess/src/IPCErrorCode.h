#pragma once

#include <cstdint>
#include <string>

namespace Velmora {
namespace IPC {

// Result values of the helper communication. The numbers travel in logs and are stable.
enum IPCErrorCodeEnum : std::int32_t
{
    NoError = 0,
    UnknownError = 1,
    ConnectionFailed = 2,
    ReplyTimeout = 3,
    OperationInProgress = 4,
    NoMessageSent = 5,
    MalformedMessage = 6,
};

// Texts of the values above, indexed by value.
extern const char* const IPCErrorCodeMessages[7];

// The result of an IPC operation: a value and a free detail text. Copyable; no I/O.
class IPCErrorCode
{
public:
    // What successful operations return: NoError with an empty detail.
    static const IPCErrorCode ok;

    IPCErrorCode(IPCErrorCodeEnum value, const std::string& detail = std::string());
    IPCErrorCode(const IPCErrorCode&) = default;
    IPCErrorCode& operator=(const IPCErrorCode&) = default;
    virtual ~IPCErrorCode() = default;

    // True when the code reports an error (value not NoError).
    explicit operator bool() const { return mValue != NoError; }
    // Compares the values only; the detail texts are ignored.
    bool operator==(const IPCErrorCode& other) const { return mValue == other.mValue; }
    bool operator!=(const IPCErrorCode& other) const { return !(*this == other); }

    IPCErrorCodeEnum GetValue() const { return mValue; }
    const std::string& GetDetail() const { return mDetail; }

    // The table text of the value followed directly by the detail; for NoError and values
    // outside the table the table part is empty.
    std::string GetErrorMessage() const;
    // The table text of `value`, or "" for NoError and values outside the table.
    static std::string GetErrorMessage(IPCErrorCodeEnum value);

private:
    IPCErrorCodeEnum mValue;
    std::string mDetail;
};

} // namespace IPC
} // namespace Velmora
