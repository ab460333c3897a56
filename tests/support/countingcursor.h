#pragma once
// A cursor that passes every statement on to another and counts those whose
// text contains a pattern: how often an operation reads a table, or runs a
// look-up.
//
//   vktest::CountingCursor counter(cursor, QStringLiteral("tb_userrole"));
//   operation(&counter);
//   QCOMPARE(counter.count, 1);
#include "commonpack/dbclient.h"

namespace vktest {

class CountingCursor : public DbCursor {
public:
    CountingCursor(DbCursor *inner, QString pattern) : m_inner(inner), m_pattern(std::move(pattern)) {}
    void execute(const QString &sql, const QVariantList &values) override
    {
        if (sql.contains(m_pattern))
            ++count;
        m_inner->execute(sql, values);
    }
    DbRows fetchall() override { return m_inner->fetchall(); }
    std::optional<DbRow> fetchone() override { return m_inner->fetchone(); }
    qint64 rowcount() const override { return m_inner->rowcount(); }
    QStringList description() const override { return m_inner->description(); }
    void close() override { m_inner->close(); }
    int count = 0;

private:
    DbCursor *m_inner;
    QString m_pattern;
};

}  // namespace vktest
