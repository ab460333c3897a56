// The list pages on a database made by bench_library_gen: each page is built
// by its own class on the tests' stand-in main window (as the menu builds it)
// and paged by its own pager. For every page and three cases (an administrator, a user
// whose role may use two of the five locations, a "包含" search typed into the
// page's search row) it prints one line of medians:
//
//   list <page> <case> count <ms> first <ms> last <ms> rows <n>
//
// count: the pager's count statement for the page's current condition;
// first / last: the pager's first-page and last-page buttons (page statement,
// fetch and filling of the table).
//
// --plain measures the pages without their key plans (the plain statements).
//
//   bench_lists --db vkbench_1000000 [--runs 10] [--pages holdings,log] [--plain]
#include "bench_common.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "widgets/w_PageListBase.h"
#include "widgets/w_maincontext.h"
#include "testmaincontext.h"

// A page is benchmarked when its class is part of the build.
#if __has_include("readers/w_PageList_Reader.h")
#include "readers/w_PageList_Reader.h"
#define VK_BENCH_READERS 1
#endif
#if __has_include("cataloguing/w_PageList_BookInfo.h")
#include "cataloguing/w_PageList_BookInfo.h"
#define VK_BENCH_RECORDS 1
#endif
#if __has_include("holdings/w_PageList_BookCollection.h")
#include "holdings/w_PageList_BookCollection.h"
#define VK_BENCH_HOLDINGS 1
#endif
#if __has_include("dictionary/w_PageList_Analysis_borrow.h")
#include "dictionary/w_PageList_Analysis_borrow.h"
#define VK_BENCH_LOANS 1
#endif
#if __has_include("dictionary/w_PageList_Analysis_borrowed.h")
#include "dictionary/w_PageList_Analysis_borrowed.h"
#define VK_BENCH_LOG 1
#endif

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct ListPage {
    QString name;
    std::function<QWidget *(QWidget *)> make;
    QString searchField;   // caption of the search field used by the search case
    QString searchValue;
};

std::vector<ListPage> listPages()
{
    std::vector<ListPage> pages;
#ifdef VK_BENCH_HOLDINGS
    pages.push_back({QStringLiteral("holdings"), [](QWidget *p) { return new w_PageList_BookCollection(p); },
                     QStringLiteral("正题名"), QStringLiteral("书名1234")});
#endif
#ifdef VK_BENCH_LOANS
    pages.push_back({QStringLiteral("loans"), [](QWidget *p) { return new w_PageList_Analysis_borrow(p); },
                     QStringLiteral("资料名称"), QStringLiteral("书名1234")});
#endif
#ifdef VK_BENCH_LOG
    pages.push_back({QStringLiteral("log"), [](QWidget *p) { return new w_PageList_Analysis_borrowed(p); },
                     QStringLiteral("资料名称"), QStringLiteral("书名1234")});
#endif
#ifdef VK_BENCH_READERS
    pages.push_back({QStringLiteral("readers"), [](QWidget *p) { return new w_PageList_Reader(p); },
                     QStringLiteral("读者姓名"), QStringLiteral("读者1234")});
#endif
#ifdef VK_BENCH_RECORDS
    pages.push_back({QStringLiteral("records"), [](QWidget *p) { return new w_PageList_BookInfo(p); },
                     QStringLiteral("正题名"), QStringLiteral("书名1234")});
#endif
    return pages;
}

// The restricted user: a staff role without right 2100 that may use two of the
// five locations of the bench library.
void addRestrictedUser(MSSQL &ms)
{
    ms.ExecNonQuery_Auto(QStringLiteral("INSERT IGNORE INTO tb_userrole (roleid, rolename, admin) VALUES (3, %s, 0)"),
                         {QStringLiteral("一馆二馆馆员")});
    ms.ExecNonQuery_Auto(QStringLiteral("INSERT IGNORE INTO tb_user (username, password, roleid, user_sgn, user_onl) "
                                        "VALUES ('bench2', NULL, 3, 1, 0)"));
    ms.ExecNonQuery_Auto(QStringLiteral("INSERT IGNORE INTO tb_rolearearight (roleid, areaid, allow) "
                                        "SELECT 3, id, IF(id IN ('00001', '00002'), 1, 0) FROM tb_place"));
}

void search(QWidget *page, const ListPage &kind)
{
    auto *field = page->findChild<QComboBox *>(QStringLiteral("comboBox_whereStr"));
    auto *compare = page->findChild<QComboBox *>(QStringLiteral("comboBox_compare"));
    auto *text = page->findChild<QLineEdit *>(QStringLiteral("lineEdit_whereStr"));
    if (!field || !compare || !text || field->findText(kind.searchField) < 0)
        throw DbError(QStringLiteral("%1: no search field %2").arg(kind.name, kind.searchField));
    field->setCurrentIndex(field->findText(kind.searchField));
    compare->setCurrentIndex(compare->findData(QStringLiteral("like")) >= 0 ? compare->findData(QStringLiteral("like")) : 0);
    text->setText(kind.searchValue);
    QMetaObject::invokeMethod(page, "Pagelist_Search", Qt::DirectConnection);
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::databaseOption(args);
    const int runs = std::max(1, bench::option(args, QStringLiteral("--runs"), QStringLiteral("10")).toInt());
    const bool plain = args.contains(QStringLiteral("--plain"));
    const QStringList only = bench::option(args, QStringLiteral("--pages"), QString()).split(u',', Qt::SkipEmptyParts);

    try {
        auto ms = std::make_shared<MSSQL>(bench::clientSettings(db));
        ms->Conn();
        addRestrictedUser(*ms);
        std::printf("list benchmark on %s, median of %d%s\n", qPrintable(db), runs, plain ? ", plain statements" : "");
        std::fflush(stdout);
        const struct { const char *name; const char *user; bool search; } cases[] = {
            {"admin", "admin", false}, {"restricted", "bench2", false}, {"search", "admin", true}};
        for (const ListPage &kind : listPages()) {
            if (!only.isEmpty() && !only.contains(kind.name))
                continue;
            for (const auto &c : cases) {
                vktest::TestMainContext main(ms, QString::fromLatin1(c.user));
                std::unique_ptr<QWidget> page(kind.make(&main));   // counts and shows page 1
                auto *host = dynamic_cast<w_PageListHost *>(page.get());
                auto *pager = page->findChild<w_PageListBase *>();
                if (!host || !pager)
                    throw DbError(kind.name + QStringLiteral(": no pager"));
                if (c.search)
                    search(page.get(), kind);
                if (plain) {
                    host->key_from.clear();
                    host->key_column.clear();
                    host->key_order.clear();
                }
                std::vector<double> count, first, last;
                qint64 rows = 0;
                for (int i = 0; i < runs; ++i) {
                    const PageStatement st = PageListSql::countStatement(
                        host->table_name_pagelist, {host->search_condition, host->search_values}, host->keyPlan());
                    count.push_back(bench::timed([&] { rows = ms->ExecQuery_Auto(st.sql, st.values).at(0).at(0).toLongLong(); }));
                    first.push_back(bench::timed([&] { pager->Pagelist_FirstPage(); }));
                    last.push_back(bench::timed([&] { pager->Pagelist_LastPage(); }));
                }
                std::printf("list %s %s count %.1f first %.1f last %.1f rows %lld\n", qPrintable(kind.name), c.name,
                            bench::median(count), bench::median(first), bench::median(last), static_cast<long long>(rows));
                std::fflush(stdout);
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_lists: %s\n", qPrintable(dbErrorText(e)));
        return 1;
    }
    return 0;
}
