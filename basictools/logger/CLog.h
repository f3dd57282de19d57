#pragma once

#include "CLogBuffers.h"
#include "CSingleton.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Levels of the log engine, in increasing order; DicoLog holds their names.
enum ELogLevel
{
    eLogDebug = 0,
    eLogInfo = 1,
    eLogNotice = 2,
    eLogWarning = 3,
    eLogError = 4,
    eLogExcept = 5,
    eLogAssert = 6
};

inline constexpr const char* DicoLog[] = {"debug", "info", "notice", "warning", "error", "except", "assert"};
inline constexpr int kLogLevelCount = sizeof(DicoLog) / sizeof(DicoLog[0]);

// The process-wide configurable log engine, reached through CSingleton<CLog>::getInstance().
//
// Building it starts the writer thread and reads Settings::LogConfDir() + "log.conf": the
// categories written (each from a minimum level up) and an optional output file into which
// std::cout is redirected. Lines of categories the configuration does not list are dropped.
// The configuration is read only while the engine is built (under the singleton's lock);
// logging through buildLog is safe from any thread afterwards. Destroying the engine flushes
// every ring and gives std::cout back the stream buffer it had before the redirection.
class CLog : public CLogBuffers, public CSingleton<CLog>
{
public:
    virtual ~CLog();

    // Empties the category table, reads the configuration file at `path`, then resolves and
    // opens the output file and redirects std::cout into it. Console messages on std::cout.
    void reloadConf(const std::string& path);
    // Reads the configuration file at `path` into the category table and the output file name.
    void parseConfFile(const std::string& path);

    // Writes `values` one after another into a stream and hands it to checkAndRecordLog.
    template <typename... Values>
    void buildLog(const char* category, ELogLevel level, const Values&... values)
    {
        std::ostringstream message;
        (message << ... << values);
        checkAndRecordLog(category, level, message);
    }

    // Passes the formatted line to the calling thread's ring when the configuration lists
    // `category` with a level at or below `level`; a line of 10000 bytes or more is cut to 9999.
    void checkAndRecordLog(const char* category, ELogLevel level, std::ostringstream& message);
    // "[LOG] " + elapsed ms + thread + category + level name + message + line break, with the
    // fields left-justified in widths 6, 5, 15 and 6 and separated by " | ". No I/O.
    std::string getLogMsg(const char* category, ELogLevel level, std::ostringstream& message);

    // The output file's stamp made from a ctime text ("Wed Jun 30 21:49:08 1993\n" gives
    // "1993_Jun_30_21-49-08"). No I/O.
    static std::string makeTimeStamp(const std::string& ctimeText);

private:
    friend class CSingleton<CLog>;
    CLog();

    // The output file's final name: a bare name goes to ~/Desktop/ with the start stamp.
    std::string resolveOutputFileName() const;

    std::map<std::string, ELogLevel> m_categories;
    std::string m_outputFileName;
    std::fstream m_outputFile;
    std::chrono::system_clock::time_point m_start;
    std::streambuf* m_savedCoutBuffer = nullptr;  // std::cout's buffer before the redirection
};
