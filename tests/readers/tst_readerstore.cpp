// Reader records without windows: membership periods and expiry arithmetic,
// registering and editing (every written column read back), the duplicate
// card number, the alias clearing inside the save's transaction, a save whose
// commit answer was lost, the photo file limit and the stored photo, and the
// deletion of readers.
#include "commonpack/dbsession.h"
#include "commonpack/staffpassword.h"
#include "readerfixture.h"
#include "faultyconnection.h"
#include "readers/readerrolestore.h"
#include "readers/readerstore.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtTest>

using circtest::Library;

namespace {

// Builds a reader whose every column holds a distinct non-empty value, so a read-back by position
// can tell the columns apart. The name mixes Chinese and Latin letters to show non-ASCII text is
// stored intact, and rd_oth carries a newline so that multi-line text must also round-trip.
ReaderFields sample(const QString &id)
{
    ReaderFields r;
    r.rd_id = id;
    r.rd_name = QStringLiteral("李明Tom");
    r.rd_sex = QStringLiteral("女");
    r.rd_birth = QDate(2000, 5, 6);
    r.rd_reg = QDate(2026, 3, 10);
    r.rd_over = QDate(2027, 3, 10);
    r.rd_state = 1;
    r.rd_roleid = 1;
    r.rd_corp = QStringLiteral("corp");
    r.rd_dpt = QStringLiteral("dpt");
    r.rd_grad = QStringLiteral("grad");
    r.rd_occ = QStringLiteral("occ");
    r.rd_adr = QStringLiteral("adr");
    r.rd_pst = QStringLiteral("pst");
    r.rd_tele = QStringLiteral("tele");
    r.rd_idk = QStringLiteral("idk");
    r.rd_Eml = QStringLiteral("eml");
    r.rd_oth = QStringLiteral("line1\nline2");
    // The alias is a null QString, yet registerAndEditWriteEveryColumn expects the stored
    // alias_name to be an empty string rather than NULL.
    r.alias_name = QString();
    return r;
}

// Encodes a w by h image, filled with one colour, as PNG bytes in memory. photoFileLimit pads
// these bytes with zeros to reach exact file sizes, and it checks the decoded 20 by 30 size to
// show the picture itself was read.
QByteArray pngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

}  // namespace

class TestReaderStore : public QObject {
    Q_OBJECT
    std::unique_ptr<Library> m_lib;
    // Holds the photo files written by photoFileLimit; QTemporaryDir removes the directory when
    // the test object is destroyed.
    QTemporaryDir m_dir;

    MSSQL *ms() { return m_lib->ms(); }
    // Reads alias_name straight from the table. It answers "<null>" both for a missing row and for
    // a NULL column, which is why the expected strings in lostCommitAnswerLearnt end in "/<null>"
    // whenever R2 holds no alias.
    QString alias(const QString &id)
    {
        const DbRows rows = m_lib->db().query(QStringLiteral("SELECT alias_name FROM tb_reader WHERE rd_id = %s"), {id});
        return rows.isEmpty() || rows.first().first().isNull() ? QStringLiteral("<null>") : rows.first().first().toString();
    }

private slots:
    void initTestCase()
    {
        // Checked before the Library is built, so a run without the test database stops here.
        VK_REQUIRE_TEST_DB();
        m_lib = std::make_unique<Library>(QStringLiteral("readerstore"));
    }
    void cleanupTestCase() { m_lib.reset(); }
    // Resets the library before every test, so each one starts from readers R1..R3 only (see the
    // row count of 4 below).
    void init() { m_lib->reset(); }

    // Right 1030 of a role holds its membership length in days. The answer falls back to 90 when
    // the role has no row, when the value is not a plain integer ("1,000"), and when the role
    // (999) does not exist.
    void membershipPeriods()
    {
        QCOMPARE(ReaderStore::membershipDays(ms(), 1), qint64(90));   // no row yet
        m_lib->setRoleValue(1, 1030, QStringLiteral("365"));
        QCOMPARE(ReaderStore::membershipDays(ms(), 1), qint64(365));
        m_lib->setRoleValue(1, 1030, QStringLiteral("1,000"));
        QCOMPARE(ReaderStore::membershipDays(ms(), 1), qint64(90));
        QCOMPARE(ReaderStore::membershipDays(ms(), 999), qint64(90));
        // 365 -> 90 moves the loaded expiry back by 275 days; back again restores it.
        const QDate loaded(2027, 1, 1);
        const QDate moved = ReaderStore::editedReaderExpiry(loaded, 365, 90);
        QCOMPARE(moved, loaded.addDays(-275));
        QCOMPARE(ReaderStore::editedReaderExpiry(loaded, 365, 365), loaded);
        // Plain day arithmetic with no month-end clamping: 2026-01-31 plus 30 days crosses a
        // 28-day February and lands on 2026-03-02.
        QCOMPARE(ReaderStore::newReaderExpiry(QDate(2026, 1, 31), 30), QDate(2026, 3, 2));
    }

