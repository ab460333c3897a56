#include "widgets/process_status.h"

#include "commonpack/inputguard.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

struct BusyNotice {
    QPointer<QDialog> window;
    QPointer<QLabel> label;
    // While the notice is shown the work it announces runs: input is held off
    // (the notice's own drawing passes included) and dropped when it closes.
    std::unique_ptr<BusyInputGuard> hold;
};

BusyNotice &notice() {
    static BusyNotice n;
    return n;
}

// One round of pending events, so that the notice is drawn or hidden now.
// Timers wait: the work the notice announces is still running, and a timer
// of the window behind it (a dialog's delayed log-in, say) must not start
// other work in its middle.
void drawNow() {
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
}

} // namespace

void openbox(const QString &message) {
    BusyNotice &n = notice();
    if (!n.window) {
        auto *dlg = new QDialog(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        dlg->setStyleSheet(QStringLiteral(
            "background: rgba(200, 215, 235, 0.9);\nborder-radius: 8px;\npadding: 20px;"));
        auto *layout = new QVBoxLayout(dlg);
        auto *label = new QLabel(dlg);
        layout->addWidget(label);
        n.window = dlg;
        n.label = label;
    }
    // Made after the window, so that the notice itself takes no input.
    if (!n.hold)
        n.hold = std::make_unique<BusyInputGuard>();
    n.label->setText(QStringLiteral("\U0001F300 ") + message);
    n.window->setWindowModality(Qt::ApplicationModal);
    n.window->show();
    drawNow();
    drawNow();
}

void closebox() {
    BusyNotice &n = notice();
    if (!n.window)
        return;
    n.window->hide();
    drawNow();
    n.hold.reset();
}

QDialog *busyNoticeWindow() { return notice().window.data(); }

BusyNoticeScope::BusyNoticeScope(const QString &message, bool show) : m_shown(show) {
    if (m_shown)
        openbox(message);
}

BusyNoticeScope::~BusyNoticeScope() {
    if (m_shown)
        closebox();
}
