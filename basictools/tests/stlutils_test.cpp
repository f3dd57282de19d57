/*
 * Checks tokenize on a table of texts and separator sets, that tokenize appends to the vector it
 * is given, and that replace_all resumes searching after each replacement.
 */
#include "stlutils.h"

#include <gtest/gtest.h>

using Velmora::stlutils::replace_all;
using Velmora::stlutils::tokenize;

TEST(Tokenize, SplitsAtRunsOfSeparatorsWithoutEmptyTokens)
{
    struct Case
    {
        std::string text, separators;
        std::vector<std::string> expected;
    } cases[] = {
        {"  a\t b  ", "\t ", {"a", "b"}},
        {"1..2.3", ".", {"1", "2", "3"}},
        {"", ".", {}},
        {"...", ".", {}},
        {"abc", ".", {"abc"}},
        {"timing\tnotice", "\t ", {"timing", "notice"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> tokens;
        tokenize(c.text, tokens, c.separators);
        EXPECT_EQ(tokens, c.expected) << '"' << c.text << '"';
    }
}

TEST(Tokenize, AppendsWithoutClearing)
{
    // The existing "x" must stay ahead of the new tokens.
    std::vector<std::string> tokens{"x"};
    tokenize("a b", tokens, " ");
    EXPECT_EQ(tokens, (std::vector<std::string>{"x", "a", "b"}));
}

TEST(ReplaceAll, ResumesAfterTheReplacement)
{
    EXPECT_EQ(replace_all("/usr/./lib/x", "/./", "/"), "/usr/lib/x");
    // The first "/./", at index 2, becomes "/". The search resumes after that "/", where only
    // "./b" is left, so the second "/./" is kept.
    EXPECT_EQ(replace_all("/a/././b", "/./", "/"), "/a/./b");
    // Each inserted "aa" is skipped, so the three "a" become six rather than looping forever.
    EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replace_all("none", "x", "y"), "none");
}
