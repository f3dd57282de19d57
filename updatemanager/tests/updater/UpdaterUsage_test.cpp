#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const std::string kUsage =
    "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]\n"
    "Example: updater --product_sku myproduct -- \"/Application/Velmora/My Product.app\" myarg1 myarg2\n";

} // namespace

// The real application binary, started without a usable SKU, prints the usage and ends with
// status 1 before any window is created.
TEST(UpdaterUsage, BadCommandLinePrintsUsageAndExitsOne)
{
    const std::string updater = (TestSupport::BinDir() / "updater").string();
    const std::vector<std::vector<std::string>> commandLines = {
        {updater},
        {updater, "--product-sku"},
        {updater, "--", "/bin/true", "--product-sku", "X"},
    };
    for (const std::vector<std::string>& commandLine : commandLines)
    {
        const TestSupport::ChildResult result = TestSupport::RunProgram(commandLine);
        EXPECT_EQ(result.exitStatus, 1) << commandLine.size();
        EXPECT_EQ(result.output, kUsage) << commandLine.size();
    }
}

// A valid command line without a display cannot show the window: status 1, not a crash.
TEST(UpdaterUsage, NoDisplayExitsOne)
{
    TestSupport::ScopedEnv noDisplay("DISPLAY", std::nullopt);
    const TestSupport::ChildResult result =
        TestSupport::RunProgram({(TestSupport::BinDir() / "updater").string(), "--product-sku", "demo"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, "No display available\n");
}
