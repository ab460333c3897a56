// MSSQL: construction from the settings document, the opening checks, the
// four statement families on the private MariaDB server and the
// lost-connection policy.
#include "commonpack/connecttype.h"
#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_def.h"
#include "alterable.h"
#include "testdb.h"

#include <QTest>
#include <functional>

using namespace vktest;

// Runs every case against a private database made in initTestCase; settings come from m_db, whose
// bool argument chooses long-connection mode.
class tst_connecttype : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void construction_data();
    void construction();
    void constructorRequiresSection_data();
    void constructorRequiresSection();
    void openingChecks_data();
    void openingChecks();
    void testConnect();
    void emptyResultsAndAbsentCursor();
    void hostileValuesEveryPath_data();
    void hostileValuesEveryPath();
    void failingExecSqlLeavesNothingOpen();
    void forCursorLeavesCallersTransaction();
    void sharedConnectionRollsBackOnFailure();
    void storedConnectionLogLines_data();
    void storedConnectionLogLines();
    void longConnectionSeesOtherCommits();
    void longConnectionReadHoldsNothing_data();
    void longConnectionReadHoldsNothing();
    void percentWithoutValues();
    void policy_data();
    void policy();
    void lostLongConnectionDropsToShort();
    void stalledLongConnectionDropsToShort();
    void keptStatementPreparedAgainAfterKill();
    void lockWaitOfTheObject();

private:
    // Owns the test database for the whole run; reset in cleanupTestCase so it is released before
    // the test object ends.
    std::unique_ptr<TestDb> m_db;
};

// Puts a plain value into the form MSSQL reads from a settings section, via guf_decode with its
// flag set; construction() checks that h, u, p and d come back plain.
static QVariant scr(const QString &v)
{
    return guf_function::guf_decode(v, true);
}

// Builds one server section with host, user, password and database name; withPort false leaves
// dbPort out entirely, a null port stores an invalid QVariant, and DbServerVersion is added only
// when version is valid.
static QVariantMap section(const QString &port, bool withPort = true, const QVariant &version = QVariant())
{
    QVariantMap s;
    s.insert("dbHost", scr("h"));
    s.insert("dbUser", scr("u"));
    s.insert("dbPwd", scr("p"));
    s.insert("dbName", scr("d"));
    if (withPort)
        s.insert("dbPort", port.isNull() ? QVariant() : scr(port));
    if (version.isValid())
        s.insert("DbServerVersion", version);
    return s;
}

void tst_connecttype::initTestCase()
{
    VK_REQUIRE_TEST_DB();
    m_db = std::make_unique<TestDb>(QStringLiteral("connecttype"));
    // h takes hostile values in a text or a binary column, x must survive the drop-table value, t
    // serves general reads and writes, and r is the table another session alters at once.
    m_db->exec("CREATE TABLE h (id INT PRIMARY KEY, txt LONGTEXT NULL, bin LONGBLOB NULL)");
    m_db->exec("CREATE TABLE x (id INT PRIMARY KEY)");
    m_db->exec("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(40))");
    m_db->exec("CREATE TABLE r (id INT PRIMARY KEY)");
}

void tst_connecttype::cleanupTestCase()
{
    m_db.reset();
}

void tst_connecttype::construction_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("port");
    QTest::addColumn<QVariant>("gcd");
    QTest::addColumn<bool>("longConnection");
    QTest::addColumn<QString>("host");

    // Defaults when a value is absent or unusable: MySql gets port 3306 and its version text,
    // MsSqlServer gets 1433 and its own text, and LoginGcdID falls back to 00001.
    QTest::newRow("mysql, no port key, no version")
        << QVariantMap{{"DbServerType", "MySql"}, {"MySql", section(QString(), false)}} << "MySql" << "8.0及以上版本"
        << 3306 << QVariant("00001") << false << "h";
    QTest::newRow("mssql, empty port, no version")
        << QVariantMap{{"DbServerType", "MsSqlServer"}, {"MsSqlServer", section("")}} << "MsSqlServer" << "兼容版本"
        << 1433 << QVariant("00001") << false << "h";
    // Without DbServerType the SQL Server section is read; the port 14x3 is no number, so the
    // default 1433 is kept.
    QTest::newRow("type absent means SQL Server, port not a number")
        << QVariantMap{{"MsSqlServer", section("14x3")}} << "MsSqlServer" << "兼容版本" << 1433 << QVariant("00001")
        << false << "h";
    QTest::newRow("malformed scrambled port")
        << QVariantMap{{"DbServerType", "MySql"}, {"MySql", [] { auto s = section(""); s["dbPort"] = "not scrambled"; return s; }()}}
        << "MySql" << "8.0及以上版本" << 3306 << QVariant("00001") << false << "h";
    QTest::newRow("port, version, long, location")
        << QVariantMap{{"DbServerType", "MySql"}, {"LongConnection", true}, {"LoginGcdID", "00007"},
                       {"MySql", section("3310", true, "5.7及以上版本")}}
        << "MySql" << "5.7及以上版本" << 3310 << QVariant("00007") << true << "h";
    // An explicitly null LoginGcdID stays null rather than becoming 00001, which is why
    // construction compares both isNull and the text.
    QTest::newRow("null location stays null")
        << QVariantMap{{"LoginGcdID", QVariant()}, {"MsSqlServer", section("1500", true, "2012及更高版本")}}
        << "MsSqlServer" << "2012及更高版本" << 1500 << QVariant() << false << "h";
    // An unknown type reads no section, so host, version and port stay empty or zero and no
    // exception is thrown.
    QTest::newRow("unknown type reads nothing")
        << QVariantMap{{"DbServerType", "Oracle"}} << "Oracle" << "" << 0 << QVariant("00001") << false << "";
}