    void registerAndEditWriteEveryColumn()
    {
        const ReaderFields r = sample(QStringLiteral("N1"));
        // The arguments after the fields are the rd_py text ("lmTom", column 11 below), the
        // registering user ("clerk", user_id) and whether to clear another reader's alias.
        QVERIFY(ReaderStore::insertReader(ms(), r, QStringLiteral("lmTom"), QStringLiteral("clerk"), false).ok());
        // The checks below read columns by position, so this column list and the indexes that
        // follow must change together.
        DbRows rows = m_lib->db().query(QStringLiteral(
            "SELECT rd_id, rd_name, rd_sex, rd_birth, rd_reg, rd_over, rd_state, rd_roleid, rd_mny, rd_pwd, "
            "rd_PhotosPath, rd_py, rd_corp, rd_dpt, rd_grad, rd_occ, rd_adr, rd_pst, rd_tele, rd_idk, rd_Eml, rd_oth, "
            "user_id, alias_name FROM tb_reader WHERE rd_id = 'N1'"));
        QCOMPARE(rows.size(), 1);
        const DbRow &row = rows.first();
        QCOMPARE(row.value(0).toString(), QStringLiteral("N1"));
        QCOMPARE(row.value(1).toString(), QStringLiteral("李明Tom"));
        QCOMPARE(row.value(2).toString(), QStringLiteral("女"));
        // Dates are stored as datetimes at midnight.
        QCOMPARE(row.value(3).toDateTime(), QDateTime(QDate(2000, 5, 6), QTime(0, 0)));
        QCOMPARE(row.value(4).toDateTime(), QDateTime(QDate(2026, 3, 10), QTime(0, 0)));
        QCOMPARE(row.value(5).toDateTime(), QDateTime(QDate(2027, 3, 10), QTime(0, 0)));
        QCOMPARE(row.value(6).toInt(), 1);
        QCOMPARE(row.value(7).toInt(), 1);
        // A new reader starts with a balance of 0.00, read back with two decimals.
        QCOMPARE(row.value(8).toString(), QStringLiteral("0.00"));
        // The password is stored in a derived form, not as the card number. It fits in 100
        // characters and verifies against card N1 but not N2, so the initial password follows from
        // the card number.
        const QString pwd = row.value(9).toString();
        QVERIFY(pwd != QStringLiteral("N1"));
        QVERIFY(pwd.size() <= 100);
        QVERIFY(staffPasswordCheck(QStringLiteral("N1"), pwd).ok);
        QVERIFY(!staffPasswordCheck(QStringLiteral("N2"), pwd).ok);
        // The photo path is written as an empty string, not NULL.
        QCOMPARE(row.value(10).toString(), QString());
        QVERIFY(!row.value(10).isNull());
        QCOMPARE(row.value(11).toString(), QStringLiteral("lmTom"));
        const QStringList texts{"corp", "dpt", "grad", "occ", "adr", "pst", "tele", "idk", "eml", "line1\nline2"};
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(row.value(12 + i).toString(), texts.at(i));
        QCOMPARE(row.value(22).toString(), QStringLiteral("clerk"));
        QVERIFY(!row.value(23).isNull());
        QCOMPARE(row.value(23).toString(), QString());

        // Loading gives back what was written.
        std::optional<ReaderFields> loaded = ReaderStore::loadReader(ms(), QStringLiteral("N1"));
        QVERIFY(loaded);
        QCOMPARE(loaded->rd_name, r.rd_name);
        // Loaded dates come back in a form that readerDate turns into a QDate and that converts to
        // a midnight datetime.
        QCOMPARE(ReaderStore::readerDate(loaded->rd_birth), QDate(2000, 5, 6));
        QCOMPARE(loaded->rd_over.toDateTime(), QDateTime(QDate(2027, 3, 10), QTime(0, 0)));
        QCOMPARE(loaded->rd_oth, r.rd_oth);
        // An unknown card gives an empty optional rather than empty fields.
        QVERIFY(!ReaderStore::loadReader(ms(), QStringLiteral("NOPE")));

        // Editing: the 19 columns change; card, registration, balance,
        // password and registering user stay.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = 12.50 WHERE rd_id = 'N1'"));
        // The card inside the fields is ignored; the update targets the id argument. The row count
        // of 4 below shows that no row "IGNORED" was added.
        ReaderFields e = sample(QStringLiteral("IGNORED"));
        e.rd_name = QStringLiteral("王五");
        e.rd_sex = QStringLiteral("男");
        e.rd_birth = QDate(1990, 1, 2);
        // A registration date is supplied, but the check below expects the original 2026-03-10 to
        // stay.
        e.rd_reg = QDate(2000, 1, 1);
        e.rd_over = QDate(2028, 1, 1);
        e.rd_state = 2;
        e.rd_roleid = 2;
        e.rd_corp = QStringLiteral("c2");
        e.rd_oth = QString();
        e.alias_name = QStringLiteral("wang");
        // "ww" is the rd_py value; it replaces "lmTom" (checked at index 10).
        QVERIFY(ReaderStore::updateReader(ms(), QStringLiteral("N1"), e, QStringLiteral("ww"), false).ok());
        rows = m_lib->db().query(QStringLiteral("SELECT rd_id, rd_name, rd_sex, rd_birth, rd_reg, rd_over, rd_state, "
                                                "rd_roleid, rd_mny, rd_pwd, rd_py, rd_corp, rd_oth, alias_name, user_id "
                                                "FROM tb_reader"));
        QCOMPARE(rows.size(), 4);   // R1..R3 and N1
        // Re-read with its own column order, which the indexes below follow.
        const DbRow n1 = m_lib->db().query(QStringLiteral("SELECT rd_id, rd_name, rd_sex, rd_birth, rd_reg, rd_over, "
                                                          "rd_state, rd_roleid, rd_mny, rd_pwd, rd_py, rd_corp, rd_oth, "
                                                          "alias_name, user_id FROM tb_reader WHERE rd_id = 'N1'"))
                             .first();
        QCOMPARE(n1.value(1).toString(), QStringLiteral("王五"));
        QCOMPARE(n1.value(2).toString(), QStringLiteral("男"));
        QCOMPARE(n1.value(3).toDateTime().date(), QDate(1990, 1, 2));
        QCOMPARE(n1.value(4).toDateTime().date(), QDate(2026, 3, 10));
        QCOMPARE(n1.value(5).toDateTime().date(), QDate(2028, 1, 1));
        QCOMPARE(n1.value(6).toInt(), 2);
        QCOMPARE(n1.value(7).toInt(), 2);
        // Balance, password form and registering user are kept from the insert, not taken from the
        // edit.
        QCOMPARE(n1.value(8).toString(), QStringLiteral("12.50"));
        QCOMPARE(n1.value(9).toString(), pwd);
        QCOMPARE(n1.value(10).toString(), QStringLiteral("ww"));
        QCOMPARE(n1.value(11).toString(), QStringLiteral("c2"));
        // The null rd_oth of the edit is stored as an empty string.
        QCOMPARE(n1.value(12).toString(), QString());
        QCOMPARE(n1.value(13).toString(), QStringLiteral("wang"));
        QCOMPARE(n1.value(14).toString(), QStringLiteral("clerk"));

        // An edit of a reader deleted meanwhile is reported, not taken as saved.
        QCOMPARE(ReaderStore::updateReader(ms(), QStringLiteral("GONE"), e, QString(), false).step,
                 ReaderStore::SaveStep::NotFound);
    }

