#include "widgets/process_status.h"

#include "commonpack/inputguard.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Hides the notice when another dialog (a question, a message box, a pick
// list) is shown while it is up: the notice stays on top of everything, and
// the dialog is what the clerk must see and answer.
class StepAside : public QObject {
public:
    QPointer<QDialog> notice;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && notice && watched != notice && notice->isVisible()) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow())
                notice->hide();
        }
        return false;
    }
};

struct BusyNotice {
    QPointer<QDialog> window;
    QPointer<QLabel> label;
    // The work that asked for the notice, in the order the holders were made
    // (inner work's last): each holds off input while it runs and lets it
    // go when it ends. The last one's text is shown.
    std::vector<NoticeHolder *> holders;
    quint64 made = 0;
    std::unique_ptr<StepAside> stepAside;
};

BusyNotice &notice() {
    static BusyNotice n;
    return n;
}

// One round of pending events, so that the notice is drawn or hidden now.
// Timers wait: the work the notice announces is still running, and a timer
// of the window behind it (a dialog's delayed log-in, say) must not start
// other work in its middle.
void drawNow() {
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
}

// The window the notice serves: the one the clerk works in (a dialog over
// the main window, say), the notice aside.
QWidget *workingWindow() {
    QWidget *const noticeWindow = notice().window.data();
    for (QWidget *w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (w && w != noticeWindow && w->isVisible())
            return w;
    if (QWindow *focus = QGuiApplication::focusWindow()) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != noticeWindow && top->isVisible() && top->windowHandle() == focus)
                return top;
    }
    QWidget *last = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != noticeWindow && top->isVisible() && top->isWindow() && !top->windowFlags().testFlag(Qt::ToolTip))
            last = top;
    return last;
}

// Over the middle of the window it serves, inside that window's screen.
void placeOverWorkingWindow(QDialog *dlg) {
    dlg->adjustSize();
    QWidget *anchor = workingWindow();
    QRect area;
    QPoint centre;
    if (anchor) {
        centre = anchor->frameGeometry().center();
        if (QScreen *screen = anchor->screen())
            area = screen->availableGeometry();
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
        centre = area.center();
    } else {
        return;
    }
    QRect placed(QPoint(0, 0), dlg->frameGeometry().size());
    placed.moveCenter(centre);
    if (area.isValid()) {
        placed.moveRight(std::min(placed.right(), area.right()));
        placed.moveBottom(std::min(placed.bottom(), area.bottom()));
        placed.moveLeft(std::max(placed.left(), area.left()));
        placed.moveTop(std::max(placed.top(), area.top()));
    }
    dlg->move(placed.topLeft());
}

void makeWindow() {
    BusyNotice &n = notice();
    if (n.window)
        return;
    // Never active, never the focus: the keys stay with the window where
    // the clerk works, whatever the window system does with a window that
    // appears (the input guard holds input off while the work runs).
    auto *dlg = new QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool
                                         | Qt::WindowDoesNotAcceptFocus);
    dlg->setAttribute(Qt::WA_ShowWithoutActivating);
    dlg->setFocusPolicy(Qt::NoFocus);
    dlg->setStyleSheet(QStringLiteral("background: rgba(200, 215, 235, 0.9);\nborder-radius: 8px;\npadding: 20px;"));
    auto *layout = new QVBoxLayout(dlg);
    auto *label = new QLabel(dlg);
    label->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(label);
    n.window = dlg;
    n.label = label;
    BusyInputGuard::setBusyNotice(dlg);
}

void showText(const QString &message) {
    BusyNotice &n = notice();
    makeWindow();
    n.label->setText(QStringLiteral("\U0001F300 ") + message);
    if (!n.stepAside) {
        n.stepAside = std::make_unique<StepAside>();
        QCoreApplication::instance()->installEventFilter(n.stepAside.get());
    }
    n.stepAside->notice = n.window;
    if (!n.window->isVisible())
        placeOverWorkingWindow(n.window);
    else
        n.window->adjustSize();
    n.window->show();
    drawNow();
    drawNow();
}

void hideWindow() {
    BusyNotice &n = notice();
    if (!n.window)
        return;
    n.window->hide();
    n.stepAside.reset();
    drawNow();
}

bool noticeVisible() {
    const QDialog *w = busyNoticeWindow();
    return w && w->isVisible();
}

