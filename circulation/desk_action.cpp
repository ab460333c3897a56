#include "circulation/desk_action.h"

#include "circulation/circulation_return.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/dbsession.h"
#include "commonpack/guf_def.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"

#include <functional>

namespace {

QString loanTable(int kind) {
    return kind == 1 ? QStringLiteral("tb_bookborrow") : QStringLiteral("tb_magzborrow");
}

// What the action's own transaction shows of the loan, to recognise it later.
struct LoanMark {
    bool present = false;
    QVariant borDate;
    QVariant rtnDate;
    QVariant contCnt;
    QVariant rdId;
};

LoanMark readLoan(DbCursor *cursor, const DeskActionRequest &req) {
    cursor->execute(QStringLiteral("SELECT bor_date, rtn_date, cont_cnt, rd_id FROM ") + loanTable(req.kind)
                        + QStringLiteral(" WHERE zl_id = %s"),
                    {req.barcode});
    const DbRows rows = cursor->fetchall();
    LoanMark m;
    if (!rows.isEmpty() && rows.first().size() >= 4) {
        m.present = true;
        m.borDate = rows.first().at(0);
        m.rtnDate = rows.first().at(1);
        m.contCnt = rows.first().at(2);
        m.rdId = rows.first().at(3);
    }
    return m;
}

// How long the action's database calls may take in all before it is given up
// (a server that froze or cannot be reached any more): long enough for the
// slowest action of a loaded server with a lock wait in it.
constexpr std::chrono::milliseconds kActionBound{15000};
std::chrono::milliseconds g_actionBound = kActionBound;

// Whether the server holds the action's effect, looked at on a fresh
// connection after the action's session has ended (dbsession.h).
bool effectRecorded(DbCursor &cursor, const DeskActionRequest &req, const LoanMark &before, const LoanMark &after) {
    const QString table = loanTable(req.kind);
    auto count = [&](const QString &where, const QVariantList &values) {
        cursor.execute(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") + where, values);
        const DbRows rows = cursor.fetchall();
        return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
    };
    switch (req.op) {
    case DeskOp::Borrow:
        return count(QStringLiteral("zl_id = %s AND rd_id = %s AND bor_date = %s"),
                     {req.barcode, after.rdId, after.borDate}) > 0;
    case DeskOp::Renew:
        return count(QStringLiteral("zl_id = %s AND bor_date = %s AND cont_cnt = %s AND rtn_date = %s"),
                     {req.barcode, after.borDate, after.contCnt, after.rtnDate}) > 0;
    case DeskOp::Return:
        return count(QStringLiteral("zl_id = %s AND bor_date = %s"), {req.barcode, before.borDate}) == 0;
    }
    return false;
}

}  // namespace

QString deskOpVerb(DeskOp op) {
    switch (op) {
    case DeskOp::Borrow: return QStringLiteral("借出");
    case DeskOp::Return: return QStringLiteral("归还");
    case DeskOp::Renew: return QStringLiteral("续借");
    }
    return QString();
}

QString deskOpTitle(DeskOp op) { return deskOpVerb(op) + QStringLiteral("操作"); }

QString deskOpBusyText(DeskOp op) { return QStringLiteral("正在") + deskOpVerb(op) + QStringLiteral("，请稍候..."); }

void setDeskCheckBound(std::chrono::milliseconds bound) { dbsession::setCommitCheckBound(bound); }

void setDeskActionBound(std::chrono::milliseconds bound) {
    g_actionBound = bound > bound.zero() ? bound : kActionBound;
}

std::chrono::milliseconds deskActionBound() { return g_actionBound; }

namespace {
std::function<void()> g_committedHook;
}  // namespace

void setDeskCommittedHook(std::function<void()> hook) { g_committedHook = std::move(hook); }

QString deskNotDoneText(DeskOp op, const QString &failure)
{
    return failure + QStringLiteral("，本次") + deskOpVerb(op) + QStringLiteral("没有执行，可以重新操作！");
}

QString deskActionReader(const DeskActionRequest &req, const DeskActionOutcome &out)
{
    return req.op == DeskOp::Return && !out.borrower.isEmpty() ? out.borrower : req.reader;
}

namespace {

DeskActionOutcome runAction(MSSQL *ms, DbConnection *conn, DbCursor *cursor, const DeskActionRequest &typed,
                            const std::function<void()> &commit) {
    DeskActionOutcome out;
    out.barcode = typed.barcode.trimmed();
    DeskActionRequest req = typed;
    LoanMark before, after;
    DbSessionMark session;
    bool stepFailed = false;   // a step raised an error (not a refusal of the engine's)
    // The action's calls, its commit included, end within the action's bound,
    // and its lock waits together within one session's lock wait.
    const DbWorkBound bound(g_actionBound, std::chrono::seconds(ms ? ms->lockWaitSeconds : kLockWaitSeconds));
    try {
        // The barcode as stored, found once for the whole action by the
        // engine's own rule (circulation_keys.h): what the engine acts on, what
        // the commit's re-check looks for and what the desk shows. A barcode
        // that no stored one answers to, or several do, goes on as typed, for
        // the engine to refuse in its own words.
        const ScannedBarcode barcode =
            findScannedBarcode(cursor, req.kind, typed.barcode, req.op != DeskOp::Borrow);
        req.barcode = barcode.key;
        out.barcode = req.barcode;
        switch (req.op) {
        case DeskOp::Borrow: {
            const CirculationResult r = guf_DbControl::guf_Circulation_Borrow(
                cursor, req.reader, barcode, req.kind, req.kindText, req.userName, ms);
            out.ok = r.status == 1;
            out.text = r.text;
            break;
        }
        case DeskOp::Renew: {
            const CirculationResult r = guf_DbControl::guf_Circulation_ReNew(
                cursor, req.reader, barcode, req.kind, req.kindText, req.userName, ms);
            out.ok = r.status == 1;
            out.text = r.text;
            break;
        }
        case DeskOp::Return: {
            ReturnLook look = circulation_return::read(cursor, barcode, req.kind, req.kindText, req.userName,
                                                       req.gcdId, true, req.askOverdue, req.askPayment, ms);
            before.present = true;
            before.borDate = look.borDate;
            // No row lock, and no transaction at all (on MySQL a transaction
            // that has read a table keeps a lock on its definition), while the
            // clerk reads a question: the return takes its locks after the
            // answers and checks that the loan is still the one asked about.
            if (circulation_return::asks(look))
                conn->rollback();
            circulation_return::ask(look);
            const CirculationReturnResult r = circulation_return::write(cursor, look, ms);
            out.ok = r.status == 1;
            out.text = r.text;
            out.borrower = r.borrower;
            break;
        }
        }
        if (!out.ok) {
            out.otherCount = true;
            conn->rollback();
            return out;
        }
        if (req.op != DeskOp::Return)
            after = readLoan(cursor, req);
        // The session, to find it again should the commit go unanswered.
        session = conn->sessionMark();
    } catch (const CirculationError &e) {
        out.ok = false;
        out.text = e.message();
        out.code = e.code();
        out.borrower = e.borrower();
    } catch (const std::exception &e) {
        out.ok = false;
        out.text = dbErrorText(e);
        stepFailed = true;
        if (dbLockConflict(e)) {
            // Another desk or window holds the copy's, the loan's or the
            // reader's row longer than the session's lock wait: refused, and
            // rolled back below.
            guf_function::logErr(QStringLiteral("等待数据锁超时"), out.text);
            out.text = lockConflictText(QStringLiteral("该书籍或读者"));
            out.lockConflict = true;
        }
    } catch (...) {
        out.ok = false;
        out.text = QStringLiteral("未知错误");
    }
    if (!out.ok) {
        // A connection that is gone (or a server that stopped answering, ended
        // by the bound) took the uncommitted work with it: the clerk is told
        // that nothing was done, whatever step it met. So is a statement that
        // the server refused (a trigger on the log table, say): the rollback
        // below takes back every step before it.
        if (!out.lockConflict && dbConnectionLost(out.text)) {
            out.connectionLost = true;
            out.text = deskNotDoneText(req.op, QStringLiteral("数据库连接中断")) + out.text;
        } else if (stepFailed && !out.lockConflict) {
            out.statementRefused = true;
            out.text = deskNotDoneText(req.op, QStringLiteral("数据库执行失败")) + out.text;
        }
        try {
            conn->rollback();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("数据库回滚失败"), dbErrorText(e));
        }
        return out;
    }

