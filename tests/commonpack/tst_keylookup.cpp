// The key look-up rule on a library database (the MySQL 5.7 script, whose
// collation keeps full-width and plain keys apart): a typed key is found as
// stored, by its folded spelling only when no stored key has its own, and
// several matches are refused and named; a new key is taken when a stored
// key, legacy spellings included, has its folded spelling, a changed one
// when another row's key has it, and one left as stored is not tested. Keys
// are stored by hand as other clients left them (a leading U+FEFF
// included). The SQL Server statement is checked as text.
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
        const QList<vktest::LegacyKey> spellings = vktest::legacyKeys(QStringLiteral("B"), QLatin1Char('5'));
        for (const vktest::LegacyKey &s : spellings) {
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

    // The test of the key a row is saved with: stored role names (several
    // rows may carry one, rolename has no unique key), the name saved, the
    // row's stored name (null: a new row), whether an unchanged name shared
    // with another row is reported, and the verdict.
    void savedKeys_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<bool>("duplicates");
        QTest::addColumn<int>("verdict");
        const int free = int(KeyTest::Free), taken = int(KeyTest::Taken), duplicated = int(KeyTest::Duplicated);
        const QString vip = QStringLiteral("VIP"), wideVip = QStringLiteral("ＶＩＰ");
        const QStringList twins{vip, wideVip};
        const QString none;
        QTest::newRow("new, free") << twins << "Guest" << none << true << free;
        QTest::newRow("new, the plain twin") << twins << vip << none << true << taken;
        QTest::newRow("new, look-alike of a legacy name") << QStringList{wideVip} << vip << none << true << taken;
        // Saved with the name left as it is, beside a look-alike twin.
        QTest::newRow("plain left as stored") << twins << vip << vip << true << free;
        QTest::newRow("legacy left as stored") << twins << wideVip << wideVip << true << free;
        // Its own spelling changed: the row's own name does not take it.
        QTest::newRow("own letter case") << QStringList{vip} << "vip" << vip << true << free;
        QTest::newRow("own legacy spelling folded") << QStringList{wideVip} << vip << wideVip << true << free;
        // Renamed onto the twin's folded spelling: the twin takes it.
        QTest::newRow("plain renamed onto its twin") << twins << "vip" << vip << true << taken;
        QTest::newRow("legacy renamed onto its twin") << twins << "vip" << wideVip << true << taken;
        const QList<vktest::LegacyKey> spellings = vktest::legacyKeys(QStringLiteral("V"), QLatin1Char('1'));
        for (const vktest::LegacyKey &k : spellings) {
            const QStringList pair{k.legacy, k.plain};
            QTest::addRow("%s left as stored", k.name) << pair << k.legacy << k.legacy << true << free;
            QTest::addRow("%s renamed to its twin", k.name) << pair << k.plain << k.legacy << true << taken;
            QTest::addRow("%s alone, folded", k.name) << QStringList{k.legacy} << k.plain << k.legacy << true << free;
        }
        // One name on two rows (two clients added it at one moment).
        const QStringList twice{QStringLiteral("Staff"), QStringLiteral("Staff")};
        QTest::newRow("twice, left as stored") << twice << "Staff" << "Staff" << true << duplicated;
        QTest::newRow("twice, not reported") << twice << "Staff" << "Staff" << false << free;
        QTest::newRow("twice, letter case changed") << twice << "STAFF" << "Staff" << true << taken;
        QTest::newRow("in two letter cases, left as stored")
            << QStringList{QStringLiteral("Staff"), QStringLiteral("staff")} << "Staff" << "Staff" << true << duplicated;
        QTest::newRow("new, nothing left once folded") << twins << QString() << none << true << free;
    }
    void savedKeys()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, key);
        QFETCH(QString, storedKey);
        QFETCH(bool, duplicates);
        QFETCH(int, verdict);
        m_db->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid >= 100"));
        for (int i = 0; i < stored.size(); ++i)
            m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (%s, %s, 0)"),
                       {100 + i, stored.at(i)});
        MSSQL ms(m_db->settings());
        const KeyLookup keys(&ms);
        QCOMPARE(int(keys.test(keyplace::readerRoles(), key, storedKey, duplicates)), verdict);
        QCOMPARE(keys.takenBy(keyplace::readerRoles(), key, storedKey).isEmpty(), verdict != int(KeyTest::Taken));
        m_db->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid >= 100"));
    }

    // Several keys of one row in one reading: each tested as above.
    void takenByForSeveral()
    {
        storeCodes({QStringLiteral("Ｙ１"), QStringLiteral("Y2"), QStringLiteral("Y3")});
        MSSQL ms(m_db->settings());
        QCOMPARE(KeyLookup(&ms).takenBy(keyplace::locations(), {QStringLiteral("Y1"), QStringLiteral("Y2"),
                                                                QStringLiteral("y3"), QStringLiteral("Y4")},
                                        QStringLiteral("Y2")),
                 (QList<QStringList>{{QStringLiteral("Ｙ１")}, {}, {QStringLiteral("Y3")}, {}}));
    }

    // A numbering reads the folded spellings of the keys stored in another
    // spelling once, and passes over every key among them.
    void legacyFoldedKeys()
    {
        storeCodes({QStringLiteral("T0000016"), QStringLiteral("Ｔ０００００１７"), QStringLiteral("t​0000018"),
                    QStringLiteral("﻿T0000019"), QStringLiteral(" T0000020"), QStringLiteral("T0000021")});
        MSSQL ms(m_db->settings());
        QCOMPARE(KeyLookup(&ms).legacyFoldedKeys(keyplace::locations()),
                 (QSet<QString>{QStringLiteral("t0000017"), QStringLiteral("t0000018"), QStringLiteral("t0000019"),
                                QStringLiteral("t0000020")}));
        QCOMPARE(KeyLookup::legacySql(keyplace::copies(1), false),
                 QStringLiteral("SELECT barid FROM tb_bookstore WHERE barid REGEXP '^ | $|[^ -~]'"));
        QCOMPARE(KeyLookup::legacySql(keyplace::copies(1), true),
                 QStringLiteral("SELECT barid FROM tb_bookstore WHERE barid LIKE N' %' OR barid LIKE N'% ' "
                                "OR barid COLLATE Latin1_General_BIN LIKE N'%[^ -~]%'"));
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
