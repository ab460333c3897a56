#pragma once
// The input guard's clock, and when a key was typed on it.
//
// InputClock counts milliseconds on a monotonic clock; tests fix it to
// deliver keys at chosen moments. InputClock::of(event) tells when an input
// event was made: by the window system's timestamp where the event carries
// one, put onto InputClock by WindowSystemClock (so that a key that waited in
// the queue while the GUI thread was busy keeps its moment), else when it is
// delivered.
#include <QDateTime>
#include <QtGlobal>
#include <deque>
#include <optional>

class QInputEvent;

class InputClock {
public:
    InputClock() = delete;
    static qint64 now();
    // Fixes now() to the given value until cleared.
    static void setOverride(qint64 ms);
    static void clearOverride();
    // Called each time the override is set: what waits for a pause after
    // the last key looks again.
    static void setMovedHook(void (*hook)());
    static qint64 of(const QInputEvent &event);
    // The local time of a moment on this clock.
    static QDateTime localTime(qint64 at);
};

// The window system's timestamps on InputClock. Their origin is the window
// system's own (X server time counts from the server's start and wraps after
// 2^32 ms), and the window system's clock may run slower than ours or be set
// back. A key's lag (when it was delivered less its stamp) is the offset
// between the two clocks plus the time it waited in the queue, so the offset
// is the smallest lag of the keys delivered in the last kFollowMs: a key that
// waited keeps its moment, and a clock that drifts or was set back is
// followed within that time, so that no key looks older than it was by more
// than the drift of those seconds. A stamp further back than the last one by
// more than kJitterMs shows that the window system's clock was set back (its
// events come in order): what was learnt before goes. A key after a pause of
// kFollowMs or more is taken as delivered at once.
class WindowSystemClock {
public:
    static constexpr qint64 kFollowMs = 2000;
    static constexpr qint64 kJitterMs = 100;

    // The moment, on InputClock, at which the key with `stamp` delivered at
    // `delivered` was made.
    qint64 onInputClock(quint64 stamp, qint64 delivered);

private:
    qint64 unwrapped(quint64 stamp);

    struct Lag {
        qint64 delivered;
        qint64 lag;
    };
    // The lags of the last kFollowMs that a later, smaller one has not
    // outdone, oldest first: the front is the smallest.
    std::deque<Lag> m_lags;
    std::optional<qint64> m_last;   // the latest stamp seen (unwrapped, without the epoch)
    qint64 m_epoch = 0;             // the rounds that 32-bit stamps went
};
