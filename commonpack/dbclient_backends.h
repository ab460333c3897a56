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
std::shared_ptr<DbConnection> openMsSql(const DbConnectParams &params);

constexpr uint kMsSqlDefaultPort = 1433;

// The batch that every SQL Server connection runs right after its login: long
// values read whole (no TEXTSIZE cut), the ANSI behaviour the statements
// assume (a value too long for its column is refused, not cut), row counts on,
// the wait for a lock (LOCK_TIMEOUT, in milliseconds; at least a second),
// automatic commit off through implicit transactions.
QString mssqlSessionSetup(int lockWaitSeconds);

// The server name FreeTDS is given for a host and a port text: HOST:PORT; a
// host that names an instance (HOST\INSTANCE) alone when the port is empty
// or the default, so that the instance's own port is looked up, and
// HOST:PORT when another port was typed. A port that is no number from 1 to
// 65535 throws DbError.
QString mssqlServerName(const QString &host, const QString &port);
}
