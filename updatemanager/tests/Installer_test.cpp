/*
 * Checks how Installer picks its update status from a local and a latest version string and from
 * what lies at the installer path and its ".confirm" file, and how ConfirmDownload writes that
 * file. Each test uses a fresh temporary folder, puts the installer file and an optional confirm
 * file in it, and builds an Installer. With version strings the constructor computes the status
 * itself; without them the test calls ComputeStatus. It then reads back the status, the starting
 * position and whether the confirm file is still there. LogCapture holds what the installer logs,
 * so exact warning and error texts can be matched.
 */
#include "resources/Installer.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

using TestSupport::Pattern;

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using TestSupport::LogCapture;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

// Builds confirm text in the layout ConfirmDownload writes, with the size passed as text so that
// malformed sizes such as "1000x" or " 1000 " can be tried. The checksum "0123" never matches the
// test bytes, yet a 1000-byte file with a matching size still counts as an installer, so only the
// size decides in these cases.
std::string ConfirmText(const std::string& size)
{
    return "{\n    \"size\": \"" + size + "\",\n    \"checksum\": \"0123\"\n}\n";
}

// A file of `size` bytes that takes no disk space.
void MakeSparseFile(const fs::path& path, off_t size)
{
    // ftruncate sets the length without writing any data. off_t must be 64-bit here, because
    // 5000000000 does not fit in 32 bits. A failing ASSERT returns only from this helper, not from
    // the calling test.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// What each case places at the installer path before the Installer is built.
enum class OnDisk
{
    Nothing,
    Bytes1000,
    Empty,
    // Larger than any 32-bit size, so sizes must be read and compared as 64-bit values.
    FiveBillion,
    // A folder with a child entry: the path exists but is not a file, and it gives UpdateNeeded.
    Folder
};

} // namespace

