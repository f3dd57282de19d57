/*
 * Reads a JSON scanner definition that maps each product sku to rules for finding its installed
 * version, builds one version finder per rule, and answers lookups for one sku or for all of them.
 * Load runs once from the constructor, and its result is kept in mInitialized. Entries that lack a
 * name, sku or rules are skipped with a warning while the rest still load. Scan asks each
 * product's finder set for a version and reports only the versions it found.
 */
#include "scanner/Scanner.h"

#include "UpdateManagerLog.h"

#include "CTiming.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

namespace Velmora {
namespace UpdateManager {

namespace pt = boost::property_tree;

namespace {

// Widens byte by byte: the registry texts of a definition are plain ASCII.
std::wstring Widen(const std::string& text)
{
    // Each byte becomes one wide character, so non-ASCII bytes are not decoded as UTF-8.
    return std::wstring(text.begin(), text.end());
}

} // namespace

Scanner::Scanner(const boost::filesystem::path& definitionPath)
{
    mInitialized = Load(definitionPath);
}

bool Scanner::Load(const boost::filesystem::path& definitionPath)
{
    // An empty path skips this check, then fails to open and is reported as a read error below.
    if (!definitionPath.empty() && !boost::filesystem::exists(definitionPath))
    {
        UPDATER_LOG(local, error) << "Could not find scanner definition file: " << definitionPath.string();
        return false;
    }

    pt::ptree definition;
    try
    {
        // The reader is given a stream, not a file name, so its messages name
        // "<unspecified file>". It does not check the stream itself (an unopened one reads as
        // empty input), so a stream that failed to open is reported as its read error here.
        boost::filesystem::ifstream in(definitionPath);
        if (!in)
            throw pt::json_parser_error("read error", std::string(), 0);
        pt::read_json(in, definition);
    }
    catch (const pt::json_parser_error& e)
    {
        UPDATER_LOG(local, error) << " Caught exception while parsing json file " << definitionPath.string()
                                  << " for the following reason:\n" << e.what();
        return false;
    }

    const pt::ptree* products = nullptr;
    try
    {
        // A definition without "scanner" still counts as loaded, with no products.
        products = &definition.get_child("scanner");
    }
    catch (const pt::ptree_error& e)
    {
        UPDATER_LOG(local, error) << "'scanner' node not found in scanner definition file: " << e.what();
        return true;
    }

    for (const pt::ptree::value_type& entry : *products)
    {
        // Declared outside the try so the warning can name the product when a later member is
        // missing; it stays empty when "name" itself is absent.
        std::string name;
        try
        {
            name = entry.second.get<std::string>("name");
            const std::string sku = entry.second.get<std::string>("sku");
            const pt::ptree& rules = entry.second.get_child("rules");
            // Runs only after all three members are read, so a broken entry adds nothing.
            AddProduct(sku, rules);
        }
        catch (const pt::ptree_error& e)
        {
            UPDATER_LOG(local, warning) << "Bad scanner definition for product '" << name << "': " << e.what();
        }
    }
    return true;
}

void Scanner::AddProduct(const std::string& sku, const pt::ptree& rules)
{
    // operator[] creates the sku's set on first use, and entries that repeat a sku pool their
    // rules in one set.
    VersionFinderSet& finders = mProducts[sku];
    for (const pt::ptree::value_type& rule : rules)
    {
        // Each rule is an object whose first member names its kind, e.g. {"file": path}; any
        // further members are ignored.
        if (rule.second.empty())
            continue;
        const std::string& kind = rule.second.begin()->first;
        const pt::ptree& value = rule.second.begin()->second;

        std::unique_ptr<VersionFinder> finder;
        if (kind == "file")
        {
            finder = std::make_unique<FileVersionFinder>(value.data());
        }
        else if (kind == "regkey")
        {
            // A regkey value is an array of two or three strings, with the third defaulting to
            // empty.
            if (value.size() == 2 || value.size() == 3)
            {
                auto text = value.begin();
                const std::wstring key = Widen((text++)->second.data());
                const std::wstring second = Widen((text++)->second.data());
                const std::wstring third = text != value.end() ? Widen(text->second.data()) : std::wstring();
                finder = std::make_unique<RegKeyVersionFinder>(key, second, third);
            }
            else
            {
                UPDATER_LOG(local, warning) << "Missing a string in  RegkeyVersionFinder definition in json'" << kind
                                            << "'";
            }
        }

        // Unknown kinds and malformed regkey arrays leave finder empty and are skipped; a
        // malformed regkey writes both warnings.
        if (finder)
            finders.mFinders.push_back(std::move(finder));
        else
            UPDATER_LOG(local, warning) << "Could not add Unknown Rule '" << kind << "'";
    }
    UPDATER_LOG(local, info) << "Product " << sku << " has " << finders.mFinders.size()
                             << " rules to find the product";
}

std::pair<std::string, std::string> Scanner::Scan(const std::string& sku)
{
    UPDATER_LOG(local, info) << "Searching for " << sku;
    std::pair<std::string, std::string> result;
    const auto product = mProducts.find(sku);
    if (product != mProducts.end())
    {
        std::string version;
        bool found = false;
        // Get fills version and found. An unknown sku, or one whose finders find nothing, returns
        // a pair of empty strings.
        product->second.Get(version, found);
        if (found)
            result = {sku, version};
    }
    UPDATER_LOG(local, info) << "Found " << result.first << "/" << result.second;
    return result;
}

std::map<std::string, std::string> Scanner::Scan()
{
    const CTiming timing("Complete Scan", true);  // writes its line when the scan returns
    UPDATER_LOG(local, info) << "FULL SCAN";
    std::map<std::string, std::string> result;
    // Products are visited in sku order, and products without a found version are left out of the
    // map.
    for (const auto& product : mProducts)
    {
        std::string version;
        bool found = false;
        product.second.Get(version, found);
        if (found)
            result[product.first] = version;
    }
    return result;
}

} // namespace UpdateManager
} // namespace Velmora
