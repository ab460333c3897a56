#pragma once
// Shared fixture of the reader tests: the circulation tests' small library
// (roles 1 学生 and 2 馆员, readers R1..R3, copies B1..B9 at 00001), a
// temporary home folder for the settings file, recorded message boxes and
// answered questions and file choices.
#include "commonpack/config.h"
#include "commonpack/guf_son_cls.h"
#include "tests/circulation/circ_fixture.h"
#include "widgets/filechooser.h"

#include <QTemporaryDir>

namespace readertest {

class TempHome {
public:
    TempHome()
    {
        m_old = qgetenv("HOME");
        qputenv("HOME", m_dir.path().toLocal8Bit());
    }
    ~TempHome() { qputenv("HOME", m_old); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Records every message box and question while alive; questions get `answer`,
// file choices `fileName`.
class Recorder {
public:
    Recorder()
    {
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            questions << r;
            return answer;
        });
        setFileNameProvider([this](const FileNameRequest &r) {
            fileRequests << r;
            return fileName;
        });
    }
    ~Recorder()
    {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
        clearFileNameProvider();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const MsgBoxRecord &b : boxes)
            out << b.text;
        return out;
    }
    QString last() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
    void clear()
    {
        boxes.clear();
        questions.clear();
        fileRequests.clear();
    }

    QList<MsgBoxRecord> boxes;
    QList<MsgBoxRecord> questions;
    QList<FileNameRequest> fileRequests;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QString fileName;
};

}  // namespace readertest
