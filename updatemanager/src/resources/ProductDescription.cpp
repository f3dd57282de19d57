/*
 * Turns dotted versions into comparable 64-bit numbers, uses them to check the running OS against
 * a product's platform limits, and fills a ProductDescription from a resources property tree.
 * IsOsSupported rebuilds the OS version as text so that it goes through the same conversion as the
 * limits.
 */
#include "resources/ProductDescription.h"

#include "resources/OsVersion.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <iostream>
#include <vector>

namespace Velmora {
namespace UpdateManager {

std::uint64_t ProductDescription::StringVersionToInt(const std::string& version)
{
    std::vector<std::string> parts;
    // Example: "10.14.6" splits into three parts and yields 10<<48 | 14<<32 | 6<<16. "10" has one
    // part and yields 0, and "10..6" fails on its empty part.
    boost::algorithm::split(parts, version, boost::algorithm::is_any_of("."));
    if (parts.size() < 2)
        return 0;
    std::uint64_t result = 0;
    // The loop always runs four rounds, so a three-part version is shifted as if its fourth part
    // were 0, and versions of different lengths compare correctly.
    for (std::size_t i = 0; i < 4; ++i)
    {
        unsigned short component = 0;
        // The conversion rejects text such as "70000" or "6b", and that makes the whole result 0.
        if (i < parts.size() && !boost::conversion::try_lexical_convert(parts[i], component))
            return 0;
        result = (result << 16) | component;
    }
    return result;
}

bool ProductDescription::IsOsSupported() const
{
    const OsVersion running = GetOsVersion();
    const std::uint64_t os = StringVersionToInt(std::to_string(running.major) + "." +
                                                std::to_string(running.minor) + "." +
                                                std::to_string(running.bugFix));
    // Only 0.0.0, the value when the OS version cannot be learnt, converts to 0, and it counts as
    // supported.
    if (os == 0)
        return true;
    bool supported = true;
    // A minimum that fails to convert becomes 0, which every OS version meets.
    if (!platformMinVersion.empty())
        supported = os >= StringVersionToInt(platformMinVersion);
    if (!platformMaxVersion.empty())
    {
        // One more component 65535 makes the maximum inclusive at its own precision.
        const std::uint64_t max = StringVersionToInt(platformMaxVersion + "." + std::to_string(65535));
        supported = supported && max >= os;
    }
    return supported;
}

bool ProductDescriptionFactory::Create(const std::string& sku, const std::string& localVersion,
                                       const boost::property_tree::ptree& properties,
                                       ProductDescription& description)
{
    try
    {
        // A missing "product_sku" throws into the catch; a different sku returns before any field
        // is written.
        if (properties.get<std::string>("product_sku") != sku)
            return false;
        description.sku = sku;
        description.localVersion = localVersion;
        description.name = properties.get<std::string>("name");
        description.permalink = properties.get<std::string>("permalink");
        description.version = properties.get<std::string>("version");
        description.productPageLink = properties.get<std::string>("links.product_page.href", "");
        // The product page falls back to "resources_site_link", which is then required.
        if (description.productPageLink.empty())
            description.productPageLink = properties.get<std::string>("resources_site_link");
        description.platformMinVersion = properties.get<std::string>("platform_min_version", "");
        description.platformMaxVersion = properties.get<std::string>("platform_max_version", "");
        description.platformDisplayVersion = properties.get<std::string>("platform_display_version", "");
        // get_optional yields nothing both for a missing size and for text that is not an unsigned
        // number, so both give 0 instead of failing.
        description.size = properties.get_optional<std::uint64_t>("size").value_or(0);
        description.checksum = properties.get<std::string>("checksum", "");
        return true;
    }
    catch (const std::exception& e)
    {
        std::cout << e.what() << std::endl;
        return false;
    }
}

} // namespace UpdateManager
} // namespace Velmora
