/*
 * Reads the test server from the VK_TEST_DB_* variables and turns it into connection parameters.
 * TestDb creates a database named after the test and the process id through an admin connection
 * with no database chosen, then keeps one checker connection to it for exec, query, scalar, the
 * session counts and KILL. Its destructor ends the sessions left in that database and drops it.
 * HeldRows keeps a transaction open on a connection of its own until release(). StdoutCapture
 * points descriptor 1 at a temporary file until text() points it back and reads the file.
 */
#include "testdb.h"

#include "commonpack/guf_def.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

namespace vktest {

bool testServerConfigured()
{
    // The password may be empty: only host, port and user must be set.
    return !qEnvironmentVariable("VK_TEST_DB_HOST").isEmpty() && !qEnvironmentVariable("VK_TEST_DB_PORT").isEmpty()
        && !qEnvironmentVariable("VK_TEST_DB_USER").isEmpty();
}

TestServer testServer()
{
    TestServer s;
    s.host = qEnvironmentVariable("VK_TEST_DB_HOST");
    s.port = qEnvironmentVariable("VK_TEST_DB_PORT");
    s.user = qEnvironmentVariable("VK_TEST_DB_USER");
    s.password = qEnvironmentVariable("VK_TEST_DB_PASSWORD");
    s.socket = qEnvironmentVariable("VK_TEST_DB_SOCKET");
    return s;
}

DbConnectParams serverParams(const QString &database, bool multiStatements)
{
    const TestServer s = testServer();
    DbConnectParams p;
    p.type = QStringLiteral("MySql");
    p.host = s.host;
    p.port = s.port;
    p.user = s.user;
    p.password = s.password;
    p.database = database;
    p.multiStatements = multiStatements;
    return p;
}

TestDb::TestDb(const QString &testName)
{
    // Example: "Circulation Test" becomes "circulation_test" (each character outside a-z, 0-9 and
    // "_" turns into "_"), cut to 40 characters, giving "vkt_circulation_test_<pid>".
    QString base = testName.toLower();
    base.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    m_name = QStringLiteral("vkt_%1_%2").arg(base.left(40)).arg(QCoreApplication::applicationPid());
    {
        auto admin = dbOpen(serverParams());
        auto cur = admin->cursor();
        // A database of the same name left behind by an earlier process with the same pid is
        // replaced, not reused.
        cur->execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(dbquote::identifier(QStringLiteral("MySql"), m_name)));
        cur->execute(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
                         .arg(dbquote::identifier(QStringLiteral("MySql"), m_name)));
        admin->close();
    }
    // Opened only after the CREATE, because its parameters name the new database.
    m_checker = openRaw();
}

TestDb::~TestDb()
{
    try {
        // Closed first so that the checker is not among the sessions listed below.
        if (m_checker)
            m_checker->close();
        auto admin = dbOpen(serverParams());
        auto cur = admin->cursor();
        // Other sessions are killed before the DROP so that it does not wait behind their open
        // transactions and locks.
        cur->execute(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = %s AND ID <> CONNECTION_ID()"),
                     {m_name});
        for (const DbRow &r : cur->fetchall()) {
            // Each KILL is tried on its own: a session that ended after the list was read must not
            // stop the drop.
            try {
                cur->execute(QStringLiteral("KILL %1").arg(r.at(0).toLongLong()));
            } catch (...) {
            }
        }
        cur->execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(dbquote::identifier(QStringLiteral("MySql"), m_name)));
        admin->close();
    } catch (const std::exception &e) {
        // The destructor never throws; on failure the database stays and the reason goes to
        // standard error.
        std::fprintf(stderr, "could not drop test database %s: %s\n", qPrintable(m_name), e.what());
    }
}

DbConnectParams TestDb::params(bool multiStatements) const
{
    return serverParams(m_name, multiStatements);
}

std::shared_ptr<DbConnection> TestDb::openRaw(bool multiStatements) const
{
    return dbOpen(params(multiStatements));
}

