// TransactionScope: taking the cursor by connection mode, commit, rollback of
// a failed operation, release, and the messages of each failure.
#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/transaction.h"
#include "alterable.h"
#include "faketds.h"
#include "testdb.h"

#include <QTest>

using namespace vktest;

// Qt Test cases for TransactionScope on table t of one test database. Each case builds an MSSQL
// object from m_db's settings, short (false) or long (true), and then checks four things: which
// connection the scope uses, whether other sessions can see its pending rows, which rows remain
// after commit or rollback, and which message boxes it raises.
class tst_transaction : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void commitShortMode();
    void failedStepRollsBackWhole_data();
    void failedStepRollsBackWhole();
    void longModeKeepsSharedConnection();
    void shortModeOpenFailure_data();
    void shortModeOpenFailure();
    void longModeCursorFailure_data();
    void longModeCursorFailure();
    void lostConnectionInsideScope();
    void readInsideScopeWorkLeavesIt_data();
    void readInsideScopeWorkLeavesIt();
    void readAfterTheCommitEndsWithTheScope();
    void sqlServerStatementsOfReads();

private:
    // Created once in initTestCase and shared by every case; reset in cleanupTestCase.
    std::unique_ptr<TestDb> m_db;
    // Message boxes recorded during the current case. init clears it, so the size checks count
    // only the boxes of that case.
    QList<MsgBoxRecord> m_boxes;
};

void tst_transaction::initTestCase()
{
    VK_REQUIRE_TEST_DB();
    m_db = std::make_unique<TestDb>(QStringLiteral("transaction"));
    // The primary key on id is what makes a second insert with the same id fail inside a scope.
    m_db->exec("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(40))");
}

void tst_transaction::cleanupTestCase()
{
    m_db.reset();
}

void tst_transaction::init()
{
    // Clearing the boxes, installing the recorder and emptying t give every case zero boxes and
    // zero rows at the start, which the COUNT(*) checks rely on.
    m_boxes.clear();
    msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
    m_db->exec("DELETE FROM t");
}

void tst_transaction::cleanup()
{
    // Pairs with setRecorder in init, so the lambda that holds this is not called between cases.
    msgBox::clearRecorder();
}

void tst_transaction::commitShortMode()
{
    MSSQL ms(m_db->settings(false));
    // The newest session id before the case. sessionsOpenedAfter(newest) then counts the sessions
    // this case opened that are still alive, and that count must fall to 0.
    const qint64 newest = m_db->newestSession();
    {
        // Dialog notice here, yet m_boxes must stay empty at the end: a scope that succeeds shows
        // nothing.
        TransactionScope tx(ms, TransactionScope::Notice::Dialog);
        QVERIFY(tx.isOpen());
        QVERIFY(tx.cursor());
        // In short mode the scope's own connection is stored in ms.connect, which is what lets the
        // case later check that it was closed.
        QCOMPARE(tx.connection(), ms.connect);
        QVERIFY(tx.exec("INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("a")}));
        QVERIFY(tx.exec("INSERT INTO t VALUES (%s, %s)", {2, QStringLiteral("b")}));
        QCOMPARE(tx.query("SELECT COUNT(*) FROM t").at(0).at(0).toLongLong(), 2);
        // m_db reads on another session, so the two pending rows the scope sees (2) are not yet
        // visible there (0).
        QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 0);   // not yet committed
        tx.commit();
        QVERIFY(tx.release());
        QVERIFY(!tx.isOpen());
        QVERIFY(!ms.connect->isOpen());   // short mode: the connection is closed
    }
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 2);
    // Polls rather than checking once, giving the server up to kSessionEndWaitMs to end the closed
    // session.
    QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionsOpenedAfter(newest), qint64(0), kSessionEndWaitMs);
    QVERIFY(m_boxes.isEmpty());
}

void tst_transaction::failedStepRollsBackWhole_data()
{
    QTest::addColumn<bool>("longMode");
    QTest::newRow("short") << false;
    QTest::newRow("long") << true;
}

