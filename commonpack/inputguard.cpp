#include "commonpack/inputguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

std::optional<qint64> &clockOverride()
{
    static std::optional<qint64> fixed;
    return fixed;
}

// A release taken while the work ran, to be delivered after it.
struct HeldRelease {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
};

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
}

void InputClock::clearOverride()
{
    clockOverride().reset();
}

struct BusyInputGuard::Frame {
    QList<QPointer<QWidget>> windowsBefore;   // top-level windows when the work began
    bool draining = false;                     // the work is done: every input goes
    std::vector<HeldRelease> held;             // releases of presses delivered before the work
};

namespace {

// The drain stops as soon as nothing is left to deliver; this only bounds it
// when events keep coming.
constexpr int kDrainLimitMs = 200;

// Keyboard input: keys, the shortcuts they fire and what an input method
// composes.
bool isKeyInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool isUserInput(const QObject *target, const QEvent *event)
{
    if (isKeyInput(event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    case QEvent::Close:
        // The user closing a window through the window system. A close by
        // the program also reaches the platform window as a spontaneous
        // event, but the widget then gets a plain one.
        return event->spontaneous() && target->isWidgetType();
    default:
        return false;
    }
}

bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// A key that types nothing by itself (a scanner's Shift before a capital, a
// clerk's Ctrl): dropping it loses no part of a scan.
bool isModifier(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// The top-level window an event is aimed at: a widget's window, the widget
// window behind a platform window, or the window of the nearest widget
// owning the object (a shortcut, an action).
QWidget *windowOf(QObject *target)
{
    if (target->isWidgetType())
        return static_cast<QWidget *>(target)->window();
    if (target->isWindowType()) {
        const auto *platformWindow = static_cast<QWindow *>(target);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == platformWindow)
                return top;
        return nullptr;
    }
    for (QObject *o = target->parent(); o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget *>(o)->window();
    return nullptr;
}

bool among(const QList<QPointer<QWidget>> &windows, const QWidget *window)
{
    return window
        && std::any_of(windows.cbegin(), windows.cend(), [window](const QPointer<QWidget> &w) { return w == window; });
}

class InputSwallower : public QObject {
public:
    std::vector<BusyInputGuard::Frame *> frames;   // innermost last

    // From the first guard of a piece of work to the end of the last one.
    struct Period {
        QList<QPointer<QWidget>> windows;   // the windows of the first guard
        bool scan = false;                  // started from a scanned entry
        std::function<void()> onScanDropped;
        bool keysDropped = false;           // keys other than Enter and modifiers went
        bool scanOpen = false;              // ... and no Enter went after them
        qint64 lastKeyAt = 0;
        QHash<const QWidget *, qint64> shownAt;   // windows shown meanwhile, and when
    };
    Period period;

    // After the work of a scanned entry: the scan rules, for a moment.
    struct Tail {
        bool active = false;
        QList<QPointer<QWidget>> windows;
        bool scanOpen = false;     // a dropped scan goes on while its keys come without a pause
        qint64 lastKeyAt = 0;
        qint64 scanEndedAt = 0;    // the end of the work, or of the dropped scan
        bool enterWindow = false;  // an Enter now still belongs to the scan that ended
    };
    Tail tail;

    // Presses that were dropped: their releases go with them.
    QSet<int> droppedKeys;
    Qt::MouseButtons droppedButtons;

    void beginPeriod(const QList<QPointer<QWidget>> &windows)
    {
        period = Period{};
        period.windows = windows;
        tail.active = false;
        droppedKeys.clear();
        droppedButtons = {};
        setInstalled(true);
    }

    // The last guard ended. Returns the callback to run, if any.
    std::function<void()> endPeriod()
    {
        const qint64 now = InputClock::now();
        if (period.scan) {
            tail = Tail{};
            tail.active = true;
            tail.windows = period.windows;
            tail.scanOpen = period.scanOpen;
            tail.lastKeyAt = period.lastKeyAt;
            tail.scanEndedAt = now;
            tail.enterWindow = true;
        }
        std::function<void()> told = period.keysDropped ? period.onScanDropped : nullptr;
        period = Period{};
        setInstalled(tail.active);
        return told;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!frames.empty())
            return busy(watched, event);
        if (tail.active)
            return afterScan(watched, event);
        return false;
    }

private:
    bool installed = false;

    void setInstalled(bool on)
    {
        if (on == installed || !QCoreApplication::instance())
            return;
        installed = on;
        if (on)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }

    bool busy(QObject *watched, QEvent *event)
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            period.shownAt.insert(static_cast<QWidget *>(watched), InputClock::now());
        if (!isUserInput(watched, event))
            return false;
        BusyInputGuard::Frame &frame = *frames.back();
        const QWidget *window = windowOf(watched);
        if (!frame.draining && !among(frame.windowsBefore, window) && !sentBeforeSeen(window, event))
            return false;   // a window the work opened: a question, a pick list, a box
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<const QKeyEvent *>(event);
            droppedKeys.insert(key->key());
            if (isEnter(key)) {
                period.scanOpen = false;
            } else if (!isModifier(key)) {
                period.keysDropped = true;
                period.scanOpen = true;
            }
            period.lastKeyAt = InputClock::now();
            break;
        }
        case QEvent::KeyRelease:
            if (!droppedKeys.remove(static_cast<const QKeyEvent *>(event)->key()))
                hold(frame, watched, event);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            droppedButtons |= static_cast<const QMouseEvent *>(event)->button();
            break;
        case QEvent::MouseButtonRelease: {
            const Qt::MouseButton button = static_cast<const QMouseEvent *>(event)->button();
            if (droppedButtons & button)
                droppedButtons &= ~Qt::MouseButtons(button);
            else
                hold(frame, watched, event);
            break;
        }
        default:
            break;
        }
        // Taken: an accepted shortcut override keeps the key from firing a
        // shortcut; a refused close leaves the window open.
        if (event->type() == QEvent::Close)
            event->ignore();
        else
            event->accept();
        return true;
    }

    // Work of a scanned entry: a key that reaches a window the work opened
    // before that window has been up for kTrailingEnterMs was sent before the
    // clerk could read it (the scanner's second Enter, the next scan). It
    // answers nothing: it goes with the keys that met the work.
    bool sentBeforeSeen(const QWidget *window, const QEvent *event) const
    {
        const auto shown = period.shownAt.constFind(window);
        return period.scan && isKeyInput(event) && shown != period.shownAt.cend()
            && InputClock::now() - *shown < BusyInputGuard::kTrailingEnterMs;
    }

    // The press was delivered before the work began: its release is
    // delivered after it.
    static void hold(BusyInputGuard::Frame &frame, QObject *target, const QEvent *event)
    {
        frame.held.push_back({target, std::unique_ptr<QEvent>(event->clone())});
    }

    bool afterScan(QObject *watched, QEvent *event)
    {
        const qint64 now = InputClock::now();
        const bool chainLive = tail.scanOpen && now - tail.lastKeyAt <= BusyInputGuard::kScanKeyGapMs;
        const bool enterLive = tail.enterWindow && now - tail.scanEndedAt <= BusyInputGuard::kTrailingEnterMs;
        if (!chainLive && !enterLive) {
            tail = Tail{};
            setInstalled(false);
            return false;
        }
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress)
            return false;
        // The window system's event reaches the platform window first; the
        // widget it is handed on to decides.
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!among(tail.windows, widget->window()))
            return false;
        if (type == QEvent::MouseButtonPress) {
            tail.enterWindow = false;   // a click: what follows is the clerk's own
            return false;
        }
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (type == QEvent::KeyRelease) {
            if (!droppedKeys.remove(key->key()))
                return false;
            event->accept();
            return true;
        }
        // A key goes to the window's focus widget and then up to its parents
        // while they ignore it: it is weighed where it arrives. (The Enter
        // that started the work reaches the parents only now.)
        QWidget *focus = widget->window()->focusWidget();
        if (widget != (focus ? focus : widget->window()))
            return false;
        if (!dropAfterScan(key, now))
            return false;
        droppedKeys.insert(key->key());
        event->accept();
        return true;
    }

    bool dropAfterScan(const QKeyEvent *key, qint64 now)
    {
        const bool enter = isEnter(key);
        if (tail.scanOpen) {
            if (now - tail.lastKeyAt <= BusyInputGuard::kScanKeyGapMs) {
                tail.lastKeyAt = now;
                if (enter) {
                    tail.scanOpen = false;
                    tail.scanEndedAt = now;
                    tail.enterWindow = true;
                }
                return true;
            }
            tail.scanOpen = false;   // a pause: the dropped scan is over
        }
        if (enter && tail.enterWindow && now - tail.scanEndedAt <= BusyInputGuard::kTrailingEnterMs)
            return true;
        tail.enterWindow = false;
        return false;
    }
};

