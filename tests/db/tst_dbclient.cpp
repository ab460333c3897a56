// The client layer on the private MariaDB server: typed rows, binding,
// statements without values, scripts, READ COMMITTED, automatic commit off and
// the lost-connection text.
#include "commonpack/dbbound.h"
#include "commonpack/dbclient.h"
#include "commonpack/dbclient_backends.h"
#include "commonpack/decimal.h"
#include "testdb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <thread>

using namespace vktest;

class tst_dbclient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedRows_data();
    void typedRows();
    void otherColumnTypesAlikeOnBothPaths();
    void typedValuesBind();
    void valuesAreData_data();
    void valuesAreData();
    void percentWithoutValues();
    void rowcountAndDescription();
    void errors();
    void autocommitOffAndReadCommitted();
    void executeScript();
    void lostConnection();
    void preparedStatementsAreKept();
    void differentStatementsNeverShareAHandle();
    void keptStatementsAreBounded();
    void keptStatementAfterErrorsAndTableChanges();
    void stalledServerTimesOut_data();
    void stalledServerTimesOut();
    void connectFailures();
    void lockWaitRunsOut_data();
    void lockWaitRunsOut();
    void deadlockIsALockConflict();
    void boundedWorkSharesOneLockWait();
    void lockWaitOfBoundedWork_data();
    void lockWaitOfBoundedWork();
    void boundedWorkInterruptsAStalledCall_data();
    void boundedWorkInterruptsAStalledCall();
    void nestedBoundsCountTogether();
    void connectionOpenedInABoundEndsInItsWords();

private:
    std::unique_ptr<TestDb> m_db;
};

void tst_dbclient::initTestCase()
{
    VK_REQUIRE_TEST_DB();
    m_db = std::make_unique<TestDb>(QStringLiteral("dbclient"));
    m_db->exec(QStringLiteral(
        "CREATE TABLE typed (id INT PRIMARY KEY, txt VARCHAR(50), amount DECIMAL(10,2), at DATETIME, day DATE,"
        " pic LONGBLOB, flag TINYINT(1), big BIGINT, nothing VARCHAR(10) NULL, rate DOUBLE)"));
    m_db->exec(QStringLiteral("CREATE TABLE vals (id INT AUTO_INCREMENT PRIMARY KEY, txt LONGTEXT, bin LONGBLOB)"));
    m_db->exec(QStringLiteral("CREATE TABLE x (id INT)"));
    m_db->exec(QStringLiteral("INSERT INTO typed VALUES (1, '中文''s', 12.30, '2024-03-05 06:07:08', '2024-02-29',"
                              " X'00FF10', 1, 9000000000, NULL, 0.5)"));
}

void tst_dbclient::cleanupTestCase()
{
    m_db.reset();
}

void tst_dbclient::typedRows_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("text protocol") << false;
    QTest::newRow("prepared statement") << true;
}

void tst_dbclient::typedRows()
{
    QFETCH(bool, prepared);
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    const QString sql = QStringLiteral("SELECT txt, amount, at, day, pic, flag, big, nothing, rate, SUM(amount) AS s FROM typed WHERE id = ");
    if (prepared)
        cur->execute(sql + QStringLiteral("%s GROUP BY id"), {1});
    else
        cur->execute(sql + QStringLiteral("1 GROUP BY id"));
    const DbRows rows = cur->fetchall();
    QCOMPARE(rows.size(), 1);
    const DbRow r = rows.first();
    QCOMPARE(r.at(0).metaType().id(), int(QMetaType::QString));
    QCOMPARE(r.at(0).toString(), QStringLiteral("中文's"));
    QCOMPARE(r.at(1).metaType(), QMetaType::fromType<Decimal>());
    QCOMPARE(r.at(1).value<Decimal>().toString(), QStringLiteral("12.30"));
    QCOMPARE(r.at(2).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8)));
    QCOMPARE(r.at(2).metaType().id(), int(QMetaType::QDateTime));
    QCOMPARE(r.at(3).metaType().id(), int(QMetaType::QDate));
    QCOMPARE(r.at(3).toDate(), QDate(2024, 2, 29));
    QCOMPARE(r.at(4).metaType().id(), int(QMetaType::QByteArray));
    QCOMPARE(r.at(4).toByteArray(), QByteArray("\x00\xff\x10", 3));
    QCOMPARE(r.at(5).metaType().id(), int(QMetaType::LongLong));
    QCOMPARE(r.at(5).toLongLong(), 1);
    QVERIFY(r.at(5).toBool());
    QCOMPARE(r.at(6).toLongLong(), Q_INT64_C(9000000000));
    QVERIFY(r.at(7).isNull());
    QCOMPARE(r.at(8).toDouble(), 0.5);
    QCOMPARE(r.at(9).value<Decimal>().toString(), QStringLiteral("12.30"));
    QCOMPARE(cur->description(),
             QStringList({"txt", "amount", "at", "day", "pic", "flag", "big", "nothing", "rate", "s"}));
}

