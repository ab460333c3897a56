// Reader roles offscreen: the role dialog's name checks under the server's
// collation, the role list (search, delete refused while a reader uses the
// role), the rights dialog (rows created once, all-or-nothing save, the loan
// value limit, the unlimited box) and a reader registered in the dialog who
// then borrows through the circulation engine.
#include "legacykeys.h"
#include "readerfixture.h"
#include "readers/readerrolestore.h"
#include "readers/w_PageList_ReaderRole.h"
#include "readers/w_input_ReaderRole_Right_Dialog.h"
#include "readers/w_input_readerRole_Dialog.h"
#include "readers/w_input_reader_Dialog.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/listsearchcontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

using circtest::Library;

// Each slot runs against the test database that VK_REQUIRE_TEST_DB insists on, with m_main as
// parent and owner of every dialog and page; init brings the library back to its two seeded roles
// before each slot, so no slot depends on another's leftovers.
class TestReaderRoles : public QObject {
    Q_OBJECT
    readertest::TempHome m_home;
    // Built in initTestCase only after VK_REQUIRE_TEST_DB has passed, and reset last in
    // cleanupTestCase, after the connection and context made from its settings.
    std::unique_ptr<Library> m_lib;
    // The connection made from the library's own settings; it goes to TestMainContext and straight
    // to ReaderRoleStore::ensureRightRows.
    std::shared_ptr<MSSQL> m_ms;
    // Reset first in cleanupTestCase because it holds m_ms.
    std::unique_ptr<vktest::TestMainContext> m_main;

    // One number from the library, most often a COUNT(*); values in v fill the %s placeholders in
    // order.
    qint64 count(const QString &sql, const QVariantList &v = {}) { return m_lib->scalar(sql, v); }
    // Linear scan of one column for an exact text match; returns the first matching row or -1,
    // which storedNamesQuotedVisibly checks and the other callers pass straight on.
    static int rowOf(QTableWidget *t, int column, const QString &text)
    {
        // A row may have no item in that column, so the null check comes before text().
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, column) && t->item(r, column)->text() == text)
                return r;
        return -1;
    }
    // The QLineEdit the dialog placed over a cell as its index widget; what a test types here is
    // what OK validates and saves, not the cell's item text, which rightsDialogSaving sets to "x"
    // without effect.
    static QLineEdit *editor(QTableWidget *t, int row, int column)
    {
        // qobject_cast yields null when the cell holds a checkbox or no widget at all, rather than
        // a wrong pointer.
        return qobject_cast<QLineEdit *>(t->indexWidget(t->model()->index(row, column)));
    }
    // The stored valueset of one right of one role, as text; toString turns a NULL or missing
    // value into an empty string.
    QString value(int role, int code)
    {
        return m_lib->db()
            .query(QStringLiteral("SELECT valueset FROM tb_ReaderRoleActionRight WHERE roleid = %s AND rightid = %s"),
                   {role, code})
            .value(0)
            .value(0)
            .toString();
    }

