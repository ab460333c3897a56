#pragma once
// Input as a clerk gives it: a paste through the clipboard and Ctrl+V into the
// field (a line edit or a multi-line text edit), with its key handling; keys
// from the window system stamped with the moment they were typed, on the
// input guard's clock, as a scanner or a clerk types them.
#include "commonpack/inputguard.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>
#include <optional>
#include <utility>

namespace vktest {

inline void paste(QWidget *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// The key and text of one character of typed keys: Enter for "\n", Shift
// alone for "⇧", Escape for "⎋", Tab for "⇥", Backspace for "⌫", Delete for
// "⌦", the Down arrow for "↓".
inline std::pair<Qt::Key, QString> keyOf(QChar c)
{
    switch (c.unicode()) {
    case u'\n': return {Qt::Key_Return, QStringLiteral("\r")};
    case u'⇧': return {Qt::Key_Shift, QString()};
    case u'⎋': return {Qt::Key_Escape, QStringLiteral("\x1b")};
    case u'⇥': return {Qt::Key_Tab, QStringLiteral("\t")};
    case u'⌫': return {Qt::Key_Backspace, QStringLiteral("\b")};
    case u'⌦': return {Qt::Key_Delete, QStringLiteral("\x7f")};
    case u'↓': return {Qt::Key_Down, QString()};
    default: return {Qt::Key(c.toUpper().unicode()), QString(c)};
    }
}

// One key from the window system, pressed and released, stamped as typed at
// `typedAt` on the input guard's clock (or with the window system's `stamp`,
// when its clock is another) and delivered now, to the widget that has the
// focus in `to`'s window (or to that window).
inline void typedKey(QWidget *to, QChar c, qint64 typedAt, std::optional<quint64> stamp = std::nullopt)
{
    QWidget *focus = to->window()->focusWidget();
    QPointer<QWidget> target = focus ? focus : to->window();
    const auto [key, text] = keyOf(c);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        if (!target)
            return;
        QKeyEvent event(type, key, Qt::NoModifier, text);
        event.setTimestamp(stamp.value_or(quint64(typedAt)));
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(target, &event);
    }
}

// One key typed at `typedAt` that the window system queues: it is delivered
// when the queue reaches it (queued behind the Enter that starts work: while
// the work runs), as it is typed, the guard's clock then at that moment.
inline void postTypedKey(QWidget *to, QChar c, qint64 typedAt)
{
    QMetaObject::invokeMethod(
        to,
        [to, c, typedAt] {
            InputClock::setOverride(typedAt);
            typedKey(to, c, typedAt);
        },
        Qt::QueuedConnection);
}

// Keys typed `gap` ms apart after `clock`, each delivered as it is typed: the
// guard's clock follows them and ends at the last one.
inline void typeKeys(qint64 &clock, QWidget *to, qint64 gap, const QString &keys)
{
    for (const QChar c : keys) {
        clock += gap;
        InputClock::setOverride(clock);
        typedKey(to, c, clock);
        QCoreApplication::processEvents();
    }
}

// Keys typed `gap` ms apart after `clock` while the GUI thread was busy: all
// are delivered `stall` ms after the first was typed.
inline void typeKeysStalled(qint64 &clock, QWidget *to, qint64 gap, const QString &keys, qint64 stall)
{
    const qint64 delivered = std::max(clock + gap + stall, clock + gap * keys.size());
    InputClock::setOverride(delivered);
    for (const QChar c : keys)
        typedKey(to, c, clock += gap);
    clock = delivered;
    QCoreApplication::processEvents();
}

}  // namespace vktest
