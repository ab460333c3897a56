// Lends, renews and returns copies through the circulation engine on one
// connection, as a desk in long-connection mode does (a new cursor per
// operation, commit after each), on a database made by bench_library_gen.
// Prints for each operation the median and 99th percentile time (commit
// included), the statements it ran, its floor (statements x the median round
// trip of a bare SELECT 1, measured in the same run) and the ratio of the
// median to that floor; then lending to a reader with 300 current loans beside
// one with 3 (readers RHEAVY01 and RLIGHT01 of the generated library).
// Then the throughput: random lendings, renewals and returns for random
// readers, first by one desk alone, then by several desks together (each desk
// its own connection and thread), in operations per second.
//
//   bench_circulation --db vkbench_1000000 [--iterations 400] [--warmup 30]
//                     [--desks 8] [--desk-ops 1500]
#include "bench_common.h"

#include "circulation/circulation_engine.h"
#include "commonpack/connecttype.h"
#include "countingcursor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Times in milliseconds and statement counts of the kept (post-warm-up, not refused) runs of one
// operation, filled in step so that index k of both vectors belongs to the same run.
struct Series {
    std::vector<double> ms;
    std::vector<int> statements;
    // Nearest-rank percentile on a sorted copy, so the stored order is kept. The index is p·(n−1)
    // rounded half up and clamped to the last element. With 400 runs, p = 0.5 gives 199.5 + 0.5,
    // so v[200]. p = 0.99 gives 395.01 + 0.5, truncated to v[395]. An empty series yields 0.
    double percentile(double p) const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
        return v[i];
    }
    // Upper median, v[n/2], so for an even count it takes the higher of the middle two. It returns
    // 0 when empty, which makes the printed floor 0 and the ratio 0.
    double medianStatements() const
    {
        std::vector<int> v = statements;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    // A single count such as "7" when every run ran the same number of statements, else the range
    // such as "6-9". It prints "-" when no run was kept.
    QString statementText() const
    {
        if (statements.empty())
            return QStringLiteral("-");
        const auto [lo, hi] = std::minmax_element(statements.begin(), statements.end());
        return *lo == *hi ? QString::number(*lo) : QStringLiteral("%1-%2").arg(*lo).arg(*hi);
    }
};

// What the desks of one throughput run did.
struct DeskRun {
    // Operations that committed (outcome 0 of the desk's run lambda). refusals counts those
    // rejected with CirculationError. dbErrors counts any other failure, including a desk that
    // could not connect.
    qint64 results = 0;
    qint64 refusals = 0;
    qint64 dbErrors = 0;
    double seconds = 0;
    qint64 operations() const { return results + refusals + dbErrors; }
    // Yields 0 when no time was measured, which happens when every desk failed to connect and so
    // left its finish time at 0.
    double perSecond() const { return seconds > 0 ? operations() / seconds : 0; }
};

