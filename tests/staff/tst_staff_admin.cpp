// Administrator accounts and the administrator flag on the private MariaDB,
// through the staff windows: what an administrator, a user with 用户管理 only
// and a user with 用户角色 only may do to an ordinary account, an
// administrator account, the last enabled administrator account and a role's
// administrator flag; two administrators deleting each other at the same
// moment; and the guard's locking statements in their SQL Server form.
#include "commonpack/transaction.h"
#include "staff/staffdb.h"
#include "staff/w_PageList_User.h"
#include "staff/w_input_UserRole_Right_Dialog.h"
#include "staff/w_input_User_Dialog.h"
#include "stafffixture.h"

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <thread>

using namespace stafftest;

namespace {

enum class Op {
    Add,        // a new account "newbie" in role <target>
    Disable,    // tick 停用账户 of account <target>
    Promote,    // give account <target> the role 系统管理员
    Demote,     // give account <target> the role 流通员
    Delete,     // delete account <target> from the list
    SetFlag,    // tick 管理员身份 of role <target>
    ClearFlag,  // clear 管理员身份 of role <target>
    Rights,     // allow action 1010 to role <target>, its flag as it is
};

}  // namespace

Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(staffdb::AdminGuard)

class tst_staff_admin : public QObject, protected StaffLibrary {
    Q_OBJECT
    qint64 roleNamed(const QString &name) {
        return m_db->scalar(QStringLiteral("SELECT roleid FROM tb_userrole WHERE rolename = %s"), {name});
    }

    // Performs op as actor through the window a clerk would use.
    void perform(const QString &actor, Op op, const QString &target) {
        vktest::TestMainContext main(ms(), actor);
        QWidget opener;
        switch (op) {
        case Op::Add: {
            w_input_User_Dialog dlg(1, QString(), &main, &opener, true);
            typeInto(dlg.ui.lineEdit_userName, QStringLiteral("newbie"));
            dlg.ui.comboBox_role->setCurrentIndex(dlg.ui.comboBox_role->findText(target));
            dlg.ui.pushButton_ok->click();
            break;
        }
        case Op::Disable:
        case Op::Promote:
        case Op::Demote: {
            w_input_User_Dialog dlg(2, target, &main, &opener);
            if (op == Op::Disable)
                dlg.ui.checkBox->setChecked(true);
            else
                dlg.ui.comboBox_role->setCurrentIndex(dlg.ui.comboBox_role->findText(
                    op == Op::Promote ? QStringLiteral("系统管理员") : QStringLiteral("流通员")));
            dlg.ui.pushButton_ok->click();
            break;
        }
        case Op::Delete: {
            w_PageList_User page(&main);
            QTableWidget *t = page.win_PageListBase->ui.tableWidget;
            for (int r = 0; r < t->rowCount(); ++r)
                if (t->item(r, 0)->text() == target)
                    t->setCurrentCell(r, 0);
            page.ui.pushButton_delete->click();
            break;
        }
        case Op::SetFlag:
        case Op::ClearFlag:
        case Op::Rights: {
            const qint64 role = roleNamed(target);
            const bool admin = m_db->scalar(QStringLiteral("SELECT admin FROM tb_userrole WHERE roleid = %s"), {role});
            w_input_UserRole_Right_Dialog dlg(role, &main, &opener, target, admin);
            if (op == Op::Rights) {
                QTableWidget *actions = dlg.ui.tableWidget_Action;
                for (int r = 0; r < actions->rowCount(); ++r)
                    if (actions->item(r, 0)->text() == QLatin1String("1010"))
                        actions->item(r, 3)->setCheckState(Qt::Checked);
            } else {
                dlg.ui.checkBox_super->setChecked(op == Op::SetFlag);
            }
            dlg.ui.pushButton_ok->click();
            break;
        }
        }
    }

    // A session of this database is in the guard's locking read (the first
    // write holds the lock, so it stays there until that one ends).
    bool waitingAtTheLock() {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = %s "
                                           "AND INFO = %s"),
                            {m_db->name(), staffdb::lockAdministratorRolesSql(true)})
               > 0;
    }

