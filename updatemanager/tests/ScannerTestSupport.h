#pragma once

#include "TestSupport.h"

#include <boost/filesystem/path.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Writes an application bundle at `bundle`: a folder whose Contents/Info.plist is an XML
// property list with the given bundle version (and a short version string before it, which
// must not be taken for it).
inline void MakeBundle(const boost::filesystem::path& bundle, const std::string& bundleVersion)
{
    TestSupport::WriteFile(bundle / "Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist SYSTEM \"PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n"
                           "<dict>\n"
                           "\t<key>CFBundleShortVersionString</key>\n"
                           "\t<string>99.0</string>\n"
                           "\t<!-- the bundle version follows -->\n"
                           "\t<key>CFBundleVersion</key>\n"
                           "\t<string>" + bundleVersion + "</string>\n"
                           "</dict>\n"
                           "</plist>\n");
}

// Keeps, while it lives, every log record as "<channel text><severity> <message>", for
// example "| local    | warning Could not ...". A message with line breaks stays one entry.
class RecordedLog
{
public:
    RecordedLog() : mSink(boost::make_shared<Sink>(boost::make_shared<Backend>()))
    {
        boost::log::core::get()->add_sink(mSink);
    }
    ~RecordedLog() { boost::log::core::get()->remove_sink(mSink); }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    std::vector<std::string> Records() const { return mSink->locked_backend()->records; }
    bool Has(const std::string& record) const
    {
        const std::vector<std::string> all = Records();
        return std::find(all.begin(), all.end(), record) != all.end();
    }

private:
    struct Backend : boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
    {
        void consume(const boost::log::record_view& record)
        {
            std::ostringstream line;
            line << record["Channel"].extract_or_default(std::string()) << record[boost::log::trivial::severity]
                 << " " << record[boost::log::expressions::smessage];
            records.push_back(line.str());
        }
        std::vector<std::string> records;
    };
    using Sink = boost::log::sinks::synchronous_sink<Backend>;
    boost::shared_ptr<Sink> mSink;
};
