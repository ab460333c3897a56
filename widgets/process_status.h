#pragma once
// The busy notice: one frameless, always-on-top window with a spinner glyph and
// a line of text, shown while the GUI thread does long blocking work. While it
// is up, a window that opens (a question, a message box) takes its place: the
// notice steps aside until it is asked for again.
//
// The notice belongs to the work that asked for it, and so does the hold on
// input that goes with it: both end when that work ends, also when the work
// ran inside a window that outer work opened (a dialog over a list), so that
// the window takes input again at once. Work inside work (a look-up after a
// desk action) has the notice with its own text for its time; then the outer
// work's text is back.
#include "commonpack/dbbound.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class BusyInputGuard;
class QDialog;

// One piece of work's claim on the notice: show() puts the notice up with
// the text (or changes the text) and holds off input to the windows open
// then; release() (or the end of the holder) lets both go.
class NoticeHolder {
public:
    NoticeHolder() = default;
    ~NoticeHolder();
    NoticeHolder(const NoticeHolder &) = delete;
    NoticeHolder &operator=(const NoticeHolder &) = delete;

    void show(const QString &message);
    void release();
    bool isUp() const { return m_up; }

private:
    QString m_message;
    bool m_up = false;
    bool m_belowShown = false;   // the notice was up for the work around this one
    std::unique_ptr<BusyInputGuard> m_hold;
};

// Shows the notice with the given text (creating it on first use) and returns
// with the notice drawn. A second call while it is shown only replaces the text.
void openbox(const QString &message);
// Hides the notice if it exists (and ends what openbox began).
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

// The notice for work that turns out slow. While it lives, the database calls
// of the GUI thread run on a worker thread (one for the program, started with
// the first such call), and the GUI thread waits for each: once the calls of one stretch of work (calls that follow
// each other without a pause; a question to the clerk in between begins a
// new stretch) have kept it waiting `delay`, the notice shows and the window
// stays drawn until the work is done. Input goes nowhere meanwhile: the work
// holds its BusyInputGuard, and timers and sockets wait. The notice goes when
// the scope ends. A call made from a window that came up after the scope began
// (a dialog that the work opened, and whose own actions are other work) is
// not this work's: it runs where it is made, and the notice stays away.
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
    bool shown() const { return m_everShown; }

private:
    using Clock = std::chrono::steady_clock;

    QString m_message;
    std::chrono::milliseconds m_delay;
    DbWaiterScope m_scope;
    NoticeHolder m_holder;
    quint64 m_windowsBefore = 0;   // how many modal windows had been shown when the work began
    bool m_shown = false;
    bool m_everShown = false;
    Clock::time_point m_stretchStart;
    Clock::time_point m_lastEnd;
};
