// Statement texts for SQL Server and the marker handling of both servers,
// checked without a server; the SQL Server connect failure against a local
// port where no SQL Server listens; the server name given to FreeTDS; and,
// against a stand-in server that records what the client sends, the batch
// that sets up each session and the server's error numbers.
#include "commonpack/dbbound.h"
#include "commonpack/dbclient.h"
#include "commonpack/dbclient_backends.h"
#include "commonpack/decimal.h"
#include "faketds.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

Q_DECLARE_METATYPE(dbclient_detail::MsSqlBatchKind)

class tst_sqlrender : public QObject {
    Q_OBJECT
private slots:
    void literal_data();
    void literal();
    void literalRefused_data();
    void literalRefused();
    void render_data();
    void render();
    void renderRejectsWrongCount();
    void hostileValuesStayLiterals_data();
    void hostileValuesStayLiterals();
    void mysqlPlaceholders_data();
    void mysqlPlaceholders();
    void identifier_data();
    void identifier();
    void mssqlConnectClosedPort();
    void mssqlConnectReachesHostPort();
    void serverName_data();
    void serverName();
    void sessionSetUpRightAfterLogin();
    void batchKinds_data();
    void batchKinds();
    void lockWaitAroundWrites();
    void boundedWorkWaitsToTheMillisecond_data();
    void boundedWorkWaitsToTheMillisecond();
    void boundedWorkInterruptsAStalledBatch();
    void serverErrorNumbers();
    void textsComeBackAsStored();
    void lockErrorsByNumber_data();
    void lockErrorsByNumber();
};

void tst_sqlrender::literal_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << QVariant() << "NULL";
    QTest::newRow("null string") << QVariant(QMetaType::fromType<QString>()) << "NULL";
    QTest::newRow("int") << QVariant(12) << "12";
    QTest::newRow("negative qint64") << QVariant(qint64(-9000000000)) << "-9000000000";
    QTest::newRow("true") << QVariant(true) << "1";
    QTest::newRow("false") << QVariant(false) << "0";
    QTest::newRow("decimal") << QVariant::fromValue(Decimal::fromParts(-255, 3)) << "-0.255";
    QTest::newRow("text") << QVariant(QStringLiteral("abc")) << "N'abc'";
    QTest::newRow("quote doubled") << QVariant(QStringLiteral("O'Brien")) << "N'O''Brien'";
    QTest::newRow("chinese") << QVariant(QStringLiteral("图书馆")) << "N'图书馆'";
    QTest::newRow("empty text") << QVariant(QStringLiteral("")) << "N''";
    // A NUL, and a line break right after a backslash (the server's line
    // continuation would drop both), stand outside the literals; the first
    // piece is cast so that the joined text is not cut to 4000 characters.
    // Other line breaks stay inside the literal.
    QTest::newRow("nul") << QVariant(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"))
                         << "(CAST(N'a' AS nvarchar(max))+NCHAR(0)+N'b')";
    QTest::newRow("line feed") << QVariant(QStringLiteral("a\nb")) << "N'a\nb'";
    QTest::newRow("CR LF lines") << QVariant(QStringLiteral("a\r\nb\r\n")) << "N'a\r\nb\r\n'";
    QTest::newRow("backslash before line feed")
        << QVariant(QStringLiteral("a\\\nb")) << "(CAST(N'a\\' AS nvarchar(max))+NCHAR(10)+N'b')";
    QTest::newRow("backslash before CR LF, quote")
        << QVariant(QStringLiteral("\\\r\n'")) << "(CAST(N'\\' AS nvarchar(max))+NCHAR(13)+N'\n''')";
    QTest::newRow("backslash, blank, line feed") << QVariant(QStringLiteral("a\\ \nb")) << "N'a\\ \nb'";
    QTest::newRow("backslash after the line feed") << QVariant(QStringLiteral("a\n\\b")) << "N'a\n\\b'";
    {
        // A long text of many lines stays one literal, not one piece per line.
        QString lines;
        for (int i = 0; i < 5000; ++i)
            lines += QStringLiteral("第%1行\r\n").arg(i);
        QTest::newRow("5000 lines") << QVariant(lines) << QStringLiteral("N'") + lines + u'\'';
    }
    QTest::newRow("10 000 quotes") << QVariant(QString(10000, u'\''))
                                   << QStringLiteral("N'") + QString(20000, u'\'') + u'\'';
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3)) << "0x00ff10";
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << "0x";
    QTest::newRow("date") << QVariant(QDate(2024, 2, 29)) << "N'2024-02-29T00:00:00'";
    QTest::newRow("datetime") << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)))
                              << "N'2024-01-02T03:04:05'";
    QTest::newRow("datetime msec") << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 120)))
                                   << "N'2024-01-02T03:04:05.120'";
}