// The modal windows that are up, in the order they came, the notice aside:
// a call made while a window that came after the work began is up belongs to
// work in that window (a dialog's own action is not the read of the list that
// opened the dialog), and the notice of the work outside stays away from it.
class ModalWindows : public QObject {
public:
    static ModalWindows &instance() {
        static ModalWindows *const w = new ModalWindows;
        return *w;
    }

    // A number that grows with every modal window shown.
    quint64 shownSoFar() const { return m_shown; }
    // The number that the top window got when it was shown, 0 when none is up.
    quint64 topShownAt() {
        while (!m_up.empty() && (!m_up.back().window || !m_up.back().window->isVisible()))
            m_up.pop_back();
        return m_up.empty() ? 0 : m_up.back().shownAt;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() || w->windowModality() == Qt::NonModal || w == busyNoticeWindow())
            return false;
        m_up.erase(std::remove_if(m_up.begin(), m_up.end(),
                                  [w](const Up &u) { return !u.window || u.window == w; }),
                   m_up.end());
        if (event->type() == QEvent::Show)
            m_up.push_back({w, ++m_shown});
        return false;
    }

private:
    ModalWindows() { QCoreApplication::instance()->installEventFilter(this); }
    struct Up {
        QPointer<QWidget> window;
        quint64 shownAt;
    };
    std::vector<Up> m_up;
    quint64 m_shown = 0;
};

// Every modal window is known from the start, also one opened before any
// work asked for a notice.
void watchModalWindows() {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        ModalWindows::instance();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watchModalWindows)

NoticeHolder::NoticeHolder() : m_made(++notice().made) {}

void NoticeHolder::show(const QString &message) {
    BusyNotice &n = notice();
    m_message = message;
    if (!m_up) {
        makeWindow();
        const auto at = std::upper_bound(n.holders.begin(), n.holders.end(), this,
                                         [](const NoticeHolder *a, const NoticeHolder *b) { return a->m_made < b->m_made; });
        const bool top = at == n.holders.end();
        if (top) {
            m_belowShown = !n.holders.empty() && n.window->isVisible();
        } else {
            // Outer work whose notice comes up late, while inner work has
            // its own up: the inner text stays; once the inner work is done,
            // this one's is back.
            m_belowShown = at != n.holders.begin() && (*at)->m_belowShown;
            (*at)->m_belowShown = true;
        }
        n.holders.insert(at, this);
        m_up = true;
        // Made after the window, so that the notice itself takes no input.
        m_hold = std::make_unique<BusyInputGuard>();
        if (!top)
            return;
    }
    if (n.holders.back() == this)
        showText(message);
}

void NoticeHolder::release() {
    if (!m_up)
        return;
    m_up = false;
    BusyNotice &n = notice();
    const auto it = std::find(n.holders.begin(), n.holders.end(), this);
    if (it != n.holders.end()) {
        const bool top = it + 1 == n.holders.end();
        const auto next = n.holders.erase(it);
        if (top) {
            // The work around this one had the notice up: it has it again.
            if (m_belowShown && !n.holders.empty())
                showText(n.holders.back()->m_message);
            else
                hideWindow();
        } else if (next != n.holders.end()) {
            // Work inside this one goes on with its notice: what was below
            // this one is below it now.
            (*next)->m_belowShown = next != n.holders.begin() && (*next)->m_belowShown && m_belowShown;
        }
    }
    // What queued meanwhile is delivered to the hold, to be dropped.
    m_hold.reset();
}

NoticeHolder::~NoticeHolder() {
    release();
}

void NoticeHolder::madeNow() {
    // Made last, an up holder is the top one still: the order holds.
    const BusyNotice &n = notice();
    if (m_up && !n.holders.empty() && n.holders.back() != this)
        return;
    m_made = ++notice().made;
}

namespace {
// The notice of openbox and closebox.
NoticeHolder &freeHolder() {
    static NoticeHolder *const h = new NoticeHolder;
    return *h;
}
// The event level at which openbox put the notice up.
int g_openboxLevel = -1;
}  // namespace

void openbox(const QString &message) {
    NoticeHolder &h = freeHolder();
    if (!h.isUp()) {
        // The work under way (the action of the event whose code opens it)
        // is outer to it.
        h.madeNow();
        g_openboxLevel = BusyInputGuard::eventLevel();
    }
    h.show(message);
}

void closebox() {
    NoticeHolder &h = freeHolder();
    if (h.isUp())
        h.release();
    else if (notice().holders.empty())
        hideWindow();   // a notice that nobody holds any more
}

QDialog *busyNoticeWindow() { return notice().window.data(); }

