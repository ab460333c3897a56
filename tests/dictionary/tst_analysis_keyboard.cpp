// The statistics pages as a clerk works them, offscreen: Enter in a date box
// of the search row runs the search (as Enter in the text box does), and the
// columns that hold long values are wide enough to read them whole.
#include "../circulation/circ_fixture.h"
#include "dictionary/w_PageList_Analysis_borrow.h"
#include "dictionary/w_PageList_Analysis_borrowed.h"
#include "dicttest.h"
#include "testmaincontext.h"

using namespace dicttest;

// Each test function fills its own tables through the helpers below, then opens a page on a shared
// MSSQL connection and drives it with keys as a clerk would.
class TestAnalysisKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<circtest::Library> m_lib;
    std::shared_ptr<MSSQL> m_ms;

    void lend(const QString &bar, const QString &when)
    {
        // The loan goes to reader R1 with a far-off return date. The values bind in order, so bar
        // fills zl_id and when fills bor_date.
        m_lib->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                   "VALUES (%s, 'R1', %s, '2099-01-01 00:00:00', 0, 'desk')"),
                    {bar, when});
        // The stock row for the same copy is changed too, so the store table agrees with the loan
        // just written.
        m_lib->exec(QStringLiteral("UPDATE tb_bookstore SET status = 0 WHERE barid = %s"), {bar});
    }
    void logRow(const QString &bar, const QString &when)
    {
        // The bindings are {when, bar}, matching logtime before zl_id in the column list.
        m_lib->exec(QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                                   "VALUES ('借出操作', %s, 'R1', %s, 1, 'desk')"),
                    {when, bar});
    }
    // The width a column needs for text (the cell's margins included).
    static int needed(QTableWidget *t, const QString &text) { return t->fontMetrics().horizontalAdvance(text) + 12; }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_lib = std::make_unique<circtest::Library>(QStringLiteral("analysiskeys"));
        // The connection takes the fixture's own settings, so the pages read the rows the helpers
        // wrote.
        m_ms = std::make_shared<MSSQL>(m_lib->db().settings());
    }
    void cleanupTestCase()
    {
        // The connection built from the library's settings is released before the library itself.
        m_ms.reset();
        m_lib.reset();
    }
    // QtTest calls init before every test function, so no test sees another's rows.
    void init() { m_lib->reset(); }

    void loansEnterInADateBoxSearches()
    {
        lend(QStringLiteral("B1"), QStringLiteral("2026-03-05 09:00:00"));
        // B2 is written at the last second of its day: with 2026-03-06 as both start and end, B2
        // must still match and B1 on the 5th must not, so the end date covers its whole day.
        lend(QStringLiteral("B2"), QStringLiteral("2026-03-06 23:59:59"));
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrow page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(QStringLiteral("借出日期")));
        page.ui.dateEdit_start->setDate(QDate(2026, 3, 6));
        page.ui.dateEdit_end->setDate(QDate(2026, 3, 6));
        QTest::keyClick(page.ui.dateEdit_end, Qt::Key_Return);
        QCOMPARE(column(t, 0), QStringList{"B2"});
        page.ui.dateEdit_start->setDate(QDate(2026, 3, 5));
        // Key_Enter on the start box, after Key_Return on the end box, covers both keys and both
        // boxes; widening the start to the 5th brings B1 back ahead of B2.
        QTest::keyClick(page.ui.dateEdit_start, Qt::Key_Enter);
        QCOMPARE(column(t, 0), (QStringList{"B1", "B2"}));

        QVERIFY(t->columnWidth(2) >= needed(t, QStringLiteral("深入理解计算机系统（原书第3版）")));    // 资料名称
        QVERIFY(t->columnWidth(18) >= needed(t, QStringLiteral("北京市海淀区中关村大街27号")));   // 联系地址
    }

    void logEnterInADateBoxSearches()
    {
        logRow(QStringLiteral("B1"), QStringLiteral("2026-03-05 09:00:00"));
        // Both rows share one clock time, so only the date decides which row matches.
        logRow(QStringLiteral("B2"), QStringLiteral("2026-03-06 09:00:00"));
        vktest::TestMainContext main(m_ms);
        w_PageList_Analysis_borrowed page(&main);
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(QStringLiteral("操作时间")));
        page.ui.dateEdit_start->setDate(QDate(2026, 3, 5));
        page.ui.dateEdit_end->setDate(QDate(2026, 3, 5));
        QTest::keyClick(page.ui.dateEdit_end, Qt::Key_Return);
        // On this log page the barcode is read from column 12, not column 0 as on the loans page.
        QCOMPARE(column(t, 12), QStringList{"B1"});

        QVERIFY(t->columnWidth(6) >= needed(t, QStringLiteral("11010119900101123X")));              // 身份证号
        QVERIFY(t->columnWidth(13) >= needed(t, QStringLiteral("深入理解计算机系统（原书第3版）")));   // 资料名称
    }
};

QTEST_MAIN(TestAnalysisKeys)
#include "tst_analysis_keyboard.moc"
