// Ending the session of an unanswered commit: the statements of both servers
// (SQL Server as text only), and on the private server a session still holding
// its transaction, one already gone, and one this login may see but not end.
#include "commonpack/dbsession.h"
#include "testdb.h"

#include <QTest>

using namespace vktest;

class tst_dbsession : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDb> m_db;

    qint64 rows() const { return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM t")); }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = std::make_unique<TestDb>(QStringLiteral("dbsession"));
        m_db->exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)"));
    }
    void cleanupTestCase() { m_db.reset(); }
    void init() { m_db->exec(QStringLiteral("DELETE FROM t")); }
    void cleanup() { dbsession::setBeforeEndHook(nullptr); }

    void sqlServerStatements()
    {
        const QString ms = QStringLiteral("MsSqlServer");
        const DbSessionMark mark{57, QStringLiteral("2026-03-05 08:15:30.127")};
        QCOMPARE(dbsession::markSql(),
                 QStringLiteral("SELECT @@SPID, CONVERT(varchar(23), login_time, 121) FROM sys.dm_exec_sessions "
                                "WHERE session_id = @@SPID"));
        QCOMPARE(dbquote::mssqlRenderStatement(dbsession::presenceSql(ms), dbsession::presenceValues(ms, mark)),
                 QStringLiteral("SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW SERVER STATE'), COUNT(*) "
                                "FROM sys.dm_exec_sessions WHERE session_id = 57 "
                                "AND CONVERT(varchar(23), login_time, 121) = N'2026-03-05 08:15:30.127'"));
        QCOMPARE(dbquote::mssqlRenderStatement(dbsession::endSql(ms), {mark.id}), QStringLiteral("KILL 57"));
    }

    // A session that still holds its open transaction is ended and awaited:
    // afterwards its work is gone and it cannot commit any more. A session
    // already gone is answered at once.
    void endsSessionStillThere()
    {
        auto held = m_db->openRaw();
        auto cur = held->cursor();
        cur->execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        const DbSessionMark mark = held->sessionMark();
        QVERIFY(mark.id > 0);
        cur->execute(QStringLiteral("SELECT CONNECTION_ID()"));
        QCOMPARE(cur->fetchall().value(0).value(0).toLongLong(), mark.id);
        int hookRuns = 0;
        dbsession::setBeforeEndHook([&] { ++hookRuns; });
        auto check = m_db->openRaw();
        QVERIFY(dbsession::endSession(*check, mark, std::chrono::seconds(10)));
        QCOMPARE(hookRuns, 1);
        QVERIFY_THROWS_EXCEPTION(DbError, held->commit());
        QCOMPARE(rows(), 0);
        QVERIFY(dbsession::endSession(*check, mark, std::chrono::seconds(10)));
        QCOMPARE(hookRuns, 1);
        check->close();
    }

    // A login that sees the session but may not end it: not sure, once the
    // bound has passed; the session and its transaction live on.
    void notSureWhenItCannotEnd()
    {
        const QString user = QStringLiteral("vkt_watch_%1").arg(QCoreApplication::applicationPid());
        m_db->exec(QStringLiteral("CREATE USER %1@'127.0.0.1' IDENTIFIED BY 'watch'").arg(user));
        const ExecOnExit dropUser(*m_db, QStringLiteral("DROP USER %1@'127.0.0.1'").arg(user));
        m_db->exec(QStringLiteral("GRANT PROCESS ON *.* TO %1@'127.0.0.1'").arg(user));

        auto held = m_db->openRaw();
        auto cur = held->cursor();
        cur->execute(QStringLiteral("INSERT INTO t VALUES (2)"));
        const DbSessionMark mark = held->sessionMark();
        DbConnectParams p = m_db->params();
        p.user = user;
        p.password = QStringLiteral("watch");
        p.database.clear();
        auto check = dbOpen(p);
        QVERIFY(!dbsession::endSession(*check, mark, std::chrono::milliseconds(200)));
        check->close();
        held->commit();
        QCOMPARE(rows(), 1);
        held->close();
    }
};

QTEST_MAIN(tst_dbsession)
#include "tst_dbsession.moc"
