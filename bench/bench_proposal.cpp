// The barcode proposal (GetAutoID for books) on a database made by
// bench_library_gen, with the client's default short connections (a connection
// per statement). Beside the library's own copies it stores the run
// 0000001..0020000 for the time of the benchmark, and proposes for three staff
// users, each time from the same starting row:
//
//   fresh          no row yet: the successor of the greatest barcode
//   run-20000      saved 0000101 last, while a colleague went on from 0000102 to
//                  0020000 in the same numbering
//   orphaned-stem  saved X0099 last, a stem that no barcode begins with any
//                  more: the proposal starts again from 0000001
//
//   proposal <case> statements <n> ms <median> barcode <proposal>
//
//   bench_proposal --db vkbench_1000000 [--runs 10]
#include "bench_common.h"

#include "commonpack/connecttype.h"
#include "holdings/barcode_reservation.h"
#include "holdings/holdings_numbering.h"

#include <QCoreApplication>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::databaseOption(args);
    const int runs = std::max(1, bench::option(args, QStringLiteral("--runs"), QStringLiteral("10")).toInt());
    const QString batch = QStringLiteral("benchprop");
    try {
        auto conn = dbOpen(bench::serverParams(db));
        auto c = conn->cursor();
        const auto clear = [&] {
            c->execute(QStringLiteral("DELETE FROM tb_autoid WHERE username LIKE 'benchprop%%'"));
            c->execute(QStringLiteral("DELETE FROM tb_bookstore WHERE batch = %s"), {batch});
            conn->commit();
        };
        clear();
        c->execute(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, batch) "
                                  "SELECT LPAD(seq, 7, '0'), 1, 'I24/1', '00001', 1, 0, %s FROM seq_1_to_20000"),
                   {batch});
        conn->commit();

        QVariantMap settings = bench::clientSettings(db);
        settings.insert(QStringLiteral("LongConnection"), false);
        MSSQL ms(settings);
        std::printf("barcode proposal on %s, short connections, median of %d\n", qPrintable(db), runs);
        const struct {
            const char *name, *user;
            QVariant baseid;   // the starting row's last saved barcode; invalid: no row
        } cases[] = {{"fresh", "benchprop_fresh", QVariant()},
                     {"run-20000", "benchprop_clerk", QStringLiteral("0000101")},
                     {"orphaned-stem", "benchprop_orphan", QStringLiteral("X0099")}};
        for (const auto &k : cases) {
            const QString user = QString::fromLatin1(k.user);
            std::vector<double> times;
            qint64 statements = 0;
            QString proposal;
            for (int i = 0; i < runs; ++i) {
                c->execute(QStringLiteral("DELETE FROM tb_autoid WHERE username = %s"), {user});
                if (k.baseid.isValid())
                    c->execute(QStringLiteral("INSERT INTO tb_autoid (username, kind, autoid, baseid) "
                                              "VALUES (%s, 1, NULL, %s)"),
                               {user, k.baseid});
                conn->commit();
                const qint64 before = holdings_numbering::statementsRun();
                times.push_back(bench::timed([&] { proposal = guf_DbControl::GetAutoID(nullptr, user, 1, &ms); }));
                statements = holdings_numbering::statementsRun() - before;
            }
            std::printf("proposal %s statements %lld ms %.1f barcode %s\n", k.name, static_cast<long long>(statements),
                        bench::median(times), qPrintable(proposal));
            std::fflush(stdout);
        }
        clear();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_proposal: %s\n", qPrintable(dbErrorText(e)));
        return 1;
    }
    return 0;
}
