// Ending the session of an unanswered commit: the statements of both servers
// (SQL Server as text only), and on the private server a session still holding
// its transaction, one already gone, one this login may see but not end, and
// (on a second private server of the test's own) a server restarted between
// the mark and the check, whose new session with the marked id is another
// client's.
#include "commonpack/dbsession.h"
#include "ownserver.h"
#include "testdb.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

using namespace vktest;

namespace {

const QString kServerDir = QStringLiteral(VK_BUILD_DIR "/testdb-restart");
const QString kPassword = QStringLiteral("vktest-restart");

// Polls the server's clock on `conn` until UNIX_TIMESTAMP() is past
// `second`. False when it has not got there within a minute.
bool serverClockPassed(DbConnection &conn, qint64 second)
{
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    auto cur = conn.cursor();
    for (;;) {
        cur->execute(QStringLiteral("SELECT UNIX_TIMESTAMP()"));
        if (cur->fetchall().value(0).value(0).toLongLong() > second) {
            cur->close();
            return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

}  // namespace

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

    // The server restarts between the mark and the check and gives the
    // marked id to another client's new session, which holds a write. The
    // check knows the marked session is gone with the old run: it ends
    // nothing, and the other client's commit stands.
    void restartedServerLeavesTheNewSessionAlone()
    {
        if (!OwnServer::available())
            QSKIP("no MariaDB server program here to start a second private server");
        OwnServer server(kServerDir, kPassword);
        const QString failed = server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        DbConnectParams p = server.params();
        {
            auto setup = dbOpen(p);
            const QStringList script{QStringLiteral("CREATE DATABASE IF NOT EXISTS vkt_restart"),
                                     QStringLiteral("CREATE TABLE IF NOT EXISTS vkt_restart.t (id INT PRIMARY KEY)"),
                                     QStringLiteral("DELETE FROM vkt_restart.t")};
            auto cur = setup->cursor();
            for (const QString &sql : script)
                cur->execute(sql);
            setup->commit();
            setup->close();
        }
        p.database = QStringLiteral("vkt_restart");
        // Ids climb past those the restart itself uses, so that the new run
        // hands the marked one out again.
        std::shared_ptr<DbConnection> marked;
        for (int i = 0; i < 100 && !marked; ++i) {
            auto c = dbOpen(p);
            if (c->sessionMark().id >= 40)
                marked = c;
            else
                c->close();
        }
        QVERIFY(marked);
        marked->cursor()->execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        const DbSessionMark mark = marked->sessionMark();
        QVERIFY(mark.serverStart > 0);
        // A run is known by its start, to the second: a server that stops
        // and starts within one second looks like the same run. On a fast
        // machine all of the above fits in the start's second, so the stop
        // waits until the server's clock has left it.
        QVERIFY(serverClockPassed(*marked, mark.serverStart));

        QVERIFY2(server.stop().isEmpty(), "the second server did not stop");
        const QString restarted = server.start(server.port());
        QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
        std::shared_ptr<DbConnection> other;
        for (int i = 0; i < 200 && !other; ++i) {
            auto c = dbOpen(p);
            const DbSessionMark m = c->sessionMark();
            QVERIFY2(m.id <= mark.id, "the new run did not hand the marked id out again");
            QVERIFY(m.serverStart > mark.serverStart);
            if (m.id == mark.id)
                other = c;
            else
                c->close();
        }
        QVERIFY(other);
        other->cursor()->execute(QStringLiteral("INSERT INTO t VALUES (2)"));

        int hookRuns = 0;
        dbsession::setBeforeEndHook([&] { ++hookRuns; });
        auto check = dbOpen(p);
        QVERIFY(dbsession::endSession(*check, mark, std::chrono::seconds(10)));
        QCOMPARE(hookRuns, 0);
        other->commit();
        auto cur = check->cursor();
        cur->execute(QStringLiteral("SELECT id FROM t ORDER BY id"));
        QCOMPARE(cur->fetchall(), (DbRows{{qint64(2)}}));
        QVERIFY_THROWS_EXCEPTION(DbError, marked->commit());
        check->close();
        other->close();
    }

    // A mark whose server start could not be read: a session found under
    // its id cannot be told from another client's and is left alone ("not
    // sure"); none found is a sure answer.
    void unknownServerStartEndsNothing()
    {
        auto held = m_db->openRaw();
        auto cur = held->cursor();
        cur->execute(QStringLiteral("INSERT INTO t VALUES (3)"));
        DbSessionMark mark = held->sessionMark();
        mark.serverStart = 0;
        int hookRuns = 0;
        dbsession::setBeforeEndHook([&] { ++hookRuns; });
        auto check = m_db->openRaw();
        QVERIFY(!dbsession::endSession(*check, mark, std::chrono::seconds(10)));
        QCOMPARE(hookRuns, 0);
        held->commit();
        QCOMPARE(rows(), 1);
        held->close();
        mark.id = 999999999;
        QVERIFY(dbsession::endSession(*check, mark, std::chrono::seconds(10)));
        check->close();
    }

    // A value read back by a check against the one written, as each server
    // hands it back: a bit comes from SQL Server as a bool and from MariaDB
    // (tinyint) as a number, and is written as 1 or 0; a bool is no other
    // number, and nothing else is compared as a bit.
    void storedAsWritten_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<bool>("same");
        const QVariant null;
        QTest::newRow("bit set, 1 written") << QVariant(true) << QVariant(qint64(1)) << true;
        QTest::newRow("bit clear, 0 written") << QVariant(false) << QVariant(qint64(0)) << true;
        QTest::newRow("bit set, 0 written") << QVariant(true) << QVariant(qint64(0)) << false;
        QTest::newRow("bit clear, 1 written") << QVariant(false) << QVariant(qint64(1)) << false;
        QTest::newRow("bit, written as loaded") << QVariant(true) << QVariant(true) << true;
        QTest::newRow("bit, written as text") << QVariant(false) << QVariant(QStringLiteral("0")) << true;
        QTest::newRow("bit, written as its name") << QVariant(true) << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("tinyint 1, bool written") << QVariant(qint64(1)) << QVariant(true) << true;
        QTest::newRow("tinyint 2, bool written") << QVariant(qint64(2)) << QVariant(true) << false;
        QTest::newRow("bit set, 2 written") << QVariant(true) << QVariant(qint64(2)) << false;
        QTest::newRow("bit set, -1 written") << QVariant(true) << QVariant(qint64(-1)) << false;
        QTest::newRow("bit set, 1.0 written") << QVariant(true) << QVariant(QStringLiteral("1.0")) << false;
        QTest::newRow("bit set, a double written") << QVariant(true) << QVariant(1.0) << false;
        QTest::newRow("bit clear, NULL written") << QVariant(false) << null << false;
        QTest::newRow("NULL, 0 written") << null << QVariant(qint64(0)) << false;
        QTest::newRow("NULL, NULL written") << null << null << true;
        QTest::newRow("text 1.0, 1 written") << QVariant(QStringLiteral("1.0")) << QVariant(qint64(1)) << false;
        QTest::newRow("text true, 1 written") << QVariant(QStringLiteral("true")) << QVariant(qint64(1)) << false;
        QTest::newRow("number, its digits written") << QVariant(qint64(5)) << QVariant(QStringLiteral("5")) << true;
        QTest::newRow("date-time with milliseconds")
            << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 997)))
            << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 997))) << true;
    }
    void storedAsWritten()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, written);
        QFETCH(bool, same);
        QCOMPARE(dbsession::storedAsWritten(stored, written), same);
    }
};

QTEST_MAIN(tst_dbsession)
#include "tst_dbsession.moc"
