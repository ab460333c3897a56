/*
 * Runs one database transaction on a cursor of its own, on either a connection it opens or the
 * object's shared connection. The constructor opens, exec and query run statements, commit,
 * commitChecked or rollback end the work, and release closes; the destructor repeats what was left
 * undone. m_workOpen keeps MSSQL::beginScopeWork and endScopeWork paired, and noting records lock
 * conflicts from any step while rethrowing. checkedWrite puts one write on a Silent scope and maps
 * its checked commit to a CheckedWrite result. tellCommitNotDone turns the NotDone and Unknown
 * results into message boxes.
 */
#include "commonpack/transaction.h"

#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"

namespace {


void warn(const QString &text)
{
    // A warning box with OK as its only button.
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

} // namespace

TransactionScope::TransactionScope(MSSQL *ms, Notice notice, OpenFailure openFailure)
    : m_ms(ms), m_notice(notice), m_openFailure(openFailure)
{
    // Without an object the scope starts out released, so isOpen() is false and release() has
    // nothing to do.
    if (!m_ms) {
        m_openError = QStringLiteral("没有数据库对象");
        m_released = true;
        return;
    }
    if (!m_ms->LongConnection) {
        // Short-connection mode: this scope owns the connection it opens.
        try {
            m_conn = m_ms->Conn();
            m_cursor = m_conn->cursor();
            openWork();
        } catch (const std::exception &e) {
            m_openError = dbErrorText(e);
            guf_function::logErr(QStringLiteral("数据库连接失败"), m_openError);
            // The half-opened connection is closed, and its close errors are ignored, so nothing
            // stays held.
            if (m_conn) {
                try {
                    m_conn->close();
                } catch (...) {
                }
            }
            m_conn.reset();
            m_released = true;
            // Shown whatever the Notice, unless the caller tells the failure itself.
            if (m_openFailure == OpenFailure::Shown)
                warn(QStringLiteral("数据库连接失败:") + m_openError);
        }
        return;
    }
    try {
        // Long-connection mode: the cursor is taken on the object's shared connection.
        m_conn = m_ms->connect;
        if (!m_conn)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        m_cursor = m_conn->cursor();
        openWork();
    } catch (const std::exception &e) {
        m_openError = dbErrorText(e);
        guf_function::logErr(QStringLiteral("数据库连接失败，临时切换成短连接方式"), m_openError);
        // Later scopes on this object open connections of their own; this one stays released.
        m_ms->LongConnection = false;
        m_conn.reset();
        m_released = true;
        // Only Dialog scopes show this failure.
        if (m_notice == Notice::Dialog && m_openFailure == OpenFailure::Shown)
            warn(QStringLiteral("数据库连接失败，请重试！") + m_openError);
    }
}

TransactionScope::~TransactionScope()
{
    try {
        // The catch-all keeps the destructor from throwing even when rollback or closing fails.
        if (isOpen() && !m_finished)
            rollback();
        release();
    } catch (...) {
    }
}

template <typename Step>
auto TransactionScope::noting(Step step)
{
    try {
        return step();
    } catch (const std::exception &e) {
        // The flag is sticky: once one step has met a lock conflict, later successes do not clear
        // it.
        m_lockConflict = m_lockConflict || dbLockConflict(e);
        throw;
    }
}

void TransactionScope::openWork()
{
    // Guarded so that begin is called once per stretch of work, and never without a connection.
    if (!m_workOpen && m_conn) {
        m_ms->beginScopeWork(m_conn.get());
        m_workOpen = true;
    }
}

void TransactionScope::endWork()
{
    if (m_workOpen) {
        m_ms->endScopeWork(m_conn.get());
        m_workOpen = false;
    }
}

bool TransactionScope::exec(const QString &sql, const QVariantList &values)
{
    if (!isOpen())
        return false;
    openWork();   // statements after a commit or rollback are work again
    return noting([&] { return m_ms->ExecNonQuery_ForCursor(m_cursor.get(), sql, values); });
}

DbRows TransactionScope::query(const QString &sql, const QVariantList &values)
{
    if (!isOpen())
        return {};
    openWork();
    return noting([&] { return m_ms->ExecQuery_ForCursor(m_cursor.get(), sql, values); });
}

void TransactionScope::commit()
{
    if (!isOpen())
        throw DbError(m_openError.isEmpty() ? QStringLiteral("没有打开的数据库连接") : m_openError);
    // The flags are set only after a successful commit; if it throws, m_finished stays false and
    // release rolls back.
    noting([&] { m_conn->commit(); });
    m_committed = true;
    m_finished = true;
    endWork();
}

TransactionScope::CheckedCommit TransactionScope::commitChecked(const dbsession::WorkRecorded &recorded)
{
    if (!isOpen())
        throw DbError(m_openError.isEmpty() ? QStringLiteral("没有打开的数据库连接") : m_openError);
    // The session, to find it again should the commit go unanswered.
    const DbSessionMark mark = noting([&] { return m_conn->sessionMark(); });
    CheckedCommit out;
    // Not wrapped in noting, so a failed commit is caught here rather than passed to the caller.
    try {
        m_conn->commit();
        m_committed = true;
        m_finished = true;
        endWork();
        out.outcome = dbsession::CommitOutcome::Committed;
        return out;
    } catch (const std::exception &e) {
        out.raised = true;
        out.error = dbErrorText(e);
        out.lockConflict = dbLockConflict(e);
        m_lockConflict = m_lockConflict || out.lockConflict;
        guf_function::logErr(QStringLiteral("提交失败，核对操作结果"), out.error);
    }
    // Counted as finished so that release does not roll back over a commit whose outcome is being
    // learnt.
    m_finished = true;
    m_commitRaised = true;
    endWork();
    // The outcome is learnt through a connection factory on the object, the old connection, the
    // session mark and `recorded`.
    out.outcome = dbsession::learnCommitOutcome([ms = m_ms] { return ms->GetConnect(); }, *m_conn, mark, recorded);
    // Only Committed counts; an Unknown outcome leaves committed() false.
    m_committed = out.done();
    // A connection that broke is closed with the scope, and the object no
    // longer counts on it.
    guf_DbControl::uf_Onerror_db_reconnect(DbError(out.error), m_ms);
    return out;
}

void TransactionScope::rollback()
{
    m_finished = true;
    // The scope still counts as finished even when there is nothing to roll back.
    if (!m_conn || m_released)
        return;
    try {
        m_conn->rollback();
    } catch (...) {
        // A connection that is gone has nothing left to roll back.
    }
    // Runs even when the rollback threw, so the object no longer sees work open.
    endWork();
}

bool TransactionScope::release()
{
    // Repeated calls return the result of the first one.
    if (m_released)
        return m_releaseOk;
    // Not ended, or statements ran after the end: rolled back, so that
    // nothing of the scope is held on a long connection once it is released.
    if (!m_finished || m_workOpen)
        rollback();
    endWork();
    m_released = true;
    const bool closeConnection = !m_ms->LongConnection;
    try {
        // The cursor is closed before the connection.
        if (m_cursor)
            m_cursor->close();
        if (closeConnection && m_conn)
            m_conn->close();
    } catch (const std::exception &e) {
        m_releaseOk = false;
        guf_function::logErr(QStringLiteral("数据库关闭连接失败"), dbErrorText(e));
        // After a commit the work stands: the failure to close is only logged;
        // so is the close after a commit whose outcome the caller tells.
        if (m_notice == Notice::Dialog && !m_committed && !m_commitRaised)
            warn(QStringLiteral("数据库关闭连接失败，请重试！") + dbErrorText(e));
    }
    // Only the cursor is dropped; connection() still returns the connection afterwards.
    m_cursor.reset();
    return m_releaseOk;
}

CheckedWrite checkedWrite(MSSQL *ms, TransactionScope::OpenFailure openFailure,
                          const std::function<qint64(TransactionScope &)> &write,
                          const dbsession::WorkRecorded &recorded)
{
    CheckedWrite out;
    // Always Silent; openFailure alone decides whether an open failure is shown.
    TransactionScope tx(ms, TransactionScope::Notice::Silent, openFailure);
    // The result stays NoConnection, with the opening's error.
    if (!tx.isOpen()) {
        out.error = tx.openError();
        return out;
    }
    try {
        out.rows = write(tx);
        // Zero or negative rows are rolled back without a commit.
        if (out.rows < 1) {
            tx.rollback();
            out.result = CheckedWrite::Result::NoRow;
        } else {
            const TransactionScope::CheckedCommit c = tx.commitChecked(recorded);
            out.result = c.done()      ? CheckedWrite::Result::Done
                         : c.unknown() ? CheckedWrite::Result::Unknown
                                       : CheckedWrite::Result::NotDone;
            out.error = c.error;
            out.lockConflict = c.lockConflict;
        }
    } catch (const std::exception &e) {
        tx.rollback();
        out.result = CheckedWrite::Result::Failed;
        out.error = dbErrorText(e);
        out.lockConflict = dbLockConflict(e);
    }
    // Released before returning, so that no lock is held while the caller shows its box.
    tx.release();
    return out;
}

void tellCommitNotDone(const CheckedWrite &w, const CheckedWriteWords &words)
{
    // Done, NoRow, Failed and NoConnection results are left to the caller.
    if (w.result == CheckedWrite::Result::Unknown) {
        guf_function::logErr(words.operation + QStringLiteral("结果未确认"), w.error);
        msgBox(QStringLiteral("警告"), unconfirmedText(words.operation, words.check, w.error), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Warning);
    } else if (w.result == CheckedWrite::Result::NotDone) {
        guf_function::logErr(words.failed, w.error);
        msgBox(QStringLiteral("警告"),
               w.lockConflict ? words.failed + lockConflictNote(true, words.heldSubject)
                              : checkedNotDoneText(words.failed, words.notDone, w.error),
               QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
    }
}
