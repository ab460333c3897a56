// The demonstration library that scripts/run puts into the demo database: a
// fill that stopped half-way is completed by the next one, a complete or
// worked-in library is left as it is, and the records are found by the ISBN
// digits typed or scanned.
#include "cataloguing/bookrecord.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "libraryschema.h"
#include "tools/vkdemo/demolibrary.h"

#include <QtTest>

class tst_demolibrary : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;

    // What a complete demonstration library holds.
    void verifyComplete()
    {
        const QList<QPair<const char *, qint64>> checks = {
            {"SELECT COUNT(*) FROM tb_ReaderRole WHERE rolename = '普通读者'", 1},
            {"SELECT COUNT(*) FROM tb_ReaderRoleAreaRight WHERE areaid = '00001' AND allow = 1", 1},
            {"SELECT COUNT(*) FROM tb_reader", 12},
            {"SELECT COUNT(*) FROM tb_info", 8},
            {"SELECT COUNT(*) FROM tb_info WHERE bk_kind <> ''", 8},
            {"SELECT COUNT(*) FROM tb_bookstore WHERE store = '00001' AND place LIKE '%/%'", 16},
            {"SELECT COUNT(*) FROM tb_bookborrow", 4},
            {"SELECT COUNT(*) FROM tb_bookstore WHERE status = 0", 4},
            {"SELECT COUNT(*) FROM tb_borrowed", 7},
        };
        for (const auto &[sql, want] : checks)
            QVERIFY2(m_db->scalar(QString::fromUtf8(sql)) == want, sql);
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("demolibrary"));
    }
    void cleanupTestCase() { m_db.reset(); }
    void init()
    {
        for (const char *t : {"tb_borrowed", "tb_bookborrow", "tb_bookstore", "tb_info", "tb_reader",
                              "tb_ReaderRoleActionRight", "tb_ReaderRoleAreaRight", "tb_ReaderRole", "tb_tp_sn"})
            m_db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    }

    // The first fill stops where the database refuses a row (as a Ctrl+C
    // would stop it); the next fill completes the library, and a further one
    // adds nothing.
    void stoppedFillCompleted_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("refused");
        QTest::newRow("nothing refused") << "" << "";
        QTest::newRow("the fifth copy") << "tb_bookstore" << "NEW.barid = '0000005'";
        QTest::newRow("the fourth circulation") << "tb_borrowed" << "(SELECT COUNT(*) FROM tb_borrowed) = 3";
    }
    void stoppedFillCompleted()
    {
        QFETCH(QString, table);
        QFETCH(QString, refused);
        MSSQL ms(m_db->settings());
        QVERIFY(demolibrary::holdsOnlyDemoRows(ms));
        if (!table.isEmpty()) {
            m_db->exec(QStringLiteral("CREATE TRIGGER demo_stop BEFORE INSERT ON %1 FOR EACH ROW BEGIN IF %2 THEN "
                                      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END")
                           .arg(table, refused));
            {
                const vktest::ExecOnExit dropTrigger(*m_db, QStringLiteral("DROP TRIGGER IF EXISTS demo_stop"));
                vktest::StdoutCapture log;
                QVERIFY_THROWS_EXCEPTION(std::exception, demolibrary::fill(ms));
            }
            QVERIFY(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader")) == 12);
            QVERIFY(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")) < 7);
            QVERIFY(demolibrary::holdsOnlyDemoRows(ms));
        }
        QVERIFY(demolibrary::fill(ms));
        verifyComplete();
        QVERIFY(demolibrary::holdsOnlyDemoRows(ms));
        QVERIFY(!demolibrary::fill(ms));
        verifyComplete();
    }

    // Staff have worked in the library: it is not the demo's to fill up.
    void workedInLibraryKept()
    {
        MSSQL ms(m_db->settings());
        QVERIFY(demolibrary::fill(ms));
        const QString loanOfAnother = QStringLiteral(
            "INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
            "VALUES ('借出操作', NOW(), '10005', '0000003', 1, 'admin')");
        for (const QString &work : {QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_sex, rd_reg, rd_over, "
                                                   "rd_state, rd_roleid, rd_mny) SELECT 'R900', '新读者', '男', NOW(), "
                                                   "NOW(), 0, roleid, 0 FROM tb_ReaderRole"),
                                    loanOfAnother}) {
            m_db->exec(work);
            QVERIFY2(!demolibrary::holdsOnlyDemoRows(ms), qPrintable(work));
            m_db->exec(QStringLiteral("DELETE FROM tb_reader WHERE rd_id = 'R900'"));
            m_db->exec(QStringLiteral("DELETE FROM tb_borrowed WHERE rd_id = '10005'"));
            QVERIFY(demolibrary::holdsOnlyDemoRows(ms));
        }
    }

    // Each record carries a valid 13-digit ISBN and is found, as the record
    // dialog's look-up finds one, by its digits typed or scanned, with or
    // without hyphens.
    void isbnsFoundByTheirDigits()
    {
        MSSQL ms(m_db->settings());
        QVERIFY(demolibrary::fill(ms));
        for (int n = 1; n <= 8; ++n) {
            const QString isbn = demolibrary::demoIsbn(n);
            QVERIFY2(isbn.size() == 13 && isbn.startsWith(QLatin1String("9787")), qPrintable(isbn));
            QCOMPARE(isbn.right(1), guf_function::calculate_ean13_checksum(isbn.left(12)));
            const QString hyphenated = isbn.left(3) + u'-' + isbn.mid(3, 1) + u'-' + isbn.mid(4, 8) + u'-' + isbn.right(1);
            for (const QString &typed : {isbn, hyphenated})
                QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_info WHERE bk_ean13 = %s AND bk_isbn = %s"),
                                      {bookrules::eanValue(typed), isbn}),
                         1);
        }
    }
};

QTEST_MAIN(tst_demolibrary)
#include "tst_demolibrary.moc"
