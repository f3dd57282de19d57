#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace Velmora {
namespace UpdateManager {

// A blocking FIFO shared between threads. Every operation takes the queue's own lock for the
// duration of one push, test or pop only; any thread may call any of them.
template <typename T>
class SharedQueue
{
public:
    // Appends `element` at the back and wakes one waiter.
    void Push(T element)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(std::move(element));
        mCondition.notify_one();
    }

    // Blocks until the queue holds an element, then moves the oldest one into `element`.
    void WaitAndPop(T& element)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return !mQueue.empty(); });
        element = std::move(mQueue.front());
        mQueue.pop_front();
    }

    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mQueue.empty();
    }

    // Drops the oldest element, if any.
    void PopFront()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mQueue.empty())
            mQueue.pop_front();
    }

private:
    std::deque<T> mQueue;
    mutable std::mutex mMutex;
    std::condition_variable mCondition;
};

} // namespace UpdateManager
} // namespace Velmora