QVariantMap TestDb::settings(bool longConnection) const
{
    const TestServer s = testServer();
    // Each server value passes through guf_decode(v, true); the version strings and LongConnection
    // stay as written.
    auto scr = [](const QString &v) { return QVariant(guf_function::guf_decode(v, true)); };
    QVariantMap mysql;
    mysql.insert(QStringLiteral("DbServerVersion"), QStringLiteral("5.7及以上版本"));
    mysql.insert(QStringLiteral("dbHost"), scr(s.host));
    mysql.insert(QStringLiteral("dbPort"), scr(s.port));
    mysql.insert(QStringLiteral("dbUser"), scr(s.user));
    mysql.insert(QStringLiteral("dbPwd"), scr(s.password));
    mysql.insert(QStringLiteral("dbName"), scr(m_name));
    QVariantMap mssql;
    mssql.insert(QStringLiteral("DbServerVersion"), QStringLiteral("兼容版本"));
    // The MsSqlServer section is present with empty fields, so the document holds both server
    // sections.
    for (const char *k : {"dbHost", "dbPort", "dbUser", "dbPwd", "dbName"})
        mssql.insert(QLatin1String(k), QString());
    QVariantMap doc;
    doc.insert(QStringLiteral("DbServerType"), QStringLiteral("MySql"));
    doc.insert(QStringLiteral("DbServerVersion"), QStringLiteral("兼容版本"));
    doc.insert(QStringLiteral("LongConnection"), longConnection);
    doc.insert(QStringLiteral("LoginGcdID"), QStringLiteral("00001"));
    doc.insert(QStringLiteral("MySql"), mysql);
    doc.insert(QStringLiteral("MsSqlServer"), mssql);
    return doc;
}

void TestDb::exec(const QString &sql, const QVariantList &values) const
{
    auto cur = m_checker->cursor();
    try {
        cur->execute(sql, values);
        // Connections from openRaw have automatic commit off, so exec commits itself; on failure
        // it rolls back, keeping the checker usable, and rethrows.
        m_checker->commit();
    } catch (...) {
        m_checker->rollback();
        throw;
    }
}

DbRows TestDb::query(const QString &sql, const QVariantList &values) const
{
    auto cur = m_checker->cursor();
    cur->execute(sql, values);
    DbRows rows = cur->fetchall();
    m_checker->rollback();   // ends the read: no locks are kept between checks
    return rows;
}

qint64 TestDb::scalar(const QString &sql, const QVariantList &values) const
{
    const DbRows rows = query(sql, values);
    // Empty results throw; a NULL in the first cell reads as 0.
    if (rows.isEmpty() || rows.first().isEmpty())
        throw std::runtime_error("scalar(): no value");
    return rows.first().first().toLongLong();
}

qint64 TestDb::sessionCount() const
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = %s AND ID <> CONNECTION_ID()"),
                  {m_name});
}

qint64 TestDb::newestSession() const
{
    // Not limited to the test database, so the id is a mark that any later session, wherever it
    // logs in, exceeds; COALESCE gives 0 when the list is empty.
    return scalar(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM information_schema.PROCESSLIST"));
}

qint64 TestDb::sessionsOpenedAfter(qint64 newest) const
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = %s AND ID > %s "
                                 "AND ID <> CONNECTION_ID()"),
                  {m_name, newest});
}

HeldRows::HeldRows(const TestDb &db, const QString &sql, const QVariantList &values) : m_conn(db.openRaw())
{
    auto cur = m_conn->cursor();
    cur->execute(sql, values);
    // The rows are read but the transaction is neither committed nor rolled back, so the locks of
    // a FOR UPDATE stay held.
    m_count = cur->fetchall().size();
}

void HeldRows::release()
{
    if (!m_conn)
        return;
    // Errors are swallowed because the destructor calls this; resetting m_conn makes a second call
    // return at once.
    try {
        m_conn->rollback();
        m_conn->close();
    } catch (...) {
    }
    m_conn.reset();
}

void TestDb::killSession(qint64 connectionId) const
{
    auto cur = m_checker->cursor();
    cur->execute(QStringLiteral("KILL %s"), {connectionId});
}

StdoutCapture::StdoutCapture()
{
    QTemporaryFile tmp;
    // Only the name is kept: the file is opened again below as the descriptor that becomes
    // standard output.
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw std::runtime_error("StdoutCapture: no temporary file");
    m_path = tmp.fileName();
    tmp.close();
    // Output still buffered in stdio goes to the real standard output, not into the capture.
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_TRUNC);
    if (m_saved < 0 || fd < 0)
        throw std::runtime_error("StdoutCapture: cannot redirect");
    // Descriptor 1 now writes to the file; the extra descriptor is closed since descriptor 1 holds
    // the file.
    dup2(fd, STDOUT_FILENO);
    ::close(fd);
}

StdoutCapture::~StdoutCapture()
{
    // Restores standard output even when text() was never called.
    text();
}

QString StdoutCapture::text()
{
    if (m_done)
        return m_text;
    m_done = true;
    // Flushed before descriptor 1 is restored, so buffered output lands in the file.
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly))
        m_text = QString::fromUtf8(f.readAll());
    f.close();
    QFile::remove(m_path);
    return m_text;
}

}  // namespace vktest
