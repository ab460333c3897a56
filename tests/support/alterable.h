#pragma once
// Whether another workstation can alter a table at once: an ALTER TABLE from
// a session of its own that waits at most 1 s for the table's definition. On
// MySQL a transaction that has read the table keeps a lock on its definition
// until it ends, so the ALTER then fails with "Lock wait timeout exceeded".
//
//   const QString refused = vktest::alterAtOnce(*m_db, QStringLiteral("t"), 1);
//   QVERIFY2(refused.isEmpty(), qPrintable(refused));
#include "testdb.h"

#include <QDeadlineTimer>
#include <QString>
#include <QThread>

namespace vktest {

// Adds a column to `table` and drops it again. `openSessions`: how many
// sessions the test keeps open on the database (the long connection under
// test); the server ends the ones that the test closed on its own time, and
// a closed session's transaction holds the table until then, so they are
// awaited first. Empty when both statements went through, else the error of
// the one that did not.
inline QString alterAtOnce(const TestDb &db, const QString &table, qint64 openSessions)
{
    const QDeadlineTimer deadline(kSessionEndWaitMs);
    qint64 sessions = db.sessionCount();
    while (sessions > openSessions && !deadline.hasExpired()) {
        QThread::msleep(20);
        sessions = db.sessionCount();
    }
    if (sessions > openSessions)
        return QStringLiteral("%1 sessions on the database, %2 expected").arg(sessions).arg(openSessions);
    auto conn = db.openRaw();
    auto cur = conn->cursor();
    QString refused;
    try {
        cur->execute(QStringLiteral("SET SESSION lock_wait_timeout = 1"));
        cur->execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN vk_altered INT NULL").arg(table));
        cur->execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN vk_altered").arg(table));
    } catch (const DbError &e) {
        refused = e.text();
    }
    conn->close();
    return refused;
}

}  // namespace vktest