// What ComputeStatus makes of the two versions and of what lies on disk.
TEST(Installer, ComputeStatusCases)
{
    // Its size matches the 1000 bytes that OnDisk::Bytes1000 writes.
    const std::string kMatching = ConfirmText("1000");
    const struct
    {
        const char* name;
        // Status given to the constructor; DownloadInProgress survives ComputeStatus unchanged.
        UpdateStatus before;
        std::string local;
        std::string latest;
        OnDisk file;
        std::optional<std::string> confirm; // confirm file content, if one is present
        UpdateStatus status;
        // Expected resume offset: the length of a partial file kept on disk, or 0 when no resume
        // applies.
        std::int64_t start;
        // A confirm file whose size does not match the file on disk is deleted; any other confirm
        // file must stay byte for byte.
        bool confirmKept;
    } cases[] = {
        {"latest version unreadable", UpdateStatus::Unknown, "1.0", "x", OnDisk::Bytes1000, kMatching,
         UpdateStatus::Unknown, 0, true},
        {"local newer: no file looked at", UpdateStatus::Unknown, "2.0", "1.5", OnDisk::Bytes1000,
         ConfirmText("999"), UpdateStatus::UpToDate, 0, true},
        {"local equal", UpdateStatus::Unknown, "1.5.0.0", "1.5", OnDisk::Nothing, std::nullopt,
         UpdateStatus::UpToDate, 0, false},
        {"download in progress kept", UpdateStatus::DownloadInProgress, "1.0", "2.0", OnDisk::Bytes1000,
         std::nullopt, UpdateStatus::DownloadInProgress, 0, false},
        {"no file, stale confirm left alone", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Nothing, kMatching,
         UpdateStatus::UpdateNeeded, 0, true},
        {"partial file without confirm", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Bytes1000, std::nullopt,
         UpdateStatus::DownloadPaused, 1000, false},
        {"confirmed", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Bytes1000, kMatching,
         UpdateStatus::InstallerAvailable, 0, true},
        {"confirmed, size with blanks", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Bytes1000,
         ConfirmText(" 1000 "), UpdateStatus::InstallerAvailable, 0, true},
        {"confirm size differs", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Bytes1000, ConfirmText("999"),
         UpdateStatus::DownloadPaused, 1000, false},
        {"confirm size not a number", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Bytes1000, ConfirmText("1000x"),
         UpdateStatus::DownloadPaused, 1000, false},
        {"confirm not JSON", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Bytes1000, std::string("size=1000"),
         UpdateStatus::DownloadPaused, 1000, false},
        {"empty file never confirmed", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Empty, ConfirmText("0"),
         UpdateStatus::DownloadPaused, 0, false},
        {"five billion bytes confirmed", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::FiveBillion,
         ConfirmText("5000000000"), UpdateStatus::InstallerAvailable, 0, true},
        {"not installed, confirmed", UpdateStatus::Unknown, "not_installed", "2.0", OnDisk::Bytes1000, kMatching,
         UpdateStatus::InstallerAvailable, 0, true},
        {"empty local version, confirmed", UpdateStatus::Unknown, "", "2.0", OnDisk::Bytes1000, kMatching,
         UpdateStatus::Unknown, 0, true},
        {"empty local version, mismatch still handled", UpdateStatus::Unknown, "", "2.0", OnDisk::Bytes1000,
         ConfirmText("999"), UpdateStatus::Unknown, 1000, false},
        {"installer path is a folder", UpdateStatus::Unknown, "1.0", "2.0", OnDisk::Folder, kMatching,
         UpdateStatus::UpdateNeeded, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no file or confirm file carries over into the next case.
        TestSupport::TempDir dir;
        const fs::path file = dir / "Setup.dmg";
        switch (c.file)
        {
        case OnDisk::Nothing: break;
        case OnDisk::Bytes1000: WriteFile(file, Pattern(1000)); break;
        case OnDisk::Empty: WriteFile(file, ""); break;
        case OnDisk::FiveBillion: MakeSparseFile(file, 5000000000LL); break;
        case OnDisk::Folder: fs::create_directories(file / "inside"); break;
        }
        const fs::path confirm = dir / "Setup.dmg.confirm";
        if (c.confirm)
            WriteFile(confirm, *c.confirm);

        // The three-argument constructor does not compute a status (see Constructors), so
        // ComputeStatus is called next.
        Installer installer("http://host/Setup.dmg", file, c.before);
        installer.ComputeStatus(c.local, c.latest);
        EXPECT_EQ(installer.GetStatus(), c.status);
        EXPECT_EQ(installer.GetStartingPosition(), c.start);
        // Covers both outcomes: a mismatch deletes the confirm file, while a missing installer or
        // a newer local version leaves it alone.
        EXPECT_EQ(fs::exists(confirm), c.confirmKept);
        if (c.confirmKept)
        {
            EXPECT_EQ(ReadFile(confirm), *c.confirm);
        }
    }
}

TEST(Installer, UnreadableConfirmFileIsLoggedAndDeleted)
{
    TestSupport::TempDir dir;
    WriteFile(dir / "Setup.dmg", Pattern(1000));
    WriteFile(dir / "Setup.dmg.confirm", "{ broken");
    LogCapture log;
    // The five-argument constructor runs the status computation at once. Broken JSON counts as
    // unconfirmed, so the 1000 bytes give DownloadPaused.
    Installer installer("http://host/Setup.dmg", dir / "Setup.dmg", UpdateStatus::Unknown, "1.0", "2.0");
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::DownloadPaused);
    // The reason for the read failure varies, so only this prefix (the path directly followed by
    // "(") and the closing ")" are checked.
    const std::string prefix = "install info Error reading confirm file " + (dir / "Setup.dmg.confirm").string() + "(";
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0 && line.back() == ')'; }))
        << ::testing::PrintToString(lines);
}

TEST(Installer, Constructors)
{
    // A default-built Installer reports Error, progress -1 and an empty URL.
    const Installer empty;
    EXPECT_EQ(empty.GetStatus(), UpdateStatus::Error);
    EXPECT_EQ(empty.GetProgress(), -1.0);
    EXPECT_EQ(empty.GetDownloadURL(), "");

    TestSupport::TempDir dir;
    const fs::path file = dir / "Setup.dmg";
    // An InstallerAvailable status passed in is reset to Unknown, while DownloadInProgress is
    // kept.
    EXPECT_EQ(Installer("u", file, UpdateStatus::InstallerAvailable).GetStatus(), UpdateStatus::Unknown);
    EXPECT_EQ(Installer("u", file, UpdateStatus::DownloadInProgress).GetStatus(), UpdateStatus::DownloadInProgress);
    // "not_installed" is older than "1.0" and no file exists, so the result is UpdateNeeded.
    const Installer computed("u", file, UpdateStatus::Unknown, "not_installed", "1.0");
    EXPECT_EQ(computed.GetStatus(), UpdateStatus::UpdateNeeded);
    // The confirm path is the installer path with ".confirm" appended.
    EXPECT_EQ(computed.GetConfirmFile(), dir / "Setup.dmg.confirm");
}

