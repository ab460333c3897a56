#pragma once
// Input as a clerk gives it: a paste through the clipboard and Ctrl+V into the
// field (a line edit or a multi-line text edit), with its key handling.
#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>
#include <QtTest>

namespace vktest {

inline void paste(QWidget *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

}  // namespace vktest
