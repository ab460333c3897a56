#pragma once
// A table held by another desk (LOCK TABLES ... WRITE: every read of it
// waits) until let go: `whileWaiting` runs on a thread of its own once a
// read of the test's database waits for the table, and then the table is let
// go. join() waits for that and tells whether a read waited.
//
//   vktest::TableHeldDuring held(db, "tb_reader", [&] { vktest::queueClicksAt(...); });
//   ... the work that reads the table ...
//   QVERIFY(held.join());
#include "testdb.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace vktest {

class TableHeldDuring {
public:
    TableHeldDuring(const TestDb &db, const QString &table, std::function<void()> whileWaiting)
        : m_db(db), m_conn(db.openRaw())
    {
        auto cur = m_conn->cursor();
        cur->execute(QStringLiteral("SET SESSION lock_wait_timeout = 30"));
        cur->execute(QStringLiteral("LOCK TABLES ") + table + QStringLiteral(" WRITE"));
        m_thread = std::thread([this, whileWaiting = std::move(whileWaiting)] {
            const std::shared_ptr<DbConnection> look = m_db.openRaw();
            // Until a read waits for the table (a bound only for a broken build).
            for (int i = 0; i < 3000 && !m_seen; ++i) {
                auto c = look->cursor();
                c->execute(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                          "WHERE DB = %s AND STATE LIKE 'Waiting for table%' AND INFO LIKE 'SELECT%'"),
                           {m_db.name()});
                const auto row = c->fetchone();
                m_seen = row && row->value(0).toLongLong() > 0;
                if (!m_seen)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            look->close();
            if (m_seen && whileWaiting)
                whileWaiting();
            m_conn->cursor()->execute(QStringLiteral("UNLOCK TABLES"));
            m_conn->close();
        });
    }
    ~TableHeldDuring() { join(); }
    TableHeldDuring(const TableHeldDuring &) = delete;
    TableHeldDuring &operator=(const TableHeldDuring &) = delete;

    // Waits until the table is let go; whether a read waited for it.
    bool join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_seen;
    }

private:
    const TestDb &m_db;
    std::shared_ptr<DbConnection> m_conn;
    std::thread m_thread;
    std::atomic<bool> m_seen{false};
};

// A table held by another desk (LOCK TABLES ... WRITE) from construction
// until release() or the end of the scope: a read of it waits out the
// reader's lock wait and fails.
//
//   ms.lockWaitSeconds = 1;
//   vktest::TableHeld held(db, "tb_place");
//   ... the work whose read of the table fails ...
class TableHeld {
public:
    TableHeld(const TestDb &db, const QString &table) : m_conn(db.openRaw())
    {
        m_conn->cursor()->execute(QStringLiteral("LOCK TABLES ") + table + QStringLiteral(" WRITE"));
    }
    ~TableHeld()
    {
        try {
            release();
        } catch (...) {
        }
    }
    TableHeld(const TableHeld &) = delete;
    TableHeld &operator=(const TableHeld &) = delete;

    void release()
    {
        if (!m_conn)
            return;
        const std::shared_ptr<DbConnection> conn = std::exchange(m_conn, nullptr);
        conn->cursor()->execute(QStringLiteral("UNLOCK TABLES"));
        conn->close();
    }

private:
    std::shared_ptr<DbConnection> m_conn;
};

}  // namespace vktest
