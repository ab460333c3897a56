// The keyed statements of the current-loans and circulation-log pages give the
// count, rows and order of their plain statements on every page (the last
// included): loans with many equal loan dates, books and periodicals, the log
// with book, periodical and other items and with barcodes of no copy, for an
// administrator, a user restricted to one location, searches on the title and
// on the reader, and a search that finds nothing, with 0, 25, 26 and 61 rows.
#include "commonpack/connecttype.h"
#include "dictionary/w_PageList_Analysis_borrow.h"
#include "dictionary/w_PageList_Analysis_borrowed.h"
#include "keyedpages.h"
#include "libraryschema.h"
#include "testmaincontext.h"

#include <QtTest>

namespace {

// Returns the prefix and a four-digit, zero-padded number (i * 37) % 1000. For example, i = 1
// gives "B0037", i = 27 gives "B0999" and i = 28 gives "B0036". Because 37 and 1000 share no
// factor, every i from 1 to 1000 gets its own number. The 61 rows used here therefore never share
// a barcode.
QString barcode(const char *prefix, int i)
{
    // Barcodes in an order unlike the loan dates' and the log numbers'.
    return QString::fromLatin1(prefix) + QStringLiteral("%1").arg((i * 37) % 1000, 4, 10, QLatin1Char('0'));
}

// Cycles through "00001" to "00003". For example, i = 1 gives 1 + 7 % 3 = 2, so "00002"; i = 2
// gives "00003"; i = 3 gives "00001". Neighbouring i always land on different locations, since 7 %
// 3 is 1.
QString location(int i)
{
    return QStringLiteral("0000%1").arg(1 + (i * 7) % 3);
}

}  // namespace

// The fixture supplies m_db for setting up rows and m_ms as the connection handed to the pages'
// contexts.
class TestAnalysisKeyed : public QObject, protected vktest::KeyedListFixture {
    Q_OBJECT

    void addCopies(int n)
    {
        // Copy i gets a book copy "B…" and a periodical copy "M…" with the same barcode number.
        // Loan i can then name the copy of its own number. The book title cycles 1..3 and the
        // periodical collection 1..2. The periodical copy takes location(i + 1), so the two copies
        // of a pair never share a location.
        for (int i = 1; i <= n; ++i) {
            m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                      "VALUES (%s, %s, 'I24/1', %s, 0, 0)"),
                       {barcode("B", i), 1 + i % 3, location(i)});
            m_db->exec(QStringLiteral("INSERT INTO tb_magzstore (barid, clt_id, place, store, status, state, is_bound) "
                                      "VALUES (%s, %s, 'Z/1', %s, 0, 0, 0)"),
                       {barcode("M", i), 1 + i % 2, location(i + 1)});
        }
    }
    void clearLibrary()
    {
        // Loans and log rows are deleted before the copies they name.
        for (const char *table : {"tb_borrowed", "tb_bookborrow", "tb_magzborrow", "tb_bookstore", "tb_magzstore"})
            m_db->exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
    }

