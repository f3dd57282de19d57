/*
 * Sets up Boost.Log for the update manager: one text file sink in the log folder, and seven global
 * loggers that tag each record with a channel prefix. Records are written with UPDATER_LOG, which
 * picks one of these loggers by name. InitLog adds the file sink, and Flush forces out any records
 * that sink still buffers.
 */
#include "UpdateManagerLog.h"

#include <boost/filesystem/operations.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>

#include <cstdlib>

namespace Velmora {
namespace UpdateManager {

namespace logging = boost::log;
namespace keywords = boost::log::keywords;

namespace Log {

Logger CreateLoggerWithChannel(const char* channel)
{
    // The "Channel" attribute is a std::string copy of the prefix. The format string prints it as
    // %Channel%.
    return Logger(keywords::channel = std::string(channel));
}

boost::filesystem::path GetLogDir()
{
    // dir always starts as "~/", so only HOME decides the result. With HOME=/home/u the result is
    // "/home/u/updatemanager/logs".
    std::string dir = "~/";
    const char* home = std::getenv("HOME");
    if (!dir.empty() && dir[0] == '~' && home)
        dir.replace(0, 1, home);
    return boost::filesystem::path(dir) / "updatemanager" / "logs";
}

void InitLog()
{
    const boost::filesystem::path dir = GetLogDir();
    // An existing folder is no error. Any other failure throws filesystem_error before a sink is
    // added.
    boost::filesystem::create_directories(dir);
    // Boost.Log replaces %N in the file name with the file's counter.
    const boost::filesystem::path pattern = dir / kFileFomatString;

    // Registering this formatter lets the %Severity% placeholder in the format string print
    // trivial severity levels.
    logging::register_simple_formatter_factory<logging::trivial::severity_level, char>("Severity");
    // The file rotates at 2097152 bytes and each midnight. New records are appended to an existing
    // file, rotated files are collected in dir under the max_size limit, and records below info
    // are dropped.
    logging::add_file_log(
        keywords::rotation_size = kFileRotationSize,
        keywords::file_name = pattern.string(),
        keywords::max_size = kFileMaxSize,
        keywords::time_based_rotation = logging::sinks::file::rotation_at_time_point(0, 0, 0),
        keywords::open_mode = std::ios_base::out | std::ios_base::app,
        keywords::format = kMessageFormatString,
        keywords::target = dir.string(),
        keywords::filter = logging::trivial::severity >= logging::trivial::info);
    // Adds the TimeStamp attribute that %TimeStamp% in the format needs.
    logging::add_common_attributes();

    UPDATER_LOG(app, info) << "======================================";
    UPDATER_LOG(app, info) << "=     UPDATE MANAGER LOG INIT        =";
    UPDATER_LOG(app, info) << "Current directory: " << boost::filesystem::current_path();
}

void Flush()
{
    logging::core::get()->flush();
}

} // namespace Log

// Boost.Log's global logger storage builds each logger on its first get().
BOOST_LOG_GLOBAL_LOGGER_INIT(internet, Log::Logger) { return Log::CreateLoggerWithChannel(Log::kInternetChannelPrefix); }
BOOST_LOG_GLOBAL_LOGGER_INIT(resources, Log::Logger) { return Log::CreateLoggerWithChannel(Log::kResourcesChannelPrefix); }
BOOST_LOG_GLOBAL_LOGGER_INIT(local, Log::Logger) { return Log::CreateLoggerWithChannel(Log::kLocalChannelPrefix); }
BOOST_LOG_GLOBAL_LOGGER_INIT(app, Log::Logger) { return Log::CreateLoggerWithChannel(Log::kApplicationChannelPrefix); }
BOOST_LOG_GLOBAL_LOGGER_INIT(user, Log::Logger) { return Log::CreateLoggerWithChannel(Log::kUserChannelPrefix); }
BOOST_LOG_GLOBAL_LOGGER_INIT(download, Log::Logger) { return Log::CreateLoggerWithChannel(Log::kDownloadChannelPrefix); }
BOOST_LOG_GLOBAL_LOGGER_INIT(install, Log::Logger) { return Log::CreateLoggerWithChannel(Log::kInstallChannelPrefix); }

} // namespace UpdateManager
} // namespace Velmora