void tst_connecttype::construction()
{
    QFETCH(QVariantMap, config);
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(int, port);
    QFETCH(QVariant, gcd);
    QFETCH(bool, longConnection);
    QFETCH(QString, host);
    MSSQL ms(config);
    QCOMPARE(ms.DatabaseType, type);
    QCOMPARE(ms.DatabaseVersion, version);
    QCOMPARE(ms.port, port);
    QCOMPARE(ms.CurrentGcdID.isNull(), gcd.isNull());
    QCOMPARE(ms.CurrentGcdID.toString(), gcd.toString());
    QCOMPARE(ms.LongConnection, longConnection);
    QCOMPARE(ms.host, host);
    if (!host.isEmpty()) {
        QCOMPARE(ms.user, QStringLiteral("u"));
        QCOMPARE(ms.pwd, QStringLiteral("p"));
        QCOMPARE(ms.db, QStringLiteral("d"));
    }
    // Construction never opens a connection; connect stays null until Conn stores one.
    QVERIFY(!ms.connect);
}

// Each row must throw std::runtime_error: either the section named by DbServerType is missing, or
// one of the four required keys is absent from it.
void tst_connecttype::constructorRequiresSection_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::newRow("no section") << QVariantMap{{"DbServerType", "MySql"}, {"MsSqlServer", section("1")}};
    for (const char *key : {"dbHost", "dbUser", "dbPwd", "dbName"}) {
        QVariantMap s = section("1");
        s.remove(key);
        QTest::newRow(key) << QVariantMap{{"DbServerType", "MsSqlServer"}, {"MsSqlServer", s}};
    }
}

void tst_connecttype::constructorRequiresSection()
{
    QFETCH(QVariantMap, config);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, MSSQL{config});
}

void tst_connecttype::openingChecks_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("connText");
    QTest::addColumn<QString>("testText");
    // The checks run in a fixed order: database name first, then user, then host, so with
    // everything empty only the database message appears.
    QTest::newRow("all empty: database first") << "MySql" << "" << "" << "" << "没有目标数据库" << "没有目标数据库";
    QTest::newRow("user before host") << "MySql" << "" << "" << "d" << "数据库没有设置用户名" << "数据库没有设置用户名";
    QTest::newRow("host") << "MsSqlServer" << "" << "u" << "d" << "没有设置主机名" << "没有设置服务器";
    // An unsupported type passes the field checks and fails on the type; TestConnect is not tried
    // for it because testText is empty.
    QTest::newRow("unsupported type") << "Oracle" << "h" << "u" << "d" << "数据库类型不支持" << "";
}

void tst_connecttype::openingChecks()
{
    QFETCH(QString, type);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, db);
    QFETCH(QString, connText);
    QFETCH(QString, testText);
    MSSQL ms(m_db->settings());
    ms.DatabaseType = type;
    ms.host = host;
    ms.user = user;
    ms.db = db;
    StdoutCapture log;
    // Pass 0 goes through Conn and pass 1 through GetConnect; both must fail with the same
    // message.
    for (int i = 0; i < 2; ++i) {
        try {
            i == 0 ? ms.Conn() : ms.GetConnect();
            QFAIL("opened");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), connText);
        }
    }
    if (!testText.isEmpty()) {
        try {
            MSSQL::TestConnect(host, user, "pw", db, "3306", type);
            QFAIL("opened");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), testText);
        }
    }
    // A failed opening check stores no connection.
    QVERIFY(!ms.connect);
    QCOMPARE(log.text(), QString());   // opening logs nothing
}

