#pragma once

#include <atomic>
#include <memory>
#include <mutex>

// Lazily created process-wide instance of T, used as a base class of T itself
// (class CLog : public CSingleton<CLog>). getInstance may be called from any thread;
// the instance is published only after its constructor has finished.
template <typename T>
class CSingleton
{
public:
    // The one instance, created with `new T` on first use (under mMutex).
    static T* getInstance()
    {
        T* instance = m_pSingleton.load(std::memory_order_acquire);
        if (instance)
            return instance;
        std::lock_guard<std::mutex> lock(mMutex);
        instance = m_pSingleton.load(std::memory_order_relaxed);
        if (!instance)
        {
            instance = new T;
            m_pSingleton.store(instance, std::memory_order_release);
        }
        return instance;
    }

    // Deletes the instance now, if there is one; a later getInstance builds a new one.
    static void destroyInstance()
    {
        if (!m_pSingleton.load(std::memory_order_acquire))
            return;
        std::lock_guard<std::mutex> lock(mMutex);
        delete m_pSingleton.exchange(nullptr, std::memory_order_acq_rel);
    }

protected:
    CSingleton() = default;
    ~CSingleton() = default;

private:
    // Deletes an instance still held when static objects are destroyed.
    struct Reaper
    {
        ~Reaper() { delete m_pSingleton.exchange(nullptr); }
    };

    inline static std::atomic<T*> m_pSingleton{nullptr};
    inline static std::mutex mMutex;
    inline static Reaper sReaper;
};