TEST(Installer, ConfirmDownloadWritesTheConfirmFile)
{
    TestSupport::TempDir dir;
    const fs::path file = dir / "Setup.dmg";
    WriteFile(file, Pattern(1000));
    Installer installer("http://host/Setup.dmg", file, UpdateStatus::DownloadInProgress);

    // The size is taken from the file's real length of 1000 bytes, and the checksum given is
    // stored as it is.
    ASSERT_TRUE(installer.ConfirmDownload("0123abcd"));
    EXPECT_EQ(ReadFile(dir / "Setup.dmg.confirm"),
              "{\n    \"size\": \"1000\",\n    \"checksum\": \"0123abcd\"\n}\n");

    // Without a checksum the file's own is computed (md5sum of the same bytes).
    ASSERT_TRUE(installer.ConfirmDownload(""));
    // The second call replaces the whole confirm file written by the first call.
    EXPECT_EQ(ReadFile(dir / "Setup.dmg.confirm"),
              "{\n    \"size\": \"1000\",\n    \"checksum\": \"a24f1e3ef66950e1327f210e3997ba2c\"\n}\n");

    // Without this reset, ComputeStatus would keep DownloadInProgress and never look at the
    // confirm file.
    installer.SetStatus(UpdateStatus::DownloadPaused);
    installer.ComputeStatus("1.0", "2.0");
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallerAvailable);
}

TEST(Installer, ConfirmDownloadFailuresAreReportedNotThrown)
{
    TestSupport::TempDir dir;
    Installer missing("u", dir / "Missing.dmg", UpdateStatus::DownloadInProgress);
    // A missing installer file makes ConfirmDownload return false without creating a confirm file.
    EXPECT_FALSE(missing.ConfirmDownload("0123"));
    EXPECT_FALSE(fs::exists(dir / "Missing.dmg.confirm"));

    // The confirm path is taken by a folder: nothing can be written there, and it stays.
    WriteFile(dir / "Setup.dmg", Pattern(10));
    // A folder with a child entry sits at the confirm path, so the confirm file can be neither
    // created nor replaced there.
    fs::create_directories(dir / "Setup.dmg.confirm" / "inside");
    LogCapture log;
    Installer blocked("u", dir / "Setup.dmg", UpdateStatus::DownloadInProgress);
    EXPECT_FALSE(blocked.ConfirmDownload("0123"));
    EXPECT_TRUE(fs::is_directory(dir / "Setup.dmg.confirm" / "inside"));
    const std::vector<std::string> lines = log.Lines();
    // Only the prefix is matched, because any text after the path may vary.
    const std::string prefix = "install error Failed to write the confirm file " + (dir / "Setup.dmg.confirm").string();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }))
        << ::testing::PrintToString(lines);
}

// A name too long for the file system makes the existence test itself fail: the failing one
// counts as absent, and the warning says why.
TEST(Installer, FailedExistenceTestCountsAsAbsent)
{
    TestSupport::TempDir dir;
    // A 300-character name exceeds the file system's limit, so the existence test fails instead of
    // reporting absent.
    const fs::path tooLong = dir / (std::string(300, 'a') + ".dmg");
    // The 254-character name can be written, but with ".confirm" added it has 262 characters, so
    // only the test on the confirm file fails.
    const fs::path confirmTooLong = dir / (std::string(250, 'b') + ".dmg"); // + ".confirm" is too long
    WriteFile(confirmTooLong, Pattern(1000));
    const struct
    {
        const char* name;
        fs::path file;
        // With no readable installer the result is UpdateNeeded. An unreadable confirm file counts
        // as no confirm file, so the 1000 bytes resume as DownloadPaused.
        UpdateStatus status;
        std::int64_t start;
    } cases[] = {
        {"file test fails", tooLong, UpdateStatus::UpdateNeeded, 0},
        {"confirm test fails", confirmTooLong, UpdateStatus::DownloadPaused, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Installer installer("u", c.file, UpdateStatus::Unknown, "1.0", "2.0");
        EXPECT_EQ(installer.GetStatus(), c.status);
        EXPECT_EQ(installer.GetStartingPosition(), c.start);
        // The exact text is required, including the system's reason in parentheses.
        EXPECT_TRUE(log.Has("install warning Failed to check file existance. (File name too long)"))
            << ::testing::PrintToString(log.Lines());
    }
}

// A file that is simply not there is no failed test: nothing is logged.
TEST(Installer, MissingFileIsNotAFailedExistenceTest)
{
    TestSupport::TempDir dir;
    LogCapture log;
    Installer installer("u", dir / "Setup.dmg", UpdateStatus::Unknown, "1.0", "2.0");
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::UpdateNeeded);
    // No record at any level: an absent file is an ordinary outcome.
    EXPECT_TRUE(log.Records().empty()) << ::testing::PrintToString(log.Lines());
}
