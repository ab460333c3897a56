// The holdings list page offscreen against the private MariaDB server:
// columns and state texts, the location filter, search, modify and add
// through the copy dialog, and delete with its summaries.
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "holdings/w_PageList_BookCollection.h"
#include "widgets/dialogseam.h"
#include "holdings/w_holdings_common.h"
#include "holdings/w_input_bookCollection_Dialog.h"
#include "legacykeys.h"
#include "libraryschema.h"
#include "shownwhole.h"
#include "testmaincontext.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

// Fixture that runs one holdings list page at a time against a test database. Every message box
// and question the page raises is recorded here, questions are answered with m_answer, and each
// dialog the page runs goes through m_runner. init resets all of these before each test.
class TestListPage : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // Built from the test database's settings in initTestCase and handed to each TestMainContext;
    // tests that need their own lock wait or connection mode build a separate one.
    std::shared_ptr<MSSQL> m_ms;
    // HOME points into this directory for the whole run, so nothing the code under test writes
    // below HOME outlives the fixture.
    QTemporaryDir m_home;
    // Notices in the order they were raised; tests mostly check last(), and check size() where
    // exactly one summary must appear.
    QList<MsgBoxRecord> m_boxes;
    // Questions in order; comparing its size before and after a call proves whether a question was
    // asked at all.
    QList<MsgBoxRecord> m_questions;
    // Returned for every question; init puts it back to Yes, so a test that sets No affects only
    // itself.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    // When null, the runner set in init rejects every dialog without showing it, so a page action
    // that opens a dialog changes nothing.
    std::function<int(QDialog *)> m_runner;

    static QTableWidget *table(w_PageList_BookCollection &p) { return p.win_PageListBase->ui.tableWidget; }
    // Reads item(r, c) for every row, so every row must have an item in that column; rows come top
    // to bottom, as the list shows them.
    static QStringList column(w_PageList_BookCollection &p, int c)
    {
        QStringList out;
        for (int r = 0; r < table(p)->rowCount(); ++r)
            out << table(p)->item(r, c)->text();
        return out;
    }
    // Ticks the checkbox in column 0 of every row whose barcode column matches exactly. A barcode
    // not on the current page ticks nothing, and a row already ticked stays ticked.
    static void tick(w_PageList_BookCollection &p, const QString &barcode)
    {
        for (int r = 0; r < table(p)->rowCount(); ++r)
            if (table(p)->item(r, 1)->text() == barcode)
                qobject_cast<QCheckBox *>(table(p)->cellWidget(r, 0))->setChecked(true);
    }
    // The barcode and other values are bound as parameters, so barcodes with invisible characters
    // are stored as given; the place is always 'I/1' and the record defaults to 1.
    void copy(const QString &barid, const QString &store, int status, int state, qint64 book = 1)
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                  "VALUES (%s, %s, 'I/1', %s, %s, %s)"),
                   {barid, book, store, status, state});
    }

