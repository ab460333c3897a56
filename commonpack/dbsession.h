#pragma once
// Learning for certain what became of a transaction whose commit was sent but
// never answered. The session that sent it is looked for from another
// connection; while it is still on the server (its commit may still be under
// way, or the server has not noticed the broken connection and keeps the
// transaction open) it is ended, and awaited until it is gone. A session that
// is gone has either committed or rolled back its transaction, so a read made
// after that shows what the server holds.
//
// The session is marked by DbConnection::sessionMark() while its connection
// still answers, before the commit.
//
// MySQL / MariaDB: the session is its connection id (CONNECTION_ID()), looked
// for in information_schema.PROCESSLIST (every user sees his own sessions, and
// all clients log in as the same user) and ended with KILL CONNECTION. After a
// restart the server gives the ids out again from the bottom, and a restart is
// just what loses a commit's answer: the mark therefore also carries the
// server's start, and a server that started after it has no such session (a
// session of that id is another client's). When the start could not be read,
// a session found under the id is left alone and the answer is "not sure".
// SQL Server: the session id (@@SPID) together with the session's login time,
// since the server gives a session id out again as soon as it is free; looked
// for in sys.dm_exec_sessions and ended with KILL. Other sessions show there
// only with the permission VIEW SERVER STATE: without it the end cannot be
// made sure and the answer is "not sure".
#include "commonpack/dbclient.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>

namespace dbsession {

// SQL Server: the session of the connection that runs it: one row (id, login
// time).
QString markSql();

// Statement texts by server type ("MySql" / "MsSqlServer").
// Whether a marked session is on the server, with presenceValues(): one row
// (1 when other sessions are visible to this login, else 0; the number of
// sessions found).
QString presenceSql(const QString &serverType);
QVariantList presenceValues(const QString &serverType, const DbSessionMark &mark);
// Ends a session; the value is its id.
QString endSql(const QString &serverType);

// SQL Server: the session of the cursor's connection (markSql). Throws DbError.
DbSessionMark readMark(DbCursor *cursor);

// MySQL: when the server started, in seconds since the epoch, exact to the
// second and the same from every session of one server run. MariaDB reads it
// from information_schema, MySQL 5.7 and later from performance_schema; a
// server on which neither answers gives 0. One statement, or two when the
// first source is missing. Throws DbError when the connection is lost.
QStringList serverStartSqls(bool mariaDb);
qint64 readServerStart(DbConnection &conn, bool mariaDb);

// From `check`, a connection of its own, sees to it that the marked session
// has ended: when it is still on the server it is ended, then awaited until it
// is gone, for at most `bound`. True when it is gone; false when that could
// not be made sure (it outlived the bound, or other sessions are not visible
// to this login), which is logged. Throws DbError when a look fails.
bool endSession(DbConnection &check, const DbSessionMark &mark, std::chrono::milliseconds bound);

// Test seam: called when the marked session was found still on the server,
// just before it is ended. Empty by default.
void setBeforeEndHook(std::function<void()> hook);

// ---- what became of work whose commit raised --------------------------------
//
// Every write whose clerk must be told what the database holds (a desk action,
// an account write) ends the same way: the session is marked while its
// connection still answers, then committed; when the commit raises, the
// outcome is learnt here before anything is reported. Whether the work's own
// session still answers is asked first, briefly (a rollback: a session that
// answers has finished its commit one way or the other); unless it does, the
// marked session is made sure from a fresh connection to have ended on the
// server (endSession). Then `recorded` looks on the fresh connection whether
// the server holds the work, by what the work itself wrote (a row it
// inserted, identified uniquely, the values it set). A server that cannot be
// reached yet (a lost answer often means a server that is restarting) is
// tried again until the bound is spent (10 s in all); the outcome is Unknown
// when the server could not be reached or the session's end could not be
// made sure by then.
enum class CommitOutcome { Committed, NotCommitted, Unknown };

// Whether the server holds the work, on a cursor of a fresh connection.
// Throws DbError when the look fails.
using WorkRecorded = std::function<bool(DbCursor &)>;

// `connect` opens a fresh connection (MSSQL::GetConnect); `work` is the
// connection whose commit raised, `mark` its session's mark taken before the
// commit. Never throws.
CommitOutcome learnCommitOutcome(const std::function<std::shared_ptr<DbConnection>()> &connect, DbConnection &work,
                                 const DbSessionMark &mark, const WorkRecorded &recorded);

// For a `recorded` look: whether a value read back is the one the work wrote,
// compared as each server hands it back: NULL with NULL, a bit (a bool on
// SQL Server) with the 1 or 0 written, a date-time by its date and time,
// anything else by its text (a number as its digits).
bool storedAsWritten(const QVariant &stored, const QVariant &written);

// Test seam: the bound of the check (zero or less: the usual 10 s).
void setCommitCheckBound(std::chrono::milliseconds bound);

}  // namespace dbsession
