// The statistics pages on a library database, offscreen: current loans with
// the return from the list (with and without the desk, refusals, the mend for
// a count other than 1, a commit whose answer was lost, a scan that meets
// it), the circulation
// log's values per kind and its delete
// summaries, the location filter and the whole-day date search of both, and
// their text exports.
#include "../circulation/circ_fixture.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/listexport.h"
#include "dictionary/analysis_queries.h"
#include "dictionary/w_PageList_Analysis_borrow.h"
#include "dictionary/w_PageList_Analysis_borrowed.h"
#include "dicttest.h"
#include "faultyconnection.h"
#include "heldtable.h"
#include "hookedconnection.h"
#include "legacykeys.h"
#include "testmaincontext.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <atomic>

using namespace dicttest;

namespace {

// The desk's operation log as the pages see it.
class FakeDesk : public QWidget, public w_DeskLog {
public:
    // One entry the desk log received; unconfirmed is set only by uf_addUnconfirmedLog, and
    // success is false for both unconfirmed and dropped-scan entries.
    struct Row {
        bool success;
        QString operation, kind, barcode, note;
        bool unconfirmed = false;
    };
    QList<Row> rows;
    void uf_addOperationLog(bool success, const QString &operation, const QString &kindText, const QString &barcode,
                            const QString &note) override
    {
        // Entries are prepended, so rows.at(0) and rows.first() are always the newest entry, which
        // is what the tests read after each action.
        rows.prepend({success, operation, kindText, barcode, note});
    }
    void uf_addUnconfirmedLog(const QString &operation, const QString &kindText, const QString &barcode,
                              const QString &note) override
    {
        rows.prepend({false, operation, kindText, barcode, note, true});
    }
    void uf_addDroppedScanLog(const QString &operation, const QString &kindText, const QString &code,
                              const QString &note, const QDateTime &) override
    {
        // A dropped scan is kept like a failed operation, with the scanned code in barcode; its
        // time is not kept.
        rows.prepend({false, operation, kindText, code, note});
    }
};

// Answers yes to every circulation question and records its text; installed once for the whole
// case and emptied in init.
class YesPrompter : public CirculationPrompter {
public:
    QStringList asked;
    bool confirm(Question, const QString &text) override
    {
        asked << text;
        return true;
    }
};

// What the list's statements meet from the moment the test says so: refused
// all, or only the list's count.
enum class Refuse { Nothing, Counts, Everything };

// A file that cannot be opened reads as "<missing>", so a comparison against an expected empty
// file cannot pass by accident.
QString fileText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// m_lib is the shared library database, reset before each test; m_ms is the connection most pages
// use, while tests that inject faults or move the port build their own MSSQL.
class TestAnalysis : public QObject {
    Q_OBJECT
    std::unique_ptr<circtest::Library> m_lib;
    std::shared_ptr<MSSQL> m_ms;
    std::shared_ptr<YesPrompter> m_prompter;
    // Export files land here and go away with the test object.
    QTemporaryDir m_dir;

