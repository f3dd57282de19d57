#pragma once

#include <boost/filesystem/directory.hpp>

#include <string>

namespace Velmora {
namespace UpdateManager {

// Tells whether a directory entry is a regular file (following symbolic links) whose
// extension, the text after the last "." of its path, equals the wanted one exactly (letter
// case included; given without its dot). Logs one line on the install channel per regular
// file examined. Does I/O (stats the entry).
class HasExtensionPredicate
{
public:
    explicit HasExtensionPredicate(const std::string& extension);
    bool operator()(const boost::filesystem::directory_entry& entry) const;

private:
    std::string mExtension;
};

} // namespace UpdateManager
} // namespace Velmora
