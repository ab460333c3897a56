#include "widgets/process_status.h"

#include "commonpack/inputguard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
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
    // The work that asked for the notice, innermost last: each holds off
    // input while it runs and lets it go when it ends.
    std::vector<NoticeHolder *> holders;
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

void makeWindow() {
    BusyNotice &n = notice();
    if (n.window)
        return;
    auto *dlg = new QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    dlg->setStyleSheet(QStringLiteral("background: rgba(200, 215, 235, 0.9);\nborder-radius: 8px;\npadding: 20px;"));
    auto *layout = new QVBoxLayout(dlg);
    auto *label = new QLabel(dlg);
    layout->addWidget(label);
    n.window = dlg;
    n.label = label;
    BusyInputGuard::setBusyNotice(dlg);
}

void showText(const QString &message) {
    BusyNotice &n = notice();
    makeWindow();
    n.label->setText(QStringLiteral("\U0001F300 ") + message);
    n.window->setWindowModality(Qt::ApplicationModal);
    if (!n.stepAside) {
        n.stepAside = std::make_unique<StepAside>();
        QCoreApplication::instance()->installEventFilter(n.stepAside.get());
    }
    n.stepAside->notice = n.window;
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

void NoticeHolder::show(const QString &message) {
    BusyNotice &n = notice();
    m_message = message;
    if (!m_up) {
        makeWindow();
        m_belowShown = !n.holders.empty() && n.window->isVisible();
        n.holders.push_back(this);
        m_up = true;
        // Made after the window, so that the notice itself takes no input.
        m_hold = std::make_unique<BusyInputGuard>();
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
    const bool top = it != n.holders.end() && it + 1 == n.holders.end();
    if (it != n.holders.end())
        n.holders.erase(it);
    if (top) {
        // The work around this one had the notice up: it has it again.
        if (m_belowShown && !n.holders.empty())
            showText(n.holders.back()->m_message);
        else
            hideWindow();
    }
    // What queued meanwhile is delivered to the hold, to be dropped.
    m_hold.reset();
}

NoticeHolder::~NoticeHolder() {
    release();
}

namespace {
// The notice of openbox and closebox.
NoticeHolder &freeHolder() {
    static NoticeHolder *const h = new NoticeHolder;
    return *h;
}
}  // namespace

void openbox(const QString &message) {
    freeHolder().show(message);
}

void closebox() {
    NoticeHolder &h = freeHolder();
    if (h.isUp())
        h.release();
    else
        hideWindow();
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

SlowWorkNotice::SlowWorkNotice(const QString &message, std::chrono::milliseconds delay)
    : m_message(message), m_delay(delay), m_scope(*this) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        m_windowsBefore = ModalWindows::instance().shownSoFar();
}

SlowWorkNotice::~SlowWorkNotice() = default;

void SlowWorkNotice::wait(const std::function<void()> &call) {
    // A call from inside the wait (nothing should make one), off the GUI
    // thread, or from a window that came up after this work began runs where
    // it is.
    if (g_inCall || !qobject_cast<QApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread()
        || ModalWindows::instance().topShownAt() > m_windowsBefore) {
        call();
        return;
    }
    g_inCall = true;
    const Clock::time_point now = Clock::now();
    if (m_shown && !noticeVisible())
        m_shown = false;   // it stepped aside for a question: the work begins anew
    if (!m_shown && (m_lastEnd == Clock::time_point() || now - m_lastEnd > kStretchPause))
        m_stretchStart = now;
    CallWorker &worker = CallWorker::instance();
    worker.start(call);
    for (;;) {
        if (!m_shown) {
            if (worker.waitUntil(m_stretchStart + m_delay))
                break;
            m_holder.show(m_message);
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
