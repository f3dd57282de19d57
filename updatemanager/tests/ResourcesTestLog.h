#pragma once

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

#include <mutex>
#include <string>
#include <vector>

// Without any sink the logging core prints every record to the console; a sink that accepts
// nothing keeps test output readable. Records still reach every RecordCapture.
inline const bool kQuietDefaultLog = [] {
    auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>>();
    sink->set_filter([](const boost::log::attribute_value_set&) { return false; });
    boost::log::core::get()->add_sink(sink);
    return true;
}();

// One log record as written: channel word ("internet"), severity ("info"), message.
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

inline std::ostream& operator<<(std::ostream& out, const LogRecord& record)
{
    return out << record.channel << " <" << record.severity << "> " << record.message;
}

// Captures every record of every severity (debug included) while it lives, whole records
// (multi-line messages stay one record). Thread-safe.
class RecordCapture
{
public:
    RecordCapture()
        : mBackend(boost::make_shared<Backend>()),
          mSink(boost::make_shared<boost::log::sinks::synchronous_sink<Backend>>(mBackend))
    {
        boost::log::core::get()->add_sink(mSink);
    }
    ~RecordCapture() { boost::log::core::get()->remove_sink(mSink); }
    RecordCapture(const RecordCapture&) = delete;
    RecordCapture& operator=(const RecordCapture&) = delete;

    std::vector<LogRecord> Records() const { return mBackend->Records(); }
    void Clear() { mBackend->Clear(); }

    // Records of one channel at info, warning or error: what reaches the log file.
    std::vector<LogRecord> FileRecords(const std::string& channel) const
    {
        std::vector<LogRecord> kept;
        for (const LogRecord& record : Records())
            if (record.channel == channel && record.severity != "debug" && record.severity != "trace")
                kept.push_back(record);
        return kept;
    }

    bool Contains(const LogRecord& wanted) const
    {
        for (const LogRecord& record : Records())
            if (record == wanted)
                return true;
        return false;
    }

    // Whether any record's message contains `text`.
    bool Mentions(const std::string& text) const
    {
        for (const LogRecord& record : Records())
            if (record.message.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    class Backend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
    {
    public:
        void consume(const boost::log::record_view& view)
        {
            LogRecord record;
            // The channel attribute is the padded prefix "| internet | ": keep the word.
            std::string channel = boost::log::extract_or_default<std::string>(view["Channel"], std::string());
            if (channel.size() > 4)
                channel = channel.substr(2, channel.size() - 5);
            channel.erase(channel.find_last_not_of(' ') + 1);
            record.channel = channel;
            if (auto severity = boost::log::extract<boost::log::trivial::severity_level>(view["Severity"]))
                record.severity = boost::log::trivial::to_string(*severity);
            record.message = boost::log::extract_or_default<std::string>(view["Message"], std::string());
            std::lock_guard<std::mutex> lock(mMutex);
            mRecords.push_back(record);
        }
        std::vector<LogRecord> Records() const
        {
            std::lock_guard<std::mutex> lock(mMutex);
            return mRecords;
        }
        void Clear()
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRecords.clear();
        }

    private:
        mutable std::mutex mMutex;
        std::vector<LogRecord> mRecords;
    };

    boost::shared_ptr<Backend> mBackend;
    boost::shared_ptr<boost::log::sinks::synchronous_sink<Backend>> mSink;
};
