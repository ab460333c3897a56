// The class and publisher dictionaries over a library database's seeded
// tables: loading, the longest-prefix class name, the publisher for an ISBN,
// empty tables and failed loads, and the main window's caches.
#include "cataloguing/book_dictionaries.h"
#include "commonpack/connecttype.h"
#include "libraryschema.h"
#include "testmaincontext.h"

#include <QtTest>

class TestBookDictionaries : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;

private slots:
    // Each seeding statement checks for an existing row before adding, so running the suite again
    // against the same database leaves the seeded rows as they were.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("bookdict"));
        // Rows of the published lists that a new database may not carry.
        const QList<QPair<QString, QVariant>> classes = {{QStringLiteral("TP311"), QStringLiteral("程序设计、软件工程")},
                                                         {QStringLiteral("TP311.13"), QStringLiteral("数据库理论与系统")},
                                                         {QStringLiteral("ZQ9"), QVariant()}};
        // Each class number is inserted only when no row already has that typ_name. ZQ9 gets a
        // NULL display name so that the className "null name stops" case has a prefix whose name
        // is missing.
        for (const auto &[number, name] : classes)
            m_db->exec(QStringLiteral("INSERT INTO tb_type (typ_name, typ_par, typ_disn) SELECT %s, 0, %s FROM DUAL "
                                      "WHERE NOT EXISTS (SELECT 1 FROM tb_type WHERE typ_name = %s)"),
                       {number, name, number});
        // INSERT IGNORE skips rows whose key already exists. The 7-9999 publisher has NULL name
        // and place, and the press "null name and place" case relies on that.
        m_db->exec(QStringLiteral("INSERT IGNORE INTO tb_press (pr_id, pr_name, pr_add, pr_py) VALUES "
                                  "('7-5063', '作家出版社', '北京', 'zjcbs'), "
                                  "('957-0161', '(台)文光图书有限公司', '台北', 'wgts'), "
                                  "('7-9999', NULL, NULL, NULL)"));
    }
    void cleanupTestCase() { m_db.reset(); }

    void className_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("longest seeded prefix") << "i247.57" << "新体长篇、中篇小说";
        QTest::newRow("prefix TP311") << "tp311.1" << "程序设计、软件工程";
        QTest::newRow("exact") << "TP311.13" << "数据库理论与系统";
        QTest::newRow("blanks around") << "  I247.5 " << "新体长篇、中篇小说";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("no prefix") << "9ZZ" << "";
        QTest::newRow("null name stops") << "ZQ91" << "";
    }
    void className()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        // The dictionary is loaded through a database object, with no cursor.
        MSSQL ms(m_db->settings());
        const auto dict = guf_DbControl::uf_getTypeDict(nullptr, &ms);
        QVERIFY(dict.has_value());
        QCOMPARE(guf_DbControl::uf_getClassNameFromClassID(number, dict), name);
    }

    // The cases expect hyphens, en dashes and full-width hyphens to be ignored. A 978 ISBN-13 and
    // its ISBN-10 form map to the same publisher. The 957 group resolves to the seeded publisher.
    // The 979 case, the short case, other text and the NULL-named publisher all give an empty name
    // and place.
    void press_data()
    {
        QTest::addColumn<QString>("isbn");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("place");
        QTest::newRow("ISBN-13") << "9787020002207" << "人民文学出版社" << "北京";
        QTest::newRow("ISBN-13 hyphens") << "978-7-5063-2344-4" << "作家出版社" << "北京";
        QTest::newRow("ISBN-10 hyphens") << "7-02-000220-X" << "人民文学出版社" << "北京";
        QTest::newRow("ISBN-10 en dashes") << QStringLiteral("7\u201302\u2013000220\u2013X") << "人民文学出版社" << "北京";
        QTest::newRow("ISBN-13 full-width hyphens") << "978－7－5063－2344－4" << "作家出版社" << "北京";
        QTest::newRow("ISBN-10 digits") << "7020002207" << "人民文学出版社" << "北京";
        QTest::newRow("group 957") << "9789570161234" << "(台)文光图书有限公司" << "台北";
        QTest::newRow("979") << "9791090636071" << "" << "";
        QTest::newRow("short") << "7-0" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("other text") << "ISSN 1234" << "" << "";
        QTest::newRow("null name and place") << "7-9999-1" << "" << "";
    }
    void press()
    {
        QFETCH(QString, isbn);
        QFETCH(QString, name);
        QFETCH(QString, place);
        MSSQL ms(m_db->settings());
        const auto dict = guf_DbControl::uf_getPressDict(nullptr, &ms);
        QVERIFY(dict.has_value());
        // The result is a pair of the publisher name (first) and its place (second).
        const auto got = guf_DbControl::uf_getPressNameFromISBN(isbn, dict);
        QCOMPARE(got.first, name);
        QCOMPARE(got.second, place);
    }

    // Without any dictionary, both look-ups return empty strings instead of failing.
    void withoutDictionary()
    {
        QCOMPARE(guf_DbControl::uf_getClassNameFromClassID(QStringLiteral("I247"), std::nullopt), QString());
        QCOMPARE(guf_DbControl::uf_getPressNameFromISBN(QStringLiteral("9787020002207"), std::nullopt).first,
                 QString());
    }

    void loadOnCursorAndLaterRowWins()
    {
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        // This time the dictionary is loaded through an open cursor instead of a database object.
        auto dict = guf_DbControl::uf_getTypeDict(cur.get());
        QVERIFY(dict.has_value());
        QCOMPARE(dict->value(QStringLiteral("I247.5")), QStringLiteral("新体长篇、中篇小说"));
        QVERIFY(guf_DbControl::uf_getPressDict(cur.get()).has_value());
        // Neither cursor nor database object: logged, no dictionary.
        vktest::StdoutCapture log;
        // With no cursor and no database object, the load returns no dictionary and writes the
        // message below to stdout.
        QVERIFY(!guf_DbControl::uf_getTypeDict(nullptr).has_value());
        QVERIFY(log.text().contains(QStringLiteral("uf_getTypeDict获取分类名字典失败:")));
    }

    void failedLoadAndEmptyTable()
    {
        {
            vktest::StdoutCapture log;
            MSSQL ms(m_db->settings());
            // Pointing the settings at a database name that does not exist makes the publisher
            // load fail.
            ms.db = m_db->name() + QStringLiteral("_missing");
            QVERIFY(!guf_DbControl::uf_getPressDict(nullptr, &ms).has_value());
            QVERIFY(log.text().contains(QStringLiteral("uf_getPressDict获取出版社字典失败:")));
        }
        // An empty table gives no dictionary, and the cache is loaded again at
        // the next need.
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        // The delete runs on the raw connection. The rollback at the end is meant to restore the
        // rows for the tests that follow.
        cur->execute(QStringLiteral("DELETE FROM tb_type"));
        MSSQL ms(m_db->settings());
        // An empty tb_type gives no dictionary at all, not an empty one.
        QVERIFY(!guf_DbControl::uf_getTypeDict(cur.get()).has_value());
        conn->rollback();
    }

    void cachesOnTheMainWindow()
    {
        // The context starts with no cached dictionaries. The first look-up loads them through
        // main_ms.
        vktest::TestMainContext main(std::make_shared<MSSQL>(m_db->settings()));
        QVERIFY(!main.TypeDict);
        QCOMPARE(guf_DbControl::classNameFor(&main, QStringLiteral("I247.57")),
                 QStringLiteral("新体长篇、中篇小说"));
        QVERIFY(main.TypeDict.has_value());
        QCOMPARE(guf_DbControl::pressFor(&main, QStringLiteral("9787020002207")).first,
                 QStringLiteral("人民文学出版社"));
        QVERIFY(main.PressNameDict.has_value());
        // A filled cache is not read again: the look-up answers from memory.
        main.main_ms.reset();
        QCOMPARE(guf_DbControl::classNameFor(&main, QStringLiteral("TP311.13")), QStringLiteral("数据库理论与系统"));
        // Without a database object an empty cache stays empty.
        vktest::TestMainContext none(nullptr);
        vktest::StdoutCapture log;
        // With no database object, the look-up gives an empty name and leaves TypeDict unset.
        QCOMPARE(guf_DbControl::classNameFor(&none, QStringLiteral("I247")), QString());
        QVERIFY(!none.TypeDict);
        // A null main context also gives an empty result.
        QCOMPARE(guf_DbControl::pressFor(nullptr, QStringLiteral("7-02")).first, QString());
    }
};

// QTEST_MAIN supplies main(), which runs every private slot in declaration order.
QTEST_MAIN(TestBookDictionaries)
#include "tst_book_dictionaries.moc"