void tst_connecttype::testConnect()
{
    const TestServer s = testServer();
    const qint64 newest = m_db->newestSession();
    QVERIFY(MSSQL::TestConnect(s.host, s.user, s.password, m_db->name(), s.port, "MySql"));
    // A successful TestConnect must close its session: no session newer than the one recorded
    // before it may remain once the wait ends.
    QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionsOpenedAfter(newest), qint64(0), kSessionEndWaitMs);
    try {
        MSSQL::TestConnect(s.host, s.user, "wrong", m_db->name(), s.port, "MySql");
        QFAIL("wrong password accepted");
    } catch (const DbError &e) {
        // 1045 is the access-denied code; DbError must pass it through unchanged.
        QCOMPARE(e.nativeCode(), 1045);   // the client's own error, unchanged
    }
    // A port that is not a number is rejected here rather than replaced by a default, unlike in
    // the constructor.
    QVERIFY_THROWS_EXCEPTION(std::exception, MSSQL::TestConnect(s.host, s.user, s.password, m_db->name(), "abc", "MySql"));
}

void tst_connecttype::emptyResultsAndAbsentCursor()
{
    // Both modes must return empty results without error and treat a null cursor as nothing to do:
    // false for a write, no rows for a read.
    for (bool longMode : {false, true}) {
        MSSQL ms(m_db->settings(longMode));
        if (longMode)
            ms.Conn();
        QVERIFY(ms.ExecQuery_Auto("SELECT id FROM t WHERE id = %s", {-1}).isEmpty());
        QVERIFY(ms.ExecQuery_Auto("SELECT id FROM t WHERE id < 0").isEmpty());
        QCOMPARE(ms.ExecNonQuery_ForCursor(nullptr, "INSERT INTO t VALUES (%s, 'absent')", {77}), false);
        QVERIFY(ms.ExecQuery_ForCursor(nullptr, "SELECT 1").isEmpty());
        if (longMode)
            ms.connect->close();
    }
    // Row 77 was never written, so the null-cursor insert really did nothing.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t WHERE id = 77"), 0);
}

// Values that break SQL built by pasting text: quotes, a backslash before a quote, a comment, a
// stacked statement, an embedded NUL, 10000 quotes, Chinese text and binary data.
void tst_connecttype::hostileValuesEveryPath_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("quote") << QVariant(QStringLiteral("'"));
    QTest::newRow("backslash quote") << QVariant(QStringLiteral("\\'"));
    QTest::newRow("or 1=1") << QVariant(QStringLiteral("\\' or 1=1 #"));
    QTest::newRow("drop table") << QVariant(QStringLiteral("'); drop table x; --"));
    QTest::newRow("nul") << QVariant(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"));
    QTest::newRow("10000 chars") << QVariant(QString(10000, u'\''));
    QTest::newRow("chinese") << QVariant(QStringLiteral("读者张三的借书证"));
    QByteArray picture(2 * 1024 * 1024, Qt::Uninitialized);
    // 37 and 256 share no factor, so the first 256 bytes take every value once: i = 0 gives 11, i
    // = 1 gives 48, and so on.
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 37 + 11) % 256);
    QTest::newRow("2 MiB picture") << QVariant(picture);
}

