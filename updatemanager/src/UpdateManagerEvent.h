#pragma once

#include <string>

namespace Velmora {
namespace UpdateManager {

// A product's status changed, or a product was added or its install processed.
struct ProductChangedEvent
{
    std::string sku;
};

// Fired once at the end of every product update.
struct ProductListChangedEvent
{
};

// Download progress: `progress` is a fraction while downloading, 100.0 once completed.
struct DownloadProgressEvent
{
    std::string sku;
    double progress;
    bool completed;
};

} // namespace UpdateManager
} // namespace Velmora