BusyNoticeScope::BusyNoticeScope(const QString &message, bool show) {
    if (show)
        m_holder.show(message);
}

BusyNoticeScope::~BusyNoticeScope() = default;

// ---- the notice for work that turns out slow ---------------------------------

namespace {

// Calls closer together than this belong to one stretch of work.
constexpr std::chrono::milliseconds kStretchPause{250};
// How often the window is drawn while a call keeps the notice up.
constexpr std::chrono::milliseconds kDrawEvery{50};

using Clock = std::chrono::steady_clock;

// The thread that runs the calls a notice waits for: one for the program,
// started with the first call and never ended (a call may still be under way
// while the program ends), so that an action starts no thread of its own.
// One call at a time: the GUI thread hands one over and waits for it.
class CallWorker {
public:
    static CallWorker &instance() {
        static CallWorker *const worker = new CallWorker;
        return *worker;
    }

    // call lives until finish().
    void start(const std::function<void()> &call) {
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_call = &call;
        m_done = false;
        m_given.notify_one();
    }

    // Whether the call has ended, waiting until then at most.
    bool waitUntil(Clock::time_point until) {
        std::unique_lock lock(m_mutex);
        return m_ended.wait_until(lock, until, [this] { return m_done; });
    }

    // After the call has ended: what it threw.
    std::exception_ptr finish() {
        std::lock_guard lock(m_mutex);
        m_call = nullptr;
        return std::exchange(m_failure, nullptr);
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_given.wait(lock, [this] { return m_call && !m_done; });
            const std::function<void()> &call = *m_call;
            lock.unlock();
            std::exception_ptr failure;
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_failure = failure;
            m_done = true;
            m_ended.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_given;
    std::condition_variable m_ended;
    const std::function<void()> *m_call = nullptr;
    bool m_done = false;
    std::exception_ptr m_failure;
    bool m_started = false;
};

// Whether the GUI thread waits for a call on the worker now.
bool g_inCall = false;

} // namespace

SlowCallWaiter::SlowCallWaiter(std::chrono::milliseconds delay) : m_delay(delay) {}

void SlowCallWaiter::wait(const std::function<void()> &call, const QString &message) {
    g_inCall = true;
    const Clock::time_point now = Clock::now();
    if (m_shown && !noticeVisible())
        m_shown = false;   // it stepped aside for a question: the work begins anew
    if (!m_shown && (m_lastEnd == Clock::time_point() || now - m_lastEnd > kStretchPause))
        m_stretchStart = now;
    if (m_shown && message != m_showing) {
        m_holder.show(message);   // the work does something else now
        m_showing = message;
    }
    CallWorker &worker = CallWorker::instance();
    worker.start(call);
    for (;;) {
        if (!m_shown) {
            if (worker.waitUntil(m_stretchStart + m_delay))
                break;
            m_holder.show(message);
            m_showing = message;
            m_shown = m_everShown = true;
        } else {
            if (worker.waitUntil(Clock::now() + kDrawEvery))
                break;
            QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
        }
    }
    const std::exception_ptr failure = worker.finish();
    m_lastEnd = Clock::now();
    g_inCall = false;
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

bool onGuiThread() {
    return qobject_cast<QApplication *>(QCoreApplication::instance())
           && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

SlowWorkNotice::SlowWorkNotice(const QString &message, std::chrono::milliseconds delay)
    : m_message(message), m_scope(*this), m_waiter(delay) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        m_windowsBefore = ModalWindows::instance().shownSoFar();
}

SlowWorkNotice::~SlowWorkNotice() = default;

void SlowWorkNotice::wait(const std::function<void()> &call) {
    // A call from inside the wait (nothing should make one), off the GUI
    // thread, or from a window that came up after this work began (its own
    // action) is not this work's.
    if (g_inCall || !onGuiThread() || ModalWindows::instance().topShownAt() > m_windowsBefore) {
        dbbound::waitByDefault(call);
        return;
    }
    m_waiter.wait(call, m_message);
}

// ---- one action per click or key ---------------------------------------------

namespace {

std::chrono::milliseconds g_actionNoticeDelay{500};

// One action of the clerk's: from its first database call until control is
// back in the event loop that delivered the event it came from.
struct Action {
    quint64 serial = 0;
    int level = 0;                          // the event level of its calls
    std::unique_ptr<BusyInputGuard> hold;   // none when the work holds input itself
    std::unique_ptr<SlowCallWaiter> waiter;
};

std::vector<std::unique_ptr<Action>> &actions() {
    static std::vector<std::unique_ptr<Action>> a;
    return a;
}

// Ends the action with `serial`, if it is still under way, and those that
// began inside it; `sentInput`: because input sent straight by code comes.
void endActionsFrom(quint64 serial, bool sentInput = false) {
    std::vector<std::unique_ptr<Action>> &list = actions();
    const auto it = std::find_if(list.begin(), list.end(), [serial](const auto &a) { return a->serial == serial; });
    if (it == list.end())
        return;
    std::vector<std::unique_ptr<Action>> ended(std::make_move_iterator(it), std::make_move_iterator(list.end()));
    list.erase(it, list.end());
    // Innermost first: the notice goes, then the input that came meanwhile
    // is delivered to the hold and dropped.
    for (auto a = ended.rbegin(); a != ended.rend(); ++a) {
        (*a)->waiter.reset();
        if ((*a)->hold && sentInput)
            (*a)->hold->endingBeforeSentInput();
        (*a)->hold.reset();
    }
}

// Deleted (later) when control is back in the event loop that was running
// when the action began, and not before: that ends the action.
class ActionEnd : public QObject {
public:
    explicit ActionEnd(quint64 serial) : m_serial(serial) {}

protected:
    bool event(QEvent *e) override {
        if (e->type() == QEvent::DeferredDelete)
            endActionsFrom(m_serial);
        return QObject::event(e);
    }

private:
    quint64 m_serial;
};

class ActionWaiter : public DbCallWaiter {
public:
    void wait(const std::function<void()> &call) override {
        if (g_inCall || !onGuiThread() || !BusyInputGuard::inEvent()) {
            call();
            return;
        }
        const int level = BusyInputGuard::eventLevel();
        std::vector<std::unique_ptr<Action>> &list = actions();
        // Actions of events handled since (a dialog's, whose loop ended
        // before it got to their end) are over.
        while (!list.empty() && list.back()->level > level)
            endActionsFrom(list.back()->serial);
        if (list.empty() || list.back()->level < level)
            begin(level);
        Action &action = *list.back();
        action.waiter->wait(call, dbCallWords());
    }

private:
    void begin(int level) {
        auto action = std::make_unique<Action>();
        action->serial = ++m_serials;
        action->level = level;
        // Work that holds input itself from this event on (a desk action's
        // scan guard) keeps its own rules; any other gets the hold here.
        if (BusyInputGuard::innermostLevel() != level)
            action->hold = std::make_unique<BusyInputGuard>();
        action->waiter = std::make_unique<SlowCallWaiter>(g_actionNoticeDelay);
        // The event's code opened the notice before its first call: the
        // notice's words name this work, and its calls' words come under them.
        if (freeHolder().isUp() && g_openboxLevel == level)
            freeHolder().madeNow();
        (new ActionEnd(action->serial))->deleteLater();
        actions().push_back(std::move(action));
    }

    quint64 m_serials = 0;
};

// Input that code sends straight at a level no deeper than an action's calls
// comes after the action's code returned: the action is over.
void inputSentAt(int level) {
    std::vector<std::unique_ptr<Action>> &list = actions();
    const auto over = std::find_if(list.begin(), list.end(), [level](const auto &a) { return a->level >= level; });
    if (over != list.end())
        endActionsFrom((*over)->serial, true);
}

// The event loop is about to look for events at a level below an action's
// calls: the action's code has returned. Qt looks at the action's end (a
// deferred delete) only when it processes posted events, and one that an
// event loop inside the action looked at too early waits for the next
// event posted: the loop is woken so that it looks now, before it takes
// the clerk's next input or waits for it.
void lookAtEndedActions() {
    const std::vector<std::unique_ptr<Action>> &list = actions();
    if (list.empty() || list.back()->level <= BusyInputGuard::eventLevel())
        return;
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance())
        loop->wakeUp();
}

void installActionWaiter() {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    static ActionWaiter *const waiter = new ActionWaiter;
    dbbound::setDefaultWaiter(waiter);
    BusyInputGuard::setSentInputHook(inputSentAt);
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, loop, lookAtEndedActions,
                         Qt::DirectConnection);
        QObject::connect(loop, &QAbstractEventDispatcher::awake, loop, lookAtEndedActions, Qt::DirectConnection);
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installActionWaiter)

namespace OneAction {

bool active() {
    return !actions().empty();
}

void setNoticeDelay(std::chrono::milliseconds delay) {
    g_actionNoticeDelay = delay;
}

}  // namespace OneAction
