#pragma once
// One circulation action of the desk (or of the reader-loans dialog) on a
// connection and cursor that the caller owns: the engine's lending, return or
// renewal, then commit on success or rollback on refusal.
//
// A commit that fails leaves the outcome unknown to the client: the server may
// have committed before the connection broke, or may still be committing. The
// action then makes sure from a fresh connection that its session has ended on
// the server (ending it when it has not: dbsession::learnCommitOutcome, which
// the reader account writes share), looks whether the
// loan, renewal or return is recorded and reports what really happened, so
// that a clerk neither repeats a lending that exists nor believes a return that
// did not happen. A server that cannot be reached for the check (it may be
// restarting) is tried again; when the server cannot be reached or the
// session's end cannot be made sure within a bound (10 s in all), the outcome
// is reported as unknown.
//
// A row that another session holds locked longer than the session's lock
// wait (kLockWaitSeconds) refuses the action: "该书籍或读者正被其他操作占用，
// 请稍后重试！", rolled back, nothing written. The lock waits of one action
// share that wait: two rows held one after the other do not make it wait
// twice. A commit that the server holds back past that wait (commits blocked
// on the server) is told in the same words once the check has found nothing
// written.
//
// A statement that fails otherwise (the server refuses the log row, say) ends
// the action rolled back: "数据库执行失败，本次借出没有执行，可以重新操作！"
// followed by the server's text.
//
// The action as a whole is bounded (15 s of database calls, dbbound.h): a
// server that froze or cannot be reached any more in the middle of it ends
// the action as a lost connection, before the commit as a failure with
// nothing written, in the commit with the check above.
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class DbConnection;
class DbCursor;
class MSSQL;
class TransactionScope;

enum class DeskOp { Borrow, Return, Renew };

struct DeskActionRequest {
    DeskOp op = DeskOp::Borrow;
    QString reader;         // the reader shown (may be empty)
    QString barcode;
    int kind = 1;           // 1 book, 2 periodical
    QString kindText;       // "书籍" / "期刊"
    QString userName;
    QString gcdId;          // working location (return)
    bool askOverdue = false;
    bool askPayment = true;
};

struct DeskActionOutcome {
    bool ok = false;
    bool otherCount = false;          // the engine answered a count other than 1 (rolled back, nothing raised)
    QString text;                     // the engine's result text, or the refusal's / error's text
    std::optional<qint64> code;       // the refusal code, when the engine gave one
    QString borrower;                 // return: the borrower (result or coded refusal)
    QString barcode;                  // the barcode as stored (as typed, trimmed, when none answers to it)
    bool lockConflict = false;        // refused for a row held elsewhere (text: the clerk's words)
    bool connectionLost = false;      // ended before its commit on a lost connection or a server that
                                      // stopped answering: nothing written (text: the clerk's words)
    bool statementRefused = false;    // a statement before the commit failed on the server (a trigger, say):
                                      // rolled back, nothing written (text: the clerk's words, then the server's)
    bool commitFailed = false;        // the commit raised; `ok` then says what the server holds
    bool outcomeUnknown = false;      // commitFailed and the check could not be made: neither success nor failure
    QString errorText;                // commitFailed: the commit's error

    // A failure that is neither a coded refusal nor a lock conflict: a
    // refusal without a code, or a database error.
    bool uncoded() const { return !ok && !code.has_value() && !lockConflict; }
};

// The verb of the log remark: "借出", "归还", "续借".
QString deskOpVerb(DeskOp op);
// The operation title: "借出操作", "归还操作", "续借操作".
QString deskOpTitle(DeskOp op);
// The busy notice of a slow action: "正在借出，请稍候..." and so on.
QString deskOpBusyText(DeskOp op);
// What the clerk is told of an action that did not run or ended before its
// commit for want of the database: `failure` ("数据库连接失败" when its
// connection could not be opened, "数据库连接中断" when it was lost in the
// middle) and that nothing was done: "...，本次借出没有执行，可以重新操作！".
QString deskNotDoneText(DeskOp op, const QString &failure);
// The reader of a committed action's loan: the borrower the return found,
// else the reader the action was run for.
QString deskActionReader(const DeskActionRequest &req, const DeskActionOutcome &out);

// Test seam: the bound of the check of an unanswered commit (zero or less:
// the usual 10 s), for the desk and the account writes alike.
void setDeskCheckBound(std::chrono::milliseconds bound);
// Test seam: the bound of an action's database calls (zero or less: the usual
// 15 s), and the bound in force.
void setDeskActionBound(std::chrono::milliseconds bound);
std::chrono::milliseconds deskActionBound();
// Test seam: runs right after an action's commit succeeded, inside the
// action's bound (a test spends what is left of it there). Empty: nothing.
void setDeskCommittedHook(std::function<void()> hook);

// Runs the action on cursor, commits or rolls back conn. Never throws.
DeskActionOutcome runDeskAction(MSSQL *ms, DbConnection *conn, DbCursor *cursor, const DeskActionRequest &req);
// The same on an open scope's cursor and connection; the commit goes through
// the scope, which then knows the work stands.
DeskActionOutcome runDeskAction(MSSQL *ms, TransactionScope &tx, const DeskActionRequest &req);
