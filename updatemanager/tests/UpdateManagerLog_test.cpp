/*
 * Checks the log files set up by Log::InitLog: where they go under HOME, the banner and line
 * format, the numbering of successive files, and the effect of a second init. Each scenario runs
 * in a child process with its own HOME, and the parent reads the files the child left behind.
 */
#include "UpdateManagerLog.h"

#include "TestSupport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <regex>

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using TestSupport::ReadLines;
using TestSupport::RunInChild;
using TestSupport::TempDir;

namespace {

// The logging core is process-wide and keeps every sink it was given, so each scenario
// runs in a child process of its own with HOME pointing into a temporary folder.
void RunLoggingChild(const fs::path& home, const std::function<void()>& body)
{
    // HOME is set inside the child, so the parent's environment is untouched.
    const TestSupport::ChildResult result = RunInChild([&] {
        ::setenv("HOME", home.c_str(), 1);
        body();
        // Flushing after the body gets buffered records into the file before the child exits and
        // the parent reads it.
        Log::Flush();
    });
    ASSERT_EQ(result.exitStatus, 0) << result.output;
}

// Matches the "[date time.microseconds]: " stamp that starts every file line.
const std::string kStamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\]: )";

} // namespace

// Of four records, the debug one never reaches the file, leaving three banner lines and three
// messages. Channel names are padded to one width, and the resources channel is written as
// "resource".
TEST(UpdateManagerLog, FirstRunWritesBannerAndFiltersDebug)
{
    TempDir home;
    RunLoggingChild(home.path(), [] {
        Log::InitLog();
        UPDATER_LOG(internet, debug) << "hidden detail";
        UPDATER_LOG(internet, info) << "visible";
        UPDATER_LOG(resources, warning) << "resource line";
        UPDATER_LOG(install, error) << "install line";
    });
    const fs::path file = home / "updatemanager/logs/updatemanager_0.log";
    ASSERT_TRUE(fs::exists(file));
    const std::vector<std::string> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 6u);
    const std::string cwd = '"' + fs::current_path().string() + '"';
    const std::string expected[] = {
        kStamp + R"(\| app      \|  <info> ======================================)",
        kStamp + R"(\| app      \|  <info> =     UPDATE MANAGER LOG INIT        =)",
        kStamp + R"(\| app      \|  <info> Current directory: )",
        kStamp + R"(\| internet \|  <info> visible)",
        kStamp + R"(\| resource \|  <warning> resource line)",
        kStamp + R"(\| install  \|  <error> install line)",
    };
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex("^" + expected[i]))) << lines[i];
    // The third banner line must end with the quoted working directory, compared as plain text
    // because a path may hold regex characters.
    EXPECT_EQ(lines[2].substr(lines[2].size() - cwd.size()), cwd);
}

// With files 0 to 4 present, InitLog creates file 5 and leaves the old files as they were.
TEST(UpdateManagerLog, NextRunTakesTheNextFreeNumber)
{
    TempDir home;
    const fs::path dir = home / "updatemanager/logs";
    for (int i = 0; i < 5; ++i)
        TestSupport::WriteFile(dir / ("updatemanager_" + std::to_string(i) + ".log"), "old\n");
    RunLoggingChild(home.path(), [] { Log::InitLog(); });
    EXPECT_TRUE(fs::exists(dir / "updatemanager_5.log"));
    EXPECT_EQ(ReadLines(dir / "updatemanager_4.log"), std::vector<std::string>{"old"});
}

// Each InitLog adds another file sink, so a record logged after two inits appears twice across the
// log folder.
TEST(UpdateManagerLog, SecondInitWritesEveryLaterRecordTwice)
{
    TempDir home;
    RunLoggingChild(home.path(), [] {
        Log::InitLog();
        Log::InitLog();
        UPDATER_LOG(download, info) << "twice";
    });
    int copies = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(home / "updatemanager/logs"))
        for (const std::string& line : ReadLines(entry.path()))
            copies += line.find("| download |  <info> twice") != std::string::npos;
    EXPECT_EQ(copies, 2);
}

// Without HOME the directory is the literal "~/updatemanager/logs", with no tilde expansion.
TEST(UpdateManagerLog, LogDirFollowsHome)
{
    {
        TestSupport::ScopedEnv home("HOME", std::string("/home/someone"));
        EXPECT_EQ(Log::GetLogDir(), fs::path("/home/someone/updatemanager/logs"));
    }
    TestSupport::ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(Log::GetLogDir(), fs::path("~/updatemanager/logs"));
}
