// Staff roles and their rights on the private MariaDB, offscreen: the role
// page and dialog, the rights dialog (rows created at first opening, the
// administrator flag, a save that fails half-way rolls back whole), the
// sub-rights dialog, and rights set here as the circulation engine sees them.
#include "circulation/circulation_engine.h"
#include "legacykeys.h"
#include "commonpack/guf_lookups.h"
#include "staff/w_PageList_UserRole.h"
#include "staff/w_input_UserRole_RightSub_Dialog.h"
#include "staff/w_input_UserRole_Right_Dialog.h"
#include "staff/w_input_userRole_Dialog.h"
#include "stafffixture.h"
#include "widgets/listsearchcontrols.h"

#include <QCheckBox>

using namespace stafftest;

// Tests of the role page and the role, rights and sub-rights dialogs against the library opened in
// initTestCase. Each slot drives the widgets as a clerk would, then reads the tables back through
// m_db. The Recorder collects each message box the windows raise, so a test compares exact texts.
// The helpers find rows in the dialogs' tables by the text shown in them.
class tst_staff_rights : public QObject, protected StaffLibrary {
    Q_OBJECT
    qint64 count(const QString &sql, const QVariantList &values = {}) { return m_db->scalar(sql, values); }
    // Finds the page row whose name column (column 1) shows the given role name. It returns the
    // first match, or -1 when none matches; callers pass the result straight to setCurrentCell.
    int rowOfRole(w_PageList_UserRole &page, const QString &name) {
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 1)->text() == name)
                return r;
        return -1;
    }
    // Finds the action row by the numeric code in column 0. toLongLong yields 0 for a cell that is
    // not a number, so only a positive code is a safe argument.
    int actionRow(QTableWidget *t, qint64 code) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text().toLongLong() == code)
                return r;
        return -1;
    }
    // The location table holds its tick as a QCheckBox inside a cell widget in column 3, not as a
    // checkable item, so the row must have that widget.
    QCheckBox *areaBox(QTableWidget *t, int row) { return t->cellWidget(row, 3)->findChild<QCheckBox *>(); }

