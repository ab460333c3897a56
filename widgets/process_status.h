#pragma once
// The busy notice: one frameless, always-on-top window with a spinner glyph and
// a line of text, shown while the GUI thread does long blocking work. While it
// is up, a window that opens (a question, a message box) takes its place: the
// notice steps aside until it is asked for again.
//
// The notice never takes the keyboard: it is shown without being activated
// and accepts no focus, so that the window where the clerk works keeps the
// keys (the input guard holds input off while work runs, and hands the
// activation back should the window system give it to the notice all the
// same). It is placed over that window.
//
// The notice belongs to the work that asked for it, and so does the hold on
// input that goes with it: both end when that work ends, also when the work
// ran inside a window that outer work opened (a dialog over a list), so that
// the window takes input again at once. Work inside work (a look-up after a
// desk action, a picture saved during a save) has the notice with its own
// text for its time, also when the outer work's notice comes up only later;
// then the outer work's text is back.
//
// Every database call that the GUI thread makes while handling the clerk's
// input (a click, a key, a timer of a window) is one action: see OneAction
// below; nothing in a window has to ask for it.
#include "commonpack/dbbound.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class BusyInputGuard;
class QDialog;

// One piece of work's claim on the notice: show() puts the notice up with
// the text (or changes the text) and holds off input to the windows open
// then; release() (or the end of the holder) lets both go. Of the holders
// that are up, the one made last (the innermost work) has its text shown.
class NoticeHolder {
public:
    NoticeHolder();
    ~NoticeHolder();
    NoticeHolder(const NoticeHolder &) = delete;
    NoticeHolder &operator=(const NoticeHolder &) = delete;

    void show(const QString &message);
    void release();
    bool isUp() const { return m_up; }
    // Counts as made now, when it is not up or its text is the one shown:
    // work whose holders were made before this call is outer work to it.
    void madeNow();

private:
    QString m_message;
    quint64 m_made;               // orders holders: inner work's holders are made later
    bool m_up = false;
    bool m_belowShown = false;    // the notice was up for work around this one when it came up
    std::unique_ptr<BusyInputGuard> m_hold;
};

// Shows the notice with the given text (creating it on first use) and returns
// with the notice drawn. A second call while it is shown only replaces the text.
// The text names the work of the code that opened it: the slow calls that
// this code's event makes while it is up (before it or after it) keep it
// shown; their own words are back once closebox is called.
void openbox(const QString &message);
// Hides the notice that openbox showed (and ends what openbox began); the
// notice of other work that is still under way stays.
void closebox();
// The notice window, or nullptr before the first openbox.
QDialog *busyNoticeWindow();

// The notice with the given text for as long as the scope lives, when show
// is set (a large picture being prepared for saving, say); hidden when the
// scope ends, also by an exception, so that a message box that follows is
// not covered by it.
//
//   {
//       const BusyNoticeScope busy(QStringLiteral("正在保存封面..."), coverChosen);
//       saved = store.insert(...);
//   }
//   box(...);
class BusyNoticeScope {
public:
    explicit BusyNoticeScope(const QString &message, bool show = true);
    ~BusyNoticeScope();
    BusyNoticeScope(const BusyNoticeScope &) = delete;
    BusyNoticeScope &operator=(const BusyNoticeScope &) = delete;

private:
    NoticeHolder m_holder;
};

// Waits for the database calls of one piece of work on the GUI thread: each
// call runs on a worker thread (one for the program, started with the first
// such call) while the GUI thread waits for it; once the calls of one stretch
// of work (calls that follow each other without a pause; a question to the
// clerk in between begins a new stretch) have kept it waiting `delay`, the
// notice shows and the window stays drawn until the work is done. Input goes
// nowhere meanwhile (the work holds its BusyInputGuard), and timers and
// sockets wait. The notice goes with the waiter.
class SlowCallWaiter {
public:
    explicit SlowCallWaiter(std::chrono::milliseconds delay);
    // Runs call, showing the notice with `message` once the stretch is slow.
    void wait(const std::function<void()> &call, const QString &message);
    // Whether the notice was shown.
    bool shown() const { return m_everShown; }

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds m_delay;
    NoticeHolder m_holder;
    bool m_shown = false;
    bool m_everShown = false;
    QString m_showing;
    Clock::time_point m_stretchStart;
    Clock::time_point m_lastEnd;
};

// The notice for work that turns out slow, in the work's own words, for the
// calls made while the scope lives. A call made from a window that came up
// after the scope began (a dialog that the work opened, and whose own
// actions are other work) is not this work's: it is that window's own action.
//
//   const BusyInputGuard oneAction(...);
//   const SlowWorkNotice notice(QStringLiteral("正在处理，请稍候..."));
//   ... database work ...
class SlowWorkNotice : public DbCallWaiter {
public:
    explicit SlowWorkNotice(const QString &message,
                            std::chrono::milliseconds delay = std::chrono::milliseconds(500));
    ~SlowWorkNotice() override;
    SlowWorkNotice(const SlowWorkNotice &) = delete;
    SlowWorkNotice &operator=(const SlowWorkNotice &) = delete;

    void wait(const std::function<void()> &call) override;
    // Whether the notice was shown during the scope.
    bool shown() const { return m_waiter.shown(); }

private:
    QString m_message;
    DbWaiterScope m_scope;
    SlowCallWaiter m_waiter;
    quint64 m_windowsBefore = 0;   // how many modal windows had been shown when the work began
};

// One action per click or key, for every window: a database call that the GUI
// thread makes while it handles an event (the clerk's click or key, a timer,
// a posted call) begins the event's action, unless work of its own already
// waits for the call (a SlowWorkNotice). The action holds a BusyInputGuard
// from its first call until control is back in the event loop that delivered
// the event, so that the input that arrived meanwhile is dropped, not
// replayed, and a click whose press came before completes; its calls show
// the notice once they turn slow, in the words of what they do
// (DbWorkWords, or the kind of call). Work in a window that the action opened
// (a dialog's own save) is an action of its own, held and ended in that
// window's event loop. Code run outside any event (a test calling a window
// straight, the program before its event loop) has no action.
namespace OneAction {
// Whether an action of the clerk's holds input now (for tests).
bool active();
// The delay after which a slow action's notice shows (tests shorten it).
void setNoticeDelay(std::chrono::milliseconds delay);
}  // namespace OneAction
