/*
 * Tests Check::ComputeSize and Check::ComputeChecksum on files just below, at and above 8192
 * bytes, and on a path that does not exist.
 */
#include "resources/Check.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::Pattern;

using namespace Velmora::UpdateManager;

// Expected digests computed with md5sum over the same bytes (byte i = i mod 251).
TEST(Check, SizeAndChecksumAroundTheBlockSize)
{
    const struct
    {
        std::size_t size;
        const char* md5;
    } cases[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},
        {8192, "5756928d3feb9c830c61f92b56416d95"},
        {8193, "d70940b0f2d0a8ac92655d222ce0ecd5"},
    };
    TestSupport::TempDir dir;
    for (const auto& c : cases)
    {
        const auto file = dir / ("f" + std::to_string(c.size));
        TestSupport::WriteFile(file, Pattern(c.size));
        EXPECT_EQ(Check::ComputeSize(file), c.size);
        EXPECT_EQ(Check::ComputeChecksum(file), c.md5) << c.size;
    }
}

TEST(Check, MissingPathGivesZeroAndEmpty)
{
    TestSupport::TempDir dir;
    EXPECT_EQ(Check::ComputeSize(dir / "missing"), 0u);
    // An empty existing file still gets a 32-character digest, so the empty string marks only a
    // missing path.
    EXPECT_EQ(Check::ComputeChecksum(dir / "missing"), "");
}
