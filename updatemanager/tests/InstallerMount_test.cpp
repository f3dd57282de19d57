/*
 * Tests the static volume helpers of Installer against scripted tools from the fixture.
 * FindAvailableVolume chooses a free mount-point name. MountVolume checks the image and the mount
 * point before running the attach tool, and it counts success only when the status is zero and the
 * mount point exists. FindFileWithExtension scans the top level of a volume. UnmountVolume runs
 * the unmount command and judges the result by its status and by whether the folder is gone. Tool
 * arguments are checked through the Record lines, and log messages are compared word for word,
 * spelling included.
 */
#include "InstallFixture.h"
#include "resources/Installer.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using InstallTest::Quoted;
using TestSupport::WriteFile;

namespace {

class Mount : public InstallTest::InstallFixture
{
protected:
    // Only the existence of a regular file matters to MountVolume here, not what the file holds.
    fs::path MakeImage(const std::string& name)
    {
        const fs::path image = Root() / "Downloads" / name;
        WriteFile(image, "image");
        return image;
    }
};

} // namespace

// The base name is used when free; otherwise the first free name among "-1", "-2" and so on. Any
// existing entry counts as taken, file or folder. In the last case "updatemanager" is a file, "-1"
// a folder and "-2" a file, giving "-3".
TEST_F(Mount, FindAvailableVolumeTakesTheFirstFreeName)
{
    struct Case
    {
        std::vector<std::string> present;  // names beside the base; a trailing '/' makes a folder
        std::string expected;
    };
    const Case cases[] = {
        {{}, "updatemanager"},
        {{"updatemanager/"}, "updatemanager-1"},
        {{"updatemanager/", "updatemanager-1/"}, "updatemanager-2"},
        {{"updatemanager-1/"}, "updatemanager"},
        {{"updatemanager", "updatemanager-1/", "updatemanager-2"}, "updatemanager-3"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // Each case gets its own folder, so names from one case cannot affect the next.
        const fs::path folder = Root() / ("case" + std::to_string(index++));
        fs::create_directories(folder);
        for (const std::string& name : c.present)
        {
            if (name.back() == '/')
                fs::create_directories(folder / name);
            else
                WriteFile(folder / name, "");
        }
        EXPECT_EQ(Installer::FindAvailableVolume(folder / "updatemanager"), folder / c.expected) << folder;
    }
}

TEST_F(Mount, ImageThatIsNoFileRunsNothing)
{
    InstallAttachTool({});
    const fs::path folder = Root() / "Downloads/Folder.dmg";
    fs::create_directories(folder);
    // Both a missing path and a folder are rejected before any tool runs, and the mount base is
    // never created.
    for (const fs::path& image : {fs::path(Root() / "Downloads/Missing.dmg"), folder})
    {
        EXPECT_FALSE(Installer::MountVolume(image, MountBase()));
        EXPECT_TRUE(mLog.Contains({"install", "error", Quoted(image) + " is not a valid file and cannot be mounted"}));
    }
    EXPECT_FALSE(WasCalled("attach"));
    EXPECT_FALSE(fs::exists(MountBase()));
}

TEST_F(Mount, ExistingMountPointRunsNothing)
{
    InstallAttachTool({});
    const fs::path image = MakeImage("Setup.dmg");
    fs::create_directories(MountBase());
    EXPECT_FALSE(Installer::MountVolume(image, MountBase()));
    // The image check still passes and is logged before the mount point is refused. The error text
    // ends with a space.
    EXPECT_TRUE(mLog.Contains({"install", "info", "The installer file " + image.string() + " exists and is a file"}));
    EXPECT_TRUE(
        mLog.Contains({"install", "error", "The target directory " + Quoted(MountBase()) + " already exists "}));
    EXPECT_FALSE(WasCalled("attach"));
}

TEST_F(Mount, AttachThatFailsOrLeavesNoMountPointGivesFalse)
{
    struct Case
    {
        std::string body;
        int status;
    };
    // The status is the raw wait status, which is the exit code times 256: exit 1 gives 256 and
    // exit 3 gives 768. A zero status with no mount point also fails, so both conditions are
    // needed.
    const Case cases[] = {
        {"mkdir -p \"$5\"\nexit 1", 256},  // mounted something but reports failure
        {"exit 0", 0},                     // reports success but mounted nothing
        {"exit 3", 768},
    };
    const fs::path image = MakeImage("Setup.dmg");
    int index = 0;
    for (const Case& c : cases)
    {
        // A fresh mount point for each case, since an existing one would be refused before the
        // tool ran.
        const fs::path mountPoint = Root() / ("mnt" + std::to_string(index++));
        InstallTool("UPDATER_HDIUTIL", "attach", c.body);
        EXPECT_FALSE(Installer::MountVolume(image, mountPoint)) << c.body;
        const std::string status = std::to_string(c.status);
        EXPECT_TRUE(mLog.Contains({"install", "info", "Returned " + status})) << c.body;
        EXPECT_TRUE(mLog.Contains(
            {"install", "error", "Failed to mount " + Quoted(mountPoint) + " (returned " + status + ")"}))
            << c.body;
    }
}

// With no tool installed, the setting names "no-such-tool". The mount fails and reports exactly
// once.
TEST_F(Mount, MissingAttachToolGivesFalse)
{
    const fs::path image = MakeImage("Setup.dmg");
    EXPECT_FALSE(Installer::MountVolume(image, MountBase()));
    EXPECT_EQ(mLog.Messages("Failed to mount ").size(), 1u);
}

TEST_F(Mount, ImagePathReachesTheToolAsOneUnchangedArgument)
{
    InstallAttachTool({});
    // The quotes, semicolon, command substitutions and ampersand must arrive literally, which
    // shows the path is passed as an argument and not as shell text.
    const fs::path image = MakeImage("My \"new\" image; rm -rf x $(id) `id` & 'q'.dmg");
    const fs::path mountPoint = MountBase();
    ASSERT_TRUE(Installer::MountVolume(image, mountPoint));
    // The tool sees "attach -verbose <image> -mountpoint <mount point>", which is why the attach
    // scripts use "$5" as the mount point.
    EXPECT_EQ(CallsOf("attach"),
              (std::vector<std::string>{"[attach]", "[-verbose]", "[" + image.string() + "]", "[-mountpoint]",
                                        "[" + mountPoint.string() + "]"}));
    const std::string tool = (Root() / "tools/attach").string();
    // The "Run the command" line only displays the command: paths are unquoted and the output is
    // sent to ToolLog. That output is then read back as "Output:".
    const std::vector<TestSupport::LogRecord> expected = {
        {"install", "info", "The installer file " + image.string() + " exists and is a file"},
        {"install", "info", "The mounted directory " + mountPoint.string() + " does not exists (ok)"},
        {"install", "info", "Run the command: " + tool + " attach -verbose " + image.string() + " -mountpoint "
                                + mountPoint.string() + " > " + ToolLog().string()},
        {"install", "info", "Returned 0"},
        {"install", "info", "Output: attached\n"},
        {"install", "info", Quoted(mountPoint) + " has been succesfully mounted."},
    };
    EXPECT_EQ(mLog.Records(), expected);
}

// Two attaches in a row: the first prints three lines, the second a single short line.
TEST_F(Mount, ToolLogHoldsOnlyTheLastAttach)
{
    const std::string first = "first attach\nsecond line of it\na third, longer line of the first attach\n";
    const std::string second = "second attach\n";
    InstallTool("UPDATER_HDIUTIL", "attach",
                "if [ -e '" + (Root() / "ran").string() + "' ]; then printf '" + second + "'; else touch '"
                    + (Root() / "ran").string() + "'; printf '" + first + "'; fi\nmkdir -p \"$5\"");
    // A longer stale content must vanish completely, so the log is truncated on each attach rather
    // than partly overwritten.
    WriteFile(ToolLog(), "stale output of an older run that is longer than anything written now\n");
    const fs::path image = MakeImage("Setup.dmg");

    ASSERT_TRUE(Installer::MountVolume(image, Root() / "mnt1"));
    EXPECT_EQ(TestSupport::ReadFile(ToolLog()), first);
    ASSERT_TRUE(Installer::MountVolume(image, Root() / "mnt2"));
    EXPECT_EQ(TestSupport::ReadFile(ToolLog()), second);
    EXPECT_EQ(mLog.Messages("Output: "), (std::vector<std::string>{"Output: " + first, "Output: " + second}));
}

TEST_F(Mount, FindFileWithExtensionLooksAtTopLevelRegularFilesOnly)
{
    struct Case
    {
        std::vector<std::string> files;    // a trailing '/' makes a folder
        std::string expected;              // file name, or empty for no result
        std::vector<std::string> checked;  // regular files that are looked at and do not match
    };
    // The match is case-sensitive (".PKG" fails). A folder named "Tools.pkg" is neither matched
    // nor entered. "pkg" with no dot and "Setup.pkg.zip" do not match either.
    const Case cases[] = {
        {{"ReadMe.txt", "Setup.pkg"}, "Setup.pkg", {"ReadMe.txt"}},
        {{"Setup.PKG"}, "", {"Setup.PKG"}},
        {{"Tools.pkg/", "Tools.pkg/Inner.pkg"}, "", {}},
        {{"pkg", "Setup.pkg.zip"}, "", {"pkg", "Setup.pkg.zip"}},
    };
    // FindFileWithExtension is a const member, so a default-constructed record is enough.
    const Installer installer;
    int index = 0;
    for (const Case& c : cases)
    {
        const fs::path folder = Root() / ("volume" + std::to_string(index++));
        fs::create_directories(folder);
        for (const std::string& name : c.files)
        {
            if (name.back() == '/')
                fs::create_directories(folder / name);
            else
                WriteFile(folder / name, "");
        }
        // A fresh capture per case keeps each folder's lines separate.
        TestSupport::LogCapture log("install");
        const fs::path found = installer.FindFileWithExtension(folder, "pkg");
        EXPECT_EQ(found, c.expected.empty() ? fs::path() : folder / c.expected) << folder;

        // One line per regular file examined, in directory order, up to the match.
        std::vector<std::string> lines = log.Messages();
        // The matching file's line ends the scan, and the double space is part of the message.
        if (!c.expected.empty())
        {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "the file " + (folder / c.expected).string() + " has  the extension pkg");
            lines.pop_back();
        }
        std::vector<std::string> allowed;
        for (const std::string& name : c.checked)
            allowed.push_back("the file " + (folder / name).string() + " does not have  the extension pkg");
        // Directory order is unspecified, so lines are compared as sorted sets. With a match,
        // files after it may go unexamined, so only a subset is required. With no match, every
        // regular file appears once.
        std::sort(lines.begin(), lines.end());
        std::sort(allowed.begin(), allowed.end());
        if (c.expected.empty())
            EXPECT_EQ(lines, allowed) << folder;
        else
            EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), lines.begin(), lines.end())) << folder;
        for (const TestSupport::LogRecord& record : log.Records())
            EXPECT_EQ(record.severity, "info");
    }

    // A folder that does not exist gives an empty path and logs nothing at all.
    TestSupport::LogCapture log("install");
    EXPECT_EQ(installer.FindFileWithExtension(Root() / "no-such-volume", "pkg"), fs::path());
    EXPECT_TRUE(log.Records().empty());
}