void tst_transaction::failedStepRollsBackWhole()
{
    QFETCH(bool, longMode);
    MSSQL ms(m_db->settings(longMode));
    // In long mode the shared connection is opened before the scope, so the scope works on it and
    // must leave it open after the failure.
    if (longMode)
        ms.Conn();
    const qint64 newest = m_db->newestSession();
    // The scope lives inside the try, so it is destroyed while the exception unwinds. The zero
    // count after the catch shows that this also undid the first, successful insert.
    try {
        TransactionScope tx(ms, TransactionScope::Notice::Silent);
        QVERIFY(tx.isOpen());
        QVERIFY(tx.exec("INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("first")}));
        // Repeats id 1. The case expects exec to throw DbError here; the QFAIL below is reached
        // only if it does not.
        tx.exec("INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("duplicate")});   // fails
        tx.commit();
        QFAIL("the failing step did not raise");
    } catch (const DbError &e) {
        QVERIFY(e.text().contains(QStringLiteral("Duplicate")));
    }
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionsOpenedAfter(newest), qint64(0), kSessionEndWaitMs);
    // After the failure, long mode is kept and the shared connection can still write: the
    // autocommit insert of id 3 is the single row another session sees.
    if (longMode) {
        QVERIFY(ms.LongConnection);
        QVERIFY(ms.connect->isOpen());
        QVERIFY(ms.ExecNonQuery_Auto("INSERT INTO t VALUES (%s, %s)", {3, QStringLiteral("later")}));
        QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 1);
        // The MSSQL object leaves a long connection open, so each long-mode case closes it itself.
        ms.connect->close();
    }
    QVERIFY(m_boxes.isEmpty());
}

void tst_transaction::longModeKeepsSharedConnection()
{
    MSSQL ms(m_db->settings(true));
    auto shared = ms.Conn();
    {
        // The scope also accepts a pointer to the MSSQL object; in long mode this form also shares
        // ms.connect.
        TransactionScope tx(&ms, TransactionScope::Notice::Dialog);
        QVERIFY(tx.isOpen());
        QCOMPARE(tx.connection(), shared);
        QVERIFY(tx.exec("INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("x")}));
        tx.commit();
    }
    // Ending a long-mode scope leaves the shared connection open and still held in ms.connect.
    QVERIFY(shared->isOpen());
    QCOMPARE(ms.connect, shared);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 1);
    {
        // Read-only work: steps 1 and 4 only; nothing is kept pending.
        TransactionScope tx(&ms, TransactionScope::Notice::Silent);
        QCOMPARE(tx.query("SELECT name FROM t"), DbRows({DbRow{QStringLiteral("x")}}));
    }
    QVERIFY(shared->isOpen());
    shared->close();
}

void tst_transaction::shortModeOpenFailure_data()
{
    QTest::addColumn<int>("notice");
    QTest::newRow("dialog") << int(TransactionScope::Notice::Dialog);
    QTest::newRow("desk") << int(TransactionScope::Notice::Silent);
}

// A wrong password makes the short-mode open fail. The scope then answers every call without
// throwing: no cursor, exec false, query empty, release true. The failure is written to stdout
// with the server's error but without the password, and one warning box is shown for either
// notice.
void tst_transaction::shortModeOpenFailure()
{
    QFETCH(int, notice);
    MSSQL ms(m_db->settings(false));
    ms.pwd = QStringLiteral("wrong-password");
    // Started before the scope so that the failure logged by its constructor is captured.
    StdoutCapture log;
    TransactionScope tx(ms, TransactionScope::Notice(notice));
    const QString logged = log.text();
    QVERIFY(!tx.isOpen());
    QVERIFY(!tx.cursor());
    QVERIFY(!tx.exec("INSERT INTO t VALUES (1, 'x')"));
    QVERIFY(tx.query("SELECT 1").isEmpty());
    QVERIFY(tx.release());
    // The logged form is the connection-failure text, a comma and the open error, all inside
    // parentheses.
    QVERIFY(logged.contains(QStringLiteral("(数据库连接失败, ") + tx.openError() + u')'));
    QVERIFY(!logged.contains(QStringLiteral("wrong-password")));
    // Shown whoever the caller is.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().title, QStringLiteral("警告"));
    QCOMPARE(m_boxes.first().text, QStringLiteral("数据库连接失败:") + tx.openError());
    QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
    QVERIFY(tx.openError().contains(QStringLiteral("Access denied")));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 0);
}

void tst_transaction::longModeCursorFailure_data()
{
    // The same two rows, dialog and desk (Silent), as in the short-mode case.
    shortModeOpenFailure_data();
}

void tst_transaction::longModeCursorFailure()
{
    QFETCH(int, notice);
    MSSQL ms(m_db->settings(true));
    // Opening and then closing the shared connection leaves ms in long mode with a closed
    // connection, so the scope cannot take a cursor from it.
    ms.Conn();
    ms.connect->close();
    StdoutCapture log;
    {
        TransactionScope tx(ms, TransactionScope::Notice(notice));
        QVERIFY(!tx.isOpen());
        QVERIFY(log.text().contains(QStringLiteral("(数据库连接失败，临时切换成短连接方式, ")));
    }
    // The failed scope switches the object to short connections for later calls.
    QVERIFY(!ms.LongConnection);
    // The retry box appears only for Dialog; Silent only logs.
    if (TransactionScope::Notice(notice) == TransactionScope::Notice::Dialog) {
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().title, QStringLiteral("警告"));
        QVERIFY(m_boxes.first().text.startsWith(QStringLiteral("数据库连接失败，请重试！")));
    } else {
        QVERIFY(m_boxes.isEmpty());
    }
    // Repeating the action runs on a short connection.
    TransactionScope again(ms, TransactionScope::Notice(notice));
    QVERIFY(again.isOpen());
    QVERIFY(again.exec("INSERT INTO t VALUES (%s, %s)", {4, QStringLiteral("short")}));
    again.commit();
    QVERIFY(again.release());
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 1);
}