private slots:
    // Data shared by all tests. Role 2 ('two') may see 00001 and 00002 but not 00003. Role 3
    // ('all') has the same location rights, but right 2100 lets it list every location, which the
    // delete tests use to tick copies it may not delete. Role 4 ('nodel') has right 1020 with
    // sub-right 2030 denied. Record 2 has no title, ISBN or author. Record 3's title holds a
    // literal '%' for the search test.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        // Set before any page or context exists, so every later read of HOME sees the temporary
        // directory.
        qputenv("HOME", m_home.path().toUtf8());
        m_db = vktest::createLibraryDatabase(QStringLiteral("holdings_listpage"));
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆'), ('00003', '阅览室')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (2, '两馆', 0), "
                                  "(3, '全看', 0), (4, '无删除', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES ('two', 2), ('all', 3), ('nodel', 4)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES "
                                  "(2, 1020, 1), (3, 1020, 1), (3, 2100, 1), (4, 1020, 1)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) VALUES "
                                  "(4, 1020, 2030, 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES "
                                  "(2, '00001', 1), (2, '00002', 1), (2, '00003', 0), "
                                  "(3, '00001', 1), (3, '00002', 1), (3, '00003', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid) VALUES ('R1', '张三', 0, 1)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, bk_isbn, bk_auth, updatetimes) VALUES "
                                  "(1, '红楼梦', '9787020002207', '曹雪芹', 0), (2, NULL, NULL, NULL, 0), "
                                  "(3, '百分之%百', '9787000000001', '某', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_dc_gl (id, caption) VALUES (1, '捐赠')"));
        m_ms = std::make_shared<MSSQL>(m_db->settings());
    }
    // The shared connection is dropped before the database it points at.
    void cleanupTestCase()
    {
        m_ms.reset();
        m_db.reset();
    }
    // Each test starts from the same six copies. A1 to A4 belong to record 1; A5 belongs to record
    // 2 and A6 to record 3. A1 and A2 are at 00001, A3 and A4 at 00002, A5 and A6 at 00003. Both
    // tables are emptied first, so the loan below is the only one.
    void init()
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_bookborrow"));
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore"));
        copy(QStringLiteral("A1"), QStringLiteral("00001"), 1, 0);
        copy(QStringLiteral("A2"), QStringLiteral("00001"), 0, 0);
        copy(QStringLiteral("A3"), QStringLiteral("00002"), 1, 1);
        copy(QStringLiteral("A4"), QStringLiteral("00002"), 0, 2);
        copy(QStringLiteral("A5"), QStringLiteral("00003"), 1, 3, 2);
        copy(QStringLiteral("A6"), QStringLiteral("00003"), 0, 3, 3);
        // Only A1 gets source 1, which is why only the first row of column 5 is filled.
        m_db->exec(QStringLiteral("UPDATE tb_bookstore SET dcgl_id = 1 WHERE barid = 'A1'"));
        // A2 is on loan, which makes every delete of A2 below count as failed.
        m_db->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                  "VALUES ('A2', 'R1', NOW(), NOW(), 0, 'admin')"));
        m_boxes.clear();
        m_questions.clear();
        m_answer = QMessageBox::Yes;
        m_runner = nullptr;
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            m_questions << r;
            return m_answer;
        });
        // Forwards to whatever m_runner holds when the dialog runs, so a test can set m_runner
        // after the page exists.
        dialogseam::setRunner([this](QDialog *d) { return m_runner ? m_runner(d) : int(QDialog::Rejected); });
    }
    void cleanup()
    {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
        dialogseam::clearRunner();
    }

    // Checks what the admin sees with all six copies. Column 5's header comes from
    // T_BookCollectionDCGL, so it is set before the page is built.
    void columnsAndStates()
    {
        vktest::TestMainContext main(m_ms, QStringLiteral("admin"));
        main.T_BookCollectionDCGL = QStringLiteral("来源");
        w_PageList_BookCollection page(&main);
        QTableWidget *t = table(page);
        QCOMPARE(t->columnCount(), 21);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("选择"));
        QCOMPARE(t->horizontalHeaderItem(5)->text(), QStringLiteral("来源"));
        QCOMPARE(t->horizontalHeaderItem(20)->text(), QStringLiteral("语种"));
        QCOMPARE(page.win_PageListBase->ui.label_rowcount->text(), QStringLiteral("共6条记录"));
        QCOMPARE(column(page, 1), (QStringList{"A1", "A2", "A3", "A4", "A5", "A6"}));
        // Each state text follows a status/state pair from init: (1,0) 在馆, (0,0) 已借, (1,1) 已注销,
        // (0,2) 不外借, (1,3) 在馆, (0,3) 已借. By these expectations, states 1 and 2 have their own
        // texts, while states 0 and 3 follow the status.
        QCOMPARE(column(page, 6), (QStringList{"在馆", "已借", "已注销", "不外借", "在馆", "已借"}));
        QCOMPARE(column(page, 5), (QStringList{"捐赠", "", "", "", "", ""}));
        QCOMPARE(column(page, 4).first(), QStringLiteral("默认馆藏地"));
        // Row 4 is A5, whose record 2 has a NULL title, so the title column shows an empty text.
        QCOMPARE(t->item(4, 8)->text(), QString());   // a record without a title
        QVERIFY(qobject_cast<QCheckBox *>(t->cellWidget(0, 0)));
        QCOMPARE(page.ui.comboBox_compare->count(), 9);
        QVERIFY(page.ui.dateEdit_start->isHidden());
    }

    // 'two' may see only 00001 and 00002, so A5 and A6 are missing. A search on 楼 matches only
    // record 1, which holds all four visible copies, so the result must not bring back A5 or A6.
    void locationFilter()
    {
        vktest::TestMainContext main(m_ms, QStringLiteral("two"));
        w_PageList_BookCollection page(&main);
        QCOMPARE(page.win_PageListBase->ui.label_rowcount->text(), QStringLiteral("共4条记录"));
        QCOMPARE(column(page, 1), (QStringList{"A1", "A2", "A3", "A4"}));
        // Searches keep the filter.
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(QStringLiteral("正题名")));
        page.ui.lineEdit_whereStr->setText(QStringLiteral("楼"));
        QTest::keyClick(page.ui.lineEdit_whereStr, Qt::Key_Return);
        QCOMPARE(column(page, 1), (QStringList{"A1", "A2", "A3", "A4"}));
        // After the search the typed text is left selected in the field.
        QCOMPARE(page.ui.lineEdit_whereStr->selectedText(), QStringLiteral("楼"));
        // A user with right 2100 sees every location.
        vktest::TestMainContext all(m_ms, QStringLiteral("all"));
        // Same location rights as 'two', but right 2100 lifts the filter: all six copies.
        w_PageList_BookCollection allPage(&all);
        QCOMPARE(allPage.win_PageListBase->ui.label_rowcount->text(), QStringLiteral("共6条记录"));
    }

    // Expected rows for the admin. 百%百 finds only A6: the '%' acts as a wildcard, so 百, anything,
    // 百 matches 百分之%百. 978702 matches the start of record 1's ISBN only. A text of blanks counts
    // as empty and lists everything. Text with a quote and # is compared as plain text and finds
    // nothing.
    void search_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("compare");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("contains") << "正题名" << "包含" << "楼" << QStringList{"A1", "A2", "A3", "A4"};
        QTest::newRow("wildcard keeps its meaning") << "正题名" << "包含" << "百%百" << QStringList{"A6"};
        QTest::newRow("begins with") << "ISBN" << "左包含" << "978702" << QStringList{"A1", "A2", "A3", "A4"};
        QTest::newRow("equals") << "编著者" << "等于" << "某" << QStringList{"A6"};
        QTest::newRow("empty text: all") << "编著者" << "等于" << "  " << QStringList{"A1", "A2", "A3", "A4", "A5", "A6"};
        QTest::newRow("hostile text") << "正题名" << "等于" << "' or 1=1 #" << QStringList{};
    }
    // Choosing a field resets the comparison to 包含, checked before the row's comparison is chosen.
    void search()
    {
        QFETCH(QString, field);
        QFETCH(QString, compare);
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        vktest::TestMainContext main(m_ms, QStringLiteral("admin"));
        w_PageList_BookCollection page(&main);
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(field));
        QCOMPARE(page.ui.comboBox_compare->currentText(), QStringLiteral("包含"));
        page.ui.comboBox_compare->setCurrentIndex(page.ui.comboBox_compare->findText(compare));
        page.ui.lineEdit_whereStr->setText(text);
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QCOMPARE(column(page, 1), rows);
    }

    // Runs as 'all', who can see A5 and A6 but may not delete at 00003. Ticks survive a delete
    // only when nothing was deleted, because only a success reloads the list.
    void deleteRules()
    {
        vktest::TestMainContext main(m_ms, QStringLiteral("all"));
        w_PageList_BookCollection page(&main);
        // Nothing ticked: the question comes first, then the notice.
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        // The question is asked even with nothing ticked; the notice comes after it.
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(m_questions.first().title, QStringLiteral("提示"));
        QCOMPARE(m_questions.first().defaultButton, QMessageBox::Yes);
        QVERIFY(m_questions.first().text.endsWith(QStringLiteral("\n\u3000\u3000是否真的删除当前所有被选中的记录？")));
        QCOMPARE(m_boxes.last().text, QStringLiteral("当前没有选中任何数据，请先选中数据再进行操作！"));

        // "否": nothing deleted.
        tick(page, QStringLiteral("A1"));
        // A1 is ticked and the answer is No, so nothing goes and A1 stays ticked for the next
        // step.
        m_answer = QMessageBox::No;
        page.Pagelist_delete();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 6);

        // A copy on loan and a location without right fail; the rest goes.
        m_answer = QMessageBox::Yes;
        tick(page, QStringLiteral("A2"));
        tick(page, QStringLiteral("A5"));
        // A1, A2 and A5 are ticked: A1 goes, A2 is on loan, and 'all' has no right at A5's
        // location 00003. That gives 1 deleted and 2 failed, and the reloaded list drops A1 and
        // clears every tick.
        page.Pagelist_delete();
        QCOMPARE(m_boxes.last().text, QStringLiteral("选中的数据中共有1条被删除成功，2条删除失败！"));
        QCOMPARE(column(page, 1), (QStringList{"A2", "A3", "A4", "A5", "A6"}));
        QCOMPARE(page.win_PageListBase->ui.label_rowcount->text(), QStringLiteral("共5条记录"));

        tick(page, QStringLiteral("A2"));
        page.Pagelist_delete();
        // A2 alone fails, so the list is not reloaded and A2 is still ticked for the next call.
        QVERIFY(m_boxes.last().text.startsWith(QStringLiteral("当前所有被选中的记录均删除失败")));
        // Without a success the list is not reloaded: A2 stays ticked.
        tick(page, QStringLiteral("A3"));
        tick(page, QStringLiteral("A4"));
        page.Pagelist_delete();
        // A2 from before plus A3 and A4: the two at 00002 go, A2 fails again.
        QCOMPARE(m_boxes.last().text, QStringLiteral("选中的数据中共有2条被删除成功，1条删除失败！"));
        tick(page, QStringLiteral("A6"));
        // Right at 00003 is granted just for this call. After the last success the list was
        // reloaded, so only A6 is ticked and the all-success text appears. The right is revoked
        // again because init does not reset rights.
        m_db->exec(QStringLiteral("UPDATE tb_rolearearight SET allow = 1 WHERE roleid = 3 AND areaid = '00003'"));
        page.Pagelist_delete();
        m_db->exec(QStringLiteral("UPDATE tb_rolearearight SET allow = 0 WHERE roleid = 3 AND areaid = '00003'"));
        QCOMPARE(m_boxes.last().text, QStringLiteral("选中的数据删除成功，共有1条被删除成功！"));
        QCOMPARE(column(page, 1), (QStringList{"A2", "A5"}));

        // Without the delete sub-right.
        vktest::TestMainContext nodel(m_ms, QStringLiteral("nodel"));
        w_PageList_BookCollection other(&nodel);
        // Count of questions so far; it must stay the same, since the missing sub-right is checked
        // before any question.
        const int asked = int(m_questions.size());
        other.Pagelist_delete();
        QCOMPARE(m_boxes.last().text, QStringLiteral("用户当前权限被禁用，请与管理员联系！"));
        QCOMPARE(m_questions.size(), asked);
    }

    // Copies that another client stored with an invisible character in their
    // barcodes, held by another operation: the delete's summary names them
    // with the character written out, so that none reads as its plain twin,
    // which went.
    void deleteNamesHeldCopiesVisibly()
    {
        // Three copies at 00001 whose barcodes are 'A', an invisible character and '1'; named maps
        // each one to the text the summary must use for it.
        QStringList held;
        QHash<QString, QString> named;   // barcode as stored: as a message names it
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles()) {
            held << QStringLiteral("A") + q.character + QStringLiteral("1");
            named.insert(held.last(), QStringLiteral("A") + q.shown + QStringLiteral("1"));
            copy(held.last(), QStringLiteral("00001"), 1, 0);
        }
        // A separate connection with a 1-second lock wait, so the delete gives up quickly on the
        // rows held below instead of waiting on the server default.
        auto ms = std::make_shared<MSSQL>(m_db->settings());
        ms->lockWaitSeconds = 1;
        vktest::TestMainContext main(ms, QStringLiteral("all"));
        w_PageList_BookCollection page(&main);
        tick(page, QStringLiteral("A1"));
        QStringList shown;
        // Collects the names in the order the list shows the copies, since the summary lists them
        // in that order.
        for (const QString &barcode : column(page, 1))
            if (held.contains(barcode)) {
                tick(page, barcode);
                shown << named.value(barcode);   // in the list's order
            }
        QCOMPARE(shown.size(), 3);
        // A raw connection locks every held copy FOR UPDATE inside an open transaction. The delete
        // must meet those locks; rollback releases them after the delete.
        const std::shared_ptr<DbConnection> holder = m_db->openRaw();
        const auto cur = holder->cursor();
        for (const QString &barcode : held) {
            cur->execute(QStringLiteral("SELECT barid FROM tb_bookstore WHERE barid = %s FOR UPDATE"), {barcode});
            QCOMPARE(cur->fetchall().size(), 1);
        }
        page.Pagelist_delete();
        holder->rollback();
        holder->close();
        QCOMPARE(m_boxes.size(), 1);
        // One summary: A1 went, the three held copies failed, and they are named with their
        // characters written out and joined by 、.
        QCOMPARE(m_boxes.last().text, QStringLiteral("选中的数据中共有1条被删除成功，3条删除失败！\n复本")
                                          + shown.join(QStringLiteral("、"))
                                          + QStringLiteral("正被其他操作占用，请稍后重试！"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE barid = 'A1'")), 0);
        // Six from init, minus A1, plus the three held copies, gives 8.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 8);
    }

    // A database error at the second of four ticked rows: the summary names
    // what went, what was refused and what was left alone, with the error.
    void deleteStoppedByDatabaseError()
    {
        // The location rights fail to read once a copy has been deleted.
        struct Fault {
            // Swaps the location rights table for a view that calls vk_fault_check on each read.
            // An AFTER DELETE trigger on tb_bookstore arms the flag, so reads work until the first
            // copy is deleted and fail on every read after that, because nothing disarms the flag.
            // The destructor undoes the steps in reverse order.
            vktest::TestDb &db;
            explicit Fault(vktest::TestDb &d) : db(d)
            {
                db.exec(QStringLiteral("CREATE TABLE vk_fault (armed INT NOT NULL)"));
                db.exec(QStringLiteral("INSERT INTO vk_fault VALUES (0)"));
                db.exec(QStringLiteral("CREATE FUNCTION vk_fault_check() RETURNS INT NOT DETERMINISTIC READS SQL DATA "
                                       "BEGIN IF (SELECT armed FROM vk_fault) = 1 THEN SIGNAL SQLSTATE '45000' "
                                       "SET MESSAGE_TEXT = 'rights unreadable'; END IF; RETURN 0; END"));
                db.exec(QStringLiteral("RENAME TABLE tb_rolearearight TO tb_rolearearight_real"));
                db.exec(QStringLiteral("CREATE VIEW tb_rolearearight AS SELECT * FROM tb_rolearearight_real "
                                       "WHERE vk_fault_check() = 0"));
                db.exec(QStringLiteral("CREATE TRIGGER vk_fault_arm AFTER DELETE ON tb_bookstore FOR EACH ROW "
                                       "UPDATE vk_fault SET armed = 1"));
            }
            ~Fault()
            {
                db.exec(QStringLiteral("DROP TRIGGER vk_fault_arm"));
                db.exec(QStringLiteral("DROP VIEW tb_rolearearight"));
                db.exec(QStringLiteral("RENAME TABLE tb_rolearearight_real TO tb_rolearearight"));
                db.exec(QStringLiteral("DROP FUNCTION vk_fault_check"));
                db.exec(QStringLiteral("DROP TABLE vk_fault"));
            }
        };
        vktest::TestMainContext main(m_ms, QStringLiteral("all"));
        w_PageList_BookCollection page(&main);
        // A1, A3, A4 and A5 are ticked. A1 is deleted with its rights still readable; the rights
        // read for A3 then fails. That leaves 1 deleted, 0 failed and 3 unprocessed, with the
        // database error text at the end.
        for (const char *bar : {"A1", "A3", "A4", "A5"})
            tick(page, QString::fromLatin1(bar));
        {
            Fault fault(*m_db);
            page.Pagelist_delete();
        }
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.last().title, QStringLiteral("错误"));
        QVERIFY2(m_boxes.last().text.startsWith(QStringLiteral(
                     "删除过程中数据库执行或连接失败，选中的数据中共有1条被删除成功，0条删除失败，3条未处理！")),
                 qPrintable(m_boxes.last().text));
        QVERIFY(m_boxes.last().text.endsWith(QStringLiteral("rights unreadable")));
        // Six copies minus A1 gives 5.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 5);
    }

    // The DELETE itself fails (a trigger raises an error) at the first, a
    // middle or the last ticked copy: the loop stops there and the summary
    // says so with the error; the copy on loan before it counts as refused,
    // the failing one and those after it as not processed.
    void deleteStoppedByFailingDelete_data()
    {
        // A1 to A4 are ticked, and A2 is on loan. First: A1 fails at once, so all four are
        // unprocessed. Middle: A1 goes, A2 is refused, and A3 and A4 are unprocessed. Last: A1 and
        // A3 go, A2 is refused, and A4 is unprocessed.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first") << QStringLiteral("A1") << QStringLiteral("共有0条被删除成功，0条删除失败，4条未处理！")
                               << QStringList{"A1", "A2", "A3", "A4", "A5", "A6"};
        QTest::newRow("middle") << QStringLiteral("A3") << QStringLiteral("共有1条被删除成功，1条删除失败，2条未处理！")
                                << QStringList{"A2", "A3", "A4", "A5", "A6"};
        QTest::newRow("last") << QStringLiteral("A4") << QStringLiteral("共有2条被删除成功，1条删除失败，1条未处理！")
                              << QStringList{"A2", "A4", "A5", "A6"};
    }
    void deleteStoppedByFailingDelete()
    {
        QFETCH(QString, failing);
        QFETCH(QString, summary);
        QFETCH(QStringList, left);
        // The failing barcode is written into the trigger's SQL text; it is always one of the
        // fixed barcodes from the data rows.
        m_db->exec(QStringLiteral("CREATE TRIGGER vk_delete_fails BEFORE DELETE ON tb_bookstore FOR EACH ROW "
                                  "BEGIN IF OLD.barid = '%1' THEN SIGNAL SQLSTATE '45000' "
                                  "SET MESSAGE_TEXT = 'Lock wait timeout exceeded'; END IF; END")
                       .arg(failing));
        // Drops the trigger when the test function returns, whether its checks passed or not.
        const vktest::ExecOnExit dropTrigger(*m_db, QStringLiteral("DROP TRIGGER vk_delete_fails"));
        vktest::TestMainContext main(m_ms, QStringLiteral("all"));
        w_PageList_BookCollection page(&main);
        for (const char *bar : {"A1", "A2", "A3", "A4"})
            tick(page, QString::fromLatin1(bar));
        page.Pagelist_delete();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.last().title, QStringLiteral("错误"));
        QCOMPARE(m_boxes.last().text, QStringLiteral("删除过程中数据库执行或连接失败，选中的数据中") + summary
                                          + QStringLiteral("Lock wait timeout exceeded"));
        // What the database still holds, ordered by barcode.
        QStringList stored;
        for (const DbRow &r : m_db->query(QStringLiteral("SELECT barid FROM tb_bookstore ORDER BY barid")))
            stored << r.value(0).toString();
        QCOMPARE(stored, left);
        // The list shows what is stored: rows deleted before the error are gone from it.
        QStringList listed = column(page, 1);
        // Sorted so the comparison checks which rows are listed, not their order.
        listed.sort();
        QCOMPARE(listed, left);
    }

    void onlyTheCurrentPageCounts()
    {
        // Thirty more copies make 36, more than the 25 rows the first page shows.
        for (int i = 10; i < 40; ++i)
            copy(QStringLiteral("B%1").arg(i), QStringLiteral("00001"), 1, 0);
        vktest::TestMainContext main(m_ms, QStringLiteral("admin"));
        w_PageList_BookCollection page(&main);
        QCOMPARE(table(page)->rowCount(), 25);
        tick(page, QStringLiteral("A1"));
        // A1 was ticked on the first page, then the pager moves on; the delete looks only at
        // ticked rows on the page now shown and finds none.
        page.win_PageListBase->Pagelist_NextPage();
        page.Pagelist_delete();
        QCOMPARE(m_boxes.last().text, QStringLiteral("当前没有选中任何数据，请先选中数据再进行操作！"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE barid = 'A1'")), 1);
    }

    void modifyAndAdd()
    {
        vktest::TestMainContext main(m_ms, QStringLiteral("admin"));
        w_PageList_BookCollection page(&main);
        // No row is current yet, so modify only shows a notice.
        page.Pagelist_modi();
        QCOMPARE(m_boxes.last().text, QStringLiteral("没有选择记录！"));

        // A double click opens the copy for modify; a save reloads the page.
        QString opened;
        // Plays the copy dialog: notes which barcode it opened, changes the place, saves and
        // accepts. The save's own result is not checked here.
        m_runner = [&](QDialog *d) {
            auto *dlg = qobject_cast<w_input_bookCollection_Dialog *>(d);
            opened = dlg->bookBarcodeID;
            dlg->ui.lineEdit_sqh->setText(QStringLiteral("I/99"));
            dlg->uf_OKClicked();
            return int(QDialog::Accepted);
        };
        // Rows run A1 to A6, so row 2 is A3.
        table(page)->setCurrentCell(2, 1);
        emit table(page)->cellDoubleClicked(2, 1);
        QCOMPARE(opened, QStringLiteral("A3"));
        // The new place in column 2 shows that the save reloaded the page.
        QCOMPARE(table(page)->item(2, 2)->text(), QStringLiteral("I/99"));

        // A copy that another client stored with a leading U+FEFF is listed
        // and opened by its barcode as stored.
        copy(QStringLiteral("\uFEFFA7"), QStringLiteral("00001"), 1, 0);
        // Reloads the list so the new copy appears; its row is found by the stored barcode,
        // leading character included.
        page.win_PageListBase->Pagelist_Rowcount_Refresh();
        const int marked = int(column(page, 1).indexOf(QStringLiteral("\uFEFFA7")));
        QVERIFY(marked >= 0);
        m_runner = [&](QDialog *d) {
            auto *dlg = qobject_cast<w_input_bookCollection_Dialog *>(d);
            opened = dlg->bookBarcodeID;
            dlg->ui.lineEdit_sqh->setText(QStringLiteral("I/98"));
            // Accepts only if the save succeeded, so a save that could not find the stored barcode
            // leaves the place unchanged.
            return dlg->uf_OKClicked() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        table(page)->setCurrentCell(marked, 1);
        emit table(page)->cellDoubleClicked(marked, 1);
        QCOMPARE(opened, QStringLiteral("\uFEFFA7"));
        // Selected by the hex of the stored bytes, so only the copy with the leading character
        // matches.
        QCOMPARE(m_db->query(QStringLiteral("SELECT place FROM tb_bookstore WHERE HEX(barid) = 'EFBBBF4137'")),
                 (DbRows{{QStringLiteral("I/98")}}));
        // Removes the extra copy so the count below starts again from six.
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore WHERE place = 'I/98'"));

        // An add with a saved copy recounts.
        m_runner = [&](QDialog *d) {
            auto *dlg = qobject_cast<w_input_bookCollection_Dialog *>(d);
            if (dlg->openType != 1)
                return int(QDialog::Rejected);
            m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                      "VALUES ('A0', 1, 'I/1', '00001', 1, 0)"));
            dlg->modified = true;
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(page.ui.pushButton_new, Qt::LeftButton);
        QCOMPARE(page.win_PageListBase->ui.label_rowcount->text(), QStringLiteral("共7条记录"));
        // A0 sorts before A1, so it takes the first row.
        QCOMPARE(table(page)->item(0, 1)->text(), QStringLiteral("A0"));
    }

    // The copy dialog's message line, which the copies are registered by,
    // shows its whole text, also when the notice of a dropped scan or of
    // keys typed during the work follows the longest words it shows.
    void copyDialogMessageLineShowsItsWholeText_data()
    {
        QTest::addColumn<QString>("shown");
        // Each kind of input the dialog drops is paired with the longest text the message line
        // holds before the notice is added.
        QTest::addColumn<int>("dropped");   // 0: a scan, 1: a scan at an open box, 2: keys typed by hand
        const QString none = QStringLiteral("没有相关数据，请先编目相关数据(按回车键编目)！");
        QTest::newRow("scan after no record") << none << 0;
        QTest::newRow("scan at a box after no record") << none << 1;
        QTest::newRow("keys after no record") << none << 2;
        QTest::newRow("scan at a box after a batch") << QStringLiteral("共100本图书典藏成功！") << 1;
    }
    void copyDialogMessageLineShowsItsWholeText()
    {
        QFETCH(QString, shown);
        QFETCH(int, dropped);
        vktest::TestMainContext main(m_ms, QStringLiteral("admin"));
        QWidget page;
        // Opened for adding with no barcode, under a plain widget as its parent. It is shown and
        // exposed so the line is laid out at its real width before the check.
        w_input_bookCollection_Dialog dlg(1, QString(), &main, &page);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Returns an empty text when the whole message stays visible, otherwise a description that
        // becomes the failure message.
        const QString fault = vktest::messageLineFault(&dlg, dlg.ui.label_msg, shown, dropped);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A copy edit that meets the copy's row held by another operation past
    // the lock wait changes nothing, and the clerk reads that the copy is in
    // use, not only that the edit failed; on a long connection too. Once the
    // row is free the same edit goes in.
    void modifyBehindAHeldCopy_data()
    {
        // A long connection is opened once with Conn() and kept, while short connections are
        // opened for each statement. Both must report the held row the same way.
        QTest::addColumn<bool>("longConnection");
        QTest::newRow("short connections") << false;
        QTest::newRow("long connection") << true;
    }
    void modifyBehindAHeldCopy()
    {
        QFETCH(bool, longConnection);
        auto ms = std::make_shared<MSSQL>(m_db->settings(longConnection));
        // A 1-second lock wait keeps the blocked save short.
        ms->lockWaitSeconds = 1;
        if (longConnection)
            ms->Conn();
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        w_PageList_BookCollection page(&main);
        // Stays empty until the dialog runs, so comparing against false proves the save ran and
        // failed rather than never ran.
        std::optional<bool> saved;
        m_runner = [&](QDialog *d) {
            auto *dlg = qobject_cast<w_input_bookCollection_Dialog *>(d);
            dlg->ui.lineEdit_sqh->setText(QStringLiteral("I/77"));
            saved = dlg->uf_OKClicked();
            return int(*saved ? QDialog::Accepted : QDialog::Rejected);
        };
        const int row = int(column(page, 1).indexOf(QStringLiteral("A1")));
        QVERIFY(row >= 0);
        table(page)->setCurrentCell(row, 1);
        {
            // A1's row stays locked by another connection only inside this block, so the first
            // double click meets the lock and the second, after the block, does not.
            const vktest::HeldRows held(*m_db,
                                        QStringLiteral("SELECT barid FROM tb_bookstore WHERE barid = 'A1' FOR UPDATE"));
            QCOMPARE(held.count(), 1);
            emit table(page)->cellDoubleClicked(row, 1);
        }
        QCOMPARE(saved, std::optional<bool>(false));
        QCOMPARE(m_boxes.size(), 1);
        // The one notice says the copy is in use, not only that the modify failed, and the place
        // is still 'I/1'.
        QCOMPARE(m_boxes.first().text, QStringLiteral("书籍典藏信息修改失败！该复本正被其他操作占用，请稍后重试！"));
        QCOMPARE(m_db->query(QStringLiteral("SELECT place FROM tb_bookstore WHERE barid = 'A1'")),
                 (DbRows{{QStringLiteral("I/1")}}));

        saved.reset();
        // The same row and the same edit, now with the row free: the save succeeds and the place
        // changes.
        emit table(page)->cellDoubleClicked(row, 1);
        QCOMPARE(saved, std::optional<bool>(true));
        QCOMPARE(m_db->query(QStringLiteral("SELECT place FROM tb_bookstore WHERE barid = 'A1'")),
                 (DbRows{{QStringLiteral("I/77")}}));
        // The long connection opened by Conn() is closed before the test ends.
        if (longConnection)
            ms->connect->close();
    }
};

// Builds the test program's main, which runs every private slot in turn and every row of each data
// function.
QTEST_MAIN(TestListPage)
#include "tst_holdings_list_page.moc"
