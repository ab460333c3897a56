#pragma once
// Shared fixture of the shell's widget tests: a temporary home folder for the
// settings file, a library database on the private test server, recorded
// message boxes and answered questions.
#include "commonpack/config.h"
#include "commonpack/dbsetup.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/staffpassword.h"
#include "shell/shellservices.h"
#include "libraryschema.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace shelltest {

// Points HOME at a fresh temporary folder, so that the settings file is the
// test's own. Call before anything reads the settings.
class TempHome {
public:
    TempHome() {
        m_old = qgetenv("HOME");
        qputenv("HOME", m_dir.path().toLocal8Bit());
    }
    ~TempHome() { qputenv("HOME", m_old); }
    QString path() const { return m_dir.path(); }
    // Removes the settings file so that the next read writes the default one.
    void resetSettings() { QFile::remove(config_path()); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Records every message box while alive.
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
    void clear() {
        boxes.clear();
        questions.clear();
    }
    QList<MsgBoxRecord> boxes;
    QList<MsgBoxRecord> questions;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// The settings document pointing at db (short or long connections).
inline QVariantMap settingsFor(const vktest::TestDb &db, bool longConnection = false) {
    QVariantMap config = get_config();
    const QVariantMap own = db.settings(longConnection);
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        config[it.key()] = it.value();
    return config;
}

inline void pointSettingsAt(const vktest::TestDb &db, bool longConnection = false) {
    QVERIFY(set_config(settingsFor(db, longConnection)));
}

// Sets a staff user (role created when missing) with a one-way password.
inline void putUser(const vktest::TestDb &db, const QString &name, const QString &password, qint64 roleId,
                    bool disabled = false) {
    db.exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (%s, %s, 0) "
                           "ON DUPLICATE KEY UPDATE rolename = rolename"),
            {roleId, QStringLiteral("role%1").arg(roleId)});
    db.exec(QStringLiteral("REPLACE INTO tb_user (username, password, roleid, user_use) VALUES (%s, %s, %s, %s)"),
            {name, staffPasswordHash(password), roleId, disabled ? 1 : 0});
}

}  // namespace shelltest
