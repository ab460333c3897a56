// The connection dialog: test, save, creation and upgrade.
#include "shellfixture.h"
#include "shell/w_conn.h"

#include <QPushButton>
#include <QScopeGuard>

using namespace shelltest;

// Drives the connection dialog w_conn by setting its form fields and calling accept(), or by
// clicking its test label, then checks the recorded message boxes, the lb_connect_suc flag, the
// settings file and the test server's schema. initTestCase builds one library database that every
// test shares. init resets the settings file in the temporary home, so each dialog opens on
// default settings. Databases that a test creates are listed in m_created and dropped in
// cleanupTestCase through m_db's connection, before m_db is released. The fill helper puts the
// test server's MySql values into the form, and each test then changes single fields.
class tst_shell_conn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        // One database for the whole class; tests that alter it, such as upgradeAddsMissingIndex,
        // leave it repaired through the dialog's own upgrade.
        m_db = vktest::createLibraryDatabase(QStringLiteral("shell_conn"));
    }
    void cleanupTestCase() {
        // The drops run through m_db, so they must come before m_db.reset(); IF EXISTS covers a
        // test that stopped before its database was made.
        for (const QString &name : std::as_const(m_created))
            m_db->exec(QStringLiteral("DROP DATABASE IF EXISTS ") + dbquote::identifier(QStringLiteral("MySql"), name));
        m_db.reset();
    }
    // Each test starts from a default settings file, so SQL Server is the selected type unless the
    // test itself saves otherwise.
    void init() { m_home.resetSettings(); }

    void refusesEmptyDatabaseName() {
        Recorder rec;
        // Taken before the dialog opens; settingsBytes calls get_config first, so the compare is
        // byte for byte against an existing default file.
        const QByteArray before = settingsBytes();
        w_conn dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("服务器连接"));
        dlg.ui.lineEdit_serverIp->setText(QStringLiteral("127.0.0.1"));
        dlg.ui.lineEdit_userName->setText(QStringLiteral("someone"));
        // Host and user are filled, so the empty database name is the only reason for the refusal.
        dlg.ui.lineEdit_databaseFile->clear();
        dlg.accept();
        QVERIFY(!dlg.lb_connect_suc);
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("数据库连接测试失败！没有目标数据库")});
        // A refused accept must leave the settings file exactly as it was.
        QCOMPARE(settingsBytes(), before);
    }

    void refusesWrongPassword() {
        Recorder rec;
        w_conn dlg;
        fill(dlg, m_db->name());
        // Replaces the right password that fill set, so only the password is wrong.
        dlg.ui.lineEdit_passWord->setText(QStringLiteral("not-the-password"));
        dlg.accept();
        QVERIFY(!dlg.lb_connect_suc);
        QCOMPARE(rec.boxes.size(), 1);
        // Only the start of the message is fixed; the rest of the text is not checked.
        QVERIFY(rec.boxes.first().text.startsWith(QStringLiteral("MySql数据库连接测试失败！")));
    }

    void savesScrambledValues() {
        Recorder rec;
        {   // a saved SQL Server password that saving MySQL must empty
            // Seeds SQL Server entries in their stored form; after the MySql save, dbPwd must be
            // empty while dbHost still decodes to sqlhost.
            QVariantMap c = get_config();
            QVariantMap ms = c.value("MsSqlServer").toMap();
            ms["dbPwd"] = guf_function::guf_decode(QStringLiteral("sqlpw"), true);
            ms["dbHost"] = guf_function::guf_decode(QStringLiteral("sqlhost"), true);
            c["MsSqlServer"] = ms;
            QVERIFY(set_config(c));
        }
        w_conn dlg;
        fill(dlg, m_db->name());
        // Ticked so that the save shows up as LongConnection true.
        dlg.ui.checkBox_LongConnection->setChecked(true);
        dlg.accept();
        QVERIFY2(dlg.lb_connect_suc, qPrintable(rec.texts().join('|')));
        QVERIFY(rec.boxes.isEmpty());
        const QVariantMap c = get_config();
        const vktest::TestServer s = vktest::testServer();
        QCOMPARE(c.value("DbServerType").toString(), QStringLiteral("MySql"));
        QCOMPARE(c.value("LongConnection").toBool(), true);
        const QVariantMap my = c.value("MySql").toMap();
        QCOMPARE(my.value("DbServerVersion").toString(), QStringLiteral("5.7及以上版本"));
        // Each MySql value must be stored differently from its plain text, yet guf_decode(...,
        // false) must give the plain text back.
        const std::pair<const char *, QString> values[] = {
            {"dbHost", s.host}, {"dbUser", s.user}, {"dbPwd", s.password}, {"dbName", m_db->name()}, {"dbPort", s.port}};
        for (const auto &[key, plain] : values) {
            QVERIFY2(my.value(key).toString() != plain, key);
            QCOMPARE(guf_function::guf_decode(my.value(key).toString(), false), plain);
        }
        // Saving MySql empties the other type's password but keeps its host.
        const QVariantMap ms = c.value("MsSqlServer").toMap();
        QCOMPARE(ms.value("dbPwd").toString(), QString());
        QCOMPARE(guf_function::guf_decode(ms.value("dbHost").toString(), false), QStringLiteral("sqlhost"));
    }

    void typeChangeKeepsTypedHost() {
        Recorder rec;
        w_conn dlg;   // fresh settings: SQL Server, nothing saved
        QCOMPARE(dlg.ui.comboBox_dbType->currentText(), QStringLiteral("MsSqlServer"));
        dlg.ui.lineEdit_serverIp->setText(QStringLiteral("typed-host"));
        dlg.ui.lineEdit_passWord->setText(QStringLiteral("typed"));
        // Switching type keeps the typed host, empties the password and loads the new type's two
        // versions, with the 8.0 entry selected.
        dlg.ui.comboBox_dbType->setCurrentText(QStringLiteral("MySql"));
        QCOMPARE(dlg.ui.lineEdit_serverIp->text(), QStringLiteral("typed-host"));
        QCOMPARE(dlg.ui.lineEdit_passWord->text(), QString());
        QCOMPARE(dlg.ui.comboBox_dbVer->currentText(), QStringLiteral("8.0及以上版本"));
        QCOMPARE(dlg.ui.comboBox_dbVer->count(), 2);
    }

    void createsNewDatabase() {
        Recorder rec;
        // Listed before accept, so cleanupTestCase drops the database even if a later check fails.
        const QString name = m_db->name() + QStringLiteral("_new");
        m_created << name;
        w_conn dlg;
        fill(dlg, name);
        // Ticking create relabels the save button and shows the use-type box, from which a use
        // type is then chosen.
        dlg.ui.checkBox_Create->setChecked(true);
        QCOMPARE(dlg.ui.buttonBox->button(QDialogButtonBox::Save)->text(), QStringLiteral("创建"));
        QVERIFY(!dlg.ui.comboBox_useType->isHidden());
        dlg.ui.comboBox_useType->setCurrentText(QStringLiteral("大学版"));
        dlg.accept();
        QVERIFY2(dlg.lb_connect_suc, qPrintable(rec.texts().join('|')));
        QVERIFY(rec.boxes.isEmpty());
        // After a successful creation the create box is left unticked.
        QVERIFY(!dlg.ui.checkBox_Create->isChecked());
        // The new database holds one admin user, counted through the shared connection with the
        // database name quoted.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1.tb_user WHERE username = 'admin'")
                                  .arg(dbquote::identifier("MySql", name))),
                 1);
        QCOMPARE(guf_function::guf_decode(get_config().value("MySql").toMap().value("dbName").toString(), false), name);
    }

    // Create ticked with the name of a database that already exists: refused, nothing saved.
    void refusesExistingName() {
        Recorder rec;
        const QByteArray before = settingsBytes();
        w_conn dlg;
        fill(dlg, m_db->name());
        dlg.ui.checkBox_Create->setChecked(true);
        dlg.accept();
        QVERIFY(!dlg.lb_connect_suc);
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("数据库 '%1' 已存在，请重新输入其它数据库名称").arg(m_db->name())});
        // The clashing name is selected, so that typing replaces it, and create stays ticked.
        QCOMPARE(dlg.ui.lineEdit_databaseFile->selectedText(), m_db->name());
        QVERIFY(dlg.ui.checkBox_Create->isChecked());
        QCOMPARE(settingsBytes(), before);
    }

    void upgradeAddsMissingIndex() {
        Recorder rec;
        // Drops one index from the shared database; a plain connect through the dialog must put it
        // back without any message.
        m_db->exec(QStringLiteral("DROP INDEX index_ean13 ON tb_info"));
        QCOMPARE(indexCount(), 0);
        w_conn dlg;
        fill(dlg, m_db->name());
        dlg.accept();
        QVERIFY(dlg.lb_connect_suc);
        QVERIFY(rec.boxes.isEmpty());
        QCOMPARE(indexCount(), 1);
    }

    void upgradeFailureStillConnects() {
        // A database without the library tables: the upgrade warns, the
        // settings are saved and the dialog counts as connected.
        Recorder rec;
        const QString name = m_db->name() + QStringLiteral("_empty");
        m_created << name;
        // Created empty, with no library tables, so the upgrade step fails.
        m_db->exec(QStringLiteral("CREATE DATABASE ") + dbquote::identifier("MySql", name));
        w_conn dlg;
        fill(dlg, name);
        dlg.accept();
        QVERIFY(dlg.lb_connect_suc);
        // Only the upgrade warning appears; the connection itself still counts as successful.
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("升级数据库出错！")});
    }

    // Rows pair the saved type with the mouse button: either button must fill the same demo
    // values, whatever type was saved.
    void testLabelFillsTheDemoDatabase_data() {
        QTest::addColumn<bool>("mysqlSaved");
        QTest::addColumn<int>("button");
        QTest::newRow("SQL Server selected, left button") << false << int(Qt::LeftButton);
        QTest::newRow("MySql selected, right button") << true << int(Qt::RightButton);
    }
    void testLabelFillsTheDemoDatabase() {
        QFETCH(bool, mysqlSaved);
        QFETCH(int, button);
        // The demo values come from these variables; the guard unsets them when the test ends,
        // pass or fail.
        qputenv("VK_DEMO_DB_HOST", "demo-host.example.invalid");
        qputenv("VK_DEMO_DB_USER", "demo-user");
        qputenv("VK_DEMO_DB_PASSWORD", "demo-pass");
        qputenv("VK_DEMO_DB_NAME", "demo-db");
        const auto restore = qScopeGuard([] {
            for (const char *name : {"VK_DEMO_DB_HOST", "VK_DEMO_DB_USER", "VK_DEMO_DB_PASSWORD", "VK_DEMO_DB_NAME"})
                qunsetenv(name);
        });
        // Saves MySql with long connection, so the click must also switch the type and untick long
        // connection.
        if (mysqlSaved)
            pointSettingsAt(*m_db, true);
        Recorder rec;
        const QByteArray before = settingsBytes();
        w_conn dlg;
        QCOMPARE(dlg.ui.comboBox_dbType->currentText(), mysqlSaved ? QStringLiteral("MySql") : QStringLiteral("MsSqlServer"));
        QCOMPARE(dlg.ui.checkBox_LongConnection->isChecked(), mysqlSaved);
        QCOMPARE(dlg.ui.label_test_con->text(), QStringLiteral("填写测试连接参数"));
        // A typed port that the click must overwrite with SQL Server's 1433.
        dlg.ui.lineEdit_port->setText(QStringLiteral("4000"));
        QTest::mouseClick(dlg.ui.label_test_con, Qt::MouseButton(button));
        QCOMPARE(dlg.ui.comboBox_dbType->currentText(), QStringLiteral("MsSqlServer"));
        QCOMPARE(dlg.ui.comboBox_dbVer->currentText(), QStringLiteral("2012及更高版本"));
        QCOMPARE(dlg.ui.lineEdit_serverIp->text(), QStringLiteral("demo-host.example.invalid"));
        QCOMPARE(dlg.ui.lineEdit_userName->text(), QStringLiteral("demo-user"));
        QCOMPARE(dlg.ui.lineEdit_passWord->text(), QStringLiteral("demo-pass"));
        QCOMPARE(dlg.ui.lineEdit_databaseFile->text(), QStringLiteral("demo-db"));
        QCOMPARE(dlg.ui.lineEdit_port->text(), QStringLiteral("1433"));
        QVERIFY(!dlg.ui.checkBox_LongConnection->isChecked());
        QVERIFY(rec.boxes.isEmpty());
        QCOMPARE(settingsBytes(), before);   // nothing saved before 保存
    }