void tst_sqlrender::literal()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(dbquote::mssqlLiteral(value), expected);
}

// Values the server would misread or read as something else are refused.
void tst_sqlrender::literalRefused_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    const QString date = QStringLiteral("日期值无效，不能写入数据库");
    const QString dateTime = QStringLiteral("日期时间值无效，不能写入数据库");
    const QString number = QStringLiteral("数值无效（不是有限的数），不能写入数据库");
    QTest::newRow("invalid date") << QVariant(QDate()) << date;
    QTest::newRow("date past 9999") << QVariant(QDate(10000, 1, 1)) << date;
    QTest::newRow("invalid date-time") << QVariant(QDateTime()) << dateTime;
    QTest::newRow("date-time of an invalid date") << QVariant(QDateTime(QDate(), QTime(1, 2))) << dateTime;
    QTest::newRow("invalid time") << QVariant(QTime(25, 0)) << QStringLiteral("时间值无效，不能写入数据库");
    QTest::newRow("NaN") << QVariant(std::nan("")) << number;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << number;
    QTest::newRow("float -infinity") << QVariant(-std::numeric_limits<float>::infinity()) << number;
}

void tst_sqlrender::literalRefused()
{
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    try {
        dbquote::mssqlRenderStatement(QStringLiteral("UPDATE t SET a = %s"), {value});
        QFAIL("the value was written");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), message);
    }
}

void tst_sqlrender::render_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no values: unchanged, % kept")
        << "SELECT * FROM t WHERE a LIKE '%s%' AND b LIKE '%%x'" << QVariantList{}
        << "SELECT * FROM t WHERE a LIKE '%s%' AND b LIKE '%%x'";
    QTest::newRow("two markers") << "UPDATE t SET a=%s WHERE id=%s" << QVariantList{QStringLiteral("x"), 5}
                                 << "UPDATE t SET a=N'x' WHERE id=5";
    QTest::newRow("marker inside literal untouched")
        << "SELECT '%s', %s" << QVariantList{1} << "SELECT '%s', 1";
    QTest::newRow("doubled quote inside literal")
        << "SELECT 'it''s %s', %s" << QVariantList{1} << "SELECT 'it''s %s', 1";
    QTest::newRow("bracket name") << "SELECT [a%s]]b] FROM t WHERE x=%s" << QVariantList{2}
                                  << "SELECT [a%s]]b] FROM t WHERE x=2";
    QTest::newRow("comments") << "SELECT %s -- %s\n/* %s */ + %s" << QVariantList{1, 2}
                              << "SELECT 1 -- %s\n/* %s */ + 2";
    QTest::newRow("percent escape with values") << "SELECT a FROM t WHERE b LIKE N'x' + '%%' AND c=%s"
                                                << QVariantList{3} << "SELECT a FROM t WHERE b LIKE N'x' + '%%' AND c=3";
    QTest::newRow("modulo outside literal") << "SELECT %s %% 2" << QVariantList{7} << "SELECT 7 % 2";
    QTest::newRow("null and bytes") << "INSERT INTO p VALUES (%s, %s)" << QVariantList{QVariant(), QByteArray("AB")}
                                    << "INSERT INTO p VALUES (NULL, 0x4142)";
}

void tst_sqlrender::render()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, expected);
    QCOMPARE(dbquote::mssqlRenderStatement(sql, values), expected);
}

void tst_sqlrender::renderRejectsWrongCount()
{
    QVERIFY_THROWS_EXCEPTION(DbError, dbquote::mssqlRenderStatement(QStringLiteral("SELECT %s, %s"), {1}));
    QVERIFY_THROWS_EXCEPTION(DbError, dbquote::mssqlRenderStatement(QStringLiteral("SELECT 1"), {1}));
    QVERIFY_THROWS_EXCEPTION(DbError, dbquote::mysqlPlaceholders(QStringLiteral("SELECT %s, %s"), 3));
}

void tst_sqlrender::hostileValuesStayLiterals_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quote") << "'";
    QTest::newRow("backslash quote") << "\\'";
    QTest::newRow("or 1=1") << "\\' or 1=1 #";
    QTest::newRow("drop table") << "'); drop table x; --";
    QTest::newRow("marker in value") << "%s ? %% '%s'";
    QTest::newRow("long") << QString(10000, u'\'');
    QTest::newRow("chinese") << "读者'张三";
    QTest::newRow("nul") << QStringLiteral("a'") + QChar(u'\0') + QStringLiteral("'b");
    QTest::newRow("backslash line breaks") << "a\\\nb\\\r\n'c\n\n";
    QTest::newRow("backslash carriage return") << "a\\\rb\\\r";
    QTest::newRow("backslash at the end") << "a\\";
    QTest::newRow("two backslashes, line feed") << "\\\\\n";
    QTest::newRow("backslash, NUL, line feed") << QStringLiteral("\\") + QChar(u'\0') + QStringLiteral("\n\\");
    QTest::newRow("line breaks and backslashes only") << "\r\n\\\r\\\n\\\r\n\\";
}

