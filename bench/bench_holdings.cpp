// The holdings list page's statements on a database made by bench_library_gen:
// the first and the last page (count included) for an administrator and for a
// user restricted to two locations, and a batch save of 50 copies in one
// transaction. Prints the median of each.
//
//   bench_holdings --db vkbench_1000000 [--runs 20]
#include "bench_common.h"

#include "holdings/bookcollection_list.h"
#include "holdings/bookcollection_save.h"
#include "commonpack/locationfilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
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
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::option(args, QStringLiteral("--db"), QStringLiteral("vkbench_1000000"));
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

        for (const QString user : {QStringLiteral("admin"), QStringLiteral("two")}) {
            PageCondition cond{bookcollection_list::joinCondition(), {}};
            const PageCondition filter =
                LocationFilter::forUser(nullptr, user, QStringLiteral("tb_bookstore.store"), c.get());
            if (!filter.isEmpty())
                cond.andTerm(filter);
            const QString from = bookcollection_list::fromText();
            const QString fields = bookcollection_list::selectFields(QStringLiteral("MySql"));
            for (const bool last : {false, true}) {
                std::vector<double> times;
                qint64 count = 0;
                for (int i = 0; i < runs; ++i) {
                    QElapsedTimer t;
                    t.start();
                    const PageStatement cs = PageListSql::countStatement(from, cond);
                    c->execute(cs.sql, cs.values);
                    count = c->fetchall().value(0).value(0).toLongLong();
                    const qint64 pages = (count + 24) / 25;
                    const PageStatement ps = PageListSql::pageStatement(
                        QStringLiteral("MySql"), QString(), from, fields, cond, QStringLiteral("tb_bookstore.barid"),
                        last ? pages : 1, 25);
                    c->execute(ps.sql, ps.values);
                    const DbRows rows = c->fetchall();
                    times.push_back(t.nsecsElapsed() / 1e6);
                    if (rows.isEmpty())
                        throw DbError(QStringLiteral("empty page"));
                }
                conn->commit();
                say(QStringLiteral("list %1, %2 page (count %3): median %4 ms")
                        .arg(user, last ? QStringLiteral("last") : QStringLiteral("first"))
                        .arg(count)
                        .arg(median(times), 0, 'f', 1));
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
    } catch (const std::exception &e) {
        say(QStringLiteral("bench_holdings failed: ") + dbErrorText(e));
        return 1;
    }
    return 0;
}
