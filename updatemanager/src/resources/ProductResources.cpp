/*
 * Validates the envelope of a resources document at construction and keeps a copy of its first
 * entry for GetProductProperties. The path builder and the tree dump are independent helpers.
 */
#include "resources/ProductResources.h"

#include "UpdateManagerLog.h"

#include <boost/property_tree/exceptions.hpp>

#include <iostream>

namespace Velmora {
namespace UpdateManager {

ProductResources::ProductResources(const boost::property_tree::ptree& document)
{
    Init(document);
}

// Neither mValid nor the stored properties is reset here, so calling Init again with an invalid
// document keeps the state from an earlier valid one.
void ProductResources::Init(const boost::property_tree::ptree& document)
{
    try
    {
        // A missing or non-integer "total", or a missing "resources", throws and is caught below,
        // leaving the object invalid.
        const int total = document.get<int>("total");
        // Copied, so the stored properties do not depend on `document` staying alive.
        const boost::property_tree::ptree entries = document.get_child("resources");
        const std::size_t count = entries.size();
        if (count == 0)
        {
            UPDATER_LOG(resources, warning) << "Resource is empty";
        }
        else if (count == static_cast<std::size_t>(total))
        {
            mValid = true;
            UPDATER_LOG(resources, debug) << "Parsing " << total << " resources";
            // The first child in document order; for a JSON array its key is empty.
            mProductProperties = entries.front().second;
        }
        else
        {
            UPDATER_LOG(resources, error) << "Invalid resources: " << "got " << count << " while "
                                          << "total indicates " << total;
        }
    }
    catch (const boost::property_tree::ptree_bad_path& e)
    {
        UPDATER_LOG(resources, error) << "Ptree bad path exception: " << e.what();
    }
    catch (const boost::property_tree::ptree_bad_data& e)
    {
        UPDATER_LOG(resources, error) << "Ptree bad data exception: " << e.what();
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(resources, error) << "STD exception " << e.what();
    }
    catch (...)
    {
        UPDATER_LOG(resources, error) << "unknown exception";
    }
}

std::string ProductResources::CreatePath(std::string sku, std::string platform, std::string selector)
{
    return "/api/resources/soft/" + sku + "/" + platform + "/" + selector;
}

bool ProductResources::IsValidResources() const
{
    return mValid;
}

const boost::property_tree::ptree& ProductResources::GetProductProperties() const
{
    return mProductProperties;
}

void ProductResources::Show() const
{
    Show("", mProductProperties, 0);
}

// Each level adds one blank; a leaf prints its value followed by an empty brace pair.
void ProductResources::Show(const std::string& name, const boost::property_tree::ptree& tree, int depth) const
{
    const std::string indent(static_cast<std::size_t>(depth), ' ');
    std::cout << indent << "+" << name << " : " << tree.data() << " {" << std::endl;
    for (const auto& child : tree)
        Show(child.first, child.second, depth + 1);
    std::cout << indent << "}" << std::endl;
}

} // namespace UpdateManager
} // namespace Velmora
