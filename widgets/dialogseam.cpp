/*
 * Keeps one process-wide runner in a function-local static; run uses it when set, else exec(). The
 * tell functions call a hook only when it is set and log any std::exception it throws.
 */
#include "widgets/dialogseam.h"

#include "commonpack/guf_def.h"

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
    // A null dialog reads as rejected without reaching the runner.
    if (!dialog)
        return QDialog::Rejected;
    if (slot())
        return slot()(dialog);
    return dialog->exec();
}

void tellSaved(const std::function<void()> &hook) {
    if (!hook)
        return;
    try {
        hook();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("tellSaved"), e);
    }
}

void tellUnconfirmed(const std::function<void(const QString &)> &hook, const QString &text) {
    if (!hook)
        return;
    try {
        hook(text);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("tellUnconfirmed"), e);
    }
}

}  // namespace dialogseam
