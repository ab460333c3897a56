#pragma once
// How pages run their modal dialogs (pick lists, the reader-loans dialog, the
// text viewer, the account dialogs): exec() by default; tests install a runner
// that fills in and closes the dialog without a display.
#include <QDialog>
#include <functional>

namespace dialogseam {

using Runner = std::function<int(QDialog *)>;
void setRunner(Runner runner);
void clearRunner();
// Runs dialog modally (or through the test runner) and returns its result.
int run(QDialog *dialog);
// A dialog whose change is committed tells its opener (who records the work
// then) through its hook, if it has one: what the hook throws is logged, and
// the dialog goes on.
void tellSaved(const std::function<void()> &hook);
// The same for a change whose outcome could not be learnt, with the words the
// dialog tells the clerk (the opener records them as unconfirmed).
void tellUnconfirmed(const std::function<void(const QString &)> &hook, const QString &text);

}  // namespace dialogseam
