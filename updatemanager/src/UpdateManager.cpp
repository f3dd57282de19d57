/*
 * Keeps the map of products the update manager knows, keyed by SKU, and refreshes it from the
 * installed-product scanner and, in online mode, from the resources server. Each refresh builds a
 * map of SKU to local version, turns it into descriptions through ProcessProductInfo, and passes
 * them to the private Update, which adds new products or refreshes the installer state of existing
 * ones, then logs the map and notifies listeners. Only the full Update removes products that are
 * no longer reported. SetAdditionalProducts and SetOnlineMode take effect on the next refresh.
 */
#include "UpdateManager.h"

#include "CTiming.h"
#include "UpdateManagerLog.h"
#include "location.h"
#include "resources/HttpResourceClient.h"
#include "resources/InstallThread.h"
#include "resources/ProductResources.h"

#include <Poco/Exception.h>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>

#include <stdexcept>

namespace Velmora {
namespace UpdateManager {

namespace {

// Result code of the HTTP client for a connection or protocol failure.
constexpr int kConnectionError = 4;

} // namespace

UpdateManager::UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost)
    : mScanner(scannerDefinitionPath), mResourcesHost(resourcesHost)
{
    Log::InitLog();
    UPDATER_LOG(app, info) << "Initialize UpdateManager";
}

UpdateManager::~UpdateManager()
{
    UPDATER_LOG(app, info) << "Terminate UpdateManager";
    // Joins the install thread before the products whose installers it may be running go away.
    CSingleton<InstallThread>::destroyInstance();
}

void UpdateManager::SetAdditionalProducts(const std::set<std::string>& skus)
{
    mAdditionalProducts = skus;
}

void UpdateManager::SetOnlineMode(bool online)
{
    mOnlineMode = online;
}

void UpdateManager::Update()
{
    UPDATER_LOG(app, info) << "Create update manager data";
    // emplace leaves a scanned version in place, so an additional SKU that is also installed keeps
    // its real version.
    std::map<std::string, std::string> installed = mScanner.Scan();
    for (const std::string& sku : mAdditionalProducts)
        installed.emplace(sku, "not_installed");
    std::map<std::string, ProductDescription> descriptions = ProcessProductInfo(installed);
    // Products absent from the new descriptions are erased, dropping that map entry's share of the
    // download worker.
    for (auto it = mProducts.begin(); it != mProducts.end();)
        it = descriptions.count(it->first) ? std::next(it) : mProducts.erase(it);
    Update(std::move(descriptions));
}

void UpdateManager::Update(const std::string& sku)
{
    std::map<std::string, std::string> installed;
    // An empty SKU in the result means the scanner did not find the product; it is then used only
    // if listed as additional, otherwise the map stays empty and the refresh changes no product
    // but still logs and notifies.
    const std::pair<std::string, std::string> found = mScanner.Scan(sku);
    if (!found.first.empty())
        installed.insert(found);
    else if (mAdditionalProducts.count(sku))
        installed[sku] = "not_installed";
    Update(ProcessProductInfo(installed));
}

void UpdateManager::Create(const std::string& sku, const std::string& installedVersion)
{
    // Uses the given version directly instead of scanning.
    Update(ProcessProductInfo({{sku, installedVersion}}));
}

void UpdateManager::Create()
{
    Update();
}

std::map<std::string, ProductDescription> UpdateManager::ProcessProductInfo(
    const std::map<std::string, std::string>& installedVersions)
{
    CTiming timing("ProcessProductInfo", true);
    UPDATER_LOG(resources, info) << "Getting descriptions for all products";

    // Every SKU first gets a bare description holding only its SKU and local version, so offline
    // mode and any failed lookup still leave an entry.
    std::map<std::string, ProductDescription> result;
    for (const auto& [sku, version] : installedVersions)
    {
        ProductDescription bare;
        bare.sku = sku;
        bare.localVersion = version;
        result[sku] = bare;
    }
    if (!mOnlineMode)
        return result;

    HttpResourceClient client;
    for (const auto& [sku, version] : installedVersions)
    {
        // One request per SKU, for its latest mac resources.
        const std::string url = mResourcesHost + ProductResources::CreatePath(sku, "mac", "latest");
        boost::property_tree::ptree tree;
        bool received = false;
        try
        {
            received = client.Get(url, tree, {});
        }
        catch (const Poco::Exception& e)
        {
            // A host setting that makes no URL is as good as no server at all.
            UPDATER_LOG(resources, error) << "Could not connect to resources server: " << e.displayText();
            // break stops asking about the remaining SKUs, which keep their bare descriptions.
            break;
        }
        if (received)
        {
            ProductResources resources(tree);
            if (resources.IsValidResources())
            {
                const boost::property_tree::ptree properties = resources.GetProductProperties();
                ProductDescription description;
                // When Create fails, the bare description from above is kept.
                if (ProductDescriptionFactory().Create(sku, version, properties, description))
                    result[sku] = description;
                else
                    UPDATER_LOG(resources, warning)
                        << "Could not get product information for " << sku << ": invalid description data";
            }
            else
            {
                UPDATER_LOG(resources, warning)
                    << "Could not get product information for " << sku << ": invalid resource data";
            }
        }
        else if (client.GetResult() == kConnectionError)
        {
            // A connection failure ends the loop like an exception does; other failed replies only
            // skip this SKU.
            UPDATER_LOG(resources, error) << "Could not connect to resources server.";
            break;
        }
        else
        {
            UPDATER_LOG(resources, warning) << "Could not get product information for " << sku
                                            << ": invalid response (no response or invalid json format)";
        }
    }
    return result;
}

void UpdateManager::Update(std::map<std::string, ProductDescription> descriptions)
{
    for (const auto& [sku, description] : descriptions)
    {
        CTiming timing("Compute status " + sku, true);
        auto found = mProducts.find(sku);
        if (found == mProducts.end())
        {
            // Constructing the model starts the product's download worker; the copy stored in the
            // map below shares it, so it outlives this local.
            ProductModel product(description);
            product.installer = Installer(description.permalink, GetOutputFileFromUrl(description.permalink),
                                          UpdateStatus::Unknown, description.localVersion, description.version);
            // Only an UpdateNeeded status becomes OsNotSupported when the OS is unsupported; other
            // statuses are left as they are.
            if (product.installer.GetStatus() == UpdateStatus::UpdateNeeded && !description.IsOsSupported())
                product.installer.SetStatus(UpdateStatus::OsNotSupported);
            mProducts[sku] = product;
            // Only new products raise a per-product event; the list event at the end is sent once
            // per refresh, even when nothing changed.
            EventSource<ProductChangedEvent>::NotifyListeners(ProductChangedEvent{sku});
            continue;
        }

        ProductModel& product = found->second;
        product.description = description;
        Installer& installer = product.installer;
        const UpdateStatus status = installer.GetStatus();
        // While downloading, paused or installing, the installer keeps its current URL and file
        // even if the permalink changed, so the running work is not redirected.
        const bool busy = status == UpdateStatus::DownloadInProgress || status == UpdateStatus::DownloadPaused ||
                          status == UpdateStatus::InstallerStart || status == UpdateStatus::InstallInProgress;
        if (description.permalink != installer.GetDownloadURL() && !busy)
            installer.SetURLAndFile(description.permalink, GetOutputFileFromUrl(description.permalink));
        // Status is recomputed from the new local and latest versions whether or not the URL was
        // replaced.
        installer.ComputeStatus(description.localVersion, description.version);
        if (installer.GetStatus() == UpdateStatus::UpdateNeeded && !description.IsOsSupported())
            installer.SetStatus(UpdateStatus::OsNotSupported);
    }
    LogData();
    EventSource<ProductListChangedEvent>::NotifyListeners(ProductListChangedEvent{});
}

void UpdateManager::LogData() const
{
    UPDATER_LOG(app, info) << "Local computed data:";
    for (const auto& [sku, product] : mProducts)
    {
        const ProductDescription& d = product.description;
        UPDATER_LOG(app, info) << "  " << d.name;
        UPDATER_LOG(app, info) << "\tURL:            " << d.permalink;
        UPDATER_LOG(app, info) << "\tLatest Version: " << d.version;
        UPDATER_LOG(app, info) << "\tSKU:            " << d.sku;
        UPDATER_LOG(app, info) << "\tInstaller URL:           " << product.installer.GetDownloadURL();
        UPDATER_LOG(app, info) << "\tInstaller file:          " << product.installer.GetFile();
        UPDATER_LOG(app, info) << "\tInstaller status:        " << ToString(product.installer.GetStatus());
        UPDATER_LOG(app, info) << "\tLocal version: " << d.localVersion;
    }
}

const ProductModel& UpdateManager::GetProduct(const std::string& sku) const
{
    const auto found = mProducts.find(sku);
    // Same exception type as map::at, so callers can handle a missing SKU the same way.
    if (found == mProducts.end())
        throw std::out_of_range("map::at:  key not found");
    return found->second;
}

const ProductModel& UpdateManager::Product(int index) const
{
    // Counts entries in key order, so index 0 is the product with the smallest SKU string.
    return std::next(mProducts.begin(), index)->second;
}

} // namespace UpdateManager
} // namespace Velmora
