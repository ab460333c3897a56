// The key look-up rule on a library database (the MySQL 5.7 script, whose
// collation keeps full-width and plain keys apart): a typed key is found as
// stored, by its folded spelling only when no stored key has its own, and
// several matches are refused and named; a new key is taken when a stored
// key, legacy spellings included, has its folded spelling. Keys are stored by
// hand as other clients left them. The SQL Server statement is checked as text.
#include "commonpack/connecttype.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
#include "legacykeys.h"
#include "libraryschema.h"

#include <QtTest>

namespace {

const QString kZwsp = QStringLiteral("\u200B");

}  // namespace

class tst_keylookup : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;

    void storeCodes(const QStringList &codes)
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_place"));
        for (const QString &code : codes)
            m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES (%s, %s)"), {code, code});
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("keylookup"));
    }
    void cleanupTestCase() { m_db.reset(); }

    // Stored codes (a legacy spelling beside or without its folded twin), the
    // text typed, and what is found: one key, several (refused), or none.
    void find_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        for (const vktest::LegacyKey &s : vktest::legacyKeys(QStringLiteral("B"), QLatin1Char('5'))) {
            const QStringList twins{s.legacy, s.plain};
            QTest::addRow("%s beside its twin, typed as stored", s.name) << twins << s.legacy << QStringList{s.legacy};
            QTest::addRow("%s beside its twin, plain typed", s.name) << twins << s.plain << QStringList{s.plain};
            QTest::addRow("%s alone, typed as stored", s.name) << QStringList{s.legacy} << s.legacy
                                                               << QStringList{s.legacy};
            QTest::addRow("%s alone, plain typed", s.name) << QStringList{s.legacy} << s.plain
                                                           << QStringList{s.legacy};
        }
        // A third spelling of twins: both answer to its folded spelling.
        QTest::newRow("third spelling of twins") << QStringList{QStringLiteral("Ｂ５"), QStringLiteral("B5")}
                                                 << QStringLiteral("B\u200B5")
                                                 << QStringList{QStringLiteral("B5"), QStringLiteral("Ｂ５")};
        QTest::newRow("two legacy spellings, plain typed")
            << QStringList{QStringLiteral("Ｂ５"), QStringLiteral("B\t5")} << QStringLiteral("B5")
            << QStringList{QStringLiteral("B\t5"), QStringLiteral("Ｂ５")};
        QTest::newRow("full-width scan, only the plain key") << QStringList{QStringLiteral("B5")}
                                                             << QStringLiteral("Ｂ５") << QStringList{QStringLiteral("B5")};
        QTest::newRow("other letter case, by the collation") << QStringList{QStringLiteral("B5")} << QStringLiteral("b5")
                                                             << QStringList{QStringLiteral("B5")};
        QTest::newRow("typed with blanks around") << QStringList{QStringLiteral("B5")} << QStringLiteral("  B5\t")
                                                  << QStringList{QStringLiteral("B5")};
        // A key taken from a list of stored keys keeps its own blanks.
        QTest::newRow("stored leading blank, given as stored") << QStringList{QStringLiteral(" K1"), QStringLiteral("K1")}
                                                               << QStringLiteral(" K1") << QStringList{QStringLiteral(" K1")};
        QTest::newRow("stored leading blank, typed plain") << QStringList{QStringLiteral(" K1")} << QStringLiteral("K1")
                                                           << QStringList{QStringLiteral(" K1")};
        // The ideographic space is no blank.
        QTest::newRow("ideographic space inside") << QStringList{QStringLiteral("F\u30001")} << QStringLiteral("F 1")
                                                  << QStringList{};
        QTest::newRow("ideographic space typed") << QStringList{QStringLiteral("F\u30001")} << QStringLiteral("Ｆ\u3000１")
                                                 << QStringList{QStringLiteral("F\u30001")};
        QTest::newRow("nothing stored answers") << QStringList{QStringLiteral("B5")} << QStringLiteral("B6")
                                                << QStringList{};
        QTest::newRow("invisible only") << QStringList{QStringLiteral("B5")} << kZwsp << QStringList{};
    }
    void find()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        storeCodes(stored);
        MSSQL ms(m_db->settings());
        KeyMatch match = KeyLookup(&ms).find(keyplace::locations(), typed);
        match.keys.sort();
        QCOMPARE(match.keys, found);
        QCOMPARE(match.found(), found.size() == 1);
        QCOMPARE(match.ambiguous(), found.size() > 1);
        // The same on a cursor inside a transaction.
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        KeyMatch onCursor = KeyLookup(cur.get()).find(keyplace::locations(), typed);
        onCursor.keys.sort();
        QCOMPARE(onCursor.keys, found);
        conn->rollback();
        conn->close();
    }

    // A new key is taken by every stored key with its folded spelling, and
    // by those the server takes for it; one reading serves several keys.
    void sameFolded()
    {
        storeCodes({QStringLiteral("Ｘ１"), QStringLiteral("X") + kZwsp + QStringLiteral("2"), QStringLiteral("X3"),
                    QStringLiteral("ｃｌｅｒｋ２"), QStringLiteral("F\u30001")});
        MSSQL ms(m_db->settings());
        const KeyLookup keys(&ms);
        const KeyPlace place = keyplace::locations();
        QCOMPARE(keys.sameFolded(place, QStringLiteral("X1")), QStringList{QStringLiteral("Ｘ１")});
        QCOMPARE(keys.sameFolded(place, QStringLiteral("x2")), QStringList{QStringLiteral("X") + kZwsp + QStringLiteral("2")});
        QCOMPARE(keys.sameFolded(place, QStringLiteral("clerk2")), QStringList{QStringLiteral("ｃｌｅｒｋ２")});
        QCOMPARE(keys.sameFolded(place, QStringLiteral("x3")), QStringList{QStringLiteral("X3")});
        QCOMPARE(keys.sameFolded(place, QStringLiteral("X4")), QStringList{});
        QCOMPARE(keys.sameFolded(place, QStringLiteral("F 1")), QStringList{});
        QCOMPARE(keys.sameFolded(place, QString()), QStringList{});
        const QList<QStringList> batch =
            keys.sameFolded(place, {QStringLiteral("X0"), QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("X3")});
        QCOMPARE(batch, (QList<QStringList>{{}, {QStringLiteral("Ｘ１")}, {QStringLiteral("X") + kZwsp + QStringLiteral("2")},
                                           {QStringLiteral("X3")}}));
    }

    // The values are bound; the few keys not plain ASCII are brought back.
    void statements()
    {
        const KeyPlace place = keyplace::copies(1);
        QCOMPARE(KeyLookup::exactSql(place), QStringLiteral("SELECT barid FROM tb_bookstore WHERE barid = %s"));
        QCOMPARE(KeyLookup::foldedSql(place, 2, false),
                 QStringLiteral("SELECT barid, CASE WHEN barid = %s THEN 0 WHEN barid = %s THEN 1 ELSE -1 END "
                                "FROM tb_bookstore WHERE barid IN (%s, %s) OR barid REGEXP '^ | $|[^ -~]'"));
        QCOMPARE(KeyLookup::foldedSql(place, 1, true),
                 QStringLiteral("SELECT barid, CASE WHEN barid = %s THEN 0 ELSE -1 END FROM tb_bookstore "
                                "WHERE barid IN (%s) OR barid LIKE N' %' OR barid LIKE N'% ' "
                                "OR barid COLLATE Latin1_General_BIN LIKE N'%[^ -~]%'"));
        // What a refusal of several matches says.
        QCOMPARE(ambiguousKeyText(QStringLiteral("书籍编号"), QStringLiteral(" B\u200B5 "),
                                  {QStringLiteral("B5"), QStringLiteral("Ｂ５")}),
                 QStringLiteral("与输入的书籍编号'B<U+200B>5'相符的书籍编号有多个：'B5'、'Ｂ５'，"
                                "请输入准确的书籍编号，操作已被取消！"));
    }
};

QTEST_GUILESS_MAIN(tst_keylookup)
#include "tst_keylookup.moc"
