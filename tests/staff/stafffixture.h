#pragma once
// Shared pieces of the staff administration tests: a library database, a
// stand-in main window logged in as a given user, recorded message boxes and
// answered questions, typing, and running a modal dialog a page opens.
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/staffpassword.h"
#include "libraryschema.h"
#include "nextmodal.h"
#include "testmaincontext.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace stafftest {

// The library database of one staff test case, and a client of its own on it
// for each caller:
//   class tst_x : public QObject, protected StaffLibrary { ...
//   void initTestCase() { openLibrary(QStringLiteral("staff_x")); }
//   void cleanupTestCase() { closeLibrary(); }
class StaffLibrary {
protected:
    std::unique_ptr<vktest::TestDb> m_db;

    std::shared_ptr<MSSQL> ms() { return std::make_shared<MSSQL>(m_db->settings()); }
    void openLibrary(const QString &testName) {
        VK_REQUIRE_TEST_DB();
        try {
            m_db = vktest::createLibraryDatabase(testName);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }
    void closeLibrary() { m_db.reset(); }
};

// Records every message box and answers every question while alive.
class Recorder {
public:
    Recorder() {
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            questions << r;
            return answer;
        });
    }
    ~Recorder() {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
    }
    QStringList texts() const {
        QStringList out;
        for (const auto &b : boxes)
            out << b.text;
        return out;
    }
    QString last() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
    void clear() {
        boxes.clear();
        questions.clear();
    }
    QList<MsgBoxRecord> boxes;
    QList<MsgBoxRecord> questions;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};

// Types text into a line edit key by key, as a clerk does.
inline void typeInto(QLineEdit *edit, const QString &text) {
    edit->clear();
    edit->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Runs `action` (which opens a modal dialog of type D) and hands the dialog to
// `drive` once it is shown; `drive` must close it. Returns whether a D came up.
template <typename D>
bool withModal(const std::function<void()> &action, const std::function<void(D *)> &drive) {
    const vktest::NextModal<D> watch([&drive](D *dlg) {
        drive(dlg);
        if (dlg->isVisible())
            dlg->reject();
    });
    action();
    return watch.seen();
}

// A role of its own (not administrator) and an account holding it.
inline qint64 putRole(const vktest::TestDb &db, const QString &name, bool admin = false) {
    db.exec(QStringLiteral("INSERT INTO tb_userrole (rolename, admin, remark) VALUES (%s, %s, '')"),
            {name, admin ? 1 : 0});
    return db.scalar(QStringLiteral("SELECT MAX(roleid) FROM tb_userrole"));
}

// The one-way form is slow on purpose: each password is hashed once per run.
inline void putUser(const vktest::TestDb &db, const QString &name, const QString &password, qint64 roleId) {
    static QHash<QString, QString> stored;
    if (!stored.contains(password))
        stored.insert(password, staffPasswordHash(password));
    db.exec(QStringLiteral("INSERT INTO tb_user (username, password, roleid, user_use) VALUES (%s, %s, %s, 0)"),
            {name, stored.value(password), roleId});
}

// Back to the seed: the administrator account (enabled) and role only.
inline void resetStaff(const vktest::TestDb &db) {
    db.exec(QStringLiteral("DROP TRIGGER IF EXISTS vkt_refuse_account"));
    db.exec(QStringLiteral("DELETE FROM tb_user WHERE username <> 'admin'"));
    db.exec(QStringLiteral("INSERT IGNORE INTO tb_user (username, roleid) VALUES ('admin', 1)"));
    db.exec(QStringLiteral("UPDATE tb_user SET roleid = 1, user_use = NULL WHERE username = 'admin'"));
    db.exec(QStringLiteral("DELETE FROM tb_userrole WHERE roleid <> 1"));
    db.exec(QStringLiteral("DELETE FROM tb_roleactionright"));
    db.exec(QStringLiteral("DELETE FROM tb_rolearearight"));
    db.exec(QStringLiteral("DELETE FROM tb_place WHERE id <> '00001'"));
    db.exec(QStringLiteral("UPDATE tb_userrole SET admin = 1, rolename = '系统管理员' WHERE roleid = 1"));
    db.exec(QStringLiteral("DROP TRIGGER IF EXISTS vkt_fail_update"));
}

// What another desk meets when it locks rows without waiting (FOR UPDATE
// NOWAIT) on a session of its own: for each statement the number of rows it
// locked, or the server's refusal. Nothing is kept: rolled back at once.
inline QStringList lockedByAnotherDesk(const vktest::TestDb &db, const QStringList &lockingSelects) {
    QStringList seen;
    auto other = db.openRaw();
    auto cur = other->cursor();
    for (const QString &sql : lockingSelects) {
        try {
            cur->execute(sql);
            seen << QString::number(cur->fetchall().size());
        } catch (const DbError &e) {
            seen << e.text();
        }
    }
    other->rollback();
    other->close();
    return seen;
}

}  // namespace stafftest
