#include "commonpack/titlebar.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

int titleBarWidth(const QWidget *window) {
    if (!window || !window->isWindow() || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return 0;
    QString title = window->windowTitle();
    // Qt adds the display name where the program sets one (unset, it reads
    // as the program's name, which Qt does not add).
    const QString name = QGuiApplication::applicationDisplayName();
    if (name != QCoreApplication::applicationName() && !title.endsWith(name))
        title += (title.isEmpty() ? QString() : QStringLiteral(" — ")) + name;
    // Window systems draw titles in a face of their own, often larger than
    // the program's: bold, and 11 points at least, the most common size.
    QFont font = window->font();
    font.setBold(true);
    if (font.pointSizeF() > 0 && font.pointSizeF() < 11)
        font.setPointSizeF(11);
    const QFontMetrics metrics(font);
    // The icon, three buttons and the gaps between them.
    return metrics.horizontalAdvance(title) + 5 * metrics.height();
}