    // A loan due far ahead, lent at `when` (server time text).
    void lend(const QString &bar, const QString &rd, const QString &when = QStringLiteral("2026-03-01 09:00:00"))
    {
        // The due date is far ahead and the renewal count 0; the copy's status is set to 0
        // alongside the loan, which legacyKeysReturnedFromTheList undoes (status 1, loan deleted)
        // to mimic a return made elsewhere.
        m_lib->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                   "VALUES (%s, %s, %s, '2099-01-01 00:00:00', 0, 'desk')"),
                    {bar, rd, when});
        m_lib->exec(QStringLiteral("UPDATE tb_bookstore SET status = 0 WHERE barid = %s"), {bar});
    }
    void logRow(const QString &bar, int kind, const QString &rd = QStringLiteral("R1"),
                const QString &when = QStringLiteral("2026-03-01 09:00:00"))
    {
        // Writes a lending entry to the circulation log; kind 1, 2 and 3 show as 书籍, 期刊 and 物品 in
        // logValuesPerKind.
        m_lib->exec(QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                                   "VALUES ('借出操作', %s, %s, %s, %s, 'desk')"),
                    {when, rd, bar, kind});
    }
    static QTableWidget *table(w_PageListHost &page, w_PageListBase *pager) { return pager->ui.tableWidget; }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_lib = std::make_unique<circtest::Library>(QStringLiteral("analysis"));
        m_ms = std::make_shared<MSSQL>(m_lib->db().settings());
        m_prompter = std::make_shared<YesPrompter>();
        // The prompter stays installed for every test; cleanupTestCase removes it before the
        // connection and library go.
        setCirculationPrompter(m_prompter);
        // A periodical copy for the log's second kind.
        m_lib->exec(QStringLiteral("INSERT INTO tb_infomagz (qk_id, qk_name) VALUES (1, '读者文摘')"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_magzcollect (clt_id, qk_id, clt_price) VALUES (1, 1, 8.50)"));
    }
    void cleanupTestCase()
    {
        setCirculationPrompter(nullptr);
        clearSaveFileChooser();
        // The connection built from the library's settings is dropped before the library itself.
        m_ms.reset();
        m_lib.reset();
    }
    void init()
    {
        // The reset runs before M1 is re-inserted, so the copy always meets a freshly reset
        // library.
        m_lib->reset();
        m_lib->exec(QStringLiteral("DELETE FROM tb_magzstore"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_magzstore (barid, clt_id, place, store, status, state, is_bound) "
                                   "VALUES ('M1', 1, 'Z/1', '00001', 1, 0, 0)"));
        m_prompter->asked.clear();
    }

    // ---- current loans ------------------------------------------------------

    void loansListAndReturnWithoutDesk()
    {
        Boxes boxes;
        lend(QStringLiteral("B1"), QStringLiteral("R1"));
        lend(QStringLiteral("B2"), QStringLiteral("R2"), QStringLiteral("2026-03-02 09:00:00"));
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // The loans page has 19 columns; the export test counts the same 19 fields per line.
        QCOMPARE(t->columnCount(), 19);
        QCOMPARE(t->horizontalHeaderItem(7)->text(), QStringLiteral("读者姓名"));
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2"}));
        QCOMPARE(column(t, 1), (QStringList{"书籍", "书籍"}));
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("红楼梦"));
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("25.00元"));
        QCOMPARE(t->item(0, 9)->text(), QStringLiteral("2026-03-01"));
        QCOMPARE(t->item(0, 10)->text(), QStringLiteral("2099-01-01"));
        QCOMPARE(t->item(0, 11)->text(), QStringLiteral("0"));
        // A reader with no sex stored shows as an empty cell, not as text.
        QCOMPARE(t->item(0, 8)->text(), QString());   // NULL sex

        // Nothing selected yet: no database work.
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        // With no current row the return stops at one box and touches no table.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("没有选择记录！")});

        boxes.clear();
        // Any column of the row selects it; column 2 is the title.
        t->setCurrentCell(0, 2);
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("归还成功")});
        // A return both deletes the loan and adds a 归还操作 entry to the log, then the list is read
        // again so only B2 remains.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1'")), 0);
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed WHERE zl_id = 'B1' "
                                              "AND logname = '归还操作'")),
                 1);
        QCOMPARE(column(t, 0), QStringList{"B2"});   // recounted
    }

    // A change of the material kind whose list cannot be read (another desk
    // holds the periodicals' loans past the lock wait, a short one here)
    // changes nothing: the kind box, the columns and the search are the
    // books' again, so that the next search reads the books' loans.
    void kindChangeThatCannotReadKeepsTheKind()
    {
        Boxes boxes;
        lend(QStringLiteral("B1"), QStringLiteral("R1"));
        lend(QStringLiteral("B2"), QStringLiteral("R2"), QStringLiteral("2026-03-02 09:00:00"));
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2"}));
        // The lock wait drops to 1 s so the held table fails the read quickly; the guard restores
        // it even when a check returns early.
        const int lockWait = m_ms->lockWaitSeconds;
        const auto back = qScopeGuard([&] { m_ms->lockWaitSeconds = lockWait; });
        m_ms->lockWaitSeconds = 1;
        {
            // The table is held only for this block: the kind change runs while it is held, and
            // leaving the block releases it before the checks.
            vktest::TableHeld held(m_lib->db(), QStringLiteral("tb_magzborrow"));
            page.ui.comboBox_kind->setCurrentIndex(page.ui.comboBox_kind->findText(QStringLiteral("期刊")));
        }
        // Exactly one box: the failure message, with error detail after its fixed start.
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.last().startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                 qPrintable(boxes.last()));
        QCOMPARE(page.ui.comboBox_kind->currentText(), QStringLiteral("书籍"));
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2"}));

        // The search after the failed change returns only B2 as 书籍, proving it still reads the
        // books' loans.
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(QStringLiteral("资料编号")));
        page.ui.lineEdit_whereStr->setText(QStringLiteral("B2"));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(column(t, 0), QStringList{"B2"});
        QCOMPARE(column(t, 1), QStringList{"书籍"});
    }

    // A return that spent its whole bound by its commit: the recount has a
    // bound of its own and shows the loan gone. A recount that cannot be made
    // (no connection any more) says that the return stands; the returned row
    // leaves the list all the same.
    void recountAfterTheReturnIsNoPartOfIt()
    {
        Boxes boxes;
        lend(QStringLiteral("B1"), QStringLiteral("R1"));
        lend(QStringLiteral("B2"), QStringLiteral("R2"), QStringLiteral("2026-03-02 09:00:00"));
        lend(QStringLiteral("B3"), QStringLiteral("R2"), QStringLiteral("2026-03-03 09:00:00"));
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        {
            // While spent lives the return's commit is counted; one commit and a list showing B2
            // and B3 mean the recount ran under a bound of its own.
            const circtest::BoundSpentAtCommit spent;
            t->setCurrentCell(0, 2);
            QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
            QCOMPARE(spent.commits, 1);
        }
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("归还成功")});
        QCOMPARE(column(t, 0), (QStringList{"B2", "B3"}));

        boxes.clear();
        const int port = m_ms->port;
        // The hook moves the port only after the commit, so the return succeeds but the recount
        // cannot connect; hook and port are put back straight after the click.
        setDeskCommittedHook([this] { m_ms->port = 1; });   // nothing listens there
        t->setCurrentCell(1, 2);
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        setDeskCommittedHook({});
        m_ms->port = port;
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B3'")), 0);
        const QStringList texts = boxes.texts();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], QStringLiteral("归还成功"));
        const QString words = QStringLiteral("本次归还已完成，当前外借列表未能刷新，请稍后点击“刷新”！");
        // The second box carries the fixed words and then more text, the error's detail.
        QVERIFY2(texts[1].startsWith(words) && texts[1].size() > words.size(), qPrintable(texts[1]));
        // Row 1 (B3) leaves the list without a recount; B2 stays.
        QCOMPARE(column(t, 0), QStringList{"B2"});
    }

    // A recount that fails after a committed return: the returned loan's row
    // leaves the list by its barcode as stored, and a look-alike twin's row
    // stays, whether every read failed or only the count (the page is then
    // not read either); no other row goes with it.
    void returnedRowLeavesAFailedRecount_data()
    {
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("twin");
        QTest::addColumn<bool>("countOnly");
        // Each legacy key gives three rows: legacy spelling returned beside its plain twin, plain
        // returned beside the legacy one, and legacy returned with only the count refused.
        for (const vktest::LegacyKey &k : vktest::legacyKeys(QStringLiteral("X"), QLatin1Char('5'))) {
            QTest::addRow("%s returned, nothing read again", k.name) << k.legacy << k.plain << false;
            QTest::addRow("plain returned beside %s, nothing read again", k.name) << k.plain << k.legacy << false;
            QTest::addRow("%s returned, the count refused", k.name) << k.legacy << k.plain << true;
        }
    }
    void returnedRowLeavesAFailedRecount()
    {
        QFETCH(QString, returned);
        QFETCH(QString, twin);
        QFETCH(bool, countOnly);
        Boxes boxes;
        m_lib->addCopy(returned);
        m_lib->addCopy(twin);
        lend(twin, QStringLiteral("R2"), QStringLiteral("2026-03-01 09:00:00"));
        lend(returned, QStringLiteral("R1"), QStringLiteral("2026-03-02 09:00:00"));
        lend(QStringLiteral("B3"), QStringLiteral("R2"), QStringLiteral("2026-03-03 09:00:00"));
        auto ms = std::make_shared<MSSQL>(m_lib->db().settings(true));
        const std::shared_ptr<DbConnection> real = ms->Conn();
        const auto refuse = std::make_shared<std::atomic<Refuse>>(Refuse::Nothing);
        // The hook runs before each statement on the real connection and refuses it by throwing
        // DbError; refuse is a shared atomic so the post-commit hook can change it later.
        ms->connect = std::make_shared<vktest::HookedConnection>(real, [refuse](const QString &sql) {
            if (*refuse == Refuse::Everything
                || (*refuse == Refuse::Counts && sql.contains(QStringLiteral("count(*)"), Qt::CaseInsensitive)))
                throw DbError(QStringLiteral("statement refused"));
        });
        vktest::TestMainContext main(ms);
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        QCOMPARE(column(t, 0), (QStringList{twin, returned, QStringLiteral("B3")}));

        // The refusal starts only once the return is committed, so the return itself runs normally
        // and only the recount meets refused statements.
        setDeskCommittedHook([&] {
            *refuse = countOnly ? Refuse::Counts : Refuse::Everything;
        });
        const auto unhook = qScopeGuard([] { setDeskCommittedHook({}); });
        // Row 1 is the returned copy, lent second by bor_date.
        t->setCurrentCell(1, 0);
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        real->close();
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT zl_id FROM tb_bookborrow ORDER BY bor_date")),
                 (DbRows{{twin}, {QStringLiteral("B3")}}));
        const QStringList texts = boxes.texts();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], QStringLiteral("归还成功"));
        // The box joins the fixed words directly with the DbError message.
        QCOMPARE(texts[1], QStringLiteral("本次归还已完成，当前外借列表未能刷新，请稍后点击“刷新”！statement refused"));
        // Only the row whose barcode matches the stored text goes; the twin's look-alike row
        // stays.
        QCOMPARE(column(t, 0), (QStringList{twin, QStringLiteral("B3")}));
    }

    // The return opens its connection inside its bound: a server that takes
    // the connection and never answers it (a port that listens and says
    // nothing) ends the return within the bound (shortened here), with the
    // box saying that nothing was done, not after the client's own connect
    // time-out of 15 s.
    void returnOpensItsConnectionWithinItsBound()
    {
        Boxes boxes;
        lend(QStringLiteral("B1"), QStringLiteral("R1"));
        auto ms = std::make_shared<MSSQL>(m_lib->db().settings());
        vktest::TestMainContext main(ms);
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        QCOMPARE(column(t, 0), QStringList{"B1"});
        // The silent server accepts the TCP connection and never answers; the port changes after
        // the list was read, so only the return meets it.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        ms->port = silent.serverPort();
        // The bound is 2 s for this test and set back to 0 by the guard.
        setDeskActionBound(std::chrono::seconds(2));
        const auto boundBack = qScopeGuard([] { setDeskActionBound(std::chrono::milliseconds(0)); });
        t->setCurrentCell(0, 0);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        const qint64 elapsed = timer.elapsed();
        // 10 s sits above the 2 s bound with margin yet below the client's 15 s connect time-out.
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        QCOMPARE(boxes.records.size(), 1);
        QVERIFY2(boxes.last().startsWith(QStringLiteral("数据库连接失败，本次归还没有执行，可以重新操作！")),
                 qPrintable(boxes.last()));
        // Nothing was done: the loan is still there and the list unchanged.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1'")), 1);
        QCOMPARE(column(t, 0), QStringList{"B1"});
    }

    void returnWithDeskAndRefusals()
    {
        Boxes boxes;
        lend(QStringLiteral("B1"), QStringLiteral("R1"), QStringLiteral("2026-03-01 09:00:00"));
        lend(QStringLiteral("B2"), QStringLiteral("R2"), QStringLiteral("2026-03-01 09:01:00"));
        lend(QStringLiteral("B20"), QStringLiteral("R1"), QStringLiteral("2026-03-01 09:02:00"));
        // The clerk sees every location (right 2100) but may not work on 00002.
        m_lib->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, 2100, 1)"));
        // The page runs as user desk, the clerk given right 2100 above, with FakeDesk receiving
        // every outcome.
        vktest::TestMainContext main(m_ms, QStringLiteral("desk"));
        FakeDesk desk;
        main.embedded_borrow = &desk;
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2", "B20"}));

        // A double click returns at once.
        t->setCurrentCell(0, 0);
        // The signal is emitted directly; the row was made current first.
        emit t->cellDoubleClicked(0, 0);
        QCOMPARE(boxes.last(), QStringLiteral("归还成功"));
        QCOMPARE(desk.rows.size(), 1);
        QVERIFY(desk.rows.at(0).success);
        QCOMPARE(desk.rows.at(0).operation, QStringLiteral("归还操作"));
        QCOMPARE(desk.rows.at(0).kind, QStringLiteral("书籍"));
        QCOMPARE(desk.rows.at(0).barcode, QStringLiteral("B1"));
        // The success note names the reader and the barcode in a fixed sentence.
        QCOMPARE(desk.rows.at(0).note, QStringLiteral("编号为R1的读者归还了编号为B1的书籍资料"));
        QCOMPARE(column(t, 0), (QStringList{"B2", "B20"}));

        struct Refusal {
            const char *name;
            int row;
            std::function<void()> arrange;
            QString message;
        };
        // Three refusals on the list as it now stands (B2, B20): B2's loan deleted behind the
        // list, B20 at location 5002, and B20 after a sub-right row with allow 0; the location
        // case checks no message text.
        const QList<Refusal> refusals{
            {"not on loan", 0,
             [this] { m_lib->exec(QStringLiteral("DELETE FROM tb_bookborrow WHERE zl_id = 'B2'")); },
             QStringLiteral("当前编号为B2的书籍资料未被借出，操作已被取消！")},
            {"location 5002", 1, [] {}, QString()},
            {"sub-right 2520 cleared", 1,
             [this] {
                 m_lib->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) "
                                            "VALUES (2, 1025, 2520, 0)"));
             },
             QStringLiteral("当前用户没有权限进行归还操作，请与管理员联系！")},
        };
        // Each refusal must give one 警告 box and a failed desk entry whose barcode is the row's and
        // whose note is the box text, leaving the list as it was.
        for (const Refusal &r : refusals) {
            boxes.clear();
            r.arrange();
            const QStringList before = column(t, 0);
            t->setCurrentCell(r.row, 0);
            const QString bar = t->item(r.row, 0)->text();
            QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
            QCOMPARE(boxes.records.size(), 1);
            QCOMPARE(boxes.records.at(0).title, QStringLiteral("警告"));
            if (!r.message.isEmpty())
                QCOMPARE(boxes.last(), r.message);
            QVERIFY2(!desk.rows.at(0).success, r.name);
            QCOMPARE(desk.rows.at(0).barcode, bar);
            QCOMPARE(desk.rows.at(0).note, boxes.last());
            QCOMPARE(column(t, 0), before);   // the list as it was
        }
        // B20 is still on loan after both refusals; the desk has one success and three refusals.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B20'")), 1);
        QCOMPARE(desk.rows.size(), 4);
    }

    // The next barcode scanned into the search field while a return from the
    // list runs: the scan is dropped whole, leaves its red row in the desk's
    // log above the return's, and the status line asks for it again.
    void scanMeetingAReturnLeavesARow()
    {
        Boxes boxes;
        // A fixed clock makes the keys look as if they came together, the way a scanner sends
        // them.
        InputClock::setOverride(1000000);   // the keys come together, at a scanner's pace
        const auto clockBack = qScopeGuard([] { InputClock::clearOverride(); });
        lend(QStringLiteral("B1"), QStringLiteral("R1"));
        vktest::TestMainContext main(m_ms, QStringLiteral("desk"));
        FakeDesk desk;
        main.embedded_borrow = &desk;
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        t->setCurrentCell(0, 0);
        QLineEdit *search = page.ui.lineEdit_whereStr;
        // The keys are queued, so they arrive only when an event loop turns, which is inside the
        // return started by click() below.
        for (const QChar c : QStringLiteral("B9\n"))
            QMetaObject::invokeMethod(
                search,
                [search, c] {
                    const bool enter = c == QLatin1Char('\n');
                    QTest::sendKeyEvent(QTest::Click, search, enter ? Qt::Key_Return : Qt::Key(c.unicode()),
                                        enter ? QStringLiteral("\r") : QString(c), Qt::NoModifier);
                },
                Qt::QueuedConnection);
        page.ui.pushButton_return->click();
        QCOMPARE(boxes.last(), QStringLiteral("归还成功"));
        // The dropped scan is the newest entry (index 0), above the return's success at index 1.
        QCOMPARE(desk.rows.size(), 2);
        QVERIFY(!desk.rows.at(0).success);
        QCOMPARE(desk.rows.at(0).operation, QStringLiteral("归还操作"));
        QCOMPARE(desk.rows.at(0).barcode, QStringLiteral("B9"));
        QCOMPARE(desk.rows.at(0).note, QStringLiteral("本次扫描已忽略，请重新扫描！"));
        QVERIFY(desk.rows.at(1).success);
        QCOMPARE(desk.rows.at(1).barcode, QStringLiteral("B1"));
        QCOMPARE(main.statusMessages.last(), QStringLiteral("本次扫描已忽略，请重新扫描！"));
        // The dropped scan leaves the search field empty.
        QCOMPARE(search->text(), QString());
    }

    // Copies kept under the spellings of an earlier client (full width, a
    // zero-width space, a TAB, a combining mark, a ligature), beside their
    // folded twins (on loan to another reader) and without them: each is
    // returned from its own row; the twin's loan stays, and the desk row and
    // the log name the stored barcode. A row whose copy was returned at a
    // desk after the list was read is refused as not on loan, the twin
    // untouched, whichever of the two spellings the row shows.
    void legacyKeysReturnedFromTheList_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("twin");
        QTest::addColumn<bool>("returnedElsewhere");
        // Four rows per legacy key: beside its twin, alone, and a row returned elsewhere shown in
        // each of the two spellings.
        for (const vktest::LegacyKey &k : vktest::legacyKeys(QStringLiteral("X"), QLatin1Char('5'))) {
            QTest::addRow("%s beside its twin", k.name) << k.legacy << k.plain << false;
            QTest::addRow("%s alone", k.name) << k.legacy << QString() << false;
            QTest::addRow("%s row returned elsewhere", k.name) << k.legacy << k.plain << true;
            QTest::addRow("plain row returned elsewhere, %s twin", k.name) << k.plain << k.legacy << true;
        }
    }
    void legacyKeysReturnedFromTheList()
    {
        QFETCH(QString, copy);
        QFETCH(QString, twin);
        QFETCH(bool, returnedElsewhere);
        Boxes boxes;
        m_lib->setRoleValue(1, 1013, QStringLiteral("0.01"));   // a charge row for the return
        m_lib->addCopy(copy);
        lend(copy, QStringLiteral("R1"), QStringLiteral("2026-03-01 09:00:00"));
        if (!twin.isEmpty()) {
            m_lib->addCopy(twin);
            lend(twin, QStringLiteral("R2"), QStringLiteral("2026-03-01 09:01:00"));
        }
        vktest::TestMainContext main(m_ms, QStringLiteral("desk"));
        FakeDesk desk;
        main.embedded_borrow = &desk;
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // The row is found by the exact stored text, so a legacy spelling and its twin are
        // separate rows.
        const int row = int(column(t, 0).indexOf(copy));
        QVERIFY(row >= 0);
        // The loan goes after the page was read, so the row is still on screen while its copy is
        // no longer out.
        if (returnedElsewhere) {
            m_lib->exec(QStringLiteral("DELETE FROM tb_bookborrow WHERE zl_id = %s"), {copy});
            m_lib->exec(QStringLiteral("UPDATE tb_bookstore SET status = 1 WHERE barid = %s"), {copy});
        }
        t->setCurrentCell(row, 0);
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        // In every case the desk entry carries the stored spelling, not a folded one.
        QCOMPARE(desk.rows.first().barcode, copy);
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT zl_id, rd_id FROM tb_bookborrow")),
                 (twin.isEmpty() ? DbRows{} : DbRows{{twin, QStringLiteral("R2")}}));
        if (returnedElsewhere) {
            // The box names the copy through visibleKeyText(copy), not through the raw stored
            // text.
            const QString notLent = QStringLiteral("当前编号为") + visibleKeyText(copy)
                                    + QStringLiteral("的书籍资料未被借出，操作已被取消！");
            QCOMPARE(boxes.texts(), QStringList{notLent});
            QVERIFY(!desk.rows.first().success);
            // A refused return leaves no charge row and no log entry.
            QCOMPARE(m_lib->scalar(QStringLiteral("SELECT count(*) FROM tb_account")), qint64(0));
            QCOMPARE(m_lib->scalar(QStringLiteral("SELECT count(*) FROM tb_borrowed")), qint64(0));
            return;
        }
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("归还成功")});
        // Only the start is compared, since the charge text follows it.
        QVERIFY2(desk.rows.first().note.startsWith(QStringLiteral("编号为R1的读者归还了编号为") + visibleKeyText(copy)
                                                   + QStringLiteral("的书籍资料已从余额中扣除租金")),
                 qPrintable(desk.rows.first().note));
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT zl_id, rd_id FROM tb_account")),
                 (DbRows{{copy, QStringLiteral("R1")}}));
        QCOMPARE(m_lib->db().query(QStringLiteral("SELECT zl_id FROM tb_borrowed WHERE logname = '归还操作'")),
                 (DbRows{{copy}}));
        QCOMPARE(column(t, 0), twin.isEmpty() ? QStringList{} : QStringList{twin});
    }

    // A return from the list whose commit goes unanswered is checked on the
    // server, as at the desk: recorded (success), not recorded (its red text),
    // or not known (未确认). The broken long connection drops the client to
    // short connections.
    void returnWithLostCommitAnswer_data()
    {
        // The fault mode travels as int and is cast back to FaultyConnection::Commit in the test.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("checkPossible");
        QTest::addColumn<QString>("outcome");
        using C = vktest::FaultyConnection::Commit;
        // Held with the check possible ends as 失败 like a rolled-back commit; held with no check
        // possible is 未确认.
        QTest::newRow("recorded") << int(C::LostAfterCommit) << true << QStringLiteral("成功");
        QTest::newRow("not recorded") << int(C::LostAfterRollback) << true << QStringLiteral("失败");
        QTest::newRow("ended by the check") << int(C::Held) << true << QStringLiteral("失败");
        QTest::newRow("not known") << int(C::Held) << false << QStringLiteral("未确认");
    }
    void returnWithLostCommitAnswer()
    {
        QFETCH(int, fault);
        QFETCH(bool, checkPossible);
        QFETCH(QString, outcome);
        Boxes boxes;
        lend(QStringLiteral("B1"), QStringLiteral("R1"));
        lend(QStringLiteral("B2"), QStringLiteral("R2"), QStringLiteral("2026-03-02 09:00:00"));
        auto ms = std::make_shared<MSSQL>(m_lib->db().settings(true));
        const std::shared_ptr<DbConnection> real = ms->Conn();
        ms->connect = std::make_shared<vktest::FaultyConnection>(real, vktest::FaultyConnection::Commit(fault));
        vktest::TestMainContext main(ms, QStringLiteral("desk"));
        FakeDesk desk;
        main.embedded_borrow = &desk;
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2"}));
        // The port moves after the list was read, so only the check after the lost commit finds no
        // server.
        if (!checkPossible)
            ms->port = 1;   // nothing listens there: no connection for the check
        t->setCurrentCell(0, 0);
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        real->close();
        QCOMPARE(boxes.records.size(), 1);
        QCOMPARE(desk.rows.size(), 1);
        const FakeDesk::Row &row = desk.rows.first();
        QCOMPARE(row.barcode, QStringLiteral("B1"));
        QCOMPARE(row.operation, QStringLiteral("归还操作"));
        const qint64 onLoan = m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1'"));
        // On success the list is recounted and the client has left the long connection.
        if (outcome == QStringLiteral("成功")) {
            QCOMPARE(boxes.last(), QStringLiteral("归还成功"));
            QVERIFY(row.success);
            QCOMPARE(row.note, QStringLiteral("编号为R1的读者归还了编号为B1的书籍资料"));
            QCOMPARE(onLoan, 0);
            QCOMPARE(column(t, 0), QStringList{"B2"});   // recounted
            QVERIFY(!ms->LongConnection);
            return;
        }
        QCOMPARE(boxes.records.first().title, QStringLiteral("警告"));
        QCOMPARE(row.note, boxes.last());
        QVERIFY(!row.success);
        // On every other outcome the loan stays, the list is unchanged, and the desk note equals
        // the 警告 box text.
        QCOMPARE(onLoan, 1);
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2"}));
        if (outcome == QStringLiteral("失败")) {
            QVERIFY(!row.unconfirmed);
            // The note is the fixed words followed directly by the server's error text.
            QCOMPARE(row.note, QStringLiteral("数据库连接中断，经核对本次归还没有完成，可以重新操作！"
                                              "Lost connection to MySQL server during query"));
        } else {
            QVERIFY(row.unconfirmed);
            QVERIFY2(row.note.startsWith(QStringLiteral("数据库连接中断，无法确认操作是否已完成")), qPrintable(row.note));
        }
        // Whatever the outcome, the broken commit leaves the client on short connections.
        QVERIFY(!ms->LongConnection);
    }

    void loansLocationFilterAndDates()
    {
        lend(QStringLiteral("B1"), QStringLiteral("R1"), QStringLiteral("2026-03-05 00:00:00"));
        lend(QStringLiteral("B2"), QStringLiteral("R1"), QStringLiteral("2026-03-06 23:59:59"));
        lend(QStringLiteral("B20"), QStringLiteral("R2"), QStringLiteral("2026-03-06 12:00:00"));
        vktest::TestMainContext main(m_ms, QStringLiteral("desk"));   // no right 2100: 00001 and 00003 only
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2"}));
        QCOMPARE(page.win_PageListBase->mli_count, 2);

        // Index 5 is a date column: the compare box switches to 介于区间, the text field hides and the
        // date boxes show.
        page.ui.comboBox_whereStr->setCurrentIndex(5);   // 借出日期
        QCOMPARE(page.ui.comboBox_compare->currentText(), QStringLiteral("介于区间"));
        QVERIFY(page.ui.lineEdit_whereStr->isHidden());
        QVERIFY(!page.ui.dateEdit_start->isHidden());
        // A start equal to the end covers that whole day: B2 at 23:59:59 is found, B20 is outside
        // the user's locations and B1 is on 3-05.
        page.ui.dateEdit_start->setDate(QDate(2026, 3, 6));
        page.ui.dateEdit_end->setDate(QDate(2026, 3, 6));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QCOMPARE(column(t, 0), QStringList{"B2"});   // the last second of the day included
        // A start after the end is refused by name; the last search stays.
        {
            Boxes boxes;
            page.ui.dateEdit_start->setDate(QDate(2026, 3, 7));
            QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("开始日期不能晚于结束日期！")});
            QCOMPARE(column(t, 0), QStringList{"B2"});
        }

        // A refresh keeps the search.
        QTest::mouseClick(page.ui.pushButton_refresh, Qt::LeftButton);
        QCOMPARE(column(t, 0), QStringList{"B2"});

        // Index 0 with empty text and Return in the field searches everything again: both visible
        // loans come back.
        page.ui.comboBox_whereStr->setCurrentIndex(0);
        page.ui.lineEdit_whereStr->setText(QString());
        QTest::keyClick(page.ui.lineEdit_whereStr, Qt::Key_Return);
        QCOMPARE(t->rowCount(), 2);
    }

    void returnOfTheLastRowStepsBack()
    {
        Boxes boxes;
        // Nine loans on consecutive days with page size 4 give pages of 4, 4 and 1, so page 3
        // holds only B9.
        for (int i = 1; i <= 9; ++i)
            lend(QStringLiteral("B%1").arg(i), QStringLiteral("R1"), QStringLiteral("2026-03-0%1 09:00:00").arg(i));
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrow page(&main);
        w_PageListBase *pager = page.win_PageListBase;
        pager->mli_pagesize = 4;
        // The recount is needed after changing the page size, before jumping to the last page.
        pager->Pagelist_Rowcount_Refresh();
        pager->Pagelist_LastPage();
        QCOMPARE(pager->mli_pagecurrent, 3);
        QCOMPARE(column(pager->ui.tableWidget, 0), QStringList{"B9"});
        pager->ui.tableWidget->setCurrentCell(0, 0);
        QTest::mouseClick(page.ui.pushButton_return, Qt::LeftButton);
        QCOMPARE(boxes.last(), QStringLiteral("归还成功"));
        // Returning the only row of the last page leaves two pages, so the pager steps back to
        // page 2 (B5 to B8).
        QCOMPARE(pager->mli_pagecurrent, 2);
        QCOMPARE(column(pager->ui.tableWidget, 0), (QStringList{"B5", "B6", "B7", "B8"}));
    }

    // ---- circulation log ----------------------------------------------------

    void logValuesPerKind()
    {
        logRow(QStringLiteral("B1"), 1);
        logRow(QStringLiteral("M1"), 2);
        logRow(QStringLiteral("X1"), 3);
        logRow(QStringLiteral("B2"), 1);
        logRow(QStringLiteral("B3"), 1);
        // B2's copy is renumbered and B3's deleted, so their log rows find no copy: title, price,
        // location and call number come out empty while barcode and kind still come from the log,
        // as for X1, which never had one.
        m_lib->exec(QStringLiteral("UPDATE tb_bookstore SET barid = 'B2-new' WHERE barid = 'B2'"));   // renumbered
        m_lib->exec(QStringLiteral("DELETE FROM tb_bookstore WHERE barid = 'B3'"));                    // deleted
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrowed page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        QCOMPARE(t->columnCount(), 20);
        QVERIFY(t->isColumnHidden(19));
        QVERIFY(qobject_cast<QCheckBox *>(t->cellWidget(0, 0)));
        QCOMPARE(column(t, 12), (QStringList{"B1", "M1", "X1", "B2", "B3"}));
        QCOMPARE(column(t, 13), (QStringList{"红楼梦", "读者文摘", "", "", ""}));
        QCOMPARE(column(t, 14), (QStringList{"书籍", "期刊", "物品", "书籍", "书籍"}));
        // Book prices show with 元, the periodical's as a plain number.
        QCOMPARE(column(t, 15), (QStringList{"25.00元", "8.50", "", "", ""}));
        QCOMPARE(column(t, 16), (QStringList{"00001", "00001", "", "", ""}));
        QCOMPARE(column(t, 17), (QStringList{"I242/1", "Z/1", "", "", ""}));
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("2026-03-01 09:00:00"));
        QCOMPARE(t->item(0, 7)->text(), QStringLiteral("学生"));
        // Hidden column 19 holds a value on every row; it is the one the export leaves out.
        QVERIFY(!t->item(0, 19)->text().isEmpty());

        // 资料名称 searches the kind-dependent title.
        page.ui.comboBox_whereStr->setCurrentIndex(4);
        page.ui.lineEdit_whereStr->setText(QStringLiteral("文摘"));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QCOMPARE(column(t, 12), QStringList{"M1"});

        // A restricted user sees only rows whose copy's home location he may use.
        vktest::TestMainContext clerk(m_ms, QStringLiteral("desk"));
        // The periodical copies move to 00002 before the clerk's page reads, so M1 drops out; rows
        // without a copy are left out for him as well.
        m_lib->exec(QStringLiteral("UPDATE tb_magzstore SET store = '00002'"));
        w_PageList_Analysis_borrowed restricted(&clerk);
        QCOMPARE(column(restricted.win_PageListBase->ui.tableWidget, 12), QStringList{"B1"});
    }

    void logDateSearch()
    {
        logRow(QStringLiteral("B1"), 1, QStringLiteral("R1"), QStringLiteral("2026-03-05 23:59:59"));
        logRow(QStringLiteral("B2"), 1, QStringLiteral("R1"), QStringLiteral("2026-03-06 00:00:00"));
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrowed page(&main);
        // The start box opens on circtest::kToday.
        QCOMPARE(page.ui.dateEdit_start->date(), circtest::kToday);
        page.ui.comboBox_whereStr->setCurrentIndex(1);   // 操作时间
        page.ui.dateEdit_start->setDate(QDate(2026, 3, 4));
        page.ui.dateEdit_end->setDate(QDate(2026, 3, 5));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        // 3-04 to 3-05 includes 23:59:59 on the 5th and excludes midnight of the 6th.
        QCOMPARE(column(page.win_PageListBase->ui.tableWidget, 12), QStringList{"B1"});

        // A reversed range is refused by name, with nothing searched; the last
        // search stays.
        {
            Boxes boxes;
            page.ui.dateEdit_start->setDate(QDate(9999, 12, 31));
            page.ui.dateEdit_end->setDate(QDate(2098, 12, 31));
            // Return in the end box starts the search as the button does.
            QTest::keyClick(page.ui.dateEdit_end, Qt::Key_Return);
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("开始日期不能晚于结束日期！")});
            QCOMPARE(column(page.win_PageListBase->ui.tableWidget, 12), QStringList{"B1"});
        }
        // The boxes begin at the first day both servers compare; a range over
        // everything they can show finds every row.
        for (QDateEdit *box : {page.ui.dateEdit_start, page.ui.dateEdit_end})
            QCOMPARE(box->minimumDate(), QDate(1753, 1, 1));
        // A date before the minimum is clamped to 1753-01-01 by the date box itself.
        page.ui.dateEdit_start->setDate(QDate(1752, 9, 14));
        QCOMPARE(page.ui.dateEdit_start->date(), QDate(1753, 1, 1));
        page.ui.dateEdit_end->setDate(QDate(9999, 12, 31));
        QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        QStringList all = column(page.win_PageListBase->ui.tableWidget, 12);
        // The order is not part of the check, so the barcodes are sorted first.
        all.sort();
        QCOMPARE(all, (QStringList{"B1", "B2"}));
    }

    void logDeleteSummaries()
    {
        Boxes boxes;
        for (int i = 1; i <= 5; ++i)
            logRow(QStringLiteral("B%1").arg(i), 1);
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrowed page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        // Ticks the check box widget in column 0 of a row.
        const auto tick = [t](int row) { qobject_cast<QCheckBox *>(t->cellWidget(row, 0))->setChecked(true); };

        boxes.answer = QMessageBox::Yes;
        // The question comes first; only after Yes does the page find nothing ticked.
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);   // asks first, then nothing ticked
        QCOMPARE(boxes.questions.last().text, QStringLiteral("是否真的删除当前所有被选中的流通日志记录？"));
        QCOMPARE(boxes.last(), QStringLiteral("当前没有选中任何数据，请先选中数据再进行操作！"));

        tick(0);
        boxes.answer = QMessageBox::No;
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        // Answering No deletes nothing: all five rows remain.
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")), 5);

        boxes.answer = QMessageBox::Yes;
        tick(0);
        tick(1);
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        // After the delete the list is read again, so the rows shift up to B3 to B5.
        QCOMPARE(boxes.last(), QStringLiteral("选中的数据删除成功，共有2条被删除成功！"));
        QCOMPARE(column(t, 12), (QStringList{"B3", "B4", "B5"}));

        // The server refuses B4's row.
        m_lib->exec(QStringLiteral("CREATE TRIGGER trg_log_keep BEFORE DELETE ON tb_borrowed FOR EACH ROW "
                                   "BEGIN IF OLD.zl_id = 'B4' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'kept'; "
                                   "END IF; END"));
        tick(0);
        tick(1);
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        QCOMPARE(boxes.records.last().title, QStringLiteral("警告"));
        QCOMPARE(boxes.last(), QStringLiteral("选中的数据中共有1条被删除成功，1条删除失败！"));
        QCOMPARE(column(t, 12), (QStringList{"B4", "B5"}));
        tick(0);
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        QCOMPARE(boxes.last(), QStringLiteral("当前所有被选中的记录均删除失败！"));
        m_lib->exec(QStringLiteral("DROP TRIGGER trg_log_keep"));
    }

    void logDeleteOfTheLastPageStepsBack()
    {
        Boxes boxes;
        // 26 rows at 25 per page give two pages, the second with one row; deleting it steps back
        // to page 1 with its 25 rows.
        for (int i = 1; i <= 26; ++i)
            logRow(QStringLiteral("B%1").arg(i), 1);
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrowed page(&main);
        w_PageListBase *pager = page.win_PageListBase;
        QCOMPARE(pager->mli_pagemax, 2);
        pager->Pagelist_LastPage();
        QTableWidget *t = pager->ui.tableWidget;
        QCOMPARE(t->rowCount(), 1);
        qobject_cast<QCheckBox *>(t->cellWidget(0, 0))->setChecked(true);
        boxes.answer = QMessageBox::Yes;
        QTest::mouseClick(page.ui.pushButton_delete, Qt::LeftButton);
        QCOMPARE(pager->mli_pagecurrent, 1);
        QCOMPARE(t->rowCount(), 25);
    }

    // A search of the log whose page cannot be read (another desk holds the
    // reader roles past the lock wait, a short one here; the search's count
    // reads the log alone) changes nothing: the rows, the figures and the
    // search stay those of the whole log. The table let go, 下页 shows page 2
    // of the whole log under its figures, not the search's rows.
    void logSearchWhosePageFailsKeepsTheList()
    {
        Boxes boxes;
        QStringList all;
        for (int i = 1; i <= 40; ++i) {
            // Odd-numbered rows go to R1 and even ones to R2, so a search for R2 would find 20.
            logRow(QStringLiteral("B%1").arg(i), 1, i % 2 ? QStringLiteral("R1") : QStringLiteral("R2"));
            all << QStringLiteral("B%1").arg(i);
        }
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrowed page(&main);
        w_PageListBase *pager = page.win_PageListBase;
        QTableWidget *t = pager->ui.tableWidget;
        QCOMPARE(column(t, 12), all.mid(0, 25));
        const int lockWait = m_ms->lockWaitSeconds;
        const auto back = qScopeGuard([&] { m_ms->lockWaitSeconds = lockWait; });
        m_ms->lockWaitSeconds = 1;
        {
            // The held reader roles block only the page read; the search's count reads the log
            // alone and succeeds.
            vktest::TableHeld held(m_lib->db(), QStringLiteral("tb_ReaderRole"));
            page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(QStringLiteral("读者编号")));
            page.ui.lineEdit_whereStr->setText(QStringLiteral("R2"));
            QTest::mouseClick(page.ui.pushButton_search, Qt::LeftButton);
        }
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.last().startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                 qPrintable(boxes.last()));
        QCOMPARE(column(t, 12), all.mid(0, 25));

        // With the table released, 下页 moves over the whole log: rows 26 to 40, its figures 40 and
        // 2 pages, and no new box.
        QTest::mouseClick(pager->ui.pushButton_NextPage, Qt::LeftButton);
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(column(t, 12), all.mid(25));
        QCOMPARE(pager->ui.label_rowcount->text(), QStringLiteral("共40条记录"));
        QCOMPARE(pager->ui.label_maxpage->text(), QStringLiteral("/共2页"));
        QCOMPARE(pager->ui.spinBox_currPage->value(), 2);
    }

    // ---- exports ---------------------------------------------------------------

    void exports()
    {
        Boxes boxes;
        lend(QStringLiteral("B1"), QStringLiteral("R1"));
        logRow(QStringLiteral("B1"), 1);
        logRow(QStringLiteral("X1"), 3);
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrow loans(&main);
        w_PageList_Analysis_borrowed log(&main);
        QString chosen;
        QString askedTitle;
        // The chooser returns whatever chosen holds at click time and records the dialog's title;
        // it is cleared at the end of the test.
        setSaveFileChooser([&](QWidget *, const QString &title, const QString &) {
            askedTitle = title;
            return chosen;
        });
        // The line end comes from listExportLineEnd, so the check follows what the export writes.
        const QString nl = listExportLineEnd();

        chosen = m_dir.filePath(QStringLiteral("loans"));   // no suffix: kept as typed
        QTest::mouseClick(loans.ui.pushButton_export, Qt::LeftButton);
        QCOMPARE(askedTitle, QStringLiteral("保存当前外借信息"));
        const QString loansText = fileText(chosen);
        // One loan row of 19 fields, each followed by a tab: 19 tabs, and the text ends with a tab
        // then the line end.
        QCOMPARE(loansText.count(u'\t'), 19);
        QVERIFY(loansText.startsWith(QStringLiteral("B1\t书籍\t红楼梦\t")));
        QVERIFY(loansText.endsWith(QStringLiteral("\t") + nl));

        chosen = m_dir.filePath(QStringLiteral("log.txt"));
        QTest::mouseClick(log.ui.pushButton_SaveLogData, Qt::LeftButton);
        QCOMPARE(askedTitle, QStringLiteral("保存流通日志信息"));
        // Empty parts are skipped so the final line end does not count as a third line.
        const QStringList lines = fileText(chosen).split(nl, Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines) {
            QVERIFY(line.startsWith(u'\t'));    // the check-box column
            QCOMPARE(line.count(u'\t'), 19);    // 1 + 18 visible columns, the log number left out
        }
        // X1 has no copy, so its title, price, location and call number fields are empty between
        // the tabs.
        QVERIFY(lines.at(1).contains(QStringLiteral("\tX1\t\t物品\t\t\t\t")));

        // An empty list writes an empty file (after the overwrite question).
        log.ui.comboBox_whereStr->setCurrentIndex(0);
        log.ui.lineEdit_whereStr->setText(QStringLiteral("nobody"));
        QTest::mouseClick(log.ui.pushButton_search, Qt::LeftButton);
        boxes.answer = QMessageBox::Ok;
        QTest::mouseClick(log.ui.pushButton_SaveLogData, Qt::LeftButton);
        QCOMPARE(boxes.questions.last().title, QStringLiteral("文件已经存在"));
        QCOMPARE(fileText(chosen), QString());

        // An unwritable path is reported.
        boxes.clear();
        // A path through folders that do not exist gives one 错误 box and writes no file.
        chosen = m_dir.filePath(QStringLiteral("no/such/folder/x.txt"));
        QTest::mouseClick(loans.ui.pushButton_export, Qt::LeftButton);
        QCOMPARE(boxes.records.size(), 1);
        QCOMPARE(boxes.records.at(0).title, QStringLiteral("错误"));
        QVERIFY(!QFile::exists(chosen));
        clearSaveFileChooser();
    }
};

// QTEST_MAIN rather than the GUI-less main, since the pages under test are widgets.
QTEST_MAIN(TestAnalysis)
#include "tst_analysis.moc"