// A rendered text value is one literal: taking the statement apart by the
// server's quoting rules gives back exactly the value and the rest unchanged.
void tst_sqlrender::hostileValuesStayLiterals()
{
    QFETCH(QString, value);
    const QString out = dbquote::mssqlRenderStatement(QStringLiteral("SELECT id FROM t WHERE a=%s AND b=1"), {value});
    QVERIFY(out.startsWith(QStringLiteral("SELECT id FROM t WHERE a=")));
    QVERIFY(out.endsWith(QStringLiteral(" AND b=1")));
    QString lit = out.mid(25, out.size() - 25 - 8);
    // Undo the rendering: (CAST(N'..' AS nvarchar(max))+NCHAR(n)+N'..' ...),
    // quotes doubled inside the pieces; no NUL inside a piece, and no line
    // break right after a backslash.
    const QString cast = QStringLiteral("CAST(");
    const QString castEnd = QStringLiteral(" AS nvarchar(max))");
    if (lit.startsWith(u'(')) {
        QVERIFY(lit.endsWith(u')'));
        lit = lit.mid(1, lit.size() - 2);
        QVERIFY(lit.startsWith(cast));
        lit.remove(0, cast.size());
    }
    QString decoded;
    int i = 0;
    bool first = true;
    while (i < lit.size()) {
        if (QStringView(lit).mid(i).startsWith(u"+NCHAR(")) {
            const int close = lit.indexOf(u')', i);
            decoded += QChar(lit.mid(i + 7, close - i - 7).toUShort());
            i = close + 1;
            continue;
        }
        if (!first) {
            QVERIFY(lit[i] == u'+');
            ++i;
        }
        QVERIFY(QStringView(lit).mid(i).startsWith(u"N'"));
        i += 2;
        for (;;) {
            QVERIFY(i < lit.size());
            if (lit[i] == u'\'') {
                if (i + 1 < lit.size() && lit[i + 1] == u'\'') {
                    decoded += u'\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            QVERIFY(lit[i] != QChar(u'\0'));
            QVERIFY2(!((lit[i] == u'\n' || lit[i] == u'\r') && lit[i - 1] == u'\\'),
                     "a line break right after a backslash inside a literal");
            decoded += lit[i++];
        }
        if (first && QStringView(lit).mid(i).startsWith(castEnd))
            i += castEnd.size();
        first = false;
    }
    QCOMPARE(decoded, value);
}

void tst_sqlrender::mysqlPlaceholders_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no values unchanged") << "SELECT 'a%' LIKE '%s%%'" << 0 << "SELECT 'a%' LIKE '%s%%'";
    QTest::newRow("markers") << "INSERT INTO t VALUES (%s, %s)" << 2 << "INSERT INTO t VALUES (?, ?)";
    QTest::newRow("in literals untouched") << "SELECT '%s', \"%s\", `%s`, %s" << 1 << "SELECT '%s', \"%s\", `%s`, ?";
    QTest::newRow("backslash escape") << "SELECT 'a\\'%s', %s" << 1 << "SELECT 'a\\'%s', ?";
    QTest::newRow("comments") << "SELECT %s # %s\n-- %s\n/* %s */" << 1 << "SELECT ? # %s\n-- %s\n/* %s */";
    QTest::newRow("double dash without space is minus") << "SELECT 1--%s" << 1 << "SELECT 1--?";
    QTest::newRow("percent escape") << "SELECT %s LIKE 'x%%' AND 5 %% 2" << 1 << "SELECT ? LIKE 'x%%' AND 5 % 2";
}

void tst_sqlrender::mysqlPlaceholders()
{
    QFETCH(QString, sql);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(dbquote::mysqlPlaceholders(sql, count), expected);
}

void tst_sqlrender::identifier_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mysql") << "MySql" << "lib" << "`lib`";
    QTest::newRow("mysql backtick") << "MySql" << "a`b" << "`a``b`";
    QTest::newRow("mysql injection") << "MySql" << "x`; drop database y; --" << "`x``; drop database y; --`";
    QTest::newRow("mssql") << "MsSqlServer" << "lib" << "[lib]";
    QTest::newRow("mssql bracket") << "MsSqlServer" << "a]b" << "[a]]b]";
    QTest::newRow("mssql chinese") << "MsSqlServer" << "图书" << "[图书]";
}

