#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace TestSupport {

// One log record as written: channel word ("internet", "install", ...), severity ("info"),
// and the whole message (line breaks included).
struct LogRecord
{
    std::string channel;
    std::string severity;
    std::string message;
    bool operator==(const LogRecord& other) const
    {
        return channel == other.channel && severity == other.severity && message == other.message;
    }
};

// Prints "<channel> <<severity>> <message>", so failed comparisons show whole records.
std::ostream& operator<<(std::ostream& out, const LogRecord& record);

// Keeps in memory, while it lives, every Boost.Log record of every severity (debug included)
// written by any thread, in the order written. A message with line breaks stays one record.
// Thread-safe; every accessor returns a copy taken under the capture's lock.
//
// Linking this also installs, once per process, a default sink that accepts nothing: without
// any sink the logging core prints every record to the console.
class LogCapture
{
public:
    // Captures the records of every channel.
    LogCapture();
    // Captures only the records of the channel with this word ("install").
    explicit LogCapture(const std::string& channel);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() const;
    void Clear();

    // Records of one channel at info, warning or error: what reaches the log file.
    std::vector<LogRecord> FileRecords(const std::string& channel) const;

    bool Contains(const LogRecord& wanted) const;
    // Index of the first record equal to `wanted`, or -1.
    int IndexOf(const LogRecord& wanted) const;
    // Whether any record's message contains `text`.
    bool Mentions(const std::string& text) const;
    // The messages of the records, in order; with a prefix only those starting with it.
    std::vector<std::string> Messages(const std::string& prefix = std::string()) const;

    // One "<channel> <severity> <message>" entry per record, e.g. "download info File transfer complete".
    std::vector<std::string> Lines() const;
    // Whether some entry of Lines() equals `line` exactly.
    bool Has(const std::string& line) const;

private:
    struct Sink;
    std::unique_ptr<Sink> mSink;
};

} // namespace TestSupport
