/*
 * Times a scope: the constructor stamps the start time, and the destructor measures up to now and
 * sends one notice line in category "timing" to the log engine.
 */
#include "CTiming.h"

#include "logger/CLog.h"

namespace Velmora {

CTiming::CTiming(const std::string& name, bool inMilliseconds)
    : m_name(name), m_inMilliseconds(inMilliseconds), m_start(Clock::now()), m_end(m_start)
{
}

CTiming::~CTiming()
{
    const long duration = GetDuration();
    CSingleton<CLog>::getInstance()->buildLog("timing", eLogNotice, m_name, " : ", duration, " ", GetUnit());
}

long CTiming::GetDuration()
{
    m_end = Clock::now();
    const long micros = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(m_end - m_start).count());
    // Integer division truncates, so 1999 microseconds gives 1 ms.
    return m_inMilliseconds ? micros / 1000 : micros;
}

std::string CTiming::GetUnit()
{
    return m_inMilliseconds ? "ms" : "micros";
}

} // namespace Velmora
