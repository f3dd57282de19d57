/*
 * Checks IPCErrorCode through its public surface: the static lookup of table text by enum value,
 * the instance message that joins table text and a detail, equality, and the bool conversion.
 */
#include "IPCErrorCode.h"

#include <gtest/gtest.h>

using namespace Velmora::IPC;

TEST(IPCErrorCode, StaticMessagesCoverTheTableOnly)
{
    // Values 0, 9 and -1 all expect an empty text. The text for value 2 ends with a blank, so a
    // detail appended to it reads as a separate sentence.
    const struct
    {
        int value;
        std::string expected;
    } cases[] = {
        {4, "Another operation is in progress."},
        {2, "Connection to server process failed. "},
        {6, "The received message is malformed."},
        {0, ""},
        {9, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IPCErrorCode::GetErrorMessage(static_cast<IPCErrorCodeEnum>(c.value)), c.expected) << c.value;
}

TEST(IPCErrorCode, MessageAppendsDetailToTableText)
{
    EXPECT_EQ(IPCErrorCode(ConnectionFailed, "x").GetErrorMessage(), "Connection to server process failed. x");
    // When the table text is empty, the message is only the detail, with no blank in front.
    EXPECT_EQ(IPCErrorCode(NoError, "x").GetErrorMessage(), "x");
    EXPECT_EQ(IPCErrorCode::ok.GetErrorMessage(), "");
}

TEST(IPCErrorCode, EqualityIgnoresDetailAndBoolMeansError)
{
    EXPECT_TRUE(IPCErrorCode(ConnectionFailed, "a") == IPCErrorCode(ConnectionFailed, "b"));
    EXPECT_FALSE(IPCErrorCode(ConnectionFailed) == IPCErrorCode(UnknownError));
    EXPECT_FALSE(static_cast<bool>(IPCErrorCode::ok));
    EXPECT_EQ(IPCErrorCode::ok.GetValue(), NoError);
    EXPECT_TRUE(static_cast<bool>(IPCErrorCode(NoMessageSent)));
}
