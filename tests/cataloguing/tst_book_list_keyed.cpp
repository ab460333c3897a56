// The record list's keyed statements (keys read along the record number, the
// last pages backwards) give the count, rows and order of its plain
// statements on every page, for the whole list, a title search and a search
// that finds nothing, with 0, 25, 26 and 61 records; the pager shows them,
// the last page too.
#include "cataloguing/w_PageList_BookInfo.h"
#include "commonpack/connecttype.h"
#include "keyedpages.h"
#include "libraryschema.h"
#include "testmaincontext.h"

#include <QtTest>

class TestBookListKeyed : public QObject, protected vktest::KeyedListFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        openLibrary(QStringLiteral("book_list_keyed"));
    }
    void cleanupTestCase() { closeLibrary(); }

    void sameAsPlain_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("search");
        for (int n : {0, 25, 26, 61}) {
            const QByteArray tag = QByteArray::number(n);
            QTest::newRow(tag + " all") << n << QString();
            QTest::newRow(tag + " title search") << n << QStringLiteral("甲");
            QTest::newRow(tag + " nothing found") << n << QStringLiteral("丙");
        }
    }
    void sameAsPlain()
    {
        QFETCH(int, records);
        QFETCH(QString, search);
        m_db->exec(QStringLiteral("DELETE FROM tb_info"));
        const QStringList titles{QStringLiteral("甲书"), QStringLiteral("乙书"), QStringLiteral("甲乙合集")};
        // Record numbers in an order unlike the insertion's.
        for (int i = 1; i <= records; ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (%s, %s, 0)"),
                       {(i * 37) % 1000 + 1, titles.at(i % 3)});
        vktest::TestMainContext main(m_ms, QStringLiteral("admin"));
        w_PageList_BookInfo page(&main);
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

QTEST_MAIN(TestBookListKeyed)
#include "tst_book_list_keyed.moc"