private slots:
    // One library, named for this test, serves every slot; cleanupTestCase closes it.
    void initTestCase() { openLibrary(QStringLiteral("staff_rights")); }
    void cleanupTestCase() { closeLibrary(); }
    // Each slot starts from the seed staff tables, so roles added by one slot never reach the
    // next.
    void init() { resetStaff(*m_db); }

    // Role names stored by another client in a legacy spelling take their
    // folded spelling: a new role or a renamed one of that name is refused.
    void rolesBesideLegacyNames() {
        // Two legacy spellings: a full-width "guest" and "馆员" with a trailing zero-width space.
        // Both fold to the plain names typed below.
        const QList<qint64> legacy{putRole(*m_db, QStringLiteral("ｇｕｅｓｔ")), putRole(*m_db, QStringLiteral("馆员\u200B"))};
        const qint64 other = putRole(*m_db, QStringLiteral("其他"));
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        // A new role (mode 1) named with either folded spelling is refused, and the message quotes
        // the name as typed.
        for (const QString &name : {QStringLiteral("guest"), QStringLiteral("馆员")}) {
            rec.clear();
            w_input_userRole_Dialog dlg(1, QVariant(), &main, &opener, true);
            typeInto(dlg.ui.lineEdit_userRoleName, name);
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("检测到当前所输入的角色名称") + name
                                              + QStringLiteral("已被使用，请更换其他角色名称！")});
        }
        rec.clear();
        // Renaming another role (mode 2) to the folded spelling is refused too. The count of plain
        // "guest" rows shows nothing was written.
        w_input_userRole_Dialog dlg(2, other, &main, &opener);
        typeInto(dlg.ui.lineEdit_userRoleName, QStringLiteral("guest"));
        dlg.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("检测到当前所输入的角色名称guest已被使用，请更换其他角色名称！")});
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_userrole WHERE rolename = 'guest'")), 0);
        // Beside its plain twin, each saves a new remark under its own name;
        // neither takes the other's folded spelling in another letter case.
        const qint64 plain = putRole(*m_db, QStringLiteral("guest"));
        // The full-width role and its plain twin fold to the same name. Each still saves a remark
        // while its own name is unchanged.
        for (const qint64 role : {legacy.at(0), plain}) {
            rec.clear();
            w_input_userRole_Dialog twin(2, role, &main, &opener);
            twin.ui.plainTextEdit_oth->setPlainText(QStringLiteral("备注"));
            twin.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("用户角色修改成功！")});
        }
        // Renaming either one to "GUEST" is refused, because the other already holds that name in
        // another letter case.
        for (const qint64 role : {legacy.at(0), plain}) {
            rec.clear();
            w_input_userRole_Dialog twin(2, role, &main, &opener);
            typeInto(twin.ui.lineEdit_userRoleName, QStringLiteral("GUEST"));
            twin.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("检测到当前所输入的角色名称GUEST已被使用，请更换其他角色名称！")});
        }
        // Both rows keep their stored spellings and carry the new remark.
        QCOMPARE(m_db->query(QStringLiteral("SELECT rolename, remark FROM tb_userrole WHERE roleid IN (%1, %2) "
                                            "ORDER BY roleid").arg(legacy.at(0)).arg(plain)),
                 (DbRows{{QStringLiteral("ｇｕｅｓｔ"), QStringLiteral("备注")}, {QStringLiteral("guest"), QStringLiteral("备注")}}));
        // Deletes every role this slot created, the legacy ones included.
        for (const qint64 role : legacy + QList<qint64>{other, plain})
            m_db->exec(QStringLiteral("DELETE FROM tb_userrole WHERE roleid = %s"), {role});
    }

    // Name rules of the role dialog: a new name free of every role; a changed
    // name free of every other role (letter case by the database); an
    // unchanged name refused only when another role bears it too.
    void roleNames() {
        // Two roles share the name 双名. twin is the second of them, so its unchanged name is also
        // borne by another role.
        const qint64 a = putRole(*m_db, QStringLiteral("编目员"));
        putRole(*m_db, QStringLiteral("双名"));
        const qint64 twin = putRole(*m_db, QStringLiteral("双名"));
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            // The name is trimmed before it is checked. Two spaces count as no name, and " 编目员 "
            // collides with the role a.
            w_input_userRole_Dialog dlg(1, QVariant(), &main, &opener, true);
            const QList<QPair<QString, QString>> refused = {
                {"  ", "请输入用户角色名称！"},
                {" 编目员 ", "检测到当前所输入的角色名称编目员已被使用，请更换其他角色名称！"},
            };
            for (const auto &[name, message] : refused) {
                rec.clear();
                typeInto(dlg.ui.lineEdit_userRoleName, name);
                dlg.ui.pushButton_ok->click();
                QCOMPARE(rec.texts(), QStringList{message});
            }
            rec.clear();
            // The saved name and remark lose their surrounding spaces, as the count below checks.
            // A successful save sets modified and accepts the dialog.
            typeInto(dlg.ui.lineEdit_userRoleName, QStringLiteral(" 典藏员 "));
            dlg.ui.plainTextEdit_oth->setPlainText(QStringLiteral("  负责典藏  "));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("用户角色添加成功！")});
            QVERIFY(dlg.modified);
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        // A role added through this dialog starts without the administrator flag.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_userrole WHERE rolename = '典藏员' AND remark = '负责典藏' "
                                      "AND admin = 0")),
                 1);
        {
            // The edit dialog loads the stored name. OK on the unchanged duplicate name only warns
            // that the name repeats and suggests another.
            w_input_userRole_Dialog dlg(2, twin, &main, &opener);
            QCOMPARE(dlg.ui.lineEdit_userRoleName->text(), QStringLiteral("双名"));
            rec.clear();
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("检测到当前的角色名称双名在系统中有重复，建议更换其他角色名称！")});
            // rec.last is used here because the earlier message is still recorded. A name taken by
            // another role is refused, and a free one saves.
            typeInto(dlg.ui.lineEdit_userRoleName, QStringLiteral("典藏员"));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的角色名称典藏员已被使用，请更换其他角色名称！"));
            typeInto(dlg.ui.lineEdit_userRoleName, QStringLiteral("单名"));
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("用户角色修改成功！"));
        }
        {
            // An unchanged name alone is fine; a role deleted meanwhile is reported.
            w_input_userRole_Dialog dlg(2, a, &main, &opener);
            // The row is deleted after the dialog has loaded it. OK then reports the record as not
            // found and leaves modified false.
            m_db->exec(QStringLiteral("DELETE FROM tb_userrole WHERE roleid = %s"), {a});
            rec.clear();
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
            QVERIFY(!dlg.modified);
        }
    }

    // A look-alike of a role name is the name itself; a role saved unchanged
    // keeps its stored name and NULL remark.
    void roleLookAlikesAndUnchangedSave() {
        // Only this role besides the seed; the look-alikes below must match it.
        const qint64 clerkRole = putRole(*m_db, QStringLiteral("流通员"));
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            w_input_userRole_Dialog dlg(1, QVariant(), &main, &opener, true);
            // A trailing zero-width space or a leading byte-order mark is dropped before the
            // check, so the refusal quotes the plain name.
            for (const QString &typed : {QStringLiteral("流通员\u200B"), QStringLiteral("\uFEFF流通员")}) {
                rec.clear();
                dlg.ui.lineEdit_userRoleName->clear();
                dlg.ui.lineEdit_userRoleName->insert(typed);
                dlg.ui.pushButton_ok->click();
                QCOMPARE(rec.texts(),
                         QStringList{QStringLiteral("检测到当前所输入的角色名称流通员已被使用，请更换其他角色名称！")});
            }
            dlg.ui.lineEdit_userRoleName->clear();
            // The name field holds at most 50 characters: 60 inserted leave 50.
            dlg.ui.lineEdit_userRoleName->insert(QString(60, u'角'));
            QCOMPARE(dlg.ui.lineEdit_userRoleName->text(), QString(50, u'角'));
        }
        // The row now stores a name with a leading space and a NULL remark, as another client
        // might.
        m_db->exec(QStringLiteral("UPDATE tb_userrole SET rolename = ' 流通员', remark = NULL WHERE roleid = %s"), {clerkRole});
        {
            w_input_userRole_Dialog dlg(2, clerkRole, &main, &opener);
            rec.clear();
            // Saving without any change succeeds. The reads below show the stored name is not
            // trimmed and the NULL remark stays NULL, not an empty string.
            dlg.ui.pushButton_ok->click();
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("用户角色修改成功！")});
        }
        const DbRows row = m_db->query(QStringLiteral("SELECT rolename, remark FROM tb_userrole WHERE roleid = %s"), {clerkRole});
        QCOMPARE(row.at(0).at(0).toString(), QStringLiteral(" 流通员"));
        QVERIFY(row.at(0).at(1).isNull());
    }

    // The roles page: its list, the own role's rights refused (by the
    // database's comparison of the login name), a role in use not deleted,
    // and a free role deleted with every rights row.
    void rolePageGuards() {
        // clerkRole is in use by the account "clerk". The role spare has one row in each rights
        // table, so its delete must remove all of them.
        const qint64 clerkRole = putRole(*m_db, QStringLiteral("流通员"));
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("x"), clerkRole);
        const qint64 spare = putRole(*m_db, QStringLiteral("空闲"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (%s, 1025, 1)"), {spare});
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) "
                                  "VALUES (%s, 1025, 2520, 0)"),
                   {spare});
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (%s, '00001', 1)"), {spare});

        Recorder rec;
        // The login name "Admin" differs in letter case from the seed account. The own-role guard
        // still matches it, through the database's comparison.
        vktest::TestMainContext main(ms(), QStringLiteral("Admin"));
        w_PageList_UserRole page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // Column 0 holds the hidden role id. Three rows: the seed role plus the two added here.
        // The seed shows 是 in the flag column.
        QVERIFY(t->isColumnHidden(0));
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(t->item(0, 1)->text() + '|' + t->item(0, 2)->text() + '|' + t->item(0, 3)->text(),
                 QStringLiteral("系统管理员|是|拥有系统管理的所有权限"));
        // The remark (ntext on SQL Server) is compared there as nvarchar(max).
        page.ui.comboBox_whereStr->setCurrentIndex(1);
        page.ui.comboBox_compare->setCurrentIndex(page.ui.comboBox_compare->findText(QStringLiteral("小于等于")));
        page.ui.lineEdit_whereStr->setText(QStringLiteral("m"));
        QCOMPARE(ListSearchControls::of(page.ui).buildCondition(QString(), QStringLiteral("MsSqlServer"))->text,
                 QStringLiteral("(1=1) and CAST(tb_userrole.remark AS nvarchar(max)) <= %s"));
        page.ui.lineEdit_whereStr->clear();

        // With no current cell, the rights button only reports that no record is selected.
        t->setCurrentCell(-1, -1);
        page.ui.pushButton_rightSet->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("没有选择记录！")});
        rec.clear();
        // The rights of the acting user's own role are refused before the dialog opens. Since the
        // dialog creates rights rows at its first opening, role 1 gets none.
        t->setCurrentCell(rowOfRole(page, QStringLiteral("系统管理员")), 1);
        page.ui.pushButton_rightSet->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("当前角色正被当前用户使用，不能自己修改自己的角色权限！")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_roleactionright WHERE roleid = 1")), 0);

        rec.clear();
        // A role in use is asked about once, then refused, and its row stays.
        t->setCurrentCell(rowOfRole(page, QStringLiteral("流通员")), 1);
        page.ui.pushButton_delete->click();
        QCOMPARE(rec.questions.size(), 1);
        QCOMPARE(rec.questions[0].text, QStringLiteral("确定要删除选中的角色记录吗？"));
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("当前角色在使用中，不能删除！")});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_userrole WHERE roleid = %s"), {clerkRole}), 1);

        rec.clear();
        // A free role is deleted without any message box. The loop checks every table that keys
        // rows by roleid, and the list drops to two rows.
        t->setCurrentCell(rowOfRole(page, QStringLiteral("空闲")), 1);
        page.ui.pushButton_delete->click();
        QVERIFY(rec.boxes.isEmpty());
        for (const char *table : {"tb_userrole", "tb_roleactionright", "tb_roleactionrightsub", "tb_rolearearight"})
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE roleid = %s").arg(QLatin1String(table)),
                           {spare}),
                     0);
        QCOMPARE(t->rowCount(), 2);
    }

    // A role name that another client stored with an invisible character is
    // quoted with it named: in the refusal of a name that another role
    // stores too, and in the rights dialog's title.
    void storedRoleNamesQuotedVisibly_data() {
        // One row per invisible character that vktest lists, with the visible form it should be
        // quoted as.
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("shown");
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            QTest::addRow("%s", q.name) << q.character << q.shown;
    }
    void storedRoleNamesQuotedVisibly() {
        QFETCH(QString, character);
        QFETCH(QString, shown);
        // The invisible character sits inside the name. The role is stored twice, so even an
        // unchanged save raises the duplicate warning.
        const QString name = QStringLiteral("编") + character + QStringLiteral("目");
        const qint64 role = putRole(*m_db, name);
        putRole(*m_db, name);
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            w_input_userRole_Dialog dlg(2, role, &main, &opener);
            dlg.ui.plainTextEdit_oth->setPlainText(QStringLiteral("负责编目"));
            dlg.ui.pushButton_ok->click();
            // The warning names the character in its visible form, in place of the raw character.
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("检测到当前的角色名称编") + shown
                                              + QStringLiteral("目在系统中有重复，建议更换其他角色名称！")});
        }
        // The rights dialog's title quotes the name the same way.
        w_input_UserRole_Right_Dialog dlg(role, &main, &opener, name, false);
        QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("用户角色权限(编") + shown + QStringLiteral("目)"));
    }

    // First opening creates one action row per catalogue code (only 2100
    // allowed) and one location row per location (none allowed), committed
    // even when the dialog is cancelled; a second opening adds nothing.
    void rightsRowsCreatedOnce() {
        // The added location joins the seed's one, so the location table shows two rows.
        const qint64 role = putRole(*m_db, QStringLiteral("新角色"));
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆')"));
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            w_input_UserRole_Right_Dialog dlg(role, &main, &opener, QStringLiteral("新角色"), false);
            QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("用户角色权限(新角色)"));
            QTableWidget *actions = dlg.ui.tableWidget_Action;
            // There is one action row per catalogue code, 31 in all. A fresh role allows only
            // 2100.
            QCOMPARE(actions->rowCount(), 31);
            QCOMPARE(dlg.ui.tableWidget_Area->rowCount(), 2);
            int manage = 0;
            for (int r = 0; r < actions->rowCount(); ++r) {
                const qint64 code = actions->item(r, 0)->text().toLongLong();
                QCOMPARE(actions->item(r, 3)->checkState() == Qt::Checked, code == 2100);
                // Column 4 holds a 管理 button for the three codes with sub-rights. Every other row
                // shows 无 instead.
                if (qobject_cast<QPushButton *>(actions->cellWidget(r, 4)))
                    ++manage;
                else
                    QCOMPARE(actions->item(r, 4)->text(), QStringLiteral("无"));
            }
            QCOMPARE(manage, 3);
            // Cancelling does not undo the rows created at opening. The counts below find all 31
            // action rows and both location rows stored.
            dlg.ui.pushButton_cancel->click();
            QVERIFY(!dlg.modified);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_roleactionright WHERE roleid = %s"), {role}), 31);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_roleactionright WHERE roleid = %s AND allow = 1"), {role}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_rolearearight WHERE roleid = %s AND allow = 0"), {role}), 2);
        // A second opening adds no rows. With an empty name, the title falls back to 用户角色权限管理.
        w_input_UserRole_Right_Dialog again(role, &main, &opener, QString(), false);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_roleactionright WHERE roleid = %s"), {role}), 31);
        QCOMPARE(again.ui.label_title->text(), QStringLiteral("用户角色权限管理"));
        // Creating the rows raised no message box.
        QVERIFY(rec.boxes.isEmpty());
    }

    // A save writes every flag shown; with 管理员身份 ticked only the flag; the
    // flag the dialog starts with is the stored one, not the list's.
    void rightsSave() {
        const qint64 role = putRole(*m_db, QStringLiteral("编目员"));
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            w_input_UserRole_Right_Dialog dlg(role, &main, &opener, QString(), false);
            // The mouse click needs real geometry, so the dialog is shown and the test waits until
            // it is exposed.
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QTableWidget *actions = dlg.ui.tableWidget_Action;
            // The box toggles by a click anywhere in its cell, and by Space.
            QTableWidgetItem *catalogue = actions->item(actionRow(actions, 1010), 3);
            actions->scrollToItem(catalogue);
            // A click at the cell's centre ticks the box; Space on the current item unticks it.
            QTest::mouseClick(actions->viewport(), Qt::LeftButton, {}, actions->visualItemRect(catalogue).center());
            QCOMPARE(catalogue->checkState(), Qt::Checked);
            actions->setCurrentItem(catalogue);
            QTest::keyClick(actions, Qt::Key_Space);
            QCOMPARE(catalogue->checkState(), Qt::Unchecked);
            // Final state: 1010 allowed, the default 2100 cleared, the first location allowed. So
            // exactly one action row should be allowed after the save.
            actions->item(actionRow(actions, 1010), 3)->setCheckState(Qt::Checked);
            actions->item(actionRow(actions, 2100), 3)->setCheckState(Qt::Unchecked);
            areaBox(dlg.ui.tableWidget_Area, 0)->setChecked(true);
            dlg.ui.pushButton_ok->click();
            QVERIFY(dlg.modified);
            QVERIFY(rec.boxes.isEmpty());
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_roleactionright WHERE roleid = %s AND allow = 1"), {role}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT allow FROM tb_roleactionright WHERE roleid = %s AND rightid = 1010"), {role}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT allow FROM tb_rolearearight WHERE roleid = %s AND areaid = '00001'"), {role}),
                 1);
        {
            w_input_UserRole_Right_Dialog dlg(role, &main, &opener, QString(), false);
            QTableWidget *actions = dlg.ui.tableWidget_Action;
            actions->item(actionRow(actions, 1010), 3)->setCheckState(Qt::Unchecked);
            // Ticking 管理员身份 disables both tables. The save then writes only the flag, so the
            // cleared 1010 stays allowed in storage.
            dlg.ui.checkBox_super->setChecked(true);
            QVERIFY(!actions->isEnabled() && !dlg.ui.tableWidget_Area->isEnabled());
            dlg.ui.pushButton_ok->click();
            QVERIFY(dlg.modified);
        }
        QCOMPARE(count(QStringLiteral("SELECT admin FROM tb_userrole WHERE roleid = %s"), {role}), 1);
        QCOMPARE(count(QStringLiteral("SELECT allow FROM tb_roleactionright WHERE roleid = %s AND rightid = 1010"), {role}),
                 1);
        // The list still showed "否": the dialog starts from the stored flag.
        w_input_UserRole_Right_Dialog stale(role, &main, &opener, QString(), false);
        QVERIFY(stale.ui.checkBox_super->isChecked());
        QVERIFY(!stale.ui.tableWidget_Action->isEnabled());
        // Unticking the flag enables the action table again.
        stale.ui.checkBox_super->setChecked(false);
        QVERIFY(stale.ui.tableWidget_Action->isEnabled());
    }

    // Flags stored by other means (an administrator flag NULL, allow flags of
    // 2) come back as they were from an unchanged OK of the rights and the
    // sub-rights dialog; a flag the clerk changes is written as 1 or 0 and
    // nothing else moves.
    void rightsUnchangedKeepStoredFlags() {
        const qint64 role = putRole(*m_db, QStringLiteral("编目员"));
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        {
            // Opening each dialog once creates its rows: the rights rows and the sub-rights of
            // 1025. Both close without OK.
            w_input_UserRole_Right_Dialog rights(role, &main, &opener, QString(), false);
            w_input_UserRole_RightSub_Dialog sub(role, 1025, &main, &opener);
        }
        // Values another client might store: an administrator flag of NULL, and allow flags of 2.
        m_db->exec(QStringLiteral("UPDATE tb_userrole SET admin = NULL WHERE roleid = %s"), {role});
        m_db->exec(QStringLiteral("UPDATE tb_roleactionright SET allow = 2 WHERE roleid = %s AND rightid = 1010"), {role});
        m_db->exec(QStringLiteral("UPDATE tb_rolearearight SET allow = 2 WHERE roleid = %s"), {role});
        m_db->exec(QStringLiteral("UPDATE tb_roleactionrightsub SET allow = 2 WHERE roleid = %s AND subrightid = 2510"),
                   {role});
        // Gathers every stored flag of the role in a fixed order. Row widths differ by table: the
        // admin row has 1 column, action and location rows 2, sub-right rows 3.
        const auto flags = [&] {
            DbRows all = m_db->query(QStringLiteral("SELECT admin FROM tb_userrole WHERE roleid = %s"), {role});
            all += m_db->query(QStringLiteral("SELECT rightid, allow FROM tb_roleactionright WHERE roleid = %s "
                                              "ORDER BY rightid"), {role});
            all += m_db->query(QStringLiteral("SELECT areaid, allow FROM tb_rolearearight WHERE roleid = %s "
                                              "ORDER BY areaid"), {role});
            all += m_db->query(QStringLiteral("SELECT rightid, subrightid, allow FROM tb_roleactionrightsub "
                                              "WHERE roleid = %s ORDER BY rightid, subrightid"), {role});
            return all;
        };
        const DbRows before = flags();
        QCOMPARE(before.first(), DbRow{QVariant()});
        {
            w_input_UserRole_Right_Dialog rights(role, &main, &opener, QString(), false);
            // NULL shows as no administrator, and 2 shows as ticked. The OKs that follow, with
            // nothing changed, must write those stored values back as they were.
            QVERIFY(!rights.ui.checkBox_super->isChecked());
            QCOMPARE(rights.ui.tableWidget_Action->item(actionRow(rights.ui.tableWidget_Action, 1010), 3)->checkState(),
                     Qt::Checked);
            QVERIFY(areaBox(rights.ui.tableWidget_Area, 0)->isChecked());
            rights.ui.pushButton_ok->click();
            QVERIFY(rights.modified);
            w_input_UserRole_RightSub_Dialog sub(role, 1025, &main, &opener);
            sub.ui.pushButton_ok->click();
            QVERIFY(sub.modified);
        }
        QCOMPARE(flags(), before);
        QVERIFY(rec.boxes.isEmpty());

        // Only 2100 is unticked. The expected rows set allow to 0 on two-column rows whose first
        // value is 2100. Location rows also have two columns, but an id like '00001' converts to
        // 1, so only the action row matches.
        DbRows expected = before;
        {
            w_input_UserRole_Right_Dialog rights(role, &main, &opener, QString(), false);
            QTableWidget *actions = rights.ui.tableWidget_Action;
            const int row2100 = actionRow(actions, 2100);
            actions->item(row2100, 3)->setCheckState(Qt::Unchecked);
            rights.ui.pushButton_ok->click();
            QVERIFY(rights.modified);
            for (DbRow &r : expected)
                if (r.size() == 2 && r.first().toLongLong() == 2100)
                    r[1] = qint64(0);
        }
        QCOMPARE(flags(), expected);
    }

    // An update refused half-way (the third action row) rolls back the flag
    // and the rows before it; the dialog stays open.
    void rightsSaveRollsBackWhole() {
        // The role starts as an administrator, and the dialog is told so.
        const qint64 role = putRole(*m_db, QStringLiteral("编目员"), true);
        Recorder rec;
        vktest::TestMainContext main(ms());
        QWidget opener;
        w_input_UserRole_Right_Dialog dlg(role, &main, &opener, QString(), true);
        QTableWidget *actions = dlg.ui.tableWidget_Action;
        // The code in the third row is the one the trigger refuses.
        const qint64 third = actions->item(2, 0)->text().toLongLong();
        for (int r = 0; r < actions->rowCount(); ++r)
            actions->item(r, 3)->setCheckState(Qt::Checked);
        dlg.ui.checkBox_super->setChecked(false);
        // The trigger raises SQLSTATE 45000 on any update of that code's row. The save therefore
        // fails after the flag and the first two rows were written.
        m_db->exec(QStringLiteral("CREATE TRIGGER vkt_fail_update BEFORE UPDATE ON tb_roleactionright FOR EACH ROW "
                                  "BEGIN IF NEW.rightid = %1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                                  "END IF; END")
                       .arg(third));
        dlg.ui.pushButton_ok->click();
        // The message appears, and modified stays false. The flag is still 1, and only the one row
        // allowed at creation is allowed, so the earlier writes were rolled back.
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("参数保存失败，请检查设置内容是否有错！")});
        QVERIFY(!dlg.modified);
        QCOMPARE(count(QStringLiteral("SELECT admin FROM tb_userrole WHERE roleid = %s"), {role}), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_roleactionright WHERE roleid = %s AND allow = 1"), {role}),
                 1);
        m_db->exec(QStringLiteral("DROP TRIGGER vkt_fail_update"));
        rec.clear();
        // Once the trigger is gone, the same open dialog saves all 31 rows as allowed.
        dlg.ui.pushButton_ok->click();
        QVERIFY(dlg.modified);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_roleactionright WHERE roleid = %s AND allow = 1"), {role}),
                 31);
        // A role deleted by another client meanwhile: reported, nothing saved.
        w_input_UserRole_Right_Dialog gone(role, &main, &opener, QString(), false);
        m_db->exec(QStringLiteral("DELETE FROM tb_userrole WHERE roleid = %s"), {role});
        rec.clear();
        gone.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("记录没找到，请重试！")});
        QVERIFY(!gone.modified);
    }

    // Rights set in these windows are what the engine enforces: the role is
    // given 流通管理 through the rights dialog, then 归还操作 is cleared in the
    // sub-rights dialog opened from its "管理" button; every return of its user
    // is refused while 1025 and the other sub-rights stay allowed.
    void subRightsReachTheEngine() {
        const qint64 role = putRole(*m_db, QStringLiteral("流通员"));
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("x"), role);
        // The same connection serves the windows and the engine checks below.
        auto db = ms();
        Recorder rec;
        vktest::TestMainContext main(db);
        QWidget opener;
        w_input_UserRole_Right_Dialog dlg(role, &main, &opener, QStringLiteral("流通员"), false);
        QTableWidget *actions = dlg.ui.tableWidget_Action;
        // The 1025 row is ticked first; its 管理 button then opens the sub-rights dialog modally.
        const int circ = actionRow(actions, 1025);
        actions->item(circ, 3)->setCheckState(Qt::Checked);

        auto *manage = qobject_cast<QPushButton *>(actions->cellWidget(circ, 4));
        QVERIFY(manage);
        // withModal clicks the button and hands the modal dialog to the second lambda. All four
        // sub-rights start allowed, and only 2520 is cleared. The captions are sorted, so their
        // order does not matter.
        QVERIFY(withModal<w_input_UserRole_RightSub_Dialog>(
            [&] { manage->click(); },
            [&](w_input_UserRole_RightSub_Dialog *sub) {
                QCOMPARE(sub->ui.label_title->text(), QStringLiteral("操作权限(流通管理)的子权限设置"));
                QTableWidget *t = sub->ui.tableWidget_Action;
                QStringList captions;
                for (int r = 0; r < t->rowCount(); ++r) {
                    captions << t->item(r, 3)->text();
                    QCOMPARE(t->item(r, 4)->checkState(), Qt::Checked);
                    if (t->item(r, 2)->text() == QLatin1String("2520"))
                        t->item(r, 4)->setCheckState(Qt::Unchecked);
                }
                captions.sort();
                QStringList expected{"借出操作", "归还操作", "续借操作", "读者操作"};
                expected.sort();
                QCOMPARE(captions, expected);
                sub->ui.pushButton_ok->click();
                QVERIFY(sub->modified);
            }));
        // OK on the rights dialog saves 1025 as allowed, without any message box.
        dlg.ui.pushButton_ok->click();
        QVERIFY(dlg.modified);
        QVERIFY(rec.boxes.isEmpty());

        // The right checks see 1025 and the sub-right 2510 allowed, and 2520 refused.
        QVERIFY(guf_DbControl::guf_getright(nullptr, QStringLiteral("clerk"), QString(), 1025, db.get()));
        QVERIFY(guf_DbControl::guf_getright_sub(nullptr, QStringLiteral("clerk"), 1025, 2510, db.get()));
        QVERIFY(!guf_DbControl::guf_getright_sub(nullptr, QStringLiteral("clerk"), 1025, 2520, db.get()));
        // A separate raw connection runs the return, which must throw CirculationError with the
        // no-rights message for 归还操作.
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        try {
            guf_DbControl::guf_Circulation_Return(cur.get(), QString(), QStringLiteral("B0001"), 1,
                                                  QStringLiteral("书籍"), QStringLiteral("clerk"),
                                                  QStringLiteral("00001"), false, false, true, db.get());
            QFAIL("return not refused");
        } catch (const CirculationError &e) {
            QCOMPARE(e.message(), QStringLiteral("当前用户没有权限进行归还操作，请与管理员联系！"));
        }
        // Rolls back anything the refused return wrote on the raw connection.
        conn->rollback();
        // Opening the sub-rights again adds nothing and keeps the cleared flag.
        w_input_UserRole_RightSub_Dialog again(role, 1025, &main, &opener);
        QCOMPARE(again.ui.tableWidget_Action->rowCount(), 4);
        QCOMPARE(count(QStringLiteral("SELECT allow FROM tb_roleactionrightsub WHERE roleid = %s AND rightid = 1025 "
                                      "AND subrightid = 2520"),
                       {role}),
                 0);
    }
};

// Generates main, which runs every private slot in order, each preceded by init.
QTEST_MAIN(tst_staff_rights)
#include "tst_staff_rights.moc"
