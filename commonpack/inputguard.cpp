#include "commonpack/inputguard.h"

#include "commonpack/keyfold.h"
#include "commonpack/scanrules.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>
#include <QtGui/private/qwindow_p.h>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Teller = ScanRules::Teller;

}  // namespace

struct BusyInputGuard::Frame {
    QList<QPointer<QWidget>> windowsBefore;   // top-level windows when the work began
    QList<QPointer<QWidget>> hiddenBefore;    // those of them that were hidden then
    bool draining = false;                     // the work is done: every input goes
    std::vector<DelayedEvent> held;            // releases of presses delivered before the work
    bool scan = false;                         // the work of a ScanEntry
    int level = -1;                            // the event level it began at
    bool windowSystemOnly = false;             // at its end only the window system's queue is drained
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

class InputSwallower;

// Every event from the window system, before Qt Gui hands it on. Qt drops a
// key for a window that a modal one blocks before any QKeyEvent exists, so
// no event filter sees it: keys that the window system queued for a window
// while the GUI thread was busy, when a question that the work opened
// meanwhile blocks that window, and keys that the window system still sends
// to the window behind a question while it takes the focus. The scan rules
// weigh them here.
class WindowSystemKeys : public QWindowSystemEventHandler {
public:
    explicit WindowSystemKeys(InputSwallower &swallower) : m_swallower(swallower)
    {
        QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
    }
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event) override;

private:
    InputSwallower &m_swallower;
};

class InputSwallower : public QObject {
public:
    InputSwallower() : rules(droppedKeys), windowSystem(*this)
    {
        QCoreApplication::instance()->installEventFilter(this);
        // When the GUI thread waits for events: a key that wakes it came as
        // it was typed, which the input clock learns from.
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance())
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [] { InputClock::loopWaits(); },
                    Qt::DirectConnection);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            if (!window)
                return;
            if (window == noticeWindow())
                handBackTheFocus();
            else
                lastWorking = window;
        });
    }

    std::vector<BusyInputGuard::Frame *> frames;   // innermost last
    QPointer<QWidget> busyNotice;
    // The event level at which the innermost window-system event is being
    // handed on (-1: none is).
    int windowSystemLevel = -1;
    void (*sentInputHook)(int level) = nullptr;
    // Presses that were dropped: their releases go with them.
    QSet<int> droppedKeys;
    Qt::MouseButtons droppedButtons;
    ScanRules rules;
    WindowSystemKeys windowSystem;

    // A key from the window system that Qt is about to drop: a modal window
    // blocks the window it was sent to.
    void keyForABlockedWindow(const QWindowSystemInterfacePrivate::KeyEvent &key)
    {
        if (key.keyType != QEvent::KeyPress)
            return;
        QWindow *target = key.nullWindow() ? QGuiApplication::focusWindow() : key.window.data();
        if (!target || !QWindowPrivate::get(target)->blockedByModalWindow)
            return;
        QWidget *window = windowOf(target);
        if (!window)
            return;
        QWindow *modal = QGuiApplication::modalWindow();
        QWidget *blocker = modal ? windowOf(modal) : nullptr;
        if (blocker && blocker == busyNotice)
            blocker = nullptr;
        QKeyEvent event(key.keyType, key.key, key.modifiers, key.nativeScanCode, key.nativeVirtualKey,
                        key.nativeModifiers, key.unicode, key.repeat, key.repeatCount);
        event.setTimestamp(key.timestamp);
        rules.lostBehind(window, blocker, &event);
    }

    // The window where the clerk works: the last one that had the focus,
    // while it is shown; else the modal window on top; else the last shown
    // top-level window. Never the busy notice.
    QWindow *workingWindow() const
    {
        QWindow *const notice = noticeWindow();
        if (lastWorking && lastWorking != notice && lastWorking->isVisible())
            return lastWorking;
        if (QWindow *modal = QGuiApplication::modalWindow(); modal && modal != notice && modal->isVisible())
            return modal;
        QWindow *found = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            QWindow *w = top->windowHandle();
            if (w && w != notice && w->isVisible() && !top->windowFlags().testFlag(Qt::ToolTip)
                && top->windowType() != Qt::Popup)
                found = w;
        }
        return found;
    }

    // The busy notice never has the focus: should the window system give it
    // the activation (late, after it has gone, say), the window where the
    // clerk works has it back at once.
    void handBackTheFocus()
    {
        QWindow *to = workingWindow();
        if (!to)
            return;
        QWindowSystemInterface::handleWindowActivated(to, Qt::ActiveWindowFocusReason);
        to->requestActivate();
    }

    // A key that the window system sends to the busy notice (its record of
    // the focus is stale) is for the window where the clerk works.
    void keepFromTheNotice(QWindowSystemInterfacePrivate::KeyEvent &key) const
    {
        QWindow *const notice = noticeWindow();
        if (!notice)
            return;
        QWindow *target = key.nullWindow() ? QGuiApplication::focusWindow() : key.window.data();
        if (target != notice)
            return;
        if (QWindow *to = workingWindow()) {
            key.window = to;
            key.flags &= ~QWindowSystemInterfacePrivate::WindowSystemEvent::NullWindow;
        }
    }

    QWindow *noticeWindow() const { return busyNotice ? busyNotice->windowHandle() : nullptr; }

    QPointer<QWindow> lastWorking;

    // The first guard of a piece of work began.
    void beginPeriod()
    {
        droppedKeys.clear();
        droppedButtons = {};
    }

    bool scanWork() const
    {
        return std::any_of(frames.cbegin(), frames.cend(), [](const BusyInputGuard::Frame *f) { return f->scan; });
    }

    void beginScanWork(BusyInputGuard::Frame &frame, const BusyInputGuard::ScanEntry &entry)
    {
        const bool first = !scanWork();
        frame.scan = true;
        if (first)
            rules.workBegan(entry, frame.windowsBefore);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        InputClock::eventCame();
        if (rules.replaying(event))
            return false;
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched != busyNotice
            && static_cast<QWidget *>(watched)->isWindow()) {
            auto *window = static_cast<QWidget *>(watched);
            for (BusyInputGuard::Frame *f : frames)
                if (isAmong(f->hiddenBefore, window)) {
                    f->hiddenBefore.removeAll(window);
                    f->windowsBefore.removeAll(window);
                    rules.openedByTheWork(window);
                }
            if (rules.working())
                rules.windowShown(window);
        }
        if (sentInputHook && isUserInput(watched, event)) {
            // The window system's event reaches its window and then the
            // widget: two levels below where it is handed on.
            const int level = BusyInputGuard::eventLevel();
            if (windowSystemLevel < 0 || level > windowSystemLevel + 2)
                sentInputHook(level);
        }
        if (!frames.empty() && busy(watched, event))
            return true;
        return outsideWork(watched, event);
    }