// Flags, unsigned and year columns and TIME values read the same through the
// text protocol (no values) and through a prepared statement (values).
void tst_dbclient::otherColumnTypesAlikeOnBothPaths()
{
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    cur->execute(QStringLiteral(
        "CREATE TEMPORARY TABLE other (id INT, b1 BIT(1), b8 BIT(8), tu TINYINT UNSIGNED, bu BIGINT UNSIGNED,"
        " y YEAR, t0 TIME, t3 TIME(3), tn TIME(3), d DATE)"));
    cur->execute(QStringLiteral("INSERT INTO other VALUES (1, b'1', b'10000001', 255, 18446744073709551615, 2024,"
                                " '-838:59:59', '12:34:56.5', '01:02:03', '0000-00-00')"));
    const QString sql = QStringLiteral("SELECT b1, b8, tu, bu, y, t0, t3, tn, d, COUNT(*) FROM other WHERE id = ");
    cur->execute(sql + QStringLiteral("1 GROUP BY id"));
    const DbRow text = cur->fetchall().value(0);
    cur->execute(sql + QStringLiteral("%s GROUP BY id"), {1});
    const DbRow prepared = cur->fetchall().value(0);
    const DbRow expected{qint64(1), qint64(129), qint64(255), QStringLiteral("18446744073709551615"), qint64(2024),
                         QStringLiteral("-838:59:59"), QStringLiteral("12:34:56.500"), QStringLiteral("01:02:03.000"),
                         QVariant(), qint64(1)};
    QCOMPARE(text, expected);
    QCOMPARE(prepared, expected);
    QVERIFY(text.at(0).toBool());
    conn->rollback();
}

void tst_dbclient::typedValuesBind()
{
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    const QDateTime at(QDate(2023, 12, 31), QTime(23, 59, 58));
    cur->execute(QStringLiteral("INSERT INTO typed VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s)"),
                 {2, QStringLiteral("借"), QVariant::fromValue(*Decimal::parse(QStringLiteral("-45.60"))), at,
                  QDate(2000, 1, 1), QByteArray("\x00'", 3), false, Q_INT64_C(-9000000001), QVariant(), 1.25});
    cur->execute(QStringLiteral("SELECT txt, amount, at, day, pic, flag, big, nothing, rate FROM typed WHERE amount = %s AND day = %s AND at = %s"),
                 {QVariant::fromValue(*Decimal::parse(QStringLiteral("-45.6"))), QDate(2000, 1, 1), at});
    const DbRows rows = cur->fetchall();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first(), DbRow({QStringLiteral("借"), QVariant::fromValue(*Decimal::parse(QStringLiteral("-45.60"))), at,
                                  QDate(2000, 1, 1), QByteArray("\x00'", 3), qint64(0), Q_INT64_C(-9000000001), QVariant(), 1.25}));
    QCOMPARE(rows.first().at(1).value<Decimal>().toString(), QStringLiteral("-45.60"));
    conn->rollback();
}

void tst_dbclient::valuesAreData_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("quote") << QVariant(QStringLiteral("'"));
    QTest::newRow("backslash quote") << QVariant(QStringLiteral("\\'"));
    QTest::newRow("or 1=1") << QVariant(QStringLiteral("\\' or 1=1 #"));
    QTest::newRow("drop table") << QVariant(QStringLiteral("'); drop table x; --"));
    QTest::newRow("markers") << QVariant(QStringLiteral("%s ? %% '?'"));
    QTest::newRow("nul") << QVariant(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"));
    QTest::newRow("10000 chars") << QVariant(QString(10000, u'x') + u'\'');
    QTest::newRow("chinese") << QVariant(QStringLiteral("图书馆自动化"));
    // Stored bytes EF BB BF ... come back with their first character.
    QTest::newRow("leading U+FEFF") << QVariant(QStringLiteral("\uFEFFBOM1"));
    QTest::newRow("U+FEFF twice, nothing else") << QVariant(QStringLiteral("\uFEFF\uFEFF"));
    QByteArray picture(2 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 131 + 7) % 256);
    QTest::newRow("2 MiB picture") << QVariant(picture);
}