void tst_connecttype::hostileValuesEveryPath()
{
    QFETCH(QVariant, value);
    // Byte arrays go into the LONGBLOB column bin, text into the LONGTEXT column txt.
    const bool bytes = value.metaType().id() == QMetaType::QByteArray;
    const QString col = bytes ? QStringLiteral("bin") : QStringLiteral("txt");
    m_db->exec("DELETE FROM h");
    MSSQL shortMs(m_db->settings(false));
    MSSQL longMs(m_db->settings(true));
    longMs.Conn();
    // QString::arg fills only %1 with the column name, leaving the two %s markers for the id and
    // the value.
    const QString insert = QStringLiteral("INSERT INTO h (id, %1) VALUES (%s, %s)").arg(col);

    // Each write path gets its own id, 1 to 5, covering both short and long mode.
    QVERIFY(shortMs.ExecSql(insert, {1, value}));
    QVERIFY(shortMs.ExecNonQuery_Auto(insert, {2, value}));
    QVERIFY(longMs.ExecNonQuery_Auto(insert, {3, value}));
    QVERIFY(longMs.ExecSql_Conn(insert, {4, value}));
    {
        auto conn = shortMs.GetConnect();
        auto cur = conn->cursor();
        // The cursor path leaves the transaction to its caller, which reads row 5 back on the same
        // cursor before committing and closing.
        QVERIFY(shortMs.ExecNonQuery_ForCursor(cur.get(), insert, {5, value}));
        QCOMPARE(shortMs.ExecQuery_ForCursor(cur.get(), QStringLiteral("SELECT %1 FROM h WHERE id = %s").arg(col), {5}),
                 DbRows({DbRow{value}}));
        conn->commit();
        conn->close();
    }
    // Read back exactly through every query path, the value used as data.
    const QString byValue = QStringLiteral("SELECT id FROM h WHERE %1 = %s ORDER BY id").arg(col);
    const DbRows expectedIds = {{1}, {2}, {3}, {4}, {5}};
    auto ids = [](const DbRows &rows) {
        DbRows out;
        for (const DbRow &r : rows)
            out << DbRow{r.at(0).toInt()};
        return out;
    };
    // The value sits in the WHERE clause, so every read path must compare it as data and find all
    // five rows.
    QCOMPARE(ids(shortMs.ExecQuery(byValue, {value})), expectedIds);
    QCOMPARE(ids(shortMs.ExecQuery_Auto(byValue, {value})), expectedIds);
    QCOMPARE(ids(longMs.ExecQuery_Auto(byValue, {value})), expectedIds);
    QCOMPARE(ids(longMs.ExecQuery_Conn(byValue, {value})), expectedIds);
    const DbRows stored = m_db->query(QStringLiteral("SELECT %1 FROM h ORDER BY id").arg(col));
    QCOMPARE(stored.size(), 5);
    // Every stored copy must equal the original exactly, including the NUL and all 2 MiB of bytes.
    for (const DbRow &r : stored)
        QCOMPARE(r.at(0), value);
    // Table x still exists, so the drop-table value was stored, not executed.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %s AND TABLE_NAME = 'x'",
                          {m_db->name()}),
             1);
    longMs.connect->close();
}

// A failing short-connection call throws DbError carrying only the driver's message, logs the
// operation name with that message but never the values or the password, and closes its session.
void tst_connecttype::failingExecSqlLeavesNothingOpen()
{
    MSSQL ms(m_db->settings());
    const qint64 newest = m_db->newestSession();
    const QString secret = QStringLiteral("secret-value-4711");
    StdoutCapture log;
    try {
        ms.ExecSql("INSERT INTO no_such_table VALUES (%s)", {secret});
        QFAIL("no error");
    } catch (const DbError &e) {
        // The error's only value is the driver's text.
        QCOMPARE(e.text(), QStringLiteral("Table '%1.no_such_table' doesn't exist").arg(m_db->name()));
        QCOMPARE(QString::fromUtf8(e.what()), e.text());
    }
    try {
        ms.ExecQuery("SELECT * FROM no_such_table WHERE a = %s", {secret});
        QFAIL("no error");
    } catch (const DbError &) {
    }
    const QString logged = log.text();
    QVERIFY2(logged.contains(QStringLiteral("ExecSql执行时发生了一个错误: Table '%1.no_such_table' doesn't exist").arg(m_db->name())),
             qPrintable(logged));
    QVERIFY(logged.contains(QStringLiteral("ExecQuery执行时发生了一个错误: ")));
    QVERIFY(!logged.contains(secret));
    QVERIFY(!logged.contains(testServer().password));
    // All sessions opened since newest must be gone, so the failed calls closed their connections.
    QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionsOpenedAfter(newest), qint64(0), kSessionEndWaitMs);

    // The same when the connection cannot be opened at all.
    ms.pwd = QStringLiteral("wrong-password");
    StdoutCapture log2;
    QVERIFY_THROWS_EXCEPTION(DbError, ms.ExecSql("INSERT INTO t VALUES (1, 'a')"));
    const QString logged2 = log2.text();
    QVERIFY(logged2.contains(QStringLiteral("ExecSql执行时发生了一个错误: ")));
    QVERIFY(!logged2.contains(QStringLiteral("wrong-password")));
    QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionsOpenedAfter(newest), qint64(0), kSessionEndWaitMs);
}

