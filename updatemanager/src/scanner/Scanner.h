#pragma once

#include "scanner/VersionFinder.h"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include <map>
#include <string>
#include <utility>

namespace Velmora {
namespace UpdateManager {

// Finds which products are installed, and in which version, from a JSON definition file that
// lists per SKU the places where the product's application bundle may be. Loaded once, on
// construction; not thread-safe (one owner thread). Logs on channel local.
class Scanner
{
public:
    // Loads the definition at `definitionPath` (see Load). An empty path loads nothing.
    // Throws boost::filesystem::filesystem_error when the path's existence cannot be tested.
    explicit Scanner(const boost::filesystem::path& definitionPath);

    // Reads the definition file and adds its products. False, with an error record, when the
    // file is missing, cannot be read or is not JSON; true otherwise, also when the file has
    // no "scanner" member (no products then). Bad entries and rules are logged and skipped.
    bool Load(const boost::filesystem::path& definitionPath);

    bool IsInitialized() const { return mInitialized; }
    bool HasDefinition(const std::string& sku) const { return mProducts.count(sku) != 0; }

    // Adds a finder to the set of `sku` for each usable rule of `rules` (a "rules" node).
    // The SKU has an entry afterwards, even when no rule was usable.
    void AddProduct(const std::string& sku, const boost::property_tree::ptree& rules);

    // The SKU and its version text when the product exists on this computer ("unknown" when
    // its version cannot be read); two empty texts when it is not found. Queries the file
    // system; lets a finder's filesystem_error through.
    std::pair<std::string, std::string> Scan(const std::string& sku);

    // SKU -> version text for every product found, as Scan(sku) would report it.
    std::map<std::string, std::string> Scan();

private:
    std::map<std::string, VersionFinderSet> mProducts;
    bool mInitialized = false;
};

} // namespace UpdateManager
} // namespace Velmora
