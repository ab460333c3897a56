#pragma once
// Whether a label shows its whole text in the room its window gave it, in
// the font it is drawn with: wrapped where the label wraps, on one line where
// it does not. Call with the window shown and its layout settled.
//   QVERIFY2(vktest::shownWhole(d.ui.label_msg), qPrintable(vktest::fitReport(d.ui.label_msg)));
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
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

}  // namespace vktest
