/*
 * Implements the JSON fetch on top of HttpClient: Setup, then a HasBytesToRead and Read loop into
 * an in-memory buffer, then a parse once the whole body has arrived.
 */
#include "resources/HttpResourceClient.h"

#include "UpdateManagerLog.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace Velmora {
namespace UpdateManager {

bool HttpResourceClient::Get(const std::string& url, boost::property_tree::ptree& tree, std::function<void(double)>)
{
    std::stringstream body;
    Setup(url);
    if (!HasSetupSucceeded())
        return false;
    while (HasBytesToRead())
        Read(body);
    // Only result 1 means the body was read to its end; with 3 the transfer broke off, and the
    // partial text is not parsed.
    if (GetResult() != 1)
        return false;
    try
    {
        boost::property_tree::read_json(body, tree);
    }
    catch (const boost::property_tree::json_parser_error& e)
    {
        UPDATER_LOG(internet, error) << "Invalid json format Response";
        UPDATER_LOG(internet, error) << "Error: " << e.what();
        return false;
    }
    return true;
}

} // namespace UpdateManager
} // namespace Velmora
