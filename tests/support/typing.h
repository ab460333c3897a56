#pragma once
// Input as a clerk gives it: a paste through the clipboard and Ctrl+V into the
// field (a line edit or a multi-line text edit), with its key handling; keys
// from the window system, as a scanner or a clerk types them. Keys go into
// the window system's queue as the platform puts them there (asynchronously,
// stamped with the moment they were typed, for a window, not a widget) and
// Qt takes them from there as it takes a platform's: so they wait behind a
// busy GUI thread, reach the focus widget of their window, and are dropped
// by Qt when a modal window blocks theirs, as at a real desk.
#include "commonpack/inputclock.h"
#include "commonpack/inputguard.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vktest {

inline void paste(QWidget *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// The key and text of one character of typed keys (a character outside the
// BMP is one key): Enter for "\n", Shift alone for "⇧", Escape for "⎋", Tab
// for "⇥", Backspace for "⌫", Delete for "⌦", the Down and Left arrows for
// "↓" and "←", the keypad's Enter for "⌤".
inline std::pair<Qt::Key, QString> keyOf(const QString &c)
{
    switch (c.size() == 1 ? c.front().unicode() : 0) {
    case u'\n': return {Qt::Key_Return, QStringLiteral("\r")};
    case u'⇧': return {Qt::Key_Shift, QString()};
    case u'⎋': return {Qt::Key_Escape, QStringLiteral("\x1b")};
    case u'⇥': return {Qt::Key_Tab, QStringLiteral("\t")};
    case u'⌫': return {Qt::Key_Backspace, QStringLiteral("\b")};
    case u'⌦': return {Qt::Key_Delete, QStringLiteral("\x7f")};
    case u'↓': return {Qt::Key_Down, QString()};
    case u'←': return {Qt::Key_Left, QString()};
    case u'⌤': return {Qt::Key_Enter, QStringLiteral("\r")};
    default: return {c.size() == 1 ? Qt::Key(c.front().toUpper().unicode()) : Qt::Key_unknown, c};
    }
}

// Typed keys one by one: a character outside the BMP (two UTF-16 units) is one.
inline QStringList keysOf(const QString &keys)
{
    QStringList out;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const qsizetype n = keys.at(i).isHighSurrogate() && i + 1 < keys.size() ? 2 : 1;
        out << keys.mid(i, n);
        i += n - 1;
    }
    return out;
}

// The platform window that the window system sends `to`'s keys to: that of
// its top-level window.
inline QWindow *windowFor(QWidget *to)
{
    QWidget *top = to->window();
    if (!top->windowHandle())
        top->winId();
    return top->windowHandle();
}

// One key pressed and released (with the modifiers held), put into the
// window system's queue for `window` with the window system's `stamp`. Any
// thread may call it.
inline void queueKey(QWindow *window, const QString &c, quint64 stamp, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const auto [key, text] = keyOf(c);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(window, ulong(stamp), type,
                                                                                              key, mods, text);
}

inline void queueKey(QWindow *window, QChar c, quint64 stamp)
{
    queueKey(window, QString(c), stamp);
}

// The GUI thread takes what the window system queued, as its event loop does
// once it gets to it.
inline void deliverQueued()
{
    QWindowSystemInterface::flushWindowSystemEvents();
}

// One key from the window system, pressed and released, stamped as typed at
// `typedAt` on the input guard's clock (or with the window system's `stamp`,
// when its clock is another), sent to `to`'s window and delivered now, with
// whatever the window system queued before it: to the widget that has the
// focus there, or dropped by Qt when a modal window blocks it.
inline void typedKey(QWidget *to, const QString &c, qint64 typedAt, std::optional<quint64> stamp = std::nullopt,
                     Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    queueKey(windowFor(to), c, stamp.value_or(quint64(typedAt)), mods);
    deliverQueued();
    // Back in the event loop after the key, as at a desk: the end of the
    // action the key began (a deferred delete) is looked at there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void typedKey(QWidget *to, QChar c, qint64 typedAt, std::optional<quint64> stamp = std::nullopt)
{
    typedKey(to, QString(c), typedAt, stamp);
}

// Left clicks (`clicks` of them: 2 is a double click, 40 ms apart) at `local`
// in `window` from the window system, press and release, the first press
// stamped `stamp`: queued, from any thread, and delivered when the event
// loop gets to them.
inline void queueClicksAt(QWindow *window, QPointF local, quint64 stamp, int clicks = 1)
{
    const QPointF global = window->mapToGlobal(local);
    for (int i = 0; i < clicks; ++i) {
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, ulong(stamp + 40 * i), local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, ulong(stamp + 40 * i + 10), local, global, Qt::NoButton, Qt::LeftButton,
            QEvent::MouseButtonRelease);
    }
}

// Where the centre of `w` is in its window.
inline QPointF centreInWindow(const QWidget *w)
{
    return QPointF(w->mapTo(w->window(), QRectF(w->rect()).center().toPoint()));
}

