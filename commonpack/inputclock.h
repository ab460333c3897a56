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

    // What the GUI thread's event loop did, so that a key that woke it is
    // known to have come as it was typed (the input guard reports these):
    // the loop is about to wait for events; an event came; a key from the
    // window system with this stamp is about to be handed on.
    static void loopWaits();
    static void eventCame();
    static void windowSystemKey(quint64 stamp);
    // How long the loop must have waited before a key for that key to be
    // taken as delivered at once.
    static constexpr qint64 kWaitedMs = 50;
};

// The window system's timestamps on InputClock. Their origin is the window
// system's own (X server time counts from the server's start and wraps after
// 2^32 ms), and the window system's clock may run slower or faster than ours
// or be set back. A key's lag (when it was delivered less its stamp) is the
// offset between the two clocks plus the time it waited in the queue, so the
// offset is the smallest lag of the keys delivered while keys come without a
// pause: over kFollowMs of such keys a key delivered at once is all but
// certain, and a clock that drifts is followed within that time. Across a
// pause, and while the keys of a busy spell come out of the queue, the offset
// is the one learnt before, carried on at the rate the two clocks were seen
// to drift apart (measured over kRateSpanMs or more of keys, at most
// kMaxDrift): the keys that waited keep their moments and stand apart as far
// as they were typed, however long the clerk paused before. A smaller lag
// always teaches the offset (a key cannot be delivered before it was made).
// A key that woke the GUI thread from waiting for events was delivered as it
// came: its lag is the offset, larger or smaller, also the first key after a
// pause, so that a window-system clock that runs slow or was set back during
// a pause is followed at a desk that scans now and then. A stamp further back
// than the last one by more than kJitterMs shows that the window system's
// clock was set back (its events come in order): what was learnt before
// goes.
class WindowSystemClock {
public:
    static constexpr qint64 kFollowMs = 2000;
    static constexpr qint64 kJitterMs = 100;
    static constexpr qint64 kRateSpanMs = 10000;
    static constexpr double kMaxDrift = 0.02;

    // The moment, on InputClock, at which the key with `stamp` delivered at
    // `delivered` was made; `woke`: it woke the GUI thread from waiting.
    qint64 onInputClock(quint64 stamp, qint64 delivered, bool woke = false);

private:
    struct Learnt;
    qint64 unwrapped(quint64 stamp);
    void forget();
    void learn(Learnt now);

    struct Lag {
        qint64 delivered;
        qint64 lag;
    };
    // The lags of the last kFollowMs that a later, smaller one has not
    // outdone, oldest first: the front is the smallest.
    std::deque<Lag> m_lags;
    std::optional<qint64> m_last;   // the latest stamp seen (unwrapped, without the epoch)
    qint64 m_epoch = 0;             // the rounds that 32-bit stamps went
    std::optional<qint64> m_lastDelivered;
    qint64 m_keysSince = 0;         // when keys began to come without a pause
    // The offset as learnt at a moment (delivered), and the first one learnt
    // from kFollowMs of keys, which the drift is measured from.
    struct Learnt {
        qint64 at;
        qint64 offset;
    };
    std::optional<Learnt> m_learnt;
    std::optional<Learnt> m_anchor;
    double m_drift = 0;             // how much the offset grows per millisecond
};
