/*
 * Tests how installed versions are found. GetLocation and FileVersionFinder::ReplaceKnownLocation
 * turn a leading location token into a folder, with HOME taking the place of "~".
 * GetBundleVersionMac reads and normalises a bundle's CFBundleVersion from its Info.plist.
 * FileVersionFinder combines both for one path, and VersionFinderSet tries its finders in order.
 * RegKeyVersionFinder is only checked for how it splits its key. Bundles and HOME are set up in
 * temporary folders, and log output is captured to check the info lines.
 */
#include "scanner/VersionFinder.h"

#include "LogCapture.h"
#include "ScannerTestSupport.h"
#include "TestSupport.h"

#include "bundleversion.h"
#include "location.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using Velmora::GetLocation;
using Velmora::Location;
using Velmora::SharedObject::GetBundleVersionMac;
using TestSupport::LogCapture;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// Prefix of the captured log lines checked here, placed before the severity word.
const std::string kLocal = "local ";

// Returns the finder through the base type so it can be pushed straight into
// VersionFinderSet::mFinders.
std::unique_ptr<VersionFinder> FileFinder(const fs::path& path)
{
    return std::make_unique<FileVersionFinder>(path.string());
}

} // namespace

// Locations 0 to 6 all succeed, even 1 and 2, which give an empty path; the "~" in home-based
// entries becomes HOME, for example "~/Downloads/" becomes "/home/tester/Downloads/".
TEST(Location, TableWithHomeReplaced)
{
    ScopedEnv home("HOME", std::string("/home/tester"));
    const std::pair<int, std::string> cases[] = {
        {0, "/Library/"}, {1, ""}, {2, ""}, {3, "/home/tester/Desktop/"},
        {4, "/home/tester/Downloads/"}, {5, "/home/tester/"}, {6, "/"},
    };
    for (const auto& c : cases)
    {
        // Starting from a non-empty value shows that a successful call overwrites it, even with an
        // empty string.
        std::string path = "previous";
        EXPECT_TRUE(GetLocation(static_cast<Location>(c.first), path)) << c.first;
        EXPECT_EQ(path, c.second) << c.first;
    }

    // Value 7 is past the table: the call fails and leaves the output untouched.
    std::string path = "previous";
    EXPECT_FALSE(GetLocation(static_cast<Location>(7), path));
    EXPECT_EQ(path, "previous");
}

TEST(Location, WithoutHomeTheTildeStays)
{
    // With HOME unset, the entry keeps its "~" unexpanded.
    ScopedEnv home("HOME", std::nullopt);
    std::string path;
    ASSERT_TRUE(GetLocation(Location::Downloads, path));
    EXPECT_EQ(path, "~/Downloads/");
}

