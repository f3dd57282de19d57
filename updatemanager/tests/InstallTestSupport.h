#pragma once

#include <boost/filesystem/path.hpp>

#include <sstream>
#include <string>

namespace InstallTest {

// A path as log messages quote it (between double quotes, '"' and '&' escaped with '&').
inline std::string Quoted(const boost::filesystem::path& path)
{
    std::ostringstream out;
    out << path;
    return out.str();
}

} // namespace InstallTest