void tst_sqlrender::identifier()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(dbquote::identifier(type, name), expected);
}

static DbConnectParams tdsParams(quint16 port)
{
    DbConnectParams p;
    p.type = QStringLiteral("MsSqlServer");
    p.host = QStringLiteral("127.0.0.1");
    p.port = QString::number(port);
    p.user = QStringLiteral("sa");
    p.password = QStringLiteral("secret");
    p.database = QStringLiteral("lib");
    p.connectTimeoutSeconds = 3;
    return p;
}

void tst_sqlrender::mssqlConnectClosedPort()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }   // closed again: nothing listens there now
    QElapsedTimer timer;
    timer.start();
    try {
        dbOpen(tdsParams(port));
        QFAIL("connecting to a closed port succeeded");
    } catch (const DbError &e) {
        QVERIFY2(!e.text().isEmpty(), "the client's error text is empty");
        QVERIFY2(!e.text().contains(QStringLiteral("secret")), qPrintable(e.text()));
        // The client's own error of the failed login comes through (db-lib's
        // 20009, "unable to connect"), not a text of ours in its place.
        QVERIFY2(e.text().contains(QStringLiteral("20009")), qPrintable(e.text()));
    }
    QVERIFY(timer.elapsed() < 15000);

    DbConnectParams bad = tdsParams(port);
    bad.port = QStringLiteral("abc");
    QVERIFY_THROWS_EXCEPTION(DbError, dbOpen(bad));
}

// The port travels with the host: a listener on that port sees the attempt.
void tst_sqlrender::mssqlConnectReachesHostPort()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    DbConnectParams p = tdsParams(listener.serverPort());
    p.connectTimeoutSeconds = 1;
    QVERIFY_THROWS_EXCEPTION(DbError, dbOpen(p));
    QVERIFY(listener.waitForNewConnection(1000));
}

void tst_sqlrender::serverName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("expected");
    QTest::newRow("host and port") << "db.lib" << "1433" << "db.lib:1433";
    QTest::newRow("host, other port") << "db.lib" << " 14330 " << "db.lib:14330";
    QTest::newRow("host, no port") << "db.lib" << "" << "db.lib";
    // An instance's port is asked of the server when the port is the default.
    QTest::newRow("instance, default port") << "SRV\\SQLEXPRESS" << "1433" << "SRV\\SQLEXPRESS";
    QTest::newRow("instance, no port") << "SRV\\SQLEXPRESS" << "" << "SRV\\SQLEXPRESS";
    // A port of his own wins: the instance is reached on it.
    QTest::newRow("instance, typed port") << "SRV\\SQLEXPRESS" << "14330" << "SRV:14330";
}

void tst_sqlrender::serverName()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, expected);
    QCOMPARE(dbclient_detail::mssqlServerName(host, port), expected);
}

// The session is set up by the first batch after the login, before any
// statement of the caller; it leaves the lock wait at the server's own (a
// plain read waits for a writer). A host that names an instance reaches the
// port typed with it.
void tst_sqlrender::sessionSetUpRightAfterLogin()
{
    FakeTdsServer server;
    DbConnectParams p = tdsParams(server.port());
    p.host = QStringLiteral("127.0.0.1\\SQLEXPRESS");
    auto conn = dbOpen(p);
    auto cur = conn->cursor();
    cur->execute(QStringLiteral("SELECT rd_oth FROM tb_reader WHERE rd_oth = %s"),
                 {QStringLiteral("C:\\docs\\\n第二行")});
    conn->close();
    QCOMPARE(server.batches(),
             (QStringList{QStringLiteral("SET TEXTSIZE 2147483647;\n"
                                         "SET ANSI_NULLS, ANSI_WARNINGS, ANSI_PADDING, CONCAT_NULL_YIELDS_NULL, "
                                         "QUOTED_IDENTIFIER ON;\n"
                                         "SET NOCOUNT OFF;\n"
                                         "SET IMPLICIT_TRANSACTIONS ON;"),
                          QStringLiteral("SELECT rd_oth FROM tb_reader WHERE rd_oth = (CAST(N'C:\\docs\\' AS "
                                         "nvarchar(max))+NCHAR(10)+N'第二行')")}));
}

