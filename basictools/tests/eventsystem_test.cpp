/*
 * Tests EventSource with Recorder listeners, which log each value they get and append themselves
 * to a shared order list. The expectations are that a listener added twice or a null one is
 * delivered to once or not at all, that delivery follows listener address rather than insertion
 * order, that removing twice is harmless and that destroying a source calls no one.
 */
#include "eventsystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Ping
{
    int value;
};

struct Recorder : Velmora::IEventListener<Ping>
{
    // order is held by reference, so the recorders must not outlive the vector they are given.
    explicit Recorder(std::vector<const Recorder*>& order) : order(order) {}
    void notify(const Ping& event) override
    {
        values.push_back(event.value);
        order.push_back(this);
    }
    std::vector<const Recorder*>& order;
    std::vector<int> values;
};

} // namespace

TEST(EventSource, NotifiesEachListenerOnceInAddressOrder)
{
    std::vector<const Recorder*> order;
    // Array elements have increasing addresses, so pair[0] comes first in address order even
    // though it is added second.
    Recorder pair[2] = {Recorder(order), Recorder(order)};
    Velmora::EventSource<Ping> source;
    source.NotifyListeners(Ping{0}); // no listeners: nothing happens

    source.AddListener(&pair[1]);
    source.AddListener(&pair[0]);
    source.AddListener(&pair[1]);
    // The duplicate and the null are dropped, so each recorder receives 7 once.
    source.AddListener(nullptr);
    source.NotifyListeners(Ping{7});
    source.NotifyListeners(Ping{8});

    EXPECT_EQ(pair[0].values, (std::vector<int>{7, 8}));
    EXPECT_EQ(pair[1].values, (std::vector<int>{7, 8}));
    EXPECT_EQ(order, (std::vector<const Recorder*>{&pair[0], &pair[1], &pair[0], &pair[1]}));

    source.RemoveListener(&pair[0]);
    // Removing the same listener again changes nothing.
    source.RemoveListener(&pair[0]);
    source.NotifyListeners(Ping{9});
    EXPECT_EQ(pair[0].values.size(), 2u);
    EXPECT_EQ(pair[1].values.back(), 9);
}

TEST(EventSource, DestroyedSourceLeavesListenersAlone)
{
    std::vector<const Recorder*> order;
    Recorder listener(order);
    {
        Velmora::EventSource<Ping> source;
        source.AddListener(&listener);
    }
    // Destroying the source sends no event to its listener.
    EXPECT_TRUE(listener.values.empty());
}
