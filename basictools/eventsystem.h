#pragma once

#include <set>

namespace Velmora {

// Receives events of type E. notify runs synchronously on the thread that fired the event.
template <typename E>
class IEventListener
{
public:
    virtual ~IEventListener() = default;
    virtual void notify(const E& event) = 0;
};

// Holds (does not own) the listeners of one event type. No lock: add, remove and notify
// on one thread, and never add or remove from inside notify.
template <typename E>
class EventSource
{
public:
    virtual ~EventSource() { mListeners.clear(); }

    void AddListener(IEventListener<E>* listener) { mListeners.insert(listener); }
    void RemoveListener(IEventListener<E>* listener) { mListeners.erase(listener); }

    // Calls every listener in ascending order of its address; null entries are skipped.
    void NotifyListeners(const E& event)
    {
        for (IEventListener<E>* listener : mListeners)
            if (listener)
                listener->notify(event);
    }

private:
    std::set<IEventListener<E>*> mListeners;
};

} // namespace Velmora