    // Closing fails after the commit: the saves stand and are reported as
    // saved, with no message (the failure is only logged).
    void savesStandWhenClosingFails()
    {
        // Collects the message boxes shown during the saves; the test ends by requiring none.
        readertest::Recorder rec;
        // An empty answer means the rights rows of role 1 are in place before saveRights writes to
        // them.
        QVERIFY(ReaderRoleStore::ensureRightRows(ms(), 1).isEmpty());
        // A second MSSQL object with its own connection. The real connection is wrapped so that
        // commits behave normally but closing a cursor fails, and the wrapper is installed as the
        // connection the store calls use.
        MSSQL longMs(m_lib->db().settings(true));
        const std::shared_ptr<DbConnection> real = longMs.Conn();
        auto faulty = std::make_shared<vktest::FaultyConnection>(real, vktest::FaultyConnection::Commit::Normal);
        faulty->cursorCloseFails = true;
        longMs.connect = faulty;
        QVERIFY(ReaderStore::insertReader(&longMs, sample(QStringLiteral("F1")), QString(), QStringLiteral("clerk"), false)
                    .ok());
        ReaderFields edited = sample(QStringLiteral("F1"));
        edited.rd_name = QStringLiteral("改名");
        QVERIFY(ReaderStore::updateReader(&longMs, QStringLiteral("F1"), edited, QString(), false).ok());
        // Sets right 1010 of role 1 to "45" through the same failing wrapper.
        QVERIFY(ReaderRoleStore::saveRights(&longMs, 1, {{1010, 1, QStringLiteral("45")}}, false, {}));
        // The wrapped connection is closed first, then the results are read through the library's
        // own connection, so they show what the server holds.
        real->close();
        QCOMPARE(m_lib->db().scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'F1' AND rd_name = %s"),
                                    {edited.rd_name}),
                 1);
        QCOMPARE(m_lib->db().scalar(QStringLiteral("SELECT valueset FROM tb_ReaderRoleActionRight "
                                                   "WHERE roleid = 1 AND rightid = 1010")),
                 45);
        QVERIFY(rec.boxes.isEmpty());
    }

    // The connection drops at the commit while the server commits or rolls
    // back: the save is told by what the server holds, the row found as
    // stored. A new reader is his card with his password's stored form; an
    // edit is every column it wrote as written, so that one that changed only
    // the case of the name is not taken for done when the server, which
    // compares without case, still holds the old name; and an edit that
    // wrote the row back unchanged is told by the other reader's alias it
    // cleared.
    void lostCommitAnswerLearnt_data()
    {
        // Each row gives the kind of save, the name to write, whether the save clears R2's alias,
        // whether the server commits, SQL run by another client, and the expected "name/alias of
        // R2" afterwards.
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("clearAlias");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<QString>("meanwhile");   // run by another client before the answer is lost
        QTest::addColumn<QString>("stored");      // name/other reader's alias afterwards
        QTest::newRow("new reader, committed") << false << "新读者" << false << true << "" << "新读者/<null>";
        QTest::newRow("new reader, rolled back") << false << "新读者" << false << false << "" << "<none>/<null>";
        QTest::newRow("new reader clearing an alias, committed")
            << false << "新读者" << true << true << "" << "新读者/<null>";
        // The rollback also undoes the alias clearing, so R2 still holds N7.
        QTest::newRow("new reader clearing an alias, rolled back")
            << false << "新读者" << true << false << "" << "<none>/N7";
        // The card is another reader's now, in the spelling the server takes
        // for it: that row is not this save's.
        QTest::newRow("new reader rolled back, the card registered by another client")
            << false << "新读者" << false << false
            << "INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny) VALUES ('n7', '别人', 0, 1, 0)"
            << "别人/<null>";
        QTest::newRow("edit of the name's case, committed") << true << "TOM" << false << true << "" << "TOM/<null>";
        // The server holds "tom" after the rollback, and the save must be reported as failed even
        // though a case-insensitive lookup of "TOM" would match it.
        QTest::newRow("edit of the name's case, rolled back") << true << "TOM" << false << false << "" << "tom/<null>";
        QTest::newRow("unchanged edit clearing an alias, committed")
            << true << "tom" << true << true << "" << "tom/<null>";
        QTest::newRow("unchanged edit clearing an alias, rolled back")
            << true << "tom" << true << false << "" << "tom/N7";
    }
    void lostCommitAnswerLearnt()
    {
        QFETCH(bool, edit);
        QFETCH(QString, name);
        QFETCH(bool, clearAlias);
        QFETCH(bool, committed);
        QFETCH(QString, meanwhile);
        QFETCH(QString, stored);
        // R2 gets alias N7 only when the save is to clear it; otherwise its alias is NULL, so R2's
        // part of "stored" is "<null>" unless a rollback keeps the N7 alias.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET alias_name = %s WHERE rd_id = 'R2'"),
                    {clearAlias ? QVariant(QStringLiteral("N7")) : QVariant()});
        ReaderFields r = sample(QStringLiteral("N7"));
        // For an edit, N7 is first registered normally, then its name is forced to 'tom' behind
        // the store, then reloaded so that every field but the name matches the server. An edit to
        // "tom" therefore writes the row back unchanged.
        if (edit) {
            QVERIFY(ReaderStore::insertReader(ms(), r, QString(), QStringLiteral("clerk"), false).ok());
            m_lib->exec(QStringLiteral("UPDATE tb_reader SET rd_name = 'tom' WHERE rd_id = 'N7'"));
            r = *ReaderStore::loadReader(ms(), QStringLiteral("N7"));
        }
        r.rd_name = name;
        MSSQL longMs(m_lib->db().settings(true));
        const std::shared_ptr<DbConnection> real = longMs.Conn();
        // The wrapper lets the server commit or roll back as the row asks, then drops the answer,
        // so the store sees only the lost-connection error.
        longMs.connect = std::make_shared<vktest::FaultyConnection>(
            real, committed ? vktest::FaultyConnection::Commit::LostAfterCommit
                            : vktest::FaultyConnection::Commit::LostAfterRollback);
        // Pointer to the wrapper just created, used to install the hook. The hook runs the
        // "meanwhile" SQL on the library's own connection after the server has finished, before
        // the store looks for the outcome.
        auto *faulty = static_cast<vktest::FaultyConnection *>(longMs.connect.get());
        if (!meanwhile.isEmpty())
            faulty->afterCommit = [&] { m_lib->exec(meanwhile); };
        const ReaderStore::SaveOutcome out = [&] {
            // Captures the log output the lost commit produces while the save runs.
            vktest::StdoutCapture log;
            // The edit passes std::nullopt where the other calls pass a string for rd_py.
            return edit ? ReaderStore::updateReader(&longMs, QStringLiteral("N7"), r, std::nullopt, clearAlias)
                        : ReaderStore::insertReader(&longMs, r, QString(), QStringLiteral("clerk"), clearAlias);
        }();
        real->close();
        // A commit is reported as Saved and a rollback as WriteFailed. commitLost is set either
        // way, and the error carries the driver's lost-connection text.
        QCOMPARE(out.step, committed ? ReaderStore::SaveStep::Saved : ReaderStore::SaveStep::WriteFailed);
        QVERIFY(out.commitLost);
        QCOMPARE(out.error, QStringLiteral("Lost connection to MySQL server during query"));
        // The object no longer counts on the connection that broke.
        QVERIFY(!longMs.LongConnection);
        const DbRows rows = m_lib->db().query(QStringLiteral("SELECT rd_name FROM tb_reader WHERE rd_id = 'N7'"));
        QCOMPARE((rows.isEmpty() ? QStringLiteral("<none>") : rows.first().first().toString()) + u'/'
                     + alias(QStringLiteral("R2")),
                 stored);
    }

    // The server cannot be reached to learn what became of the commit: the
    // save is not known, neither done nor failed (the server holds it here).
    void lostCommitAnswerNotLearnt()
    {
        // Restores the commit check bound to 0 on leaving the function, including when a failed
        // QCOMPARE returns early.
        struct Restore {
            ~Restore() { dbsession::setCommitCheckBound(std::chrono::milliseconds(0)); }
        } restore;
        // Bounds the attempt to learn the commit's outcome to one second, so the unreachable port
        // below makes it give up quickly.
        dbsession::setCommitCheckBound(std::chrono::milliseconds(1000));
        MSSQL longMs(m_lib->db().settings(true));
        const std::shared_ptr<DbConnection> real = longMs.Conn();
        longMs.connect =
            std::make_shared<vktest::FaultyConnection>(real, vktest::FaultyConnection::Commit::LostAfterCommit);
        // The already open connection still carries the commit, but any new connection opened to
        // ask the server about it fails.
        longMs.port = 1;   // nothing listens there
        const ReaderStore::SaveOutcome out = [&] {
            vktest::StdoutCapture log;
            return ReaderStore::insertReader(&longMs, sample(QStringLiteral("N7")), QString(), QStringLiteral("clerk"),
                                             false);
        }();
        real->close();
        // Unconfirmed is neither Saved nor WriteFailed and does not count as ok, although the
        // count below shows the server did commit the row.
        QCOMPARE(out.step, ReaderStore::SaveStep::Unconfirmed);
        QVERIFY(out.commitLost);
        QVERIFY(!out.ok());
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'N7'")), qint64(1));
    }

    void duplicateAndAliasRules()
    {
        // R2's alias equals an existing card (R1); R3's alias (C9) is no reader's card.
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET alias_name = 'R1' WHERE rd_id = 'R2'"));
        m_lib->exec(QStringLiteral("UPDATE tb_reader SET alias_name = 'C9' WHERE rd_id = 'R3'"));
        // Only card numbers count: C9, present solely as an alias, is not an existing card.
        QVERIFY(ReaderStore::cardNumberExists(ms(), QStringLiteral("R1")));
        QVERIFY(!ReaderStore::cardNumberExists(ms(), QStringLiteral("C9")));
        // Alias rule: another reader's alias or card number is taken; the own card is not.
        QVERIFY(ReaderStore::aliasInUse(ms(), QStringLiteral("N1"), QStringLiteral("C9")));
        QVERIFY(ReaderStore::aliasInUse(ms(), QStringLiteral("N1"), QStringLiteral("R3")));
        QVERIFY(!ReaderStore::aliasInUse(ms(), QStringLiteral("R3"), QStringLiteral("C9")));
        QVERIFY(!ReaderStore::aliasInUse(ms(), QStringLiteral("R3"), QStringLiteral("R3")));
        // True when the card number equals the alias of some reader; R3 is a card, not an alias.
        QVERIFY(ReaderStore::cardNumberIsOthersAlias(ms(), QStringLiteral("C9")));
        QVERIFY(!ReaderStore::cardNumberIsOthersAlias(ms(), QStringLiteral("R3")));

        // A refused insert (the card number is registered) leaves the other
        // reader's alias as it was: clearing and insert are one transaction.
        const ReaderStore::SaveOutcome dup =
            ReaderStore::insertReader(ms(), sample(QStringLiteral("R1")), QString(), QStringLiteral("clerk"), true);
        QCOMPARE(dup.step, ReaderStore::SaveStep::WriteFailed);
        QVERIFY(!dup.error.isEmpty());
        QCOMPARE(alias(QStringLiteral("R2")), QStringLiteral("R1"));
        // A refused edit alike (a name longer than its column).
        ReaderFields tooLong = sample(QStringLiteral("R1"));
        // 101 characters, which the update is expected to have refused.
        tooLong.rd_name = QString(101, u'x');
        QCOMPARE(ReaderStore::updateReader(ms(), QStringLiteral("R1"), tooLong, QString(), true).step,
                 ReaderStore::SaveStep::WriteFailed);
        QCOMPARE(alias(QStringLiteral("R2")), QStringLiteral("R1"));
        // A successful insert clears it.
        QVERIFY(ReaderStore::insertReader(ms(), sample(QStringLiteral("C9")), QString(), QStringLiteral("clerk"), true).ok());
        QCOMPARE(alias(QStringLiteral("R3")), QStringLiteral("<null>"));
        // And a successful edit.
        QVERIFY(ReaderStore::updateReader(ms(), QStringLiteral("R1"), sample(QStringLiteral("R1")), QString(), true).ok());
        QCOMPARE(alias(QStringLiteral("R2")), QStringLiteral("<null>"));
    }

    void photoFileLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<int>("result");
        // 2097152 bytes is 2 * 1024 * 1024; the limit is inclusive, and one byte more is refused.
        QTest::newRow("exactly 2 MiB") << 2097152 << true << int(ReaderStore::PhotoFile::Ok);
        QTest::newRow("one byte more") << 2097153 << true << int(ReaderStore::PhotoFile::TooLarge);
        // Size 0 leaves the bare PNG unpadded.
        QTest::newRow("small picture") << 0 << true << int(ReaderStore::PhotoFile::Ok);
        QTest::newRow("not a picture") << 100 << false << int(ReaderStore::PhotoFile::NotPicture);
    }
    void photoFileLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, picture);
        QFETCH(int, result);
        QByteArray bytes = picture ? pngBytes(20, 30) : QByteArray(size, 'x');
        // Appends size minus the PNG length in zeros, so the file is exactly size bytes; the Ok
        // rows show that such trailing bytes still decode.
        if (picture && size > 0)
            bytes.append(QByteArray(size - bytes.size(), '\0'));   // trailing bytes after the picture
        const QString path = m_dir.filePath(QStringLiteral("photo.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QImage img;
        // The result is compared as an int because the data column holds the enum as int; on Ok
        // the image is filled in.
        QCOMPARE(int(ReaderStore::readPhotoFile(path, &img)), result);
        if (result == int(ReaderStore::PhotoFile::Ok))
            QCOMPARE(img.size(), QSize(20, 30));
    }

    void storedPhoto()
    {
        QImage img(40, 50, QImage::Format_RGB32);
        img.fill(Qt::red);
        // A first save inserts the photo row; the second, for the same reader, replaces it,
        // leaving one row.
        QCOMPARE(ReaderStore::saveReaderPhoto(ms(), QStringLiteral("R1"), img).error, QString());
        img.fill(Qt::blue);
        QCOMPARE(ReaderStore::saveReaderPhoto(ms(), QStringLiteral("R1"), img).error, QString());   // update
        const DbRows rows = m_lib->db().query(QStringLiteral("SELECT rd_Photos FROM tb_ReaderPhoto WHERE rd_id = 'R1'"));
        QCOMPARE(rows.size(), 1);
        const QByteArray stored = rows.first().first().toByteArray();
        // Stored as PNG whatever the QImage format; blue shows the second image won.
        QVERIFY(stored.startsWith("\x89PNG"));
        const QImage back = QImage::fromData(stored);
        QCOMPARE(back.size(), QSize(40, 50));
        QCOMPARE(back.pixelColor(1, 1), QColor(Qt::blue));
        // A null image removes the reader's photo row and still reports no error.
        QCOMPARE(ReaderStore::saveReaderPhoto(ms(), QStringLiteral("R1"), QImage()).error, QString());
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderPhoto")), qint64(0));
        // No such reader: the insert is refused by the foreign key and reported.
        QVERIFY(ReaderStore::saveReaderPhoto(ms(), QStringLiteral("NOPE"), img)
                    .error.startsWith(QStringLiteral("编号为NOPE的读者照片添加失败！")));
    }

    void deletion()
    {
        // R1 gets a loan, R2 a reservation and R3 a photo, a borrowing log row and two account
        // rows, so each reader hits a different deletion rule.
        m_lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -1, 10);
        m_lib->addReservation(QStringLiteral("B2"), QStringLiteral("R2"), QStringLiteral("2026-03-10 00:00:00"),
                              QStringLiteral("2026-03-20 00:00:00"));
        QImage photo(5, 5, QImage::Format_RGB32);
        photo.fill(Qt::green);
        QVERIFY(ReaderStore::saveReaderPhoto(ms(), QStringLiteral("R3"), photo).ok());
        m_lib->exec(QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                                   "VALUES ('借出', '2026-01-01 00:00:00', 'R3', 'B3', 1, 'desk')"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_account (pay_reason, rd_id) VALUES ('罚款', 'R3')"));
        m_lib->exec(QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id) VALUES ('充值', 10.00, 'R3')"));
        {
            vktest::StdoutCapture log;
            // A reader with a loan or a reservation is refused and keeps the row; the refusals'
            // log output is captured.
            QCOMPARE(ReaderStore::deleteReader(ms(), QStringLiteral("R1")).result, ReaderStore::DeleteResult::Refused);   // on loan
            QCOMPARE(ReaderStore::deleteReader(ms(), QStringLiteral("R2")).result, ReaderStore::DeleteResult::Refused);   // reservation
        }
        // Deleting R3 removes its photo and borrowing log rows but keeps both account rows with
        // rd_id set to NULL.
        QCOMPARE(ReaderStore::deleteReader(ms(), QStringLiteral("R3")).result, ReaderStore::DeleteResult::Deleted);
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id IN ('R1', 'R2')")), qint64(2));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'R3'")), qint64(0));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderPhoto")), qint64(0));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")), qint64(0));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account WHERE rd_id IS NULL")), qint64(1));
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account_manage WHERE rd_id IS NULL")), qint64(1));
        // Removes the tb_account_manage row the deletion left behind with a NULL rd_id.
        m_lib->exec(QStringLiteral("DELETE FROM tb_account_manage"));
    }
};

// Generates main, which runs each private slot with its _data rows; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestReaderStore)
#include "tst_readerstore.moc"
