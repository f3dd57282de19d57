#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

namespace Velmora {
namespace UpdateManager {

// What the resources server says about one product, plus the version installed here.
struct ProductDescription
{
    std::string localVersion;           // installed version, or "not_installed"
    std::string name;
    std::string sku;
    std::string version;                // latest published version
    std::string permalink;              // address of the installer disk image
    std::string productPageLink;
    std::string platformMinVersion;     // empty: no lower limit
    std::string platformMaxVersion;     // empty: no upper limit; inclusive at its own precision
    std::string platformDisplayVersion;
    std::uint64_t size = 0;             // installer size in bytes
    std::string checksum;               // MD5 of the installer, lower-case hex

    // A dotted version of up to four 16-bit components as one comparable number
    // (a.b.c.d -> a<<48 | b<<32 | c<<16 | d; missing c, d count as 0, parts past the fourth are
    // ignored). 0 when the text holds fewer than two parts or a part is not a 16-bit number.
    // Pure; never throws.
    static std::uint64_t StringVersionToInt(const std::string& version);

    // Whether the running OS lies within the platform limits. Queries the OS version on every
    // call (see OsVersion.h); an unknown OS version is always supported.
    bool IsOsSupported() const;
};

// Builds a ProductDescription from the property object of a resources document.
class ProductDescriptionFactory
{
public:
    // Fills `description` from `properties` for `sku`. False when "product_sku" differs from
    // `sku` (description untouched, nothing reported) or a required member is missing (the
    // lookup's message goes to standard output; fields set before stay set).
    virtual bool Create(const std::string& sku, const std::string& localVersion,
                        const boost::property_tree::ptree& properties, ProductDescription& description);
};

} // namespace UpdateManager
} // namespace Velmora
