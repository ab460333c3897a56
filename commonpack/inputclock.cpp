#include "commonpack/inputclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QInputEvent>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace {

// The test's fixed time, or kNoOverride. Atomic: a test's typing thread may
// move it while the GUI thread waits for events.
constexpr qint64 kNoOverride = std::numeric_limits<qint64>::min();
std::atomic<qint64> &clockOverride()
{
    static std::atomic<qint64> fixed{kNoOverride};
    return fixed;
}

// The GUI thread's event loop: since when it waits for events, and the key
// that woke it (its stamp, and when it came).
struct LoopWatch {
    std::optional<qint64> waitingSince;
    std::optional<std::pair<quint64, qint64>> wokeBy;
};
LoopWatch &loopWatch()
{
    static LoopWatch watch;
    return watch;
}

void (*&movedHook())()
{
    static void (*hook)() = nullptr;
    return hook;
}

}  // namespace

qint64 InputClock::now()
{
    if (const qint64 fixed = clockOverride().load(); fixed != kNoOverride)
        return fixed;
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

void InputClock::setOverride(qint64 ms)
{
    clockOverride() = ms;
    if (movedHook() && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        movedHook()();
}

void InputClock::clearOverride()
{
    clockOverride() = kNoOverride;
}

void InputClock::loopWaits()
{
    loopWatch().waitingSince = now();
}

void InputClock::eventCame()
{
    loopWatch().waitingSince.reset();
}

void InputClock::windowSystemKey(quint64 stamp)
{
    LoopWatch &watch = loopWatch();
    if (!watch.waitingSince)
        return;
    const qint64 at = now();
    if (stamp != 0 && at - *watch.waitingSince >= kWaitedMs)
        watch.wokeBy = std::pair{stamp, at};
    watch.waitingSince.reset();
}

void InputClock::setMovedHook(void (*hook)())
{
    movedHook() = hook;
}

qint64 InputClock::of(const QInputEvent &event)
{
    qint64 delivered = now();
    if (event.timestamp() == 0)
        return delivered;
    // The key that woke the loop counts from when it came.
    const auto &wokeBy = loopWatch().wokeBy;
    const bool woke = wokeBy && wokeBy->first == event.timestamp();
    if (woke)
        delivered = wokeBy->second;
    static WindowSystemClock windowSystem;
    return windowSystem.onInputClock(event.timestamp(), delivered, woke);
}

QDateTime InputClock::localTime(qint64 at)
{
    return QDateTime::currentDateTime().addMSecs(at - now());
}

qint64 WindowSystemClock::onInputClock(quint64 stamp, qint64 delivered, bool woke)
{
    // Our clock went back: only a test sets it so.
    if (m_lastDelivered && delivered < *m_lastDelivered)
        forget();
    const qint64 t = unwrapped(stamp);
    const qint64 lag = delivered - t;
    if (!m_lastDelivered || delivered - *m_lastDelivered > kFollowMs)
        m_keysSince = delivered;   // the first key after a pause
    m_lastDelivered = delivered;
    if (woke) {
        // Delivered as it came: its lag is the offset now. One that differs
        // from the offset carried on by more than a key's jitter shows a
        // clock that was set, not one that drifts: the drift is measured
        // afresh from here.
        if (m_learnt
            && std::abs(lag - (m_learnt->offset + qint64(m_drift * double(delivered - m_learnt->at)))) > kJitterMs) {
            m_anchor.reset();
            m_drift = 0;
        }
        m_lags.assign(1, {delivered, lag});
        learn({delivered, lag});
        return t + lag;
    }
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
    if (followed) {
        learn({delivered, smallest});
        return t + smallest;
    }
    if (!carried || smallest < *carried) {
        m_learnt = Learnt{delivered, smallest};
        return t + smallest;
    }
    return t + *carried;
}

// An offset known to hold at a moment: the drift is measured from the first
// such one, over kRateSpanMs or more.
void WindowSystemClock::learn(Learnt now)
{
    m_learnt = now;
    if (!m_anchor)
        m_anchor = now;
    else if (now.at - m_anchor->at >= kRateSpanMs)
        m_drift = std::clamp(double(now.offset - m_anchor->offset) / double(now.at - m_anchor->at), -kMaxDrift,
                             kMaxDrift);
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
