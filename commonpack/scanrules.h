#pragma once
// The scan rules: which keys make a scan, and what becomes of a scan that
// meets work. The input guard (commonpack/inputguard.h) swallows input while
// work runs and hands every key press from the window system to these rules.
//
// A scanner types a code and Enter, often a second Enter, each key a few
// milliseconds after the one before. Only keys at a scanner's pace (at most
// kScanKeyGapMs apart, by when they were typed: InputClock::of) make a scan;
// slower keys are typed by hand:
// - a scan that meets scan work is dropped whole: its keys that came while
//   the work ran and, after the work, those that follow them at a scanner's
//   pace, up to and including its Enter. Characters of it that reached a line
//   edit before the work began (work that came up on its own in the middle of
//   a scan, a question from a timer) are its head when the next key came at a
//   scanner's pace after them, however late the GUI thread got to the work:
//   they are taken back, and the field holds again what it held before that
//   scan. Each scan dropped, here or at a window the work opened, is told
//   once through the entry's onDropped with what arrived of it, when its
//   first key was typed and whether a window of the work was in the way,
//   once the work is done and its Enter has come (or a pause or a click
//   ended it);
// - a key typed by hand while the work runs is dropped alone; the keys typed
//   by hand during one piece of work are told together, once the work is
//   done and the pause after the last of them shows that no scan goes on.
//   The keys typed by hand after the work act as typed, whatever met the work
//   before them. A key that types no character of a code begins no scan: one
//   that edits a field or moves on from it (Backspace, Delete, Tab) is told
//   when it was typed by hand (a pause before it), others (Shift, an arrow,
//   Escape) are not;
// - an Enter that comes within kTrailingEnterMs after the work (at a window
//   the work opened: after the Enter that started it), or after the Enter (or
//   the last key) of a dropped scan, before any other key or click, belongs
//   to that scan: dropped, once. A second Enter that met the work at a scanner's pace after
//   the one that started it was that Enter already;
// - a window that the work opens (a question, a warning, a pick list) is
//   answered by the clerk, never by a scan: keys that come at a scanner's pace
//   and end in Enter are dropped there whole, and the window says that a scan
//   was ignored. So that such keys can go whole, a code's character is held
//   back there until the next key or a pause shows whether it begins a scan;
//   a lone Enter and a key that no scanner sends act at once. A lone Enter
//   dropped there as a scan's trailing Enter that came slower than a scanner
//   sends one may be the clerk's answer: the window says so too;
// - keys that the window system sent to a window that a modal one blocks
//   (queued for it while the GUI thread was busy, or sent to it while the
//   modal window took the focus) are dropped by Qt, and weighed here all the
//   same (lostBehind): in scan work they met the work, and a scan of which
//   any went so is dropped whole, its head taken back, the blocking window
//   that the work opened saying so; at other times such keys begin a scan
//   that goes whole with the rest of it that reaches a field at a scanner's
//   pace, its head in a field taken back. Where a platform loses such keys
//   unseen, when the first key at a window the work opened comes within
//   kTrailingEnterMs after it appeared, a scan under way just before goes on
//   across that gap, and a lone Enter is a scan's whose characters were lost
//   (the window says so), not the clerk's answer;
// - a click is the clerk's own: what follows it is weighed afresh.
// Keys are compared with each other by when they were typed; whether a pause
// has ended what was under way is judged by when the last key was delivered,
// once the keys waiting in the queue have been weighed, so that neither a
// busy GUI thread nor a window-system clock that was set back ends a scan
// early.
#include "commonpack/inputguard.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QWidget;

// An event taken now, to be delivered later.
struct DelayedEvent {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
    qint64 typedAt = 0;   // a key press: when it was typed
};

inline bool isAmong(const QList<QPointer<QWidget>> &windows, const QWidget *window)
{
    if (!window)
        return false;
    for (const QPointer<QWidget> &w : windows)
        if (w == window)
            return true;
    return false;
}

class ScanRules : public QObject {
public:
    using Teller = std::function<void(const BusyInputGuard::Dropped &)>;
    using Told = std::vector<std::pair<BusyInputGuard::Dropped, Teller>>;
    enum Verdict { Pass, Hold, Drop };
    enum class Key;   // what a key press is to the rules

    // `droppedKeys`: the key presses dropped, shared with the guard, whose
    // releases go with them.
    explicit ScanRules(QSet<int> &droppedKeys);

    // Scan work (the outermost ScanEntry guard) began, with these windows open.
    void workBegan(const BusyInputGuard::ScanEntry &entry, const QList<QPointer<QWidget>> &windowsBefore);
    // It ended; returns what is to be told now, in order.
    Told workEnded();
    bool working() const { return m_work.has_value(); }

