#include "commonpack/inputguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

std::optional<qint64> &clockOverride()
{
    static std::optional<qint64> fixed;
    return fixed;
}

void clockMoved();

// An event taken now, to be delivered later.
struct Delayed {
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
    clockMoved();
}

void InputClock::clearOverride()
{
    clockOverride().reset();
}

struct BusyInputGuard::Frame {
    QList<QPointer<QWidget>> windowsBefore;   // top-level windows when the work began
    bool draining = false;                     // the work is done: every input goes
    std::vector<Delayed> held;                 // releases of presses delivered before the work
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

// ---- the scan rules ---------------------------------------------------------

// Where a key press from the window system meets the scan rules.
enum class Place {
    Met,      // a window that scan work began with, while it runs: the key goes anyway
    Opened,   // a window that the work opened, while it runs
    After,    // any window, after the work
};

// Every rule that keeps a scanner's keys whole, over the one scan state.
class ScanRules {
public:
    enum Verdict { Pass, Hold, Drop, DropScan };   // DropScan: a scan ignored, with the keys held before it

    std::vector<Delayed> held;   // keys held at an opened window, presses and releases in order
    QSet<int> heldDown;          // held presses whose releases are still to come

    void workBegan(qint64 now, bool startedByEnter)
    {
        lost = false;
        if (startedByEnter)
            owe(now);
    }
    // Returns whether keys were lost to the work: the clerk is then told.
    bool workEnded(qint64 now)
    {
        if (enterOwed)
            enterFrom = now;
        held.clear();
        heldDown.clear();
        return std::exchange(lost, false);
    }
    void clicked() { dropping = enterOwed = false; }
    bool idle(qint64 now) const { return !dropping && !owesEnter(now); }
    // Held keys that a pause showed to be no scan.
    bool paused(qint64 now) const { return !held.empty() && now - lastKeyAt > BusyInputGuard::kScanKeyGapMs; }

    // A key press that passes goes after the held keys.
    Verdict weigh(QWidget *target, const QKeyEvent *key, Place place, qint64 now)
    {
        if (key->type() == QEvent::KeyRelease)   // it goes as its press went
            return heldDown.remove(key->key()) ? hold(target, key) : Pass;
        const bool enter = isEnter(key);
        const bool modifier = isModifier(key);
        // What a scanner types: a code's characters (no arrow, Escape or Tab).
        const bool code = !key->text().isEmpty() && key->text().front().isPrint();
        lastKeyAt = now;
        if (place == Place::Met) {
            if (code)
                dropping = lost = true;
            else if (enter)
                dropping = false;
            return Drop;
        }
        if (dropping) {   // the rest of a scan that met the work, up to its Enter
            if (enter)
                owe(now);
            return DropScan;
        }
        if (enter && owesEnter(now))
            return Drop;   // a scan's trailing Enter
        enterOwed = false;
        if (place == Place::After)
            return Pass;
        // At an opened window a code's characters wait, with the modifiers
        // among them, until a pause or an Enter shows what they are. A lone
        // Enter or modifier and a key that no scanner sends are the clerk's.
        if (code || (modifier && !held.empty())) {
            heldDown.insert(key->key());
            return hold(target, key);
        }
        if (!enter || held.empty())
            return Pass;
        owe(now);   // a code at a scanner's pace, ending in Enter
        return DropScan;
    }

private:
    Verdict hold(QWidget *target, const QKeyEvent *key)
    {
        held.push_back({target, std::unique_ptr<QEvent>(key->clone())});
        return Hold;
    }
    void owe(qint64 now)
    {
        dropping = false;
        enterOwed = true;
        enterFrom = now;
    }
    // A clock set back (a test's) owes nothing.
    bool owesEnter(qint64 now) const
    {
        return enterOwed && now >= enterFrom && now - enterFrom <= BusyInputGuard::kTrailingEnterMs;
    }

    bool dropping = false;    // a scan that met the work goes on
    bool lost = false;        // a code's characters met the work
    bool enterOwed = false;   // a scan's trailing Enter may still come ...
    qint64 enterFrom = 0;     // ... reckoned from then
    qint64 lastKeyAt = 0;
};

// What a window that scan work opened shows when it ignored a scan: a message
// box below its text, a window with a status bar there; another one beeps.
void tellScanIgnored(QWidget *window)
{
    const QString notice = QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！");
    if (auto *box = qobject_cast<QMessageBox *>(window))
        box->setInformativeText(notice);
    else if (auto *bar = window->findChild<QStatusBar *>())
        bar->showMessage(notice);
    else
        QApplication::beep();
}

class InputSwallower : public QObject {
public:
    InputSwallower()
    {
        settle.setSingleShot(true);
        connect(&settle, &QTimer::timeout, this, [this] {
            if (scan.paused(InputClock::now()))
                deliverHeld();
            else if (!scan.held.empty())
                settle.start(int(BusyInputGuard::kScanKeyGapMs) + 1);
        });
    }

    std::vector<BusyInputGuard::Frame *> frames;   // innermost last

