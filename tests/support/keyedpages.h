#pragma once
// The keyed statements of a list page against its plain statements: the count
// and every page (the last included) through the page's current attributes,
// the plain pages ordered by the plan's unique order. Failures are reported by
// QCOMPARE; the caller ends its test when QTest::currentTestFailed().
//
//   class TestX : public QObject, protected vktest::KeyedListFixture { ...
//   void initTestCase() { VK_REQUIRE_TEST_DB(); openLibrary("x_keyed"); addRestrictedClerk(); }
//   void cleanupTestCase() { closeLibrary(); }
//   vktest::searchList(page, "正题名", "like", "甲");   // optional
//   vktest::compareKeyedWithPlain(ms, page);
//   if (QTest::currentTestFailed()) return;
//   vktest::comparePagerLastPage(ms, page, *page.win_PageListBase);
#include "commonpack/connecttype.h"
#include "commonpack/pagelist_sql.h"
#include "libraryschema.h"
#include "widgets/w_PageListBase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <memory>

namespace vktest {

// The library database of a keyed-list test and the client on it, with the
// rows several of these tests start from.
class KeyedListFixture {
protected:
    std::unique_ptr<TestDb> m_db;
    std::shared_ptr<MSSQL> m_ms;

    void openLibrary(const QString &testName)
    {
        m_db = createLibraryDatabase(testName);
        m_ms = std::make_shared<MSSQL>(m_db->settings());
    }
    void closeLibrary()
    {
        m_ms.reset();
        m_db.reset();
    }
    // The locations 00002 二馆 and 00003 三馆, and the user "clerk" whose
    // role 7 (二馆馆员) may see 00002 but not 00003.
    void addRestrictedClerk()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES ('00002', '二馆', '', 0), "
                                  "('00003', '三馆', '', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (7, '二馆馆员', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES ('clerk', 7)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (7, '00002', 1), "
                                  "(7, '00003', 0)"));
    }
    // The records 1 甲书, 2 乙书 and 3 甲乙合集.
    void addThreeTitles()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_id, bk_name, updatetimes) VALUES (1, '甲书', 0), "
                                  "(2, '乙书', 0), (3, '甲乙合集', 0)"));
    }
};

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

// Types a search into a page's search row and runs it: the field by its
// caption, the operator by its code, the value (and the days of a date field).
template <class Page>
void searchList(Page &page, const QString &field, const QString &opCode, const QString &value,
                const QDate &start = {}, const QDate &end = {})
{
    const int f = page.ui.comboBox_whereStr->findText(field);
    QVERIFY2(f >= 0, qPrintable(field));
    page.ui.comboBox_whereStr->setCurrentIndex(f);
    const int o = page.ui.comboBox_compare->findData(opCode);
    QVERIFY2(o >= 0, qPrintable(opCode));
    page.ui.comboBox_compare->setCurrentIndex(o);
    page.ui.lineEdit_whereStr->setText(value);
    if (start.isValid())
        page.ui.dateEdit_start->setDate(start);
    if (end.isValid())
        page.ui.dateEdit_end->setDate(end);
    page.Pagelist_Search();
}

// The pager itself (its count, its last-page button and the page's table)
// against the plain statements: the count, and the first select column of the
// last page in the table's first column after the check boxes.
inline void comparePagerLastPage(MSSQL *ms, const w_PageListHost &host, w_PageListBase &pager)
{
    const PageCondition cond{host.search_condition, host.search_values};
    auto run = [&](const PageStatement &st) { return ms->ExecQuery_Auto(st.sql, st.values); };
    const qint64 count = run(PageListSql::countStatement(host.table_name_pagelist, cond)).at(0).at(0).toLongLong();
    pager.Pagelist_Rowcount_Refresh();
    QCOMPARE(pager.mli_count, count);
    pager.Pagelist_LastPage();
    const qint64 last = qMax<qint64>(1, (count + pager.mli_pagesize - 1) / pager.mli_pagesize);
    const DbRows plain = run(PageListSql::pageStatement(ms->DatabaseType, QString(), host.table_name_pagelist,
                                                        host.select_field, cond, host.keyPlan().keyOrder, last,
                                                        pager.mli_pagesize));
    QTableWidget *table = pager.ui.tableWidget;
    QCOMPARE(table->rowCount(), int(plain.size()));
    const int column = host.main_hascheckbox ? 1 : 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        QVERIFY(table->item(r, column));
        QCOMPARE(table->item(r, column)->text(), plain.at(r).at(0).toString());
    }
}

}  // namespace vktest
