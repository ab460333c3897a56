// The circulation-log page's text export on a database made by
// bench_library_gen: the log page is built by its own class on the stand-in
// main window, as the menu builds it (administrator, no search), its table is
// filled with the first N rows of its own statement (the page's order, its
// select list), and its export button's slot writes them through the shared
// list export to a file in a temporary folder. Prints the time of each step
// (median of the runs) and checks the file: N lines of 19 tabs each (the
// check-box column's empty cell first, the hidden log id left out).
//
//   bench_export --db vkbench_1000000 [--rows 100000] [--runs 3]
#include "bench_common.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/listexport.h"
#include "dictionary/w_PageList_Analysis_borrowed.h"
#include "dictionary/w_dictionary_pages.h"
#include "testmaincontext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

int main(int argc, char **argv)
{
    bench::offscreenByDefault();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString db = bench::databaseOption(args);
    const qint64 wanted = std::max(1LL, bench::option(args, QStringLiteral("--rows"), QStringLiteral("100000")).toLongLong());
    const int runs = std::max(1, bench::option(args, QStringLiteral("--runs"), QStringLiteral("3")).toInt());

    QStringList boxes;
    msgBox::setRecorder([&](const MsgBoxRecord &r) { boxes << r.title + QStringLiteral(": ") + r.text; });
    setQuestionAnswerer([&](const MsgBoxRecord &r) {
        boxes << r.title + QStringLiteral(": ") + r.text;
        return QMessageBox::Ok;
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    setSaveFileChooser([&](QWidget *, const QString &, const QString &) { return path; });

    try {
        auto ms = std::make_shared<MSSQL>(bench::clientSettings(db));
        ms->Conn();
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        w_PageList_Analysis_borrowed page(&main);   // counts and shows page 1
        QTableWidget *table = page.win_PageListBase->ui.tableWidget;
        const qint64 count = page.win_PageListBase->mli_count;
        // A small library's log may hold fewer rows: then all of them.
        const qint64 n = std::min(wanted, count);
        if (n <= 0)
            throw DbError(QStringLiteral("the log is empty"));

        std::vector<double> fetch, fill, save;
        qint64 bytes = 0;
        for (int i = 0; i < runs; ++i) {
            DbRows rows;
            const PageStatement st = PageListSql::pageStatement(
                ms->DatabaseType, QString(), page.table_name_pagelist, page.select_field,
                {page.search_condition, page.search_values}, page.orderbystr, 1, n, page.keyPlan(), count);
            fetch.push_back(bench::timed([&] { rows = ms->ExecQuery_Auto(st.sql, st.values); }));
            if (rows.size() != n)
                throw DbError(QStringLiteral("fetched %1 rows, not %2").arg(rows.size()).arg(n));
            // The page's own filling minus its check boxes (a pager page never
            // holds more than 100 rows; the export reads the cells alone).
            fill.push_back(bench::timed([&] { DictionaryPages::fillTable(table, rows, 1); }));
            QFile::remove(path);
            save.push_back(bench::timed([&] { page.uf_SaveLogData(); }));
            if (!boxes.isEmpty())
                throw DbError(QStringLiteral("the export asked or told: ") + boxes.join(u'\n'));
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw DbError(QStringLiteral("no export file"));
            const QByteArray data = file.readAll();
            bytes = data.size();
            const QList<QByteArray> lines = data.split('\n');
            if (lines.size() != n + 1 || !lines.last().isEmpty())
                throw DbError(QStringLiteral("the file holds %1 lines").arg(lines.size() - 1));
            for (qsizetype l = 0; l < n; ++l)
                if (lines.at(l).count('\t') != 19 || !lines.at(l).startsWith('\t'))
                    throw DbError(QStringLiteral("line %1 is not 19 cells with a leading tab").arg(l + 1));
        }
        std::printf("log export on %s (%lld log rows), %lld rows, median of %d\n", qPrintable(db),
                    static_cast<long long>(count), static_cast<long long>(n), runs);
        std::printf("export fetch %.1f ms (page statement with %lld rows)\n", bench::median(fetch),
                    static_cast<long long>(n));
        std::printf("export fill %.1f ms (the page's table)\n", bench::median(fill));
        std::printf("export write %.1f ms (export button: cell texts, encoding, file; %.1f MB)\n", bench::median(save),
                    bytes / 1e6);
        std::fflush(stdout);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_export: %s\n", qPrintable(dbErrorText(e)));
        return 1;
    }
    return 0;
}
