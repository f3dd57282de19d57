// Downloads one file with the product download worker, as the updater does (download, then
// size and MD5 check), and prints the outcome, the wall time and the peak resident memory.
//
// download_bench URL OUTPUT_FILE EXPECTED_MD5
// Output: "status=S seconds=T peak_rss_kib=K"; exit status 0 when the download was verified.

#include "resources/Downloader.h"

#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s URL OUTPUT_FILE EXPECTED_MD5\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    Velmora::UpdateManager::DownloaderBackgrounder::Data data;
    data.url = argv[1];
    data.file = argv[2];
    data.checksum = argv[3];
    boost::filesystem::remove(data.file);
    // Without a file sink every record would go to the console.
    boost::log::core::get()->set_logging_enabled(false);

    const Clock::time_point start = Clock::now();
    int status = 0;
    {
        Velmora::UpdateManager::DownloaderBackgrounder worker("bench");
        worker.StartDownload(data);
        // The owner polls the worker the same way, from a timer.
        while (!worker.HasStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        status = worker.GetStatus();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("status=%d seconds=%.3f peak_rss_kib=%ld\n", status, seconds, usage.ru_maxrss);
    return status == 4 ? 0 : 1;
}
