// The location filter of the list pages: which copies a holdings query lists
// for an administrator, a user with right 2100, a user allowed two of three
// locations and a user allowed none, through the pager's own statements.
#include "commonpack/connecttype.h"
#include "commonpack/locationfilter.h"
#include "commonpack/pagelist_sql.h"
#include "libraryschema.h"

#include <QtTest>

// The fixtures are written once in initTestCase and shared by every data row. Users all, two and
// none have roles 2, 3 and 4; admin is not inserted here.
class TestLocationFilter : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("locationfilter"));
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆'), ('00003', '阅览室')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES "
                                  "(2, '全馆', 0), (3, '两馆', 0), (4, '无馆', NULL)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES "
                                  "('all', 2), ('two', 3), ('none', 4)"));
        // Role 2 holds right 2100 and sees everything; role 3 is refused it, so user two falls
        // back to per-location rights.
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES "
                                  "(2, 2100, 1), (3, 2100, 0)"));
        // Role 3 may use 00001 and 00002 but not 00003; role 4 is refused all three.
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES "
                                  "(3, '00001', 1), (3, '00002', 1), (3, '00003', 0), "
                                  "(4, '00001', 0), (4, '00002', 0), (4, '00003', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (1, '书', 0)"));
        // Two copies are at 00001 and one each at 00002 and 00003, so user two sees B1 to B3.
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) VALUES "
                                  "('B1', 1, 'I/1', '00001', 1, 0), ('B2', 1, 'I/1', '00001', 1, 0), "
                                  "('B3', 1, 'I/1', '00002', 1, 0), ('B4', 1, 'I/1', '00003', 1, 0)"));
    }
    void cleanupTestCase() { m_db.reset(); }

    void holdingsRows_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QStringList>("barcodes");
        const QStringList every{"B1", "B2", "B3", "B4"};
        QTest::newRow("administrator") << "admin" << false << every;
        QTest::newRow("right 2100") << "all" << false << every;
        QTest::newRow("two of three locations") << "two" << true << QStringList{"B1", "B2", "B3"};
        QTest::newRow("no location") << "none" << true << QStringList{};
        QTest::newRow("unknown user") << "nobody" << true << QStringList{};
        // The quote and hash stay part of a bound name, which matches no user, so nothing is
        // listed.
        QTest::newRow("hostile name") << "two' or 1=1 #" << true << QStringList{};
    }
    void holdingsRows()
    {
        QFETCH(QString, user);
        QFETCH(bool, filtered);
        QFETCH(QStringList, barcodes);

        MSSQL ms(m_db->settings());
        // The join condition needs no bound values.
        PageCondition cond{QStringLiteral("tb_info.bk_id = tb_bookstore.bk_id"), {}};
        const PageCondition filter = LocationFilter::forUser(&ms, user, QStringLiteral("tb_bookstore.store"));
        QCOMPARE(!filter.isEmpty(), filtered);
        if (filtered)
            QCOMPARE(filter.values, QVariantList{user});   // the name is bound, never pasted
        // andTerm appends the filter's text and values in order.
        cond.andTerm(filter);
        // A search term after the filter keeps its own value in order.
        cond.andTerm(PageListSql::searchTerm(QStringLiteral("tb_bookstore.barid"), QStringLiteral("left like"),
                                             QStringLiteral("B")));

        const QString from = QStringLiteral("tb_info, tb_bookstore");
        // The count uses the same condition as the page, so both must agree with barcodes.
        const PageStatement count = PageListSql::countStatement(from, cond);
        QCOMPARE(ms.ExecQuery_Auto(count.sql, count.values).at(0).at(0).toLongLong(), qint64(barcodes.size()));
        // The page holds up to 25 rows from offset 0, ordered by barcode.
        const PageStatement page = PageListSql::mysqlPage(from, QStringLiteral("tb_bookstore.barid"), cond,
                                                          QStringLiteral("tb_bookstore.barid"), 25, 0);
        QStringList got;
        for (const auto &row : ms.ExecQuery_Auto(page.sql, page.values))
            got << row.at(0).toString();
        QCOMPARE(got, barcodes);
    }

    void termOnAnExpression()
    {
        // The circulation log filters on an expression, not a plain column.
        const PageCondition t = LocationFilter::term(
            QStringLiteral("(select s.store from tb_bookstore s where s.barid = 'B4')"), QStringLiteral("two"));
        QVERIFY(t.text.startsWith(QStringLiteral("(select s.store")));
        QCOMPARE(t.text.count(QStringLiteral("%s")), 1);
        QCOMPARE(m_db->scalar(QStringLiteral("select count(*) from tb_place where ") + t.text, t.values), 0);
    }

    void rightsTestFailureRaised()
    {
        MSSQL ms(m_db->settings());
        // A missing database makes the rights query fail; forUser throws instead of returning an
        // empty, unfiltered condition.
        ms.db = QStringLiteral("no_such_database_here");
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 LocationFilter::forUser(&ms, QStringLiteral("two"), QStringLiteral("x")));
    }
};

// No widgets are used here, so no QApplication is needed.
QTEST_GUILESS_MAIN(TestLocationFilter)
#include "tst_locationfilter.moc"
