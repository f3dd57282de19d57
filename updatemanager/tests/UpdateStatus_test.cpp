/*
 * Checks the text ToString gives for each UpdateStatus value from -1 to 12; values without a text
 * of their own (5, 10, 12 and -1) give "<error>".
 */
#include "UpdateStatus.h"

#include <gtest/gtest.h>

using Velmora::UpdateManager::ToString;
using Velmora::UpdateManager::UpdateStatus;

TEST(UpdateStatus, ToStringTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0, "unknown"},          {1, "up-to-date"},        {2, "update needed"},
        {3, "download in progress"}, {4, "download paused"}, {5, "<error>"},
        {6, "installer available"}, {7, "installer start"}, {8, "install in progress"},
        {9, "install complete"}, {10, "<error>"},          {11, "error"},
        {12, "<error>"},         {-1, "<error>"},
    };
    // The integer is streamed into any failure message, so the failing case is named.
    for (const auto& [value, text] : cases)
        EXPECT_STREQ(ToString(static_cast<UpdateStatus>(value)), text) << value;
}
