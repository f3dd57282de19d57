#pragma once

#include "TestSupport.h"
#include "UpdateManagerLog.h"

#include <boost/filesystem/path.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace InstallTest {

// One log record as written: severity word and the whole message (line breaks included).
struct LogRecord
{
    std::string severity;
    std::string message;
    bool operator==(const LogRecord& other) const
    {
        return severity == other.severity && message == other.message;
    }
};

inline std::ostream& operator<<(std::ostream& out, const LogRecord& record)
{
    return out << "<" << record.severity << "> " << record.message;
}

// Keeps every record of the install channel in memory, whole.
class RecordingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    void consume(const boost::log::record_view& record)
    {
        const auto channel = boost::log::extract<std::string>("Channel", record);
        if (!channel || *channel != Velmora::UpdateManager::Log::kInstallChannelPrefix)
            return;
        LogRecord entry;
        if (const auto severity = boost::log::extract<boost::log::trivial::severity_level>("Severity", record))
            entry.severity = boost::log::trivial::to_string(*severity);
        if (const auto message = boost::log::extract<std::string>("Message", record))
            entry.message = *message;
        std::lock_guard<std::mutex> lock(mMutex);
        mRecords.push_back(entry);
    }

    std::vector<LogRecord> Records() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRecords;
    }

private:
    mutable std::mutex mMutex;
    std::vector<LogRecord> mRecords;
};

// Collects the install channel's records (of every thread) while it lives.
class InstallLog
{
public:
    InstallLog() : mBackend(boost::make_shared<RecordingBackend>()), mSink(boost::make_shared<Sink>(mBackend))
    {
        boost::log::core::get()->add_sink(mSink);
    }
    ~InstallLog() { boost::log::core::get()->remove_sink(mSink); }
    InstallLog(const InstallLog&) = delete;
    InstallLog& operator=(const InstallLog&) = delete;

    std::vector<LogRecord> Records() const { return mBackend->Records(); }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const LogRecord& record : Records())
            messages.push_back(record.message);
        return messages;
    }

    // Index of the first record with this severity and message, or -1.
    int IndexOf(const std::string& severity, const std::string& message) const
    {
        const std::vector<LogRecord> records = Records();
        const auto it = std::find(records.begin(), records.end(), LogRecord{severity, message});
        return it == records.end() ? -1 : static_cast<int>(it - records.begin());
    }
    bool Has(const std::string& severity, const std::string& message) const
    {
        return IndexOf(severity, message) >= 0;
    }
    // Messages that start with `prefix`.
    std::vector<std::string> StartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& message : Messages())
            if (message.compare(0, prefix.size(), prefix) == 0)
                found.push_back(message);
        return found;
    }

private:
    using Sink = boost::log::sinks::synchronous_sink<RecordingBackend>;
    boost::shared_ptr<RecordingBackend> mBackend;
    boost::shared_ptr<Sink> mSink;
};

// A path as log messages quote it (between double quotes, '"' and '&' escaped with '&').
inline std::string Quoted(const boost::filesystem::path& path)
{
    std::ostringstream out;
    out << path;
    return out.str();
}

} // namespace InstallTest
