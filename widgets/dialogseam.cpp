#include "widgets/dialogseam.h"

namespace dialogseam {

namespace {
Runner &slot() {
    static Runner runner;
    return runner;
}
}  // namespace

void setRunner(Runner runner) { slot() = std::move(runner); }
void clearRunner() { slot() = nullptr; }

int run(QDialog *dialog) {
    if (!dialog)
        return QDialog::Rejected;
    if (slot())
        return slot()(dialog);
    return dialog->exec();
}

}  // namespace dialogseam
