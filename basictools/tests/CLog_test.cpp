/*
 * Tests the process-wide log engine CLog and the CTiming timer by running each scenario in a child
 * process and checking the console text and log files it leaves. The fixture points the
 * configuration folder variable and HOME at temporary folders; WriteConf writes log.conf there,
 * and Run returns the child's standard output. Split, MatchesMask, IsTimerLine and CountTimerLines
 * recognise the "Complete Scan" line that TimeOneScope produces, so a test can count how many of
 * them reached a given text. Only the time stamp test calls the engine in the test process itself.
 */
#include "CTiming.h"
#include "logger/CLog.h"
#include "sharedobject.h"

#include "TestSupport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using TestSupport::RunInChild;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// The engine is process-wide and redirects std::cout, so every scenario runs in a child
// process whose standard output the test reads; the configuration folder and HOME are
// temporary folders of the test.
class LogEngine : public testing::Test
{
protected:
    // ConfPath is the configuration path the tests expect the engine to print in its messages.
    void WriteConf(const std::string& text) { TestSupport::WriteFile(mConfDir / "log.conf", text); }
    std::string ConfPath() const { return (mConfDir.path() / "log.conf").string(); }

    // A nonzero exit status of the child fails the test and shows its output; the output is
    // returned either way.
    std::string Run(const std::function<void()>& body)
    {
        const TestSupport::ChildResult result = RunInChild(body);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        return result.output;
    }

    // The folders are declared before the ScopedEnv members, so they already exist when the
    // variables are set from their paths; reordering the members would break this.
    TempDir mConfDir;
    TempDir mHome;
    // The value ends with "/", so the engine's configuration path matches ConfPath.
    ScopedEnv mConfEnv{"UPDATER_LOG_CONF_DIR", mConfDir.path().string() + "/"};
    ScopedEnv mHomeEnv{"HOME", mHome.path().string()};
};

// The timer ends in its own scope while the engine is still running, so its line is logged;
// destroyInstance then ends the engine, which flushes it.
void TimeOneScope()
{
    {
        Velmora::CTiming timing("Complete Scan", true);
    }
    CSingleton<CLog>::destroyInstance();
}

// Unlike tokenize, Split keeps empty pieces and returns at least one: "a\n" split at "\n" gives
// {"a", ""}.
std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// Whether `text` matches `mask`: 'd' a digit, 'D' a digit or '_', 'M' a letter, anything else
// itself.
bool MatchesMask(const std::string& text, const std::string& mask)
{
    // Each mask character stands for exactly one text character. 'D' covers the day, which
    // makeTimeStamp pads with '_' as in "Jun__3".
    if (text.size() != mask.size())
        return false;
    for (size_t i = 0; i < mask.size(); ++i)
    {
        // The cast keeps negative char values away from isdigit and isalpha, which accept only
        // unsigned char values or EOF.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool ok = mask[i] == 'd'   ? std::isdigit(c) != 0
                        : mask[i] == 'D' ? (std::isdigit(c) != 0 || c == '_')
                        : mask[i] == 'M' ? std::isalpha(c) != 0
                                         : c == static_cast<unsigned char>(mask[i]);
        if (!ok)
            return false;
    }
    return true;
}

// A timer line as the engine writes it: its fields left-justified in their widths.
bool IsTimerLine(const std::string& line)
{
    // The five fields are the "[LOG] " elapsed field, a hexadecimal field, the category padded to
    // 15 characters, the level and the message.
    const std::vector<std::string> fields = Split(line, " | ");
    if (fields.size() != 5 || fields[0].compare(0, 6, "[LOG] ") != 0)
        return false;
    const std::string elapsed = fields[0].substr(6);
    // The elapsed field must be at least six characters, digits first and then only blanks: "12
    // " passes, while "   12" fails because digitsEnd is 0.
    const size_t digitsEnd = elapsed.find_first_not_of("0123456789");
    const bool elapsedOk = elapsed.size() >= 6 && digitsEnd > 0 &&
                           (digitsEnd == std::string::npos ||
                            elapsed.find_first_not_of(' ', digitsEnd) == std::string::npos);
    const std::string& message = fields[4];
    // A length above 19 (16 for the prefix, 3 for " ms") leaves at least one character for the
    // duration.
    return elapsedOk && fields[1].compare(0, 2, "0x") == 0 && fields[1].size() >= 5 &&
           fields[2] == "timing         " && fields[3] == "notice" &&
           message.compare(0, 16, "Complete Scan : ") == 0 && message.size() > 19 &&
           message.compare(message.size() - 3, 3, " ms") == 0;
}