// No unmount command runs when the mount point is missing.
TEST_F(Mount, UnmountOfMissingMountPointRunsNothing)
{
    InstallUnmountTool();
    Installer::UnmountVolume(MountBase());
    EXPECT_TRUE(mLog.Contains(
        {"install", "error", "Cannot unmount " + Quoted(MountBase()) + " because the directory does not exist"}));
    EXPECT_FALSE(WasCalled("unmount"));
}

TEST_F(Mount, UnmountJudgesStatusAndWhatIsLeft)
{
    struct Case
    {
        std::string body;
        std::string message;  // after the quoted mount point, or "Could not unmount " before it
        bool failed;
    };
    // Success needs status 0 and the folder gone. Exit 1 gives status 256. Every outcome, success
    // included, is a single record at error severity.
    const Case cases[] = {
        {"rm -rf \"$2\"", " unmounted succesfully", false},
        {"exit 0", " (returned 0)", true},        // reports success, folder still there
        {"rm -rf \"$2\"\nexit 1", " (returned 256)", true},
    };
    // The mount point reaches the command as one argument, never as shell text.
    const fs::path mountPoint = Root() / "mnt \"a\" $(touch pwned) `touch pwned`; & b";
    for (const Case& c : cases)
    {
        // Recreated for each case, because the successful case removes it.
        fs::create_directories(mountPoint);
        InstallTool("UPDATER_UMOUNT", "unmount", Record("unmount") + c.body);
        TestSupport::LogCapture log("install");
        Installer::UnmountVolume(mountPoint);
        const std::string expected =
            c.failed ? "Could not unmount " + Quoted(mountPoint) + c.message : Quoted(mountPoint) + c.message;
        EXPECT_EQ(log.Records(), (std::vector<TestSupport::LogRecord>{{"install", "error", expected}})) << c.body;
    }
    // Three calls, each logging "-f" and the mount point as two lines, give 6 lines. Index 1 is
    // the first call's mount point, unchanged.
    EXPECT_EQ(CallsOf("unmount").size(), 6u);
    EXPECT_EQ(CallsOf("unmount")[1], "[" + mountPoint.string() + "]");
    EXPECT_FALSE(fs::exists(Root() / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}