void tst_dbclient::valuesAreData()
{
    QFETCH(QVariant, value);
    const bool bytes = value.metaType().id() == QMetaType::QByteArray;
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    cur->execute(bytes ? QStringLiteral("INSERT INTO vals (bin) VALUES (%s)") : QStringLiteral("INSERT INTO vals (txt) VALUES (%s)"),
                 {value});
    QCOMPARE(cur->rowcount(), 1);
    cur->execute(QStringLiteral("SELECT LAST_INSERT_ID()"));
    const qint64 id = cur->fetchone()->at(0).toLongLong();
    conn->commit();
    // The value is found as data, and read back exactly (text and prepared paths).
    cur->execute(bytes ? QStringLiteral("SELECT id, bin FROM vals WHERE bin = %s") : QStringLiteral("SELECT id, txt FROM vals WHERE txt = %s"),
                 {value});
    DbRows rows = cur->fetchall();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(0).toLongLong(), id);
    QCOMPARE(rows.first().at(1), value);
    cur->execute(QStringLiteral("SELECT txt, bin FROM vals WHERE id = %1").arg(id));
    rows = cur->fetchall();
    QCOMPARE(rows.first().at(bytes ? 1 : 0), value);
    // Nothing else ran.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %s AND TABLE_NAME = 'x'"),
                          {m_db->name()}),
             1);
    conn->close();
}

void tst_dbclient::percentWithoutValues()
{
    m_db->exec(QStringLiteral("INSERT INTO vals (txt) VALUES ('50% off %s')"));
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    cur->execute(QStringLiteral("SELECT txt FROM vals WHERE txt LIKE '%0\\% off %s%'"));
    QCOMPARE(cur->fetchall(), DbRows({DbRow{QStringLiteral("50% off %s")}}));
    cur->execute(QStringLiteral("SELECT txt FROM vals WHERE txt LIKE %s AND txt LIKE '%%off%%'"), {QStringLiteral("50%")});
    QCOMPARE(cur->fetchall().size(), 1);
}

void tst_dbclient::rowcountAndDescription()
{
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    cur->execute(QStringLiteral("SELECT id FROM typed WHERE id < 0"));
    QCOMPARE(cur->rowcount(), 0);
    QVERIFY(cur->fetchall().isEmpty());
    QVERIFY(!cur->fetchone().has_value());
    QCOMPARE(cur->description(), QStringList{"id"});
    // An UPDATE counts the rows it matched, also when the value is the same.
    cur->execute(QStringLiteral("UPDATE typed SET flag = %s WHERE id = %s"), {true, 1});
    QCOMPARE(cur->rowcount(), 1);
    cur->execute(QStringLiteral("UPDATE typed SET flag = 1 WHERE id = 999"));
    QCOMPARE(cur->rowcount(), 0);
    // A statement without a result set gives no rows rather than an error.
    QVERIFY(cur->fetchall().isEmpty());
    conn->rollback();
    cur->close();
    QVERIFY_THROWS_EXCEPTION(DbError, cur->execute(QStringLiteral("SELECT 1")));
}

void tst_dbclient::errors()
{
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    try {
        cur->execute(QStringLiteral("SELEKT 1"));
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY(e.text().contains(QStringLiteral("SQL syntax")));
        QCOMPARE(e.nativeCode(), 1064);
    }
    QVERIFY_THROWS_EXCEPTION(DbError, cur->execute(QStringLiteral("SELECT %s, %s"), {1}));
    // A "?" of the statement text is no marker of ours: the counts disagree.
    QVERIFY_THROWS_EXCEPTION(DbError, cur->execute(QStringLiteral("SELECT ?, %s"), {1}));
    // Strict mode is the server's: a too long text is refused, not cut.
    QVERIFY_THROWS_EXCEPTION(DbError, cur->execute(QStringLiteral("INSERT INTO typed (id, txt) VALUES (%s, %s)"),
                                                   {50, QString(60, u'x')}));
    // A server's message comes character for character, a leading U+FEFF
    // included (a message of another client's trigger naming a key so stored).
    try {
        cur->execute(QStringLiteral("SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '\uFEFFB5 已存在'"));
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), QStringLiteral("\uFEFFB5 已存在"));
    }
    QVERIFY(conn->isOpen());
    cur->execute(QStringLiteral("SELECT 1"));
    QCOMPARE(cur->fetchone()->at(0).toLongLong(), 1);
}

