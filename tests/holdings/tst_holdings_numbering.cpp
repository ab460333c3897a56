// Holdings numbering: the next-number rule, class and set sequences, the
// call-number proposal and its advance after a save, and the barcode
// reservation, on the private MariaDB server.
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keylookup.h"
#include "holdings/barcode_reservation.h"
#include "holdings/bookcollection_save.h"
#include "holdings/callnumber.h"
#include "holdings/holdings_numbering.h"
#include "libraryschema.h"

#include <QtTest>

using namespace guf_DbControl;

namespace {

// One tb_autoid row as read back for a user and kind. A default Row, with present false, means no
// row, and the proposal tests use that as "missing". NULL columns read back as empty strings,
// which compare equal to the "" expectations.
struct Row {
    bool present = false;
    QString autoid;
    QString baseid;
};

// A null QString is bound as a NULL variant, so the column is stored as SQL NULL. Any other string
// is bound as its text.
QVariant nullable(const QString &s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}

// A cursor that no server stands behind: it answers each statement with the
// next of its rows (one row per statement) and keeps the texts it was sent.
class ScriptedCursor : public DbCursor {
public:
    // The answers are handed out in order, one per execute. A statement sent after they run out
    // gets an empty row.
    ScriptedCursor(const QString &serverType, const QList<DbRow> &answers) : m_type(serverType), m_answers(answers) {}
    // Bound values are ignored. Only the SQL text is kept, so the dialect and order of the
    // statements can be checked afterwards.
    void execute(const QString &sql, const QVariantList &) override
    {
        m_sent << sql;
        m_row = m_answers.isEmpty() ? DbRow() : m_answers.takeFirst();
    }
    // Every fetch answers with the single current row, even when that row is empty.
    DbRows fetchall() override { return {m_row}; }
    std::optional<DbRow> fetchone() override { return m_row; }
    // The row count is always 1, whatever was answered.
    qint64 rowcount() const override { return 1; }
    QStringList description() const override { return {}; }
    void close() override {}
    // This is the dialect the code under test reads from a bare cursor. "MsSqlServer", "MySql" and
    // "" select the three paths in runEndInTheCursorsDialect.
    QString serverType() const override { return m_type; }
    // The statements, in the order they were executed.
    QStringList sent() const { return m_sent; }

private:
    QString m_type;
    QList<DbRow> m_answers;
    DbRow m_row;
    QStringList m_sent;
};

}  // namespace

// Row has to be a registered metatype so that QTest::addColumn<Row> and QFETCH can carry it
// through the data tables.
Q_DECLARE_METATYPE(Row)

class TestHoldingsNumbering : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // The title created afresh in init for each test. addCopy files copies under it when no other
    // book is given.
    qint64 m_book = 0;
    // Message boxes captured by the recorder installed in initTestCase. cleanup fails any test
    // that leaves one here.
    QList<MsgBoxRecord> m_boxes;

    // Inserts a title and returns the greatest bk_id, which is taken to be the row just inserted.
    qint64 addTitle()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_name, updatetimes) VALUES ('书', 0)"));
        return m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
    }
    // A book of 0 stands for the current test title m_book. place is where a copy's call number is
    // kept, and uf_getSamePlace and the call-number proposal read it back.
    void addCopy(const QString &barid, qint64 book = 0, const QString &place = QString())
    {
        // store, status and state are fixed at '00001', 1 and 0 for every copy made here.
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                  "VALUES (%s, %s, %s, '00001', 1, 0)"),
                   {barid, book ? book : m_book, place});
    }
    // The copies first..last, barcodes of equal width that differ in their
    // trailing digits (at most 18 of them).
    void addRun(const QString &first, const QString &last)
    {
        // Counts the trailing digits of first, but at most 18, so that from and to still fit in a
        // qint64. Example: for "0000001".."0000129" all 7 characters are digits, head is empty,
        // from is 1 and to is 129.
        qsizetype digits = 0;
        // The bound is checked before at(), so a barcode made only of digits never reads past its
        // start.
        while (digits < qMin<qsizetype>(first.size(), 18) && first.at(first.size() - 1 - digits).isDigit())
            ++digits;
        // The head is everything before the counted digits. For a 25-digit barcode it keeps the 7
        // leading digits and counts only the last 18: "0000000000000000000000100" gives head
        // "0000000" and from 100.
        const QString head = first.left(first.size() - digits);
        // to takes the same number of trailing digits from last, which is assumed to have the same
        // width. "B900".."B999" gives head "B", from 900 and to 999.
        const qint64 from = first.right(digits).toLongLong(), to = last.right(digits).toLongLong();
        // seq_from_to_to is the MariaDB Sequence engine's virtual table and yields seq from..to.
        // LPAD pads each counter to last's width minus the head: for "B1000".."B1010" that is 4,
        // giving B1000 up to B1010.
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                  "SELECT CONCAT(%s, LPAD(seq, %s, '0')), %s, '', '00001', 1, 0 FROM seq_%1_to_%2")
                       .arg(from)
                       .arg(to),
                   {head, qint64(last.size() - head.size()), m_book});
    }
    // Seeds a kind-1 reservation row directly. A null autoid or baseid is stored as NULL through
    // nullable, so "no reservation" and "no base" are written just as a client would leave them.
    void setRow(const QString &user, const QString &autoid, const QString &baseid)
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_autoid (username, kind, autoid, baseid) VALUES (%s, 1, %s, %s)"),
                   {user, nullable(autoid), nullable(baseid)});
    }
    // Reads back the autoid and baseid of one user and kind. NULL columns come back as empty
    // strings.
    Row row(const QString &user, int kind = 1)
    {
        const DbRows rows = m_db->query(
            QStringLiteral("SELECT autoid, baseid FROM tb_autoid WHERE username = %s AND kind = %s"),
            {user, qint64(kind)});
        // No row at all gives a Row whose present is false.
        if (rows.isEmpty())
            return {};
        return {true, rows.first().value(0).toString(), rows.first().value(1).toString()};
    }
    // Gives the stored sn_max of a class sequence, or a null string when no row exists. The tests
    // use that null to prove that no row was made.
    QString typeSN(const QString &tp)
    {
        const DbRows rows = m_db->query(QStringLiteral("SELECT sn_max FROM tb_tp_sn WHERE tp_nme = %s"), {tp});
        return rows.isEmpty() ? QString() : rows.first().value(0).toString();
    }
    // Gives sn_max and sn_sqh of the set sequence row for a series title, or an empty DbRow when
    // there is none.
    DbRow suit(const QString &name)
    {
        const DbRows rows = m_db->query(
            QStringLiteral("SELECT sn_max, sn_sqh FROM tb_tp_sn_suit WHERE suit_nme = %s"), {name});
        return rows.isEmpty() ? DbRow() : rows.first();
    }
    // Writes a class sequence row around the code under test, so legacy spellings such as
    // full-width keys are stored exactly as given.
    void setTypeSN(const QString &tp, const QString &value)
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn (tp_nme, sn_max) VALUES (%s, %s)"), {tp, value});
    }

