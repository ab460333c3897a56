// The holdings list page on a database made by bench_library_gen: the page
// built by its own class on the tests' stand-in main window, its pager's
// recount showing the first and the last page (count, page statement and
// filling of the table) for an administrator and for a user restricted to two
// locations; a batch save of 50 copies in one transaction; and the key rule
// on the barcodes (commonpack/keylookup.h), with 100 barcodes stored in full
// width as an earlier client left them: a scan found as stored, a scan found
// only by its folded spelling, a mistyped barcode at a return (looked for by
// its folded spelling among the copies, then the loans), and the duplicate
// test of a new barcode and of a batch of 50. Prints the median of each.
//
//   bench_holdings --db vkbench_1000000 [--runs 20]
#include "bench_common.h"

#include "circulation/circulation_keys.h"
#include "commonpack/connecttype.h"
#include "commonpack/keylookup.h"
#include "holdings/bookcollection_save.h"
#include "holdings/w_PageList_BookCollection.h"
#include "testmaincontext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void say(const QString &s)
{
    std::printf("%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::databaseOption(args);
    const int runs = bench::option(args, QStringLiteral("--runs"), QStringLiteral("20")).toInt();
    try {
        auto conn = dbOpen(bench::serverParams(db));
        auto c = conn->cursor();
        c->execute(QStringLiteral("DELETE FROM tb_user WHERE username = 'two'"));
        c->execute(QStringLiteral("DELETE FROM tb_rolearearight WHERE roleid = 9"));
        c->execute(QStringLiteral("DELETE FROM tb_userrole WHERE roleid = 9"));
        c->execute(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (9, '两馆', 0)"));
        c->execute(QStringLiteral("INSERT INTO tb_user (username, password, roleid, user_sgn, user_onl) "
                                  "VALUES ('two', NULL, 9, 1, 0)"));
        c->execute(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES "
                                  "(9, '00001', 1), (9, '00002', 1)"));
        conn->commit();

        // The page itself, as the menu builds it, with its pager: a recount that
        // shows the first page, and one that shows the last page.
        auto ms = std::make_shared<MSSQL>(bench::clientSettings(db));
        ms->Conn();
        for (const QString &user : {QStringLiteral("admin"), QStringLiteral("two")}) {
            vktest::TestMainContext main(ms, user);
            w_PageList_BookCollection page(&main);   // counts and shows page 1
            w_PageListBase *pager = page.win_PageListBase;
            QTableWidget *table = pager->ui.tableWidget;
            for (const bool last : {false, true}) {
                std::vector<double> times;
                QString firstBarcode;
                for (int i = 0; i < runs; ++i) {
                    pager->mli_pagecurrent = last ? pager->mli_pagemax : 1;
                    QElapsedTimer t;
                    t.start();
                    pager->Pagelist_Rowcount_Refresh();
                    times.push_back(t.nsecsElapsed() / 1e6);
                    if (table->rowCount() == 0 || pager->mli_pagecurrent != (last ? pager->mli_pagemax : 1))
                        throw DbError(QStringLiteral("empty page"));
                    firstBarcode = table->item(0, 1) ? table->item(0, 1)->text() : QString();
                }
                say(QStringLiteral("list %1, %2 page (count %3 included): median %4 ms; first row %5")
                        .arg(user, last ? QStringLiteral("last") : QStringLiteral("first"))
                        .arg(pager->mli_count)
                        .arg(median(times), 0, 'f', 1)
                        .arg(firstBarcode));
            }
        }

        std::vector<double> times;
        for (int i = 0; i < std::max(3, runs / 4); ++i) {
            bookcollection_save::CopyValues v;
            v.bookID = 1;
            v.place = QStringLiteral("I24/1");
            v.store = QStringLiteral("00001");
            v.batch = QStringLiteral("bench");
            v.user = QStringLiteral("bench");
            QElapsedTimer t;
            t.start();
            auto tx = dbOpen(bench::serverParams(db));
            auto cur = tx->cursor();
            for (int n = 0; n < 50; ++n) {
                v.barcode = QStringLiteral("HB%1_%2").arg(i).arg(n, 3, 10, QLatin1Char('0'));
                bookcollection_save::insertOnCursor(cur.get(), v);
            }
            tx->commit();
            tx->close();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        c->execute(QStringLiteral("DELETE FROM tb_bookstore WHERE batch = 'bench' AND barid LIKE 'HB%%'"), {});
        conn->commit();
        say(QStringLiteral("batch save of 50 copies (connection, inserts, commit): median %1 ms")
                .arg(median(times), 0, 'f', 1));

        // The key rule, each on the client's own connection.
        c->execute(QStringLiteral("DELETE FROM tb_bookstore WHERE batch = 'legacy'"));
        for (int n = 0; n < 100; ++n)
            c->execute(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, batch) "
                                      "VALUES (%s, 1, 'I24/1', '00001', 1, 0, 'legacy')"),
                       {QStringLiteral("ＬＧ%1").arg(n, 4, 10, QLatin1Char('0'))});
        conn->commit();
        c->execute(QStringLiteral("SELECT MIN(barid) FROM tb_bookstore"));
        const QString stored = c->fetchall().value(0).value(0).toString();
        const KeyLookup keys(ms.get());
        const KeyPlace copies = keyplace::copies(1);
        QStringList batch;
        for (int n = 0; n < 50; ++n)
            batch << QStringLiteral("NEW%1").arg(n, 3, 10, QLatin1Char('0'));
        const struct {
            const char *what;
            std::function<bool()> run;
        } cases[] = {
            {"scan found as stored", [&] { return keys.find(copies, stored).found(); }},
            {"full-width scan of a legacy barcode, found by its folded spelling",
             [&] { return keys.find(copies, QStringLiteral("LG0042")).found(); }},
            {"mistyped barcode at a return (no copy or loan has it in any spelling)",
             [&] { return findScannedBarcode(c.get(), 1, QStringLiteral("NOSUCH0001"), true).matches.isEmpty(); }},
            {"duplicate test of a new barcode", [&] { return keys.sameFolded(copies, QStringLiteral("NEW000")).isEmpty(); }},
            {"duplicate test of a batch of 50", [&] {
                 const QList<QStringList> taken = keys.sameFolded(copies, batch);
                 return std::all_of(taken.begin(), taken.end(), [](const QStringList &l) { return l.isEmpty(); });
             }},
        };
        for (const auto &k : cases) {
            std::vector<double> keyTimes;
            for (int i = 0; i < runs; ++i) {
                bool ok = false;
                keyTimes.push_back(bench::timed([&] { ok = k.run(); }));
                if (!ok)
                    throw DbError(QStringLiteral("unexpected answer: ") + QString::fromUtf8(k.what));
            }
            say(QStringLiteral("key rule, %1: median %2 ms")
                    .arg(QString::fromUtf8(k.what))
                    .arg(median(keyTimes), 0, 'f', 1));
        }
        c->execute(QStringLiteral("DELETE FROM tb_bookstore WHERE batch = 'legacy'"));
        conn->commit();
    } catch (const std::exception &e) {
        say(QStringLiteral("bench_holdings failed: ") + dbErrorText(e));
        return 1;
    }
    return 0;
}