// The cursor variants log and rethrow but leave the caller's transaction as it was.
void tst_connecttype::forCursorLeavesCallersTransaction()
{
    m_db->exec("DELETE FROM t");
    MSSQL ms(m_db->settings());
    auto conn = ms.Conn();
    auto cur = conn->cursor();
    QVERIFY(ms.ExecNonQuery_ForCursor(cur.get(), "INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("one")}));
    StdoutCapture log;
    QVERIFY_THROWS_EXCEPTION(DbError, ms.ExecNonQuery_ForCursor(cur.get(), "INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("dup")}));
    QVERIFY_THROWS_EXCEPTION(DbError, ms.ExecQuery_ForCursor(cur.get(), "SELECT nope FROM t"));
    const QString logged = log.text();
    QVERIFY(logged.contains(QStringLiteral("ExecNonQuery_ForCursor发生了一个错误: ")));
    QVERIFY(logged.contains(QStringLiteral("ExecQuery_ForCursor发生了一个错误: ")));
    // Neither committed nor rolled back nor closed: the first row is pending.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 0);
    QCOMPARE(ms.ExecQuery_ForCursor(cur.get(), "SELECT name FROM t"), DbRows({DbRow{QStringLiteral("one")}}));
    conn->commit();
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 1);
    conn->close();
}

// ExecSql_Conn rolls back the whole stored connection on failure, discarding the pending insert of
// row 5 made by another cursor, and keeps the connection open for further work.
void tst_connecttype::sharedConnectionRollsBackOnFailure()
{
    m_db->exec("DELETE FROM t");
    MSSQL ms(m_db->settings(true));
    auto conn = ms.Conn();
    auto other = conn->cursor();
    other->execute("INSERT INTO t VALUES (%s, %s)", {5, QStringLiteral("pending")});
    StdoutCapture log;
    QVERIFY_THROWS_EXCEPTION(DbError, ms.ExecSql_Conn("INSERT INTO nope VALUES (1)"));
    QVERIFY(log.text().contains(QStringLiteral("ExecSql_Conn发生了一个错误: ")));
    // The shared connection was rolled back (pending work of other cursors too) and stays open.
    QVERIFY(conn->isOpen());
    QVERIFY(ms.ExecQuery_Conn("SELECT id FROM t").isEmpty());
    QVERIFY(ms.ExecSql_Conn("INSERT INTO t VALUES (%s, %s)", {6, QStringLiteral("kept")}));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t WHERE id = 6"), 1);
    conn->close();
}

// With no stored connection or a closed one the cursor-creation line is expected; with an open
// one, the statement's own failure line.
void tst_connecttype::storedConnectionLogLines_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("connection");   // "none", "closed" or "open"
    QTest::addColumn<QString>("logLine");
    QTest::newRow("ExecSql_Conn, none stored") << "ExecSql_Conn" << "none" << "ExecSql_Conn执行生成新游标时发生了一个错误: ";
    QTest::newRow("ExecQuery_Conn, none stored") << "ExecQuery_Conn" << "none" << "ExecQuery_Conn执行生成新游标时发生了一个错误: ";
    QTest::newRow("ExecSql_Conn, closed") << "ExecSql_Conn" << "closed" << "ExecSql_Conn执行生成新游标时发生了一个错误: ";
    QTest::newRow("ExecQuery_Conn, closed") << "ExecQuery_Conn" << "closed" << "ExecQuery_Conn执行生成新游标时发生了一个错误: ";
    QTest::newRow("ExecQuery_Conn, statement fails") << "ExecQuery_Conn" << "open" << "ExecQuery_Conn发生了一个错误: ";
}

// Each failure of the stored-connection operations is logged with its own
// line; a failing query rolls the stored connection back.
void tst_connecttype::storedConnectionLogLines()
{
    QFETCH(QString, operation);
    QFETCH(QString, connection);
    QFETCH(QString, logLine);
    m_db->exec("DELETE FROM t");
    MSSQL ms(m_db->settings(true));
    std::shared_ptr<DbCursor> other;
    if (connection != QLatin1String("none")) {
        ms.Conn();
        other = ms.connect->cursor();
        other->execute("INSERT INTO t VALUES (%s, %s)", {7, QStringLiteral("pending")});
        if (connection == QLatin1String("closed"))
            ms.connect->close();
    }
    // SELECT 1 cannot fail by itself, so in the none and closed rows the error must come from the
    // missing or closed connection.
    const QString sql = connection == QLatin1String("open") ? QStringLiteral("SELECT nope FROM t") : QStringLiteral("SELECT 1");
    StdoutCapture log;
    try {
        if (operation == QLatin1String("ExecSql_Conn"))
            ms.ExecSql_Conn(sql);
        else
            ms.ExecQuery_Conn(sql);
        QFAIL("no error");
    } catch (const DbError &e) {
        // The log line is the fixed prefix followed directly by the error text.
        QVERIFY2(log.text().contains(logLine + e.text()), qPrintable(log.text()));
    }
    if (connection == QLatin1String("open")) {
        other->execute("SELECT COUNT(*) FROM t");
        // Row 7 was inserted by another cursor on the same connection; after the failing query it
        // is gone.
        QCOMPARE(other->fetchone()->at(0).toLongLong(), 0);   // the pending row was rolled back
        QVERIFY(ms.connect->isOpen());
        ms.connect->close();
    }
}

// A long connection's reads must see rows committed by others after its first read, so a read must
// not keep its snapshot open.
void tst_connecttype::longConnectionSeesOtherCommits()
{
    m_db->exec("DELETE FROM t");
    MSSQL ms(m_db->settings(true));
    ms.Conn();
    QCOMPARE(ms.ExecQuery_Auto("SELECT COUNT(*) FROM t").at(0).at(0).toLongLong(), 0);
    m_db->exec("INSERT INTO t VALUES (%s, %s)", {9, QStringLiteral("other desk")});
    QCOMPARE(ms.ExecQuery_Auto("SELECT COUNT(*) FROM t").at(0).at(0).toLongLong(), 1);
    ms.connect->close();
}

void tst_connecttype::longConnectionReadHoldsNothing_data()
{
    QTest::addColumn<QString>("read");
    QTest::newRow("ExecQuery_Auto") << "auto";
    QTest::newRow("ExecQuery_Conn") << "conn";
    QTest::newRow("on a cursor of the caller's, then endRead") << "cursor";
}

// In long-connection mode a read ends its transaction once its rows are in:
// another workstation alters the table it read at once, while the shared
// connection stays open and reads on.
void tst_connecttype::longConnectionReadHoldsNothing()
{
    QFETCH(QString, read);
    m_db->exec("DELETE FROM r");
    m_db->exec("INSERT INTO r VALUES (1)");
    MSSQL ms(m_db->settings(true));
    auto shared = ms.Conn();
    const QString sql = QStringLiteral("SELECT id FROM r");
    DbRows rows;
    if (read == QLatin1String("auto")) {
        rows = ms.ExecQuery_Auto(sql);
    } else if (read == QLatin1String("conn")) {
        rows = ms.ExecQuery_Conn(sql);
    } else {
        auto cur = shared->cursor();
        rows = ms.ExecQuery_ForCursor(cur.get(), sql);
        cur->close();
        // Reading on a cursor of one's own does not end the transaction here; endRead on the
        // shared connection does.
        ms.endRead(*shared);
    }
    QCOMPARE(rows, DbRows({DbRow{qint64(1)}}));
    // alterAtOnce returns the refusal text, which is empty when another session could alter r
    // without waiting on a lock held by the read.
    const QString refused = alterAtOnce(*m_db, QStringLiteral("r"), 1);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY(ms.LongConnection);
    // The same shared connection object is still stored and still used for reads.
    QCOMPARE(ms.connect, shared);
    QCOMPARE(ms.ExecQuery_Auto(sql), DbRows({DbRow{qint64(1)}}));
    shared->close();
}

void tst_connecttype::percentWithoutValues()
{
    m_db->exec("DELETE FROM t");
    // A literal %s in the data checks that it is not taken for a value marker.
    m_db->exec("INSERT INTO t VALUES (1, '100%s')");
    MSSQL ms(m_db->settings());
    // Without a value list, % and %s in the text pass through unchanged: LIKE '%0\%s' matches
    // 100%s, and after CONCAT the name becomes 100%s%.
    QCOMPARE(ms.ExecQuery_Auto("SELECT name FROM t WHERE name LIKE '%0\\%s'"), DbRows({DbRow{QStringLiteral("100%s")}}));
    QVERIFY(ms.ExecNonQuery_Auto("UPDATE t SET name = CONCAT(name, '%') WHERE name LIKE '1%'"));
    QCOMPARE(m_db->query("SELECT name FROM t"), DbRows({DbRow{QStringLiteral("100%s%")}}));
}

void tst_connecttype::policy_data()
{
    QTest::addColumn<bool>("longBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("longAfter");
    // Long mode is dropped when the text contains lost connection or not connected in any case;
    // other texts, even a server-gone message, keep it.
    QTest::newRow("mysql lost") << true << "Lost connection to MySQL server during query" << false;
    QTest::newRow("any case") << true << "lost CONNECTION to mysql server: gone" << false;
    QTest::newRow("sql server") << true << "DB-Lib error: Not connected to SQL Server" << false;
    QTest::newRow("sql server lower") << true << "not connected" << false;
    QTest::newRow("short mode unchanged") << false << "Lost connection to MySQL server" << false;
    QTest::newRow("other text") << true << "Duplicate entry '1' for key 'PRIMARY'" << true;
    QTest::newRow("server gone without the words") << true << "MySQL server has gone away" << true;
}

void tst_connecttype::policy()
{
    QFETCH(bool, longBefore);
    QFETCH(QString, text);
    QFETCH(bool, longAfter);
    MSSQL ms(m_db->settings(longBefore));
    StdoutCapture log;
    guf_DbControl::uf_Onerror_db_reconnect(DbError(text), &ms);
    // A call with a null object and a plain std::runtime_error must be accepted; neither call
    // prints anything.
    guf_DbControl::uf_Onerror_db_reconnect(std::runtime_error(text.toStdString()), nullptr);
    QCOMPARE(ms.LongConnection, longAfter);
    QCOMPARE(log.text(), QString());
}

void tst_connecttype::lostLongConnectionDropsToShort()
{
    MSSQL ms(m_db->settings(true));
    ms.Conn();
    // Kills the shared session by its own id, so the next statement meets a lost connection.
    const qint64 id = ms.ExecQuery_Auto("SELECT CONNECTION_ID()").at(0).at(0).toLongLong();
    m_db->killSession(id);
    try {
        ms.ExecQuery_Auto("SELECT COUNT(*) FROM t");
        QFAIL("statement on a killed shared connection succeeded");
    } catch (const std::exception &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Lost connection to MySQL")), e.what());
        guf_DbControl::uf_Onerror_db_reconnect(e, &ms);
    }
    QVERIFY(!ms.LongConnection);
    // Work goes on over short connections (the killed session, which the
    // server ends on its own time, is older than those counted).
    const qint64 newest = m_db->newestSession();
    // After the policy, each call opens and closes its own short connection, so no newer session
    // remains.
    QVERIFY(ms.ExecNonQuery_Auto("DELETE FROM t WHERE id = %s", {12345}));
    QCOMPARE(ms.ExecQuery_Auto("SELECT 1").at(0).at(0).toLongLong(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionsOpenedAfter(newest), qint64(0), kSessionEndWaitMs);
    // A new object built from the settings is in long-connection mode again.
    QVERIFY(MSSQL(m_db->settings(true)).LongConnection);
}

// A long connection whose server stops answering times out like a dead one,
// and the lost-connection policy takes over.
void tst_connecttype::stalledLongConnectionDropsToShort()
{
    MSSQL ms(m_db->settings(true));
    DbConnectParams p = m_db->params();
    // A one-second read/write timeout makes the client give up on SLEEP(40) and report a lost
    // connection, the same text a killed session gives.
    p.readWriteTimeoutSeconds = 1;
    // Replaces the stored connection directly instead of using Conn, so the short timeout applies
    // to the shared one.
    ms.connect = dbOpen(p);
    try {
        ms.ExecQuery_Auto("SELECT SLEEP(40)");   // freed long before its end, also on a loaded machine
        QFAIL("statement on a stalled shared connection succeeded");
    } catch (const std::exception &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("Lost connection to MySQL")), e.what());
        guf_DbControl::uf_Onerror_db_reconnect(e, &ms);
    }
    QVERIFY(!ms.LongConnection);
    QCOMPARE(ms.ExecQuery_Auto("SELECT 1").at(0).at(0).toLongLong(), 1);
}

// A statement kept on a connection that was killed is prepared again on the
// new connection, and the work succeeds there.
void tst_connecttype::keptStatementPreparedAgainAfterKill()
{
    m_db->exec("DELETE FROM t");
    m_db->exec("INSERT INTO t VALUES (1, 'one')");
    MSSQL ms(m_db->settings(true));
    ms.Conn();
    const QString sql = QStringLiteral("SELECT name FROM t WHERE id = %s");
    // Run twice so the statement is kept on the first connection before that connection is killed.
    QCOMPARE(ms.ExecQuery_Auto(sql, {1}).at(0).at(0).toString(), QStringLiteral("one"));
    QCOMPARE(ms.ExecQuery_Auto(sql, {1}).at(0).at(0).toString(), QStringLiteral("one"));
    const qint64 id = ms.ExecQuery_Auto("SELECT CONNECTION_ID()").at(0).at(0).toLongLong();
    m_db->killSession(id);
    // The kept statement belongs to the killed connection, so this call fails; long mode stays on
    // because the policy is not called.
    QVERIFY_THROWS_EXCEPTION(std::exception, ms.ExecQuery_Auto(sql, {1}));
    ms.Conn();   // a new long connection, as after a new login
    QCOMPARE(ms.ExecQuery_Auto(sql, {1}).at(0).at(0).toString(), QStringLiteral("one"));
    QVERIFY(ms.ExecNonQuery_Auto(QStringLiteral("UPDATE t SET name = %s WHERE id = %s"), {QStringLiteral("uno"), 1}));
    QCOMPARE(ms.ExecQuery_Auto(sql, {1}).at(0).at(0).toString(), QStringLiteral("uno"));
    const DbRows prepared = ms.ExecQuery_Auto(
        "SHOW SESSION STATUS WHERE Variable_name = 'Com_stmt_prepare'");
    // Com_stmt_prepare counts per session, so the new connection shows 2 prepares although the
    // SELECT ran twice on it and the UPDATE once.
    QCOMPARE(prepared.at(0).at(1).toString().toLongLong(), 2);   // the SELECT and the UPDATE, once each
}

// The object's lock wait reaches every session it opens (a few seconds unless
// changed, as the upgrade does), and a lock conflict keeps its kind through
// every statement family.
void tst_connecttype::lockWaitOfTheObject()
{
    m_db->exec("DELETE FROM t");
    m_db->exec("INSERT INTO t VALUES (1, 'one')");
    MSSQL shortMs(m_db->settings());
    // Without a change the object's lock wait is kLockWaitSeconds, and a short connection sets it
    // as the session's innodb_lock_wait_timeout.
    QCOMPARE(shortMs.lockWaitSeconds, kLockWaitSeconds);
    QCOMPARE(shortMs.ExecQuery("SELECT @@SESSION.innodb_lock_wait_timeout").at(0).at(0).toLongLong(), kLockWaitSeconds);
    // Changed after the first query; the short connections opened later use 1.
    shortMs.lockWaitSeconds = 1;
    MSSQL longMs(m_db->settings(true));
    // Set before Conn, so the long session starts with a one-second wait.
    longMs.lockWaitSeconds = 1;
    longMs.Conn();
    QCOMPARE(longMs.ExecQuery_Auto("SELECT @@SESSION.innodb_lock_wait_timeout").at(0).at(0).toLongLong(), 1);

    auto holder = m_db->openRaw();
    // The uncommitted UPDATE holds a row lock on id 1 until holder rolls back, so each family
    // waits one second and fails.
    holder->cursor()->execute("UPDATE t SET name = 'held' WHERE id = 1");
    const QString update = QStringLiteral("UPDATE t SET name = %s WHERE id = %s");
    const std::function<void()> families[] = {
        [&] { shortMs.ExecSql(update, {QStringLiteral("a"), 1}); },
        [&] { longMs.ExecSql_Conn(update, {QStringLiteral("b"), 1}); },
        [&] { shortMs.ExecNonQuery_AutoRows(update, {QStringLiteral("c"), 1}); },
        [&] {
            auto cur = longMs.connect->cursor();
            longMs.ExecNonQuery_ForCursor(cur.get(), update, {QStringLiteral("d"), 1});
        },
    };
    StdoutCapture log;
    for (const auto &run : families) {
        try {
            run();
            QFAIL("the held row was written");
        } catch (const DbError &e) {
            QVERIFY2(e.isLockConflict(), qPrintable(e.text()));
            // 1205 is the lock-wait-timeout code; isLockConflict must recognise it whichever path
            // raised it.
            QCOMPARE(e.nativeCode(), 1205);
        }
    }
    // Rolls back the long connection's own attempt, then releases the held lock; the row must
    // still read one.
    longMs.connect->rollback();
    holder->rollback();
    holder->close();
    QCOMPARE(m_db->query("SELECT name FROM t"), (DbRows{{QStringLiteral("one")}}));
    longMs.connect->close();
}

// No GUI is needed, only the event loop that the timed QTRY waits run on.
QTEST_GUILESS_MAIN(tst_connecttype)
#include "tst_connecttype.moc"
