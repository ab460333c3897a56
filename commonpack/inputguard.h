#pragma once
// One key press, one action. Work that runs synchronously on the GUI thread (a
// desk action, a look-up, a save, a wait for a web service) holds a
// BusyInputGuard for as long as it runs:
// - keyboard and mouse input for the windows that were open when the work
//   began is swallowed, also when a nested event loop (the busy notice, the
//   wait for a reply) would otherwise deliver it in the middle of the work;
// - when the guard ends, the input that queued up meanwhile is taken off the
//   queue and dropped, so that nothing is replayed once the work is done;
// - a release (mouse button or key) whose press was delivered before the work
//   began is delivered after it, so that the click that started the work
//   completes and no button is left drawn pressed;
// - windows that the work opens itself (a question, a pick list, a message
//   box) take input as usual; posted events, timers and painting go on.
// Guards nest, the innermost one decides. Off the GUI thread a guard does
// nothing.
//
//   void w_borrow::on_barCodeIpt_Return_Pressed() {
//       const BusyInputGuard oneAction(BusyInputGuard::ScanEntry{...});
//       ...
//   }
//
// Work started by Enter in a field that a scanner feeds (a barcode, a card
// number, an ISBN), or work that comes up while the clerk may be scanning
// there, holds a ScanEntry guard, and the scan rules (commonpack/scanrules.h)
// keep a scanner's keys whole: a scan that meets the work is dropped whole and
// told, keys typed by hand are never taken for a scan, and a window that the
// work opens is answered by the clerk, never by a scan. Only keys from the
// window system are weighed (after the work, at the widget they reach first;
// one that Qt drops because a modal window blocks its window, before Qt
// drops it): a key the program posts itself (a Tab that moves the focus on)
// is not the clerk's. A key is timed when it was typed, as near as the platform tells
// (commonpack/inputclock.h).
#include "commonpack/inputclock.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

class QLabel;
class QWidget;

class BusyInputGuard {
public:
    // How long after a scan's work (or its Enter) its trailing Enter is still
    // taken for it.
    static constexpr qint64 kTrailingEnterMs = 500;
    // The longest gap between two keys of one scan.
    static constexpr qint64 kScanKeyGapMs = 100;

    // Input that the scan rules dropped: a scan, or the keys typed by hand
    // during one piece of work.
    struct Dropped {
        bool scan = true;
        QString arrived;            // a scan: the characters of it that arrived, in order
        QStringList keys;           // keys typed by hand: each a character, or the name of a
                                    // key that types none ("退格键", "Tab键"), in order
        // A scan: whether a window that the work opened (a question, a box, a
        // pick list) was in the way, waiting for the clerk; else the work was.
        bool atWindow = false;
        qint64 typedAt = 0;         // when its first key was typed, on InputClock
        QPointer<QWidget> field;    // the widget its first key was aimed at
        // A scan: "本次扫描已忽略，请重新扫描！", or when a window was in the way
        // "提示框未关闭，本次扫描已忽略，请重新扫描！". Keys typed by hand:
        // "处理中键入的“a”、“退格键”已忽略，请重新输入！" (each character as
        // visibleKeyText shows it), or with more than kNamedKeys of them
        // "处理中键入的7个键已忽略，请重新输入！".
        QString notice() const;
        // The local time of typedAt.
        QDateTime came() const;
    };
    // The most keys typed by hand that a notice names one by one.
    static constexpr int kNamedKeys = 5;

    struct ScanEntry {
        // Called for each scan (and each key typed by hand) that was dropped
        // because the work ran, once the work is done. May be empty.
        std::function<void(const Dropped &)> onDropped;
        // Whether the work was started by a scan's Enter, whose second Enter
        // may still come after it. Work that comes up on its own while the
        // clerk may be scanning (a question asked from a timer) owes none.
        bool startedByEnter = true;

        // An entry that tells on a window's message line: the notice follows
        // what the line shows, so that a result such as "典藏成功！" stays in
        // sight.
        static ScanEntry toldOn(QLabel *messageLine);
    };

    BusyInputGuard();
    explicit BusyInputGuard(ScanEntry scan);
    ~BusyInputGuard();
    BusyInputGuard(const BusyInputGuard &) = delete;
    BusyInputGuard &operator=(const BusyInputGuard &) = delete;

    // Whether work on the GUI thread holds a guard now.
    static bool active();

    // Where the GUI thread is in handling events: a number that grows with
    // every event being delivered and every event loop running inside
    // another. Work begun at one level ends before control is back at a
    // lower one.
    static int eventLevel();
    // Whether an event is being delivered (false: code run outside any
    // event, before the event loop or straight from a test).
    static bool inEvent();
    // The event level at which the innermost guard began; -1 when none holds.
    static int innermostLevel();

    // Called for each keyboard or mouse input event that code sends straight
    // (not from the window system's queue), with the event level it is
    // delivered at, before anything else sees it: input delivered at a level
    // no deeper than where work began comes after that work's code returned
    // (a test's second click in a row), so the work is over (the one-action
    // rule of the widgets ends it there).
    static void setSentInputHook(void (*hook)(int level));
    // The guard ends because input sent straight by code comes: what the
    // window system queued meanwhile is dropped, while posted events and
    // timers wait for the event loop (the code that sends the input may
    // have posted them for later).
    void endingBeforeSentInput();

    // Scans (and keys typed by hand) that work without scan rules of its own
    // drops, or that a window of no work keeps from a field, are told by the
    // teller of the nearest `scope` around the field that their first key
    // was aimed at (the window of a dialog counts as inside its parent);
    // failing that, by the teller registered as the day's log (the desk's
    // operation log, where the clerk records the day); failing that, a beep.
    // A teller stays while its scope lives.
    static void tellDroppedAt(QWidget *scope, std::function<void(const Dropped &)> tell, bool dayLog = false);

    // The busy notice: a modal window that work shows without waiting for
    // the clerk. Keys that it keeps from the window behind met the work, as
    // they would without it; it is no question or box of the work.
    static void setBusyNotice(QWidget *notice);

    struct Frame;

private:
    void begin(std::optional<ScanEntry> scan);
    Frame *m_frame = nullptr;
};
