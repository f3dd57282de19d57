/*
 * Tests Scanner, which loads a JSON definition of products (name, SKU and detection rules) and
 * reports, per SKU, the version found on disk. The ScannerTest fixture gives each test a temporary
 * HOME, so "<user>" rules point inside it, and MakeBundle plants Info.plist bundles there. Scan()
 * returns a map of SKU to version for every product found, and Scan(sku) returns a pair that is
 * empty when nothing was found. The scanner's channel lines are compared as captured text, often
 * as the complete expected log.
 */
#include "scanner/Scanner.h"

#include "logger/CLog.h"

#include "LogCapture.h"
#include "ScannerTestSupport.h"
#include "TestSupport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {

// Prefix of each captured line from the scanner's channel, before the severity word.
const std::string kLocal = "local ";
using Found = std::pair<std::string, std::string>;
using FoundAll = std::map<std::string, std::string>;

// A temporary HOME holding the definition file and the bundles its "<user>" rules point at.
class ScannerTest : public ::testing::Test
{
protected:
    // Writes the definition as scanner.json in the temporary HOME and returns its path for the
    // Scanner constructor.
    fs::path Definition(const std::string& json)
    {
        const fs::path path = mHome / "scanner.json";
        TestSupport::WriteFile(path, json);
        return path;
    }

    // A definition with one product "A" whose rules are `rules` (a JSON array).
    fs::path OneProduct(const std::string& rules)
    {
        return Definition(R"({"scanner": [{"name": "Alpha", "sku": "A", "rules": )" + rules + "}]}");
    }

    TempDir mHome;
    // mHome is declared before this member, so its folder exists by the time HOME is set to it.
    TestSupport::ScopedEnv mHomeEnv{"HOME", mHome.path().string()};
    LogCapture mLog;
};

// Whether `output` holds an engine line "... | timing ... | notice | Complete Scan : <number> ms".
bool HasTimerLine(const std::string& output)
{
    // A match needs the "| timing " channel and the notice marker on the same line, at least one
    // digit after the marker, and exactly " ms" after the digits. For "... | timing ... | notice |
    // Complete Scan : 12 ms", end stops after "12" and the rest is " ms".
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
    {
        const std::string marker = "| notice | Complete Scan : ";
        const std::string::size_type at = line.find(marker);
        if (at == std::string::npos || line.find("| timing ") == std::string::npos)
            continue;
        std::string::size_type end = at + marker.size();
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
            ++end;
        // The first test rejects a marker followed by no digits.
        if (end > at + marker.size() && line.substr(end) == " ms")
            return true;
    }
    return false;
}

} // namespace

// A single bundle with CFBundleVersion 1.2.3 is found by both scan forms, and an unknown SKU gives
// an empty pair. The 99.0 short version string that MakeBundle writes first is not taken.
TEST_F(ScannerTest, OneInstalledProduct)
{
    MakeBundle(mHome / "Applications/Alpha.app", "1.2.3");
    Scanner scanner(OneProduct(R"([{"file": "<user>Applications/Alpha.app"}])"));

    EXPECT_TRUE(scanner.IsInitialized());
    EXPECT_TRUE(scanner.HasDefinition("A"));
    EXPECT_FALSE(scanner.HasDefinition("B"));
    EXPECT_EQ(scanner.Scan(), (FoundAll{{"A", "1.2.3"}}));
    EXPECT_EQ(scanner.Scan("A"), (Found{"A", "1.2.3"}));
    EXPECT_EQ(scanner.Scan("B"), Found());
    EXPECT_TRUE(mLog.Has(kLocal + "info Product A has 1 rules to find the product"));
    EXPECT_TRUE(mLog.Has(kLocal + "info FULL SCAN"));
    EXPECT_TRUE(mLog.Has(kLocal + "info Searching for A"));
    EXPECT_TRUE(mLog.Has(kLocal + "info Found A/1.2.3"));
}

