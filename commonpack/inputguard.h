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
// number, an ISBN) holds a ScanEntry guard, and the scan rules keep a
// scanner's keys whole. A scanner types a code and Enter, often a second
// Enter, each key a few milliseconds after the one before:
// - a scan that meets the work is dropped whole: its keys that came while the
//   work ran and, after the work, every key up to and including its Enter,
//   whatever the pauses; once the work is done the entry's onScanDropped
//   tells the clerk to scan again. A key that types no character of a code
//   (Shift, an arrow, Escape, Tab) begins no scan and counts as no lost key;
// - an Enter that comes within kTrailingEnterMs after the work (at a window
//   the work opened: after the Enter that started it), or after the Enter of
//   a dropped scan, before any other key or click, belongs to that scan:
//   dropped;
// - a window that the work opens (a question, a warning, a pick list) is
//   answered by the clerk, never by a scan: keys that come at a scanner's pace
//   (at most kScanKeyGapMs apart) and end in Enter are dropped there whole,
//   and the window says that a scan was ignored. So that such keys can go
//   whole, a code's character is held back there until the next key or a
//   pause shows whether it begins a scan; a lone Enter and a key that no
//   scanner sends act at once;
// - a click is the clerk's own: what follows it is weighed afresh.
// Only keys from the window system are weighed (after the work, at the widget
// they reach first): a key the program posts itself (a Tab that moves the
// focus on) is not the clerk's. Times are taken from InputClock when an event
// is delivered.
#include <QtGlobal>
#include <functional>
#include <optional>

class QLabel;

// The input guard's clock: milliseconds on a monotonic clock. Tests set it to
// deliver keys at chosen moments.
class InputClock {
public:
    InputClock() = delete;
    static qint64 now();
    // Fixes now() to the given value until cleared.
    static void setOverride(qint64 ms);
    static void clearOverride();
};

class BusyInputGuard {
public:
    // How long after a scan's work (or its Enter) its trailing Enter is still
    // taken for it.
    static constexpr qint64 kTrailingEnterMs = 500;
    // The longest gap between two keys of one scan.
    static constexpr qint64 kScanKeyGapMs = 100;

    struct ScanEntry {
        // Called once the work is done when keys of another scan (or typing)
        // were dropped because it ran. May be empty.
        std::function<void()> onScanDropped;
        // Whether the work was started by a scan's Enter, whose second Enter
        // may still come after it. Work that comes up on its own while the
        // clerk may be scanning (a question asked from a timer) owes none.
        bool startedByEnter = true;

        // An entry that tells on a window's message line: the notice
        // "本次扫描已忽略，请重新扫描！" follows what the line shows, so that a
        // result such as "典藏成功！" stays in sight.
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
