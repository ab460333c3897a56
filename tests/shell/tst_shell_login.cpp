// The login dialog: passwords in both stored forms, disabled accounts, the
// remembered login, automatic login and the working location.
#include "shellfixture.h"
#include "shell/w_login.h"

#include <QApplication>
#include <QPushButton>

using namespace shelltest;

// Drives the login dialog w_login, either by setting its fields and calling accept or reject, or
// by real key presses on a shown window, then checks loginFlag, loginUserName, the recorded
// message boxes, clerk's stored password and the LoginSetting section of the settings file.
// initTestCase builds one library database and adds a second location. init resets the settings
// file, points it at that database and rewrites the user clerk, with password pw-1 and role 2, as
// enabled, so that no test sees another's changes. Constructed with false, the dialog is in switch
// mode, which has a different title and makes no automatic login; in the autoLogin test, true is
// the first-login mode.
class tst_shell_login : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("shell_login"));
        // A second location with id 00002, which workingLocation selects by id.
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '二号馆藏地')"));
    }
    void cleanupTestCase() { m_db.reset(); }
    void init() {
        m_home.resetSettings();
        // Called after resetSettings, so each test opens on default settings plus the test
        // database.
        pointSettingsAt(*m_db);
        // putUser replaces the whole row, undoing a disabled flag or a changed password left by an
        // earlier test.
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("pw-1"), 2);
    }

    void credentials_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("ok");
        QTest::newRow("right password") << "clerk" << "pw-1" << false << true;
        // The name's case differs from the stored row and the login still succeeds.
        QTest::newRow("other capitals in the name") << "CLERK" << "pw-1" << false << true;
        QTest::newRow("wrong password") << "clerk" << "pw-2" << false << false;
        // An empty password is refused just like a wrong one.
        QTest::newRow("empty password") << "clerk" << "" << false << false;
        QTest::newRow("unknown user") << "nobody" << "pw-1" << false << false;
        // The right password on an account with user_use set to 1 is refused with the same message
        // as a wrong password.
        QTest::newRow("disabled account") << "clerk" << "pw-1" << true << false;
    }
    void credentials() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, disabled);
        QFETCH(bool, ok);
        // Set for every row; init's putUser clears it again before the next row.
        m_db->exec(QStringLiteral("UPDATE tb_user SET user_use = %s WHERE username = 'clerk'"), {disabled ? 1 : 0});
        Recorder rec;
        w_login dlg;
        dlg.ui.lineEdit_userName->setText(user);
        dlg.ui.lineEdit_passWord->setText(password);
        dlg.accept();
        QCOMPARE(dlg.loginFlag, ok);
        if (ok) {
            QVERIFY(rec.boxes.isEmpty());
            QCOMPARE(dlg.loginUserName, user);
            // With no saved location, the current location reads as the default location's name.
            QCOMPARE(dlg.CurrentGcdID, QStringLiteral("默认馆藏地"));
        } else {
            // Every refusal gives this one message under the error title, without saying whether
            // the name or the password was wrong.
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("用户名或密码错误！")});
            QCOMPARE(rec.boxes.first().title, QStringLiteral("错误"));
        }
    }

    void olderPasswordFormIsUpgraded() {
        // Puts clerk's password into the older stored form, produced by guf_decode(..., true).
        const QString legacy = guf_function::guf_decode(QStringLiteral("old-pw"), true);
        m_db->exec(QStringLiteral("UPDATE tb_user SET password = %s WHERE username = 'clerk'"), {legacy});
        Recorder rec;
        {
            w_login dlg;
            dlg.ui.lineEdit_userName->setText(QStringLiteral("clerk"));
            dlg.ui.lineEdit_passWord->setText(QStringLiteral("wrong"));
            dlg.accept();
            QVERIFY(!dlg.loginFlag);
        }
        QCOMPARE(storedPassword(), legacy);   // a refused login changes nothing
        w_login dlg;
        dlg.ui.lineEdit_userName->setText(QStringLiteral("clerk"));
        dlg.ui.lineEdit_passWord->setText(QStringLiteral("old-pw"));
        dlg.accept();
        QVERIFY(dlg.loginFlag);
        // After a successful login with the older form, the row holds a hashed password that
        // checks as the new form.
        const QString stored = storedPassword();
        QVERIFY(staffPasswordIsHashed(stored));
        QVERIFY(staffPasswordCheck(QStringLiteral("old-pw"), stored).ok);
        QVERIFY(!staffPasswordCheck(QStringLiteral("old-pw"), stored).legacy);
    }

    void rememberedPassword() {
        Recorder rec;
        {
            w_login dlg;
            // Ticked before accept, so that the name and password are remembered in LoginSetting.
            dlg.ui.checkBox_savePwd->setChecked(true);
            dlg.ui.lineEdit_userName->setText(QStringLiteral("clerk"));
            dlg.ui.lineEdit_passWord->setText(QStringLiteral("pw-1"));
            dlg.accept();
            QVERIFY(dlg.loginFlag);
        }
        const QVariantMap ls = get_config().value("LoginSetting").toMap();
        QCOMPARE(ls.value("SavePassword").toBool(), true);
        // The password is not stored as plain text, while the name decodes back with
        // guf_decode(..., false).
        QVERIFY(ls.value("LOGIN_PASSWORD").toString() != QStringLiteral("pw-1"));
        QCOMPARE(guf_function::guf_decode(ls.value("LOGIN_NAME").toString(), false), QStringLiteral("clerk"));
        {
            // Switch mode opens with the remembered name and password already filled in.
            w_login dlg(false);
            QCOMPARE(dlg.windowTitle(), QStringLiteral("切换用户或登录设置"));
            QCOMPARE(dlg.ui.lineEdit_userName->text(), QStringLiteral("clerk"));
            QCOMPARE(dlg.ui.lineEdit_passWord->text(), QStringLiteral("pw-1"));
            dlg.ui.checkBox_savePwd->setChecked(false);   // saved at once, also when cancelled
            dlg.reject();
        }
        // Unticking, which is saved at once, cleared both the flag and the stored password.
        const QVariantMap after = get_config().value("LoginSetting").toMap();
        QCOMPARE(after.value("SavePassword").toBool(), false);
        QCOMPARE(after.value("LOGIN_PASSWORD").toString(), QString());
    }

    // Rows: a first login with the right or the wrong remembered password, and switch mode, which
    // must not try at all.
    void autoLogin_data() {
        QTest::addColumn<bool>("firstLogin");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("first login") << true << "pw-1" << 0 << true;
        QTest::newRow("first login, wrong password") << true << "bad" << 1 << false;
        QTest::newRow("switch mode") << false << "pw-1" << 0 << false;
    }
    void autoLogin() {
        QFETCH(bool, firstLogin);
        QFETCH(QString, password);
        QFETCH(int, messages);
        QFETCH(bool, loggedIn);
        // Remembers clerk with the row's password and turns automatic login on before the dialog
        // opens.
        QVariantMap c = get_config();
        QVariantMap ls = c.value("LoginSetting").toMap();
        ls["SavePassword"] = true;
        ls["AutoLogin"] = true;
        ls["LOGIN_NAME"] = guf_function::guf_decode(QStringLiteral("clerk"), true);
        ls["LOGIN_PASSWORD"] = guf_function::guf_decode(password, true);
        c["LoginSetting"] = ls;
        QVERIFY(set_config(c));
        // fileBytes reads the file as it is, so the compare sees exactly what set_config wrote.
        const QByteArray before = fileBytes();
        Recorder rec;
        w_login dlg(firstLogin);
        QVERIFY(dlg.ui.checkBox_autoLogin->isChecked());
        // The attempt 1.2 s after opening, however long a loaded machine takes
        // over it; none in the switch mode.
        if (loggedIn)
            QTRY_VERIFY_WITH_TIMEOUT(dlg.loginFlag, 60000);
        else if (messages > 0)
            QTRY_COMPARE_WITH_TIMEOUT(rec.boxes.size(), messages, 60000);
        else
            QTest::qWait(1600);
        // Whichever wait ran above, the outcome and message count must match the row exactly.
        QCOMPARE(dlg.loginFlag, loggedIn);
        QCOMPARE(rec.boxes.size(), messages);
        // Waits longer than the 1.2 s delay again; the count must not grow, so only one attempt is
        // made.
        QTest::qWait(1300);   // no second attempt
        QCOMPARE(rec.boxes.size(), messages);
        // A successful automatic login leaves the settings file untouched.
        if (loggedIn)
            QCOMPARE(fileBytes(), before);   // nothing edited, nothing saved
    }

    void untickingAutoLoginStopsIt() {
        QVariantMap c = get_config();
        QVariantMap ls = c.value("LoginSetting").toMap();
        ls["SavePassword"] = true;
        ls["AutoLogin"] = true;
        ls["LOGIN_NAME"] = guf_function::guf_decode(QStringLiteral("clerk"), true);
        ls["LOGIN_PASSWORD"] = guf_function::guf_decode(QStringLiteral("pw-1"), true);
        c["LoginSetting"] = ls;
        QVERIFY(set_config(c));
        Recorder rec;
        w_login dlg;
        // Each change of the tick is written to the settings at once.
        dlg.ui.checkBox_autoLogin->setChecked(false);
        QCOMPARE(get_config().value("LoginSetting").toMap().value("AutoLogin").toBool(), false);
        dlg.ui.checkBox_autoLogin->setChecked(true);   // stored again, but no login
        QCOMPARE(get_config().value("LoginSetting").toMap().value("AutoLogin").toBool(), true);
        // Longer than the 1.2 s delay: ticking the box again after opening starts no attempt.
        QTest::qWait(1600);
        QVERIFY(!dlg.loginFlag);
        QVERIFY(rec.boxes.isEmpty());
    }

    void workingLocation() {
        Recorder rec;
        QVariantMap c = get_config();
        // Opening with a saved location id selects that location's name in the list.
        c["LoginGcdID"] = QStringLiteral("00002");
        QVERIFY(set_config(c));
        {
            w_login dlg;
            QCOMPARE(dlg.ui.comboBox_gcd->currentText(), QStringLiteral("二号馆藏地"));
        }
        // An id missing from the list falls back to the first entry, and that entry's id is
        // written back to the settings.
        c["LoginGcdID"] = QStringLiteral("gone");
        QVERIFY(set_config(c));
        w_login dlg;
        QCOMPARE(dlg.ui.comboBox_gcd->currentIndex(), 0);
        QCOMPARE(get_config().value("LoginGcdID").toString(), dlg.ui.comboBox_gcd->currentData().toString());
        // Choosing another location saves its id at once.
        dlg.ui.comboBox_gcd->setCurrentText(QStringLiteral("二号馆藏地"));
        QCOMPARE(get_config().value("LoginGcdID").toString(), QStringLiteral("00002"));
    }

    // A clerk types the name, Tab, the password and Enter.
    void keyboardLogin() {
        Recorder rec;
        w_login dlg;
        // Shown and activated so that key presses reach the focused widget; with no name
        // remembered, focus starts in the user box.
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), dlg.ui.lineEdit_userName);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("clerk"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.ui.lineEdit_passWord);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw-1"));
        // Enter alone must log in, with no click on Ok.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(rec.boxes.isEmpty(), qPrintable(rec.texts().join(u'|')));
        QVERIFY(dlg.loginFlag);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.loginUserName, QStringLiteral("clerk"));
    }

    // A refused password is selected: what the clerk types next replaces it.
    void failedLoginSelectsPassword() {
        Recorder rec;
        w_login dlg;
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("clerk"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("wrong"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("用户名或密码错误！")});
        QVERIFY(!dlg.loginFlag);
        // After the refusal, focus returns to the password box with the wrong text selected, so
        // typing replaces it.
        QCOMPARE(QApplication::focusWidget(), dlg.ui.lineEdit_passWord);
        QCOMPARE(dlg.ui.lineEdit_passWord->selectedText(), QStringLiteral("wrong"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw-1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(dlg.loginFlag);
    }

    // Without a remembered name focus starts in the user box; with one, it starts in the password
    // box.
    void tabOrder_data() {
        QTest::addColumn<bool>("nameRemembered");
        QTest::newRow("nothing remembered: the user box first") << false;
        QTest::newRow("name remembered: the password box first") << true;
    }
    void tabOrder() {
        QFETCH(bool, nameRemembered);
        if (nameRemembered) {
            QVariantMap c = get_config();
            QVariantMap ls = c.value("LoginSetting").toMap();
            ls["LOGIN_NAME"] = guf_function::guf_decode(QStringLiteral("clerk"), true);
            c["LoginSetting"] = ls;
            QVERIFY(set_config(c));
        }
        Recorder rec;
        w_login dlg(false);
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QWidget *ok = dlg.ui.buttonBox->button(QDialogButtonBox::Ok);
        QWidget *cancel = dlg.ui.buttonBox->button(QDialogButtonBox::Cancel);
        // The expected Tab cycle, ending back in the user box to show that it wraps around.
        const QList<QWidget *> chain{dlg.ui.lineEdit_userName, dlg.ui.lineEdit_passWord, dlg.ui.comboBox_gcd,
                                     dlg.ui.checkBox_autoLogin, dlg.ui.checkBox_savePwd, ok,
                                     cancel,                    dlg.ui.lineEdit_userName};
        // Starts at the widget that should have focus on opening; each Tab must then move to the
        // next entry.
        int at = nameRemembered ? 1 : 0;
        QCOMPARE(QApplication::focusWidget(), chain.at(at));
        for (++at; at < chain.size(); ++at) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), chain.at(at));
        }
        dlg.reject();
    }

private:
    // Reads clerk's password column as stored, in either the hashed or the older form.
    QString storedPassword() {
        return m_db->query(QStringLiteral("SELECT password FROM tb_user WHERE username = 'clerk'")).at(0).at(0).toString();
    }
    // Reads the file without calling get_config first; a file that cannot be opened gives empty
    // bytes.
    QByteArray fileBytes() {
        QFile f(config_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared before m_db, so HOME is restored only after m_db is destroyed.
    TempHome m_home;
    std::unique_ptr<vktest::TestDb> m_db;
};

QTEST_MAIN(tst_shell_login)
#include "tst_shell_login.moc"
