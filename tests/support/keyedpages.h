#pragma once
// The keyed statements of a list page against its plain statements: the count
// and every page (the last included) through the page's current attributes,
// the plain pages ordered by the plan's unique order. Failures are reported by
// QCOMPARE; the caller ends its test when QTest::currentTestFailed().
//
//   vktest::compareKeyedWithPlain(ms, page);
//   if (QTest::currentTestFailed()) return;
#include "commonpack/connecttype.h"
#include "commonpack/pagelist_sql.h"
#include "widgets/w_PageListBase.h"

#include <QTest>

namespace vktest {

inline void compareKeyedWithPlain(MSSQL *ms, const w_PageListHost &host, qint64 expectedCount = -1,
                                  qint64 pageSize = 25)
{
    const PageCondition cond{host.search_condition, host.search_values};
    const PageKeyPlan plan = host.keyPlan();
    QVERIFY(plan.isSet());
    auto run = [&](const PageStatement &st) { return ms->ExecQuery_Auto(st.sql, st.values); };
    const qint64 plainCount = run(PageListSql::countStatement(host.table_name_pagelist, cond)).at(0).at(0).toLongLong();
    const qint64 count =
        run(PageListSql::countStatement(host.table_name_pagelist, cond, plan)).at(0).at(0).toLongLong();
    QCOMPARE(count, plainCount);
    if (expectedCount >= 0)
        QCOMPARE(count, expectedCount);
    const qint64 pages = qMax<qint64>(1, (count + pageSize - 1) / pageSize);
    for (qint64 page = 1; page <= pages; ++page) {
        const DbRows plain = run(PageListSql::pageStatement(ms->DatabaseType, QString(), host.table_name_pagelist,
                                                            host.select_field, cond, plan.keyOrder, page, pageSize));
        const DbRows keyed =
            run(PageListSql::pageStatement(ms->DatabaseType, QString(), host.table_name_pagelist, host.select_field,
                                           cond, host.orderbystr, page, pageSize, plan, count));
        QCOMPARE(keyed, plain);
    }
}

}  // namespace vktest