void tst_dbclient::autocommitOffAndReadCommitted()
{
    auto a = m_db->openRaw();
    auto b = m_db->openRaw();
    auto ca = a->cursor();
    auto cb = b->cursor();
    cb->execute(QStringLiteral("SELECT COUNT(*) FROM x"));
    const qint64 before = cb->fetchone()->at(0).toLongLong();
    ca->execute(QStringLiteral("INSERT INTO x VALUES (%s)"), {1});
    // Not committed: invisible to b, then gone after the rollback.
    cb->execute(QStringLiteral("SELECT COUNT(*) FROM x"));
    QCOMPARE(cb->fetchone()->at(0).toLongLong(), before);
    a->rollback();
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM x")), before);
    // b's open transaction sees a's commit at its next statement.
    ca->execute(QStringLiteral("INSERT INTO x VALUES (%s)"), {2});
    a->commit();
    cb->execute(QStringLiteral("SELECT COUNT(*) FROM x"));
    QCOMPARE(cb->fetchone()->at(0).toLongLong(), before + 1);
    cb->execute(QStringLiteral("SELECT @@tx_isolation"));
    QCOMPARE(cb->fetchone()->at(0).toString(), QStringLiteral("READ-COMMITTED"));
    cb->execute(QStringLiteral("SELECT @@character_set_client, @@autocommit"));
    const DbRow r = *cb->fetchone();
    QCOMPARE(r.at(0).toString(), QStringLiteral("utf8mb4"));
    QCOMPARE(r.at(1).toLongLong(), 0);
}

void tst_dbclient::executeScript()
{
    auto conn = m_db->openRaw(true);
    QStringList errors = conn->executeScript(QStringLiteral(
        "CREATE TABLE s1 (id INT);\nINSERT INTO s1 VALUES (1);\nSELECT * FROM s1;\nINSERT INTO s1 VALUES (2);"));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    conn->commit();
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM s1")), 2);

    errors = conn->executeScript(QStringLiteral("INSERT INTO s1 VALUES (3);\nINSERT INTO nope VALUES (1);\nINSERT INTO s1 VALUES (4);"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("2")) && errors.first().contains(QStringLiteral("nope")),
             qPrintable(errors.first()));
    conn->commit();
    // The server stopped at the failing statement.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM s1")), 3);
    // The connection is usable afterwards.
    auto cur = conn->cursor();
    cur->execute(QStringLiteral("SELECT COUNT(*) FROM s1"));
    QCOMPARE(cur->fetchone()->at(0).toLongLong(), 3);

    // A connection opened without multi-statement support still runs scripts.
    auto plain = m_db->openRaw(false);
    QVERIFY(plain->executeScript(QStringLiteral("INSERT INTO s1 VALUES (5); INSERT INTO s1 VALUES (6);")).isEmpty());
    plain->rollback();
}

void tst_dbclient::lostConnection()
{
    auto conn = m_db->openRaw();
    auto cur = conn->cursor();
    cur->execute(QStringLiteral("SELECT CONNECTION_ID()"));
    const qint64 id = cur->fetchone()->at(0).toLongLong();
    m_db->killSession(id);
    try {
        cur->execute(QStringLiteral("SELECT 1"));
        QFAIL("statement on a killed session succeeded");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Lost connection to MySQL")), qPrintable(e.text()));
    }
    QVERIFY(!conn->isOpen());
    try {
        conn->cursor()->execute(QStringLiteral("SELECT 1"));
        QFAIL("cursor on a lost connection worked");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Lost connection to MySQL")), qPrintable(e.text()));
    }
    conn->close();
}

namespace {

// The session's own prepare, execute and close counts, read on the connection
// itself through the text protocol (which counts in none of them).
struct StmtCounts {
    qint64 prepare = 0, execute = 0, close = 0;
};

StmtCounts stmtCounts(DbConnection &conn)
{
    auto cur = conn.cursor();
    cur->execute(QStringLiteral("SHOW SESSION STATUS WHERE Variable_name IN "
                                "('Com_stmt_prepare', 'Com_stmt_execute', 'Com_stmt_close')"));
    StmtCounts c;
    for (const DbRow &r : cur->fetchall()) {
        const QString name = r.at(0).toString();
        const qint64 v = r.at(1).toString().toLongLong();
        (name == QLatin1String("Com_stmt_prepare") ? c.prepare : name == QLatin1String("Com_stmt_execute") ? c.execute : c.close) = v;
    }
    return c;
}

} // namespace

// A statement is prepared once per connection and then only executed.
void tst_dbclient::preparedStatementsAreKept()
{
    auto conn = m_db->openRaw();
    const StmtCounts before = stmtCounts(*conn);
    for (int i = 1; i <= 5; ++i) {
        auto cur = conn->cursor();   // a new cursor each time, as the statement families do
        cur->execute(QStringLiteral("SELECT %s + 1, %s"), {i, QStringLiteral("v%1").arg(i)});
        const DbRow r = *cur->fetchone();
        QCOMPARE(r.at(0).toLongLong(), i + 1);
        QCOMPARE(r.at(1).toString(), QStringLiteral("v%1").arg(i));
        cur->close();
    }
    const StmtCounts after = stmtCounts(*conn);
    QCOMPARE(after.prepare - before.prepare, 1);
    QCOMPARE(after.execute - before.execute, 5);
    QCOMPARE(after.close - before.close, 0);
    conn->close();
}

