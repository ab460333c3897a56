#pragma once
// Whether a label shows its whole text in the room its window gave it, in
// the font it is drawn with: wrapped where the label wraps, on one line where
// it does not. Call with the window shown and its layout settled.
//   QVERIFY2(vktest::shownWhole(d.ui.label_msg), qPrintable(vktest::fitReport(d.ui.label_msg)));
#include "commonpack/inputguard.h"

#include <QApplication>
#include <QLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QString>

namespace vktest {

// The room the label's text needs when laid out within the label's width.
inline QRect textNeeds(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    return label->fontMetrics().boundingRect(QRect(room.topLeft(), QSize(room.width(), 1 << 20)), flags,
                                             label->text());
}

inline bool shownWhole(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const QRect need = textNeeds(label);
    return label->isVisible() && need.width() <= room.width() && need.height() <= room.height();
}

inline QString fitReport(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const QRect need = textNeeds(label);
    return QStringLiteral("“%1”: needs %2 x %3, has %4 x %5")
        .arg(label->text())
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

// Lets the layouts of a shown window take a changed text in.
inline void settleLayouts()
{
    for (int i = 0; i < 3; ++i)
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// A window's message line that already shows `shown` tells a dropped scan
// (dropped 0: the work was in its way, 1: a box of the work was, 2: keys typed
// by hand) as the guard tells it there; empty when the whole text is then
// shown and nothing else of the window is squeezed for it, else what is wrong.
inline QString messageLineFault(QWidget *window, QLabel *line, const QString &shown, int dropped)
{
    line->setText(shown);
    BusyInputGuard::Dropped what;
    what.scan = dropped != 2;
    what.atWindow = dropped == 1;
    what.keys = QStringList{QStringLiteral("a"), QStringLiteral("退格键"), QStringLiteral("Tab键"),
                            QStringLiteral("删除键"), QStringLiteral("b")};
    BusyInputGuard::ScanEntry::toldOn(line).onDropped(what);
    if (line->text() != shown + what.notice())
        return QStringLiteral("told “%1”").arg(line->text());
    settleLayouts();
    if (!shownWhole(line))
        return fitReport(line);
    const QSize need = window->layout()->totalMinimumSize();
    if (need.width() > window->width() || need.height() > window->height())
        return QStringLiteral("the window needs %1 x %2, has %3 x %4")
            .arg(need.width())
            .arg(need.height())
            .arg(window->width())
            .arg(window->height());
    return QString();
}

// A column that a list makes `width` wide: that wide where its caption and
// its cells fit in it, in the font they are drawn with (which the machine's
// fonts decide), and wide enough for them where they do not.
inline bool columnAsSet(const QTableView *table, int column, int width)
{
    const int need = qMax(table->horizontalHeader()->sectionSizeHint(column),
                          static_cast<const QAbstractItemView *>(table)->sizeHintForColumn(column));
    const int shown = table->columnWidth(column);
    return need <= width ? shown == width : shown >= need;
}

}  // namespace vktest
