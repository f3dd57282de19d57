/*
 * Holds a typed key-value message and converts frames to and from a length-prefixed big-endian
 * byte form. EncodeFrame writes a 4-byte body length, then the kind byte, id and entry count, and
 * then for each entry its type byte, key length, key, value length and value. FrameReader buffers
 * incoming bytes and returns one decoded frame per Next call. It checks the length bounds before
 * waiting for the body and the entry layout after it, and once it reports Malformed it stays so
 * until Reset.
 */
#include "IPCMessage.h"

namespace Velmora {
namespace IPC {

void Message::SetString(const std::string& key, const std::string& value)
{
    // Assigning replaces any earlier entry under the key, whatever its type.
    mEntries[key] = Value{ValueType::String, value};
}

void Message::SetData(const std::string& key, const std::string& bytes)
{
    mEntries[key] = Value{ValueType::Data, bytes};
}

const std::string* Message::GetString(const std::string& key) const
{
    return Get(key, ValueType::String);
}

const std::string* Message::GetData(const std::string& key) const
{
    return Get(key, ValueType::Data);
}

const std::string* Message::Get(const std::string& key, ValueType type) const
{
    const auto found = mEntries.find(key);
    // A key holding the other type reads as absent; for example, GetString on a Data entry returns
    // nullptr.
    if (found == mEntries.end() || found->second.type != type)
        return nullptr;
    return &found->second.bytes;
}

namespace {

constexpr std::size_t kHeaderSize = 4;          // length prefix
// The smallest valid body is 9 bytes: one byte for the kind and four each for the id and the
// count.
constexpr std::size_t kMinBody = 1 + 4 + 4;     // kind, id, count

// Big-endian: 258 is written as the bytes 00 00 01 02.
void PutU32(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>((value >> 24) & 0xff));
    out.push_back(static_cast<char>((value >> 16) & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

std::uint32_t GetU32(const char* in)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

// Reads the body [begin, end) into `frame`; false when it breaks a rule of the format.
bool DecodeBody(const char* begin, const char* end, Frame& frame)
{
    const char* at = begin;
    const auto left = [&] { return static_cast<std::size_t>(end - at); };
    // Next has already checked that the body has at least kMinBody bytes, so the kind, id and
    // count are read without further checks.
    const auto kind = static_cast<unsigned char>(*at++);
    if (kind < static_cast<unsigned char>(FrameKind::OneWay) ||
        kind > static_cast<unsigned char>(FrameKind::TerminationNotice))
        return false;
    frame.kind = static_cast<FrameKind>(kind);
    frame.id = GetU32(at);
    at += 4;
    // The count is not bounded up front; each entry checks the bytes that remain before it reads.
    std::uint32_t count = GetU32(at);
    at += 4;
    frame.message = Message();
    std::map<std::string, Message::Value> entries;
    for (; count > 0; --count)
    {
        if (left() < 1 + 4)
            return false;
        const auto type = static_cast<unsigned char>(*at++);
        if (type != static_cast<unsigned char>(Message::ValueType::String) &&
            type != static_cast<unsigned char>(Message::ValueType::Data))
            return false;
        const std::uint32_t keyLength = GetU32(at);
        at += 4;
        // The key and the 4-byte value length after it are checked together.
        if (left() < std::size_t(keyLength) + 4)
            return false;
        std::string key(at, keyLength);
        at += keyLength;
        const std::uint32_t valueLength = GetU32(at);
        at += 4;
        if (left() < valueLength)
            return false;
        std::string value(at, valueLength);
        at += valueLength;
        // A repeated key fails the decode.
        if (!entries.emplace(std::move(key), Message::Value{static_cast<Message::ValueType>(type), std::move(value)})
                 .second)
            return false;
    }
    // Bytes left over after the last entry fail the decode.
    if (at != end)
        return false;
    // A termination notice must carry no entries.
    if (frame.kind == FrameKind::TerminationNotice && !entries.empty())
        return false;
    // Entries enter the message only after the whole body has passed, so a failed decode leaves
    // frame.message empty.
    for (auto& entry : entries)
    {
        if (entry.second.type == Message::ValueType::String)
            frame.message.SetString(entry.first, entry.second.bytes);
        else
            frame.message.SetData(entry.first, entry.second.bytes);
    }
    return true;
}

} // namespace

std::string EncodeFrame(const Frame& frame)
{
    std::string body;
    body.push_back(static_cast<char>(frame.kind));
    PutU32(body, frame.id);
    PutU32(body, static_cast<std::uint32_t>(frame.message.Entries().size()));
    for (const auto& entry : frame.message.Entries())
    {
        // The 9 bytes are the type byte and the two 4-byte lengths. If adding an entry would pass
        // kMaxFrameBody, the whole frame encodes to an empty string.
        if (body.size() + 9 + entry.first.size() + entry.second.bytes.size() > kMaxFrameBody)
            return std::string();
        body.push_back(static_cast<char>(entry.second.type));
        PutU32(body, static_cast<std::uint32_t>(entry.first.size()));
        body += entry.first;
        PutU32(body, static_cast<std::uint32_t>(entry.second.bytes.size()));
        body += entry.second.bytes;
    }
    std::string out;
    out.reserve(kHeaderSize + body.size());
    PutU32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    return out;
}

FrameReader::Result FrameReader::Next(Frame& frame)
{
    if (mBroken)
        return Result::Malformed;
    if (mBuffer.size() < kHeaderSize)
        return Result::NeedMore;
    const std::uint32_t length = GetU32(mBuffer.data());
    // Checked before waiting for the body, so an absurd length never makes us buffer it.
    if (length < kMinBody || length > kMaxFrameBody)
    {
        mBroken = true;
        return Result::Malformed;
    }
    // A valid header waits here until the whole body has arrived. For example, a length of 20
    // needs 24 buffered bytes.
    if (mBuffer.size() < kHeaderSize + length)
        return Result::NeedMore;
    const char* body = mBuffer.data() + kHeaderSize;
    if (!DecodeBody(body, body + length, frame))
    {
        mBroken = true;
        return Result::Malformed;
    }
    // Only the consumed frame is removed; bytes of the next frame stay for the next call.
    mBuffer.erase(0, kHeaderSize + length);
    return Result::Frame;
}

void FrameReader::Reset()
{
    mBuffer.clear();
    // Clearing mBroken lets a new link reuse the reader.
    mBroken = false;
}

} // namespace IPC
} // namespace Velmora
