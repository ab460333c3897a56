#include "commonpack/inputclock.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QInputEvent>

namespace {

std::optional<qint64> &clockOverride()
{
    static std::optional<qint64> fixed;
    return fixed;
}

void (*&movedHook())()
{
    static void (*hook)() = nullptr;
    return hook;
}

}  // namespace

qint64 InputClock::now()
{
    if (clockOverride())
        return *clockOverride();
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void InputClock::setOverride(qint64 ms)
{
    clockOverride() = ms;
    if (movedHook())
        movedHook()();
}

void InputClock::clearOverride()
{
    clockOverride().reset();
}

void InputClock::setMovedHook(void (*hook)())
{
    movedHook() = hook;
}

qint64 InputClock::of(const QInputEvent &event)
{
    const qint64 delivered = now();
    if (event.timestamp() == 0)
        return delivered;
    static WindowSystemClock windowSystem;
    return windowSystem.onInputClock(event.timestamp(), delivered);
}

QDateTime InputClock::localTime(qint64 at)
{
    return QDateTime::currentDateTime().addMSecs(at - now());
}

qint64 WindowSystemClock::onInputClock(quint64 stamp, qint64 delivered)
{
    const qint64 t = unwrapped(stamp);
    const qint64 lag = delivered - t;
    // Lags older than kFollowMs go (all of them when our clock went back:
    // only a test sets it so).
    while (!m_lags.empty()
           && (m_lags.front().delivered < delivered - kFollowMs || m_lags.back().delivered > delivered))
        m_lags.pop_front();
    while (!m_lags.empty() && m_lags.back().lag >= lag)
        m_lags.pop_back();
    m_lags.push_back({delivered, lag});
    return t + m_lags.front().lag;
}

// A 32-bit time that went round counts on; one set back starts afresh.
qint64 WindowSystemClock::unwrapped(quint64 stamp)
{
    constexpr qint64 kSpan32 = qint64(1) << 32;
    const qint64 raw = qint64(stamp & 0x7fffffffffffffffULL);
    if (m_last && raw < kSpan32 && *m_last < kSpan32) {
        if (*m_last - raw > kSpan32 / 2) {   // went round
            m_epoch += kSpan32;
            m_last = raw;
            return raw + m_epoch;
        }
        if (raw - *m_last > kSpan32 / 2)   // made before it went round, delivered after
            return raw + m_epoch - kSpan32;
    }
    if (m_last && *m_last - raw > kJitterMs)
        m_lags.clear();   // the window system's clock was set back
    if (!m_last || raw > *m_last || *m_last - raw > kJitterMs)
        m_last = raw;
    return raw + m_epoch;
}