    bool commitLockConflict = false;
    try {
        commit();
        if (g_committedHook)
            g_committedHook();
        return out;
    } catch (const std::exception &e) {
        out.commitFailed = true;
        out.errorText = dbErrorText(e);
        commitLockConflict = dbLockConflict(e);
        guf_function::logErr(QStringLiteral("提交失败，核对操作结果"), out.errorText);
    }
    const dbsession::CommitOutcome outcome = dbsession::learnCommitOutcome(
        [ms] { return ms->GetConnect(); }, *conn, session,
        [&](DbCursor &look) { return effectRecorded(look, req, before, after); });
    if (outcome == dbsession::CommitOutcome::Unknown) {
        out.ok = false;
        out.outcomeUnknown = true;
        out.text = QStringLiteral("数据库连接中断，无法确认操作是否已完成，请查看该资料的借阅状态后再操作！")
                   + out.errorText;
        return out;
    }
    out.ok = outcome == dbsession::CommitOutcome::Committed;
    if (out.ok)
        return out;
    if (commitLockConflict) {
        // The server answered the commit with a lock wait (commits held
        // back on the server): a lock, as a statement's would be, not a
        // lost connection.
        out.lockConflict = true;
        out.text = lockConflictText(QStringLiteral("该书籍或读者"));
        return out;
    }
    out.text = QStringLiteral("数据库连接中断，经核对本次") + deskOpVerb(req.op)
               + QStringLiteral("没有完成，可以重新操作！") + out.errorText;
    return out;
}

}  // namespace

DeskActionOutcome runDeskAction(MSSQL *ms, DbConnection *conn, DbCursor *cursor, const DeskActionRequest &req) {
    return runAction(ms, conn, cursor, req, [conn] { conn->commit(); });
}

DeskActionOutcome runDeskAction(MSSQL *ms, TransactionScope &tx, const DeskActionRequest &req) {
    if (!tx.isOpen()) {
        DeskActionOutcome out;
        out.text = tx.openError().isEmpty() ? QStringLiteral("没有打开的数据库连接") : tx.openError();
        return out;
    }
    return runAction(ms, tx.connection().get(), tx.cursor(), req, [&tx] { tx.commit(); });
}