// Texts that differ in any way, also only in letter case or blanks, or in the
// number of values, have handles of their own, and each keeps its own result.
void tst_dbclient::differentStatementsNeverShareAHandle()
{
    auto conn = m_db->openRaw();
    const QStringList texts{QStringLiteral("SELECT %s, 'a'"), QStringLiteral("select %s, 'a'"),
                            QStringLiteral("SELECT %s,  'a'"), QStringLiteral("SELECT %s, 'b'"),
                            QStringLiteral("SELECT %s, %s")};
    const StmtCounts before = stmtCounts(*conn);
    for (int round = 0; round < 3; ++round) {
        for (int t = 0; t < texts.size(); ++t) {
            auto cur = conn->cursor();
            const qint64 v = round * 10 + t;
            if (t == 4)
                cur->execute(texts.at(t), {v, QStringLiteral("c")});
            else
                cur->execute(texts.at(t), {v});
            const DbRow r = *cur->fetchone();
            QCOMPARE(r.at(0).toLongLong(), v);
            QCOMPARE(r.at(1).toString(), t == 3 ? QStringLiteral("b") : t == 4 ? QStringLiteral("c") : QStringLiteral("a"));
        }
    }
    QCOMPARE(stmtCounts(*conn).prepare - before.prepare, texts.size());
    // Two connections never share a handle either.
    auto other = m_db->openRaw();
    auto cur = other->cursor();
    cur->execute(texts.at(0), {99});
    QCOMPARE(cur->fetchone()->at(0).toLongLong(), 99);
    QCOMPARE(stmtCounts(*other).prepare, 1);
    other->close();
    conn->close();
}

// Past the limit, the least recently used handle is closed; its statement
// is prepared again when it comes back.
void tst_dbclient::keptStatementsAreBounded()
{
    auto conn = m_db->openRaw();
    auto run = [&](int i) {
        auto cur = conn->cursor();
        cur->execute(QStringLiteral("SELECT %s + ") + QString::number(i), {1});
        QCOMPARE(cur->fetchone()->at(0).toLongLong(), i + 1);
    };
    const StmtCounts before = stmtCounts(*conn);
    for (int i = 0; i < 150; ++i)
        run(i);
    StmtCounts after = stmtCounts(*conn);
    QCOMPARE(after.prepare - before.prepare, 150);
    QCOMPARE(after.close - before.close, 50);
    run(149);   // kept
    run(0);     // closed long ago: prepared again
    after = stmtCounts(*conn);
    QCOMPARE(after.prepare - before.prepare, 151);
    conn->close();
}

void tst_dbclient::keptStatementAfterErrorsAndTableChanges()
{
    m_db->exec(QStringLiteral("CREATE TABLE kept (id INT PRIMARY KEY, a VARCHAR(10))"));
    auto conn = m_db->openRaw();
    auto run = [&](const QString &sql, const QVariantList &values) {
        auto cur = conn->cursor();
        cur->execute(sql, values);
        const DbRows rows = cur->fetchall();
        conn->commit();   // as a desk does after each operation; no lock stays held
        return rows;
    };
    const QString insert = QStringLiteral("INSERT INTO kept (id, a) VALUES (%s, %s)");
    run(insert, {1, QStringLiteral("x")});
    QVERIFY_THROWS_EXCEPTION(DbError, run(insert, {1, QStringLiteral("dup")}));   // duplicate key
    run(insert, {2, QStringLiteral("y")});
    QCOMPARE(run(QStringLiteral("SELECT COUNT(*) FROM kept WHERE id < %s"), {10}).at(0).at(0).toLongLong(), 2);

    // The table changes under a kept statement: the new shape is read.
    const QString select = QStringLiteral("SELECT * FROM kept WHERE id = %s");
    QCOMPARE(run(select, {1}).at(0).size(), 2);
    m_db->exec(QStringLiteral("ALTER TABLE kept ADD COLUMN b INT NOT NULL DEFAULT 7"));
    const DbRows rows = run(select, {1});
    QCOMPARE(rows.at(0).size(), 3);
    QCOMPARE(rows.at(0).at(2).toLongLong(), 7);
    // ... and is dropped and made again: the statement fails as it should.
    m_db->exec(QStringLiteral("DROP TABLE kept"));
    QVERIFY_THROWS_EXCEPTION(DbError, run(select, {1}));
    m_db->exec(QStringLiteral("CREATE TABLE kept (id INT PRIMARY KEY, a VARCHAR(10))"));
    m_db->exec(QStringLiteral("INSERT INTO kept VALUES (1, 'new')"));
    QCOMPARE(run(select, {1}).at(0).at(1).toString(), QStringLiteral("new"));
    conn->close();
    m_db->exec(QStringLiteral("DROP TABLE kept"));
}

void tst_dbclient::stalledServerTimesOut_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("text protocol") << false;
    QTest::newRow("prepared statement") << true;
}

