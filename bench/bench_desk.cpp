// The circulation desk's own path beside the engine alone, in one run: from
// the Enter in the barcode field of an offscreen desk (long-connection mode) to
// the row in its operation log, for lending and return, against the engine
// called straight on one connection with a commit (as bench_circulation does).
// Prints median and 99th percentile times and the desk-to-engine ratio.
//
//   bench_desk --db vkbench_1000000 [--iterations 300] [--warmup 20]
#include "bench_common.h"

#include "circulation/circulation_engine.h"
#include "circulation/w_borrow.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "testmaincontext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The same nearest-rank rule as Series::percentile, on a copy passed by value: index
// round(p·(n−1)), clamped, and 0 for an empty vector.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char **argv) {
    // This has to run before QApplication is constructed, which is when the platform plugin is
    // chosen.
    bench::offscreenByDefault();
    // HOME and XDG_CONFIG_HOME point into a temporary folder for the whole run, so anything
    // written under them lands there. The folder is removed when home goes out of scope at the end
    // of main.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::databaseOption(args);
    const int iterations = bench::option(args, QStringLiteral("--iterations"), QStringLiteral("300")).toInt();
    const int warmup = bench::option(args, QStringLiteral("--warmup"), QStringLiteral("20")).toInt();
    int failures = 0;
    // Any message box the desk raises is counted as a failure and printed, so a box during a scan
    // makes the exit status 1.
    msgBox::setRecorder([&](const MsgBoxRecord &r) {
        ++failures;
        std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
    });

    try {
        // The desk runs on a client MSSQL built from the long-connection settings. Its connection
        // is stored in the context before the desk is constructed on it.
        auto ms = std::make_shared<MSSQL>(bench::clientSettings(db));
        vktest::TestMainContext ctx(ms, QStringLiteral("bench"));
        ctx.main_connector = ms->Conn();
        auto *desk = new w_borrow(&ctx);
        // Three of the desk's message options are switched off. A box that appears anyway is still
        // caught by the recorder.
        desk->ui.checkBox_showMsg->setChecked(false);
        desk->ui.checkBox_lb_ShowMsg_OverTime->setChecked(false);
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);

        // The engine side has its own connection and its own MSSQL object, as in
        // bench_circulation, so the two paths share no session.
        auto engineConn = dbOpen(bench::serverParams(db));
        MSSQL engineMs(QVariantMap{{QStringLiteral("DbServerType"), QStringLiteral("none")}});
        engineMs.DatabaseType = QStringLiteral("MySql");

        qint64 copies = 0, readers = 0;
        {
            auto cur = engineConn->cursor();
            cur->execute(QStringLiteral("SELECT copies, readers FROM bench_meta"));
            const auto row = cur->fetchone();
            copies = row->at(0).toLongLong();
            readers = row->at(1).toLongLong();
            engineConn->commit();
        }
        std::vector<double> engLend, engReturn, deskLend, deskReturn;
        const qint64 freeCopies = copies / 10;
        QLineEdit *field = desk->ui.lineEdit_barCodeIpt;
        // Scans a second apart on the input guard's clock, as a clerk's: an
        // Enter right after an action would be taken for its scanner's second.
        qint64 clerkClock = 0;
        // Each scan moves the input guard's clock forward by 1000 before the Enter. The time
        // covers only the keyClick, which returns after the desk has handled the Enter. A scan
        // counts as good only if exactly one row was added and its first cell reads the status the
        // check expects. Otherwise the failure is reported with the text of column 6.
        auto deskScan = [&](const QString &title, const QString &barid, std::vector<double> &out, bool keep) {
            desk->CirculationTitle = title;
            field->setText(barid);
            InputClock::setOverride(clerkClock += 1000);
            const int rowsBefore = desk->ui.tableWidget->rowCount();
            QElapsedTimer t;
            t.start();
            QTest::keyClick(field, Qt::Key_Return);
            const double ms = t.nsecsElapsed() / 1e6;
            if (desk->ui.tableWidget->rowCount() != rowsBefore + 1
                || desk->ui.tableWidget->item(0, 0)->text() != QStringLiteral("成功")) {
                ++failures;
                std::fprintf(stderr, "desk %s %s: %s\n", qPrintable(title), qPrintable(barid),
                             qPrintable(desk->ui.tableWidget->item(0, 6)->text()));
            } else if (keep) {
                out.push_back(ms);
            }
        };
        for (int i = 0; i < warmup + iterations; ++i) {
            const bool keep = i >= warmup;
            // Even and odd multiples give the engine and the desk different copies in each
            // iteration. With 100,000 free copies, i = 1 gives a = 158385 and b = 237575. Both are
            // lent to the same reader.
            const qint64 a = 5 + 10 * ((qint64(2 * i) * 7919) % freeCopies);
            const qint64 b = 5 + 10 * ((qint64(2 * i + 1) * 7919) % freeCopies);
            qint64 readerNo = 1 + (qint64(i) * 104729) % readers;
            while (readerNo % 20 == 0 || readerNo % 97 == 0)
                readerNo = readerNo % readers + 1;
            const QString barA = QStringLiteral("B%1").arg(a, 8, 10, QLatin1Char('0'));
            const QString barB = QStringLiteral("B%1").arg(b, 8, 10, QLatin1Char('0'));
            const QString rdid = QStringLiteral("R%1").arg(readerNo, 7, 10, QLatin1Char('0'));

            // The engine alone.
            auto engine = [&](std::vector<double> &out, const std::function<void(DbCursor *)> &op) {
                auto cur = engineConn->cursor();
                QElapsedTimer t;
                t.start();
                try {
                    op(cur.get());
                    engineConn->commit();
                } catch (const std::exception &e) {
                    engineConn->rollback();
                    ++failures;
                    std::fprintf(stderr, "engine: %s\n", e.what());
                    return;
                }
                cur->close();
                if (keep)
                    out.push_back(t.nsecsElapsed() / 1e6);
            };
            engine(engLend, [&](DbCursor *c) {
                guf_DbControl::guf_Circulation_Borrow(c, rdid, barA, 1, QStringLiteral("书籍"), QStringLiteral("bench"), &engineMs);
            });
            engine(engReturn, [&](DbCursor *c) {
                guf_DbControl::guf_Circulation_Return(c, rdid, barA, 1, QStringLiteral("书籍"), QStringLiteral("bench"),
                                                      QStringLiteral("00001"), true, false, false, &engineMs);
            });
            // The desk: the reader is identified first (not timed), then two scans.
            desk->Get_ReaderInfo(1, rdid, false);
            // The lending has to come before the return of the same copy, which leaves barB free
            // again at the end of the iteration.
            deskScan(QStringLiteral("借出操作"), barB, deskLend, keep);
            deskScan(QStringLiteral("归还操作"), barB, deskReturn, keep);
            // The table is cleared once it holds more than 1000 rows. The row check compares
            // against rowsBefore, so clearing between scans does not upset it.
            if (desk->ui.tableWidget->rowCount() > 1000)
                desk->ui.tableWidget->setRowCount(0);
        }
        std::printf("library %s: %lld copies, %lld readers; %d iterations (%d warm-up), long connection\n",
                    qPrintable(db), copies, readers, iterations, warmup);
        std::printf("%-14s %12s %12s\n", "path", "median ms", "p99 ms");
        const std::pair<const char *, std::vector<double> *> rows[] = {
            {"engine lend", &engLend}, {"desk lend", &deskLend}, {"engine return", &engReturn}, {"desk return", &deskReturn}};
        for (const auto &[name, v] : rows)
            std::printf("%-14s %12.3f %12.3f\n", name, percentile(*v, 0.5), percentile(*v, 0.99));
        // The 1e-9 floor keeps the ratio finite when an engine series is empty.
        std::printf("ratio desk/engine (median): lend %.2f, return %.2f\n",
                    percentile(deskLend, 0.5) / std::max(1e-9, percentile(engLend, 0.5)),
                    percentile(deskReturn, 0.5) / std::max(1e-9, percentile(engReturn, 0.5)));
        if (failures)
            std::printf("failures: %d\n", failures);
        return failures ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_desk: %s\n", qPrintable(dbErrorText(e)));
        return 1;
    }
}
