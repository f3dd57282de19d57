#pragma once

#include "ProductModel.h"
#include "UpdateManagerEvent.h"
#include "eventsystem.h"
#include "scanner/Scanner.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <set>
#include <string>

namespace Velmora {
namespace UpdateManager {

// Knows the products (installed version from the scanner, latest version from the resources
// server), moves them through their update statuses, starts downloads and installs and
// notifies listeners. Single-threaded: every operation runs on the owner's thread (the GUI
// thread in the application), and events are delivered there before the operation returns.
// Operations that refresh products make blocking HTTP requests.
class UpdateManager : public EventSource<ProductListChangedEvent>,
                      public EventSource<ProductChangedEvent>,
                      public EventSource<DownloadProgressEvent>
{
public:
    // Builds the scanner from `scannerDefinitionPath` (empty: finds nothing), then sets up the
    // log file. Throws when the log folder cannot be created.
    UpdateManager(const std::string& scannerDefinitionPath, const std::string& resourcesHost);
    // Deletes the install thread (joining it), then the products (each stops its worker).
    virtual ~UpdateManager();

    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    void SetAdditionalProducts(const std::set<std::string>& skus);
    void SetOnlineMode(bool online);

    // Full refresh of every locally found and additional product; drops products no longer found.
    void Update();
    // Refresh of one product; never drops products.
    void Update(const std::string& sku);
    // Merges descriptions into the product records, computes statuses, fires events.
    void Update(std::map<std::string, ProductDescription> descriptions);
    // Refresh of one product whose installed version the caller gives.
    void Create(const std::string& sku, const std::string& installedVersion);
    // Same as Update().
    void Create();

    // One description per SKU of `installedVersions`, completed from the server when online.
    std::map<std::string, ProductDescription> ProcessProductInfo(
        const std::map<std::string, std::string>& installedVersions);
    // Writes the product table on channel app.
    void LogData() const;

    // Throws std::out_of_range ("map::at:  key not found") when the SKU has no record.
    const ProductModel& GetProduct(const std::string& sku) const;
    // The record at `index` (0 to Count() - 1) in SKU order.
    const ProductModel& Product(int index) const;
    std::size_t Count() const { return mProducts.size(); }
    const std::map<std::string, ProductModel>& Products() const { return mProducts; }

    // Advances every product by one step: turns worker and install results into statuses.
    void ProcessState();
    // Handles at most one installer that the install thread has finished.
    void ProcessCompletedInstallers();

    // Starts every needed download and requests every available install.
    void LaunchDownload();
    // Starts the download of one product; `force` restarts it from scratch whatever its status.
    bool LaunchDownload(const std::string& sku, bool force);
    // Asks the product's worker to stop; `wait` returns only after the running download ended.
    bool StopDownload(const std::string& sku, bool wait);
    // Stops and waits, deletes the installer file and its confirm file, recomputes the status.
    bool CancelDownload(const std::string& sku);
    bool IsDownloading(const std::string& sku);
    // Requests the install of an available installer: silently through the privileged helper,
    // or by opening it for the user.
    bool LaunchInstall(const std::string& sku, bool silent);

    // Where the installer of `url` is stored: the Downloads folder and the URL's last segment.
    boost::filesystem::path GetOutputFileFromUrl(const std::string& url) const;

private:
    // Starts the product's worker on its installer and description; sets DownloadInProgress.
    void StartWorker(ProductModel& product);

    Scanner mScanner;
    std::string mResourcesHost;
    std::map<std::string, ProductModel> mProducts;
    std::set<std::string> mAdditionalProducts;
    bool mOnlineMode = true;
};

} // namespace UpdateManager
} // namespace Velmora
