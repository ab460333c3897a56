#pragma once
// A connection that forwards to a real one and calls a test's hooks around
// each statement of a cursor taken from it: `before` may refuse the
// statement by throwing (a read that fails from a given moment on), `after`
// may look from another session while the work is in the middle of its
// transaction.
//
//   ms.connect = std::make_shared<vktest::HookedConnection>(ms.Conn(), nullptr, [&](const QString &) { ... });
#include "commonpack/dbclient.h"

#include <functional>
#include <memory>

namespace vktest {

class HookedConnection : public DbConnection {
public:
    using Hook = std::function<void(const QString &sql)>;
    HookedConnection(std::shared_ptr<DbConnection> real, Hook before, Hook after = nullptr)
        : m_real(std::move(real)), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    std::shared_ptr<DbCursor> cursor() override { return std::make_shared<Cursor>(m_real->cursor(), m_before, m_after); }
    void commit() override { m_real->commit(); }
    void rollback() override { m_real->rollback(); }
    void close() override { m_real->close(); }
    bool isOpen() const override { return m_real->isOpen(); }
    QString serverType() const override { return m_real->serverType(); }
    QStringList executeScript(const QString &script) override { return m_real->executeScript(script); }
    qint64 maxValueBytes() override { return m_real->maxValueBytes(); }
    DbSessionMark sessionMark() override { return m_real->sessionMark(); }
    void interrupt() override { m_real->interrupt(); }
    void setLockWait(std::chrono::milliseconds wait) override { m_real->setLockWait(wait); }

private:
    class Cursor : public DbCursor {
    public:
        Cursor(std::shared_ptr<DbCursor> real, Hook before, Hook after)
            : m_real(std::move(real)), m_before(std::move(before)), m_after(std::move(after))
        {
        }
        void execute(const QString &sql, const QVariantList &values) override
        {
            if (m_before)
                m_before(sql);
            m_real->execute(sql, values);
            if (m_after)
                m_after(sql);
        }
        DbRows fetchall() override { return m_real->fetchall(); }
        std::optional<DbRow> fetchone() override { return m_real->fetchone(); }
        qint64 rowcount() const override { return m_real->rowcount(); }
        QStringList description() const override { return m_real->description(); }
        void close() override { m_real->close(); }
        QString serverType() const override { return m_real->serverType(); }

    private:
        std::shared_ptr<DbCursor> m_real;
        Hook m_before;
        Hook m_after;
    };

    std::shared_ptr<DbConnection> m_real;
    Hook m_before;
    Hook m_after;
};

}  // namespace vktest