// What a batch does for its lock wait: plain selects and the paging
// procedure read without waiting as a writer; a select that locks or fills a
// table, a write or a procedure waits as a writer; session options wait for
// nothing. Words and quotes inside texts, quoted names and comments count
// for nothing.
void tst_sqlrender::batchKinds_data()
{
    using K = dbclient_detail::MsSqlBatchKind;
    QTest::addColumn<QString>("sql");
    QTest::addColumn<K>("kind");
    QTest::newRow("select") << "SELECT rd_id FROM tb_reader WHERE rd_id = N'R1'" << K::PlainRead;
    QTest::newRow("lower case, leading blank") << "  select count(*) from tb_bookborrow" << K::PlainRead;
    QTest::newRow("common table") << "WITH p AS (SELECT 1 AS n) SELECT n FROM p" << K::PlainRead;
    QTest::newRow("paging procedure") << "exec tb_pro_PageList  N'tb_reader',N'rd_id',1,25,N'','rd_id',1"
                                      << K::PlainRead;
    QTest::newRow("update lock") << "SELECT rd_mny FROM tb_reader WITH (UPDLOCK, ROWLOCK) WHERE rd_id = N'R1'"
                                 << K::Locking;
    QTest::newRow("hold lock") << "SELECT COUNT(*) FROM tb_bookstore WITH (HOLDLOCK)" << K::Locking;
    QTest::newRow("select into") << "SELECT * INTO #t FROM tb_reader" << K::Locking;
    QTest::newRow("update") << "UPDATE tb_reader SET rd_mny = 0" << K::Locking;
    QTest::newRow("insert select") << "INSERT INTO t SELECT 1" << K::Locking;
    QTest::newRow("other procedure") << "exec sp_who" << K::Locking;
    QTest::newRow("script") << "CREATE TABLE t (a int)" << K::Locking;
    // Common tables before a write.
    QTest::newRow("common table, update") << "WITH p AS (SELECT rd_id FROM tb_reader) UPDATE p SET rd_id = N'R2'"
                                          << K::Locking;
    QTest::newRow("common table, delete") << "with p as (select top 1 * from tb_log) delete from p" << K::Locking;
    QTest::newRow("common table, insert") << "WITH p AS (SELECT 1 AS n) INSERT INTO t SELECT n FROM p" << K::Locking;
    QTest::newRow("merge") << "WITH p AS (SELECT 1 AS n) MERGE t USING p ON t.a = p.n WHEN MATCHED THEN DELETE;"
                           << K::Locking;
    QTest::newRow("hint after a text") << "SELECT a FROM t WITH (UPDLOCK) WHERE b = N'x'" << K::Locking;
    QTest::newRow("a procedure after a read") << "SELECT 1 EXEC sp_who" << K::Locking;
    // Values rendered into a read: their words are text.
    QTest::newRow("title with INTO") << "SELECT COUNT(*) FROM tb_bookstore WHERE bk_nme LIKE N'%Into the Wild%'"
                                     << K::PlainRead;
    QTest::newRow("remark with a hint's name")
        << "SELECT rd_id FROM tb_reader WHERE rd_oth = N'holdlock' OR rd_oth = N'it''s an update'" << K::PlainRead;
    QTest::newRow("paging, a search for delete")
        << "exec tb_pro_PageList N'tb_log',N'id',1,25,N'memo LIKE N''%delete%''',N'id',1" << K::PlainRead;
    QTest::newRow("a megabyte of text")
        << QStringLiteral("SELECT a FROM t WHERE b = N'") + QStringLiteral("it''s into ").repeated(100000) + u'\''
        << K::PlainRead;
    QTest::newRow("names quoted") << "SELECT [update], \"it's\", [a]]'b] FROM t WHERE c = 'x'" << K::PlainRead;
    // Comments: a quote inside one opens no text, and a read led by one is
    // a read.
    QTest::newRow("apostrophe in a line comment, then a write")
        << "SELECT a FROM t -- the reader's copy\n; UPDATE t SET b = N'x'" << K::Locking;
    QTest::newRow("apostrophe in a block comment, then a write")
        << "SELECT a FROM t /* don't */ WHERE a = 1; DELETE FROM t WHERE c = N'y'" << K::Locking;
    QTest::newRow("read led by a line comment") << "-- the copies\nSELECT barid FROM tb_bookstore" << K::PlainRead;
    QTest::newRow("read led by a block comment") << "/* list */ SELECT 1" << K::PlainRead;
    QTest::newRow("nested block comments") << "/* outer /* inner */ UPDATE t SET a = 1 */ SELECT 1" << K::PlainRead;
    QTest::newRow("write words in comments only") << "SELECT a /* for update */ FROM t -- delete\n" << K::PlainRead;
    QTest::newRow("comment marks inside a text") << "SELECT a FROM t WHERE b = N'--'; UPDATE t SET a = 2"
                                                 << K::Locking;
    QTest::newRow("block opener inside a text") << "SELECT a FROM t WHERE b = N'/*'; UPDATE t SET a = 2 -- */"
                                                << K::Locking;
    // Session options: looked past, wherever they stand; a batch of nothing
    // else waits for no lock.
    QTest::newRow("options, then a write") << "SET NOCOUNT ON; UPDATE tb_reader SET rd_mny = 0" << K::Locking;
    QTest::newRow("options, then a read") << "SET NOCOUNT ON;\nSET TEXTSIZE 65536;\nSELECT 1" << K::PlainRead;
    QTest::newRow("read, then an option") << "SELECT 1; SET NOCOUNT OFF;" << K::PlainRead;
    QTest::newRow("comment before options and a write")
        << "/* it's */ SET ANSI_NULLS, QUOTED_IDENTIFIER ON; DELETE FROM t" << K::Locking;
    QTest::newRow("option and a write, no semicolon") << "SET NOCOUNT ON UPDATE t SET a = 1" << K::Locking;
    QTest::newRow("option and a read, no semicolon") << "SET NOCOUNT ON SELECT 1" << K::Locking;
    QTest::newRow("session setup") << dbclient_detail::mssqlSessionSetup() << K::Options;
    QTest::newRow("an option") << "SET IMPLICIT_TRANSACTIONS OFF" << K::Options;
    QTest::newRow("language, identity insert")
        << "SET LANGUAGE N'us_english'; SET IDENTITY_INSERT dbo.tb_log ON" << K::Options;
    QTest::newRow("read committed") << "SET TRANSACTION ISOLATION LEVEL READ COMMITTED" << K::Options;
    QTest::newRow("serializable") << "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE; SELECT 1" << K::Locking;
    QTest::newRow("a variable") << "SET @n = (SELECT COUNT(*) FROM t WITH (UPDLOCK))" << K::Locking;
}