InputSwallower *&swallower()
{
    static InputSwallower *s = nullptr;
    return s;
}

}  // namespace

BusyInputGuard::BusyInputGuard()
{
    begin(false, nullptr);
}

BusyInputGuard::BusyInputGuard(ScanEntry scan)
{
    begin(true, std::move(scan.onScanDropped));
}

void BusyInputGuard::begin(bool scan, std::function<void()> onScanDropped)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return;
    m_frame = new Frame;
    for (QWidget *w : QApplication::topLevelWidgets())
        m_frame->windowsBefore << w;
    if (!swallower())
        swallower() = new InputSwallower;
    InputSwallower &s = *swallower();
    if (s.frames.empty())
        s.beginPeriod(m_frame->windowsBefore);
    s.period.scan = s.period.scan || scan;
    if (!s.period.onScanDropped)
        s.period.onScanDropped = std::move(onScanDropped);
    s.frames.push_back(m_frame);
}

BusyInputGuard::~BusyInputGuard()
{
    if (!m_frame)
        return;
    if (!QCoreApplication::instance()) {   // the program is ending
        delete m_frame;
        return;
    }
    // What arrived while the work ran is delivered now, to be swallowed:
    // the posted events first (a nested event loop does not always reach
    // those posted before it started), then what the window system queued.
    // Timers and sockets wait for the event loop, as they would have without
    // the drain.
    m_frame->draining = true;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers,
                                    kDrainLimitMs);
    InputSwallower &s = *swallower();
    s.frames.erase(std::remove(s.frames.begin(), s.frames.end(), m_frame), s.frames.end());
    std::function<void()> told;
    if (s.frames.empty())
        told = s.endPeriod();
    // The releases go through the queue, after the press that may still be
    // on its way to its widget (work started from a focus change).
    for (HeldRelease &h : m_frame->held)
        if (h.target)
            QCoreApplication::postEvent(h.target, h.event.release());
    delete m_frame;
    if (told)
        told();
}

bool BusyInputGuard::active()
{
    return swallower() && !swallower()->frames.empty();
}