// With no bundle the SKU is missing from the full map and Scan("A") is empty. The log prints an
// empty SKU and version on each side of the slash.
TEST_F(ScannerTest, ProductNotInstalled)
{
    Scanner scanner(OneProduct(R"([{"file": "<user>Applications/Alpha.app"}])"));

    EXPECT_TRUE(scanner.IsInitialized());
    EXPECT_EQ(scanner.Scan(), FoundAll());
    EXPECT_EQ(scanner.Scan("A"), Found());
    EXPECT_TRUE(mLog.Has(kLocal + "info Found /"));
}

// A folder without a readable Info.plist still counts as installed, with version "unknown".
TEST_F(ScannerTest, ProductPresentWithoutReadableVersionIsUnknown)
{
    fs::create_directories(mHome / "Applications/Alpha.app");
    Scanner scanner(OneProduct(R"([{"file": "<user>Applications/Alpha.app"}])"));

    EXPECT_EQ(scanner.Scan(), (FoundAll{{"A", "unknown"}}));
    EXPECT_EQ(scanner.Scan("A"), (Found{"A", "unknown"}));
}

// Entries missing sku, name or rules are each logged with the missing node and left out, and the
// valid entry after them still loads. The printed name is empty when name itself is missing.
TEST_F(ScannerTest, BadEntryIsSkippedAndTheNextOneRead)
{
    MakeBundle(mHome / "Beta.app", "2.0.0");
    Scanner scanner(Definition(R"({"scanner": [
        {"name": "Alpha", "rules": [{"file": "<user>Alpha.app"}]},
        {"sku": "N", "rules": []},
        {"name": "Gamma", "sku": "G"},
        {"name": "Beta", "sku": "B", "rules": [{"file": "<user>Beta.app"}]}
    ]})"));

    EXPECT_TRUE(scanner.IsInitialized());
    EXPECT_TRUE(mLog.Has(kLocal + "warning Bad scanner definition for product 'Alpha': No such node (sku)"));
    EXPECT_TRUE(mLog.Has(kLocal + "warning Bad scanner definition for product '': No such node (name)"));
    EXPECT_TRUE(mLog.Has(kLocal + "warning Bad scanner definition for product 'Gamma': No such node (rules)"));
    EXPECT_FALSE(scanner.HasDefinition("N"));
    EXPECT_FALSE(scanner.HasDefinition("G"));
    EXPECT_EQ(scanner.Scan(), (FoundAll{{"B", "2.0.0"}}));
}

// The expected lines are the whole log. Two warnings name 'path' and 'regkey' as unknown rules,
// one reports a malformed regkey definition, and the count reports 2 rules. Nothing is found in
// the empty HOME.
TEST_F(ScannerTest, UnusableRulesAreLoggedAndSkipped)
{
    Scanner scanner(OneProduct(R"([
        {"path": "/Applications/Alpha.app"},
        {"regkey": ["HKLM\\Software\\Velmora\\Version"]},
        {},
        {"regkey": ["HKLM\\Software\\Velmora\\Version", "second"]},
        {"file": {"nested": "object"}}
    ])"));

    const std::vector<std::string> expected = {
        kLocal + "warning Could not add Unknown Rule 'path'",
        kLocal + "warning Missing a string in  RegkeyVersionFinder definition in json'regkey'",
        kLocal + "warning Could not add Unknown Rule 'regkey'",
        kLocal + "info Product A has 2 rules to find the product",
    };
    EXPECT_EQ(mLog.Lines(), expected);
    EXPECT_EQ(scanner.Scan(), FoundAll());
}

// When rules is an object instead of an array, its string members make no finder; the product is
// still defined, with 0 rules.
TEST_F(ScannerTest, RulesGivenAsAnObjectOfTextsMakeNoFinder)
{
    Scanner scanner(OneProduct(R"({"file": "<user>Alpha.app", "other": "x"})"));

    EXPECT_TRUE(scanner.HasDefinition("A"));
    EXPECT_EQ(mLog.Lines(), std::vector<std::string>{kLocal + "info Product A has 0 rules to find the product"});
}

