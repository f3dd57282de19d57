#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Velmora {
namespace IPC {

// A message: a dictionary whose values are either text strings or raw data bytes.
// Plain value type; no I/O, any thread.
class Message
{
public:
    enum class ValueType : std::uint8_t
    {
        String = 1,
        Data = 2,
    };
    struct Value
    {
        ValueType type;
        std::string bytes;
        bool operator==(const Value& other) const { return type == other.type && bytes == other.bytes; }
    };

    // Set or replace the entry `key`.
    void SetString(const std::string& key, const std::string& value);
    void SetData(const std::string& key, const std::string& bytes);
    // The entry `key` when it exists with that type, otherwise nullptr.
    const std::string* GetString(const std::string& key) const;
    const std::string* GetData(const std::string& key) const;

    const std::map<std::string, Value>& Entries() const { return mEntries; }
    bool operator==(const Message& other) const { return mEntries == other.mEntries; }

private:
    const std::string* Get(const std::string& key, ValueType type) const;

    std::map<std::string, Value> mEntries;
};

// Wire format of one frame on a stream socket (all integers unsigned, big-endian):
//
//   frame  = length:u32  body                      length = size of body, 9 .. kMaxFrameBody
//   body   = kind:u8  id:u32  count:u32  entry{count}   nothing may follow the last entry
//   entry  = type:u8  keyLength:u32  key  valueLength:u32  value
//
// kind: 1 one-way message (id 0), 2 request that expects a reply (id chosen by the sender,
// unique among its outstanding requests), 3 reply (id of the request it answers),
// 4 notice from the service that it is about to terminate (no entries).
// type: 1 string, 2 data (Message::ValueType). Keys are unique within a frame.
// A frame that breaks any of these rules is malformed; the reader of a malformed frame
// closes the connection.
constexpr std::size_t kMaxFrameBody = 1024 * 1024;

enum class FrameKind : std::uint8_t
{
    OneWay = 1,
    Request = 2,
    Reply = 3,
    TerminationNotice = 4,
};

struct Frame
{
    FrameKind kind = FrameKind::OneWay;
    std::uint32_t id = 0;
    Message message;
};

// The bytes of `frame` (length prefix included), or an empty string when the body would
// exceed kMaxFrameBody.
std::string EncodeFrame(const Frame& frame);

// Cuts frames out of a byte stream fed in arbitrary pieces. One reader per connection.
class FrameReader
{
public:
    enum class Result
    {
        NeedMore,   // no complete frame buffered yet
        Frame,      // `frame` holds the next frame
        Malformed,  // the stream is broken; the reader stays in this state
    };

    void Feed(const char* bytes, std::size_t size) { mBuffer.append(bytes, size); }
    Result Next(Frame& frame);
    void Reset();

private:
    std::string mBuffer;
    bool mBroken = false;
};

} // namespace IPC
} // namespace Velmora
