#pragma once

#include "resources/Downloader.h"
#include "resources/Installer.h"
#include "resources/ProductDescription.h"

#include <memory>

namespace Velmora {
namespace UpdateManager {

// One product of the update manager. Copies share the download worker, which lives until the
// last copy holding it is destroyed (its destructor stops the worker).
struct ProductModel
{
    // Placeholder inside the product map before assignment: no worker.
    ProductModel() = default;
    // Copies the description and starts a download worker named after the product.
    explicit ProductModel(const ProductDescription& productDescription)
        : description(productDescription),
          downloader(std::make_shared<DownloaderBackgrounder>(productDescription.name))
    {
    }

    ProductDescription description;
    Installer installer;
    std::shared_ptr<DownloaderBackgrounder> downloader;
};

} // namespace UpdateManager
} // namespace Velmora