void tst_sqlrender::batchKinds()
{
    QFETCH(QString, sql);
    QFETCH(dbclient_detail::MsSqlBatchKind, kind);
    QCOMPARE(dbclient_detail::mssqlBatchKind(sql), kind);
}

// The lock wait goes in front of the statement that needs it, in the same
// batch, and only when the session has another: none for plain reads
// outside a writing transaction, the session's own from a transaction's
// first write to its end, and what bounded work has left for every
// statement of it. The batches as text, then as a session sends them to
// the stand-in.
void tst_sqlrender::lockWaitAroundWrites()
{
    using dbclient_detail::mssqlBatch;
    const QString read = QStringLiteral("SELECT 1");
    const QString write = QStringLiteral("UPDATE t SET a = 1");
    dbclient_detail::MsSqlLockWait state;
    state.ownMs = 5000;
    QCOMPARE(mssqlBatch(read, state), read);
    QCOMPARE(mssqlBatch(QStringLiteral("SET IMPLICIT_TRANSACTIONS OFF"), state),
             QStringLiteral("SET IMPLICIT_TRANSACTIONS OFF"));   // an option: no write
    const QString optionLed = QStringLiteral("SET NOCOUNT ON; ") + write;
    QCOMPARE(mssqlBatch(optionLed, state), QStringLiteral("SET LOCK_TIMEOUT 5000;\n") + optionLed);   // a write
    state = {};
    state.ownMs = 5000;
    QCOMPARE(mssqlBatch(write, state), QStringLiteral("SET LOCK_TIMEOUT 5000;\n") + write);
    QCOMPARE(mssqlBatch(read, state), read);   // inside the writing transaction: bounded still
    QCOMPARE(mssqlBatch(write, state), write);
    state.writing = false;                     // committed
    QCOMPARE(mssqlBatch(read, state), QStringLiteral("SET LOCK_TIMEOUT -1;\n") + read);
    state.workMs = 2300;                       // bounded work
    QCOMPARE(mssqlBatch(read, state), QStringLiteral("SET LOCK_TIMEOUT 2300;\n") + read);
    QCOMPARE(mssqlBatch(write, state), write);
    state.workMs = 0;
    QCOMPARE(mssqlBatch(write, state), QStringLiteral("SET LOCK_TIMEOUT 5000;\n") + write);
    state.setMs = -2;                          // a batch that carried a bound failed
    QCOMPARE(mssqlBatch(write, state), QStringLiteral("SET LOCK_TIMEOUT 5000;\n") + write);

    FakeTdsServer server;
    DbConnectParams p = tdsParams(server.port());
    p.lockWaitSeconds = kLongLockWaitSeconds;
    auto conn = dbOpen(p);
    auto cur = conn->cursor();
    cur->execute(read);
    cur->execute(write);
    cur->execute(read);
    conn->commit();
    cur->execute(read);
    {
        // Bounded work: its statements wait at most what its lock wait has
        // left, reads included; the session's own comes back after it.
        const DbWorkBound bound(std::chrono::seconds(15), std::chrono::seconds(3));
        cur->execute(read);
        conn->rollback();
    }
    cur->execute(write);
    conn->close();
    const QStringList batches = server.batches().mid(1);
    QCOMPARE(batches.size(), 8);
    QCOMPARE(batches.at(0), read);
    QCOMPARE(batches.at(1), QStringLiteral("SET LOCK_TIMEOUT 60000;\n") + write);
    QCOMPARE(batches.at(2), read);
    QCOMPARE(batches.at(3), QStringLiteral("IF @@TRANCOUNT > 0 COMMIT TRANSACTION"));
    QCOMPARE(batches.at(4), QStringLiteral("SET LOCK_TIMEOUT -1;\n") + read);
    QCOMPARE(batches.at(5), QStringLiteral("SET LOCK_TIMEOUT 3000;\n") + read);
    QCOMPARE(batches.at(6), QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
    QCOMPARE(batches.at(7), QStringLiteral("SET LOCK_TIMEOUT 60000;\n") + write);
}

// Bounded work's lock wait goes to the session as it stands, to the
// millisecond (SQL Server counts milliseconds; only MySQL's whole seconds are
// rounded): what is left of it when the statement runs, at least a
// millisecond, never more than the session's own.
void tst_sqlrender::boundedWorkWaitsToTheMillisecond_data()
{
    QTest::addColumn<int>("locksMs");
    QTest::addColumn<int>("spentMs");
    QTest::addColumn<QString>("sent");
    QTest::newRow("4321 ms") << 4321 << 0 << "4321";
    QTest::newRow("4321 ms, 321 spent") << 4321 << 321 << "4000";
    QTest::newRow("short of a second") << 999 << 0 << "999";
    QTest::newRow("1 ms") << 1 << 0 << "1";
    QTest::newRow("all spent") << 3000 << 3000 << "1";
    QTest::newRow("more than the session's own") << 5001 << 0 << "5000";
}

void tst_sqlrender::boundedWorkWaitsToTheMillisecond()
{
    QFETCH(int, locksMs);
    QFETCH(int, spentMs);
    QFETCH(QString, sent);
    FakeTdsServer server;
    DbConnectParams p = tdsParams(server.port());
    p.lockWaitSeconds = 5;
    auto conn = dbOpen(p);
    auto cur = conn->cursor();
    const QString write = QStringLiteral("UPDATE t SET a = 1");
    {
        DbWorkBound bound(std::chrono::seconds(15), std::chrono::milliseconds(locksMs));
        bound.charge(std::chrono::milliseconds(spentMs));
        cur->execute(write);
    }
    conn->close();
    const QStringList batches = server.batches().mid(1);
    QCOMPARE(batches.value(0), QStringLiteral("SET LOCK_TIMEOUT %1;\n").arg(sent) + write);
}

// A batch that the server does not answer is interrupted once its work's
// bound is spent: it fails as a dead connection, not after the read time-out.
void tst_sqlrender::boundedWorkInterruptsAStalledBatch()
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    FakeTdsServer server([&](const QString &batch) {
        if (batch.contains(QStringLiteral("WAITFOR"))) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        }
        return FakeTdsServer::Reply{0, QString()};
    });
    auto conn = dbOpen(tdsParams(server.port()));
    QElapsedTimer t;
    t.start();
    try {
        const DbWorkBound bound(std::chrono::milliseconds(1000));
        conn->cursor()->execute(QStringLiteral("WAITFOR DELAY '00:01:00'"));
        QFAIL("a batch outlived its bound");
    } catch (const DbError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Not connected to SQL Server: ")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("没有应答")), qPrintable(e.text()));
    }
    QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!conn->isOpen());
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    conn->close();
}