private slots:
    void initTestCase() { openLibrary(QStringLiteral("staff_admin")); }
    void cleanupTestCase() { closeLibrary(); }

    // The seed role 系统管理员 holds "admin" and the acting administrator
    // "boss"; the administrator role 馆长 holds "chief"; 流通员 holds "clerk";
    // "um" has only 用户管理 (1090), "rm" only 用户角色 (1100).
    void init() {
        resetStaff(*m_db);
        putUser(*m_db, QStringLiteral("boss"), QStringLiteral("x"), 1);
        putUser(*m_db, QStringLiteral("chief"), QStringLiteral("x"), putRole(*m_db, QStringLiteral("馆长"), true));
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("x"), putRole(*m_db, QStringLiteral("流通员")));
        for (const auto &[user, role, right] : {std::tuple{"um", "用户管理员", 1090}, std::tuple{"rm", "角色管理员", 1100}}) {
            const qint64 id = putRole(*m_db, QString::fromUtf8(role));
            putUser(*m_db, QString::fromUtf8(user), QStringLiteral("x"), id);
            m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (%s, %s, 1)"),
                       {id, right});
        }
    }

    void guard_data() {
        QTest::addColumn<QString>("actor");
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("lastOnly");     // chief is the only enabled administrator
        QTest::addColumn<QString>("message");   // what the clerk is told; empty: nothing
        QTest::addColumn<QString>("check");     // a value read afterwards
        QTest::addColumn<qint64>("expected");

        const auto disabled = [](const char *user) {
            return QStringLiteral("SELECT user_use FROM tb_user WHERE username = '%1'").arg(QLatin1String(user));
        };
        const auto present = [](const char *user) {
            return QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = '%1'").arg(QLatin1String(user));
        };
        const auto inAdminRole = [](const char *user) {
            return QStringLiteral("SELECT r.admin FROM tb_user u, tb_userrole r WHERE r.roleid = u.roleid "
                                  "AND u.username = '%1'")
                .arg(QLatin1String(user));
        };
        const auto flag = [](const char *role) {
            return QStringLiteral("SELECT admin FROM tb_userrole WHERE rolename = '%1'").arg(QString::fromUtf8(role));
        };
        const QString modified = "用户修改成功！";
        const QString added = "用户添加成功！";
        const QString adminAccount = "只有系统管理员才能修改管理员账户！";
        const QString adminDelete = "只有系统管理员才能删除管理员账户！";
        const QString adminRole = "只有系统管理员才能设置管理员角色！";
        const QString adminFlag = "只有系统管理员才能设置管理员身份！";
        const QString lastModify = "系统至少要保留一个启用的管理员账户，不能停用该账户或取消其管理员角色！";
        const QString lastDelete = "系统至少要保留一个启用的管理员账户，不能删除该账户！";
        const QString lastFlag = "系统至少要保留一个启用的管理员账户，不能取消该角色的管理员身份！";
        const auto row = [](const char *name, const char *actor, Op op, const char *target, bool last,
                            const QString &message, const QString &check, qint64 expected) {
            QTest::newRow(name) << QString::fromUtf8(actor) << op << QString::fromUtf8(target) << last << message
                                << check << expected;
        };

        // An ordinary account: every user who reaches it manages it.
        row("admin disables ordinary", "boss", Op::Disable, "clerk", false, modified, disabled("clerk"), 1);
        row("1090 disables ordinary", "um", Op::Disable, "clerk", false, modified, disabled("clerk"), 1);
        row("1100 disables ordinary", "rm", Op::Disable, "clerk", false, modified, disabled("clerk"), 1);
        row("1090 adds ordinary", "um", Op::Add, "流通员", false, added,
            "SELECT COUNT(*) FROM tb_user u, tb_userrole r WHERE r.roleid = u.roleid AND u.username = 'newbie' "
            "AND r.rolename = '流通员'",
            1);
        row("1090 deletes ordinary", "um", Op::Delete, "clerk", false, QString(), present("clerk"), 0);

        // An administrator account: an administrator's alone.
        row("admin disables administrator", "boss", Op::Disable, "chief", false, modified, disabled("chief"), 1);
        row("admin deletes administrator", "boss", Op::Delete, "chief", false, QString(), present("chief"), 0);
        row("admin promotes ordinary", "boss", Op::Promote, "clerk", false, modified, inAdminRole("clerk"), 1);
        row("admin adds administrator", "boss", Op::Add, "系统管理员", false, added, inAdminRole("newbie"), 1);
        row("1090 disables administrator", "um", Op::Disable, "chief", false, adminAccount, disabled("chief"), 0);
        row("1090 demotes administrator", "um", Op::Demote, "chief", false, adminAccount, inAdminRole("chief"), 1);
        row("1090 deletes administrator", "um", Op::Delete, "chief", false, adminDelete, present("chief"), 1);
        row("1090 promotes ordinary", "um", Op::Promote, "clerk", false, adminRole, inAdminRole("clerk"), 0);
        row("1090 adds administrator", "um", Op::Add, "系统管理员", false, adminRole, present("newbie"), 0);
        row("1100 deletes administrator", "rm", Op::Delete, "chief", false, adminDelete, present("chief"), 1);

        // The last enabled administrator account (the acting administrator's
        // own account was disabled meanwhile by another desk): kept.
        row("admin deletes last", "boss", Op::Delete, "chief", true, lastDelete, present("chief"), 1);
        row("admin disables last", "boss", Op::Disable, "chief", true, lastModify, disabled("chief"), 0);
        row("admin demotes last", "boss", Op::Demote, "chief", true, lastModify, inAdminRole("chief"), 1);
        row("admin clears last role's flag", "boss", Op::ClearFlag, "馆长", true, lastFlag, flag("馆长"), 1);
        row("1090 deletes last", "um", Op::Delete, "chief", true, adminDelete, present("chief"), 1);
        row("1100 clears last role's flag", "rm", Op::ClearFlag, "馆长", true, adminFlag, flag("馆长"), 1);

        // A role's administrator flag: an administrator's alone; the other
        // rights of an ordinary role stay with 用户角色.
        row("admin clears flag", "boss", Op::ClearFlag, "馆长", false, QString(), flag("馆长"), 0);
        row("admin sets flag", "boss", Op::SetFlag, "流通员", false, QString(), flag("流通员"), 1);
        row("1100 clears flag", "rm", Op::ClearFlag, "馆长", false, adminFlag, flag("馆长"), 1);
        row("1100 sets flag", "rm", Op::SetFlag, "流通员", false, adminFlag, flag("流通员"), 0);
        row("1090 sets flag", "um", Op::SetFlag, "流通员", false, adminFlag, flag("流通员"), 0);
        row("1100 sets ordinary rights", "rm", Op::Rights, "流通员", false, QString(),
            "SELECT a.allow FROM tb_roleactionright a, tb_userrole r WHERE r.roleid = a.roleid "
            "AND a.rightid = 1010 AND r.rolename = '流通员'",
            1);
    }
    void guard() {
        QFETCH(QString, actor);
        QFETCH(Op, op);
        QFETCH(QString, target);
        QFETCH(bool, lastOnly);
        QFETCH(QString, message);
        QFETCH(QString, check);
        QFETCH(qint64, expected);
        if (lastOnly)
            m_db->exec(QStringLiteral("UPDATE tb_user SET user_use = 1 WHERE username IN ('admin', 'boss')"));
        Recorder rec;
        perform(actor, op, target);
        QCOMPARE(rec.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(m_db->scalar(check), expected);
    }

    // Two deletes of the last two enabled administrator accounts at the same
    // moment, on two connections: the first holds its transaction open after
    // its delete; the second waits for it on the server and, once the first
    // has committed, is refused.
    void removingTheLastTwoAtOnce_data() {
        QTest::addColumn<QString>("disable");   // accounts disabled beforehand
        QTest::addColumn<QStringList>("first");   // actor, account deleted
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<staffdb::AdminGuard>("refusal");
        // The second's own account is the one the first deleted.
        QTest::newRow("administrators delete each other")
            << "chief" << QStringList{"boss", "admin"} << QStringList{"admin", "boss"}
            << staffdb::AdminGuard::AdminAccount;
        // An administrator whose own account was disabled meanwhile, at two desks.
        QTest::newRow("the last two from two desks")
            << "boss" << QStringList{"boss", "admin"} << QStringList{"boss", "chief"}
            << staffdb::AdminGuard::LastAdministrator;
    }
    void removingTheLastTwoAtOnce() {
        QFETCH(QString, disable);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(staffdb::AdminGuard, refusal);
        m_db->exec(QStringLiteral("UPDATE tb_user SET user_use = 1 WHERE username = %s"), {disable});
        auto firstDb = ms();
        auto secondDb = ms();
        // The second waits for the first however long a loaded machine takes
        // to see it waiting and let the first commit.
        secondDb->lockWaitSeconds = 600;
        TransactionScope held(firstDb.get(), TransactionScope::Notice::Silent);
        QCOMPARE(staffdb::deleteUser(held, first[0], first[1]), staffdb::AdminGuard::Allowed);

        std::atomic<bool> done = false;
        staffdb::AdminGuard outcome = staffdb::AdminGuard::Allowed;
        QString error;
        std::thread other([&] {
            try {
                outcome = staffdb::deleteUser(secondDb.get(), second[0], second[1]);
            } catch (const std::exception &e) {
                error = dbErrorText(e);
            }
            done = true;
        });
        bool waited = false;
        const QDeadlineTimer deadline(60000);
        while (!done && !waited && !deadline.hasExpired()) {
            waited = waitingAtTheLock();
            if (!waited)
                QThread::msleep(5);
        }
        held.commit();
        held.release();
        other.join();

        QVERIFY2(waited, "the second delete did not wait for the first");
        QCOMPARE(error, QString());
        QCOMPARE(outcome, refusal);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = %s"), {first[1]}), 0);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = %s"), {second[1]}), 1);
        QCOMPARE(m_db->scalar(staffdb::enabledAdministratorsSql()), 1);
    }

    // The new-user dialog starts in a role that is not an administrator
    // role; with administrator roles only, in the first.
    void newAccountRole() {
        vktest::TestMainContext main(ms(), QStringLiteral("boss"));
        QWidget opener;
        {
            w_input_User_Dialog dlg(1, QString(), &main, &opener);
            QCOMPARE(dlg.ui.comboBox_role->currentText(), QStringLiteral("流通员"));
        }
        m_db->exec(QStringLiteral("UPDATE tb_userrole SET admin = 1"));
        w_input_User_Dialog dlg(1, QString(), &main, &opener);
        QCOMPARE(dlg.ui.comboBox_role->currentIndex(), 0);
    }

    // The guard's locking reads as SQL Server receives them, and in MySQL's form.
    void statementTexts() {
        QCOMPARE(dbquote::mssqlRenderStatement(staffdb::lockAdministratorRolesSql(false), {}),
                 QStringLiteral("SELECT roleid FROM tb_userrole WITH (UPDLOCK, HOLDLOCK) WHERE admin <> 0"));
        QCOMPARE(dbquote::mssqlRenderStatement(staffdb::lockAccountSql(false), {QStringLiteral("o'brien")}),
                 QStringLiteral("SELECT roleid, user_use FROM tb_user WITH (UPDLOCK, HOLDLOCK) WHERE username = N'o''brien'"));
        QCOMPARE(dbquote::mssqlRenderStatement(staffdb::enabledAdministratorsSql(), {}),
                 QStringLiteral("SELECT COUNT(*) FROM tb_user, tb_userrole WHERE tb_userrole.roleid = tb_user.roleid "
                                "AND tb_userrole.admin <> 0 AND (tb_user.user_use IS NULL OR tb_user.user_use = 0)"));
        QCOMPARE(staffdb::lockAdministratorRolesSql(true),
                 QStringLiteral("SELECT roleid FROM tb_userrole WHERE admin <> 0 FOR UPDATE"));
        QCOMPARE(staffdb::lockAccountSql(true),
                 QStringLiteral("SELECT roleid, user_use FROM tb_user WHERE username = %s FOR UPDATE"));
    }
};

QTEST_MAIN(tst_staff_admin)
#include "tst_staff_admin.moc"
