// Start-up: the splash connection test and the early ends of the program.
#include "shellfixture.h"
#include "shell/startup.h"
#include "shell/w_conn.h"
#include "shell/w_login.h"
#include "shell/w_logo.h"
#include "shell/w_main.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

using namespace shelltest;

class tst_shell_startup : public QObject {
    Q_OBJECT
private slots:
    // admin's password is set to the hash of adminpw so loginThenMainWindowThenExit can sign in.
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("shell_startup"));
        m_db->exec(QStringLiteral("UPDATE tb_user SET password = %s WHERE username = 'admin'"),
                   {staffPasswordHash(QStringLiteral("adminpw"))});
    }
    void cleanupTestCase() {
        shellsvc::clearDialogRunner();
        m_db.reset();
    }
    // Each test starts from fresh settings; tests that need the database call pointSettingsAt
    // themselves.
    void init() { m_home.resetSettings(); }

    // With fresh settings the splash's connection test finds no target database. One critical box
    // titled 错误 appears, the success flag stays false and the timer id is 0 afterwards. The finish
    // flag is polled for up to 60 seconds.
    void splashFailsWithFreshSettings() {
        Recorder rec;
        w_logo logo;
        QTRY_VERIFY_WITH_TIMEOUT(logo.lb_connect_finished, 60000);
        QVERIFY(!logo.lb_connect_suc);
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("logo窗口测试连接数据库失败！没有目标数据库")});
        QCOMPARE(rec.boxes.first().title, QStringLiteral("错误"));
        QCOMPARE(rec.boxes.first().icon, QMessageBox::Critical);
        QCOMPARE(logo.timer, 0);   // the test runs once
    }

    // The same connection check against the test database, plus the splash's fixed 800 x 400
    // frameless window.
    void splashSucceeds() {
        pointSettingsAt(*m_db);
        Recorder rec;
        w_logo logo;
        QCOMPARE(logo.size(), QSize(800, 400));
        QVERIFY(logo.windowFlags() & Qt::FramelessWindowHint);
        QTRY_VERIFY_WITH_TIMEOUT(logo.lb_connect_finished, 60000);
        QVERIFY(logo.lb_connect_suc);
        QVERIFY(rec.boxes.isEmpty());
    }

    // Qt's own dialogs speak Chinese, and window titles name the program.
    void applicationPrepared() {
        // prepareApplication must succeed. Afterwards standard buttons carry Chinese texts, and
        // the display name is the title the splash window shows.
        QVERIFY(prepareApplication(*qApp));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Varnek图书馆自动化管理系统"));
        w_logo logo;
        QCOMPARE(logo.windowTitle(), QStringLiteral("Varnek图书馆自动化管理系统"));
    }

    // With fresh settings runStartup first shows the connection dialog; cancelling it returns 0
    // and no other dialog is shown.
    void connectionDialogCancelledEndsWithZero() {
        Recorder rec;
        QStringList shown;
        shellsvc::setDialogRunner([&](QDialog *d) {
            shown << d->metaObject()->className();
            d->reject();
            return int(QDialog::Rejected);
        });
        QCOMPARE(runStartup(*qApp), 0);
        QCOMPARE(shown, QStringList{QStringLiteral("w_conn")});
    }

    // Settings that already reach the database skip w_conn and go straight to the login dialog.
    // Cancelling it returns 0 without a message.
    void loginCancelledEndsWithZero() {
        pointSettingsAt(*m_db);
        Recorder rec;
        QStringList shown;
        shellsvc::setDialogRunner([&](QDialog *d) {
            shown << d->metaObject()->className();
            d->reject();
            return int(QDialog::Rejected);
        });
        QCOMPARE(runStartup(*qApp), 0);
        QCOMPARE(shown, QStringList{QStringLiteral("w_login")});
        QVERIFY(rec.boxes.isEmpty());
    }

    void loginThenMainWindowThenExit() {
        pointSettingsAt(*m_db);
        Recorder rec;
        rec.answer = QMessageBox::Ok;   // the exit question
        // The runner signs in as admin. The zero-delay timer fires once the main window's event
        // loop runs: it copies the status text and closes the window. Closing asks the exit
        // question, answered Ok, so runStartup can return 0.
        shellsvc::setDialogRunner([&](QDialog *d) {
            auto *login = qobject_cast<w_login *>(d);
            if (!login)
                return int(QDialog::Rejected);
            login->ui.lineEdit_userName->setText(QStringLiteral("admin"));
            login->ui.lineEdit_passWord->setText(QStringLiteral("adminpw"));
            login->accept();
            // Once the event loop runs: read the status text and close the window.
            QTimer::singleShot(0, [this] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *m = qobject_cast<w_main *>(w)) {
                        m_status = m->label_time->text();
                        m->close();
                    }
            });
            return login->result();
        });
        QCOMPARE(runStartup(*qApp), 0);
        QVERIFY2(m_status.startsWith(QStringLiteral("登录地点：默认馆藏地｜用户：admin(登录时间:")), qPrintable(m_status));
        QVERIFY(m_status.endsWith(QStringLiteral(")  ")));
        QCOMPARE(rec.questions.size(), 1);
        QCOMPARE(rec.questions.first().text, QStringLiteral("确定要退出系统吗？"));
    }

    // Unlike a user switch, a long connection that fails while the window is built is fatal:
    // startupFailure becomes 1 and one box beginning "失败！" is shown.
    void mainConnectionFailureEndsNonZero() {
        QVariantMap config = settingsFor(*m_db, true);
        QVariantMap mysql = config.value("MySql").toMap();
        mysql["dbPwd"] = guf_function::guf_decode(QStringLiteral("wrong-password"), true);
        config["MySql"] = mysql;
        QVERIFY(set_config(config));
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        QCOMPARE(m.startupFailure, 1);
        QCOMPARE(rec.boxes.size(), 1);
        QVERIFY(rec.boxes.first().text.startsWith(QStringLiteral("失败！")));
    }

private:
    TempHome m_home;
    std::unique_ptr<vktest::TestDb> m_db;
    // Written by the timer in loginThenMainWindowThenExit and read after runStartup returns.
    QString m_status;
};

QTEST_MAIN(tst_shell_startup)
#include "tst_shell_startup.moc"
