#pragma once
// Test support for database tests: the private test server from the
// environment (VK_TEST_DB_HOST, VK_TEST_DB_PORT, VK_TEST_DB_USER,
// VK_TEST_DB_PASSWORD, VK_TEST_DB_SOCKET, exported by scripts/test), a
// uniquely named database per test executable, a settings document for MSSQL
// pointing at it, a second raw connection for checks from outside, and a
// capture of the error log (standard output).
//
//   void initTestCase() { VK_REQUIRE_TEST_DB(); m_db = std::make_unique<vktest::TestDb>("mytest"); }
//   void cleanupTestCase() { m_db.reset(); }      // drops the database
//   MSSQL ms(m_db->settings());                    // short connections
//   MSSQL ms(m_db->settings(true));                // long-connection mode
//   m_db->exec("CREATE TABLE t (id INT PRIMARY KEY)");
//   QCOMPARE(m_db->query("SELECT COUNT(*) FROM t").at(0).at(0).toLongLong(), 0);
#include "commonpack/dbclient.h"

#include <QString>
#include <QTest>
#include <QVariantMap>
#include <memory>
#include <utility>

namespace vktest {

struct TestServer {
    QString host;
    QString port;
    QString user;
    QString password;
    QString socket;
};

// True when the VK_TEST_DB_* variables name a server.
bool testServerConfigured();
// The server named by the environment (empty fields when not configured).
TestServer testServer();
// Connection parameters for the test server (MySQL), optionally with a database.
DbConnectParams serverParams(const QString &database = QString(), bool multiStatements = false);

class TestDb {
public:
    // Creates the database "vkt_<testName>_<pid>" (utf8mb4). Throws DbError.
    explicit TestDb(const QString &testName);
    // Ends the sessions still logged into the database and drops it.
    ~TestDb();

    TestDb(const TestDb &) = delete;
    TestDb &operator=(const TestDb &) = delete;

    QString name() const { return m_name; }
    DbConnectParams params(bool multiStatements = false) const;

    // A new raw connection to the test database (automatic commit off).
    std::shared_ptr<DbConnection> openRaw(bool multiStatements = false) const;

    // A settings document (as get_config returns it) for MSSQL: server type
    // "MySql" with the test server's values, scrambled as the settings file
    // stores them; LongConnection as given; LoginGcdID "00001".
    QVariantMap settings(bool longConnection = false) const;

    // Statements on the checker connection (a connection of its own, seen
    // "from outside"): exec commits, query reads the committed state.
    void exec(const QString &sql, const QVariantList &values = {}) const;
    DbRows query(const QString &sql, const QVariantList &values = {}) const;
    qint64 scalar(const QString &sql, const QVariantList &values = {}) const;

    // Server sessions logged into the test database, the checker's own excluded.
    qint64 sessionCount() const;
    // The newest server session now; sessions opened later have higher ids.
    qint64 newestSession() const;
    // Sessions logged into the test database that were opened after `newest`
    // (newestSession()) and are still on the server. A count compared with an
    // earlier count would also see a session of an earlier case that the
    // server is still closing; this does not.
    qint64 sessionsOpenedAfter(qint64 newest) const;
    // Ends (KILL) one server session.
    void killSession(qint64 connectionId) const;

    // A test database holding the library schema comes from
    // vktest::createLibraryDatabase() (libraryschema.h), built on this class.

private:
    QString m_name;
    std::shared_ptr<DbConnection> m_checker;
};

// How long a test waits (QTRY_*_WITH_TIMEOUT) for the server to end the
// sessions that the client closed: the server ends them on its own time,
// slowly on a loaded machine. A wait that is met ends at once.
inline constexpr int kSessionEndWaitMs = 60000;

// Runs one statement on the test database's checker connection when it goes
// out of scope: puts back what a test changed on the server (a renamed table,
// a server variable), whatever the test's outcome.
class ExecOnExit {
public:
    ExecOnExit(const TestDb &db, QString sql) : m_db(db), m_sql(std::move(sql)) {}
    ~ExecOnExit() { m_db.exec(m_sql); }
    ExecOnExit(const ExecOnExit &) = delete;
    ExecOnExit &operator=(const ExecOnExit &) = delete;

private:
    const TestDb &m_db;
    QString m_sql;
};

// Another session that holds rows locked (a SELECT ... FOR UPDATE in a
// transaction of its own) from its construction until release() or its end:
// what keeps a test's write waiting for its lock wait.
//   vktest::HeldRows held(db, "SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE");
//   QCOMPARE(held.count(), 1);
class HeldRows {
public:
    HeldRows(const TestDb &db, const QString &sql, const QVariantList &values = {});
    ~HeldRows() { release(); }
    HeldRows(const HeldRows &) = delete;
    HeldRows &operator=(const HeldRows &) = delete;
    qsizetype count() const { return m_count; }
    // Rolls back (the rows are free) and closes; a second call does nothing.
    void release();

private:
    std::shared_ptr<DbConnection> m_conn;
    qsizetype m_count = 0;
};

// Captures what is written to standard output (the error log) between its
// construction and text() / its destruction.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    // Stops capturing (once) and returns everything captured.
    QString text();

private:
    int m_saved = -1;
    QString m_path;
    QString m_text;
    bool m_done = false;
};

}  // namespace vktest

// Fails the test (never skips silently) when no test server is configured.
#define VK_REQUIRE_TEST_DB()                                                                       \
    do {                                                                                           \
        if (!vktest::testServerConfigured())                                                       \
            QFAIL("VK_TEST_DB_* are not set: run the tests through scripts/test, or start a "      \
                  "private server (scripts/lib/common.sh vk_db_start) and export them");           \
    } while (0)
