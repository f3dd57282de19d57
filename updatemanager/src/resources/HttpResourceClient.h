#pragma once

#include "resources/HttpClient.h"

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <string>

namespace Velmora {
namespace UpdateManager {

// Fetches a small JSON document (a resources document) whole into memory and parses it.
class HttpResourceClient : public HttpClient
{
public:
    // GETs `url` and parses the body into `tree`, which is written only when the parse
    // succeeds. True only when the document arrived whole and is valid JSON; after false,
    // GetResult tells a connection failure (4) from a bad or missing answer. `progress` is not
    // called. Blocks on the network; throws Poco::SyntaxException for an unparsable URL.
    bool Get(const std::string& url, boost::property_tree::ptree& tree, std::function<void(double)> progress);
};

} // namespace UpdateManager
} // namespace Velmora
