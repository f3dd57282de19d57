#pragma once

#include <boost/filesystem/operations.hpp>

namespace Velmora {
namespace UpdateManager {

// Existence and type tests that answer "no" on a file system error instead of throwing.
// They query the file system; any thread.
inline bool Exists(const boost::filesystem::path& path)
{
    boost::system::error_code ignored;
    return boost::filesystem::exists(path, ignored);
}

inline bool IsRegularFile(const boost::filesystem::path& path)
{
    boost::system::error_code ignored;
    return boost::filesystem::is_regular_file(path, ignored);
}

} // namespace UpdateManager
} // namespace Velmora
