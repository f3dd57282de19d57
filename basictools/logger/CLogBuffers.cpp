/*
 * Moves log lines from producing threads to std::cout without making those threads wait. One array
 * holds kSlotCount rings plus a scratch area. Each thread claims a slot through FindSlot and
 * appends to its ring, advancing writePos. The writer thread started by StartWorkingThread runs
 * WriterLoop, copies the unread bytes in WritePass and advances readPos. StopWorkingThread sets
 * m_stop and waits for the writer through its future.
 */
#include "CLogBuffers.h"

#include "sharedobject.h"

#include <cstring>
#include <iostream>
#include <thread>

CLogBuffers::CLogBuffers()
    : m_modulePath(Velmora::GetDyLibFullPath()), m_buffer(new char[kBufferSize]())
{
}

CLogBuffers::~CLogBuffers()
{
    StopWorkingThread();
}

void CLogBuffers::StartWorkingThread()
{
    // The check and the start happen under one lock so that only one writer ever runs.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writer.valid())
        return;
    std::cout << "LOG - START THREAD " << m_modulePath << std::endl;
    // Cleared before launching, so the new writer does not see a stale stop request and exit after
    // one pass.
    m_stop = false;
    m_writer = std::async(std::launch::async, &CLogBuffers::WriterLoop, this);
}

void CLogBuffers::StopWorkingThread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_writer.valid())
        return;
    std::cout << "LOG - STOP THREAD asked " << m_modulePath << std::endl;
    m_stop = true;
    // get waits for WriterLoop to finish and leaves the future invalid, which lets a later
    // StartWorkingThread launch a new writer.
    m_writer.get();
    std::cout << "LOG FLUSH DONE " << m_modulePath << std::endl;
}

void CLogBuffers::WriteDataInBuffer(const char* data, int length)
{
    if (!data || length <= 0)
        return;
    // A longer line would not fit in a ring.
    if (length > kMaxLineBytes)
        length = kMaxLineBytes;

    // Called on every write, so a log after StopWorkingThread restarts the writer; the call takes
    // m_mutex each time.
    StartWorkingThread();

    Slot* slot = FindSlot();
    if (!slot)
    {
        // One write, so that the writer thread's output cannot come between the two lines.
        std::string text = "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED.\n";
        text.append(data, static_cast<size_t>(length));
        if (text.back() != '\n')
            text += '\n';
        std::cout << text << std::flush;
        return;
    }

    char* ring = m_buffer.get() + kRingSize * (slot - m_slots);
    const int64_t w = slot->writePos.load(std::memory_order_relaxed);
    const int64_t r = slot->readPos.load(std::memory_order_acquire);
    const int64_t n = w + length;
    // Warns when the new bytes would pass the reader's unread position, whether or not the ring
    // has wrapped; the bytes are written anyway.
    if ((w < r && n > r) || (r < w && n > r + kRingSize))
        std::cout << " [WRITE] Writing too fast, no time to read ! Msg: "
                  << std::string(data, static_cast<size_t>(length)) << std::endl;

    if (n <= kRingSize)
    {
        std::memcpy(ring + w, data, static_cast<size_t>(length));
        slot->writePos.store(n, std::memory_order_release);
    }
    else
    {
        // Wrap-around: with w = 9990 and length 20, ten bytes go to the end, ten go to the start,
        // and writePos becomes 10.
        const int64_t tail = kRingSize - w;
        std::memcpy(ring + w, data, static_cast<size_t>(tail));
        std::memcpy(ring, data + tail, static_cast<size_t>(length - tail));
        slot->writePos.store(length - tail, std::memory_order_release);
    }
}

CLogBuffers::Slot* CLogBuffers::FindSlot()
{
    const pthread_t self = pthread_self();
    for (Slot& slot : m_slots)
    {
        pthread_t owner = slot.owner.load(std::memory_order_acquire);
        // A default-constructed pthread_t marks an unclaimed slot.
        if (owner == pthread_t())
        {
            // Claim the free slot; when another thread wins the race, the slot is theirs.
            if (!slot.owner.compare_exchange_strong(owner, self, std::memory_order_acq_rel))
                continue;
            // Set after the owner, so WritePass only looks at claimed rings.
            slot.inUse.store(true, std::memory_order_release);
            return &slot;
        }
        if (pthread_equal(owner, self))
            return &slot;
    }
    return nullptr;
}

void CLogBuffers::WriterLoop()
{
    // The flag is read before each pass, so one more full pass follows once stop is seen, which
    // drains lines written before the stop.
    bool stop = m_stop.load();
    WritePass();
    while (!stop)
    {
        std::this_thread::sleep_for(kWriterPeriod);
        stop = m_stop.load();
        WritePass();
    }
}

void CLogBuffers::WritePass()
{
    char* scratch = m_buffer.get() + kScratchOffset;
    for (int i = 0; i < kSlotCount; ++i)
    {
        Slot& slot = m_slots[i];
        if (!slot.inUse.load(std::memory_order_acquire))
            continue;
        const int64_t w = slot.writePos.load(std::memory_order_acquire);
        const int64_t r = slot.readPos.load(std::memory_order_relaxed);
        if (w == r)
            continue;

        const char* ring = m_buffer.get() + kRingSize * i;
        std::memset(scratch, 0, static_cast<size_t>(kRingSize));
        int64_t copied = 0;
        // The unread bytes are either one run (w > r) or the tail from r plus the head up to w.
        if (w > r)
        {
            copied = w - r;
            std::memcpy(scratch, ring + r, static_cast<size_t>(copied));
        }
        else
        {
            const int64_t tail = kRingSize - r;
            std::memcpy(scratch, ring + r, static_cast<size_t>(tail));
            std::memcpy(scratch + tail, ring, static_cast<size_t>(w));
            copied = tail + w;
        }
        // readPos is published before writing, so the ring space is freed as soon as the bytes sit
        // in scratch.
        slot.readPos.store(w, std::memory_order_release);
        // Written by its length, so that a zero byte inside a line does not cut the rest.
        std::cout.write(scratch, static_cast<std::streamsize>(copied));
        std::cout.flush();
    }
}