// A server that does not answer within the read time-out frees the client
// with the lost-connection text (the default time-out is two minutes).
void tst_dbclient::stalledServerTimesOut()
{
    QFETCH(bool, prepared);
    QCOMPARE(DbConnectParams().readWriteTimeoutSeconds, 120);
    DbConnectParams p = m_db->params();
    p.readWriteTimeoutSeconds = 1;
    auto conn = dbOpen(p);
    auto cur = conn->cursor();
    cur->execute(QStringLiteral("SELECT SLEEP(0.2)"));   // an answer in time is unaffected
    QCOMPARE(cur->fetchone()->at(0).toLongLong(), 0);
    QElapsedTimer timer;
    timer.start();
    // Freed long before the statement's end, also on a loaded machine.
    try {
        if (prepared)
            cur->execute(QStringLiteral("SELECT SLEEP(%s)"), {40});
        else
            cur->execute(QStringLiteral("SELECT SLEEP(40)"));
        QFAIL("a statement outlived the read time-out");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("Lost connection to MySQL")), qPrintable(e.text()));
    }
    QVERIFY2(timer.elapsed() < 25000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!conn->isOpen());
    conn->close();
}

void tst_dbclient::connectFailures()
{
    DbConnectParams p = m_db->params();
    p.password = QStringLiteral("wrong-password");
    try {
        dbOpen(p);
        QFAIL("wrong password accepted");
    } catch (const DbError &e) {
        QCOMPARE(e.nativeCode(), 1045);
        QVERIFY(!e.text().contains(QStringLiteral("wrong-password")));
    }
    p = m_db->params();
    p.database = QStringLiteral("vkt_no_such_database");
    QVERIFY_THROWS_EXCEPTION(DbError, dbOpen(p));
    p = m_db->params();
    p.port = QStringLiteral("33x");
    QVERIFY_THROWS_EXCEPTION(DbError, dbOpen(p));

    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    p = m_db->params();
    p.port = QString::number(port);
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(DbError, dbOpen(p));
    QVERIFY(t.elapsed() < 15000);
}

void tst_dbclient::lockWaitRunsOut_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("text protocol") << false;
    QTest::newRow("prepared statement") << true;
}