// A final line without a line break is counted as well.
size_t CountTimerLines(const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : Split(text, "\n"))
        count += IsTimerLine(line) ? 1 : 0;
    return count;
}

} // namespace

// The ctime text "Www Mmm dd hh:mm:ss yyyy\n" becomes "yyyy_Mmm_dd_hh-mm-ss"; a blank-padded day
// becomes '_' plus the digit.
TEST(CLogTimeStamp, ReordersTheCtimeText)
{
    EXPECT_EQ(CLog::makeTimeStamp("Wed Jun 30 21:49:08 1993\n"), "1993_Jun_30_21-49-08");
    EXPECT_EQ(CLog::makeTimeStamp("Thu Jun  3 21:49:08 1993\n"), "1993_Jun__3_21-49-08");
}

// The first engine life is started by CTiming inside TimeOneScope, and the second by getInstance.
// Without a log.conf, each life prints the same eight lines.
TEST_F(LogEngine, WithoutConfigPrintsOnlyItsOwnMessagesEachTimeItIsBuilt)
{
    const std::string output = Run([] {
        TimeOneScope();
        CSingleton<CLog>::getInstance();
        CSingleton<CLog>::destroyInstance();
    });

    // This is the module path the engine prints in its thread messages; the test expects the
    // child's value to equal this one.
    const std::string module = Velmora::GetDyLibFullPath();
    const std::string oneLife = "#### Log engine initialization.\n"
                                "LOG - START THREAD " + module + "\n"
                                "## Config File : " + ConfPath() + "\n"
                                "Conf file " + ConfPath() + " not found.\n"
                                "#### Output file not open ()\n"
                                "LOG - STOP THREAD asked " + module + "\n"
                                "LOG FLUSH DONE " + module + "\n"
                                "#### Log engine destruction.\n";
    // After destroyInstance, getInstance builds a new engine, which repeats the whole life.
    EXPECT_EQ(output, oneLife + oneLife);
}

TEST_F(LogEngine, OutputFileOnTheDesktopGetsTheTimerLineAndStdoutComesBack)
{
    // A bare OutputFile name goes into HOME/Desktop with a time stamp appended. The folder must
    // exist: the table case without it shows "Output file not open".
    fs::create_directories(mHome / "Desktop");
    WriteConf("timing notice\nOutputFile enginelog\n");
    const std::string output = Run([] {
        TimeOneScope();
        std::cout << "after destruction" << std::endl;
    });

    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(mHome / "Desktop"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << output;
    const std::string name = files[0].filename().string();
    // The mask is "enginelog_" followed by the makeTimeStamp format.
    EXPECT_TRUE(MatchesMask(name, "enginelog_dddd_MMM_Dd_dd-dd-dd")) << name;

    // The double slash is part of the name as the engine prints it, so the expected text must keep
    // it.
    const std::string fullName = mHome.path().string() + "/Desktop//" + name;
    EXPECT_NE(output.find("## OutputFile : enginelog\n"), std::string::npos) << output;
    EXPECT_NE(output.find("## Final Output File : " + fullName + "\n"), std::string::npos) << output;
    // Nothing of the engine's life after the redirection reaches the console; what is
    // written after its destruction does, and never the file.
    EXPECT_EQ(CountTimerLines(output), 0u) << output;
    const std::string after = "after destruction\n";
    ASSERT_GE(output.size(), after.size());
    EXPECT_EQ(output.substr(output.size() - after.size()), after) << output;

    const std::vector<std::string> lines = TestSupport::ReadLines(files[0]);
    ASSERT_FALSE(lines.empty());
    // The file starts with the redirection notice and ends with the destruction line, so the whole
    // engine life after the redirection is in it.
    EXPECT_EQ(lines.front(), "#### Stdout redirected to file " + fullName);
    EXPECT_EQ(lines.back(), "#### Log engine destruction.");
    const std::string content = TestSupport::ReadFile(files[0]);
    EXPECT_EQ(CountTimerLines(content), 1u) << content;
    EXPECT_EQ(content.find("after destruction"), std::string::npos);
}

TEST_F(LogEngine, OutputFileWithAFolderIsUsedAsWritten)
{
    // A name with a folder is used verbatim: no Desktop and no time stamp.
    const fs::path target = mHome / "engine.log";
    WriteConf("OutputFile " + target.string() + "\ntiming notice\n");
    Run(TimeOneScope);

    const std::vector<std::string> lines = TestSupport::ReadLines(target);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "#### Stdout redirected to file " + target.string());
    EXPECT_EQ(CountTimerLines(TestSupport::ReadFile(target)), 1u);
}

