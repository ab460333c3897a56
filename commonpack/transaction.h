#pragma once
// The transaction pattern: every operation that runs several statements as one
// unit (and read-only work that needs a cursor of its own) goes through one
// TransactionScope.
//
//   TransactionScope tx(main_ms, TransactionScope::Notice::Dialog);
//   if (!tx.isOpen())
//       return;                        // step 1 failed: logged and shown already
//   try {
//       if (!tx.exec(sql1, {a, b}))    // step 2: on the scope's cursor only
//           return;                    //   (leaving without commit rolls back)
//       const DbRows rows = tx.query(sql2, {c});
//       tx.commit();                   // step 3
//   } catch (const std::exception &e) {
//       ... report e; guf_DbControl::uf_Onerror_db_reconnect(e, main_ms) where wanted ...
//   }
//   if (!tx.release()) ...             // step 4 (the destructor does it too)
//
// Step 1 (constructor): short-connection mode opens a connection with Conn()
// and takes a cursor on it; long-connection mode takes a new cursor on the
// shared connection, and a failure there drops the object to short
// connections. Step 4 (release): when the object is (now) in short-connection
// mode the cursor and the connection are closed, otherwise only the cursor.
#include "commonpack/connecttype.h"
#include "commonpack/dbclient.h"
#include "commonpack/dbsession.h"

#include <functional>
#include <memory>

class TransactionScope {
public:
    // Who runs the operation: a dialog or the current-loans page (Dialog) shows
    // the long-connection and closing messages; the circulation desk and the
    // main menu (Silent) do not. The short-connection failure is shown to all.
    enum class Notice { Silent, Dialog };
    // Whether a failure to open is shown here, or told by the caller in words
    // of its own (a desk action says that it was not done; openError() gives
    // the reason): then this scope shows no box for it.
    enum class OpenFailure { Shown, ToldByCaller };

    TransactionScope(MSSQL *ms, Notice notice, OpenFailure openFailure = OpenFailure::Shown);
    TransactionScope(MSSQL &ms, Notice notice) : TransactionScope(&ms, notice) {}
    // Rolls back when not committed, then releases. Never throws.
    ~TransactionScope();

    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;

    // Step 1 succeeded and the scope is not released yet.
    bool isOpen() const { return m_cursor != nullptr && !m_released; }
    // The text of the failure of step 1 (empty when it succeeded).
    QString openError() const { return m_openError; }

    DbCursor *cursor() const { return m_released ? nullptr : m_cursor.get(); }
    std::shared_ptr<DbConnection> connection() const { return m_conn; }
    MSSQL *database() const { return m_ms; }

    // Step 2 helpers: MSSQL::ExecNonQuery_ForCursor / ExecQuery_ForCursor on
    // this scope's cursor (false / no rows when the scope is not open). Errors
    // are raised as there (logged, DbError with the driver's text).
    bool exec(const QString &sql, const QVariantList &values = {});
    DbRows query(const QString &sql, const QVariantList &values = {});

    // Step 3. commit() raises DbError when the commit fails (the scope then
    // rolls back at its end). rollback() never raises.
    void commit();
    void rollback();
    bool committed() const { return m_committed; }

    // Step 3 of a write whose clerk must be told what the database holds:
    // the session is marked (what fails there raises, as exec does, with
    // nothing committed), then committed. A commit that raises does not
    // raise here: what the server holds is learnt first (dbsession.h), by
    // `recorded`, which looks for what the work wrote; a connection that
    // broke drops a long-connection object to short connections.
    struct CheckedCommit {
        dbsession::CommitOutcome outcome = dbsession::CommitOutcome::NotCommitted;
        bool raised = false;         // the commit raised: the outcome was learnt afterwards
        QString error;               // raised: the commit's error
        bool lockConflict = false;   // raised for a lock wait (commits held back on the server)
        bool done() const { return outcome == dbsession::CommitOutcome::Committed; }
        bool unknown() const { return outcome == dbsession::CommitOutcome::Unknown; }
    };
    CheckedCommit commitChecked(const dbsession::WorkRecorded &recorded);
    // Whether a statement or the commit of the scope failed for a lock that
    // another session held past the lock wait (dbLockConflict), so that the
    // window can say so in the clerk's words.
    bool metLockConflict() const { return m_lockConflict; }

    // Step 4. Returns false when closing failed (logged as "数据库关闭连接失败";
    // Dialog scopes also show it unless the work was committed, which then
    // stands). A second call does nothing and returns the first result.
    bool release();

private:
    template <typename Step>
    auto noting(Step step);
    // The database object knows while this scope has work open on its
    // connection (MSSQL::beginScopeWork): a plain read there leaves the
    // transaction to the scope.
    void openWork();
    void endWork();

    MSSQL *m_ms = nullptr;
    Notice m_notice;
    OpenFailure m_openFailure;
    std::shared_ptr<DbConnection> m_conn;
    std::shared_ptr<DbCursor> m_cursor;
    QString m_openError;
    bool m_committed = false;
    bool m_finished = false;   // committed or rolled back
    bool m_released = false;
    bool m_releaseOk = true;
    bool m_lockConflict = false;
    bool m_commitRaised = false;   // the outcome of a raised commit was told by the caller
    bool m_workOpen = false;       // statements since the last commit or rollback (or since step 1)
};

// One write of a dialog, on a transaction of its own, whose clerk must be
// told what the database holds: a scope is opened (Silent, openFailure as
// given), write runs on it and gives the rows it matched (none: rolled back,
// NoRow), and the scope is committed through commitChecked with recorded.
// Every lock is released before it returns, so that the caller's box waits
// with nothing held; once committed, a failure to close is only logged.
struct CheckedWrite {
    enum class Result { NoConnection, Failed, NoRow, Done, NotDone, Unknown };
    Result result = Result::NoConnection;
    qint64 rows = 0;             // what write matched
    QString error;               // why it was not done (the opening's, a statement's or the commit's error)
    bool lockConflict = false;   // Failed or NotDone for a row that another operation held
};
CheckedWrite checkedWrite(MSSQL *ms, TransactionScope::OpenFailure openFailure,
                          const std::function<qint64(TransactionScope &)> &write,
                          const dbsession::WorkRecorded &recorded);

// What the clerk reads of a checked write whose commit did not land or whose
// outcome is not known, in the dialog's words.
struct CheckedWriteWords {
    QString failed;        // "馆藏地添加失败！"
    QString heldSubject;   // what a lock held elsewhere holds: "该馆藏地"
    QString notDone;       // "馆藏地信息没有保存"
    QString operation;     // "馆藏地新增": the operation whose outcome is not known
    QString check;         // what the clerk looks for before he tries again
};
// Logs and tells a NotDone write (a "警告" information box: failed and the
// lock words when a lock held it back, else checkedNotDoneText) or an Unknown
// one (a warning box: unconfirmedText). Any other result is not told here.
void tellCommitNotDone(const CheckedWrite &w, const CheckedWriteWords &words);