// A row that another session holds locked: the statement waits the session's
// lock wait (a few seconds by default, not the server's 50), then fails as a
// lock conflict with the server's own code and text; the statement left
// nothing, and the connection goes on. The session that waits one second
// meets no other lock: no test takes a lock of the whole shared test server
// (a global read lock, which holds back every write on it, runs on a server
// of the test's own). Should one all the same, the case fails with the
// server's words instead of ending the test program.
void tst_dbclient::lockWaitRunsOut()
{
    QFETCH(bool, prepared);
    try {
        m_db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS locked (id INT PRIMARY KEY, n INT)"));
        m_db->exec(QStringLiteral("DELETE FROM locked"));
        m_db->exec(QStringLiteral("INSERT INTO locked VALUES (1, 0)"));
        QCOMPARE(DbConnectParams().lockWaitSeconds, kLockWaitSeconds);
        QVERIFY(kLockWaitSeconds >= 2 && kLockWaitSeconds <= 10);
        // Row locks and the table locks that a table change queues behind it
        // alike (the server's own are 50 s and a year).
        auto byDefault = m_db->openRaw();
        auto cur = byDefault->cursor();
        cur->execute(QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout, @@SESSION.lock_wait_timeout"));
        QCOMPARE(cur->fetchall(), (DbRows{{qint64(kLockWaitSeconds), qint64(kLockWaitSeconds)}}));
        byDefault->close();

        auto holder = m_db->openRaw();
        holder->cursor()->execute(QStringLiteral("UPDATE locked SET n = 1 WHERE id = 1"));
        DbConnectParams p = m_db->params();
        p.lockWaitSeconds = 1;
        auto waiter = dbOpen(p);
        cur = waiter->cursor();
        cur->execute(QStringLiteral("INSERT INTO locked VALUES (2, 0)"));
        QElapsedTimer t;
        t.start();
        try {
            if (prepared)
                cur->execute(QStringLiteral("UPDATE locked SET n = %s WHERE id = %s"), {2, 1});
            else
                cur->execute(QStringLiteral("UPDATE locked SET n = 2 WHERE id = 1"));
            QFAIL("the locked row was written");
        } catch (const DbError &e) {
            QVERIFY(e.isLockConflict());
            QVERIFY(dbLockConflict(e));
            QCOMPARE(e.nativeCode(), 1205);
            QVERIFY2(e.text().startsWith(QStringLiteral("Lock wait timeout exceeded")), qPrintable(e.text()));
        }
        QVERIFY2(t.elapsed() >= 900, qPrintable(QString::number(t.elapsed())));
        QVERIFY(waiter->isOpen());
        waiter->rollback();
        holder->rollback();
        cur->execute(QStringLiteral("UPDATE locked SET n = 3 WHERE id = 1"));
        waiter->commit();
        QCOMPARE(m_db->query(QStringLiteral("SELECT id, n FROM locked")), (DbRows{{qint64(1), qint64(3)}}));
        waiter->close();
        holder->close();
    } catch (const DbError &e) {
        QFAIL(qPrintable(QStringLiteral("a statement around the one tested failed: ") + e.text()));
    }
    // Other failures are not lock conflicts.
    const DbError plain(QStringLiteral("Duplicate entry"), 1062);
    QVERIFY(!plain.isLockConflict());
    QVERIFY(!dbLockConflict(std::runtime_error("Lock wait timeout exceeded")));
}

// Two sessions that each wait for the other's row: the server ends the
// deadlock by failing one of them at once, which is a lock conflict too;
// the other goes through.
void tst_dbclient::deadlockIsALockConflict()
{
    m_db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS locked (id INT PRIMARY KEY, n INT)"));
    m_db->exec(QStringLiteral("DELETE FROM locked"));
    m_db->exec(QStringLiteral("INSERT INTO locked VALUES (1, 0), (2, 0)"));
    // Long waits: only the deadlock can end them.
    DbConnectParams p = m_db->params();
    p.lockWaitSeconds = 300;
    std::shared_ptr<DbConnection> conns[2] = {dbOpen(p), dbOpen(p)};
    conns[0]->cursor()->execute(QStringLiteral("UPDATE locked SET n = 1 WHERE id = 1"));
    conns[1]->cursor()->execute(QStringLiteral("UPDATE locked SET n = 1 WHERE id = 2"));
    std::optional<DbError> failures[2];
    auto crossOver = [&](int i) {
        try {
            conns[i]->cursor()->execute(QStringLiteral("UPDATE locked SET n = 2 WHERE id = %s"), {2 - i});
        } catch (const DbError &e) {
            failures[i] = e;
            conns[i]->rollback();   // lets the other one go on
        }
    };
    std::thread first(crossOver, 0);
    crossOver(1);
    first.join();
    QVERIFY(failures[0].has_value() != failures[1].has_value());
    const DbError &e = failures[0] ? *failures[0] : *failures[1];
    QVERIFY(e.isLockConflict());
    QCOMPARE(e.nativeCode(), 1213);
    for (auto &c : conns)
        c->close();
}

// The statements of bounded work wait for locks together at most the bound's
// lock wait: what the work has spent counts against it (the whole seconds
// left, rounded down; none at all once spent, as MariaDB takes it), for row
// and table locks alike; after the work the session's own comes back. Only a
// statement that needs another wait sets it.
void tst_dbclient::boundedWorkSharesOneLockWait()
{
    DbConnectParams p = m_db->params();
    p.lockWaitSeconds = 5;
    auto conn = dbOpen(p);
    auto cur = conn->cursor();
    const auto waits = [&] {
        cur->execute(QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout, @@SESSION.lock_wait_timeout"));
        const DbRow row = cur->fetchall().value(0);
        return QStringLiteral("%1/%2").arg(row.value(0).toLongLong()).arg(row.value(1).toLongLong());
    };
    {
        DbWorkBound bound(std::chrono::seconds(15), std::chrono::seconds(5));
        QCOMPARE(waits(), QStringLiteral("5/5"));
        bound.charge(std::chrono::milliseconds(3400));   // as if a wait of 3.4 s had gone before
        QCOMPARE(waits(), QStringLiteral("1/1"));
        bound.charge(std::chrono::milliseconds(1000));   // 0.6 s left
        QCOMPARE(waits(), QStringLiteral("0/0"));
        bound.charge(std::chrono::milliseconds(5000));
        QCOMPARE(waits(), QStringLiteral("0/0"));
        {
            // A bound without a lock wait of its own leaves the session's.
            const DbWorkBound inner(std::chrono::seconds(15));
            QCOMPARE(waits(), QStringLiteral("5/5"));
        }
        // Never more than the session's own.
        const DbWorkBound wide(std::chrono::seconds(15), std::chrono::seconds(60));
        QCOMPARE(waits(), QStringLiteral("5/5"));
    }
    QCOMPARE(waits(), QStringLiteral("5/5"));
    conn->close();
}

// The wait that a MySQL or MariaDB session sets for what bounded work has
// left: never more than what is left where the server can wait less than a
// second, and never more than the session's own.
void tst_dbclient::lockWaitOfBoundedWork_data()
{
    QTest::addColumn<int>("leftMs");
    QTest::addColumn<bool>("noWaitTaken");
    QTest::addColumn<int>("seconds");
    QTest::newRow("all of it") << 5000 << true << 5;
    QTest::newRow("all but the first statements") << 4960 << true << 5;
    QTest::newRow("2.9 s left") << 2900 << true << 2;
    QTest::newRow("0.7 s left, MariaDB") << 700 << true << 0;
    QTest::newRow("0.7 s left, MySQL") << 700 << false << 1;
    QTest::newRow("more than the session's own") << 60000 << false << 5;
}

void tst_dbclient::lockWaitOfBoundedWork()
{
    QFETCH(int, leftMs);
    QFETCH(bool, noWaitTaken);
    QFETCH(int, seconds);
    QCOMPARE(dbclient_detail::mysqlLockWaitSeconds(std::chrono::milliseconds(leftMs), 5, noWaitTaken), seconds);
}

void tst_dbclient::boundedWorkInterruptsAStalledCall_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("text protocol") << false;
    QTest::newRow("prepared statement") << true;
}

// A call still running when its work's bound is spent is interrupted: it
// fails as a lost connection, long before the read time-out, and the
// connection is gone. A connection is not begun when less than a second is
// left. Calls outside the bound, and those that end in time, are untouched.
void tst_dbclient::boundedWorkInterruptsAStalledCall()
{
    QFETCH(bool, prepared);
    auto conn = dbOpen(m_db->params());
    auto cur = conn->cursor();
    {
        // A call of longer work first: the watchdog then sleeps past the
        // deadline of the stalled call below, and must be woken for it.
        const DbWorkBound longer(std::chrono::seconds(60));
        cur->execute(QStringLiteral("SELECT 1"));
    }
    QElapsedTimer t;
    t.start();
    {
        const DbWorkBound bound(std::chrono::milliseconds(1500));
        cur->execute(QStringLiteral("SELECT SLEEP(0.1)"));
        try {
            if (prepared)
                cur->execute(QStringLiteral("SELECT SLEEP(%s)"), {60});
            else
                cur->execute(QStringLiteral("SELECT SLEEP(60)"));
            QFAIL("a statement outlived its bound");
        } catch (const DbError &e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("Lost connection to MySQL server: ")), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("没有应答")), qPrintable(e.text()));
        }
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!conn->isOpen());
        QVERIFY2(bound.left().count() == 0, qPrintable(QString::number(bound.left().count())));
        QVERIFY_THROWS_EXCEPTION(DbError, dbOpen(m_db->params()));
    }
    conn->close();
    auto after = dbOpen(m_db->params());
    after->cursor()->execute(QStringLiteral("SELECT SLEEP(2)"));
    after->close();
}