void tst_transaction::lostConnectionInsideScope()
{
    MSSQL ms(m_db->settings(true));
    auto shared = ms.Conn();
    {
        TransactionScope tx(ms, TransactionScope::Notice::Silent);
        QVERIFY(tx.isOpen());
        // CONNECTION_ID() is the server's id for the scope's session. Passing it to killSession
        // makes the next statement run on a dead session.
        const qint64 id = tx.query("SELECT CONNECTION_ID()").at(0).at(0).toLongLong();
        m_db->killSession(id);
        try {
            tx.exec("INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("lost")});
            tx.commit();
            QFAIL("statement on a killed session succeeded");
        } catch (const std::exception &e) {
            // The error is handed to uf_Onerror_db_reconnect together with the MSSQL object; the
            // next check shows that this turns long mode off.
            guf_DbControl::uf_Onerror_db_reconnect(e, &ms);
        }
        QVERIFY(!ms.LongConnection);
    }   // the release closes the broken shared connection
    QVERIFY(!shared->isOpen());
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 0);
    TransactionScope tx(ms, TransactionScope::Notice::Silent);
    QVERIFY(tx.isOpen());
    // The new scope opens a connection of its own instead of reusing the closed shared one.
    QVERIFY(tx.connection() != shared);
}

void tst_transaction::readInsideScopeWorkLeavesIt_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("commit");
    const QList<QPair<const char *, QString>> reads{{"ExecQuery_Auto", QStringLiteral("auto")},
                                                    {"ExecQuery_Conn", QStringLiteral("conn")},
                                                    {"a failing ExecQuery_Conn", QStringLiteral("failing")},
                                                    {"endRead", QStringLiteral("endRead")}};
    // Four reads, each followed by a commit or a rollback, give eight rows named like
    // "ExecQuery_Auto, then the commit".
    for (const auto &[name, read] : reads) {
        QTest::addRow("%s, then the commit", name) << read << true;
        QTest::addRow("%s, then the rollback", name) << read << false;
    }
}

