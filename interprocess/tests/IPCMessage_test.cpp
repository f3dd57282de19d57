/*
 * Tests the message and framing layer in four parts: the entries CreateMessage builds, the round
 * trip from EncodeFrame through FrameReader when bytes arrive one at a time, the size bound on
 * encoding, and the rejection of malformed input. Malformed frames are built by hand from a 4-byte
 * length prefix and a body, so each case breaks exactly one rule.
 */
#include "IPCCommon.h"
#include "IPCMessage.h"

#include <gtest/gtest.h>

using namespace Velmora::IPC;

namespace {

// Writes v as four bytes, most significant first, which is the order the hand-built prefixes and
// in-body lengths use here. For example, 258 gives the bytes 0, 0, 1, 2.
std::string U32(std::uint32_t v)
{
    return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

// A frame whose length prefix matches `body`.
std::string WithLength(const std::string& body)
{
    return U32(static_cast<std::uint32_t>(body.size())) + body;
}

} // namespace

TEST(IPCMessage, CreateMessageHoldsSourceStringAndMessageData)
{
    // The data contains an embedded NUL, so an equal 6-byte result shows that "message" is stored
    // as binary data with its full length and is not cut at the NUL.
    const Message message = CreateMessage("updater", std::string("run \0x", 6));
    ASSERT_NE(message.GetString("source"), nullptr);
    EXPECT_EQ(*message.GetString("source"), "updater");
    ASSERT_NE(message.GetData("message"), nullptr);
    EXPECT_EQ(*message.GetData("message"), std::string("run \0x", 6));
    EXPECT_EQ(message.GetString("message"), nullptr);   // data, not a string
    EXPECT_EQ(message.Entries().size(), 2u);
}

TEST(IPCMessage, FramesSurviveAStreamCutIntoSingleBytes)
{
    Frame first;
    first.kind = FrameKind::Request;
    first.id = 7;
    first.message = CreateMessage("updater", "run something");
    Frame second;
    second.kind = FrameKind::TerminationNotice;
    const std::string stream = EncodeFrame(first) + EncodeFrame(second);

    FrameReader reader;
    std::vector<Frame> frames;
    Frame frame;
    // Feeding one byte at a time makes the reader hold partial prefixes and bodies between calls.
    // Next is drained in a loop after each byte because a single byte can complete a frame.
    for (char byte : stream)
    {
        reader.Feed(&byte, 1);
        while (reader.Next(frame) == FrameReader::Result::Frame)
            frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, FrameKind::Request);
    EXPECT_EQ(frames[0].id, 7u);
    EXPECT_EQ(frames[0].message, first.message);
    EXPECT_EQ(frames[1].kind, FrameKind::TerminationNotice);
}

TEST(IPCMessage, EncodeRefusesBodiesAboveTheBound)
{
    Frame big;
    // A value of kMaxFrameBody bytes alone pushes the body past the bound once the header and
    // entry overhead are added, so the encoder returns an empty string. A value 32 bytes shorter
    // still leaves room for that overhead.
    big.message.SetData("message", std::string(kMaxFrameBody, 'x'));
    EXPECT_TRUE(EncodeFrame(big).empty());
    Frame fits;
    fits.message.SetData("m", std::string(kMaxFrameBody - 32, 'x'));
    EXPECT_FALSE(EncodeFrame(fits).empty());
}

TEST(IPCMessage, MalformedFramesAreRejected)
{
    // The body is a kind byte and a 4-byte id, then a 4-byte entry count. Each entry is a type
    // byte, a length-prefixed key and a length-prefixed value.
    const std::string header = std::string(1, '\x02') + U32(1);   // request, id 1
    const std::string entry = std::string(1, '\x01') + U32(1) + "k" + U32(1) + "v";
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length above the bound", U32(kMaxFrameBody + 1)},
        {"length 4 GiB", U32(0xffffffffu)},
        {"length below the minimum", U32(3) + "abc"},
        {"unknown kind", WithLength(std::string(1, '\x09') + U32(0) + U32(0))},
        {"kind zero", WithLength(std::string(1, '\x00') + U32(0) + U32(0))},
        {"count beyond the body", WithLength(header + U32(2) + entry)},
        {"key length beyond the body", WithLength(header + U32(1) + "\x01" + U32(1000) + "k")},
        {"value length beyond the body", WithLength(header + U32(1) + "\x01" + U32(1) + "k" + U32(0xfffffff0u))},
        {"unknown value type", WithLength(header + U32(1) + "\x07" + U32(1) + "k" + U32(1) + "v")},
        {"duplicate key", WithLength(header + U32(2) + entry + entry)},
        {"bytes after the last entry", WithLength(header + U32(1) + entry + "zz")},
        {"termination notice with entries", WithLength(std::string(1, '\x04') + U32(0) + U32(1) + entry)},
    };
    for (const auto& c : cases)
    {
        FrameReader reader;
        reader.Feed(c.bytes.data(), c.bytes.size());
        Frame frame;
        EXPECT_EQ(reader.Next(frame), FrameReader::Result::Malformed) << c.what;
        // After a malformed result, the reader keeps reporting Malformed. It does not resync onto
        // later bytes.
        EXPECT_EQ(reader.Next(frame), FrameReader::Result::Malformed) << c.what << " (stays broken)";
    }
}