private slots:
    // The database is created once for the whole class. The recorder appends every message box
    // raised by the code under test to m_boxes.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("holdings_numbering"));
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes.append(r); });
    }
    void cleanupTestCase()
    {
        msgBox::clearRecorder();
        m_db.reset();
    }
    void init()
    {
        // Every table the tests write is emptied, so counts, sequences and greatest barcodes start
        // from nothing in each test.
        for (const char *t : {"tb_bookstore", "tb_autoid", "tb_tp_sn", "tb_tp_sn_suit", "tb_info"})
            m_db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        // A fresh title for this test's copies. Its id changes from test to test.
        m_book = addTitle();
        // Clears the boxes left from the previous test, before cleanup checks them.
        m_boxes.clear();
    }
    void cleanup()
    {
        // This layer never shows a box.
        QVERIFY(m_boxes.isEmpty());
    }

    // ---- next-number rule -------------------------------------------------

    void nextSN_data()
    {
        // guf_GetNextSN increments the trailing run of digits and keeps its width where it can.
        // Blank input gives "1", and input without trailing digits gets a "1" appended.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Empty, null and whitespace-only input (the ideographic space included) all start a
        // sequence at "1".
        QTest::newRow("empty") << QStringLiteral("") << "1";
        QTest::newRow("null") << QString() << "1";
        QTest::newRow("blanks") << QStringLiteral("   \t") << "1";
        QTest::newRow("ideographic space") << QStringLiteral("\u3000") << "1";
        QTest::newRow("trimmed") << QStringLiteral(" 12\u3000") << "13";
        // All nines overflow into one more digit: 999 becomes 1000. Zeros lead only while they
        // fit: 0099 becomes 0100.
        QTest::newRow("999") << QStringLiteral("999") << "1000";
        QTest::newRow("0099") << QStringLiteral("0099") << "0100";
        QTest::newRow("0000009") << QStringLiteral("0000009") << "0000010";
        // With no trailing digit, "1" is appended: "ABC" gives "ABC1", and "12A" gives "12A1"
        // because its digits are not at the end.
        QTest::newRow("ABC") << QStringLiteral("ABC") << "ABC1";
        QTest::newRow("TS0099") << QStringLiteral("TS0099") << "TS0100";
        QTest::newRow("ab99") << QStringLiteral("ab99") << "ab100";
        QTest::newRow("12A") << QStringLiteral("12A") << "12A1";
        // The minus is text, not a sign, so only the trailing 9 is counted: "R-9" gives "R-10".
        QTest::newRow("R-9") << QStringLiteral("R-9") << "R-10";
        // Only the digits after the last non-digit are counted: "I247.5/12" gives "I247.5/13".
        QTest::newRow("call number") << QStringLiteral("I247.5/12") << "I247.5/13";
        // 25 nines and the largest unsigned 64-bit value both carry correctly, so the increment is
        // not limited to a machine integer.
        QTest::newRow("25 nines") << QString(25, u'9') << "1" + QString(25, u'0');
        QTest::newRow("past 64 bits") << QStringLiteral("18446744073709551615") << "18446744073709551616";
        // Full-width and Arabic-Indic digits count as digits, and the result is written in ASCII.
        // "１２３" gives "124", and in "Ａ０９" the prefix Ａ stays as typed while "０９" becomes "10".
        QTest::newRow("full-width") << QStringLiteral("１２３") << "124";
        QTest::newRow("full-width nine") << QStringLiteral("Ａ０９") << "Ａ10";
        // A superscript two does not count as a digit, so "1" is appended after it.
        QTest::newRow("superscript") << QStringLiteral("A²") << QStringLiteral("A²1");
        QTest::newRow("arabic-indic") << QStringLiteral("x٩") << "x10";
        // U+1D7D7 MATHEMATICAL BOLD DIGIT NINE: one character of width 1.
        QTest::newRow("outside BMP") << QString::fromUcs4(U"B\U0001D7CE\U0001D7D7") << "B10";
        // A prefix outside the BMP is kept whole; only the final 7 is counted and becomes 8.
        QTest::newRow("outside BMP prefix") << QString::fromUcs4(U"\U0001F4DA7") << QString::fromUcs4(U"\U0001F4DA8");
    }
    void nextSN()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(guf_function::guf_GetNextSN(input), expected);
    }

    void authorNumber()
    {
        // An empty name gives an empty author number. With these flags the name given yields
        // "A000", and GetAuthorNumber_SP gives "A000" for "x".
        QCOMPARE(guf_function::GetAuthorNumber(QString()), QString());
        QCOMPARE(guf_function::GetAuthorNumber(QStringLiteral("曹雪芹"), false, false), QStringLiteral("A000"));
        QCOMPARE(guf_function::GetAuthorNumber_SP(QStringLiteral("x")), QStringLiteral("A000"));
    }

    void firstClassPart_data()
    {
        // firstClassPart keeps the text before the first separator. The rows cover the full-width
        // comma, the full-width and ASCII bars, a blank, the ideographic space and a tab.
        QTest::addColumn<QString>("flh");
        QTest::addColumn<QString>("part");
        QTest::newRow("full-width comma") << QStringLiteral("TP312，TP311") << "TP312";
        QTest::newRow("bars") << QStringLiteral("I247.5｜I246|I") << "I247.5";
        QTest::newRow("blank") << QStringLiteral("K825 K826") << "K825";
        QTest::newRow("ideographic space") << QStringLiteral("K825\u3000K826") << "K825";
        QTest::newRow("tab") << QStringLiteral("K825\tK826") << "K825";
        QTest::newRow("single") << QStringLiteral("O13") << "O13";
        // A null class number gives an empty part.
        QTest::newRow("empty") << QString() << "";
    }
    void firstClassPart()
    {
        QFETCH(QString, flh);
        QFETCH(QString, part);
        QCOMPARE(callnumber::firstClassPart(flh), part);
    }

    // ---- class sequences ---------------------------------------------------

    void classSequence()
    {
        // A null cursor with a database object makes each call use its own connection, so its
        // writes can be read back through m_db.
        MSSQL ms(m_db->settings());
        // A class made only of blanks proposes nothing and creates no row.
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral(" \u3000"), &ms), QString());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn")), 0);
        // A class part or set title with nothing left once filtered (a NUL,
        // invisible characters) names no row, and none is made; the filter
        // gives a new row its key.
        const QString blank = QString(QChar(0)) + QStringLiteral("\u200B\uFEFF");
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, blank, &ms), QString());
        QVERIFY(!guf_function::guf_SetTypeSN(nullptr, blank, &ms));
        // The set-sequence functions get the same filtering: a blank series title yields neither a
        // proposal nor a row.
        QCOMPARE(callnumber::uf_getSuitSN(nullptr, blank, QStringLiteral("I247"), QString(), QString(), &ms), QString());
        QVERIFY(!callnumber::uf_setSuitSN(nullptr, blank, &ms));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM tb_tp_sn) + (SELECT COUNT(*) FROM tb_tp_sn_suit)")),
                 0);
        // A class number with a NUL still has "I9" left after filtering. A row is made under the
        // filtered key, and the HEX check shows the NUL was dropped from the stored key.
        QVERIFY(!guf_function::guf_GetTypeSN(nullptr, QStringLiteral("I9") + QChar(0), &ms).isEmpty());
        QCOMPARE(m_db->query(QStringLiteral("SELECT HEX(tp_nme) FROM tb_tp_sn")), (DbRows{{QStringLiteral("4939")}}));
        m_db->exec(QStringLiteral("DELETE FROM tb_tp_sn"));
        // Advancing a class that has no row fails and creates nothing. Only a proposal makes the
        // row.
        QCOMPARE(guf_function::guf_SetTypeSN(nullptr, QStringLiteral("I247.5"), &ms), false);
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QString());

        // The first proposal trims the class, creates its row at "1" and proposes "I247.5/1".
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral(" I247.5 "), &ms), QStringLiteral("I247.5/1"));
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("1"));
        // A second proposal only reads: the number stays at 1 until an advance.
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral("I247.5"), &ms), QStringLiteral("I247.5/1"));
        // The advance moves sn_max from 1 to 2 by the next-number rule.
        QVERIFY(guf_function::guf_SetTypeSN(nullptr, QStringLiteral("I247.5"), &ms));
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("2"));

        // Stored values keep their form: "007" advances to "008", and "12a" has no trailing digit,
        // so it advances to "12a1".
        setTypeSN(QStringLiteral("K"), QStringLiteral("007"));
        setTypeSN(QStringLiteral("O"), QStringLiteral("12a"));
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral("K"), &ms), QStringLiteral("K/007"));
        QVERIFY(guf_function::guf_SetTypeSN(nullptr, QStringLiteral("K"), &ms));
        QVERIFY(guf_function::guf_SetTypeSN(nullptr, QStringLiteral("O"), &ms));
        QCOMPARE(typeSN(QStringLiteral("K")), QStringLiteral("008"));
        QCOMPARE(typeSN(QStringLiteral("O")), QStringLiteral("12a1"));

        // On a caller's cursor the row belongs to the caller's transaction.
        auto conn = m_db->openRaw();
        auto cur = conn->cursor();
        // With a cursor and no database object, the row is created and advanced on that cursor.
        // Neither call commits, so the rollback removes both and no row remains.
        QCOMPARE(guf_function::guf_GetTypeSN(cur.get(), QStringLiteral("TP"), nullptr), QStringLiteral("TP/1"));
        QVERIFY(guf_function::guf_SetTypeSN(cur.get(), QStringLiteral("TP"), nullptr));
        conn->rollback();
        conn->close();
        QCOMPARE(typeSN(QStringLiteral("TP")), QString());
    }

    // Class and set rows kept under an earlier client's spelling (full width,
    // a zero-width space) are found by the class number or set title of a
    // record and advanced; no twin row is made. Two rows answering to one
    // spelling: nothing is proposed or advanced.
    void legacySequenceRows()
    {
        MSSQL ms(m_db->settings());
        // The lookup compares filtered, folded spellings: "I247" finds the full-width key and
        // proposes from its value 5.
        setTypeSN(QStringLiteral("Ｉ２４７"), QStringLiteral("5"));
        // The proposal is given in the caller's spelling. The stored key is only used to find the
        // row.
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral("I247"), &ms), QStringLiteral("I247/5"));
        QVERIFY(guf_function::guf_SetTypeSN(nullptr, QStringLiteral("I247"), &ms));
        // The stored row is advanced from 5 to 6 under its own key, and no ASCII twin is added.
        QCOMPARE(m_db->query(QStringLiteral("SELECT tp_nme, sn_max FROM tb_tp_sn")),
                 (DbRows{{QStringLiteral("Ｉ２４７"), QStringLiteral("6")}}));

        // A set row whose title ends in a zero-width space, with its own stored base I247/2.
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn_suit (suit_nme, sn_max, sn_sqh) VALUES ('红楼梦\u200B', '3', 'I247/2')"));
        // The stored sn_sqh supplies the base I247/2 and sn_max supplies 3, so the proposal is
        // base plus ":" plus sub-number.
        QCOMPARE(callnumber::uf_getSuitSN(nullptr, QStringLiteral("红楼梦"), QStringLiteral("I247"), QString(), QString(), &ms),
                 QStringLiteral("I247/2:3"));
        // The set advances from 3 to 4 and keeps the key with the zero-width space.
        QVERIFY(callnumber::uf_setSuitSN(nullptr, QStringLiteral("红楼梦"), &ms));
        QCOMPARE(m_db->query(QStringLiteral("SELECT suit_nme, sn_max FROM tb_tp_sn_suit")),
                 (DbRows{{QStringLiteral("红楼梦\u200B"), QStringLiteral("4")}}));

        setTypeSN(QStringLiteral("K\u200B1"), QStringLiteral("9"));
        setTypeSN(QStringLiteral("Ｋ１"), QStringLiteral("7"));
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral("K1"), &ms), QString());
        QVERIFY(!guf_function::guf_SetTypeSN(nullptr, QStringLiteral("K1"), &ms));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn")), 3);
    }

    // Two saves that read the same number advance the class once; two first
    // proposals for a new class leave one row and the same call number.
    void twoConnections()
    {
        // Two database objects, each opening its own connection with Conn, stand for two
        // workstations.
        MSSQL a(m_db->settings(true));
        MSSQL b(m_db->settings(true));
        a.Conn();
        b.Conn();
        setTypeSN(QStringLiteral("I"), QStringLiteral("5"));
        // Both read 5 before either one writes.
        const QString readA = holdings_numbering::readTypeSN(nullptr, &a, QStringLiteral("I"));
        const QString readB = holdings_numbering::readTypeSN(nullptr, &b, QStringLiteral("I"));
        QVERIFY(holdings_numbering::advanceTypeSN(nullptr, &a, QStringLiteral("I"), readA));
        QVERIFY(holdings_numbering::advanceTypeSN(nullptr, &b, QStringLiteral("I"), readB));
        QCOMPARE(typeSN(QStringLiteral("I")), QStringLiteral("6"));

        // a creates the N row at "1".
        QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral("N"), &a), QStringLiteral("N/1"));
        // b read no row before a's insert and now inserts too.
        QCOMPARE(holdings_numbering::createTypeSN(nullptr, &b, QStringLiteral("N")), QStringLiteral("N/1"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn WHERE tp_nme = 'N'")), 1);
        QCOMPARE(typeSN(QStringLiteral("N")), QStringLiteral("1"));
        // Both connections are closed here because these objects opened them with Conn.
        a.connect->close();
        b.connect->close();
    }

    // ---- call-number proposal and advance ----------------------------------

    void proposalForClass()
    {
        MSSQL ms(m_db->settings());
        callnumber::Inputs in;
        in.bookID = m_book;
        in.fixedFlh = QStringLiteral("I247.5");
        // First title of a class without a row: /1 at once, 2 after the save.
        auto p = callnumber::propose(in, &ms);
        QCOMPARE(p.callNumber, QStringLiteral("I247.5/1"));
        QVERIFY(!p.reused);
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("1"));
        // The saved copy carries the call number in place, which makes it the title's call number
        // from now on.
        addCopy(QStringLiteral("B1"), m_book, p.callNumber);
        // The saved text is trimmed before the comparison, so " I247.5/1 " still matches class
        // plus stored number and advances 1 to 2.
        callnumber::advanceAfterSave(in, QStringLiteral(" I247.5/1 "), true, &ms);
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("2"));

        // A further copy reuses the title's call number and advances nothing.
        addCopy(QStringLiteral("B2"), m_book, QStringLiteral("I247.5/12"));
        addCopy(QStringLiteral("B3"), m_book, QStringLiteral("I247.5/9 "));
        p = callnumber::propose(in, &ms);
        QCOMPARE(p.callNumber, QStringLiteral("I247.5/9"));   // text maximum
        QVERIFY(p.reused);
        // "I247.5/9" does not begin with class plus stored number ("I247.5/2"), so the reused
        // number advances nothing.
        callnumber::advanceAfterSave(in, p.callNumber, true, &ms);
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("2"));
    }

    void advanceByPrefix_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("autoOn");
        QTest::addColumn<QString>("after");
        // The class advances when the saved call number begins with class, "/" and the stored
        // number. "I247.5/13" and "I247.5/13a" both do, so 13 becomes 14.
        QTest::newRow("as proposed") << "13" << "I247.5/13" << true << "14";
        QTest::newRow("letter typed after") << "13" << "I247.5/13a" << true << "14";
        // A different number typed by hand leaves the sequence alone.
        QTest::newRow("other number typed") << "13" << "I247.5/7" << true << "13";
        // The test is on the text prefix: with 1 stored, "I247.5/12" begins with "I247.5/1" and so
        // advances to 2.
        QTest::newRow("begins with /1") << "1" << "I247.5/12" << true << "2";
        // With automatic numbering off, no advance happens even when the number matches.
        QTest::newRow("automatic off") << "13" << "I247.5/13" << false << "13";
    }
    void advanceByPrefix()
    {
        QFETCH(QString, stored);
        QFETCH(QString, saved);
        QFETCH(bool, autoOn);
        QFETCH(QString, after);
        MSSQL ms(m_db->settings());
        setTypeSN(QStringLiteral("I247.5"), stored);
        callnumber::Inputs in;
        in.bookID = m_book;
        in.fixedFlh = QStringLiteral("I247.5");
        callnumber::advanceAfterSave(in, saved, autoOn, &ms);
        QCOMPARE(typeSN(QStringLiteral("I247.5")), after);
    }

    void proposalForSet()
    {
        MSSQL ms(m_db->settings());
        // The class currently stands at 4, which a new set will take as its base.
        setTypeSN(QStringLiteral("I247.5"), QStringLiteral("4"));
        callnumber::Inputs in;
        in.bookID = m_book;
        in.fixedFlh = QStringLiteral("I247.5");
        in.isSet = true;
        // The series title is trimmed, so the set row is stored and found as the bare title.
        in.seriesTitle = QStringLiteral(" 红楼梦 ");

        // A new series without volume number: the set takes the class's number.
        QCOMPARE(callnumber::propose(in, &ms).callNumber, QStringLiteral("I247.5/4:1"));
        QCOMPARE(suit(QStringLiteral("红楼梦")), (DbRow{QStringLiteral("1"), QStringLiteral("I247.5/4")}));
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("5"));
        // The save advances the set's sub-number from 1 to 2 and leaves the class alone.
        callnumber::advanceAfterSave(in, QStringLiteral("I247.5/4:1"), true, &ms);
        QCOMPARE(suit(QStringLiteral("红楼梦")).value(0).toString(), QStringLiteral("2"));
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("5"));   // once per set

        // The next title of the series, and one with a volume number.
        callnumber::Inputs next = in;
        next.bookID = addTitle();
        // A later title in the series proposes from the set row: base I247.5/4, sub-number 2.
        QCOMPARE(callnumber::propose(next, &ms).callNumber, QStringLiteral("I247.5/4:2"));
        // A volume number, once trimmed, replaces the sub-number with "v" plus the volume.
        next.volume = QStringLiteral(" 3 ");
        QCOMPARE(callnumber::propose(next, &ms).callNumber, QStringLiteral("I247.5/4v3"));
        // Saving the volume form advances neither the set's sub-number nor the class.
        callnumber::advanceAfterSave(next, QStringLiteral("I247.5/4v3"), true, &ms);
        QCOMPARE(suit(QStringLiteral("红楼梦")).value(0).toString(), QStringLiteral("2"));
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("5"));

        // A new series entered with a volume number starts its sub-number there.
        QCOMPARE(callnumber::uf_getSuitSN(nullptr, QStringLiteral("三国"), QStringLiteral("I247.5"),
                                          QString(), QStringLiteral("2"), &ms),
                 QStringLiteral("I247.5/5v2"));
        QCOMPARE(suit(QStringLiteral("三国")), (DbRow{QStringLiteral("2"), QStringLiteral("I247.5/5")}));
        QCOMPARE(typeSN(QStringLiteral("I247.5")), QStringLiteral("6"));

        // No series title: nothing; no class part: an empty base.
        callnumber::Inputs bare = in;
        // A series title of blanks proposes nothing and makes no set row: the count is still 2.
        bare.seriesTitle = QStringLiteral("  ");
        QCOMPARE(callnumber::propose(bare, &ms).callNumber, QString());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn_suit")), 2);
        // Advancing a blank title, or a title that has no row, fails, and neither call creates a
        // row.
        QVERIFY(!callnumber::uf_setSuitSN(nullptr, QStringLiteral(" "), &ms));
        QVERIFY(!callnumber::uf_setSuitSN(nullptr, QStringLiteral("水浒"), &ms));
        bare.seriesTitle = QStringLiteral("水浒");
        // With no class part, the base is empty: the proposal is ":1" and the row stores an empty
        // sn_sqh.
        bare.fixedFlh.clear();
        QCOMPARE(callnumber::propose(bare, &ms).callNumber, QStringLiteral(":1"));
        QCOMPARE(suit(QStringLiteral("水浒")), (DbRow{QStringLiteral("1"), QStringLiteral("")}));
    }

    void otherSchemes()
    {
        MSSQL ms(m_db->settings());
        callnumber::Inputs in;
        in.bookID = m_book;
        in.fixedFlh = QStringLiteral("I247.5");
        // shelfMarkType 1 puts a number taken from in.title after the class and slash instead of a
        // sequence number. An empty title leaves "I247.5/". Neither case touches tb_tp_sn.
        in.shelfMarkType = 1;
        in.title = QStringLiteral("红楼梦");
        QCOMPARE(callnumber::propose(in, &ms).callNumber, QStringLiteral("I247.5/A000"));
        in.title.clear();
        QCOMPARE(callnumber::propose(in, &ms).callNumber, QStringLiteral("I247.5/"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn")), 0);
    }

    // ---- barcode reservation -----------------------------------------------

    void runTest_data()
    {
        QTest::addColumn<QString>("autoid");
        QTest::addColumn<QString>("baseid");
        QTest::addColumn<bool>("inRun");
        // reservationInRun tells whether a held barcode still belongs to the run from the base.
        // Same prefix and width, two above or four below counts, and the base's own successor
        // counts. 27 above, another width, another prefix or a one-character base does not.
        QTest::newRow("same stem") << "B00125" << "B00123" << true;
        QTest::newRow("just below") << "B00119" << "B00123" << true;
        QTest::newRow("run opened by next(base)") << "B00130" << "B00129" << true;
        QTest::newRow("far away") << "B00150" << "B00123" << false;
        QTest::newRow("other length") << "B0124" << "B00123" << false;
        QTest::newRow("one-character base") << "7" << "6" << false;
        QTest::newRow("other prefix") << "TS0121" << "B00123" << false;
    }
    void runTest()
    {
        QFETCH(QString, autoid);
        QFETCH(QString, baseid);
        QFETCH(bool, inRun);
        QCOMPARE(barcode_reservation::reservationInRun(autoid, baseid), inRun);
    }

    // The proposal for user u1 from the stored barcodes, u1's row and the
    // other users' reservations, and u1's row afterwards.
    // Each row: the stored barcodes ("first..last" for a run of equal width),
    // u1's row before, other users' reservations ("user:barcode"), u1's
    // proposal and row afterwards, and a bound on the statements it takes.
    void proposal_data()
    {
        // The proposal tests run on real tables. statements bounds the count of statements one
        // GetAutoID may take, as measured by statementsRun.
        QTest::addColumn<QStringList>("barcodes");
        QTest::addColumn<Row>("before");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QString>("proposal");
        QTest::addColumn<Row>("after");
        QTest::addColumn<int>("statements");
        const QStringList none;
        const Row missing;
        // With no barcodes stored, the first barcode is "0000001", and a row is created holding it
        // as u1's reservation.
        QTest::newRow("empty table") << none << missing << none << "0000001" << Row{true, "0000001", ""} << 9;
        // The greatest stored barcode plus one, B00124, becomes u1's reservation.
        QTest::newRow("first proposal") << QStringList{"B00123"} << missing << none << "B00124"
                                        << Row{true, "B00124", ""} << 9;
        // u1's existing reservation is returned as it is, in fewer statements. u2's hold on B00125
        // does not matter.
        QTest::newRow("own reservation stays") << QStringList{"B00123"} << Row{true, "B00124", ""}
                                               << QStringList{"u2:B00125"} << "B00124" << Row{true, "B00124", ""} << 6;
        // u2 holds B00124, so u1 passes over it to B00125.
        QTest::newRow("other's reservation skipped") << QStringList{"B00123"} << missing << QStringList{"u2:B00124"}
                                                     << "B00125" << Row{true, "B00125", ""} << 11;
        // After a save, autoid is empty and baseid holds the last saved barcode. The proposal
        // continues from B00124, passes the stored B00125 and lands on B00126.
        QTest::newRow("after a save") << QStringList{"B00123", "B00124", "B00125"} << Row{true, "", "B00124"}
                                      << none << "B00126" << Row{true, "B00126", "B00124"} << 7;
        // B00130 follows the base B00129 directly, so the reservation stays as it is.
        QTest::newRow("run survives") << QStringList{"B00129"} << Row{true, "B00130", "B00129"} << none << "B00130"
                                      << Row{true, "B00130", "B00129"} << 6;
        // B00150 is too far from the base B00123 and is dropped. The proposal starts again from
        // the base, passes the stored B00124 and gives B00125.
        QTest::newRow("run fails") << QStringList{"B00123", "B00124"} << Row{true, "B00150", "B00123"} << none
                                   << "B00125" << Row{true, "B00125", "B00123"} << 7;
        // The base's stem wins over the greatest barcode: TS0120 continues to TS0121 although
        // B00500 is greater.
        QTest::newRow("hand-typed run continues") << QStringList{"B00500", "TS0120"} << Row{true, "", "TS0120"}
                                                  << none << "TS0121" << Row{true, "TS0121", "TS0120"} << 7;
        // No stored barcode has the base's stem, so numbering restarts at "0000001" even though
        // B00123 exists. The base is kept.
        QTest::newRow("stem gone") << QStringList{"B00123"} << Row{true, "", "X0099"} << none << "0000001"
                                   << Row{true, "0000001", "X0099"} << 7;
        QTest::newRow("stem gone, 0000001 taken") << QStringList{"0000001", "0000002"} << Row{true, "", "X0099"}
                                                  << none << "0000003" << Row{true, "0000003", "X0099"} << 8;
        // By text "9" is the greatest barcode. Its successor "10" is stored and passed over, which
        // gives "11".
        QTest::newRow("text order 9 and 10") << QStringList{"9", "10"} << missing << none << "11"
                                             << Row{true, "11", ""} << 10;
        // A one-character base anchors no run: Q5 is dropped, the greatest stored barcode B00123
        // gives B00124, and baseid stays "7".
        QTest::newRow("one-character base") << QStringList{"B00123"} << Row{true, "Q5", "7"} << none << "B00124"
                                            << Row{true, "B00124", "7"} << 7;
        // Passing over a reservation never lands on a stored barcode.
        QTest::newRow("skip lands on a copy") << QStringList{"B00141"} << Row{true, "B00140", ""}
                                              << QStringList{"u2:B00140"} << "B00142" << Row{true, "B00142", ""} << 8;

        // Runs of taken barcodes are passed whole: as many statements for a
        // run of 10 as for one of 5000. The clerk saved 0000101 last; a
        // colleague went on from 0000102 in the same numbering.
        QTest::newRow("10 stored ahead") << QStringList{"0000001..0000129"} << Row{true, "", "0000101"} << none
                                         << "0000130" << Row{true, "0000130", "0000101"} << 10;
        QTest::newRow("5000 stored ahead") << QStringList{"0000001..0005119"} << Row{true, "", "0000101"} << none
                                           << "0005120" << Row{true, "0005120", "0000101"} << 10;
        // From base B00125 the candidates pass stored copies up to B00129, u2's B00130, u3's
        // B00131, the stored B00132 and u4's B00133, which gives B00134.
        QTest::newRow("reservations and copies ahead")
            << QStringList{"B00120..B00129", "B00132"} << Row{true, "", "B00125"}
            << QStringList{"u2:B00130", "u3:B00131", "u4:B00133"} << "B00134" << Row{true, "B00134", "B00125"} << 9;
        // The base X0099 has no stem among the stored barcodes. The restart at 0000001 passes the
        // whole stored run and lands on 0005001.
        QTest::newRow("orphaned stem") << QStringList{"0000001..0005000"} << Row{true, "", "X0099"} << none
                                       << "0005001" << Row{true, "0005001", "X0099"} << 10;
        // Base B00120 passes B00120..B05000 and gives B05001. The C barcode and u2's C reservation
        // have another stem and are ignored.
        QTest::newRow("runs of other stems") << QStringList{"B00120..B05000", "C00001"} << Row{true, "", "B00120"}
                                             << QStringList{"u2:C00002"} << "B05001" << Row{true, "B05001", "B00120"}
                                             << 10;
        // The collation matches b0005 for B0005: passing over it keeps the
        // letters of the candidate the proposal started from.
        QTest::newRow("letter case of the candidate") << QStringList{"b0005"} << Row{true, "B0004", "B0003"}
                                                      << QStringList{"u2:B0004"} << "B0006"
                                                      << Row{true, "B0006", "B0003"} << 9;
        // A counter of all nines runs over into a wider number.
        QTest::newRow("run into a wider number") << QStringList{"B900..B999", "B1000..B1010"} << Row{true, "", "B905"}
                                                 << none << "B1011" << Row{true, "B1011", "B905"} << 12;
        // Wider counters than a 64-bit number holds are passed 18 digits at a time.
        QTest::newRow("25-digit barcodes") << QStringList{"0000000000000000000000100..0000000000000000000000199"}
                                           << Row{true, "", "0000000000000000000000100"} << none
                                           << "0000000000000000000000200"
                                           << Row{true, "0000000000000000000000200", "0000000000000000000000100"} << 10;
    }
    // Barcodes stored by another client in another spelling of a barcode
    // (full width, invisible characters, a byte-order mark) take it: the
    // proposal passes over them, and is itself given in its folded spelling.
    void proposalBesideLegacySpellings_data()
    {
        QTest::addColumn<QStringList>("barcodes");
        QTest::addColumn<QString>("baseid");
        QTest::addColumn<QString>("proposal");
        // The base T0000016 has the full-width twin of T0000017 stored, so the proposal skips to
        // T0000018.
        QTest::newRow("full-width twin of the next barcode")
            << QStringList{"T0000016", "Ｔ０００００１７"} << "T0000016" << "T0000018";
        // Twins written in full width, with a zero-width space, with a byte-order mark and in
        // full-width lowercase all count as taken, so 17 to 21 are passed and T0000022 is
        // proposed.
        QTest::newRow("twins between plain barcodes")
            << QStringList{"T0000016", "Ｔ０００００１７", QStringLiteral("T\u200B0000018"), QStringLiteral("\uFEFFT0000019"),
                           "T0000020", "ｔ０００００２１"}
            << "T0000016" << "T0000022";
        // With no base, a full-width Ｂ００１２４ still counts as the greatest barcode, and the proposal
        // is given in ASCII as B00125.
        QTest::newRow("greatest barcode in full width") << QStringList{"B00123", "Ｂ００１２４"} << "" << "B00125";
    }
    void proposalBesideLegacySpellings()
    {
        QFETCH(QStringList, barcodes);
        QFETCH(QString, baseid);
        QFETCH(QString, proposal);
        for (const QString &b : barcodes)
            addCopy(b);
        // Only rows that have a base get a tb_autoid row. Its autoid is NULL, so a proposal is
        // needed.
        if (!baseid.isEmpty())
            setRow(QStringLiteral("u1"), QString(), baseid);
        MSSQL ms(m_db->settings());
        // The counter is global, so the cost is measured as the difference around the call.
        const qint64 start = holdings_numbering::statementsRun();
        QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 1, &ms), proposal);
        QVERIFY(holdings_numbering::statementsRun() - start <= 10);
        QCOMPARE(row(QStringLiteral("u1")).autoid, proposal);
        // What the save of the proposal tests finds it free.
        QVERIFY(!bookcollection_save::barcodeExists(&ms, proposal));
        QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 1, &ms), proposal);
    }

    void proposal()
    {
        QFETCH(QStringList, barcodes);
        QFETCH(Row, before);
        QFETCH(QStringList, others);
        QFETCH(QString, proposal);
        QFETCH(Row, after);
        QFETCH(int, statements);
        // Entries with ".." are inserted as runs in a single statement through addRun; the others
        // are inserted one copy at a time.
        for (const QString &b : barcodes) {
            if (b.contains(QLatin1String("..")))
                addRun(b.section(QLatin1String(".."), 0, 0), b.section(QLatin1String(".."), 1));
            else
                addCopy(b);
        }
        if (before.present)
            setRow(QStringLiteral("u1"), before.autoid, before.baseid);
        // Other users' entries are "user:barcode" rows with a reservation and a NULL base.
        for (const QString &o : others)
            setRow(o.section(u':', 0, 0), o.section(u':', 1), QString());
        MSSQL ms(m_db->settings());
        const qint64 start = holdings_numbering::statementsRun();
        QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 1, &ms), proposal);
        const qint64 run = holdings_numbering::statementsRun() - start;
        // The statement bound from the data row, so that passing a long run costs about as much as
        // passing a short one.
        QVERIFY2(run <= statements, qPrintable(QStringLiteral("%1 statements").arg(run)));
        const Row got = row(QStringLiteral("u1"));
        QVERIFY(got.present);
        QCOMPARE(got.autoid, after.autoid);
        QCOMPARE(got.baseid, after.baseid);
        // Proposed again before a save: the same barcode; the others keep theirs.
        QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 1, &ms), proposal);
        for (const QString &o : others)
            QCOMPARE(GetAutoID(nullptr, o.section(u':', 0, 0), 1, &ms), o.section(u':', 1));
    }

    // The run's end on SQL Server (no server runs here), as the client layer
    // sends it; a barcode without a counter of ASCII digits has no statement.
    // Every digit test compares code points (a binary collation): in the
    // database's own collation a stored full-width counter passes for digits
    // and its cast to bigint fails the statement.
    void runEndStatement()
    {
        using barcode_reservation::runEndStatement;
        // For base B0013 the counter is its 4 trailing ASCII digits and the stem is "B". The
        // statement asks for the first stored barcode from B0013 to B9999 whose successor is
        // neither stored nor held by another user, and for the matching reservations of others.
        const barcode_reservation::Statement st =
            runEndStatement(QStringLiteral("MsSqlServer"), QStringLiteral("tb_bookstore"), QStringLiteral("u1"), 1,
                            QStringLiteral("B0013"));
        QCOMPARE(st.counter, 4);
        // The values are rendered into the text so the SQL Server statement can be compared as
        // plain strings.
        const QString sql = dbquote::mssqlRenderStatement(st.sql, st.values);
        for (const char *part :
             {"SELECT (SELECT TOP 1 rn_s.barid FROM tb_bookstore rn_s WHERE rn_s.barid LIKE N'B%' ESCAPE '!' AND "
              "LEN(rn_s.barid) = 5 AND rn_s.barid >= N'B0013' AND rn_s.barid <= N'B9999' AND RIGHT(rn_s.barid, 4) COLLATE "
              "Latin1_General_BIN NOT LIKE '%[^0-9]%' AND "
              "(RIGHT(rn_s.barid, 4) = '9999' OR (NOT EXISTS (SELECT 1 FROM tb_bookstore rn_t WHERE rn_t.barid = "
              "LEFT(rn_s.barid, 1) + RIGHT(REPLICATE('0', 4) + CAST(CAST(CASE WHEN RIGHT(rn_s.barid, 4) COLLATE "
              "Latin1_General_BIN NOT LIKE '%[^0-9]%' THEN RIGHT(rn_s.barid, 4) END AS bigint) + 1 AS varchar(20)), 4)) "
              "AND NOT EXISTS "
              "(SELECT 1 FROM tb_autoid rn_a WHERE rn_a.kind = 1 AND rn_a.username <> N'u1' AND rn_a.autoid = ",
              ") ORDER BY rn_s.barid), (SELECT TOP 1 rn_r.autoid FROM tb_autoid rn_r WHERE rn_r.kind = 1 AND "
              "rn_r.username <> N'u1' AND rn_r.autoid LIKE N'B%' ESCAPE '!' AND LEN(rn_r.autoid) = 5 AND ",
              ") ORDER BY rn_r.autoid)"})
            QVERIFY2(sql.contains(QString::fromUtf8(part)), part);
        // None of the MySQL-only syntax may leak into the SQL Server statement.
        for (const char *mysqlOnly : {"LIMIT", "CONCAT", "LPAD", "REGEXP", "CHAR_LENGTH"})
            QVERIFY(!sql.contains(QLatin1String(mysqlOnly)));
        // Every digit test in the statement carries the binary collation, so no NOT LIKE can
        // appear without it.
        QCOMPARE(sql.count(QStringLiteral("COLLATE Latin1_General_BIN NOT LIKE '%[^0-9]%'")),
                 sql.count(QStringLiteral("NOT LIKE")));
        // An empty base, no digits, a letter at the end, or full-width digits give no ASCII
        // counter and so no statement, in either dialect.
        for (const char *none : {"", "ABC", "12A", "Ａ０９"})
            QVERIFY(runEndStatement(QStringLiteral("MySql"), QStringLiteral("tb_bookstore"), QStringLiteral("u1"), 1,
                                    QString::fromUtf8(none))
                        .sql.isEmpty());
    }

    // Given a cursor alone, the run's end is asked in the dialect of the
    // cursor's connection; a cursor of unknown dialect steps one at a time.
    void runEndInTheCursorsDialect_data()
    {
        QTest::addColumn<QString>("serverType");
        QTest::addColumn<QString>("runEndMark");
        QTest::newRow("SQL Server") << "MsSqlServer" << "SELECT (SELECT TOP 1 rn_s.barid";
        QTest::newRow("MySQL") << "MySql" << "ORDER BY rn_s.barid LIMIT 1)";
        QTest::newRow("unknown") << "" << "";
    }
    void runEndInTheCursorsDialect()
    {
        QFETCH(QString, serverType);
        QFETCH(QString, runEndMark);
        const bool runEnd = !runEndMark.isEmpty();
        // B0013 is not stored but reserved by another user; the run of taken
        // barcodes ends at B0015 and B0016 is free. Stepping one at a time,
        // B0014 is free.
        // First the barcodes stored in another spelling: none.
        ScriptedCursor cursor(serverType, runEnd ? QList<DbRow>{{}, {0}, {1}, {QVariant(), QStringLiteral("B0015")}, {0}}
                                                 : QList<DbRow>{{}, {0}, {1}, {0}});
        // Only a cursor is given, so its serverType alone selects the dialect.
        QCOMPARE(GetAutoFinalID(&cursor, QStringLiteral("u1"), QStringLiteral("B0013"), 1),
                 runEnd ? QStringLiteral("B0016") : QStringLiteral("B0014"));
        const QStringList sent = cursor.sent();
        // The run-end path sends one statement more than stepping does.
        QCOMPARE(sent.size(), runEnd ? 5 : 4);
        // The first statement is always the lookup of other spellings in tb_bookstore.barid, in
        // the SQL Server form only for "MsSqlServer".
        QCOMPARE(sent.at(0), KeyLookup::legacySql({QStringLiteral("tb_bookstore"), QStringLiteral("barid")},
                                                  serverType == QLatin1String("MsSqlServer")));
        if (runEnd)
            QVERIFY2(sent.at(3).contains(runEndMark), qPrintable(sent.at(3)));
    }

    // Two users at two workstations, through a save and the next proposals.
    void twoUsersAndRelease()
    {
        MSSQL ms(m_db->settings());
        const QString u1 = QStringLiteral("u1"), u2 = QStringLiteral("u2");
        addCopy(QStringLiteral("B00123"));
        // u1 reserves B00124. u2 passes over it to B00125, and u1 asking again keeps B00124.
        QCOMPARE(GetAutoID(nullptr, u1, 1, &ms), QStringLiteral("B00124"));
        QCOMPARE(GetAutoID(nullptr, u2, 1, &ms), QStringLiteral("B00125"));
        QCOMPARE(GetAutoID(nullptr, u1, 1, &ms), QStringLiteral("B00124"));
        // u1 saves B00124 with automatic barcodes on.
        addCopy(QStringLiteral("B00124"));
        // Mode 3 clears u1's reservation and stores the trimmed saved barcode as the base.
        QVERIFY(SetAutoID(nullptr, u1, QString(), QStringLiteral(" B00124 "), 1, 3, &ms));
        QCOMPARE(row(u1).autoid, QString());
        QCOMPARE(row(u1).baseid, QStringLiteral("B00124"));
        // u2's reservation survives u1's save. u1 continues from base B00124, finds B00125 held by
        // u2 and gets B00126.
        QCOMPARE(GetAutoID(nullptr, u2, 1, &ms), QStringLiteral("B00125"));
        QCOMPARE(GetAutoID(nullptr, u1, 1, &ms), QStringLiteral("B00126"));
        // Mode 2 writes only the last saved barcode; on a missing row too.
        QVERIFY(SetAutoID(nullptr, QStringLiteral("u3"), QStringLiteral("A1"), QStringLiteral("A0"), 1, 2, &ms));
        QCOMPARE(row(QStringLiteral("u3")).autoid, QString());
        QCOMPARE(row(QStringLiteral("u3")).baseid, QStringLiteral("A0"));
    }

    // A stem is matched literally: wildcards typed into a barcode stay text.
    void stemTakenLiterally_data()
    {
        // GetAutoMaxID finds the greatest barcode that starts with the stem and gives the next
        // one. AZ9 and AZZ would also match "A_" if "_" were a wildcard. The result "A_2" shows it
        // is not.
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("next");
        QTest::newRow("underscore") << "A_" << "A_2";
        QTest::newRow("percent") << "A%" << "A%6";
        QTest::newRow("bracket") << "A[" << "A[4";
        // The statement's own escape character "!" is escaped as well, so "A!" finds A!7.
        QTest::newRow("escape character") << "A!" << "A!8";
        // A stem no barcode starts with falls back to the first barcode, "0000001".
        QTest::newRow("no match") << "Q" << "0000001";
    }
    void stemTakenLiterally()
    {
        QFETCH(QString, stem);
        QFETCH(QString, next);
        for (const char *b : {"A_1", "A%5", "A[3", "A!7", "AZ9", "AZZ"})
            addCopy(QString::fromLatin1(b));
        MSSQL ms(m_db->settings());
        QCOMPARE(GetAutoMaxID(nullptr, 1, stem, &ms), next);
    }

    // Failures are logged and give the empty result; no box is shown.
    void failures()
    {
        MSSQL ms(m_db->settings());
        addCopy(QStringLiteral("B00123"));
        // Kind 4 gives an empty result from all three functions, and GetAutoID creates no row for
        // it.
        QCOMPARE(GetAutoMaxID(nullptr, 4, QString(), &ms), QString());
        QCOMPARE(GetAutoFinalID(nullptr, QStringLiteral("u1"), QStringLiteral("B1"), 4, &ms), QString());
        QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 4, &ms), QString());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_autoid")), 0);
        // A held reservation that the failed passing-over further down must clear.
        setRow(QStringLiteral("held"), QStringLiteral("B00124"), QString());

        // Renames the table away so that every statement on it fails, and captures what is printed
        // meanwhile. A failing QCOMPARE inside work returns only from the inner lambda, so the
        // table is always renamed back.
        const auto broken = [&](const char *table, const std::function<void()> &work) {
            const QString t = QString::fromLatin1(table);
            m_db->exec(QStringLiteral("RENAME TABLE %1 TO %1_gone").arg(t));
            vktest::StdoutCapture log;
            work();
            const QString text = log.text();
            m_db->exec(QStringLiteral("RENAME TABLE %1_gone TO %1").arg(t));
            return text;
        };
        QString log = broken("tb_autoid", [&] { QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 1, &ms), QString()); });
        QVERIFY(log.contains(QStringLiteral("GetAutoID获取失败:")));
        log = broken("tb_autoid", [&] {
            QVERIFY(!SetAutoID(nullptr, QStringLiteral("u1"), QStringLiteral("x"), QString(), 1, 1, &ms));
        });
        QVERIFY(log.contains(QStringLiteral("SetAutoID获取失败:")));

        // The greatest barcode cannot be read: a missing row is created empty.
        log = broken("tb_bookstore", [&] { QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 1, &ms), QString()); });
        QVERIFY(log.contains(QStringLiteral("GetAutoMaxID获取失败:")));
        QVERIFY(row(QStringLiteral("u1")).present);
        QCOMPARE(row(QStringLiteral("u1")).autoid, QString());
        // The passing-over count fails: the reservation is cleared.
        log = broken("tb_bookstore", [&] { QCOMPARE(GetAutoID(nullptr, QStringLiteral("held"), 1, &ms), QString()); });
        QVERIFY(log.contains(QStringLiteral("GetAutoFinalID获取失败:")));
        QCOMPARE(row(QStringLiteral("held")).autoid, QString());
        // uf_getSamePlace gives an empty call number when the copies cannot be read.
        log = broken("tb_bookstore", [&] { QCOMPARE(callnumber::uf_getSamePlace(&ms, m_book), QString()); });
        QVERIFY(log.contains(QStringLiteral("uf_getSamePlace精确查询BookID为")));

        // Each failure is logged under the name of the function that failed.
        log = broken("tb_tp_sn", [&] {
            QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral("I"), &ms), QString());
            QVERIFY(!guf_function::guf_SetTypeSN(nullptr, QStringLiteral("I"), &ms));
        });
        QVERIFY(log.contains(QStringLiteral("guf_GetTypeSN获取索取号失败:")));
        QVERIFY(log.contains(QStringLiteral("guf_SetTypeSN获取索取号失败:")));
        log = broken("tb_tp_sn_suit", [&] {
            QCOMPARE(callnumber::uf_getSuitSN(nullptr, QStringLiteral("套"), QStringLiteral("I"), QStringLiteral(":"),
                                              QString(), &ms),
                     QString());
            QVERIFY(!callnumber::uf_setSuitSN(nullptr, QStringLiteral("套"), &ms));
        });
        QVERIFY(log.contains(QStringLiteral("uf_getSuitSN获取套装书索取号失败:")));
        QVERIFY(log.contains(QStringLiteral("uf_setSuitSN获取索取号失败:")));
        // Neither a cursor nor a database object.
        {
            vktest::StdoutCapture quiet;
            QCOMPARE(guf_function::guf_GetTypeSN(nullptr, QStringLiteral("I"), nullptr), QString());
            QCOMPARE(GetAutoID(nullptr, QStringLiteral("u1"), 1, nullptr), QString());
        }
    }
};

// QTEST_MAIN supplies main, and including the moc output supplies the class's Q_OBJECT meta-code.
QTEST_MAIN(TestHoldingsNumbering)
#include "tst_holdings_numbering.moc"