// A scanner object is read member by member like an array. Two entries with SKU A share one rule
// set in file order, so the Second.app rule finds 3.2.1 although First.app is missing.
TEST_F(ScannerTest, SameSkuTwiceSharesOneSetInFileOrder)
{
    MakeBundle(mHome / "Second.app", "3.2.1");
    Scanner scanner(Definition(R"({"scanner": {
        "first": {"name": "Alpha", "sku": "A", "rules": [{"file": "<user>First.app"}]},
        "second": {"name": "Alpha", "sku": "A", "rules": [{"file": "<user>Second.app"}]}
    }})"));

    EXPECT_TRUE(mLog.Has(kLocal + "info Product A has 2 rules to find the product"));
    EXPECT_EQ(scanner.Scan("A"), (Found{"A", "3.2.1"}));
}

// A missing scanner node is logged as an error, yet the scanner still counts as initialized, with
// no products.
TEST_F(ScannerTest, DefinitionWithoutScannerMember)
{
    Scanner scanner(Definition(R"({"products": []})"));

    EXPECT_TRUE(scanner.IsInitialized());
    EXPECT_EQ(scanner.Scan(), FoundAll());
    EXPECT_TRUE(mLog.Has(kLocal + "error 'scanner' node not found in scanner definition file: No such node (scanner)"));
}

// A missing file and malformed JSON both leave the scanner uninitialized. The parse error is
// checked only up to the parser's location prefix.
TEST_F(ScannerTest, UnreadableDefinitions)
{
    const fs::path missing = mHome / "missing.json";
    {
        Scanner scanner(missing);
        EXPECT_FALSE(scanner.IsInitialized());
    }
    EXPECT_TRUE(mLog.Has(kLocal + "error Could not find scanner definition file: " + missing.string()));

    const fs::path broken = Definition(R"({"scanner": [)");
    Scanner scanner(broken);
    EXPECT_FALSE(scanner.IsInitialized());
    const std::string prefix = kLocal + "error  Caught exception while parsing json file " + broken.string() +
                               " for the following reason:\n<unspecified file>(1): ";
    // rfind at position 0 tests whether the last line starts with prefix.
    EXPECT_EQ(mLog.Lines().back().rfind(prefix, 0), 0u) << mLog.Lines().back();
}

// An empty path fails in the JSON parser as a read error. Scanning afterwards still logs each step
// and returns empty results.
TEST_F(ScannerTest, EmptyPathLoadsNothing)
{
    Scanner scanner("");

    EXPECT_FALSE(scanner.IsInitialized());
    EXPECT_EQ(scanner.Scan(), FoundAll());
    EXPECT_EQ(scanner.Scan("A"), Found());
    const std::vector<std::string> expected = {
        kLocal + "error  Caught exception while parsing json file  for the following reason:\n"
                 "<unspecified file>: read error",
        kLocal + "info FULL SCAN",
        kLocal + "info Searching for A",
        kLocal + "info Found /",
    };
    EXPECT_EQ(mLog.Lines(), expected);
}

TEST_F(ScannerTest, FullScanIsTimedInMilliseconds)
{
    // The timing engine reads its configuration once, when built: start from no engine, and
    // build it in a child that sees a configuration listing the timer category.
    CSingleton<CLog>::destroyInstance();
    // The configuration lists the timing category at notice, the level of the Complete Scan line.
    TestSupport::WriteFile(mHome / "log.conf", "timing\tnotice\n");
    TestSupport::ScopedEnv confDir("UPDATER_LOG_CONF_DIR", mHome.path().string() + "/");
    const TestSupport::ChildResult result = TestSupport::RunInChild([] {
        Scanner("").Scan();
        CSingleton<CLog>::destroyInstance();  // writes out what the engine still holds
    });
    ASSERT_EQ(result.exitStatus, 0);
    // On failure, the child's output is printed to show what the engine wrote.
    EXPECT_TRUE(HasTimerLine(result.output)) << result.output;
}
