// Lends, renews and returns copies through the circulation engine on one
// connection, as a desk in long-connection mode does (a new cursor per
// operation, commit after each), on a database made by bench_library_gen.
// Prints for each operation the median and 99th percentile time (commit
// included), the statements it ran, and the median round trip of SELECT 1.
//
//   bench_circulation --db vkbench_1000000 [--iterations 400] [--warmup 30]
#include "bench_common.h"

#include "circulation/circulation_engine.h"
#include "commonpack/connecttype.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Counts the statements that pass through it.
class CountingCursor : public DbCursor {
public:
    explicit CountingCursor(std::shared_ptr<DbCursor> inner) : m_inner(std::move(inner)) {}
    void execute(const QString &sql, const QVariantList &values) override
    {
        ++statements;
        m_inner->execute(sql, values);
    }
    DbRows fetchall() override { return m_inner->fetchall(); }
    std::optional<DbRow> fetchone() override { return m_inner->fetchone(); }
    qint64 rowcount() const override { return m_inner->rowcount(); }
    QStringList description() const override { return m_inner->description(); }
    void close() override { m_inner->close(); }
    int statements = 0;

private:
    std::shared_ptr<DbCursor> m_inner;
};

struct Series {
    std::vector<double> ms;
    std::vector<int> statements;
    double percentile(double p) const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
        return v[i];
    }
    QString statementText() const
    {
        if (statements.empty())
            return QStringLiteral("-");
        const auto [lo, hi] = std::minmax_element(statements.begin(), statements.end());
        return *lo == *hi ? QString::number(*lo) : QStringLiteral("%1-%2").arg(*lo).arg(*hi);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::option(args, QStringLiteral("--db"), QStringLiteral("vkbench_1000000"));
    const int iterations = bench::option(args, QStringLiteral("--iterations"), QStringLiteral("400")).toInt();
    const int warmup = bench::option(args, QStringLiteral("--warmup"), QStringLiteral("30")).toInt();

    MSSQL ms(QVariantMap{{QStringLiteral("DbServerType"), QStringLiteral("none")}});
    ms.DatabaseType = QStringLiteral("MySql");

    try {
        auto conn = dbOpen(bench::serverParams(db));
        qint64 copies = 0, readers = 0, logRows = 0;
        {
            auto cur = conn->cursor();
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
            const qint64 copyNo = 5 + 10 * ((qint64(i) * 7919) % freeCopies);
            qint64 readerNo = 1 + (qint64(i) * 104729) % readers;
            while (readerNo % 20 == 0 || readerNo % 97 == 0)   // overdue or suspended readers
                readerNo = readerNo % readers + 1;
            const QString barid = QStringLiteral("B%1").arg(copyNo, 8, 10, QLatin1Char('0'));
            const QString rdid = QStringLiteral("R%1").arg(readerNo, 7, 10, QLatin1Char('0'));

            auto timed = [&](Series &s, const std::function<void(DbCursor *)> &op) {
                CountingCursor cur(conn->cursor());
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
                if (i >= warmup) {
                    s.ms.push_back(ms);
                    s.statements.push_back(cur.statements);
                }
            };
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
        conn->close();

        std::printf("library %s: %lld copies, %lld readers, %lld log rows; %d iterations (%d warm-up)\n",
                    qPrintable(db), copies, readers, logRows, iterations, warmup);
        std::printf("SELECT 1 round trip: median %.3f ms\n", ping[ping.size() / 2]);
        std::printf("%-8s %12s %12s %12s\n", "op", "median ms", "p99 ms", "statements");
        const std::pair<const char *, Series *> rows[] = {{"lend", &lend}, {"renew", &renew}, {"return", &giveBack}};
        for (const auto &[name, s] : rows)
            std::printf("%-8s %12.3f %12.3f %12s\n", name, s->percentile(0.5), s->percentile(0.99),
                        qPrintable(s->statementText()));
        if (refusals)
            std::printf("refusals: %d\n", refusals);
        return refusals ? 1 : 0;
    } catch (const DbError &e) {
        std::fprintf(stderr, "bench_circulation: %s\n", qPrintable(e.text()));
        return 1;
    }
}
