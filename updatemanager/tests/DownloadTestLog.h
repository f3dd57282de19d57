#pragma once

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// Collects every log record written while it lives, one "<channel> <severity> <message>" line
// per record, in memory. Records of all threads land here; safe to read at any time.
class CapturedLog
{
public:
    CapturedLog()
        : mStream(boost::make_shared<std::ostringstream>())
    {
        namespace expr = boost::log::expressions;
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        backend->add_stream(mStream);
        backend->auto_flush(true);
        mSink = boost::make_shared<Sink>(backend);
        mSink->set_formatter(expr::stream << expr::attr<std::string>("Channel")
                                          << boost::log::trivial::severity << " " << expr::smessage);
        boost::log::core::get()->add_sink(mSink);
    }
    ~CapturedLog() { boost::log::core::get()->remove_sink(mSink); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> Lines() const
    {
        std::string text;
        {
            auto locked = mSink->locked_backend();
            text = mStream->str();
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        // The channel attribute is the padded prefix "| download | ": keep the word only.
        for (std::string line; std::getline(in, line);)
        {
            if (line.compare(0, 2, "| ") == 0 && line.size() > 13)
            {
                std::string word = line.substr(2, 8);
                word.erase(word.find_last_not_of(' ') + 1);
                line = word + " " + line.substr(13);
            }
            lines.push_back(line);
        }
        return lines;
    }

    // Whether some line equals `line` exactly.
    bool Has(const std::string& line) const
    {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Index of the first line equal to `line`, or -1.
    int IndexOf(const std::string& line) const
    {
        const std::vector<std::string> lines = Lines();
        const auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    }

private:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
    boost::shared_ptr<std::ostringstream> mStream;
    boost::shared_ptr<Sink> mSink;
};

// With no sink at all the logging core prints every record to the console; this one keeps the
// test output readable by taking them and writing them nowhere.
class QuietLogEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
        boost::log::core::get()->add_sink(boost::make_shared<Sink>());
    }
};

inline ::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLogEnvironment);
