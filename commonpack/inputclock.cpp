#include "commonpack/inputclock.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QInputEvent>
#include <algorithm>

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
    // Our clock went back: only a test sets it so.
    if (m_lastDelivered && delivered < *m_lastDelivered)
        forget();
    const qint64 t = unwrapped(stamp);
    const qint64 lag = delivered - t;
    if (!m_lastDelivered || delivered - *m_lastDelivered > kFollowMs)
        m_keysSince = delivered;   // the first key after a pause
    m_lastDelivered = delivered;
    while (!m_lags.empty() && m_lags.front().delivered < delivered - kFollowMs)
        m_lags.pop_front();
    while (!m_lags.empty() && m_lags.back().lag >= lag)
        m_lags.pop_back();
    m_lags.push_back({delivered, lag});
    const qint64 smallest = m_lags.front().lag;

    const std::optional<qint64> carried =
        m_learnt ? std::optional<qint64>(m_learnt->offset + qint64(m_drift * double(delivered - m_learnt->at)))
                 : std::nullopt;
    const bool followed = delivered - m_keysSince >= kFollowMs;
    if (!carried || followed || smallest < *carried) {
        m_learnt = Learnt{delivered, smallest};
        if (followed && !m_anchor) {
            m_anchor = m_learnt;
        } else if (followed && delivered - m_anchor->at >= kRateSpanMs) {
            const double drift = double(smallest - m_anchor->offset) / double(delivered - m_anchor->at);
            m_drift = std::clamp(drift, -kMaxDrift, kMaxDrift);
        }
        return t + smallest;
    }
    return t + *carried;
}

void WindowSystemClock::forget()
{
    m_lags.clear();
    m_learnt.reset();
    m_anchor.reset();
    m_drift = 0;
    m_lastDelivered.reset();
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
        forget();   // the window system's clock was set back
    if (!m_last || raw > *m_last || *m_last - raw > kJitterMs)
        m_last = raw;
    return raw + m_epoch;
}
