/*
 * Tests ParseCommandLine and the helpers for relaunch words. "--product-sku" takes the next word
 * verbatim as the SKU, and a later one replaces an earlier one. A missing or empty SKU gives no
 * result, which means the usage text should be shown. The words after the first "--" become the
 * relaunch command line, each wrapped in quotes by QuoteRelaunchWord unless it already starts and
 * ends with one; UnquoteRelaunchPath strips one quote from each side.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

using Velmora::Updater::CommandLine;
using Velmora::Updater::ParseCommandLine;
using Velmora::Updater::QuoteRelaunchWord;
using Velmora::Updater::UnquoteRelaunchPath;

namespace {

// One walk: the words given, whether parsing should fail, and the expected SKU and relaunch words.
struct WalkCase
{
    const char* name;
    std::vector<std::string> parameters;
    bool usage;                                // the walk asks for the usage text
    std::string sku;
    std::vector<std::string> relaunchCommandLine;
};

// A trailing "--product-sku" with no value fails the whole parse even after a valid SKU, and a
// "--product-sku" after "--" counts as a relaunch word, so it sets no SKU.
const WalkCase kWalkCases[] = {
    {"NoParameters", {}, true, "", {}},
    {"OptionAlone", {"--product-sku"}, true, "", {}},
    {"OptionLastAfterSku", {"--product-sku", "A", "--product-sku"}, true, "", {}},
    {"EmptySku", {"--product-sku", ""}, true, "", {}},
    {"SkuOnly", {"--product-sku", "A"}, false, "A", {}},
    {"LaterSkuWins", {"--product-sku", "A", "--product-sku", "B"}, false, "B", {}},
    {"StrayWordsIgnored", {"-psn_0_12345", "--product-sku", "A", "extra"}, false, "A", {}},
    {"OptionValueMayLookLikeAnOption", {"--product-sku", "--"}, false, "--", {}},
    {"RelaunchWordsQuoted",
     {"--product-sku", "A", "--", "/Applications/My Product.app", "arg"},
     false, "A", {"\"/Applications/My Product.app\"", "\"arg\""}},
    {"RelaunchWordsKeepLaterOptions",
     {"--product-sku", "A", "--", "/bin/p", "--product-sku", "B", "--", ""},
     false, "A", {"\"/bin/p\"", "\"--product-sku\"", "\"B\"", "\"--\"", "\"\""}},
    {"AlreadyQuotedWordUnchanged",
     {"--product-sku", "A", "--", "\"/bin/p\"", "\"half", "half\""},
     false, "A", {"\"/bin/p\"", "\"half\"", "\"half\""}},
    {"OptionAfterSeparatorIsRelaunchWord", {"--", "/bin/p", "--product-sku", "X"}, true, "", {}},
};

class CommandLineWalk : public ::testing::TestWithParam<WalkCase>
{
};

} // namespace

TEST_P(CommandLineWalk, GivesSkuAndQuotedRelaunchWords)
{
    const WalkCase& c = GetParam();
    const std::optional<CommandLine> result = ParseCommandLine(c.parameters);
    // An empty result must match exactly the cases that expect the usage text.
    ASSERT_EQ(!result, c.usage);
    if (!result)
        return;
    EXPECT_EQ(result->sku, c.sku);
    EXPECT_EQ(result->relaunchCommandLine, c.relaunchCommandLine);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineWalk, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST(CommandLine, QuotingEdgeWords)
{
    EXPECT_EQ(QuoteRelaunchWord(""), "\"\"");
    // A lone quote both starts and ends with a quote, so nothing is added.
    EXPECT_EQ(QuoteRelaunchWord("\""), "\"");
    // The inner quotes are not escaped; because the word does not both start and end with a quote,
    // outer quotes are added.
    EXPECT_EQ(QuoteRelaunchWord("a \"b\" c"), "\"a \"b\" c\"");
}

TEST(CommandLine, UnquotePathRemovesOneQuoteEachSide)
{
    EXPECT_EQ(UnquoteRelaunchPath("\"/Applications/My Product.app\""), "/Applications/My Product.app");
    // Only one quote comes off each side, so the doubled quotes leave the inner pair.
    EXPECT_EQ(UnquoteRelaunchPath("\"\"/bin/p\"\""), "\"/bin/p\"");
    EXPECT_EQ(UnquoteRelaunchPath("/bin/p"), "/bin/p");
    // A lone quote counts as both the opening and the closing quote, leaving an empty string.
    EXPECT_EQ(UnquoteRelaunchPath("\""), "");
    EXPECT_EQ(UnquoteRelaunchPath("\"\""), "");
    EXPECT_EQ(UnquoteRelaunchPath(""), "");
}