// The server's error number travels with its text, whatever the server's
// language: for a refused login and for a failed statement, after which the
// connection goes on.
void tst_sqlrender::serverErrorNumbers()
{
    {
        FakeTdsServer refusing({}, {18456, QStringLiteral("用户 'sa' 登录失败。")});
        try {
            dbOpen(tdsParams(refusing.port()));
            QFAIL("the refused login connected");
        } catch (const DbError &e) {
            QCOMPARE(e.nativeCode(), 18456);
            QVERIFY2(e.text().contains(QStringLiteral("用户 'sa' 登录失败。")), qPrintable(e.text()));
        }
    }
    FakeTdsServer server([](const QString &batch) {
        if (batch.contains(QStringLiteral("INSERT")))
            return FakeTdsServer::Reply{2628, QStringLiteral("将截断字符串或二进制数据。")};
        return FakeTdsServer::Reply{0, QString()};
    });
    auto conn = dbOpen(tdsParams(server.port()));
    auto cur = conn->cursor();
    try {
        cur->execute(QStringLiteral("INSERT INTO tb_reader (rd_id) VALUES (%s)"), {QString(60, u'R')});
        QFAIL("the refused insert succeeded");
    } catch (const DbError &e) {
        QCOMPARE(e.nativeCode(), 2628);
        QVERIFY2(e.text().contains(QStringLiteral("Msg 2628")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("将截断字符串或二进制数据。")), qPrintable(e.text()));
    }
    cur->execute(QStringLiteral("SELECT 1"));
    conn->close();
    QVERIFY2(server.batches().last().endsWith(QStringLiteral("\nSELECT 1")), qPrintable(server.batches().last()));
}

