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
// Work started from a field that a scanner feeds (ScanEntry) also keeps a
// scanner's keys whole. A scanner types a code and Enter, often a second
// Enter, a few milliseconds apart:
// - an Enter that comes within kTrailingEnterMs of the work's end, before any
//   other key or click, belongs to the scan that started the work: dropped;
// - a window the work opens (a question, a failure box) takes keys only once
//   it has been up for kTrailingEnterMs: what reaches it sooner was sent
//   before the clerk could read it (the second Enter, the next scan) and is
//   dropped like the keys that meet the work, so a scanner answers nothing;
// - a scan begun while the work ran is dropped whole: the keys that follow
//   the dropped ones without a pause (gaps of at most kScanKeyGapMs), up to
//   and including the next Enter, go with them, so that nothing acts on the
//   tail of a scan;
// - when keys other than Enter were dropped because the work ran, the entry's
//   onScanDropped is called once the work is done (the desk tells the clerk
//   to scan again); a modifier alone (Shift, Ctrl, ...) types nothing and
//   counts as no lost key.
// Times are taken from InputClock when an event is delivered.
#include <QtGlobal>
#include <functional>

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
    // How long after a scan's work its trailing Enter is still taken for it,
    // and how long a window the work opens is up before it takes keys.
    static constexpr qint64 kTrailingEnterMs = 500;
    // The longest gap between two keys of one scan.
    static constexpr qint64 kScanKeyGapMs = 100;

    struct ScanEntry {
        // Called once the work is done when keys of another scan (or typing)
        // were dropped because it ran. May be empty.
        std::function<void()> onScanDropped;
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
    void begin(bool scan, std::function<void()> onScanDropped);
    Frame *m_frame = nullptr;
};