// Each case writes its own log.conf and runs a fresh child, so no engine state carries over from
// one case to the next. The CTiming line is logged at notice level.
TEST_F(LogEngine, ConfigurationDecidesWhetherTimerLinesAreWritten)
{
    struct Case
    {
        std::string conf;
        bool timerLine;
        std::string message;  // expected on the console, when not empty
    };
    // Order matters in the table: "DebugAllFlag 1" before "timing assert" lets the timer line
    // through, but after it does not. Tabs and "\r\n" are accepted, a "//" line is skipped, a
    // third word makes the line ignored, and an unknown level is reported.
    const Case cases[] = {
        {"timing notice\n", true, "## Category : timing       level : notice\n"},
        {"timing info\n", true, ""},
        {"timing warning\n", false, ""},
        {"DebugAllFlag 1\ntiming assert\n", true, "## DebugAllFlag : 1\n"},
        {"timing assert\nDebugAllFlag 1\n", false, ""},
        {"timing notice\ntiming error\n", true, ""},
        {"timing\tnotice\r\n", true, ""},
        {"// timing level is below\ntiming notice\n", true, ""},
        {"timing notice extra\n", false, "## WARNING : this line is ignored as not well-formed timing notice extra\n"},
        {"timing verbose\n", false, "Log level verbose not existing.\n"},
        // A line longer than 255 characters ends the reading; one of 255 does not.
        {"//" + std::string(298, 'x') + "\ntiming notice\n", false, ""},
        {"//" + std::string(253, 'x') + "\ntiming notice\n", true, ""},
        // An output file that cannot be opened leaves the lines on the console.
        {"OutputFile enginelog\ntiming notice\n", true,
         "#### Output file not open (" + mHome.path().string() + "/Desktop//enginelog_"},
    };
    for (const Case& c : cases)
    {
        WriteConf(c.conf);
        const std::string output = Run(TimeOneScope);
        // The configuration and the output are printed with any failure, to tell the cases apart.
        EXPECT_EQ(CountTimerLines(output), c.timerLine ? 1u : 0u) << c.conf << "\n" << output;
        if (!c.message.empty())
        {
            EXPECT_NE(output.find(c.message), std::string::npos) << c.conf << "\n" << output;
        }
    }
}

