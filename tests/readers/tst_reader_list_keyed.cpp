// The reader list's keyed statements (keys read from the readers alone along
// the card number, a role or state name search as the set of roles or states
// it finds, the last pages backwards) give the count, rows and order of its plain statements on
// every page, for the whole list and for searches on a reader column, on the
// role and state names, on the balance and on the registration date, and for
// a search that finds nothing, with 0, 25, 26 and 61 readers; the pager
// shows them, the last page too.
#include "commonpack/connecttype.h"
#include "keyedpages.h"
#include "libraryschema.h"
#include "readers/w_PageList_Reader.h"
#include "testmaincontext.h"

#include <QtTest>

class TestReaderListKeyed : public QObject, protected vktest::KeyedListFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        openLibrary(QStringLiteral("reader_list_keyed"));
        // Role 3 has no readers; the states are the seeded 0 正常, 1 停用, 2 挂失.
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0), "
                                  "(2, '馆员', 0), (3, '馆长', 0)"));
    }
    void cleanupTestCase() { closeLibrary(); }

    void sameAsPlain_data()
    {
        QTest::addColumn<int>("readers");
        QTest::addColumn<QString>("field");     // caption in the field box; empty: no search
        QTest::addColumn<QString>("op");        // operator code
        QTest::addColumn<QString>("value");
        for (int n : {0, 25, 26, 61}) {
            const QByteArray tag = QByteArray::number(n) + ' ';
            QTest::newRow(tag + "all") << n << QString() << QString() << QString();
            QTest::newRow(tag + "name contains") << n << "读者姓名" << "like" << "张";
            QTest::newRow(tag + "card begins with") << n << "读者编号" << "left like" << "r1";
            QTest::newRow(tag + "role contains") << n << "读者角色" << "like" << "馆";
            QTest::newRow(tag + "state equals") << n << "读者状态" << "str=" << "停用";
            QTest::newRow(tag + "blank role search") << n << "读者角色" << "like" << "";
            QTest::newRow(tag + "balance above") << n << "充值余额" << "int>" << "30";
            QTest::newRow(tag + "registered between") << n << "注册日期" << "between" << "";
            QTest::newRow(tag + "nothing found") << n << "读者姓名" << "like" << "丙";
            QTest::newRow(tag + "role nothing found") << n << "读者角色" << "str=" << "馆长";
        }
    }
    void sameAsPlain()
    {
        QFETCH(int, readers);
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QString, value);
        m_db->exec(QStringLiteral("DELETE FROM tb_reader"));
        // Card numbers in an order unlike the insertion's, of mixed length and
        // letter case ("R100" sorts before "r2"); names, roles, states,
        // balances and registration days spread over the readers.
        const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王张")};
        for (int i = 1; i <= readers; ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_reg) "
                                      "VALUES (%s, %s, %s, %s, %s, %s)"),
                       {(i % 2 ? QStringLiteral("R") : QStringLiteral("r")) + QString::number((i * 37) % 1000),
                        names.at(i % 3), i % 4 == 0 ? 1 : 0, 1 + i % 2, (i * 7) % 60,
                        QDate(2026, 3, 1 + i % 20).startOfDay()});
        vktest::TestMainContext main(m_ms, QStringLiteral("admin"));
        w_PageList_Reader page(&main);
        if (!field.isEmpty())
            vktest::searchList(page, field, op, value, QDate(2026, 3, 5), QDate(2026, 3, 12));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(page.key_from, QStringLiteral("tb_reader"));
        vktest::compareKeyedWithPlain(m_ms.get(), page);
        if (QTest::currentTestFailed())
            return;
        // The pager shows what the keyed statements give, the last page too.
        vktest::comparePagerLastPage(m_ms.get(), page, *page.win_PageListBase);
    }
};

QTEST_MAIN(TestReaderListKeyed)
#include "tst_reader_list_keyed.moc"
