#pragma once
// Helpers of the dictionary and statistics page tests: answering the modal
// dialog a page opens (from inside its own event loop, so nothing waits on a
// clock), typing, and recording message boxes and questions.
#include "commonpack/guf_son_cls.h"
#include "nextmodal.h"

#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace dicttest {

// Runs fn with the next modal dialog of type Dialog, from inside its event
// loop once it shows; fn must end it (or let the dialog end itself).
template <typename Dialog>
void whenModal(std::function<void(Dialog *)> fn)
{
    vktest::NextModal<Dialog>::once(std::move(fn));
}

// Types text key by key, as a user does (Chinese characters included).
inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Records every message box and answers every question with `answer`.
class Boxes {
public:
    Boxes()
    {
        msgBox::setRecorder([this](const MsgBoxRecord &r) { records << r; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            questions << r;
            return answer;
        });
    }
    ~Boxes()
    {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &r : records)
            out << r.text;
        return out;
    }
    QString last() const { return records.isEmpty() ? QString() : records.last().text; }
    void clear()
    {
        records.clear();
        questions.clear();
    }
    QList<MsgBoxRecord> records;
    QList<MsgBoxRecord> questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};

// The texts of one column of a table, top to bottom.
inline QStringList column(QTableWidget *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

}  // namespace dicttest