private:
    // Fills the form for MySql 5.7 on the test server, with dbName as the database name.
    void fill(w_conn &dlg, const QString &dbName) {
        const vktest::TestServer s = vktest::testServer();
        dlg.ui.comboBox_dbType->setCurrentText(QStringLiteral("MySql"));
        dlg.ui.comboBox_dbVer->setCurrentText(QStringLiteral("5.7及以上版本"));
        dlg.ui.lineEdit_serverIp->setText(s.host);
        dlg.ui.lineEdit_userName->setText(s.user);
        dlg.ui.lineEdit_passWord->setText(s.password);
        dlg.ui.lineEdit_databaseFile->setText(dbName);
        dlg.ui.lineEdit_port->setText(s.port);
    }
    // get_config first makes sure the file exists with defaults; a file that cannot be opened
    // gives empty bytes.
    QByteArray settingsBytes() {
        get_config();
        QFile f(config_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Counts index_ean13 on tb_info in the shared database: 0 after the drop, 1 after the upgrade.
    qint64 indexCount() {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = %s "
                                           "AND TABLE_NAME = 'tb_info' AND INDEX_NAME = 'index_ean13'"),
                            {m_db->name()});
    }

    // Declared before m_db, so HOME points at the temporary folder before initTestCase and is
    // restored only after m_db is destroyed.
    TempHome m_home;
    std::unique_ptr<vktest::TestDb> m_db;
    QStringList m_created;
};

QTEST_MAIN(tst_shell_conn)
#include "tst_shell_conn.moc"