// Work bounded as a whole stays within its bound whatever bounds its steps
// set inside it: a call's time counts against every bound around it, and a
// call may take what the tightest has left. A bound made alone (the check of
// an unanswered commit) has its own time even when the work's is spent.
void tst_dbclient::nestedBoundsCountTogether()
{
    {
        DbWorkBound outer(std::chrono::seconds(10));
        outer.charge(std::chrono::seconds(4));
        DbWorkBound inner(std::chrono::seconds(15));
        QCOMPARE(inner.left(), std::chrono::milliseconds(6000));
        inner.charge(std::chrono::seconds(5));
        QCOMPARE(outer.left(), std::chrono::milliseconds(1000));
        QCOMPARE(inner.left(), std::chrono::milliseconds(1000));
        const DbWorkBound alone(std::chrono::seconds(2), {}, DbWorkBound::Alone);
        QCOMPARE(alone.left(), std::chrono::milliseconds(2000));
    }
    auto conn = dbOpen(m_db->params());
    auto cur = conn->cursor();
    QElapsedTimer t;
    t.start();
    {
        const DbWorkBound outer(std::chrono::milliseconds(1500));
        const DbWorkBound inner(std::chrono::seconds(60));
        QVERIFY_THROWS_EXCEPTION(DbError, cur->execute(QStringLiteral("SELECT SLEEP(60)")));
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(outer.left(), std::chrono::milliseconds(0));
    }
    conn->close();
}

// A connection opened inside bounded work keeps the shortened read time-out
// that the bound gave its opening: a stalled call on it is still ended by the
// bound, in the bound's words, before the client's own time-out ends it.
void tst_dbclient::connectionOpenedInABoundEndsInItsWords()
{
    const DbWorkBound bound(std::chrono::milliseconds(2900));
    auto conn = dbOpen(m_db->params());
    try {
        conn->cursor()->execute(QStringLiteral("SELECT SLEEP(60)"));
        QFAIL("a statement outlived its bound");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("没有应答")), qPrintable(e.text()));
    }
    conn->close();
}

QTEST_GUILESS_MAIN(tst_dbclient)
#include "tst_dbclient.moc"