    // From the first guard of a piece of work to the end of the last one.
    struct Period {
        QList<QPointer<QWidget>> windows;   // the windows of the first guard
        bool scan = false;                  // started from a scanned entry
        std::function<void()> onScanDropped;
    };
    Period period;
    ScanRules scan;
    QTimer settle;   // looks at held keys once a pause may have ended them

    void beginPeriod(const QList<QPointer<QWidget>> &windows)
    {
        period = Period{};
        period.windows = windows;
        droppedKeys.clear();
        droppedButtons = {};
        setInstalled(true);
    }

    void markScan(BusyInputGuard::ScanEntry entry)
    {
        if (!period.scan)
            scan.workBegan(InputClock::now(), entry.startedByEnter);
        period.scan = true;
        if (!period.onScanDropped)
            period.onScanDropped = std::move(entry.onScanDropped);
    }

    // The last guard ended. Returns the callback to run, if any.
    std::function<void()> endPeriod()
    {
        const qint64 now = InputClock::now();
        std::function<void()> told = period.scan && scan.workEnded(now) ? period.onScanDropped : nullptr;
        period = Period{};
        setInstalled(!scan.idle(now));
        return told;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event == replaying)
            return false;
        if (!frames.empty()) {
            if (busy(watched, event))
                return true;
            return period.scan && !among(period.windows, windowOf(watched))
                && scanRules(watched, event, Place::Opened);
        }
        if (scan.idle(InputClock::now())) {
            setInstalled(false);
            return false;
        }
        return scanRules(watched, event, Place::After);
    }

private:
    bool installed = false;
    QEvent *replaying = nullptr;   // a held key on its way
    // Presses that were dropped: their releases go with them.
    QSet<int> droppedKeys;
    Qt::MouseButtons droppedButtons;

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
        if (!isUserInput(watched, event))
            return false;
        BusyInputGuard::Frame &frame = *frames.back();
        if (!frame.draining && !among(frame.windowsBefore, windowOf(watched)))
            return false;   // a window the work opened: a question, a pick list, a box
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<const QKeyEvent *>(event);
            droppedKeys.insert(key->key());
            if (period.scan && event->spontaneous())
                scan.weigh(nullptr, key, Place::Met, InputClock::now());
            break;
        }
        case QEvent::KeyRelease:
            if (!droppedKeys.remove(static_cast<const QKeyEvent *>(event)->key()))
                frame.held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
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
                frame.held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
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

    // At a window that scan work opened, or at any window after it.
    bool scanRules(QObject *watched, QEvent *event, Place place)
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress) {
            deliverHeld();
            scan.clicked();
            return false;
        }
        // The window system's event reaches the platform window first; the
        // widget it is handed on to decides. A key goes to the window's focus
        // widget and then up to its parents while they ignore it: it is
        // weighed where it arrives.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous()
            || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        QWidget *focus = widget->window()->focusWidget();
        if (type == QEvent::KeyPress && widget != (focus ? focus : widget->window()))
            return false;
        const qint64 now = InputClock::now();
        if (scan.paused(now))
            deliverHeld();
        switch (scan.weigh(widget, key, place, now)) {
        case ScanRules::Pass:
            if (type == QEvent::KeyRelease) {
                if (!droppedKeys.remove(key->key()))
                    return false;
                break;
            }
            deliverHeld();
            return false;
        case ScanRules::Hold:
            settle.start(int(BusyInputGuard::kScanKeyGapMs) + 1);
            return true;
        case ScanRules::DropScan:
            droppedKeys.unite(std::exchange(scan.heldDown, {}));
            scan.held.clear();
            if (place == Place::Opened)
                tellScanIgnored(widget->window());
            [[fallthrough]];
        case ScanRules::Drop:
            droppedKeys.insert(key->key());
            break;
        }
        event->accept();
        return true;
    }

    // The held keys are the clerk's: delivered in the order they came.
    void deliverHeld()
    {
        settle.stop();
        scan.heldDown.clear();
        for (const Delayed &k : std::exchange(scan.held, {})) {
            if (!k.target)
                continue;
            QEvent *const outer = std::exchange(replaying, k.event.get());
            QCoreApplication::sendEvent(k.target, k.event.get());
            replaying = outer;
        }
    }
};

InputSwallower *&swallower()
{
    static InputSwallower *s = nullptr;
    return s;
}

void clockMoved()
{
    if (swallower() && !swallower()->scan.held.empty())
        swallower()->settle.start(0);
}

}  // namespace

BusyInputGuard::ScanEntry BusyInputGuard::ScanEntry::toldOn(QLabel *messageLine)
{
    const QPointer<QLabel> line(messageLine);
    return {[line] {
        const QString notice = QStringLiteral("本次扫描已忽略，请重新扫描！");
        if (line && !line->text().endsWith(notice))
            line->setText(line->text() + notice);
    }};
}

BusyInputGuard::BusyInputGuard()
{
    begin(std::nullopt);
}

BusyInputGuard::BusyInputGuard(ScanEntry scan)
{
    begin(std::move(scan));
}

void BusyInputGuard::begin(std::optional<ScanEntry> scan)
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
    if (scan)
        s.markScan(std::move(*scan));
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
    for (Delayed &h : m_frame->held)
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
