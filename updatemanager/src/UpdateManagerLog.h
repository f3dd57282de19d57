#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/trivial.hpp>

#include <string>

namespace Velmora {
namespace UpdateManager {
namespace Log {

using Logger = boost::log::sources::severity_channel_logger_mt<boost::log::trivial::severity_level, std::string>;

// Channel texts: "| ", the channel word padded to 8 characters, " | ".
constexpr const char* kInternetChannelPrefix = "| internet | ";
constexpr const char* kResourcesChannelPrefix = "| resource | ";
constexpr const char* kLocalChannelPrefix = "| local    | ";
constexpr const char* kApplicationChannelPrefix = "| app      | ";
constexpr const char* kUserChannelPrefix = "| user     | ";
constexpr const char* kDownloadChannelPrefix = "| download | ";
constexpr const char* kInstallChannelPrefix = "| install  | ";

constexpr const char* kFileFomatString = "updatemanager_%N.log";
constexpr const char* kMessageFormatString = "[%TimeStamp%]: %Channel% <%Severity%> %Message%";
constexpr int kFileRotationSize = 2097152;
constexpr int kFileMaxSize = 262144;

// A new logger whose "Channel" attribute is `channel`.
Logger CreateLoggerWithChannel(const char* channel);

// $HOME/updatemanager/logs ("~/updatemanager/logs", relative, when HOME is unset). No I/O.
boost::filesystem::path GetLogDir();

// Creates the log folder (throws filesystem_error when it cannot), adds the rotating file sink
// and writes the start banner on channel app. Each call adds one more sink.
void InitLog();

// Writes out every record buffered by the file sinks. Call before the process is replaced
// (execv runs no destructors, so buffered records would otherwise be lost).
void Flush();

} // namespace Log

BOOST_LOG_GLOBAL_LOGGER(internet, Log::Logger)
BOOST_LOG_GLOBAL_LOGGER(resources, Log::Logger)
BOOST_LOG_GLOBAL_LOGGER(local, Log::Logger)
BOOST_LOG_GLOBAL_LOGGER(app, Log::Logger)
BOOST_LOG_GLOBAL_LOGGER(user, Log::Logger)
BOOST_LOG_GLOBAL_LOGGER(download, Log::Logger)
BOOST_LOG_GLOBAL_LOGGER(install, Log::Logger)

} // namespace UpdateManager
} // namespace Velmora

// Opens a record on one of the channel loggers above: UPDATER_LOG(download, info) << "text";
#define UPDATER_LOG(channel, level) \
    BOOST_LOG_SEV(::Velmora::UpdateManager::channel::get(), ::boost::log::trivial::level)
