// Staff accounts and the password change on the private MariaDB, offscreen:
// the list page, the user dialog's checks and saves, the guards against
// changing or deleting one's own account (letter case included), and the
// password change with the one-way and the older scrambled form.
#include "commonpack/guf_def.h"
#include "staff/w_PageList_User.h"
#include "staff/w_input_User_Dialog.h"
#include "staff/w_input_user_PwdChange_Dialog.h"
#include "commonpack/dbclient.h"
#include "faketds.h"
#include "faultyconnection.h"
#include "staff/staffdb.h"
#include "stafffixture.h"

#include <QScopeGuard>

using namespace stafftest;

class tst_staff_users : public QObject, protected StaffLibrary {
    Q_OBJECT
    qint64 m_clerkRole = 0;

    QVariant stored(const QString &name) {
        const DbRows rows = m_db->query(QStringLiteral("SELECT password FROM tb_user WHERE username = %s"), {name});
        return rows.isEmpty() ? QVariant() : rows.at(0).at(0);
    }
    QStringList listed(w_PageList_User &page) {
        QStringList out;
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->item(r, 0)->text() + '|' + t->item(r, 1)->text() + '|' + t->item(r, 2)->text();
        return out;
    }
    int rowOf(w_PageList_User &page, const QString &name) {
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text() == name)
                return r;
        return -1;
    }