// Texts travel both ways character for character: a key that begins with
// U+FEFF (stored so by another client) reaches the server in the statement
// and comes back from it with its first character, as do a text of that
// character alone and one with it inside.
void tst_sqlrender::textsComeBackAsStored()
{
    const QString bom(QChar(0xFEFF));
    const QStringList stored{bom + QStringLiteral("BOM1"), bom, QStringLiteral("A") + bom + QStringLiteral("B"),
                             bom + bom + QStringLiteral("借")};
    FakeTdsServer server([&](const QString &batch) {
        if (batch.startsWith(QStringLiteral("SELECT")))
            return FakeTdsServer::Reply{0, QString(), stored};
        if (batch.contains(QStringLiteral("RAISERROR")))
            return FakeTdsServer::Reply{50000, stored.first() + QStringLiteral(" 已存在")};
        return FakeTdsServer::Reply{0, QString()};
    });
    auto conn = dbOpen(tdsParams(server.port()));
    auto cur = conn->cursor();
    cur->execute(QStringLiteral("SELECT v FROM t WHERE v = %s"), {stored.first()});
    QCOMPARE(server.batches().last(), QStringLiteral("SELECT v FROM t WHERE v = N'") + stored.first() + u'\'');
    QCOMPARE(cur->description(), QStringList{QStringLiteral("v")});
    QStringList back;
    for (const DbRow &row : cur->fetchall())
        back << row.value(0).toString();
    QCOMPARE(back, stored);
    // And a server's message that begins with it.
    try {
        cur->execute(QStringLiteral("RAISERROR (N'x', 16, 1)"));
        QFAIL("no error");
    } catch (const DbError &e) {
        QVERIFY2(e.text().endsWith(QStringLiteral(": ") + stored.first() + QStringLiteral(" 已存在")),
                 qPrintable(e.text()));
    }
    conn->close();
    // The decoding itself, as both back ends use it.
    QCOMPARE(textFromServer("\xEF\xBB\xBF" "B5", 5), bom + QStringLiteral("B5"));
    QCOMPARE(textFromServer("B5", 2), QStringLiteral("B5"));
    QCOMPARE(textFromServer("", 0), QString());
}

// A lock the batch could not get within the session's lock time-out (1222),
// or a deadlock that the server ended by choosing this session (1205), is a
// lock conflict; other errors are not.
void tst_sqlrender::lockErrorsByNumber_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("lockConflict");
    QTest::newRow("lock time-out") << 1222 << true;
    QTest::newRow("deadlock victim") << 1205 << true;
    QTest::newRow("string cut") << 2628 << false;
}

void tst_sqlrender::lockErrorsByNumber()
{
    QFETCH(int, number);
    QFETCH(bool, lockConflict);
    FakeTdsServer server([number](const QString &batch) {
        if (batch.contains(QStringLiteral("UPDATE")))
            return FakeTdsServer::Reply{number, QStringLiteral("已超过了锁请求超时时段。")};
        return FakeTdsServer::Reply{0, QString()};
    });
    auto conn = dbOpen(tdsParams(server.port()));
    try {
        conn->cursor()->execute(QStringLiteral("UPDATE tb_reader SET rd_mny = 0 WHERE rd_id = %s"), {QStringLiteral("R1")});
        QFAIL("the refused update succeeded");
    } catch (const DbError &e) {
        QCOMPARE(e.nativeCode(), number);
        QCOMPARE(e.isLockConflict(), lockConflict);
    }
    conn->close();
}

QTEST_GUILESS_MAIN(tst_sqlrender)
#include "tst_sqlrender.moc"
