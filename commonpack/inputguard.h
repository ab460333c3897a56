#pragma once
// One key press, one action. Work that runs synchronously on the GUI thread (a
// desk action, a look-up, a save, a wait for a web service) holds a
// BusyInputGuard for as long as it runs:
// - keyboard and mouse input for the windows that were open when the work
//   began is swallowed, also when a nested event loop (the busy notice, the
//   wait for a reply) would otherwise deliver it in the middle of the work;
// - when the guard ends, the input that queued up meanwhile is taken off the
//   queue and dropped, so that nothing is replayed once the work is done;
// - windows that the work opens itself (a question, a pick list, a message
//   box) take input as usual; posted events, timers and painting go on.
// Guards nest, the innermost one decides. Off the GUI thread a guard does
// nothing.
//
//   void w_borrow::on_barCodeIpt_Return_Pressed() {
//       const BusyInputGuard oneAction;
//       ...
//   }
class BusyInputGuard {
public:
    BusyInputGuard();
    ~BusyInputGuard();
    BusyInputGuard(const BusyInputGuard &) = delete;
    BusyInputGuard &operator=(const BusyInputGuard &) = delete;

    // Whether work on the GUI thread holds a guard now.
    static bool active();

    struct Frame;

private:
    Frame *m_frame = nullptr;
};