private slots:
    void initTestCase() { openLibrary(QStringLiteral("staff_users")); }
    void cleanupTestCase() { closeLibrary(); }
    void init() {
        resetStaff(*m_db);
        m_clerkRole = putRole(*m_db, QStringLiteral("流通员"));
    }

    void listShowsAccountsAndDisabledFlag() {
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("x"), m_clerkRole);
        m_db->exec(QStringLiteral("UPDATE tb_user SET user_use = 1 WHERE username = 'clerk'"));
        putUser(*m_db, QStringLiteral("nullflag"), QStringLiteral("x"), m_clerkRole);
        m_db->exec(QStringLiteral("UPDATE tb_user SET user_use = NULL WHERE username = 'nullflag'"));
        vktest::TestMainContext main(ms());
        w_PageList_User page(&main);
        QCOMPARE(listed(page), (QStringList{"admin|系统管理员|否", "clerk|流通员|是", "nullflag|流通员|否"}));
        // A search binds what is typed: a quote is just a character.
        page.ui.comboBox_whereStr->setCurrentIndex(1);
        page.ui.comboBox_compare->setCurrentIndex(3);   // 等于
        typeInto(page.ui.lineEdit_whereStr, QStringLiteral("流通员"));
        page.ui.pushButton_search->click();
        QCOMPARE(listed(page).size(), 2);
        typeInto(page.ui.lineEdit_whereStr, QStringLiteral("x' OR '1'='1"));
        page.ui.pushButton_search->click();
        QCOMPARE(listed(page).size(), 0);
    }

    // Add: the password goes in one-way, fitting the column; the name is
    // trimmed; refusals leave the dialog open and save nothing.
    void addUser() {
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        w_input_User_Dialog dlg(1, QString(), &main, &opener, false);
        QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("新增用户"));
        QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("新增确认"));
        QCOMPARE(dlg.ui.comboBox_role->count(), 2);

        struct Case { QString name, pwd, rpt, message; };
        const QList<Case> refused = {
            {"   ", "a", "a", "请输入用户名称！"},
            {"clerk", "a", "b", "两次输入的密码不一致！"},
            {"clerk", "a", "", "两次输入的密码不一致！"},
            {"ADMIN", "a", "a", "检测到当前所输入的用户名称ADMIN已被使用，请更换其他用户名称！"},
        };
        for (const Case &c : refused) {
            rec.clear();
            typeInto(dlg.ui.lineEdit_userName, c.name);
            typeInto(dlg.ui.lineEdit_pwd, c.pwd);
            typeInto(dlg.ui.lineEdit_pwdrpt, c.rpt);
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{c.message});
            QVERIFY(!dlg.modified);
        }
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user")), 1);

        rec.clear();
        typeInto(dlg.ui.lineEdit_userName, QStringLiteral("  clerk  "));
        typeInto(dlg.ui.lineEdit_pwd, QStringLiteral(" s3cret "));
        typeInto(dlg.ui.lineEdit_pwdrpt, QStringLiteral(" s3cret "));
        dlg.ui.comboBox_role->setCurrentIndex(dlg.ui.comboBox_role->findData(m_clerkRole));
        dlg.ui.checkBox->setChecked(true);
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("用户添加成功！")});
        QVERIFY(dlg.modified);
        // Without closing after an add, the form is cleared for the next account.
        QVERIFY(dlg.ui.lineEdit_userName->text().isEmpty() && dlg.ui.lineEdit_pwd->text().isEmpty());
        const DbRows row = m_db->query(QStringLiteral("SELECT roleid, user_use FROM tb_user WHERE username = 'clerk'"));
        QCOMPARE(row.size(), 1);
        QCOMPARE(row[0][0].toLongLong(), m_clerkRole);
        QVERIFY(row[0][1].toBool());
        const QString form = stored(QStringLiteral("clerk")).toString();
        QVERIFY(staffPasswordIsHashed(form));
        QVERIFY(form.size() <= kStaffPasswordStoredMax);
        QVERIFY(!form.contains(QStringLiteral("s3cret")));
        QVERIFY(staffPasswordCheck(QStringLiteral(" s3cret "), form).ok);
        QVERIFY(!staffPasswordCheck(QStringLiteral("s3cret"), form).ok);

        // An empty password is allowed and stored in the one-way form too.
        typeInto(dlg.ui.lineEdit_userName, QStringLiteral("nopass"));
        dlg.ui.pushButton_ok->click();
        QVERIFY(staffPasswordCheck(QString(), stored(QStringLiteral("nopass"))).ok);
    }

    // Modify: loaded without the password; empty password fields keep the
    // stored one; a name taken by another account is refused, the account's
    // own in another letter case is not; a row deleted meanwhile is reported,
    // not taken for a success.
    void modifyUser() {
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("old"), m_clerkRole);
        putUser(*m_db, QStringLiteral("other"), QStringLiteral("x"), m_clerkRole);
        const QString before = stored(QStringLiteral("clerk")).toString();
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            w_input_User_Dialog dlg(2, QStringLiteral("clerk"), &main, &opener);
            QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("修改用户"));
            QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("保存信息"));
            QCOMPARE(dlg.ui.lineEdit_userName->text(), QStringLiteral("clerk"));
            QVERIFY(dlg.ui.lineEdit_pwd->text().isEmpty());
            QCOMPARE(dlg.ui.comboBox_role->currentData().toLongLong(), m_clerkRole);
            typeInto(dlg.ui.lineEdit_userName, QStringLiteral("OTHER"));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的用户名称OTHER已被使用，请更换其他用户名称！"));
            // The same name in other letter case is the account's own: free.
            typeInto(dlg.ui.lineEdit_userName, QStringLiteral("Clerk"));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("用户修改成功！"));
        }
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE BINARY username = 'Clerk'")), 1);
        {
            w_input_User_Dialog dlg(2, QStringLiteral("Clerk"), &main, &opener);
            typeInto(dlg.ui.lineEdit_userName, QStringLiteral("clerk2"));
            dlg.ui.comboBox_role->setCurrentIndex(dlg.ui.comboBox_role->findData(1));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("用户修改成功！"));
            QVERIFY(dlg.modified);
        }
        QCOMPARE(stored(QStringLiteral("clerk2")).toString(), before);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT roleid FROM tb_user WHERE username = 'clerk2'")), 1);
        {
            w_input_User_Dialog dlg(2, QStringLiteral("clerk2"), &main, &opener);
            typeInto(dlg.ui.lineEdit_pwd, QStringLiteral("new"));
            typeInto(dlg.ui.lineEdit_pwdrpt, QStringLiteral("new"));
            m_db->exec(QStringLiteral("DELETE FROM tb_user WHERE username = 'clerk2'"));
            rec.clear();
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
            QVERIFY(!dlg.modified);
        }
        // A missing account: the dialog says so and closes at once.
        rec.clear();
        w_input_User_Dialog gone(2, QStringLiteral("nobody"), &main, &opener);
        QCOMPARE(gone.exec(), int(QDialog::Rejected));
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
    }

    // A save that finds no database (the server refuses the connection) is
    // told in one box, in the dialog's words with the driver's text after
    // them, whichever statement meets it first: the name test, or the write
    // itself when the name was left alone. Nothing is saved; once the server
    // is back the same save goes in.
    void saveWithoutTheDatabase_data() {
        QTest::addColumn<int>("openType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("told");
        QTest::newRow("add") << 1 << QStringLiteral("newbie") << QStringLiteral("检测当前用户名称是否重复失败！");
        QTest::newRow("modify, renamed") << 2 << QStringLiteral("clerk2")
                                         << QStringLiteral("检测当前用户名称是否重复失败！");
        QTest::newRow("modify, name left alone")
            << 2 << QString() << QStringLiteral("用户修改失败！数据库连接失败，请重试！");
    }
    void saveWithoutTheDatabase() {
        QFETCH(int, openType);
        QFETCH(QString, name);
        QFETCH(QString, told);
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("old"), m_clerkRole);
        Recorder rec;
        const std::shared_ptr<MSSQL> db = ms();
        vktest::TestMainContext main(db);
        QWidget opener;
        w_input_User_Dialog dlg(openType, openType == 2 ? QStringLiteral("clerk") : QString(), &main, &opener);
        if (!name.isEmpty())
            typeInto(dlg.ui.lineEdit_userName, name);
        dlg.ui.checkBox->setChecked(true);
        const int port = db->port;
        db->port = 1;   // nothing listens there
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes.first().title, QStringLiteral("警告"));
        QVERIFY2(rec.last().startsWith(told) && rec.last().size() > told.size() + 1, qPrintable(rec.last()));
        QVERIFY(!dlg.modified);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE user_use = 1")), 0);

        db->port = port;
        rec.clear();
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{openType == 2 ? QStringLiteral("用户修改成功！") : QStringLiteral("用户添加成功！")});
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE user_use = 1")), 1);
    }

    // A save that the database refuses is told with the server's words and
    // nothing of it held: at its box another desk locks the administrator
    // roles (which every guarded staff write locks first) and the account
    // without waiting.
    void noLockHeldAtTheFailureBox_data() {
        QTest::addColumn<int>("openType");
        QTest::addColumn<bool>("longConnection");
        QTest::addColumn<QString>("refused");   // the statement on tb_user that the database refuses
        QTest::addColumn<QString>("box");
        QTest::newRow("new account") << 1 << false << "INSERT" << QStringLiteral("用户添加失败！refused");
        QTest::newRow("account edit") << 2 << false << "UPDATE" << QStringLiteral("用户修改失败！refused");
        QTest::newRow("account edit, long connection") << 2 << true << "UPDATE"
                                                       << QStringLiteral("用户修改失败！refused");
    }
    void noLockHeldAtTheFailureBox() {
        QFETCH(int, openType);
        QFETCH(bool, longConnection);
        QFETCH(QString, refused);
        QFETCH(QString, box);
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("old"), m_clerkRole);
        m_db->exec(QStringLiteral("CREATE TRIGGER vkt_refuse_account BEFORE ") + refused
                   + QStringLiteral(" ON tb_user FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
        QStringList boxes, seen;
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            boxes << r.text;
            seen << lockedByAnotherDesk(
                *m_db, {QStringLiteral("SELECT roleid FROM tb_userrole WHERE admin <> 0 FOR UPDATE NOWAIT"),
                        QStringLiteral("SELECT username FROM tb_user WHERE username = 'clerk' FOR UPDATE NOWAIT")});
        });
        const auto restore = qScopeGuard([] { msgBox::clearRecorder(); });
        const auto db = std::make_shared<MSSQL>(m_db->settings(longConnection));
        if (longConnection)
            db->Conn();
        vktest::TestMainContext main(db);
        QWidget opener;
        w_input_User_Dialog dlg(openType, openType == 2 ? QStringLiteral("clerk") : QString(), &main, &opener);
        typeInto(dlg.ui.lineEdit_userName, openType == 2 ? QStringLiteral("clerk2") : QStringLiteral("newbie"));
        dlg.ui.pushButton_ok->click();
        QCOMPARE(boxes, QStringList{box});
        QCOMPARE(seen, (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
        QVERIFY(!dlg.modified);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username IN ('clerk2', 'newbie')")), 0);
        if (longConnection)
            db->connect->close();
    }

    // The connection drops at an account save's commit: the server committed
    // (also while the check looked), rolled back (or the check ended the
    // session first), or could not be asked in time. The dialog says saved,
    // not saved (the form kept: a second OK saves once, without meeting the
    // account as taken), or that it cannot tell and what to check, and then
    // closes. An account the database holds is never told as not saved, and
    // an edit that keeps its name and changes one thing (its password, role
    // or flag) is told by that thing: rolled back, it is not saved.
    void lostCommitAnswerTold_data() {
        QTest::addColumn<int>("openType");
        QTest::addColumn<QString>("change");     // what an edit that keeps its name changes; empty: everything
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("unreachable");   // no fresh connection for the check
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("held");          // the database holds the save
        QTest::addColumn<QString>("again");      // a second OK's box, the server back
        const int committed = int(vktest::FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(vktest::FaultyConnection::Commit::LostAfterRollback);
        const int heldBack = int(vktest::FaultyConnection::Commit::Held);
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        const QString added = QStringLiteral("用户添加成功！");
        const QString notAdded =
            QStringLiteral("用户添加失败！数据库连接中断，经核对本次用户信息没有保存，可以重新操作！") + lost;
        QTest::newRow("new account committed") << 1 << "" << committed << false << false << added << true << "";
        QTest::newRow("new account rolled back") << 1 << "" << rolledBack << false << false << notAdded << false << added;
        QTest::newRow("new account lands during check") << 1 << "" << heldBack << true << false << added << true << "";
        QTest::newRow("new account ended by check") << 1 << "" << heldBack << false << false << notAdded << false << added;
        QTest::newRow("new account not known")
            << 1 << "" << committed << false << true
            << QStringLiteral("数据库连接中断，无法确认本次用户新增是否已完成，请先按用户名称newbie查找该用户，"
                              "没有找到再重新新增！")
                   + lost
            << true << "";
        const QString edited = QStringLiteral("用户修改成功！");
        QTest::newRow("account edit committed") << 2 << "" << committed << false << false << edited << true << "";
        QTest::newRow("account edit rolled back")
            << 2 << "" << rolledBack << false << false
            << QStringLiteral("用户修改失败！数据库连接中断，经核对本次用户信息没有保存，可以重新操作！") + lost << false
            << edited;
        QTest::newRow("account edit lands during check") << 2 << "" << heldBack << true << false << edited << true << "";
        QTest::newRow("account edit not known")
            << 2 << "" << rolledBack << false << true
            << QStringLiteral("数据库连接中断，无法确认本次用户信息修改是否已完成，请查看该用户现在的信息后再操作！") + lost
            << false << "";
        const QString notEdited =
            QStringLiteral("用户修改失败！数据库连接中断，经核对本次用户信息没有保存，可以重新操作！") + lost;
        for (const char *change : {"password", "role", "flag"})
            QTest::addRow("account edit of its %s only rolled back", change)
                << 2 << QString::fromLatin1(change) << rolledBack << false << false << notEdited << false << edited;
    }
    void lostCommitAnswerTold() {
        QFETCH(int, openType);
        QFETCH(QString, change);
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(bool, held);
        QFETCH(QString, again);
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("old"), m_clerkRole);
        Recorder rec;
        const auto db = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*db);
        const std::shared_ptr<DbConnection> &real = lostAnswer.real;
        const int port = lostAnswer.port;
        vktest::TestMainContext main(db);
        QWidget opener;
        const bool edit = openType == 2;
        const auto clerkRow = [this] {
            return m_db->query(QStringLiteral("SELECT roleid, user_use, password FROM tb_user WHERE username = 'clerk'"));
        };
        const DbRows before = clerkRow();
        w_input_User_Dialog dlg(openType, edit ? QStringLiteral("clerk") : QString(), &main, &opener, true);
        dlg.show();
        // A new name, a password and the disabled flag: each is what the
        // check looks for; or, keeping the name, the one thing changed.
        const QString name = !edit ? QStringLiteral("newbie") : change.isEmpty() ? QStringLiteral("clerk2")
                                                                                  : QStringLiteral("clerk");
        if (change.isEmpty())
            typeInto(dlg.ui.lineEdit_userName, name);
        if (change.isEmpty() || change == QLatin1String("password")) {
            typeInto(dlg.ui.lineEdit_pwd, QStringLiteral("pw"));
            typeInto(dlg.ui.lineEdit_pwdrpt, QStringLiteral("pw"));
        }
        if (change.isEmpty())
            dlg.ui.comboBox_role->setCurrentIndex(dlg.ui.comboBox_role->findData(m_clerkRole));
        else if (change == QLatin1String("role"))
            dlg.ui.comboBox_role->setCurrentIndex(dlg.ui.comboBox_role->findData(1));
        if (change.isEmpty() || change == QLatin1String("flag"))
            dlg.ui.checkBox->setChecked(true);
        // The save's commit goes through a connection whose answer is lost.
        vktest::loseCommitAnswer(*db, real, vktest::FaultyConnection::Commit(fault), unreachable, landsDuringCheck);
        {
            vktest::StdoutCapture log;
            dlg.ui.pushButton_ok->click();
        }
        db->port = port;
        QCOMPARE(rec.texts(), QStringList{box});
        const bool done = box == QStringLiteral("用户添加成功！") || box == QStringLiteral("用户修改成功！");
        QCOMPARE(rec.boxes.first().title, done ? QStringLiteral("提示") : QStringLiteral("警告"));
        QCOMPARE(rec.boxes.first().icon, done ? QMessageBox::Information : QMessageBox::Warning);
        QCOMPARE(dlg.modified, done);
        QCOMPARE(dlg.unconfirmed, unreachable);
        // Closed once saved or not known; kept open with what was typed for a
        // second save when not saved.
        QCOMPARE(dlg.isVisible(), !done && !unreachable);
        if (!change.isEmpty()) {
            // Not saved: the account as it was. A second OK saves it.
            QCOMPARE(clerkRow(), before);
            rec.clear();
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{again});
            const DbRow after = clerkRow().value(0);
            QCOMPARE(after.value(0).toLongLong(), change == QLatin1String("role") ? 1 : m_clerkRole);
            QCOMPARE(after.value(1).toLongLong(), change == QLatin1String("flag") ? 1 : 0);
            QCOMPARE(staffPasswordCheck(QStringLiteral("pw"), after.value(2)).ok, change == QLatin1String("password"));
            return;
        }
        const QString account = QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = %s AND user_use = 1");
        QCOMPARE(m_db->scalar(account, {name}), qint64(held ? 1 : 0));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = 'clerk'")),
                 qint64(edit && held ? 0 : 1));
        if (held)
            QVERIFY(staffPasswordCheck(QStringLiteral("pw"), stored(name)).ok);
        if (again.isEmpty())
            return;
        // The next save opens a connection of its own.
        QVERIFY(!db->LongConnection);
        rec.clear();
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{again});
        QCOMPARE(m_db->scalar(account, {name}), qint64(1));
    }

    // On SQL Server the disabled flag is a bit, which comes back as true or
    // false where 1 or 0 was written. The check after a lost commit answer
    // reads the account as that server types it (tb_user as its creation
    // script declares it): the save that landed, new or with its flag
    // changed, is recognised; an account whose flag or role differs is not.
    void accountCheckOnSqlServer_data() {
        QTest::addColumn<bool>("edit");            // an edit that keeps its name, else a new account
        QTest::addColumn<QVariant>("written");     // the flag written
        QTest::addColumn<QVariant>("storedFlag");  // user_use as stored (bit)
        QTest::addColumn<qint64>("storedRole");
        QTest::addColumn<bool>("recognised");
        const QVariant null;
        QTest::newRow("new account, disabled") << false << QVariant(qint64(1)) << QVariant(true) << qint64(5) << true;
        QTest::newRow("new account, enabled") << false << QVariant(qint64(0)) << QVariant(false) << qint64(5) << true;
        QTest::newRow("edit, flag set") << true << QVariant(qint64(1)) << QVariant(true) << qint64(5) << true;
        QTest::newRow("edit, flag cleared") << true << QVariant(qint64(0)) << QVariant(false) << qint64(5) << true;
        // Left as loaded: written back as the server handed it.
        QTest::newRow("edit, flag as loaded") << true << QVariant(true) << QVariant(true) << qint64(5) << true;
        QTest::newRow("new account, flag differs") << false << QVariant(qint64(1)) << QVariant(false) << qint64(5)
                                                   << false;
        QTest::newRow("edit, flag differs") << true << QVariant(qint64(0)) << QVariant(true) << qint64(5) << false;
        QTest::newRow("edit, flag never set") << true << QVariant(qint64(0)) << null << qint64(5) << false;
        QTest::newRow("new account, role differs") << false << QVariant(qint64(1)) << QVariant(true) << qint64(6)
                                                   << false;
        QTest::newRow("edit, role differs") << true << QVariant(qint64(1)) << QVariant(true) << qint64(6) << false;
    }
    void accountCheckOnSqlServer() {
        QFETCH(bool, edit);
        QFETCH(QVariant, written);
        QFETCH(QVariant, storedFlag);
        QFETCH(qint64, storedRole);
        QFETCH(bool, recognised);
        using Type = FakeTdsColumn::Type;
        const QString form = QStringLiteral("$a2id$t1$c2FsdA$ZGlnZXN0");
        const QList<FakeTdsColumn> columns{{QStringLiteral("username"), Type::NVarChar, false, 50},
                                           {QStringLiteral("roleid"), Type::Int, false},
                                           {QStringLiteral("user_use"), Type::Bit, true},
                                           {QStringLiteral("password"), Type::NVarChar, true, 255}};
        const QVariantList row{QStringLiteral("clerk"), storedRole, storedFlag, form};
        FakeTdsServer server([&](const QString &batch) {
            if (batch.startsWith(QStringLiteral("SELECT username, roleid, user_use, password FROM tb_user")))
                return FakeTdsServer::Reply{0, QString(), {}, columns, {row}};
            return FakeTdsServer::Reply{0, QString()};
        });
        DbConnectParams p;
        p.type = QStringLiteral("MsSqlServer");
        p.host = QStringLiteral("127.0.0.1");
        p.port = QString::number(server.port());
        p.user = QStringLiteral("sa");
        p.password = QStringLiteral("secret");
        p.database = QStringLiteral("lib");
        p.connectTimeoutSeconds = 3;
        const std::shared_ptr<DbConnection> conn = dbOpen(p);
        const std::shared_ptr<DbCursor> look = conn->cursor();
        // A new account is recognised with its password's stored form; an
        // edit that left the password alone writes none.
        const staffdb::AccountValues account{QStringLiteral("clerk"), qint64(5), written,
                                             edit ? std::nullopt : std::optional<QString>(form)};
        const bool found = edit ? staffdb::accountRecorded(*look, account, QStringLiteral("clerk"))
                                : staffdb::accountRecorded(*look, account);
        conn->close();
        QVERIFY(server.batches().last().startsWith(QStringLiteral("SELECT username, roleid, user_use, password")));
        QCOMPARE(found, recognised);
    }

    // The same for the password change of the logged-in user: a new
    // password that the database holds is never told as not changed, and
    // one that may stand closes the dialog with what to do next.
    void passwordChangeLostCommitAnswer_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("held");
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        QTest::newRow("committed") << int(vktest::FaultyConnection::Commit::LostAfterCommit) << false
                                   << QStringLiteral("当前用户密码修改成功！") << true;
        QTest::newRow("rolled back")
            << int(vktest::FaultyConnection::Commit::LostAfterRollback) << false
            << QStringLiteral("当前用户密码修改失败！数据库连接中断，经核对本次当前用户密码修改没有完成，可以重新操作！")
                   + lost
            << false;
        QTest::newRow("not known")
            << int(vktest::FaultyConnection::Commit::LostAfterCommit) << true
            << QStringLiteral("数据库连接中断，无法确认本次当前用户密码修改是否已完成，请稍后重新修改，旧密码不正确时，"
                              "本次输入的新密码已经生效！")
                   + lost
            << true;
    }
    void passwordChangeLostCommitAnswer() {
        QFETCH(int, fault);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(bool, held);
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("old"), m_clerkRole);
        Recorder rec;
        const auto db = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*db);
        const std::shared_ptr<DbConnection> &real = lostAnswer.real;
        const int port = lostAnswer.port;
        vktest::TestMainContext main(db, QStringLiteral("clerk"));
        w_input_user_PwdChange_Dialog dlg(&main);
        dlg.show();
        typeInto(dlg.ui.lineEdit_pwd_old, QStringLiteral("old"));
        typeInto(dlg.ui.lineEdit_pwd_new, QStringLiteral("new"));
        typeInto(dlg.ui.lineEdit_pwd_rpt, QStringLiteral("new"));
        vktest::loseCommitAnswer(*db, real, vktest::FaultyConnection::Commit(fault), unreachable, false);
        {
            vktest::StdoutCapture log;
            dlg.ui.pushButton_ok->click();
        }
        db->port = port;
        QCOMPARE(rec.texts(), QStringList{box});
        const bool done = box == QStringLiteral("当前用户密码修改成功！");
        QCOMPARE(dlg.modified, done);
        QCOMPARE(dlg.unconfirmed, unreachable);
        QCOMPARE(dlg.isVisible(), !done && !unreachable);
        QCOMPARE(staffPasswordCheck(QStringLiteral("new"), stored(QStringLiteral("clerk"))).ok, held);
        QCOMPARE(staffPasswordCheck(QStringLiteral("old"), stored(QStringLiteral("clerk"))).ok, !held);
    }

    // Look-alikes of a taken name are the name itself: folded (NFKC, without
    // invisible characters) before the check, and refused. The name takes
    // what its column holds.
    void lookAlikeAccountsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said");
        const QString taken = QStringLiteral("检测到当前所输入的用户名称%1已被使用，请更换其他用户名称！");
        QTest::newRow("zero-width space") << QStringLiteral("clerk\u200B") << taken.arg(QStringLiteral("clerk"));
        QTest::newRow("full width") << QStringLiteral("ｃｌｅｒｋ") << taken.arg(QStringLiteral("clerk"));
        // Composed to "clérk", which the server's accent-blind comparison finds as clerk.
        QTest::newRow("combining accent") << QStringLiteral("cle\u0301rk") << taken.arg(QStringLiteral("cl\u00E9rk"));
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Eclerk") << taken.arg(QStringLiteral("clerk"));
    }
    void lookAlikeAccountsRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, said);
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("x"), m_clerkRole);
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        w_input_User_Dialog dlg(1, QString(), &main, &opener, true);
        dlg.ui.lineEdit_userName->insert(typed);   // typed or pasted
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{said});
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user")), 2);
        dlg.ui.lineEdit_userName->clear();
        dlg.ui.lineEdit_userName->insert(QString(60, u'n'));
        QCOMPARE(dlg.ui.lineEdit_userName->text(), QString(50, u'n'));
    }

    // Names stored by another client in a legacy spelling (full width, a
    // zero-width space) take their folded spelling: a new account of that
    // name is refused, another is saved.
    void newAccountsBesideLegacyNames() {
        putUser(*m_db, QStringLiteral("ｃｌｅｒｋ２"), QStringLiteral("x"), m_clerkRole);
        putUser(*m_db, QStringLiteral("clerk3\u200B"), QStringLiteral("x"), m_clerkRole);
        const qint64 accounts = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user"));
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        const QString taken = QStringLiteral("检测到当前所输入的用户名称%1已被使用，请更换其他用户名称！");
        for (const QString &name : {QStringLiteral("clerk2"), QStringLiteral("clerk3"), QStringLiteral("CLERK3")}) {
            w_input_User_Dialog dlg(1, QString(), &main, &opener, true);
            dlg.ui.lineEdit_userName->insert(name);
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), taken.arg(name));
            QVERIFY(!dlg.modified);
        }
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user")), accounts);
        w_input_User_Dialog dlg(1, QString(), &main, &opener, true);
        dlg.ui.lineEdit_userName->insert(QStringLiteral("clerk4"));
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("用户添加成功！"));
    }

    // An account saved unchanged keeps its row: a name stored by other means
    // (here with a zero-width space) is not folded into another account's,
    // a flag that was never set stays NULL, and one that another client set
    // to a value of its own (2) stays that value.
    void unchangedAccountKept() {
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("x"), m_clerkRole);
        putUser(*m_db, QStringLiteral("clerk\u200B"), QStringLiteral("x"), m_clerkRole);
        m_db->exec(QStringLiteral("UPDATE tb_user SET user_use = NULL"));
        const auto row = [this] {
            return m_db->query(QStringLiteral("SELECT HEX(username), roleid, user_use, password FROM tb_user ORDER BY "
                                              "HEX(username)"));
        };
        const DbRows before = row();
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            w_input_User_Dialog dlg(2, QStringLiteral("clerk\u200B"), &main, &opener);
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("用户修改成功！"));
        }
        QCOMPARE(row(), before);
        m_db->exec(QStringLiteral("UPDATE tb_user SET user_use = 2 WHERE BINARY username = 'clerk\u200B'"));
        const DbRows withOwnFlag = row();
        {
            w_input_User_Dialog dlg(2, QStringLiteral("clerk\u200B"), &main, &opener);
            QVERIFY(dlg.ui.checkBox->isChecked());
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("用户修改成功！"));
        }
        QCOMPARE(row(), withOwnFlag);
        // Ticked and saved, the flag is written.
        w_input_User_Dialog dlg(2, QStringLiteral("clerk"), &main, &opener);
        dlg.ui.checkBox->setChecked(true);
        dlg.ui.pushButton_ok->click();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT user_use FROM tb_user WHERE BINARY username = 'clerk'")), 1);
    }

    // An account whose role row is gone (written while the foreign keys were
    // off) keeps its role through the administrator's unchanged OK and a
    // change of its flag; the administrator role (first in the list) is given
    // only when picked.
    void accountWithoutRoleRowKeepsIt() {
        putUser(*m_db, QStringLiteral("ghost"), QStringLiteral("x"), m_clerkRole);
        m_db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
        m_db->exec(QStringLiteral("UPDATE tb_user SET roleid = 777, user_use = NULL WHERE username = 'ghost'"));
        m_db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 1"));
        const auto row = [this] {
            const DbRows rows = m_db->query(QStringLiteral("SELECT * FROM tb_user WHERE username = 'ghost'"));
            QStringList out;
            for (const QVariant &v : rows.value(0))
                out << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            return out;
        };
        const QStringList before = row();
        Recorder rec;
        vktest::TestMainContext main(ms());   // logged in as the administrator
        QWidget opener;
        {
            w_input_User_Dialog dlg(2, QStringLiteral("ghost"), &main, &opener);
            QCOMPARE(dlg.ui.comboBox_role->itemText(0), QStringLiteral("系统管理员"));
            QCOMPARE(dlg.ui.comboBox_role->currentText(), QStringLiteral("角色777（已不存在）"));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("用户修改成功！"));
        }
        QCOMPARE(row(), before);
        {
            w_input_User_Dialog dlg(2, QStringLiteral("ghost"), &main, &opener);
            dlg.ui.checkBox->setChecked(true);
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("用户修改成功！"));
        }
        QCOMPARE(m_db->query(QStringLiteral("SELECT roleid, user_use FROM tb_user WHERE username = 'ghost'")).value(0),
                 (DbRow{qint64(777), qint64(1)}));
        w_input_User_Dialog dlg(2, QStringLiteral("ghost"), &main, &opener);
        dlg.ui.comboBox_role->setCurrentIndex(0);
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("用户修改成功！"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT roleid FROM tb_user WHERE username = 'ghost'")), 1);
    }

    // Oneself is decided by the database: logged in as "ADMIN", the "admin"
    // row can neither be modified nor deleted.
    void ownAccountGuarded_data() {
        QTest::addColumn<QString>("login");
        QTest::newRow("as typed") << "admin";
        QTest::newRow("other letter case") << "ADMIN";
    }
    void ownAccountGuarded() {
        QFETCH(QString, login);
        Recorder rec;
        vktest::TestMainContext main(ms(), login);
        w_PageList_User page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        t->setCurrentCell(rowOf(page, QStringLiteral("admin")), 0);
        page.ui.pushButton_modi->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("不能修改自己！")});
        rec.clear();
        page.ui.pushButton_delete->click();
        QCOMPARE(rec.questions.size(), 1);
        QCOMPARE(rec.questions[0].text, QStringLiteral("确定要删除选中的用户记录吗？"));
        QCOMPARE(rec.questions[0].defaultButton, QMessageBox::Cancel);
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("不能删除自己！")});
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = 'admin'")), 1);
    }

    // The page's own flows: no row, add, modify by double click, delete.
    void pageFlows() {
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("x"), m_clerkRole);
        Recorder rec;
        vktest::TestMainContext main(ms());
        w_PageList_User page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        t->setCurrentCell(-1, -1);
        page.ui.pushButton_modi->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("没有选择记录！")});
        rec.clear();
        page.ui.pushButton_delete->click();
        QVERIFY(rec.boxes.isEmpty() && rec.questions.isEmpty());

        QVERIFY(withModal<w_input_User_Dialog>([&] { page.ui.pushButton_new->click(); }, [&](w_input_User_Dialog *d) {
            typeInto(d->ui.lineEdit_userName, QStringLiteral("newbie"));
            d->ui.pushButton_ok->click();
        }));
        // A new account starts in the role that is not an administrator role.
        QVERIFY(listed(page).contains(QStringLiteral("newbie|流通员|否")));

        t->setCurrentCell(rowOf(page, QStringLiteral("clerk")), 0);
        QVERIFY(withModal<w_input_User_Dialog>(
            [&] { emit t->cellDoubleClicked(t->currentRow(), 0); },
            [&](w_input_User_Dialog *d) {
                QCOMPARE(d->ui.lineEdit_userName->text(), QStringLiteral("clerk"));
                d->ui.checkBox->setChecked(true);
                d->ui.pushButton_ok->click();
            }));
        QVERIFY(listed(page).contains(QStringLiteral("clerk|流通员|是")));

        rec.clear();
        rec.answer = QMessageBox::Cancel;
        t->setCurrentCell(rowOf(page, QStringLiteral("clerk")), 0);
        page.ui.pushButton_delete->click();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = 'clerk'")), 1);
        rec.answer = QMessageBox::Ok;
        page.ui.pushButton_delete->click();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = 'clerk'")), 0);
        QVERIFY(!listed(page).join(',').contains(QStringLiteral("clerk|")));
        QVERIFY(rec.boxes.isEmpty());
        // Deleted meanwhile by another client: reported.
        t->setCurrentCell(rowOf(page, QStringLiteral("newbie")), 0);
        m_db->exec(QStringLiteral("DELETE FROM tb_user WHERE username = 'newbie'"));
        page.ui.pushButton_delete->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
    }

    // The password change of the logged-in user.
    void passwordChange() {
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("old"), m_clerkRole);
        Recorder rec;
        vktest::TestMainContext main(ms(), QStringLiteral("clerk"));
        w_input_user_PwdChange_Dialog dlg(&main);
        QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("用户密码修改"));
        QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("修改确认"));
        QCOMPARE(dlg.size(), QSize(382, 247));
        const auto attempt = [&](const QString &oldPwd, const QString &newPwd, const QString &rpt) {
            rec.clear();
            typeInto(dlg.ui.lineEdit_pwd_old, oldPwd);
            typeInto(dlg.ui.lineEdit_pwd_new, newPwd);
            typeInto(dlg.ui.lineEdit_pwd_rpt, rpt);
            dlg.ui.pushButton_ok->click();
            return rec.texts();
        };
        QCOMPARE(attempt("old", "n1", "n2"), QStringList{QStringLiteral("新密码确认与新密码不一致，请重新输入！")});
        QCOMPARE(attempt("wrong", "n1", "n1"), QStringList{QStringLiteral("当前所输入的旧密码不正确，请重新输入！")});
        QCOMPARE(attempt("old ", "n1", "n1"), QStringList{QStringLiteral("当前所输入的旧密码不正确，请重新输入！")});
        QVERIFY(!dlg.modified);
        QVERIFY(staffPasswordCheck(QStringLiteral("old"), stored(QStringLiteral("clerk"))).ok);
        // An empty new password is allowed.
        QCOMPARE(attempt("old", "", ""), QStringList{QStringLiteral("当前用户密码修改成功！")});
        QVERIFY(dlg.modified);
        QVERIFY(staffPasswordCheck(QString(), stored(QStringLiteral("clerk"))).ok);
        QVERIFY(!staffPasswordCheck(QStringLiteral("old"), stored(QStringLiteral("clerk"))).ok);
    }

    // A password stored by earlier versions (scrambled) still verifies and is
    // replaced by the one-way form; a NULL matches nothing; a deleted account
    // is reported.
    void passwordChangeOlderForms() {
        putUser(*m_db, QStringLiteral("veteran"), QStringLiteral("x"), m_clerkRole);
        m_db->exec(QStringLiteral("UPDATE tb_user SET password = %s WHERE username = 'veteran'"),
                   {guf_function::guf_decode(QStringLiteral("legacy"), true)});
        Recorder rec;
        vktest::TestMainContext main(ms(), QStringLiteral("veteran"));
        {
            w_input_user_PwdChange_Dialog dlg(&main);
            typeInto(dlg.ui.lineEdit_pwd_old, QStringLiteral("legacy"));
            typeInto(dlg.ui.lineEdit_pwd_new, QStringLiteral("fresh"));
            typeInto(dlg.ui.lineEdit_pwd_rpt, QStringLiteral("fresh"));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("当前用户密码修改成功！")});
        }
        const QString form = stored(QStringLiteral("veteran")).toString();
        QVERIFY(staffPasswordIsHashed(form));
        QVERIFY(staffPasswordCheck(QStringLiteral("fresh"), form).ok);

        m_db->exec(QStringLiteral("UPDATE tb_user SET password = NULL WHERE username = 'veteran'"));
        rec.clear();
        {
            w_input_user_PwdChange_Dialog dlg(&main);
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("当前所输入的旧密码不正确，请重新输入！")});
        }
        m_db->exec(QStringLiteral("DELETE FROM tb_user WHERE username = 'veteran'"));
        rec.clear();
        {
            w_input_user_PwdChange_Dialog dlg(&main);
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("无当前用户!")});
        }
    }
};

QTEST_MAIN(tst_staff_users)
#include "tst_staff_users.moc"
