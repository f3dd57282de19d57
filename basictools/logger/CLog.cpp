/*
 * Implements the log engine on top of the per-thread rings of CLogBuffers. Construction stamps the
 * start time, starts the writer, then reads the configuration. reloadConf fills the category table
 * through parseConfFile, then opens the output file and swaps std::cout's buffer to it. Each
 * buildLog call reaches checkAndRecordLog, which filters by the table, formats the line with
 * getLogMsg and hands it to WriteDataInBuffer. The destructor stops the writer before it puts back
 * std::cout's buffer and closes the file, so the last drained lines land in the file.
 */
#include "CLog.h"

#include "settings.h"
#include "stlutils.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <vector>

namespace {

constexpr const char* kConfFileName = "log.conf";
constexpr const char* kDesktopDir = "~/Desktop/";
constexpr size_t kConfLineBuffer = 256;

} // namespace

CLog::CLog()
{
    // Clears any error flags left on std::cout; otherwise the console messages below would be
    // silently ignored.
    std::cout.clear();
    std::cout << "#### Log engine initialization." << std::endl;
    // Set before reloadConf, because resolveOutputFileName stamps the file name from this time.
    m_start = std::chrono::system_clock::now();
    StartWorkingThread();
    reloadConf(Velmora::Settings::LogConfDir() + kConfFileName);
}

CLog::~CLog()
{
    // Stopping first lets the writer's final pass drain every ring into the still-redirected
    // std::cout; the base destructor's second stop then returns at once, since the future is no
    // longer valid.
    StopWorkingThread();
    std::cout << "#### Log engine destruction." << std::endl;
    // Give std::cout its own buffer back before the file's buffer goes away.
    if (m_savedCoutBuffer)
    {
        std::cout.rdbuf(m_savedCoutBuffer);
        std::cout.clear();
        m_savedCoutBuffer = nullptr;
    }
    m_outputFile.close();
}

void CLog::reloadConf(const std::string& path)
{
    // Only the categories are reset. m_outputFileName survives, so a name resolved earlier
    // (already holding a "/") is reused unless the file sets a new one.
    m_categories.clear();
    if (path.empty())
    {
        std::cout << "#### Log conf file empty." << std::endl;
    }
    else
    {
        std::cout << std::left << "## Config File : " << path << std::endl;
        std::ifstream probe(path);
        if (probe.is_open())
        {
            probe.close();
            std::cout << "###################### " << std::endl;
            std::cout << "## Log Conf parsing ## " << std::endl;
            std::cout << "###################### " << std::endl;
            parseConfFile(path);
            std::cout << "###################### " << std::endl;
        }
        else
        {
            std::cout << "Conf file " << path << " not found." << std::endl;
        }
    }

    // An empty name means no output file, and std::cout stays on the console.
    if (!m_outputFileName.empty())
    {
        m_outputFileName = resolveOutputFileName();
        std::cout << "## Final Output File : " << m_outputFileName << std::endl;
    }

    // Opening fails when the file is already open (a second reload keeps the first
    // redirection) and when no name is set.
    bool opened = false;
    if (!m_outputFile.is_open() && !m_outputFileName.empty())
    {
        m_outputFile.open(m_outputFileName, std::ios::out | std::ios::trunc);
        opened = m_outputFile.is_open();
    }

    if (opened)
    {
        // rdbuf returns the buffer being replaced; only the first one is kept, so the destructor
        // restores the console buffer.
        std::streambuf* previous = std::cout.rdbuf(m_outputFile.rdbuf());
        if (!m_savedCoutBuffer)
            m_savedCoutBuffer = previous;
        std::cout.clear();
        std::cout << "#### Stdout redirected to file " << m_outputFileName << std::endl;
    }
    else
    {
        std::cout << "#### Output file not open (" << m_outputFileName << ")" << std::endl;
    }
}

