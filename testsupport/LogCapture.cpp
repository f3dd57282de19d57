/*
 * Captures Boost.Log records in memory for tests. Each LogCapture owns a Sink that keeps a
 * synchronous frontend over a Backend registered with the logging core for the capture's lifetime.
 * The backend turns each record into a LogRecord with channel word, severity text and message,
 * drops records of other channels when a channel was given, and appends under its own mutex. Every
 * query first copies the records, then filters or searches the copy.
 */
#include "LogCapture.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace TestSupport {

namespace {

namespace logging = boost::log;

// Installed at load time, before any test logs: keeps the console free of log records.
struct QuietDefaultSink
{
    // The filter rejects every record, so the text backend, which has no stream attached, never
    // receives anything. The sink exists only to be registered with the core.
    QuietDefaultSink()
    {
        auto sink = boost::make_shared<logging::sinks::synchronous_sink<logging::sinks::text_ostream_backend>>();
        sink->set_filter([](const logging::attribute_value_set&) { return false; });
        logging::core::get()->add_sink(sink);
    }
};
// As a namespace-scope object, its constructor runs once during static initialisation of this
// file, before any test body runs.
const QuietDefaultSink kQuietDefaultSink;

// The channel attribute is the padded text "| internet | ": keep the word only.
std::string ChannelWord(std::string channel)
{
    // Example: "| internet | " has 13 characters, so substr(2, 8) yields "internet". Wider padding
    // such as "| install  | " yields "install ", and the trim below removes the trailing blank. An
    // all-blank string trims to empty, because npos + 1 wraps to 0.
    if (channel.size() > 4 && channel.compare(0, 2, "| ") == 0)
        channel = channel.substr(2, channel.size() - 5);
    channel.erase(channel.find_last_not_of(' ') + 1);
    return channel;
}

class Backend : public logging::sinks::basic_sink_backend<logging::sinks::synchronized_feeding>
{
public:
    explicit Backend(std::optional<std::string> channel) : mChannel(std::move(channel)) {}

    void consume(const logging::record_view& view)
    {
        LogRecord record;
        // A record without a Channel attribute gets an empty channel, so a capture restricted to a
        // channel drops it.
        record.channel = ChannelWord(logging::extract_or_default<std::string>(view["Channel"], std::string()));
        if (mChannel && record.channel != *mChannel)
            return;
        // Without a Severity attribute, severity stays an empty string.
        if (const auto severity = logging::extract<logging::trivial::severity_level>(view["Severity"]))
            record.severity = logging::trivial::to_string(*severity);
        record.message = logging::extract_or_default<std::string>(view["Message"], std::string());
        // The frontend serialises consume calls, but Records and Clear run on other threads
        // outside the frontend. That is why the backend needs its own mutex around mRecords.
        std::lock_guard<std::mutex> lock(mMutex);
        mRecords.push_back(std::move(record));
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
    const std::optional<std::string> mChannel;
    mutable std::mutex mMutex;
    std::vector<LogRecord> mRecords;
};

} // namespace

// Registration is tied to this object's lifetime: the constructor adds the frontend to the core
// and the destructor removes it.
struct LogCapture::Sink
{
    explicit Sink(std::optional<std::string> channel)
        : backend(boost::make_shared<Backend>(std::move(channel))),
          frontend(boost::make_shared<logging::sinks::synchronous_sink<Backend>>(backend))
    {
        logging::core::get()->add_sink(frontend);
    }
    ~Sink()
    {
        logging::core::get()->remove_sink(frontend);
        // A thread that was writing a record when the sink was removed keeps its own reference
        // inside the logging library, which is not built for the thread sanitizer. Taking the
        // sink's lock once orders that last write before the destruction here.
        frontend->locked_backend();
    }

    boost::shared_ptr<Backend> backend;
    boost::shared_ptr<logging::sinks::synchronous_sink<Backend>> frontend;
};

std::ostream& operator<<(std::ostream& out, const LogRecord& record)
{
    return out << record.channel << " <" << record.severity << "> " << record.message;
}

LogCapture::LogCapture() : mSink(std::make_unique<Sink>(std::nullopt)) {}

LogCapture::LogCapture(const std::string& channel) : mSink(std::make_unique<Sink>(channel)) {}

LogCapture::~LogCapture() = default;

std::vector<LogRecord> LogCapture::Records() const
{
    return mSink->backend->Records();
}

void LogCapture::Clear()
{
    mSink->backend->Clear();
}

std::vector<LogRecord> LogCapture::FileRecords(const std::string& channel) const
{
    std::vector<LogRecord> kept;
    // Debug and trace are filtered out by their severity text. A record with an empty severity is
    // kept.
    for (const LogRecord& record : Records())
        if (record.channel == channel && record.severity != "debug" && record.severity != "trace")
            kept.push_back(record);
    return kept;
}

bool LogCapture::Contains(const LogRecord& wanted) const
{
    return IndexOf(wanted) >= 0;
}

int LogCapture::IndexOf(const LogRecord& wanted) const
{
    const std::vector<LogRecord> records = Records();
    // The comparison uses LogRecord's operator==, so channel, severity and message must all match.
    const auto it = std::find(records.begin(), records.end(), wanted);
    return it == records.end() ? -1 : static_cast<int>(it - records.begin());
}

bool LogCapture::Mentions(const std::string& text) const
{
    for (const LogRecord& record : Records())
        if (record.message.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> LogCapture::Messages(const std::string& prefix) const
{
    std::vector<std::string> messages;
    // An empty prefix matches every message, because comparing zero characters always gives 0.
    for (const LogRecord& record : Records())
        if (record.message.compare(0, prefix.size(), prefix) == 0)
            messages.push_back(record.message);
    return messages;
}

std::vector<std::string> LogCapture::Lines() const
{
    std::vector<std::string> lines;
    for (const LogRecord& record : Records())
        lines.push_back(record.channel + " " + record.severity + " " + record.message);
    return lines;
}

bool LogCapture::Has(const std::string& line) const
{
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace TestSupport
