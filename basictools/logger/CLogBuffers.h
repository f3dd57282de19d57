#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

// The writer part of the log engine: one ring of bytes per logging thread and a background
// writer thread that copies what the rings hold to std::cout every 200 ms.
//
// Each ring has one producer (the thread that claimed its slot) and one consumer (the writer
// thread); a logging thread never waits for output. A thread keeps its slot for the life of
// the object, so at most kSlotCount threads write through the rings; later threads write
// straight to std::cout with a warning.
class CLogBuffers
{
public:
    static constexpr int kSlotCount = 20;
    static constexpr int64_t kRingSize = 10000;
    static constexpr int kMaxLineBytes = 9999;
    static constexpr std::chrono::milliseconds kWriterPeriod{200};

    CLogBuffers(const CLogBuffers&) = delete;
    CLogBuffers& operator=(const CLogBuffers&) = delete;

    // Starts the writer thread unless it runs ("LOG - START THREAD <module path>" on std::cout).
    // Any thread.
    void StartWorkingThread();
    // Asks the writer thread to stop and waits for it; its last pass empties every ring.
    // Writes "LOG - STOP THREAD asked ..." and "LOG FLUSH DONE ..." when a writer was running.
    // Any thread but the writer.
    void StopWorkingThread();
    // Copies `length` bytes (at most kMaxLineBytes are kept) into the calling thread's ring,
    // claiming a free slot on its first call, and makes sure the writer runs. No I/O unless
    // the ring overruns or no slot is left (then warnings go to std::cout). Any thread.
    void WriteDataInBuffer(const char* data, int length);

protected:
    CLogBuffers();
    // Stops the writer (if still running) and frees the rings.
    ~CLogBuffers();

    // Path of the module file holding the engine, shown in the start and stop messages.
    const std::string& modulePath() const { return m_modulePath; }

private:
    struct Slot
    {
        std::atomic<pthread_t> owner{pthread_t()};  // empty until a thread claims the slot
        std::atomic<bool> inUse{false};
        std::atomic<int64_t> readPos{0};
        std::atomic<int64_t> writePos{0};
    };

    static constexpr int64_t kScratchOffset = kRingSize * kSlotCount;
    static constexpr int64_t kBufferSize = kScratchOffset + kRingSize;

    // The writer thread's body, and one copy of every ring's unread bytes to std::cout.
    void WriterLoop();
    void WritePass();
    // The calling thread's slot, claimed on first use; nullptr when all slots are taken.
    Slot* FindSlot();

    std::string m_modulePath;
    std::mutex m_mutex;                 // guards starting and stopping the writer
    std::atomic<bool> m_stop{true};     // set until the writer starts, set again to stop it
    std::future<void> m_writer;         // valid while the writer thread runs
    std::unique_ptr<char[]> m_buffer;   // kSlotCount rings, then the writer's scratch area
    Slot m_slots[kSlotCount];
};
