#pragma once

#include <chrono>
#include <string>

namespace Velmora {

// Scope timer: its destructor writes "<name> : <duration> <unit>" to the log engine in
// category "timing" at level notice (written only when the engine's configuration lists
// "timing" at debug, info or notice). Builds the engine on first use.
class CTiming
{
public:
    // Starts timing now; `inMilliseconds` chooses milliseconds over microseconds.
    CTiming(const std::string& name, bool inMilliseconds);
    virtual ~CTiming();

    CTiming(const CTiming&) = delete;
    CTiming& operator=(const CTiming&) = delete;

    // Takes the end time and returns the time since construction in the timer's unit.
    virtual long GetDuration();
    // "ms" or "micros".
    virtual std::string GetUnit();

private:
    using Clock = std::chrono::system_clock;

    std::string m_name;
    bool m_inMilliseconds;
    Clock::time_point m_start;
    Clock::time_point m_end;
};

} // namespace Velmora