private:
    bool busy(QObject *watched, QEvent *event)
    {
        if (!isUserInput(watched, event))
            return false;
        BusyInputGuard::Frame &frame = *frames.back();
        QWidget *window = windowOf(watched);
        if (!frame.draining && !isAmong(frame.windowsBefore, window))
            return false;   // a window the work opened: a question, a pick list, a box
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<const QKeyEvent *>(event);
            droppedKeys.insert(key->key());
            if (event->spontaneous()) {
                // Work without scan rules of its own keeps a scan whole all
                // the same: what follows at a scanner's pace goes with it.
                if (rules.working())
                    rules.metTheWork(window, key);
                else
                    rules.lostBehind(window, nullptr, key);
            }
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

    // At a window that scan work opened, or at any window outside scan work:
    // the scan rules weigh the keys from the window system.
    bool outsideWork(QObject *watched, QEvent *event)
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress) {
            rules.clicked();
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
        if (type == QEvent::KeyRelease) {
            if (rules.takesRelease(widget, key))
                return true;
            if (!droppedKeys.remove(key->key()))
                return false;
            event->accept();
            return true;
        }
        QWidget *focus = widget->window()->focusWidget();
        if (widget != (focus ? focus : widget->window()))
            return false;
        switch (rules.weigh(widget, key)) {
        case ScanRules::Pass:
            return false;
        case ScanRules::Hold:
            return true;
        case ScanRules::Drop:
            break;
        }
        event->accept();
        return true;
    }
};

bool WindowSystemKeys::sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent *event)
{
    const int outer = std::exchange(m_swallower.windowSystemLevel, BusyInputGuard::eventLevel());
    const auto restore = qScopeGuard([&] { m_swallower.windowSystemLevel = outer; });
    if (event->type != QWindowSystemInterfacePrivate::Key) {
        InputClock::eventCame();
    } else {
        InputClock::windowSystemKey(static_cast<QWindowSystemInterfacePrivate::KeyEvent *>(event)->timestamp);
        m_swallower.keepFromTheNotice(*static_cast<QWindowSystemInterfacePrivate::KeyEvent *>(event));
        try {
            m_swallower.keyForABlockedWindow(*static_cast<QWindowSystemInterfacePrivate::KeyEvent *>(event));
        } catch (...) {
            // The key goes on as Qt hands it on; the rules stay as they were.
        }
    }
    return QWindowSystemEventHandler::sendEvent(event);
}