TEST(ReplaceKnownLocation, ReplacesOnlyALeadingKnownToken)
{
    ScopedEnv home("HOME", std::string("/home/tester"));
    // Only a known token at the very start is replaced, and only once ("<user><data>x" keeps
    // "<data>"). An unknown token, an unclosed one, or a token in the middle of the path is left
    // as it is. "<pf64>" and "<pf86>" expand to nothing, so "<pf64>/opt/Tool.app" becomes
    // "/opt/Tool.app".
    const std::pair<std::string, std::string> cases[] = {
        {"<user>Applications/Tool.app", "/home/tester/Applications/Tool.app"},
        {"<data>Tool.app", "/Library/Tool.app"},
        {"<pf64>/opt/Tool.app", "/opt/Tool.app"},
        {"<pf86>Tool.app", "Tool.app"},
        {"<abc>Tool.app", "<abc>Tool.app"},
        {"<userTool.app", "<userTool.app"},
        {"/Applications/<user>Tool.app", "/Applications/<user>Tool.app"},
        {"<user><data>x", "/home/tester/<data>x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileVersionFinder::ReplaceKnownLocation(c.first), c.second) << c.first;
}

TEST(BundleVersion, NormalisedToThreeOrFourNumbers)
{
    TempDir dir;
    // The 22 zeros after "1.2.3." are leading zeros of the fourth number, so it reads as 4.
    const std::string max29 = "1.2.3." + std::string(22, '0') + "4";  // 29 bytes: fits
    // Each part is read as a number, so "05" becomes 5, and at most four numbers are kept, so
    // "1.2.3.4.5" loses its 5.
    const std::pair<std::string, std::string> cases[] = {
        {"1.2.3", "1.2.3"},
        {"1.05.0", "1.5.0"},
        {"2.3.1.4567", "2.3.1.4567"},
        {"1.2.3.4.5", "1.2.3.4"},
        {"10.0.0.1234", "10.0.0.1234"},
        {"1..2.3", "1.2.3"},   // empty parts are dropped
        {" 7.8b.9rc1", "7.8.9"}, // leading blanks skipped, trailing text ignored
        {max29, "1.2.3.4"},
    };
    int i = 0;
    for (const auto& c : cases)
    {
        // Each case gets its own bundle folder (b0.app, b1.app, ...), so earlier cases do not
        // affect later ones.
        const fs::path bundle = dir / ("b" + std::to_string(i++) + ".app");
        MakeBundle(bundle, c.first);
        std::string version = "previous";
        EXPECT_TRUE(GetBundleVersionMac(bundle.string(), version)) << c.first;
        EXPECT_EQ(version, c.second) << c.first;
    }
}

// These fail: fewer than three numbers, a 30-byte string, a non-digit part, and a number too large
// to convert. A bad fourth part still fails, but the first three numbers have already been
// written, as the last case shows.
TEST(BundleVersion, UnreadableVersionsGiveFalse)
{
    TempDir dir;
    const struct
    {
        std::string bundleVersion;
        std::string versionAfter;
    } cases[] = {
        {"4.1", "previous"},
        {"", "previous"},
        {"1.2.3." + std::string(23, '0') + "4", "previous"},  // 30 bytes: does not fit
        {"a.2.3", "previous"},
        {"1.2.99999999999999999999", "previous"},      // too large for unsigned long
        {"1.2.3.x", "1.2.3"},                           // a bad fourth part keeps the first three
    };
    int i = 0;
    for (const auto& c : cases)
    {
        const fs::path bundle = dir / ("b" + std::to_string(i++) + ".app");
        MakeBundle(bundle, c.bundleVersion);
        std::string version = "previous";
        // A false result does not mean the output was left alone; see the "1.2.3.x" case.
        EXPECT_FALSE(GetBundleVersionMac(bundle.string(), version)) << c.bundleVersion;
        EXPECT_EQ(version, c.versionAfter) << c.bundleVersion;
    }
}

// Each folder breaks the bundle in a different way: no plist, no CFBundleVersion key, a non-string
// value, a key with no value, unclosed XML, a binary-format plist, a plist that is a folder, a
// .app that is a plain file, and a path that does not exist. Every one returns false and leaves
// the output untouched.
TEST(BundleVersion, UnreadableBundlesGiveFalse)
{
    TempDir dir;
    fs::create_directories(dir / "plain");
    TestSupport::WriteFile(dir / "nokey/Contents/Info.plist",
                           "<plist><dict><key>CFBundleShortVersionString</key><string>1.2.3</string></dict></plist>");
    TestSupport::WriteFile(dir / "notstring/Contents/Info.plist",
                           "<plist><dict><key>CFBundleVersion</key><integer>123</integer></dict></plist>");
    TestSupport::WriteFile(dir / "lastkey/Contents/Info.plist",
                           "<plist><dict><key>CFBundleVersion</key></dict></plist>");
    TestSupport::WriteFile(dir / "malformed/Contents/Info.plist",
                           "<plist><dict><key>CFBundleVersion</key><string>1.2.3</dict>");
    // The explicit length of 11 keeps the bytes after the embedded NUL, which the literal alone
    // would cut off.
    TestSupport::WriteFile(dir / "binary/Contents/Info.plist", std::string("bplist00\0\x01\x02", 11));
    fs::create_directories(dir / "plistfolder/Contents/Info.plist");
    TestSupport::WriteFile(dir / "file.app", "not a folder");

    for (const char* name : {"plain", "nokey", "notstring", "lastkey", "malformed", "binary", "plistfolder",
                             "file.app", "missing"})
    {
        std::string version = "previous";
        EXPECT_FALSE(GetBundleVersionMac((dir / name).string(), version)) << name;
        EXPECT_EQ(version, "previous") << name;
    }
    std::string version = "previous";
    // An empty path fails as well.
    EXPECT_FALSE(GetBundleVersionMac("", version));
}

TEST(FileVersionFinder, FindsABundleUnderTheUserFolder)
{
    TempDir home;
    // HOME points at the temporary folder, so "<user>" expands into it.
    ScopedEnv homeEnv("HOME", home.path().string());
    MakeBundle(home / "Applications/Tool.app", "1.2.3");
    LogCapture log;

    const FileVersionFinder finder("<user>Applications/Tool.app");
    // GetPath gives the expanded path, with "<user>" replaced by HOME plus "/".
    EXPECT_EQ(finder.GetPath(), home.path().string() + "/Applications/Tool.app");
    std::string version;
    bool found = false;
    EXPECT_TRUE(finder.Get(version, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(version, "1.2.3");
    // A successful lookup logs an info line naming the version and the expanded path.
    EXPECT_TRUE(log.Has(kLocal + "info FileVersion: Found version 1.2.3 for item " + finder.GetPath()));

    // For a missing bundle, Get returns false, clears found and leaves the version untouched.
    const FileVersionFinder missing("<user>Applications/Other.app");
    version = "kept";
    EXPECT_FALSE(missing.Get(version, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(version, "kept");
}

TEST(FileVersionFinder, StatusErrorOtherThanMissingIsRaised)
{
    TempDir dir;
    MakeBundle(dir / "locked/Tool.app", "1.2.3");
    // Removing access to the parent folder makes the status check fail with a permission error
    // rather than "not found".
    fs::permissions(dir / "locked", fs::no_perms);
    const std::string path = (dir / "locked/Tool.app").string();
    // In a child, as an unprivileged user when run as root (root ignores folder permissions).
    const TestSupport::ChildResult result = TestSupport::RunInChild([&] {
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(3);
        const FileVersionFinder finder(path);
        std::string version;
        bool found = false;
        try
        {
            finder.Get(version, found);
        }
        catch (const fs::filesystem_error&)
        {
            ::_exit(0);
        }
        ::_exit(1);
    });
    // Gives the owner access again, so the locked folder does not stay unreadable after the test.
    fs::permissions(dir / "locked", fs::owner_all);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(VersionFinderSet, MissingBundleThenPresentOne)
{
    TempDir dir;
    MakeBundle(dir / "Present.app", "3.2.1");
    // The set goes through its finders in order: the missing first bundle does not stop it, and
    // the second supplies the version.
    VersionFinderSet set;
    set.mFinders.push_back(FileFinder(dir / "Missing.app"));
    set.mFinders.push_back(FileFinder(dir / "Present.app"));

    std::string version;
    bool found = false;
    EXPECT_TRUE(set.Get(version, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(version, "3.2.1");
}

TEST(VersionFinderSet, ExistingItemWithoutVersion)
{
    TempDir dir;
    fs::create_directories(dir / "NotABundle");
    MakeBundle(dir / "BadBuild.app", "1.2.3.x");
    LogCapture log;

    const struct
    {
        const char* item;
        const char* version;  // a failing finder's partial result is kept
    } cases[] = {{"NotABundle", "unknown"}, {"BadBuild.app", "1.2.3"}};
    for (const auto& c : cases)
    {
        VersionFinderSet set;
        set.mFinders.push_back(FileFinder(dir / c.item));
        std::string version = "previous";
        bool found = false;
        // found reports that the item exists; the return value reports whether a version was read,
        // so here they differ.
        EXPECT_FALSE(set.Get(version, found)) << c.item;
        EXPECT_TRUE(found) << c.item;
        EXPECT_EQ(version, c.version) << c.item;
    }
    EXPECT_TRUE(log.Has(kLocal + "info VersionFinderSet: Didn't find any version number."));

    // With no finders, the set still writes "unknown" and clears found, even though found started
    // as true.
    VersionFinderSet empty;
    std::string version;
    bool found = true;
    EXPECT_FALSE(empty.Get(version, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(version, "unknown");
}

// The key is split at its last backslash into path and name; forward slashes are not separators. A
// key with no backslash is used whole as both path and name. In every case Get fails, clears found
// and leaves the version untouched.
TEST(RegKeyVersionFinder, SplitsTheKeyAndNeverFinds)
{
    const struct
    {
        std::wstring key, path, name;
    } cases[] = {
        {L"HKLM\\Software\\Velmora\\Version", L"HKLM\\Software\\Velmora", L"Version"},
        {L"Software/Velmora\\Tool/Version", L"Software/Velmora\\Tool", L"Version"},
        {L"Version", L"Version", L"Version"},
    };
    for (const auto& c : cases)
    {
        // The second and third constructor arguments are not checked here.
        const RegKeyVersionFinder finder(c.key, L"second", L"");
        EXPECT_EQ(finder.GetKeyPath(), c.path);
        EXPECT_EQ(finder.GetKeyName(), c.name);
        std::string version = "kept";
        bool found = true;
        EXPECT_FALSE(finder.Get(version, found));
        EXPECT_FALSE(found);
        EXPECT_EQ(version, "kept");
    }
}
