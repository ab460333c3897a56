#pragma once
// The two server back ends of the client layer; reached through dbOpen().
#include "commonpack/dbclient.h"

namespace dbclient_detail {

// A cursor whose result rows are fetched whole by execute(); the back ends
// fill m_rows, m_names and m_rowcount after beginExecute().
class BufferedCursor : public DbCursor {
public:
    DbRows fetchall() override
    {
        DbRows out = m_rows.mid(m_pos);
        m_pos = m_rows.size();
        return out;
    }
    std::optional<DbRow> fetchone() override
    {
        if (m_pos >= m_rows.size())
            return std::nullopt;
        return m_rows.at(m_pos++);
    }
    qint64 rowcount() const override { return m_rowcount; }
    QStringList description() const override { return m_names; }
    void close() override
    {
        m_closed = true;
        m_rows.clear();
    }

protected:
    // Refuses a closed cursor and forgets the previous result.
    void beginExecute()
    {
        if (m_closed)
            throw DbError(QStringLiteral("Cursor is closed"));
        m_rows.clear();
        m_names.clear();
        m_pos = 0;
        m_rowcount = -1;
    }

    DbRows m_rows;
    QStringList m_names;
    qsizetype m_pos = 0;
    qint64 m_rowcount = -1;
    bool m_closed = false;
};

std::shared_ptr<DbConnection> openMySql(const DbConnectParams &params);

// The lock wait, in seconds, that a MySQL/MariaDB session whose own is `own`
// sets for bounded work with `wait` left (DbConnection::setLockWait): the
// whole seconds left, rounded down (a wait short of a whole second by 50 ms
// at most counts as that second), so that the work's lock waits together
// stay within its bound; 0 (no wait) where the server takes it (MariaDB from
// 10.3 on), else at least 1 (MySQL and older MariaDB: less than a second left
// still waits a second); never more than `own`.
int mysqlLockWaitSeconds(std::chrono::milliseconds wait, int own, bool noWaitTaken);

std::shared_ptr<DbConnection> openMsSql(const DbConnectParams &params);

constexpr uint kMsSqlDefaultPort = 1433;

// The batch that every SQL Server connection runs right after its login: long
// values read whole (no TEXTSIZE cut), the ANSI behaviour the statements
// assume (a value too long for its column is refused, not cut), row counts on,
// automatic commit off through implicit transactions. The lock wait is left
// at the server's own (no bound) until a statement needs one (mssqlBatch).
QString mssqlSessionSetup();

// The lock wait (LOCK_TIMEOUT) of a SQL Server session. A plain read outside
// a writing transaction waits for a writer as long as it takes (a list or a
// statistics page behind a long write does not fail); the statements of a
// transaction from its first statement that writes or locks on wait at most
// the session's own bound; while bounded work runs (setLockWait), every
// statement waits at most what that work has left. The bound goes in front of
// the statement in the same batch, only when the session has another.
struct MsSqlLockWait {
    qint64 ownMs = qint64(kLockWaitSeconds) * 1000;   // the parameters' bound
    qint64 workMs = 0;       // the bounded work's; 0: none under way
    qint64 setMs = -1;       // what the session has: -1 none, -2 not known
    bool writing = false;    // the transaction has written or locked
};
// What a batch does, as its lock wait sees it. Its statements are read past
// comments and texts (a word or a quote inside them counts for nothing) and
// split at semicolons.
enum class MsSqlBatchKind {
    // Only session options (SET NOCOUNT ON, SET TEXTSIZE ..., an isolation
    // level whose reads lock nothing more): no data changes, no lock is
    // waited for, whatever the transaction does around it.
    Options,
    // Reads only, taking no lock beyond their reading: SELECT or WITH
    // without a locking hint (UPDLOCK, XLOCK, HOLDLOCK ...), INTO, a write
    // after its common tables (INSERT, UPDATE, DELETE, MERGE) or a procedure
    // call, and the paging procedure of the list pages; session options
    // around them do not count.
    PlainRead,
    // Anything else: a write, a lock beyond the reading, a procedure, a SET
    // of a variable, an option followed by a statement without a semicolon.
    Locking,
};
MsSqlBatchKind mssqlBatchKind(const QString &sql);
// The batch that runs the statement, with the LOCK_TIMEOUT it needs in front
// when the session has another; state follows the batch. A batch of session
// options only goes as it is.
QString mssqlBatch(const QString &statement, MsSqlLockWait &state);

// The server name FreeTDS is given for a host and a port text: HOST:PORT; a
// host that names an instance (HOST\INSTANCE) alone when the port is empty
// or the default, so that the instance's own port is looked up, and
// HOST:PORT when another port was typed. A port that is no number from 1 to
// 65535 throws DbError.
QString mssqlServerName(const QString &host, const QString &port);
}
