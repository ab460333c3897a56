// The holdings list's keyed statements (keys from the copies alone, records
// joined for a search, the location filter row by row) give the count, rows
// and order of its plain statements on every page, for an administrator, a
// user restricted to one location, a title search and a search that finds
// nothing, with 0, 25, 26 and 61 copies; the pager shows them, the last
// page too.
#include "commonpack/connecttype.h"
#include "holdings/w_PageList_BookCollection.h"
#include "keyedpages.h"
#include "libraryschema.h"
#include "testmaincontext.h"

#include <QtTest>

class TestHoldingsListKeyed : public QObject, protected vktest::KeyedListFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        openLibrary(QStringLiteral("holdings_keyed"));
        addRestrictedClerk();
        addThreeTitles();
    }
    void cleanupTestCase() { closeLibrary(); }

    void sameAsPlain_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("search");
        for (int n : {0, 25, 26, 61}) {
            const QByteArray tag = QByteArray::number(n);
            QTest::newRow(tag + " admin") << n << "admin" << QString();
            QTest::newRow(tag + " restricted") << n << "clerk" << QString();
            QTest::newRow(tag + " title search") << n << "admin" << QStringLiteral("甲");
            QTest::newRow(tag + " restricted title search") << n << "clerk" << QStringLiteral("乙");
            QTest::newRow(tag + " nothing found") << n << "admin" << QStringLiteral("丙");
        }
    }
    void sameAsPlain()
    {
        QFETCH(int, copies);
        QFETCH(QString, user);
        QFETCH(QString, search);
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore"));
        // Barcodes in an order unlike the records' and the locations'.
        for (int i = 1; i <= copies; ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                      "VALUES (%s, %s, 'I24/1', %s, 1, 0)"),
                       {QStringLiteral("C%1").arg((i * 37) % 1000, 4, 10, QLatin1Char('0')), 1 + i % 3,
                        QStringLiteral("0000%1").arg(1 + (i * 7) % 3)});
        vktest::TestMainContext main(m_ms, user);
        w_PageList_BookCollection page(&main);
        if (!search.isEmpty())
            vktest::searchList(page, QStringLiteral("正题名"), QStringLiteral("like"), search);
        if (QTest::currentTestFailed())
            return;
        vktest::compareKeyedWithPlain(m_ms.get(), page);
        if (QTest::currentTestFailed())
            return;
        // The pager shows what the keyed statements give, the last page too.
        vktest::comparePagerLastPage(m_ms.get(), page, *page.win_PageListBase);
    }
};

QTEST_MAIN(TestHoldingsListKeyed)
#include "tst_holdings_list_keyed.moc"
