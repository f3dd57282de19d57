#include "bundleinfo.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>

namespace Velmora {
namespace SharedObject {

namespace {

// An XML property list keeps its top dictionary as alternating <key> and value elements;
// the value of a key is the next element after it.
std::optional<std::string> FindStringValue(const boost::property_tree::ptree& dict, const std::string& key)
{
    for (auto it = dict.begin(); it != dict.end(); ++it)
    {
        if (it->first != "key" || it->second.data() != key)
            continue;
        auto value = std::next(it);
        while (value != dict.end() && value->first == "<xmlcomment>")
            ++value;
        if (value == dict.end() || value->first != "string")
            return std::nullopt;
        return value->second.data();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ReadBundleVersionString(const std::string& bundlePath)
{
    if (bundlePath.empty())
        return std::nullopt;
    std::ifstream in(bundlePath + "/Contents/Info.plist", std::ios::binary);
    if (!in)
        return std::nullopt;
    try
    {
        boost::property_tree::ptree plist;
        boost::property_tree::read_xml(in, plist);
        const auto dict = plist.get_child_optional("plist.dict");
        if (!dict)
            return std::nullopt;
        return FindStringValue(*dict, "CFBundleVersion");
    }
    catch (const std::exception&)
    {
        // Malformed XML, or a directory named Info.plist (the read fails).
        return std::nullopt;
    }
}

} // namespace SharedObject
} // namespace Velmora