// A plain read on the shared connection while a scope's work is open there
// (a look-up through the object in the middle of a long-connection
// transaction) ends nothing: the work stays uncommitted, unseen by other
// sessions, and the scope's own commit or rollback decides it whole. Then
// nothing is held.
void tst_transaction::readInsideScopeWorkLeavesIt()
{
    QFETCH(QString, read);
    QFETCH(bool, commit);
    MSSQL ms(m_db->settings(true));
    auto shared = ms.Conn();
    {
        TransactionScope tx(ms, TransactionScope::Notice::Silent);
        QVERIFY(tx.isOpen());
        QCOMPARE(tx.connection(), shared);
        QVERIFY(tx.exec("INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("first")}));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM t");
        // Starts at -1, so a read branch that assigned nothing would fail the compare with 1. The
        // failing branch reads no count and skips that compare.
        qint64 seen = -1;
        if (read == QLatin1String("auto")) {
            seen = ms.ExecQuery_Auto(count).at(0).at(0).toLongLong();
        } else if (read == QLatin1String("conn")) {
            seen = ms.ExecQuery_Conn(count).at(0).at(0).toLongLong();
        } else if (read == QLatin1String("failing")) {
            QString logged;
            {
                StdoutCapture log;
                // A column that does not exist makes ExecQuery_Conn throw DbError and log under
                // its own name. The scope's pending row must outlive that failure.
                QVERIFY_THROWS_EXCEPTION(DbError, ms.ExecQuery_Conn("SELECT nope FROM t"));
                logged = log.text();
            }
            QVERIFY2(logged.contains(QStringLiteral("ExecQuery_Conn发生了一个错误: ")), qPrintable(logged));
        } else {
            // The endRead row reads through a cursor of the shared connection, closes the cursor
            // and then ends the read with endRead on that connection.
            auto cur = shared->cursor();
            seen = ms.ExecQuery_ForCursor(cur.get(), count).at(0).at(0).toLongLong();
            cur->close();
            ms.endRead(*shared);
        }
        if (read != QLatin1String("failing"))
            QCOMPARE(seen, 1);   // the scope's own row, on its connection
        // Another session still sees nothing, so none of the reads committed the scope's row.
        QCOMPARE(m_db->scalar(count), 0);
        // The scope itself still sees its row, so no read rolled it back either.
        QCOMPARE(tx.query(count).at(0).at(0).toLongLong(), 1);
        QVERIFY(tx.exec("INSERT INTO t VALUES (%s, %s)", {2, QStringLiteral("second")}));
        if (commit)
            tx.commit();
        else
            tx.rollback();
        QVERIFY(tx.release());
    }
    // Both inserts, one before and one after the read, are decided together: 2 rows on commit, 0
    // on rollback.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), commit ? 2 : 0);
    // alterAtOnce on t from another session must return an empty text. A non-empty text is printed
    // as the reason for the failure, meaning something on t was still held after the release.
    const QString refused = alterAtOnce(*m_db, QStringLiteral("t"), 1);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY(shared->isOpen());
    shared->close();
    QVERIFY(m_boxes.isEmpty());
}

// A scope that reads after its commit (a row read back) leaves nothing held
// on the long connection once it is released.
void tst_transaction::readAfterTheCommitEndsWithTheScope()
{
    MSSQL ms(m_db->settings(true));
    auto shared = ms.Conn();
    {
        TransactionScope tx(ms, TransactionScope::Notice::Silent);
        QVERIFY(tx.exec("INSERT INTO t VALUES (%s, %s)", {1, QStringLiteral("x")}));
        tx.commit();
        // A read after the commit still runs on the long connection; the release must end it as
        // well.
        QCOMPARE(tx.query("SELECT name FROM t"), DbRows({DbRow{QStringLiteral("x")}}));
        QVERIFY(tx.release());
        // committed() stays true after the release.
        QVERIFY(tx.committed());
    }
    const QString refused = alterAtOnce(*m_db, QStringLiteral("t"), 1);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM t"), 1);
    shared->close();
}

// On SQL Server (implicit transactions: a read opens one too) a read on the
// long connection is followed by the rollback that ends it, only when no
// scope has work open there; the scope's work ends with its own commit.
void tst_transaction::sqlServerStatementsOfReads()
{
    const QString read = QStringLiteral("SELECT v FROM t");
    const QString write = QStringLiteral("UPDATE t SET v = 'b'");
    // Answers one row "a" to any batch ending in the read, and an empty success to every other
    // batch. The server records each batch for the final compare.
    FakeTdsServer server([&](const QString &batch) {
        return batch.endsWith(read) ? FakeTdsReply{0, QString(), {QStringLiteral("a")}} : FakeTdsReply{0, QString()};
    });
    const auto scrambled = [](const QString &v) { return QVariant(guf_function::guf_decode(v, true)); };
    const QVariantMap config{{"DbServerType", "MsSqlServer"},
                             {"LongConnection", true},
                             {"MsSqlServer", QVariantMap{{"DbServerVersion", "2012及更高版本"},
                                                         {"dbHost", scrambled(QStringLiteral("127.0.0.1"))},
                                                         {"dbPort", scrambled(QString::number(server.port()))},
                                                         {"dbUser", scrambled(QStringLiteral("sa"))},
                                                         {"dbPwd", scrambled(QStringLiteral("secret"))},
                                                         {"dbName", scrambled(QStringLiteral("lib"))}}}};
    MSSQL ms(config);
    auto shared = ms.Conn();
    // Batches sent while connecting are left out of the compare.
    const qsizetype before = server.batches().size();
    // A read with no scope open must be followed by the rollback batch, the second entry expected
    // below.
    QCOMPARE(ms.ExecQuery_Auto(read), DbRows({DbRow{QStringLiteral("a")}}));
    {
        TransactionScope tx(ms, TransactionScope::Notice::Silent);
        QVERIFY(tx.exec(write));
        // The same read inside the scope must not be followed by a rollback, which would undo the
        // scope's pending update.
        QCOMPARE(ms.ExecQuery_Auto(read), DbRows({DbRow{QStringLiteral("a")}}));
        tx.commit();
    }
    shared->close();
    // Expected order: read, rollback, the write with its lock-wait prefix, read, commit. With
    // kLockWaitSeconds at 5, the prefix would read SET LOCK_TIMEOUT 5000.
    QCOMPARE(server.batches().mid(before),
             (QStringList{read, QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"),
                          QStringLiteral("SET LOCK_TIMEOUT %1;\n").arg(kLockWaitSeconds * 1000) + write, read,
                          QStringLiteral("IF @@TRANCOUNT > 0 COMMIT TRANSACTION")}));
}

QTEST_MAIN(tst_transaction)
#include "tst_transaction.moc"
