#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace Velmora {
namespace UpdateManager {

// The envelope of a resources document: {"total": N, "resources": [ {product}, ... ]}. Valid
// when "resources" holds at least one entry and exactly "total" of them; the first entry is the
// product's property object. No I/O except the log records and the Show dump.
class ProductResources
{
public:
    // Checks `document` (Init); never throws for a malformed document.
    explicit ProductResources(const boost::property_tree::ptree& document);

    // Envelope check; logs on the resources channel why a document is invalid.
    void Init(const boost::property_tree::ptree& document);

    // "/api/resources/soft/" + sku + "/" + platform + "/" + selector, nothing escaped.
    static std::string CreatePath(std::string sku, std::string platform, std::string selector);

    bool IsValidResources() const;
    // The first entry of "resources"; empty while invalid.
    const boost::property_tree::ptree& GetProductProperties() const;

    // Debugging dumps to standard output: the property object, or any tree with its name,
    // indented by `depth` blanks.
    void Show() const;
    void Show(const std::string& name, const boost::property_tree::ptree& tree, int depth) const;

private:
    bool mValid = false;
    boost::property_tree::ptree mProductProperties;
};

} // namespace UpdateManager
} // namespace Velmora