InputSwallower *&swallowerSlot()
{
    static InputSwallower *s = nullptr;
    return s;
}

void clockMoved()
{
    if (InputSwallower *s = swallowerSlot())
        s->rules.clockMoved();
}

// The swallower watches every key from the start: a scan under way when work
// comes up is known by the keys that went before it.
InputSwallower *swallower()
{
    InputSwallower *&s = swallowerSlot();
    if (!s) {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        s = new InputSwallower;
        InputClock::setMovedHook(clockMoved);
    }
    return s;
}

void watchFromTheStart()
{
    swallower();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFromTheStart)

QString BusyInputGuard::Dropped::notice() const
{
    if (scan)
        return atWindow ? QStringLiteral("提示框未关闭，本次扫描已忽略，请重新扫描！")
                        : QStringLiteral("本次扫描已忽略，请重新扫描！");
    if (keys.size() > kNamedKeys)
        return QStringLiteral("处理中键入的%1个键已忽略，请重新输入！").arg(keys.size());
    QStringList quoted;
    for (const QString &k : keys)
        quoted << QStringLiteral("“%1”").arg(visibleKeyText(k));
    return QStringLiteral("处理中键入的%1已忽略，请重新输入！").arg(quoted.join(QStringLiteral("、")));
}

QDateTime BusyInputGuard::Dropped::came() const
{
    return InputClock::localTime(typedAt);
}

BusyInputGuard::ScanEntry BusyInputGuard::ScanEntry::toldOn(QLabel *messageLine)
{
    const QPointer<QLabel> line(messageLine);
    return {[line](const Dropped &dropped) {
        const QString notice = dropped.notice();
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
    InputSwallower *s = swallower();
    if (!s || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    m_frame = new Frame;
    // A window hidden now that the work shows (a dialog made before the work
    // and opened by it) becomes the work's own when it shows.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        m_frame->windowsBefore << w;
        if (!w->isVisible())
            m_frame->hiddenBefore << w;
    }
    m_frame->level = eventLevel();
    if (s->frames.empty())
        s->beginPeriod();
    if (scan)
        s->beginScanWork(*m_frame, *scan);
    s->frames.push_back(m_frame);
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
    if (m_frame->windowSystemOnly) {
        QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::ExcludeSocketNotifiers
                                                        | QEventLoop::X11ExcludeTimers);
    } else {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers,
                                        kDrainLimitMs);
    }
    InputSwallower &s = *swallowerSlot();
    s.frames.erase(std::remove(s.frames.begin(), s.frames.end(), m_frame), s.frames.end());
    std::vector<std::pair<Dropped, Teller>> told;
    if (m_frame->scan && !s.scanWork())
        told = s.rules.workEnded();
    // The releases go through the queue, after the press that may still be
    // on its way to its widget (work started from a focus change).
    for (DelayedEvent &h : m_frame->held)
        if (h.target)
            QCoreApplication::postEvent(h.target, h.event.release());
    delete m_frame;
    for (const auto &[dropped, tell] : told)
        if (tell)
            tell(dropped);
}

bool BusyInputGuard::active()
{
    return swallowerSlot() && !swallowerSlot()->frames.empty();
}

namespace {

// The event loop's data of the GUI thread (that of the application object).
const QThreadData *guiThreadData()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app ? QObjectPrivate::get(app)->threadData.loadRelaxed() : nullptr;
}

}  // namespace

int BusyInputGuard::eventLevel()
{
    const QThreadData *data = guiThreadData();
    return data ? data->loopLevel + data->scopeLevel : 0;
}

bool BusyInputGuard::inEvent()
{
    const QThreadData *data = guiThreadData();
    return data && data->scopeLevel > 0;
}

void BusyInputGuard::endingBeforeSentInput()
{
    if (m_frame)
        m_frame->windowSystemOnly = true;
}

int BusyInputGuard::innermostLevel()
{
    InputSwallower *s = swallowerSlot();
    return s && !s->frames.empty() ? s->frames.back()->level : -1;
}

void BusyInputGuard::setSentInputHook(void (*hook)(int level))
{
    if (InputSwallower *s = swallower())
        s->sentInputHook = hook;
}

void BusyInputGuard::tellDroppedAt(QWidget *scope, std::function<void(const Dropped &)> tell, bool dayLog)
{
    if (InputSwallower *s = swallower())
        s->rules.addTeller(scope, std::move(tell), dayLog);
}

void BusyInputGuard::setBusyNotice(QWidget *notice)
{
    if (InputSwallower *s = swallower())
        s->busyNotice = notice;
}