void CLog::parseConfFile(const std::string& path)
{
    std::ifstream file(path);
    // DebugAllFlag applies only to the category lines after it: with a value above zero, each of
    // them gets debug whatever level it names.
    int debugAllFlag = 0;
    char buffer[kConfLineBuffer];
    while (file.is_open())
    {
        file.getline(buffer, sizeof buffer);
        // Nothing read together with a failure means end of file or a read error.
        if (file.gcount() == 0 && file.fail())
            break;
        // Failing after characters were read means the line did not fit: its first 255
        // characters count as a line and the rest of the file is not read.
        const bool lastLine = file.fail() || file.eof();

        std::string line(buffer);
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }),
                   line.end());

        // Blank lines and lines whose first two characters are "//" are skipped; a "//" after
        // leading spaces does not count as a comment.
        if (line.find_first_not_of("\t ") != std::string::npos && line.compare(0, 2, "//") != 0)
        {
            std::vector<std::string> tokens;
            // Tabs and spaces split the line, so "OutputFile trace extra" gives three tokens and
            // is rejected.
            Velmora::stlutils::tokenize(line, tokens, "\t ");
            if (tokens.size() != 2)
            {
                std::cout << "## WARNING : this line is ignored as not well-formed " << line << std::endl;
            }
            else if (tokens[0] == "OutputFile")
            {
                m_outputFileName = tokens[1];
                std::cout << "## OutputFile : " << tokens[1] << std::endl;
            }
            else if (tokens[0] == "DebugAllFlag")
            {
                debugAllFlag = std::atoi(tokens[1].c_str());
                std::cout << "## DebugAllFlag : " << tokens[1] << std::endl;
            }
            else
            {
                std::cout << "## Category : " << std::left << std::setw(12) << tokens[0] << " level : " << tokens[1]
                          << std::endl;
                ELogLevel level = eLogDebug;
                if (debugAllFlag <= 0)
                {
                    // An unknown level name falls back to error; "verbose" therefore keeps only
                    // error, except and assert lines.
                    level = eLogError;
                    bool known = false;
                    for (int i = 0; i < kLogLevelCount; ++i)
                        if (tokens[1] == DicoLog[i])
                        {
                            level = static_cast<ELogLevel>(i);
                            known = true;
                            break;
                        }
                    if (!known)
                        std::cout << "Log level " << tokens[1] << " not existing." << "\n";
                }
                m_categories.insert({tokens[0], level});  // a repeated category keeps its first level
            }
        }
        if (lastLine)
            break;
    }
}

void CLog::checkAndRecordLog(const char* category, ELogLevel level, std::ostringstream& message)
{
    if (!category)
        return;
    const auto found = m_categories.find(category);
    // A category listed at notice lets warning through and drops info; unlisted categories drop
    // everything.
    if (found == m_categories.end() || level < found->second)
        return;
    const std::string line = getLogMsg(category, level, message);
    const int length = line.size() >= static_cast<size_t>(kRingSize) ? kMaxLineBytes : static_cast<int>(line.size());
    WriteDataInBuffer(line.c_str(), length);
}

std::string CLog::getLogMsg(const char* category, ELogLevel level, std::ostringstream& message)
{
    // Elapsed time since construction, measured in microseconds and then truncated to
    // milliseconds.
    const long long elapsedMs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - m_start).count() /
        1000;
    const int levelIndex = static_cast<int>(level);
    // An out-of-range level value prints an empty level field instead of reading past DicoLog.
    const char* levelName = (levelIndex >= 0 && levelIndex < kLogLevelCount) ? DicoLog[levelIndex] : "";
    std::ostringstream line;
    // The thread handle goes through the pointer overload, so lines from different threads can be
    // told apart.
    line << std::left << "[LOG] " << std::setw(6) << elapsedMs << " | " << std::setw(5)
         << reinterpret_cast<const void*>(pthread_self()) << " | " << std::setw(15) << category << " | "
         << std::setw(6) << levelName << " | " << message.str() << "\n";
    return line.str();
}

std::string CLog::makeTimeStamp(const std::string& ctimeText)
{
    std::string text = Velmora::stlutils::replace_all(ctimeText, " ", "_");
    text = Velmora::stlutils::replace_all(text, ":", "-");
    text = Velmora::stlutils::replace_all(text, "\n", "");
    // The replacements turn "Wed Jun 30 21:49:08 1993\n" into "Wed_Jun_30_21-49-08_1993", and the
    // text after the last "_" is the year.
    const size_t lastUnderscore = text.rfind('_');
    const std::string year = lastUnderscore == std::string::npos ? std::string() : text.substr(lastUnderscore + 1);
    // Dropping the last five characters removes "_1993", and cutting before the first "_" removes
    // the weekday, leaving "_Jun_30_21-49-08". A single-digit day, which ctime pads, gives two
    // underscores, as in "Jun__3".
    std::string rest = text.size() > 5 ? text.substr(0, text.size() - 5) : std::string();
    const size_t firstUnderscore = rest.find('_');
    rest = firstUnderscore == std::string::npos ? std::string() : rest.substr(firstUnderscore);
    return year + rest;
}

std::string CLog::resolveOutputFileName() const
{
    // A name containing any slash or backslash is taken as a path and used without a stamp.
    if (m_outputFileName.find_first_of("/\\") != std::string::npos)
        return m_outputFileName;

    std::string folder = kDesktopDir;
    if (const char* home = std::getenv("HOME"))
        folder = home + folder.substr(1);

    const std::time_t start = std::chrono::system_clock::to_time_t(m_start);
    char ctimeText[64] = {};
    // ctime_r writes local time into the caller's buffer, and its 26-character text fits in 64
    // bytes.
    ctime_r(&start, ctimeText);
    return folder + "/" + m_outputFileName + "_" + makeTimeStamp(ctimeText);
}