private slots:
    // Readers R1 and R3 (张三, 张五) both contain 张, so the reader-name searches match about half of
    // the rows. Collection 1 is titled 甲刊 and collection 2 is titled 乙刊.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        openLibrary(QStringLiteral("analysis_keyed"));
        addRestrictedClerk();
        addThreeTitles();
        m_db->exec(QStringLiteral("INSERT INTO tb_infomagz (qk_id, qk_name) VALUES (1, '甲刊'), (2, '乙刊')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_magzcollect (clt_id, qk_id, clt_price) VALUES (1, 1, 8.50), "
                                  "(2, 2, 9.00)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename) VALUES (1, '学生'), (2, '教师')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid) VALUES "
                                  "('R1', '张三', 0, 1), ('R2', '李四', 0, 2), ('R3', '张五', 0, 1), "
                                  "('R4', '王六', 0, 2)"));
    }
    void cleanupTestCase() { closeLibrary(); }

    void loansSameAsPlain_data()
    {
        QTest::addColumn<int>("loans");
        QTest::addColumn<bool>("periodicals");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // With 25 rows to a page: 25 fills exactly one page, 26 spills one row onto a second page,
        // and 61 gives three pages with 11 rows on the last.
        for (int n : {0, 25, 26, 61}) {
            for (bool periodicals : {false, true}) {
                const QByteArray tag = QByteArray::number(n) + (periodicals ? " periodicals" : " books");
                QTest::newRow(tag + " admin") << n << periodicals << "admin" << QString() << QString();
                QTest::newRow(tag + " restricted") << n << periodicals << "clerk" << QString() << QString();
                QTest::newRow(tag + " title") << n << periodicals << "admin" << "资料名称" << "甲";
                QTest::newRow(tag + " restricted title") << n << periodicals << "clerk" << "资料名称" << "乙";
                // A loan's reader is R(1 + i % 4), so loans with i % 4 equal to 0 or 2 (R1, R3)
                // match 张.
                QTest::newRow(tag + " reader name") << n << periodicals << "clerk" << "读者姓名" << "张";
                QTest::newRow(tag + " nothing found") << n << periodicals << "admin" << "资料名称" << "丙";
            }
        }
    }
    void loansSameAsPlain()
    {
        QFETCH(int, loans);
        QFETCH(bool, periodicals);
        QFETCH(QString, user);
        QFETCH(QString, field);
        QFETCH(QString, value);
        // Each data row starts from an empty library holding exactly as many copies as it has
        // loans.
        clearLibrary();
        addCopies(loans);
        // Three loan dates only: most loans tie on the page's order.
        const QString table = periodicals ? QStringLiteral("tb_magzborrow") : QStringLiteral("tb_bookborrow");
        // Loan dates fall on day 1 + (i * 5) % 3. For example, i = 1 gives 2026-03-03, i = 2 gives
        // 03-02 and i = 3 gives 03-01. The return date lies far past every loan date.
        for (int i = 1; i <= loans; ++i)
            m_db->exec(QStringLiteral("INSERT INTO ") + table
                           + QStringLiteral(" (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                            "VALUES (%s, %s, %s, '2099-01-01 00:00:00', 0, 'desk')"),
                       {barcode(periodicals ? "M" : "B", i), QStringLiteral("R%1").arg(1 + i % 4),
                        QStringLiteral("2026-03-0%1 09:00:00").arg(1 + (i * 5) % 3)});
        vktest::TestMainContext main(m_ms, user);
        w_PageList_Analysis_borrow page(&main);
        if (periodicals)
            page.ui.comboBox_kind->setCurrentIndex(1);   // 期刊
        // The kind combo decides whether the page reads book or periodical loans.
        QCOMPARE(page.ui.comboBox_kind->currentText(), periodicals ? QStringLiteral("期刊") : QStringLiteral("书籍"));
        if (!field.isEmpty())
            vktest::searchList(page, field, QStringLiteral("like"), value);
        // A failed search step leaves no list to compare.
        if (QTest::currentTestFailed())
            return;
        // The full loan count is expected only for the administrator with no search. Every other
        // row passes -1 instead of a count.
        vktest::compareKeyedWithPlain(m_ms.get(), page, user == QLatin1String("admin") && field.isEmpty() ? loans : -1);
        if (QTest::currentTestFailed())
            return;
        // The first page shows at most 25 rows. For example, 61 rows show 25, 26 rows show 25, and
        // 0 rows show none.
        QCOMPARE(page.win_PageListBase->ui.tableWidget->rowCount(),
                 int(qMin<qint64>(25, page.win_PageListBase->mli_count)));
    }

    void logSameAsPlain_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        for (int n : {0, 25, 26, 61}) {
            const QByteArray tag = QByteArray::number(n);
            QTest::newRow(tag + " admin") << n << "admin" << QString() << QString();
            QTest::newRow(tag + " restricted") << n << "clerk" << QString() << QString();
            QTest::newRow(tag + " title") << n << "admin" << "资料名称" << "甲";
            QTest::newRow(tag + " restricted title") << n << "clerk" << "资料名称" << "乙";
            QTest::newRow(tag + " reader name") << n << "admin" << "读者姓名" << "张";
            QTest::newRow(tag + " restricted reader name") << n << "clerk" << "读者姓名" << "张";
            QTest::newRow(tag + " restricted user") << n << "clerk" << "操作用户" << "desk";
            QTest::newRow(tag + " nothing found") << n << "admin" << "资料名称" << "丙";
            QTest::newRow(tag + " restricted nothing found") << n << "clerk" << "资料名称" << "丙";
        }
    }
    void logSameAsPlain()
    {
        QFETCH(int, rows);
        QFETCH(QString, user);
        QFETCH(QString, field);
        QFETCH(QString, value);
        clearLibrary();
        // Twelve copies of each kind, whatever the number of log rows.
        addCopies(12);
        // Books, periodicals, other items (kind 3) and barcodes that no copy carries.
        for (int i = 1; i <= rows; ++i) {
            // Multiples of 5 are periodicals (kind 2) even where 7 also divides them, as with i =
            // 35. Other multiples of 7 are kind 3, and the rest are books.
            const int kind = i % 5 == 0 ? 2 : i % 7 == 0 ? 3 : 1;
            // 1 + i % 12 stays within 1..12, so these barcodes match copies. For example, i = 5
            // gives barcode("M", 6) = "M0222".
            QString bar = barcode(kind == 2 ? "M" : "B", 1 + i % 12);
            // Every ninth row names a barcode no copy carries; i = 45, a periodical, also gets
            // "X45".
            if (i % 9 == 0)
                bar = QStringLiteral("X%1").arg(i);
            // Odd rows are logged by desk and even rows by front, so the 操作用户 search for desk
            // keeps the odd ones.
            m_db->exec(QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                                      "VALUES ('借出操作', '2026-03-01 09:00:00', %s, %s, %s, %s)"),
                       {QStringLiteral("R%1").arg(1 + i % 4), bar, kind,
                        i % 2 ? QStringLiteral("desk") : QStringLiteral("front")});
        }
        vktest::TestMainContext main(m_ms, user);
        w_PageList_Analysis_borrowed page(&main);
        if (!field.isEmpty())
            vktest::searchList(page, field, QStringLiteral("like"), value);
        if (QTest::currentTestFailed())
            return;
        // As with the loans, the full count is expected only for the administrator without a
        // search.
        vktest::compareKeyedWithPlain(m_ms.get(), page, user == QLatin1String("admin") && field.isEmpty() ? rows : -1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(page.win_PageListBase->ui.tableWidget->rowCount(),
                 int(qMin<qint64>(25, page.win_PageListBase->mli_count)));
    }
};

QTEST_MAIN(TestAnalysisKeyed)
#include "tst_analysis_keyed.moc"