    // A key press from the window system that met scan work at `window`,
    // one of those open when it began: dropped in any case, and weighed.
    // `opened`: the window that the work opened and that blocks `window`,
    // where a scan lost so is told.
    void metTheWork(QWidget *window, const QKeyEvent *key, QWidget *opened = nullptr);
    // A key press from the window system for `window`, which the modal
    // window `blocker` blocks: Qt drops it. In scan work it met the work; at
    // other times a scan lost so goes whole, its head in a field taken back,
    // and the rest of it that reaches another window at a scanner's pace goes
    // with it.
    void lostBehind(QWidget *window, QWidget *blocker, const QKeyEvent *key);
    // A key press from the window system at the focus widget of its window,
    // outside the work's swallowing: at a window the work opened, or at any
    // window while no scan work runs.
    Verdict weigh(QWidget *widget, const QKeyEvent *key);
    // A window appeared (Show): one that scan work opened takes the focus
    // from then on.
    void windowShown(QWidget *window);
    // A window that was hidden when the work began was shown by it: it is
    // the work's own window, no window that was open before.
    void openedByTheWork(QWidget *window);
    // A key release there: true when it is taken (it goes as its held press went).
    bool takesRelease(QWidget *widget, const QKeyEvent *key);
    void clicked();
    // Whether `event` is a held key that the rules deliver themselves.
    bool replaying(const QEvent *event) const { return event == m_replaying; }
    // InputClock was set (tests): what waits for a pause looks again.
    void clockMoved();
    // Who tells what is dropped outside scan work (BusyInputGuard::tellDroppedAt).
    void addTeller(QWidget *scope, Teller tell, bool dayLog);

private:
    // What a line edit held, to be put back.
    struct FieldState {
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
        static FieldState of(const QLineEdit *edit);
        void putBack(QLineEdit *edit) const;
    };
    // Code keys that went through to a line edit at a scanner's pace: the
    // head of a scan that work may still meet.
    struct Typed {
        QPointer<QLineEdit> field;
        FieldState before;   // the field before the first of them
        QString text;
        qint64 firstAt = 0;
        qint64 lastAt = 0;
    };
    // The keys of one scan (or of typing) that met scan work, some of them
    // dropped, while more of it may come.
    struct Run {
        QPointer<QWidget> field;          // the widget its first key was aimed at
        std::optional<Typed> head;        // its keys that went through before the work
        QString headLeft;                 // the field's text as the head left it
        QString dropped;                  // characters dropped
        bool lostAny = false;             // a key of it was dropped
        qint64 firstAt = 0;
        qint64 lastAt = 0;
        QPointer<QWidget> openedWindow;   // a window the work opened where keys of it went
        bool atWindow = false;            // keys of it went to such a window
        Teller tell;
    };
    struct Work {
        Teller tell;
        QList<QPointer<QWidget>> windowsBefore;
    };

    struct ScopeTeller {
        QPointer<QWidget> scope;
        Teller tell;
        bool dayLog = false;
    };
    Teller tellerFor(QWidget *field);
    std::vector<ScopeTeller> m_tellers;

    Run lostRun(QWidget *field, const QString &dropped, qint64 t, QWidget *opened = nullptr);
    void takeIntoRun(Key kind, const QKeyEvent *key, qint64 t, QWidget *opened);
    void endRunAfterPause(qint64 t);
    bool takingFocus(qint64 t) const;
    void finishRun(bool byEnter);
    void noteHandKey(const QString &key, QWidget *field, qint64 at, const Teller &tell);
    void tellLater(BusyInputGuard::Dropped dropped, const Teller &tell);
    void tellHandKeysWhenDone();
    void owe(qint64 t);
    bool owesEnter(qint64 t) const;
    void typedThrough(QWidget *widget, Key kind, const QKeyEvent *key, qint64 t);
    void hold(QWidget *target, const QKeyEvent *key, qint64 typedAt = 0);
    void deliverHeld();
    void armSettle();
    void settled();

    QSet<int> &m_droppedKeys;
    std::optional<Work> m_work;
    QEvent *m_replaying = nullptr;   // a held key on its way
    QTimer m_settle;                 // looks at held keys and an open run once a pause may have ended them

    std::optional<Typed> m_typed;       // keys that went through, at a scanner's pace
    std::optional<Run> m_run;           // a scan (or typing) that met the work, still open
    std::vector<DelayedEvent> m_held;   // keys held at an opened window, presses and releases in order
    QSet<int> m_heldDown;               // held presses whose releases are still to come
    bool m_enterOwed = false;           // a scan's trailing Enter may still come ...
    qint64 m_enterFrom = 0;             // ... within kTrailingEnterMs from then
    qint64 m_owedSince = 0;             // ... and not before this
    std::optional<qint64> m_passedEnter;   // the Enter that went through last, when typed, while no key followed it
    qint64 m_lastEnterAt = 0;           // the last Enter, when typed
    qint64 m_lastKeyAt = 0;             // the last key press, when typed
    qint64 m_lastDeliveredAt = 0;       // the last key press, when delivered
    std::optional<qint64> m_windowShownAt;   // when a window that the scan work opened appeared ...
    bool m_noKeySinceShown = false;          // ... and no key press came since
    Told m_toTell;                      // once the scan work is done
    std::optional<std::pair<BusyInputGuard::Dropped, Teller>> m_handKeys;   // keys typed by hand, to be told together
};
