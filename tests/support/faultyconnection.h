#pragma once
// A connection that forwards to a real one, with the faults a test switches on:
// a commit whose answer is lost, and cursors whose closing fails.
//
//   auto real = ms.Conn();
//   auto conn = std::make_shared<vktest::FaultyConnection>(real, vktest::FaultyConnection::Commit::Held);
#include "commonpack/connecttype.h"
#include "commonpack/dbclient.h"
#include "commonpack/dbsession.h"

#include <chrono>

#include <functional>
#include <memory>

namespace vktest {

class FaultyConnection : public DbConnection {
public:
    enum class Commit {
        Normal,
        // The client hears a lost connection after the server committed, or
        // after it rolled back; the connection works on afterwards.
        LostAfterCommit,
        LostAfterRollback,
        // Nothing reaches the server: its session keeps the open transaction
        // (the test may commit it later on the real connection) while the
        // client believes the connection gone; every later call fails so.
        Held,
    };

    FaultyConnection(std::shared_ptr<DbConnection> real, Commit commit) : m_real(std::move(real)), m_commit(commit) {}

    // Closing a cursor taken from here fails (the cursor is closed all the same).
    bool cursorCloseFails = false;
    // LostAfterCommit, LostAfterRollback: runs after the server finished the
    // transaction, before the client hears the loss (a server that goes down
    // right then).
    std::function<void()> afterCommit;

    std::shared_ptr<DbCursor> cursor() override
    {
        lostIfHeld();
        auto real = m_real->cursor();
        if (!cursorCloseFails)
            return real;
        return std::make_shared<ClosingFails>(real);
    }
    void commit() override
    {
        lostIfHeld();
        switch (m_commit) {
        case Commit::Normal:
            m_real->commit();
            return;
        case Commit::LostAfterCommit:
            m_real->commit();
            break;
        case Commit::LostAfterRollback:
            m_real->rollback();
            break;
        case Commit::Held:
            m_lost = true;
            break;
        }
        if (afterCommit && m_commit != Commit::Held)
            afterCommit();
        throw lost();
    }
    void rollback() override
    {
        lostIfHeld();
        m_real->rollback();
    }
    void close() override
    {
        if (!m_lost)
            m_real->close();
    }
    bool isOpen() const override { return !m_lost && m_real->isOpen(); }
    QString serverType() const override { return m_real->serverType(); }
    QStringList executeScript(const QString &s) override
    {
        lostIfHeld();
        return m_real->executeScript(s);
    }
    qint64 maxValueBytes() override
    {
        lostIfHeld();
        return m_real->maxValueBytes();
    }
    DbSessionMark sessionMark() override
    {
        lostIfHeld();
        return m_real->sessionMark();
    }

private:
    class ClosingFails : public DbCursor {
    public:
        explicit ClosingFails(std::shared_ptr<DbCursor> real) : m_real(std::move(real)) {}
        void execute(const QString &sql, const QVariantList &values) override { m_real->execute(sql, values); }
        DbRows fetchall() override { return m_real->fetchall(); }
        std::optional<DbRow> fetchone() override { return m_real->fetchone(); }
        qint64 rowcount() const override { return m_real->rowcount(); }
        QStringList description() const override { return m_real->description(); }
        void close() override
        {
            m_real->close();
            throw DbError(QStringLiteral("Lost connection to MySQL server while closing"), 2013);
        }

    private:
        std::shared_ptr<DbCursor> m_real;
    };

    static DbError lost() { return DbError(QStringLiteral("Lost connection to MySQL server during query"), 2013); }
    void lostIfHeld() const
    {
        if (m_lost)
            throw lost();
    }

    std::shared_ptr<DbConnection> m_real;
    Commit m_commit;
    bool m_lost = false;
};

// From now on `ms` gives a connection to `real` that loses the answer of its
// commit as `fault` says. With `unreachable`, the check after the commit finds
// no server (nothing listens at its port; the check's bound is cut to 1 s);
// with `landsDuringCheck`, a held commit lands while the check looks. The
// caller puts the port, the check's hook and its bound back.
inline void loseCommitAnswer(MSSQL &ms, const std::shared_ptr<DbConnection> &real, FaultyConnection::Commit fault,
                             bool unreachable, bool landsDuringCheck)
{
    ms.connect = std::make_shared<FaultyConnection>(real, fault);
    if (unreachable) {
        ms.port = 1;   // nothing listens there
        dbsession::setCommitCheckBound(std::chrono::milliseconds(1000));
    }
    dbsession::setBeforeEndHook([real, landsDuringCheck] {
        if (landsDuringCheck)
            real->commit();
    });
}

// A long connection of `ms` for a case that loses a commit's answer on it
// (loseCommitAnswer), with what the case changes put back when it goes: the
// check's hook and bound, and the connection closed.
struct LostAnswerConnection {
    explicit LostAnswerConnection(MSSQL &ms) : real(ms.Conn()), port(ms.port) {}
    ~LostAnswerConnection()
    {
        dbsession::setBeforeEndHook(nullptr);
        dbsession::setCommitCheckBound(std::chrono::milliseconds(0));
        try {
            real->close();
        } catch (...) {
        }
    }
    LostAnswerConnection(const LostAnswerConnection &) = delete;
    LostAnswerConnection &operator=(const LostAnswerConnection &) = delete;
    const std::shared_ptr<DbConnection> real;
    const int port;   // the server's own port, for the case to put back
};

}  // namespace vktest