// A line of 9999 characters, its line break included, is printed whole. Longer lines are cut to
// 9999 characters and lose the break.
TEST_F(LogEngine, LinesOfTenThousandBytesOrMoreAreCutTo9999)
{
    WriteConf("big debug\n");
    const std::string output = Run([] {
        CLog* log = CSingleton<CLog>::getInstance();
        std::ostringstream empty;
        // The frame is what getLogMsg adds around an empty message with the same category and
        // level, so a fill of total - frame characters makes a line of exactly total characters.
        const size_t frame = log->getLogMsg("big", eLogInfo, empty).size();
        // One thread per line, each with a ring of its own, so no ring overruns. They stay
        // alive until the end so that no thread id is reused; each logs after the previous one.
        const std::pair<char, size_t> lines[] = {{'a', 9999}, {'b', 10000}, {'c', 12000}};
        std::atomic<int> logged{0};
        std::atomic<bool> release{false};
        std::vector<std::thread> threads;
        for (const auto& [fill, total] : lines)
        {
            // The init-captures copy fill and total, because structured bindings cannot be
            // captured directly and the loop moves on to the next pair.
            threads.emplace_back([&, fill = fill, total = total] {
                log->buildLog("big", eLogInfo, std::string(total - frame, fill));
                ++logged;
                TestSupport::WaitFor([&] { return release.load(); });
            });
            // Waiting for each thread to log before starting the next puts the lines in the order
            // a, b, c.
            TestSupport::WaitFor([&] { return logged == static_cast<int>(threads.size()); });
        }
        release = true;
        for (std::thread& t : threads)
            t.join();
        CSingleton<CLog>::destroyInstance();
    });

    // Each line as it reached the console: from its "[LOG] " to the end of its fill, with the
    // line break when one follows.
    auto lineOf = [&output](char fill) -> std::string {
        // Each fill character occurs only in its own line, so a run of 50 finds that line; rfind
        // then goes back to its "[LOG] ".
        const size_t run = output.find(std::string(50, fill));
        if (run == std::string::npos)
            return std::string();
        const size_t start = output.rfind("[LOG] ", run);
        size_t end = output.find_first_not_of(fill, run);
        // The break is taken into the line, so the whole 'a' line measures 9999 with its '\n'
        // last.
        if (end != std::string::npos && output[end] == '\n')
            ++end;
        return output.substr(start, end - start);
    };
    const std::string whole = lineOf('a');
    ASSERT_EQ(whole.size(), 9999u);
    EXPECT_EQ(whole.back(), '\n');
    for (char fill : {'b', 'c'})
    {
        const std::string cut = lineOf(fill);
        ASSERT_EQ(cut.size(), 9999u) << fill;
        EXPECT_EQ(cut.back(), fill);
    }
}

// Twenty threads each log once and keep their slots. The 21st finds none free, so its line comes
// straight after the warning.
TEST_F(LogEngine, TwentyFirstThreadWritesDirectlyWithAWarning)
{
    WriteConf("t debug\n");
    const std::string output = Run([] {
        CLog* log = CSingleton<CLog>::getInstance();
        std::atomic<int> logged{0};
        std::atomic<bool> release{false};
        std::vector<std::thread> owners;
        // The 20 slot owners stay alive so that no thread id can be reused by the 21st.
        for (int i = 0; i < 20; ++i)
            owners.emplace_back([&, i] {
                log->buildLog("t", eLogInfo, "owner ", i);
                ++logged;
                TestSupport::WaitFor([&] { return release.load(); });
            });
        TestSupport::WaitFor([&] { return logged == 20; });
        // The 21st thread is joined before release, so all 20 owners are still alive while it
        // logs.
        std::thread([&] { log->buildLog("t", eLogInfo, "the 21st"); }).join();
        release = true;
        for (std::thread& t : owners)
            t.join();
        CSingleton<CLog>::destroyInstance();
    });

    const std::string warning = "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.\n";
    const size_t at = output.find(warning);
    ASSERT_NE(at, std::string::npos) << output;
    // The first line after the warning must be the 21st thread's own line, with "the 21st" as its
    // last " | " field.
    const std::vector<std::string> rest = Split(output.substr(at + warning.size()), "\n");
    EXPECT_EQ(rest[0].compare(0, 6, "[LOG] "), 0) << rest[0];
    EXPECT_EQ(Split(rest[0], " | ").back(), "the 21st") << rest[0];
    // The owners' lines still reach the output, each as its own line.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(output.find("| owner " + std::to_string(i) + "\n"), std::string::npos) << i;
}