// A left click at the centre of `on` from the window system: its press and
// release queued for its window, stamped `stamp`, and delivered when the
// event loop gets to them.
inline void queueClick(QWidget *on, quint64 stamp)
{
    QWindow *window = windowFor(on);
    const QPointF centre = QRectF(on->rect()).center();
    const QPointF local = on->mapTo(on->window(), centre);
    const QPointF global = on->mapToGlobal(centre);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, ulong(stamp), local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, ulong(stamp), local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

// One key typed at `typedAt` that the window system queues for `to`'s window
// while the GUI thread is busy: delivered when the event loop gets to the
// queue (after the work that the Enter before it started), the guard's clock
// then at whatever that moment is.
inline void postTypedKey(QWidget *to, const QString &c, qint64 typedAt)
{
    queueKey(windowFor(to), c, quint64(typedAt));
}

// Keys that the GUI thread's event loop finds when it goes to wait for
// events, with the guard's clock at `clock`, nothing else left to do and no
// scan open (whose look for a pause would come first):
// `waited` ms later (the clock moved on so far) the window system sends them
// for `to`'s window, each with its stamp, and the loop wakes and delivers
// them, as it delivers a platform's. With `waited` 0 they were there
// already: keys that the window system queued while the GUI thread was
// busy, found the moment it is back.
inline void keysWakingTheLoop(qint64 &clock, QWidget *to, qint64 waited,
                              const QList<std::pair<QString, quint64>> &keys)
{
    QWindow *window = windowFor(to);
    InputClock::setOverride(clock);
    const qint64 came = clock += waited;
    bool sent = false;
    QMetaObject::Connection watch;
    watch = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, QCoreApplication::instance(),
        [&] {
            QObject::disconnect(watch);
            // What was queued or posted before goes first; then the loop
            // waits, as the input guard learns, until the keys come.
            deliverQueued();
            QCoreApplication::sendPostedEvents();
            InputClock::loopWaits();
            InputClock::setOverride(came);
            for (const auto &[c, stamp] : keys)
                queueKey(window, c, stamp);
            sent = true;
        },
        Qt::DirectConnection);
    while (!sent || QWindowSystemInterface::windowSystemEventsQueued())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Keys typed `gap` ms apart after `clock`, each delivered as it is typed: the
// guard's clock follows them and ends at the last one.
inline void typeKeys(qint64 &clock, QWidget *to, qint64 gap, const QString &keys)
{
    for (const QString &c : keysOf(keys)) {
        clock += gap;
        InputClock::setOverride(clock);
        typedKey(to, c, clock);
        QCoreApplication::processEvents();
    }
}

// Keys typed `gap` ms apart after `clock` while the GUI thread was busy: all
// are delivered `stall` ms after the first was typed.
inline void typeKeysStalled(qint64 &clock, QWidget *to, qint64 gap, const QString &keys, qint64 stall)
{
    const qint64 delivered = std::max(clock + gap + stall, clock + gap * keys.size());
    InputClock::setOverride(delivered);
    QWindow *window = windowFor(to);
    for (const QString &c : keysOf(keys))
        queueKey(window, c, quint64(clock += gap));
    clock = delivered;
    deliverQueued();
    QCoreApplication::processEvents();
}

// Keys typed while the GUI thread is busy with what the first of them starts
// (a scan's Enter that starts work, then the keys typed meanwhile): each
// burst's keys `gap` ms apart after the key before, all queued in the order
// typed and delivered once the last was typed, the guard's clock then.
inline void typeQueued(qint64 &clock, QWidget *to, std::initializer_list<std::pair<qint64, QString>> bursts)
{
    QWindow *window = windowFor(to);
    for (const auto &[gap, keys] : bursts)
        for (const QString &c : keysOf(keys))
            queueKey(window, c, quint64(clock += gap));
    InputClock::setOverride(clock);
    deliverQueued();
    QCoreApplication::processEvents();
}

// A scanner or a clerk in real time, on a thread of its own: each key goes
// into the window system's queue when it is typed, whatever the GUI thread is
// doing meanwhile, stamped on the input guard's running clock (no override)
// with the moment it was meant to be typed, so that how late the thread got
// to a key never changes the spacing the rules see.
class Typist {
public:
    Typist() : m_thread([this] { run(); }) {}
    ~Typist()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Typist(const Typist &) = delete;
    Typist &operator=(const Typist &) = delete;

    // Types `keys` into `to`'s window `gap` ms apart, the first at once,
    // stamped `firstStamp` and on from there; returns at once.
    void type(QWidget *to, const QString &keys, qint64 gap, qint64 firstStamp)
    {
        QWindow *window = windowFor(to);
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back({window, keys, gap, firstStamp});
        }
        m_changed.notify_all();
    }
    // Waits, the GUI thread doing nothing else, until every key given is in
    // the window system's queue.
    void waitDone()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.empty() && !m_typing; });
    }

private:
    struct Burst {
        QWindow *window;
        QString keys;
        qint64 gap;
        qint64 firstStamp;
    };
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            const Burst burst = m_queue.front();
            m_queue.pop_front();
            m_typing = true;
            lock.unlock();
            const auto start = std::chrono::steady_clock::now();
            const QStringList keys = keysOf(burst.keys);
            for (int i = 0; i < keys.size(); ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(burst.gap * i));
                queueKey(burst.window, keys.at(i), quint64(burst.firstStamp + burst.gap * i));
            }
            lock.lock();
            m_typing = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Burst> m_queue;
    bool m_typing = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace vktest