private slots:
    // The library comes first, then the connection made from its settings, then the context that
    // uses the connection.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_lib = std::make_unique<Library>(QStringLiteral("readerroles"));
        m_ms = std::make_shared<MSSQL>(m_lib->db().settings());
        m_main = std::make_unique<vktest::TestMainContext>(m_ms, QStringLiteral("clerk"));
    }
    // Torn down in reverse order of construction, so nothing outlives what it uses.
    void cleanupTestCase()
    {
        m_main.reset();
        m_ms.reset();
        m_lib.reset();
    }
    // Runs before each slot: triggers first, then the reset, then role names and remarks pinned
    // back to the seeded pair.
    void init()
    {
        // rightsDialogUnchangedOkWritesNothing creates these triggers and drops them itself, but a
        // failed check returns from the slot before that drop; IF EXISTS makes this harmless when
        // nothing was left behind.
        for (const char *table : {"tb_ReaderRoleActionRight", "tb_ReaderRoleAreaRight", "tb_ReaderRole"})
            m_lib->exec(QStringLiteral("DROP TRIGGER IF EXISTS vkt_no_update_%1").arg(QLatin1String(table)));
        m_lib->reset();
        // Removes every role the slots add (3, 4, 40, 41, 42) so later slots can insert them
        // again.
        m_lib->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid > 2"));
        // Role names are rewritten because slots pad, rename or case-change them, and role 1's
        // remark is cleared because slots set it.
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRole SET rolename = '学生', remark = NULL WHERE roleid = 1"));
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRole SET rolename = '馆员' WHERE roleid = 2"));
    }

    // Role names stored by another client in a legacy spelling take their
    // folded spelling: a new role of that name is refused.
    void newRoleBesideLegacyNames()
    {
        // The recorder catches each message box while it lives; rec.last() is the text of the
        // latest one.
        readertest::Recorder rec;
        // One name in fullwidth letters and one with a trailing zero-width space (U+200B), stored
        // by plain SQL the way another client might, without the dialog's folding.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (3, 'ｇｕｅｓｔ', 0), "
                                   "(4, '教师\u200B', 0)"));
        // Mode 1 with id 0 opens the add form (its title is checked in roleDialog); mode 2 with an
        // id loads that role for changing.
        w_input_readerRole_Dialog d(1, 0, m_main.get(), m_main.get(), true);
        // Each typed name folds to the same spelling as one of the stored legacy names (Guest
        // against the fullwidth one, 教师 against the one with the zero-width space), so both must
        // be refused with the name quoted as typed.
        for (const QString &name : {QStringLiteral("Guest"), QStringLiteral("教师")}) {
            d.ui.lineEdit_readerRoleName->setText(name);
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者角色名称") + name
                                     + QStringLiteral("已被使用，请更换其他角色名称！"));
        }
        // Still the two seeded roles plus the two inserted: neither click added a row.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRole")), qint64(4));
    }

    // The add path (blank name, case-insensitive clash, success) and the change path (duplicate
    // unchanged name, case change, role deleted meanwhile).
    void roleDialog()
    {
        readertest::Recorder rec;
        // Role 3 'Staff' exists only to clash with the names typed below.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (3, 'Staff', 0)"));
        {
            w_input_readerRole_Dialog d(1, 0, m_main.get(), m_main.get(), true);
            QCOMPARE(d.ui.label_title->text(), QStringLiteral("新增读者角色"));
            // A name of blanks alone counts as empty.
            d.ui.lineEdit_readerRoleName->setText(QStringLiteral("   "));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("请输入读者角色名称！"));
            // The server's collation ignores case: "staff" is taken.
            d.ui.lineEdit_readerRoleName->setText(QStringLiteral(" staff "));
            d.ui.pushButton_ok->click();
            // The dialog trims the name in its own field before checking, so the refusal quotes
            // "staff" without the blanks.
            QCOMPARE(d.ui.lineEdit_readerRoleName->text(), QStringLiteral("staff"));
            QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者角色名称staff已被使用，请更换其他角色名称！"));
            d.ui.lineEdit_readerRoleName->setText(QStringLiteral(" 教师 "));
            // The remark is trimmed as well: the row checked below holds '备注A' with no blanks or
            // line break.
            d.ui.plainTextEdit_oth->setPlainText(QStringLiteral(" 备注A \n"));
            // Shown so that the check below that a successful add hides the dialog proves
            // something; a dialog never shown is invisible anyway.
            d.show();
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者角色添加成功！"));
            // modified tells the opener that a row was written and its list needs reloading.
            QVERIFY(d.modified);
            QVERIFY(!d.isVisible());
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRole WHERE rolename = '教师' AND admin = 0 AND "
                                      "remark = '备注A'")),
                 qint64(1));
        {
            // Loads role 3, so the field shows its stored name 'Staff'.
            w_input_readerRole_Dialog d(2, 3, m_main.get(), m_main.get());
            QCOMPARE(d.ui.lineEdit_readerRoleName->text(), QStringLiteral("Staff"));
            // Unchanged name, another role carrying it too.
            m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (40, 'Staff', 0)"));
            d.ui.plainTextEdit_oth->setPlainText(QStringLiteral("新备注"));
            d.ui.pushButton_ok->click();
            // Leaving the name as it was does not skip the duplicate check; it gets its own
            // wording, 在系统中有重复, instead of the plain refusal.
            QCOMPARE(rec.last(), QStringLiteral("检测到当前的读者角色名称Staff在系统中有重复，建议更换其他角色名称！"));
            // Its letter case changed, the other role still takes it.
            d.ui.lineEdit_readerRoleName->setText(QStringLiteral("STAFF"));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者角色名称STAFF已被使用，请更换其他角色名称！"));
            // Alone, a change of letter case is the role's own name.
            m_lib->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid = 40"));
            // The field still says STAFF; with role 40 gone only role 3 itself carries the name,
            // so the case change is saved.
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者角色修改成功！"));
            QVERIFY(d.modified);
        }
        // BINARY compares exact bytes, so this count proves the upper-case spelling was stored,
        // which the case-insensitive collation alone could not show.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRole WHERE BINARY rolename = 'STAFF' AND "
                                      "remark = '新备注'")),
                 qint64(1));
        {
            // A role deleted meanwhile.
            w_input_readerRole_Dialog d(2, 3, m_main.get(), m_main.get());
            // Deleted after the dialog loaded it: the save finds no row, says 记录没找到, and leaves
            // modified false.
            m_lib->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid = 3"));
            d.ui.lineEdit_readerRoleName->setText(QStringLiteral("另一个"));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("记录没找到，请重试！"));
            QVERIFY(!d.modified);
            // Opening a role that no longer exists sets openingFailed, and exec returns Rejected
            // without waiting for input, otherwise the test would block here.
            w_input_readerRole_Dialog gone(2, 3, m_main.get(), m_main.get());
            QVERIFY(gone.openingFailed);
            QCOMPARE(gone.exec(), int(QDialog::Rejected));
        }
    }

    // A role beside its look-alike twin (another client stored both): either
    // saves a changed remark under its own name, and neither takes the other's
    // folded spelling. A name pasted with a lone surrogate is stored as shown.
    void roleBesideItsTwin()
    {
        readertest::Recorder rec;
        // Role 4 is role 3's name in fullwidth letters, so both fold to the same spelling.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (3, 'VIP', 0), "
                                   "(4, 'ＶＩＰ', 0)"));
        // Each twin loads showing the folded spelling VIP, and a changed remark alone ends with
        // the success message for both.
        for (const qint64 id : {3, 4}) {
            w_input_readerRole_Dialog d(2, id, m_main.get(), m_main.get());
            QCOMPARE(d.ui.lineEdit_readerRoleName->text(), QStringLiteral("VIP"));
            d.ui.plainTextEdit_oth->setPlainText(QStringLiteral("备注%1").arg(id));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者角色修改成功！"));
        }
        // Renaming either to vip is refused because the other role already holds that folded name;
        // modified stays false.
        for (const qint64 id : {3, 4}) {
            w_input_readerRole_Dialog d(2, id, m_main.get(), m_main.get());
            d.ui.lineEdit_readerRoleName->setText(QStringLiteral("vip"));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者角色名称vip已被使用，请更换其他角色名称！"));
            QVERIFY(!d.modified);
        }
        // The hex of the stored bytes shows that each twin kept its own spelling rather than the
        // folded one shown in the dialog, and that each remark went to its own role.
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT HEX(rolename), remark FROM tb_ReaderRole WHERE roleid IN "
                                                  "(3, 4) ORDER BY roleid")),
                 (DbRows{{QStringLiteral("564950"), QStringLiteral("备注3")},
                         {QStringLiteral("EFBCB6EFBCA9EFBCB0"), QStringLiteral("备注4")}}));

        w_input_readerRole_Dialog d(1, 0, m_main.get(), m_main.get(), true);
        d.show();
        // QChar(0xD800) is a lone high surrogate; the field drops it on paste, and the hex check
        // below confirms that exactly what the field shows was stored.
        vktest::paste(d.ui.lineEdit_readerRoleName, QStringLiteral("K") + QChar(0xD800) + QStringLiteral("5"));
        QCOMPARE(d.ui.lineEdit_readerRoleName->text(), QStringLiteral("K5"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("读者角色添加成功！"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRole WHERE HEX(rolename) = '4B35'")), qint64(1));
    }

    // Saved unchanged, a role keeps its name and remark as stored (blanks, a
    // NULL remark); a look-alike of a taken name is refused; the name takes
    // what its column holds.
    void roleDialogKeepsStoredAndFolds()
    {
        readertest::Recorder rec;
        // Padded with blanks the way another client might store it; role 2's remark is already
        // NULL after init.
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRole SET rolename = ' 馆员 ' WHERE roleid = 2"));
        {
            w_input_readerRole_Dialog d(2, 2, m_main.get(), m_main.get());
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者角色修改成功！"));
        }
        // Saved without edits, the name must come back with its blanks and the remark must stay
        // NULL rather than become an empty string.
        const DbRow row =
            m_lib->db().query(QStringLiteral("SELECT rolename, remark FROM tb_ReaderRole WHERE roleid = 2")).value(0);
        QCOMPARE(row.value(0).toString(), QStringLiteral(" 馆员 "));
        QVERIFY(row.value(1).isNull());

        w_input_readerRole_Dialog d(1, 0, m_main.get(), m_main.get(), true);
        // insert goes through the field's input handling, which drops the zero-width space; the
        // setText below folds fullwidth letters to plain ones.
        d.ui.lineEdit_readerRoleName->insert(QStringLiteral("学生\u200B"));
        QCOMPARE(d.ui.lineEdit_readerRoleName->text(), QStringLiteral("学生"));
        d.ui.lineEdit_readerRoleName->setText(QStringLiteral("ｓｔａｆｆ"));
        QCOMPARE(d.ui.lineEdit_readerRoleName->text(), QStringLiteral("staff"));
        // A zero-width space inside the name: folded, it equals role 1's 学生, and the refusal
        // quotes the folded spelling.
        d.ui.lineEdit_readerRoleName->setText(QStringLiteral("学\u200B生"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.last(), QStringLiteral("检测到当前所输入的读者角色名称学生已被使用，请更换其他角色名称！"));
        d.ui.lineEdit_readerRoleName->clear();
        // Sixty characters inserted, fifty kept: the field stops at the length its column holds.
        d.ui.lineEdit_readerRoleName->insert(QString(60, u'角'));
        QCOMPARE(d.ui.lineEdit_readerRoleName->text(), QString(50, u'角'));
    }

    void roleListPage()
    {
        readertest::Recorder rec;
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRole SET remark = 'xA' WHERE roleid = 2"));
        // Role 3 has a NULL admin and remark 'B', so it does not match the 右包含 A search below; the
        // NULL admin still gets a 是/否 cell like the others.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin, remark) VALUES (3, '临时', NULL, 'B')"));
        w_PageList_ReaderRole page(m_main.get());
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // The role list hides its key column and its select-all button.
        QVERIFY(page.win_PageListBase->ui.pushButton_selectAll->isHidden());
        QVERIFY(t->isColumnHidden(0));
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("否"));
        QCOMPARE(t->item(1, 2)->text(), QStringLiteral("是"));
        QCOMPARE(t->item(2, 2)->text(), QStringLiteral("否"));
        QCOMPARE(page.ui.comboBox_compare->count(), 9);
        QVERIFY(page.ui.dateEdit_start->isHidden());
        // 备注信息 右包含 A.
        page.ui.comboBox_whereStr->setCurrentIndex(1);
        // Field index 1 is the remark; only role 2's 'xA' ends with A.
        page.ui.comboBox_compare->setCurrentIndex(page.ui.comboBox_compare->findText(QStringLiteral("右包含")));
        page.ui.lineEdit_whereStr->setText(QStringLiteral("A"));
        // Return in the search field runs the search just as the button does.
        QTest::keyClick(page.ui.lineEdit_whereStr, Qt::Key_Return);
        QCOMPARE(t->rowCount(), 1);
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("馆员"));
        // SQL Server keeps the remark as ntext, which it compares only by
        // LIKE: there the term compares it as nvarchar(max).
        page.ui.comboBox_compare->setCurrentIndex(page.ui.comboBox_compare->findText(QStringLiteral("等于")));
        // The SQL Server dialect is named explicitly, so the cast is checked whatever server runs
        // the test.
        QCOMPARE(ListSearchControls::of(page.ui).buildCondition(QString(), QStringLiteral("MsSqlServer"))->text,
                 QStringLiteral("(1=1) and CAST(tb_ReaderRole.remark AS nvarchar(max)) = %s"));
        // A term of blanks adds no condition: search_condition stays the bare (1=1) and all three
        // roles come back.
        page.ui.lineEdit_whereStr->setText(QStringLiteral(" "));
        page.ui.pushButton_search->click();
        QCOMPARE(page.search_condition, QStringLiteral("(1=1)"));
        QCOMPARE(t->rowCount(), 3);

        // Delete: refused while a reader uses the role; the role stays.
        t->setCurrentCell(0, 1);
        // Row 0's role is held by the fixture's readers, so after the confirmation (确定/取消, checked
        // below) the delete fails with its reason and the row stays.
        rec.answer = QMessageBox::Ok;
        page.ui.pushButton_delete->click();
        QCOMPARE(rec.questions.last().text, QStringLiteral("确定要删除选中的角色记录吗？"));
        QCOMPARE(rec.questions.last().buttonCaptions, (QStringList{"确定", "取消"}));
        QVERIFY(rec.last().startsWith(QStringLiteral("删除读者角色失败，原因可能是当前角色正在被读者使用中：")));
        QCOMPARE(t->rowCount(), 3);
        // "取消" deletes nothing.
        t->setCurrentCell(2, 1);
        // Answering Cancel on role 3's row deletes nothing, so the count stays 3.
        rec.answer = QMessageBox::Cancel;
        page.ui.pushButton_delete->click();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRole")), qint64(3));
        // A role no reader uses goes with its rights rows.
        QVERIFY(ReaderRoleStore::ensureRightRows(m_ms.get(), 3).isEmpty());
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleActionRight WHERE roleid = 3")) > 0);
        rec.answer = QMessageBox::Ok;
        t->setCurrentCell(2, 1);
        page.ui.pushButton_delete->click();
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleActionRight WHERE roleid = 3")), qint64(0));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE roleid = 3")), qint64(0));
        // Modify and rights without a current row.
        rec.clear();
        // (-1, -1) leaves no current cell, so both buttons must refuse instead of acting on a
        // stale row.
        t->setCurrentCell(-1, -1);
        page.ui.pushButton_modi->click();
        page.ui.pushButton_rightSet->click();
        QCOMPARE(rec.texts(), (QStringList{"没有选择记录！", "没有选择记录！"}));
    }

    // Names that another client stored with an invisible character are
    // quoted with it named: a role's name in the refusal of a name that
    // another role stores too and in the rights dialog's title, and a
    // location's name in the rights dialog's refusal of its limit.
    void storedNamesQuotedVisibly_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("shown");
        // One row per invisible character from vktest::quotedInvisibles, with the visible form
        // that messages should quote it as.
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            QTest::addRow("%s", q.name) << q.character << q.shown;
    }
    void storedNamesQuotedVisibly()
    {
        QFETCH(QString, character);
        QFETCH(QString, shown);
        readertest::Recorder rec;
        const QString name = QStringLiteral("馆") + character + QStringLiteral("员");
        // Two roles share the name, so opening 41 and saving with its name unchanged meets the
        // duplicate warning that quotes it.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (41, %s, 0), (42, %s, 0)"),
                    {name, name});
        // A location whose name carries the character too, for the limit refusal below; the scope
        // guard removes it even if a check returns early.
        m_lib->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth) VALUES ('00009', %s, '')"),
                    {QStringLiteral("分") + character + QStringLiteral("馆")});
        const auto placeGone = qScopeGuard([this] { m_lib->exec(QStringLiteral("DELETE FROM tb_place WHERE id = '00009'")); });
        {
            w_input_readerRole_Dialog d(2, 41, m_main.get(), m_main.get());
            d.ui.plainTextEdit_oth->setPlainText(QStringLiteral("新备注"));
            d.ui.pushButton_ok->click();
            // The stored name is quoted with its character named as `shown`, never passed through
            // invisible.
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("检测到当前的读者角色名称馆") + shown
                                              + QStringLiteral("员在系统中有重复，建议更换其他角色名称！")});
        }
        rec.clear();
        // The dialog is handed the stored name, and its title quotes it the same visible way.
        w_input_ReaderRole_Right_Dialog d(41, m_main.get(), m_main.get(), name, false);
        QCOMPARE(d.ui.label_title->text(), QStringLiteral("读者角色权限(馆") + shown + QStringLiteral("员)"));
        QTableWidget *area = d.ui.tableWidget_Area;
        const int row = rowOf(area, 0, QStringLiteral("00009"));
        QVERIFY(row >= 0);
        // Ticking allow and typing a lone '-' as the limit makes OK refuse it, naming the location
        // with the character shown; nothing is marked modified.
        qobject_cast<QCheckBox *>(area->cellWidget(row, 3))->setChecked(true);
        editor(area, row, 4)->setText(QStringLiteral("-"));
        d.ui.pushButton_ok->click();
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("馆藏地“分") + shown + QStringLiteral("馆”的可外借册数限制必须是整数！")});
        QVERIFY(!d.modified);
    }

    void rightsDialogFirstOpening()
    {
        readertest::Recorder rec;
        // With these codes taken out of tb_ActionReader, the dialog lists the twelve codes read
        // below.
        m_lib->exec(QStringLiteral("DELETE FROM tb_ActionReader WHERE right_id IN (1011, 1014, 1017, 1022, 1026, 1028)"));
        // A fresh role with no rights rows at all.
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (3, '新角色', 0)"));
        {
            // Merely opening creates the rights rows: the counts below are 12 and 3 although this
            // dialog is cancelled.
            w_input_ReaderRole_Right_Dialog d(3, m_main.get(), m_main.get(), QStringLiteral("新角色"), false);
            QCOMPARE(d.ui.label_title->text(), QStringLiteral("读者角色权限(新角色)"));
            QVERIFY(rec.boxes.isEmpty());
            QTableWidget *a = d.ui.tableWidget_Action;
            QCOMPARE(a->rowCount(), 12);
            QStringList values;
            for (int code : {1010, 1013, 1016, 1020, 1027, 1030, 1040, 1050, 1055, 1060, 1080, 2100})
                values << a->item(rowOf(a, 0, QString::number(code)), 3)->text();
            // The defaults a new role starts with, in the order of the codes above; 1080, the loan
            // value limit, starts at 无限制.
            QCOMPARE(values, (QStringList{"15", "0.00", "100", "3", "0.00", "365", "3", "3", "0", "0.00", "无限制", "1"}));
            // The editor of code 1080; 无限制 is a fixed choice, and only 自定义 makes it editable
            // (rightsDialogSaving).
            QComboBox *combo = d.loanValueCombo();
            QVERIFY(combo);
            QCOMPARE(combo->currentText(), QStringLiteral("无限制"));
            QVERIFY(!combo->isEditable());
            QTableWidget *area = d.ui.tableWidget_Area;
            // One row per location, each with the default limit 6 and allow unticked.
            QCOMPARE(area->rowCount(), 3);
            for (int r = 0; r < 3; ++r) {
                QCOMPARE(area->item(r, 4)->text(), QStringLiteral("6"));
                QVERIFY(!qobject_cast<QCheckBox *>(area->cellWidget(r, 3))->isChecked());
            }
            d.ui.pushButton_cancel->click();
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleActionRight WHERE roleid = 3")), qint64(12));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE roleid = 3")), qint64(3));
        // A second opening creates nothing; a new location gets its row; a NULL limit shows 6.
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET limit_cnt = NULL WHERE roleid = 3 AND areaid = '00002'"));
        // With 00002's limit set to NULL and a fourth location added, reopening adds only that
        // location's row and still shows 6 for the NULL.
        m_lib->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00009', '新馆')"));
        {
            w_input_ReaderRole_Right_Dialog d(3, m_main.get(), m_main.get(), QStringLiteral("新角色"), false);
            QCOMPARE(d.ui.tableWidget_Action->rowCount(), 12);
            QCOMPARE(d.ui.tableWidget_Area->rowCount(), 4);
            QCOMPARE(d.ui.tableWidget_Area->item(rowOf(d.ui.tableWidget_Area, 0, "00002"), 4)->text(), QStringLiteral("6"));
            // Saving (unticked) leaves the untouched NULL as it is: it counts as 6.
            QVERIFY(d.uf_OKClicked());
        }
        // Worked count: four location rows, of which 00001, 00003 and the new 00009 hold 6, while
        // 00002 keeps its NULL because nobody touched it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleActionRight WHERE roleid = 3")), qint64(12));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE roleid = 3 AND limit_cnt = 6")),
                 qint64(3));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE roleid = 3 AND areaid = '00002' "
                                      "AND limit_cnt IS NULL")),
                 qint64(1));
        // Removed so that later slots see the three usual locations.
        m_lib->exec(QStringLiteral("DELETE FROM tb_place WHERE id = '00009'"));
    }

    void rightsDialogSaving()
    {
        readertest::Recorder rec;
        // Makes sure role 1 has its rights rows before the dialogs read them.
        QVERIFY(ReaderRoleStore::ensureRightRows(m_ms.get(), 1).isEmpty());
        // Each block gets its own dialog, destroyed at the block's end, so nothing from the
        // previous edits carries over.
        auto open = [this] {
            return std::make_unique<w_input_ReaderRole_Right_Dialog>(1, m_main.get(), m_main.get(),
                                                                     QStringLiteral("学生"), false);
        };
        // One bad value (a limit that is no whole number): it is named, nothing is written.
        {
            // A valid day count of 30 together with an invalid limit: the refusal must write
            // neither, so 1010 stays 15.
            auto d = open();
            QTableWidget *a = d->ui.tableWidget_Action;
            editor(a, rowOf(a, 0, "1010"), 3)->setText(QStringLiteral("30"));
            QTableWidget *area = d->ui.tableWidget_Area;
            qobject_cast<QCheckBox *>(area->cellWidget(0, 3))->setChecked(true);
            editor(area, 1, 4)->setText(QStringLiteral("-"));
            QVERIFY(!d->uf_OKClicked());
            // The location is named from column 2 of its row; row 0 was ticked, yet row 1's limit
            // is still checked.
            QCOMPARE(rec.last(), QStringLiteral("馆藏地“") + area->item(1, 2)->text()
                                     + QStringLiteral("”的可外借册数限制必须是整数！"));
            QVERIFY(!d->modified);
            QCOMPARE(value(1, 1010), QStringLiteral("15"));
            // Fixed, the same dialog saves; an incomplete value is refused, not dropped.
            editor(area, 1, 4)->setText(QStringLiteral("4"));
            // A lone '-' is refused as not a whole number, not read as zero or dropped; once it is
            // fixed the same dialog saves every change at once.
            editor(a, rowOf(a, 0, "1020"), 3)->setText(QStringLiteral("-"));
            QVERIFY(!d->uf_OKClicked());
            QCOMPARE(rec.last(), QStringLiteral("书籍最多可借数量必须是整数！"));
            editor(a, rowOf(a, 0, "1020"), 3)->setText(QStringLiteral("3"));
            QVERIFY(d->uf_OKClicked());
            QVERIFY(d->modified);
        }
        // All three edits arrived together: 1010 is 30, 1020 is 3, and one location holds 4.
        QCOMPARE(value(1, 1010), QStringLiteral("30"));
        QCOMPARE(value(1, 1020), QStringLiteral("3"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE roleid = 1 AND limit_cnt = 4")),
                 qint64(1));

        // The loan value limit: "自定义" starts at 300.00; an empty or incomplete
        // custom value is refused (lending could not read it); -100 is saved.
        {
            // Choosing 自定义 makes the combo editable with 300.00 filled in; an empty text and a
            // lone '-' are both refused, and each refusal leaves the stored 无限制 and 30 alone.
            auto d = open();
            QComboBox *combo = d->loanValueCombo();
            combo->setCurrentIndex(combo->findText(QStringLiteral("自定义")));
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->currentText(), QStringLiteral("300.00"));
            combo->setEditText(QString());
            QVERIFY(!d->uf_OKClicked());
            QCOMPARE(rec.last(), QStringLiteral("请输入外借图书价格合计金额限制！"));
            QCOMPARE(value(1, 1080), QStringLiteral("无限制"));
            QCOMPARE(value(1, 1010), QStringLiteral("30"));
            combo->setEditText(QStringLiteral("-"));
            QVERIFY(!d->uf_OKClicked());
            QCOMPARE(rec.last(), QStringLiteral("外借图书价格合计金额限制必须是数字（最多2位小数）！"));
            // A negative amount passes: only emptiness and the format of two decimals at most are
            // checked here.
            combo->setEditText(QStringLiteral("-100"));
            QVERIFY(d->uf_OKClicked());
        }
        QCOMPARE(value(1, 1080), QStringLiteral("-100"));
        {
            // Reopened with a stored number, the combo starts in its editable custom state showing
            // -100; picking 充值余额 makes it fixed again and saves that text.
            auto d = open();
            QComboBox *combo = d->loanValueCombo();
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->currentText(), QStringLiteral("-100"));
            combo->setCurrentIndex(combo->findText(QStringLiteral("充值余额")));
            QVERIFY(!combo->isEditable());
            QVERIFY(d->uf_OKClicked());
        }
        QCOMPARE(value(1, 1080), QStringLiteral("充值余额"));

        // Unlimited box ticked: the location table is disabled and no location row is written.
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET allow = 0, limit_cnt = NULL WHERE roleid = 1"));
        {
            // Allow and limits were first cleared for role 1, so any location row written here
            // would show in the count below.
            auto d = open();
            // The unlimited box disables the location table, and its contents are then not
            // validated: the bad editor text and item text below do not block OK.
            d->ui.checkBox_super->setChecked(true);
            QVERIFY(!d->ui.tableWidget_Area->isEnabled());
            editor(d->ui.tableWidget_Area, 0, 4)->setText(QStringLiteral("-"));
            d->ui.tableWidget_Area->item(0, 4)->setText(QStringLiteral("x"));   // not even looked at
            QVERIFY(d->uf_OKClicked());
        }
        // The unlimited box is stored as admin = 1 on the role, while no location row changes.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRole WHERE roleid = 1 AND admin = 1")), qint64(1));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE roleid = 1 AND "
                                      "(allow <> 0 OR limit_cnt IS NOT NULL)")),
                 qint64(0));
        // Role 1 is put back to admin 0 for the slots that follow.
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRole SET admin = 0 WHERE roleid = 1"));
    }

    // Return in a cell editor hands its text to the cell and leaves the dialog
    // open; outside the tables Return presses OK.
    void rightsDialogReturnConfirmsCell()
    {
        // Needs a shown, active window: focus and the default button behave only there.
        readertest::Recorder rec;
        w_input_ReaderRole_Right_Dialog d(1, m_main.get(), m_main.get(), QStringLiteral("学生"), false);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTableWidget *a = d.ui.tableWidget_Action;
        const int row = rowOf(a, 0, "1010");
        QLineEdit *e = editor(a, row, 3);
        e->setFocus();
        // While a cell editor has focus, OK is not the default button, so Return stays with the
        // editor.
        QVERIFY(!d.ui.pushButton_ok->isDefault());
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("45"));
        QTest::keyClick(e, Qt::Key_Return);
        QCoreApplication::processEvents();   // the editor's queued hand-over to its cell
        // The cell took the editor's text, but nothing was saved and the dialog stayed open.
        QCOMPARE(a->item(row, 3)->text(), QStringLiteral("45"));
        QVERIFY(d.isVisible());
        QVERIFY(!d.modified);
        QCOMPARE(value(1, 1010), QStringLiteral("15"));
        // Focus outside the tables makes OK the default again, so Return saves the 45.
        d.ui.checkBox_super->setFocus();
        QVERIFY(d.ui.pushButton_ok->isDefault());
        QTest::keyClick(d.ui.checkBox_super, Qt::Key_Return);
        QVERIFY(d.modified);
        QCOMPARE(value(1, 1010), QStringLiteral("45"));
        QVERIFY(rec.boxes.isEmpty());
    }

    // Typed values, through their editors: each is saved as the number typed
    // or refused with the parameter's name and limit; nothing is cut or kept
    // silently. Periods, counts and limits take no negative values.
    void rightsDialogTypedValues_data()
    {
        QTest::addColumn<int>("code");   // 0: the first location's limit
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("said");
        // saved is the stored text after a successful OK; said is the one message expected, empty
        // on success. Worked: '5,00' is read with a comma decimal and stored as 5.00; '+0365'
        // loses sign and zeros to 365; 2147483648, one past the largest 32-bit int, is refused.
        QTest::newRow("loan period") << 1010 << "30" << "30" << "";
        QTest::newRow("negative loan period") << 1010 << "-5" << "" << "书籍默认借阅天数不能小于0天！";
        QTest::newRow("negative renewals") << 1040 << "-1" << "" << "可续借次数不能小于0次！";
        QTest::newRow("no books at all") << 1020 << "0" << "0" << "";
        QTest::newRow("over-long count") << 1020 << "99999999999" << "" << "书籍最多可借数量不能超过2147483647本！";
        QTest::newRow("fine rate with a comma") << 1027 << "5,00" << "5.00" << "";
        QTest::newRow("fine rate, three places") << 1027 << "0.125" << "" << "归还书籍每过期一天罚款最多保留2位小数！";
        QTest::newRow("rent beyond its limit") << 1013 << "1000000.01" << ""
                                               << "书籍默认日租金不能超过1000000元！";
        QTest::newRow("leading zeros, plus") << 1030 << "+0365" << "365" << "";
        QTest::newRow("limit") << 0 << "007" << "7" << "";
        QTest::newRow("negative limit") << 0 << "-3" << "" << "馆藏地“默认馆藏地”的可外借册数限制不能小于0本！";
        QTest::newRow("limit beyond 32 bits") << 0 << "2147483648" << ""
                                              << "馆藏地“默认馆藏地”的可外借册数限制不能超过2147483647本！";
        // For a limit, '1,000' is not read as one thousand but refused as not a whole number.
        QTest::newRow("limit 1,000") << 0 << "1,000" << "" << "馆藏地“默认馆藏地”的可外借册数限制必须是整数！";
    }
    void rightsDialogTypedValues()
    {
        QFETCH(int, code);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QFETCH(QString, said);
        readertest::Recorder rec;
        // Role 1's rows exist and every location limit is 6, the value the location cases compare
        // against on refusal.
        QVERIFY(ReaderRoleStore::ensureRightRows(m_ms.get(), 1).isEmpty());
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET limit_cnt = 6 WHERE roleid = 1"));
        w_input_ReaderRole_Right_Dialog d(1, m_main.get(), m_main.get(), QStringLiteral("学生"), false);
        d.show();
        // Code 0 selects location 00001's limit in column 4; any other code selects that right's
        // value in column 3.
        QTableWidget *table = code ? d.ui.tableWidget_Action : d.ui.tableWidget_Area;
        const int row = code ? rowOf(table, 0, QString::number(code)) : rowOf(table, 0, QStringLiteral("00001"));
        QLineEdit *e = editor(table, row, code ? 3 : 4);
        // Replaced by real key presses, so the editor's own key handling sees every character; the
        // check below proves none was filtered out.
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, typed);
        QCOMPARE(e->text(), typed);   // every keystroke kept
        // Read after typing but before OK, so it is still the stored value.
        const QString before = code ? value(1, code) : QStringLiteral("6");
        // OK succeeds exactly when no message is expected.
        QCOMPARE(d.uf_OKClicked(), said.isEmpty());
        const QString now = code ? value(1, code)
                                 : m_lib->db()
                                       .query(QStringLiteral("SELECT limit_cnt FROM tb_ReaderRoleAreaRight WHERE roleid "
                                                             "= 1 AND areaid = '00001'"))
                                       .value(0)
                                       .value(0)
                                       .toString();
        // On success there is no box and the stored text is the normalised number; on refusal
        // exactly the one message, the old value and modified false.
        if (said.isEmpty()) {
            QVERIFY(rec.boxes.isEmpty());
            QCOMPARE(now, saved);
        } else {
            QCOMPARE(rec.texts(), QStringList{said});
            QCOMPARE(now, before);
            QVERIFY(!d.modified);
        }
    }

    // Values stored by other means are saved back as they are while nobody
    // touches them; a typed value is checked.
    void rightsDialogKeepsStoredValues()
    {
        readertest::Recorder rec;
        QVERIFY(ReaderRoleStore::ensureRightRows(m_ms.get(), 1).isEmpty());
        // Texts that the checks would refuse if typed (a day count with a comma, a number in
        // blanks, a word); untouched, OK writes them back verbatim and says nothing.
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleActionRight SET valueset = '1,000' WHERE roleid = 1 AND rightid = 1010"));
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleActionRight SET valueset = ' 2 ' WHERE roleid = 1 AND rightid = 1027"));
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleActionRight SET valueset = 'abc' WHERE roleid = 1 AND rightid = 1080"));
        {
            w_input_ReaderRole_Right_Dialog d(1, m_main.get(), m_main.get(), QStringLiteral("学生"), false);
            QVERIFY(d.uf_OKClicked());
        }
        QCOMPARE(value(1, 1010), QStringLiteral("1,000"));
        QCOMPARE(value(1, 1027), QStringLiteral(" 2 "));
        QCOMPARE(value(1, 1080), QStringLiteral("abc"));
        QVERIFY(rec.boxes.isEmpty());
        w_input_ReaderRole_Right_Dialog d(1, m_main.get(), m_main.get(), QStringLiteral("学生"), false);
        QTableWidget *a = d.ui.tableWidget_Action;
        // '1,0000' differs from the stored '1,000', because text put back equal to what was stored
        // counts as untouched; so this counts as typed and is checked.
        editor(a, rowOf(a, 0, "1010"), 3)->setText(QStringLiteral("1,0000"));
        QVERIFY(!d.uf_OKClicked());
        QCOMPARE(rec.last(), QStringLiteral("书籍默认借阅天数必须是整数！"));
    }

    // A role whose parameters and location limits another client stored as
    // NULL (NULL takes the default: 15 days, 3 books, limit 6). An unchanged
    // OK writes nothing at all: with every update of the three tables refused
    // by the server it still succeeds, the rows stay as they were and the
    // role still lends. Then one changed value writes that row alone.
    void rightsDialogUnchangedOkWritesNothing()
    {
        readertest::Recorder rec;
        QVERIFY(ReaderRoleStore::ensureRightRows(m_ms.get(), 1).isEmpty());
        // NULL parameters, NULL location limits and a NULL admin, as another client might leave
        // them.
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleActionRight SET valueset = NULL "
                                   "WHERE roleid = 1 AND rightid IN (1010, 1020, 1080)"));
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRoleAreaRight SET limit_cnt = NULL WHERE roleid = 1"));
        m_lib->exec(QStringLiteral("UPDATE tb_ReaderRole SET admin = NULL WHERE roleid = 1"));
        // A snapshot of role 1's rows in all three tables in a fixed order, compared whole before
        // and after.
        const auto rows = [this] {
            DbRows all = m_lib->db().query(QStringLiteral(
                "SELECT rightid, valueset FROM tb_ReaderRoleActionRight WHERE roleid = 1 ORDER BY rightid"));
            all += m_lib->db().query(QStringLiteral(
                "SELECT areaid, allow, limit_cnt FROM tb_ReaderRoleAreaRight WHERE roleid = 1 ORDER BY areaid"));
            all += m_lib->db().query(QStringLiteral("SELECT roleid, admin FROM tb_ReaderRole WHERE roleid = 1"));
            return all;
        };
        const DbRows before = rows();
        // Position of a row in the snapshot by its first column, a rightid or an areaid such as
        // "1020" or "00003".
        const auto rowOfKey = [&before](const QString &key) {
            for (int i = 0; i < before.size(); ++i)
                if (before.at(i).value(0).toString() == key)
                    return i;
            return -1;
        };
        // With the NULLs taking their defaults, R1 can still borrow B1.
        QVERIFY(m_lib->borrow(QStringLiteral("R1"), QStringLiteral("B1")).ok);

        // Each trigger makes any UPDATE of its table fail, so an OK that tried to write even one
        // row would fail.
        for (const char *table : {"tb_ReaderRoleActionRight", "tb_ReaderRoleAreaRight", "tb_ReaderRole"})
            m_lib->exec(QStringLiteral("CREATE TRIGGER vkt_no_update_%1 BEFORE UPDATE ON %1 FOR EACH ROW "
                                       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no write expected'")
                            .arg(QLatin1String(table)));
        {
            w_input_ReaderRole_Right_Dialog d(1, m_main.get(), m_main.get(), QStringLiteral("学生"), false);
            QTableWidget *a = d.ui.tableWidget_Action;
            QTableWidget *area = d.ui.tableWidget_Area;
            // NULL shows as empty for a parameter and for the loan value combo, but as 6 for a
            // location limit.
            QCOMPARE(editor(a, rowOf(a, 0, "1010"), 3)->text(), QString());
            QCOMPARE(d.loanValueCombo()->currentText(), QString());
            for (int r = 0; r < area->rowCount(); ++r)
                QCOMPARE(editor(area, r, 4)->text(), QStringLiteral("6"));
            // Touched and put back as it was: still untouched.
            editor(a, rowOf(a, 0, "1020"), 3)->setText(QStringLiteral("3"));
            // Typed and then cleared back to its stored empty text, which still counts as
            // untouched.
            editor(a, rowOf(a, 0, "1020"), 3)->setText(QString());
            QVERIFY(d.uf_OKClicked());
            QVERIFY(d.modified);
        }
        // Dropped here on the normal path; init drops them too if a check returned earlier.
        for (const char *table : {"tb_ReaderRoleActionRight", "tb_ReaderRoleAreaRight", "tb_ReaderRole"})
            m_lib->exec(QStringLiteral("DROP TRIGGER vkt_no_update_%1").arg(QLatin1String(table)));
        QVERIFY(rec.boxes.isEmpty());
        // Unchanged rows, no message, and R2 still borrows B2 with the NULL defaults.
        QCOMPARE(rows(), before);
        const circtest::Outcome lent = m_lib->borrow(QStringLiteral("R2"), QStringLiteral("B2"));
        QVERIFY2(lent.ok, qPrintable(lent.text));

        // One value changed: that row alone is written.
        {
            // Only 1020 is changed, so the snapshot equals the old one with that single value
            // replaced.
            w_input_ReaderRole_Right_Dialog d(1, m_main.get(), m_main.get(), QStringLiteral("学生"), false);
            QTableWidget *a = d.ui.tableWidget_Action;
            editor(a, rowOf(a, 0, "1020"), 3)->setText(QStringLiteral("5"));
            QVERIFY(d.uf_OKClicked());
        }
        DbRows expected = before;
        expected[rowOfKey(QStringLiteral("1020"))][1] = QStringLiteral("5");
        QCOMPARE(rows(), expected);
        // One allow box changed: that location row alone, its NULL limit kept.
        {
            // Ticking allow on 00003 turns its allow from 0 to 1 and must leave its NULL limit
            // NULL; the expected snapshot takes the actual allow value after checking it is 1.
            w_input_ReaderRole_Right_Dialog d(1, m_main.get(), m_main.get(), QStringLiteral("学生"), false);
            QTableWidget *area = d.ui.tableWidget_Area;
            qobject_cast<QCheckBox *>(area->cellWidget(rowOf(area, 0, "00003"), 3))->setChecked(true);
            QVERIFY(d.uf_OKClicked());
        }
        const int place = rowOfKey(QStringLiteral("00003"));
        QCOMPARE(expected[place][1].toLongLong(), qint64(0));
        expected[place][1] = rows().at(place).value(1);
        QCOMPARE(expected[place][1].toLongLong(), qint64(1));
        QVERIFY(rows().at(place).value(2).isNull());
        QCOMPARE(rows(), expected);
        QVERIFY(rec.boxes.isEmpty());
    }

    // A reader registered in the dialog, his role given its rights in the
    // rights dialog, then a lending through the engine.
    void registeredReaderBorrows()
    {
        readertest::Recorder rec;
        m_lib->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (3, '读者', 0)"));
        {
            // The reader dialog in add mode with no id; the reader gets role 3, which has no
            // rights rows yet.
            w_input_reader_Dialog d(1, QString(), m_main.get(), m_main.get(), true);
            d.ui.comboBox_roleid->setCurrentIndex(d.ui.comboBox_roleid->findText(QStringLiteral("读者")));
            d.ui.lineEdit_readername->setText(QStringLiteral("新读者"));
            // Later lookups use E2E1.
            d.ui.lineEdit_readerid->setText(QStringLiteral("e2e1"));
            d.ui.pushButton_ok->click();
            QCOMPARE(rec.last(), QStringLiteral("读者信息添加成功！"));
        }
        // Before the rights dialog: no location right for role 3.
        QVERIFY(!m_lib->borrow(QStringLiteral("E2E1"), QStringLiteral("B1")).ok);
        {
            // Before this, E2E1 could not borrow: role 3 had no location right; ticking allow for
            // 00001, where B1 is kept, is the only change made.
            w_input_ReaderRole_Right_Dialog d(3, m_main.get(), m_main.get(), QStringLiteral("读者"), false);
            QTableWidget *area = d.ui.tableWidget_Area;
            qobject_cast<QCheckBox *>(area->cellWidget(rowOf(area, 0, "00001"), 3))->setChecked(true);
            QVERIFY(d.uf_OKClicked());
        }
        // The loan goes through the circulation engine and leaves exactly one tb_bookborrow row
        // for E2E1 and B1.
        const circtest::Outcome o = m_lib->borrow(QStringLiteral("E2E1"), QStringLiteral("B1"));
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE rd_id = 'E2E1' AND zl_id = 'B1'")),
                 qint64(1));
    }
};

// QTEST_MAIN builds main(), which runs the private slots in order with init and cleanup around
// each.
QTEST_MAIN(TestReaderRoles)
#include "tst_reader_roles.moc"
