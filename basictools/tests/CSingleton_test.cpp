/*
 * Checks that getInstance builds a single shared instance under concurrent first use, and that
 * destroyInstance deletes it once and allows a new build; global atomic counters count
 * constructions and destructions. A second test checks that GetDyLibFullPath names the test
 * executable.
 */
#include "CSingleton.h"
#include "sharedobject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The counters are global because getInstance, not the test, builds and deletes Counted.
std::atomic<int> gConstructed{0};
std::atomic<int> gDestroyed{0};

class Counted : public CSingleton<Counted>
{
public:
    Counted()
    {
        // Widen the window in which a second thread could build another instance.
        std::this_thread::yield();
        ++gConstructed;
    }
    ~Counted() { ++gDestroyed; }
};

} // namespace

TEST(CSingleton, ConcurrentFirstUseBuildsOneInstance)
{
    std::atomic<bool> go{false};
    std::vector<Counted*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread spins until go is set, so all of them reach getInstance at about the
            // same time.
            while (!go)
                std::this_thread::yield();
            seen[i] = Counted::getInstance();
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(gConstructed, 1);
    for (Counted* p : seen)
        EXPECT_EQ(p, seen[0]);

    Counted::destroyInstance();
    EXPECT_EQ(gDestroyed, 1);
    // With no instance left, gDestroyed stays at 1.
    Counted::destroyInstance(); // nothing left to delete
    EXPECT_EQ(gDestroyed, 1);
    // After destruction, getInstance builds a new instance, so the construction count reaches 2.
    Counted::getInstance();
    EXPECT_EQ(gConstructed, 2);
    Counted::destroyInstance();
}

TEST(GetDyLibFullPath, NamesTheModuleHoldingTheCode)
{
    const std::string path = Velmora::GetDyLibFullPath();
    EXPECT_EQ(path.find("/./"), std::string::npos);
    // The code runs inside the test executable, so that is the module named.
    EXPECT_NE(path.find("basictools_tests"), std::string::npos) << path;
}
