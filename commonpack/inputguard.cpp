#include "commonpack/inputguard.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

struct BusyInputGuard::Frame {
    QList<QPointer<QWidget>> windowsBefore;   // top-level windows when the work began
    bool draining = false;                     // the work is done: every input goes
};

namespace {

// The drain stops as soon as nothing is left to deliver; this only bounds it
// when events keep coming.
constexpr int kDrainLimitMs = 200;

bool isUserInput(const QObject *target, const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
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

class InputSwallower : public QObject {
public:
    std::vector<BusyInputGuard::Frame *> frames;   // innermost last

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (frames.empty() || !isUserInput(watched, event))
            return false;
        const BusyInputGuard::Frame &frame = *frames.back();
        if (!frame.draining) {
            QWidget *window = windowOf(watched);
            if (!window || std::none_of(frame.windowsBefore.cbegin(), frame.windowsBefore.cend(),
                                        [window](const QPointer<QWidget> &w) { return w == window; }))
                return false;   // a window the work opened: a question, a pick list, a box
        }
        // Taken: an accepted shortcut override keeps the key from firing a
        // shortcut; a refused close leaves the window open.
        if (event->type() == QEvent::Close)
            event->ignore();
        else
            event->accept();
        return true;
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
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return;
    m_frame = new Frame;
    for (QWidget *w : QApplication::topLevelWidgets())
        m_frame->windowsBefore << w;
    if (!swallower())
        swallower() = new InputSwallower;
    if (swallower()->frames.empty())
        app->installEventFilter(swallower());
    swallower()->frames.push_back(m_frame);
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
    std::vector<Frame *> &frames = swallower()->frames;
    frames.erase(std::remove(frames.begin(), frames.end(), m_frame), frames.end());
    delete m_frame;
    if (frames.empty())
        QCoreApplication::instance()->removeEventFilter(swallower());
}

bool BusyInputGuard::active()
{
    return swallower() && !swallower()->frames.empty();
}
