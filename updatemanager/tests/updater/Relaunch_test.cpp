/*
 * Tests Relaunch, which replaces the calling process, so each call runs in a child process. The
 * relaunch_probe program, copied to a path containing a blank, records the path it was started
 * from and its argv in a file. The tests check that the path loses its quotes while the arguments
 * keep theirs, and that a log line written just before the relaunch is still on disk. A start that
 * fails must end the child with status 1 and print nothing.
 */
#include "Relaunch.h"

#include "TestSupport.h"
#include "UpdateManagerLog.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = boost::filesystem;
using TestSupport::ReadFile;
using TestSupport::ReadLines;
using TestSupport::RunInChild;
using TestSupport::TempDir;
using Velmora::Updater::Relaunch;

namespace {

// The probe copied to a path with a blank, as product bundles have.
fs::path InstallProbe(const TempDir& dir)
{
    // The name contains a blank, so the path only works if it is passed as a single word.
    const fs::path probe = dir / "My Product";
    fs::copy_file(TestSupport::BinDir() / "relaunch_probe", probe);
    // The copy is given owner read, write and execute rights so that it can be started.
    fs::permissions(probe, fs::owner_all);
    return probe;
}

} // namespace

TEST(Relaunch, StartsUnquotedPathWithQuotedArgumentsAndKeepsLog)
{
    TempDir dir;
    const fs::path probe = InstallProbe(dir);
    const fs::path record = dir / "argv.txt";
    // The first word is the quoted program path; the other words are already quoted, as
    // ParseCommandLine produces them.
    const std::vector<std::string> commandLine = {
        '"' + probe.string() + '"', "\"my arg\"", "\"--product-sku\"", "\"\""};

    // HOME points at the temporary folder, so the log is written under it, and
    // RELAUNCH_PROBE_OUTPUT tells the probe where to write its record.
    const TestSupport::ChildResult result = RunInChild([&] {
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("RELAUNCH_PROBE_OUTPUT", record.c_str(), 1);
        Velmora::UpdateManager::Log::InitLog();
        UPDATER_LOG(app, info) << "install complete, relaunching";
        Relaunch(commandLine);
    });

    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::vector<std::string> lines = ReadLines(record);
    // One line for the started path, then one for each argv entry.
    ASSERT_EQ(lines.size(), 1 + commandLine.size());
    // The path the process was started from has lost its quotes.
    EXPECT_EQ(lines[0], probe.string());
    // argv is passed on unchanged, quotes included, so argv[0] is still the quoted first word.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), commandLine);

    // The process was replaced without running destructors; the record is there anyway.
    const std::string log = ReadFile(dir / "updatemanager/logs/updatemanager_0.log");
    // The log sits under HOME in updatemanager/logs; finding the line shows it was flushed before
    // the process was replaced.
    EXPECT_NE(log.find("| app      |  <info> install complete, relaunching"), std::string::npos) << log;
}

TEST(Relaunch, FailedStartEndsWithStatusOne)
{
    TempDir dir;
    // One program does not exist; the other still has its inner quotes after one quote is removed
    // from each side, so no such file is found.
    const std::vector<std::vector<std::string>> commandLines = {
        {'"' + (dir / "missing").string() + '"', "\"arg\""},
        // Only one quote is removed from each side, so the path keeps the inner ones.
        {'"' + ('"' + InstallProbe(dir).string() + '"') + '"'},
    };
    for (const std::vector<std::string>& commandLine : commandLines)
    {
        // A failed start ends the child with status 1 and prints nothing.
        const TestSupport::ChildResult result = RunInChild([&] { Relaunch(commandLine); });
        EXPECT_EQ(result.exitStatus, 1) << commandLine[0];
        EXPECT_EQ(result.output, "");
    }
}