// `desks` desks (at most 64), each on its own connection and thread, run `opsPerDesk` random
// operations: lend a free copy to a random reader, or renew or return one of
// the desk's own loans. Desk d only lends copies numbered 10k+5 with k = d
// (mod 64), so desks never compete for a copy, only for the server. The loans
// still open at the end are returned untimed, leaving the library as it was.
DeskRun throughput(const QString &db, MSSQL *ms, int desks, int opsPerDesk, qint64 copies, qint64 readers,
                   unsigned seed)
{
    // Only the copies numbered 10k+5 are drawn, so with 1,000,000 copies there are 100,000 of them
    // for the desks to share.
    const qint64 freeCopies = copies / 10;
    // Shared by all desk threads. Each outcome bumps exactly one of the three counters, so their
    // sum is the number of operations attempted.
    std::atomic<qint64> results{0}, refusals{0}, dbErrors{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<qint64> finished(size_t(desks), 0);   // ns from the start to each desk's last timed operation
    QElapsedTimer clock;
    for (int d = 0; d < desks; ++d) {
        // d is captured by value so each thread keeps its own desk number. Everything else,
        // including the counters, finished and clock, is shared by reference.
        threads.emplace_back([&, d] {
            // A distinct but repeatable stream per desk. Desk 0 draws the same numbers in the
            // one-desk run and in the several-desk run, because both use the same seed.
            std::mt19937_64 rng(seed + d);
            std::shared_ptr<DbConnection> conn;
            try {
                conn = dbOpen(bench::serverParams(db));
            } catch (const DbError &e) {
                std::fprintf(stderr, "desk %d: %s\n", d, qPrintable(e.text()));
                ++dbErrors;
                // ready is still counted on failure, so the main thread's wait for all desks ends.
                ++ready;
                return;
            }
            struct Loan { QString barid, rdid; };
            std::vector<Loan> loans;
            auto randomReader = [&] {
                // The reader number is drawn in 1..readers. Numbers divisible by 20 or 97 are
                // stepped forward with wrap-around: 40 becomes 41, and readers becomes 1.
                qint64 r = 1 + qint64(rng() % quint64(readers));
                while (r % 20 == 0 || r % 97 == 0)   // overdue or suspended readers
                    r = r % readers + 1;
                return QStringLiteral("R%1").arg(r, 7, 10, QLatin1Char('0'));
            };
            auto freeCopy = [&] {
                // There are max(1, freeCopies/64) slots per desk. With 100,000 free copies that
                // gives 1562 slots. For desk 3, a draw of 10 gives k = 10·64 + 3 = 643, hence
                // B00006435. Because k ≡ d (mod 64) and desks ≤ 64, no two desks ever pick the
                // same copy.
                const qint64 k = qint64(rng() % quint64(std::max<qint64>(1, freeCopies / 64))) * 64 + d;
                return QStringLiteral("B%1").arg(5 + 10 * k, 8, 10, QLatin1Char('0'));
            };
            // Returns 0 on commit, 1 on a refusal and 2 on any other exception. Each call uses a
            // fresh cursor, and each outcome ends the transaction with a commit or a rollback. The
            // rollback after an unexpected error may itself throw; it is swallowed so the desk
            // keeps going.
            auto run = [&](const std::function<void(DbCursor *)> &op) {
                try {
                    auto cur = conn->cursor();
                    op(cur.get());
                    conn->commit();
                    return 0;
                } catch (const CirculationError &) {
                    conn->rollback();
                    return 1;
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "desk %d: %s\n", d, qPrintable(dbErrorText(e)));
                    try {
                        conn->rollback();
                    } catch (const std::exception &) {
                    }
                    return 2;
                }
            };
            const QString kind = QStringLiteral("书籍"), user = QStringLiteral("bench"), place = QStringLiteral("00001");
            auto lend = [&](const QString &rd, const QString &bar) {
                return run([&](DbCursor *cur) { guf_DbControl::guf_Circulation_Borrow(cur, rd, bar, 1, kind, user, ms); });
            };
            auto giveBack = [&](const QString &rd, const QString &bar) {
                return run([&](DbCursor *cur) {
                    guf_DbControl::guf_Circulation_Return(cur, rd, bar, 1, kind, user, place, true, false, false, ms);
                });
            };
            // Signals that this desk is connected. It then spins until the main thread starts the
            // clock, so connecting is never timed.
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < opsPerDesk; ++i) {
                // roll is uniform in 0..9. A desk holding fewer than two loans always lends.
                // Otherwise it lends on 0-3 (40%), renews on 4-6 (30%) and returns on 7-9 (30%)
                // one of its own loans chosen at random.
                const unsigned roll = unsigned(rng() % 10);
                int outcome;
                if (loans.size() < 2 || roll < 4) {
                    const QString rd = randomReader(), bar = freeCopy();
                    outcome = lend(rd, bar);
                    // Only a committed lending is remembered. A refused one leaves nothing to
                    // renew or return.
                    if (outcome == 0)
                        loans.push_back({bar, rd});
                } else {
                    const size_t at = size_t(rng() % loans.size());
                    const Loan loan = loans[at];
                    if (roll < 7) {
                        outcome = run([&](DbCursor *cur) {
                            guf_DbControl::guf_Circulation_ReNew(cur, loan.rdid, loan.barid, 1, kind, user, ms);
                        });
                    } else {
                        outcome = giveBack(loan.rdid, loan.barid);
                        // Only a committed return drops the loan. A refused or failed renew or
                        // return keeps it in the list.
                        if (outcome == 0)
                            loans.erase(loans.begin() + qsizetype(at));
                    }
                }
                (outcome == 0 ? results : outcome == 1 ? refusals : dbErrors)++;
            }
            // Taken before the remaining loans are returned, so that clean-up is left out of the
            // timed span.
            finished[size_t(d)] = clock.nsecsElapsed();
            for (const Loan &loan : loans)
                giveBack(loan.rdid, loan.barid);
            conn->close();
        });
    }
    // Waits until every desk has connected or failed. Only then is the clock started and go
    // released, so all desks start timing from one point.
    while (ready < desks)
        std::this_thread::yield();
    clock.start();
    go = true;
    for (auto &t : threads)
        t.join();
    DeskRun r;
    // The run lasts until the slowest desk's last timed operation. finished has at least one
    // element because desks ≥ 1.
    r.seconds = *std::max_element(finished.begin(), finished.end()) / 1e9;
    r.results = results;
    r.refusals = refusals;
    r.dbErrors = dbErrors;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::databaseOption(args);
    const int iterations = bench::option(args, QStringLiteral("--iterations"), QStringLiteral("400")).toInt();
    const int warmup = bench::option(args, QStringLiteral("--warmup"), QStringLiteral("30")).toInt();
    // Clamped to 1..64 because the desks' copies are split by k mod 64 in throughput.
    const int desks = std::clamp(bench::option(args, QStringLiteral("--desks"), QStringLiteral("8")).toInt(), 1, 64);
    const int deskOps = bench::option(args, QStringLiteral("--desk-ops"), QStringLiteral("1500")).toInt();

    // This MSSQL object is handed to every engine call in this program, including the desk
    // threads. Here it is built with the server type "none", and its DatabaseType is set to match
    // the MySql server that dbOpen reaches.
    MSSQL ms(QVariantMap{{QStringLiteral("DbServerType"), QStringLiteral("none")}});
    ms.DatabaseType = QStringLiteral("MySql");

    try {
        auto conn = dbOpen(bench::serverParams(db));
        qint64 copies = 0, readers = 0, logRows = 0;
        {
            auto cur = conn->cursor();
            // Sizes of the generated library, read from its bench_meta row. They bound the copy
            // and reader numbers drawn below.
            cur->execute(QStringLiteral("SELECT copies, readers, log_rows FROM bench_meta"));
            const auto row = cur->fetchone();
            copies = row->at(0).toLongLong();
            readers = row->at(1).toLongLong();
            logRows = row->at(2).toLongLong();
            conn->commit();
        }

        // Bare round trip.
        std::vector<double> ping;
        {
            auto cur = conn->cursor();
            // 1000 bare round trips on one cursor, each timing execute plus fetchall. The sorted
            // result gives the median at ping[500] further down.
            for (int i = 0; i < 1000; ++i) {
                QElapsedTimer t;
                t.start();
                cur->execute(QStringLiteral("SELECT 1"));
                cur->fetchall();
                ping.push_back(t.nsecsElapsed() / 1e6);
            }
            conn->commit();
        }
        std::sort(ping.begin(), ping.end());

        Series lend, renew, giveBack;
        int refusals = 0;
        const qint64 freeCopies = copies / 10;   // copies numbered 10k+5: never on loan or reserved
        for (int i = 0; i < warmup + iterations; ++i) {
            // The copy and reader numbers are deterministic in i. With 100,000 free copies, i = 3
            // gives (3·7919) mod 100000 = 23757, so copy 237575, "B00237575". With 100,000
            // readers, i = 3 gives 1 + 314187 mod 100000 = 14188, which is not divisible by 20 or
            // 97, so "R0014188".
            const qint64 copyNo = 5 + 10 * ((qint64(i) * 7919) % freeCopies);
            qint64 readerNo = 1 + (qint64(i) * 104729) % readers;
            while (readerNo % 20 == 0 || readerNo % 97 == 0)   // overdue or suspended readers
                readerNo = readerNo % readers + 1;
            const QString barid = QStringLiteral("B%1").arg(copyNo, 8, 10, QLatin1Char('0'));
            const QString rdid = QStringLiteral("R%1").arg(readerNo, 7, 10, QLatin1Char('0'));

            // A fresh cursor per operation, wrapped so that cur.count counts its statements. The
            // time includes the commit. A refused operation is rolled back and kept out of both
            // vectors; any other DbError ends the run through the outer catch.
            auto timed = [&](Series &s, const std::function<void(DbCursor *)> &op) {
                const std::shared_ptr<DbCursor> inner = conn->cursor();
                vktest::CountingCursor cur(inner.get(), QString());   // every statement
                QElapsedTimer t;
                t.start();
                try {
                    op(&cur);
                    conn->commit();
                } catch (const CirculationError &e) {
                    conn->rollback();
                    ++refusals;
                    std::fprintf(stderr, "refused: %s\n", qPrintable(e.message()));
                    return;
                }
                const double ms = t.nsecsElapsed() / 1e6;
                // Warm-up iterations do the same work but are not recorded.
                if (i >= warmup) {
                    s.ms.push_back(ms);
                    s.statements.push_back(cur.count);
                }
            };
            // The order lend, renew, return matters. Renew and return act on the loan just made,
            // and the return frees the copy for a later iteration that draws the same number.
            timed(lend, [&](DbCursor *cur) {
                guf_DbControl::guf_Circulation_Borrow(cur, rdid, barid, 1, QStringLiteral("书籍"), QStringLiteral("bench"), &ms);
            });
            timed(renew, [&](DbCursor *cur) {
                guf_DbControl::guf_Circulation_ReNew(cur, rdid, barid, 1, QStringLiteral("书籍"), QStringLiteral("bench"), &ms);
            });
            timed(giveBack, [&](DbCursor *cur) {
                guf_DbControl::guf_Circulation_Return(cur, rdid, barid, 1, QStringLiteral("书籍"), QStringLiteral("bench"),
                                                      QStringLiteral("00001"), true, false, false, &ms);
            });
        }

        // Lending to a reader with 300 current loans beside one with 3: the
        // same copies, each given back (untimed) after its timed lending.
        Series heavy, light;
        for (int i = 0; i < warmup + iterations; ++i) {
            const qint64 copyNo = 5 + 10 * ((qint64(i) * 7919) % freeCopies);
            const QString barid = QStringLiteral("B%1").arg(copyNo, 8, 10, QLatin1Char('0'));
            // The heavy reader lends first and then the light reader lends the same copy. Each
            // timed lending is followed by an untimed return, so the copy is free again for the
            // next reader and the next iteration.
            for (const auto &[rdid, series] : {std::pair{QStringLiteral("RHEAVY01"), &heavy},
                                               std::pair{QStringLiteral("RLIGHT01"), &light}}) {
                const std::shared_ptr<DbCursor> inner = conn->cursor();
                vktest::CountingCursor cur(inner.get(), QString());   // every statement
                QElapsedTimer t;
                t.start();
                try {
                    guf_DbControl::guf_Circulation_Borrow(&cur, rdid, barid, 1, QStringLiteral("书籍"),
                                                          QStringLiteral("bench"), &ms);
                    conn->commit();
                } catch (const CirculationError &e) {
                    conn->rollback();
                    ++refusals;
                    std::fprintf(stderr, "refused: %s\n", qPrintable(e.message()));
                    // A refused lending skips the return, since there is no loan to give back.
                    continue;
                }
                // The name ms_ leaves ms referring to the MSSQL object, which the return call
                // below still passes as &ms.
                const double ms_ = t.nsecsElapsed() / 1e6;
                if (i >= warmup) {
                    series->ms.push_back(ms_);
                    series->statements.push_back(cur.count);
                }
                auto back = conn->cursor();
                try {
                    guf_DbControl::guf_Circulation_Return(back.get(), rdid, barid, 1, QStringLiteral("书籍"),
                                                          QStringLiteral("bench"), QStringLiteral("00001"), true, false,
                                                          false, &ms);
                    conn->commit();
                } catch (const CirculationError &e) {
                    conn->rollback();
                    ++refusals;
                    std::fprintf(stderr, "refused: %s\n", qPrintable(e.message()));
                }
            }
        }
        conn->close();

        std::printf("library %s: %lld copies, %lld readers, %lld log rows; %d iterations (%d warm-up)\n",
                    qPrintable(db), copies, readers, logRows, iterations, warmup);
        // The upper median of the 1000 SELECT 1 times, ping[500].
        const double roundTrip = ping[ping.size() / 2];
        std::printf("SELECT 1 round trip: median %.3f ms\n", roundTrip);
        std::printf("floor: statements x SELECT 1 round trip; ratio: median / floor\n");
        std::printf("%-22s %10s %10s %11s %10s %7s\n", "op", "median ms", "p99 ms", "statements", "floor ms", "ratio");
        const std::pair<const char *, Series *> rows[] = {{"lend", &lend},
                                                          {"renew", &renew},
                                                          {"return", &giveBack},
                                                          {"lend, 3 loans held", &light},
                                                          {"lend, 300 loans held", &heavy}};
        for (const auto &[name, s] : rows) {
            // For example, 12 median statements × 0.2 ms round trip gives a 2.4 ms floor. A 3.0 ms
            // median then prints a ratio of 1.25.
            const double floor = s->medianStatements() * roundTrip;
            std::printf("%-22s %10.3f %10.3f %11s %10.3f %7.2f\n", name, s->percentile(0.5), s->percentile(0.99),
                        qPrintable(s->statementText()), floor, floor > 0 ? s->percentile(0.5) / floor : 0.0);
        }
        // Guards the division when the light series is empty.
        if (light.percentile(0.5) > 0)
            std::printf("lend with 300 loans / with 3 loans (medians): %.2f\n", heavy.percentile(0.5) / light.percentile(0.5));
        if (refusals)
            std::printf("refusals: %d\n", refusals);

        // Throughput: one desk alone, then the desks together.
        std::printf("throughput (random lend / renew / return for random readers, %d operations per desk):\n", deskOps);
        std::fflush(stdout);
        bool deskErrors = false;
        // The first run uses a single desk, the second uses all of them. With --desks 1 the
        // single-desk run happens twice.
        for (const int n : {1, desks}) {
            const DeskRun r = throughput(db, &ms, n, deskOps, copies, readers, 4242);
            std::printf("  %d desk%s: %8.1f operations/s (%lld operations in %.2f s: %lld results, %lld refusals, "
                        "%lld database errors)\n",
                        n, n == 1 ? " " : "s", r.perSecond(), r.operations(), r.seconds, r.results, r.refusals,
                        r.dbErrors);
            std::fflush(stdout);
            deskErrors = deskErrors || r.dbErrors > 0;
        }
        // The exit status is 1 if any timed or untimed operation was refused or any desk hit a
        // database error.
        return refusals || deskErrors ? 1 : 0;
    } catch (const DbError &e) {
        std::fprintf(stderr, "bench_circulation: %s\n", qPrintable(e.text()));
        return 1;
    }
}
