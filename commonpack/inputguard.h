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
// there, holds a ScanEntry guard, and the scan rules keep a scanner's keys
// whole. A scanner types a code and Enter, often a second Enter, each key a
// few milliseconds after the one before. Only keys at a scanner's pace (at
// most kScanKeyGapMs apart) make a scan; slower keys are typed by hand:
// - a scan that meets the work is dropped whole: its keys that came while the
//   work ran and, after the work, those that follow them at a scanner's pace,
//   up to and including its Enter. Characters of it that reached a line edit
//   before the work began (work that came up on its own in the middle of a
//   scan) are taken back: the field holds again what it held before that
//   scan. Each scan dropped, here or at a window the work opened, is told
//   once through the entry's onDropped with what arrived of it, once the
//   work is done and its Enter has come (or a pause or a click ended it);
// - a key typed by hand while the work runs is dropped alone and told (once
//   the pause after it shows that no scan goes on); the keys typed by hand
//   after the work act as typed, whatever met the work before them. A key
//   that types no character of a code begins no scan: one that edits a field
//   or moves on from it (Backspace, Delete, Tab) is told when it was typed
//   by hand (a pause before it), others (Shift, an arrow, Escape) are not;
// - an Enter that comes within kTrailingEnterMs after the work (at a window
//   the work opened: after the Enter that started it), or after the Enter of
//   a dropped scan, before any other key or click, belongs to that scan:
//   dropped, once. A second Enter that met the work at a scanner's pace after
//   the one that started it was that Enter already;
// - a window that the work opens (a question, a warning, a pick list) is
//   answered by the clerk, never by a scan: keys that come at a scanner's pace
//   and end in Enter are dropped there whole, and the window says that a scan
//   was ignored. So that such keys can go whole, a code's character is held
//   back there until the next key or a pause shows whether it begins a scan;
//   a lone Enter and a key that no scanner sends act at once. A lone Enter
//   dropped there as a scan's trailing Enter that came slower than a scanner
//   sends one may be the clerk's answer: the window says so too;
// - a click is the clerk's own: what follows it is weighed afresh.
// Only keys from the window system are weighed (after the work, at the widget
// they reach first): a key the program posts itself (a Tab that moves the
// focus on) is not the clerk's. A key is timed when it was typed, as near as
// the platform tells: by the window system's timestamp mapped onto InputClock
// (a key that waited in the queue while the GUI thread was busy keeps its
// moment), else when it is delivered.
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

class QInputEvent;
class QLabel;
class QWidget;

// The input guard's clock: milliseconds on a monotonic clock. Tests set it to
// deliver keys at chosen moments.
class InputClock {
public:
    InputClock() = delete;
    static qint64 now();
    // Fixes now() to the given value until cleared.
    static void setOverride(qint64 ms);
    static void clearOverride();
    // When an input event was made, on this clock: the window system's
    // timestamp where the event carries one (its origin and wrap are
    // allowed for), else now().
    static qint64 of(const QInputEvent &event);
};

class BusyInputGuard {
public:
    // How long after a scan's work (or its Enter) its trailing Enter is still
    // taken for it.
    static constexpr qint64 kTrailingEnterMs = 500;
    // The longest gap between two keys of one scan.
    static constexpr qint64 kScanKeyGapMs = 100;

    // Input that the scan rules dropped.
    struct Dropped {
        QString arrived;            // the characters of it that arrived, in order, or the
                                    // name of the key typed by hand ("退格键", "Tab键")
        bool scan = true;           // a scan; else a key typed by hand while work ran
        QPointer<QWidget> field;    // the widget its first key was aimed at
        // "本次扫描已忽略，请重新扫描！", or for a key typed by hand
        // "处理中键入的“…”已忽略，请重新输入！".
        QString notice() const;
    };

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

    struct Frame;

private:
    void begin(std::optional<ScanEntry> scan);
    Frame *m_frame = nullptr;
};
