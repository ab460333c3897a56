// Builds a large library database on the private server for the circulation
// benchmark: copies, titles, readers, current loans (a tenth of the copies, a
// few overdue), reservations, a long circulation log and charge rows. Rows are
// made server-side with multi-row INSERT ... SELECT over MariaDB's sequence
// tables (seq_1_to_N), so a million copies take seconds, not hours. Two more
// readers of a role with high limits hold 300 and 3 loans ("RHEAVY01",
// "RLIGHT01"), for timing a lending against the number of current loans.
//
//   bench_library_gen --db vkbench_1000000 --copies 1000000 [--readers N] [--log N] [--force]
//
// A database that already holds the same sizes is kept (unless --force).
#include "bench_common.h"

#include "commonpack/dbsetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

// Raised whenever the generated rows change, so that kept databases are rebuilt.
constexpr qint64 kGeneratorVersion = 3;

// Writes the line to standard output and flushes at once, so each step's report appears as soon as
// that step ends, even when output is piped.
void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Returns the first column of the first row as an integer, or -1 when the statement yields no row
// or an empty row.
qint64 scalar(DbCursor *cur, const QString &sql)
{
    cur->execute(sql);
    const auto row = cur->fetchone();
    return row && !row->isEmpty() ? row->first().toLongLong() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Defaults scale with --copies: for 1,000,000 copies there are max(100, 100,000) = 100,000
    // readers, 3,000,000 log rows and (below) 250,000 titles, with at least one title for any
    // count.
    const qint64 copies = bench::option(args, QStringLiteral("--copies"), QStringLiteral("1000000")).toLongLong();
    const qint64 readers = bench::option(args, QStringLiteral("--readers"), QString::number(std::max<qint64>(100, copies / 10))).toLongLong();
    const qint64 logRows = bench::option(args, QStringLiteral("--log"), QString::number(copies * 3)).toLongLong();
    const QString db = bench::option(args, QStringLiteral("--db"), QStringLiteral("vkbench_%1").arg(copies));
    const bool force = args.contains(QStringLiteral("--force"));
    const qint64 titles = std::max<qint64>(1, copies / 4);

    try {
        auto server = dbOpen(bench::serverParams(QString()));
        auto cur = server->cursor();
        // The SCHEMATA test binds the name as a value, but DROP and CREATE DATABASE need it in the
        // statement text, so it is quoted as an identifier for those two.
        const QString quoted = dbquote::identifier(QStringLiteral("MySql"), db);
        cur->execute(QStringLiteral("SELECT count(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %s"), {db});
        const bool exists = cur->fetchone()->first().toLongLong() > 0;
        // The database is kept only if bench_meta matches all four numbers, the generator version
        // included; a DbError from the probe, such as a missing bench_meta table, falls through to
        // a rebuild.
        if (exists && !force) {
            try {
                auto probe = dbOpen(bench::serverParams(db));
                auto pc = probe->cursor();
                pc->execute(QStringLiteral("SELECT copies, readers, log_rows, version FROM bench_meta"));
                const auto row = pc->fetchone();
                if (row && row->at(0).toLongLong() == copies && row->at(1).toLongLong() == readers
                    && row->at(2).toLongLong() == logRows && row->at(3).toLongLong() == kGeneratorVersion) {
                    say(QStringLiteral("database %1 already holds %2 copies, %3 readers, %4 log rows: kept")
                            .arg(db).arg(copies).arg(readers).arg(logRows));
                    // A library made before an index of the creation script
                    // existed gets it, as the schema upgrade gives it to a
                    // library in use.
                    for (const UpgradeIndex &ix : upgradeIndexes()) {
                        // An index counts as present when INFORMATION_SCHEMA.STATISTICS lists its
                        // name on that table in the current database.
                        pc->execute(QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.STATISTICS WHERE "
                                                   "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = %s AND INDEX_NAME = %s"),
                                    {ix.table, ix.name});
                        if (pc->fetchone()->first().toLongLong() > 0)
                            continue;
                        // The statement is built from the index's table, name and column list.
                        pc->execute(QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(ix.name, ix.table, ix.columns));
                        probe->commit();
                        say(QStringLiteral("  %1 added").arg(ix.name));
                    }
                    // A kept database is left as it is apart from the added indexes; nothing is
                    // generated.
                    return 0;
                }
            } catch (const DbError &) {
            }
        }
        // Reached on --force, on any mismatch in bench_meta, or when the probe failed.
        if (exists)
            cur->execute(QStringLiteral("DROP DATABASE ") + quoted);
        // utf8mb4 is needed for the Chinese names and log texts inserted below.
        cur->execute(QStringLiteral("CREATE DATABASE ") + quoted
                     + QStringLiteral(" CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"));
        server->commit();
        server->close();

        // The schema comes from the creation script in the source tree, found through
        // VK_SOURCE_DIR at build time.
        QFile script(QStringLiteral(VK_SOURCE_DIR "/resources/docs/mysqldblv.sql"));
        if (!script.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("cannot read the creation script"));
        {
            auto conn = dbOpen(bench::serverParams(db, true));
            // Any error reported by the script aborts the build, with all of them joined into one
            // message.
            const QStringList errors = conn->executeScript(QString::fromUtf8(script.readAll()));
            if (!errors.isEmpty())
                throw DbError(QStringLiteral("creation script: ") + errors.join(QStringLiteral(" | ")));
            conn->commit();
        }

        auto conn = dbOpen(bench::serverParams(db));
        auto c = conn->cursor();
        QElapsedTimer all;
        all.start();
        // Each bulk step runs one statement and commits it on its own, then prints the affected
        // rows and the seconds it took.
        auto step = [&](const QString &what, const QString &sql) {
            QElapsedTimer t;
            t.start();
            c->execute(sql);
            conn->commit();
            say(QStringLiteral("  %1: %2 rows, %3 s").arg(what).arg(c->rowcount()).arg(t.elapsed() / 1000.0, 0, 'f', 1));
        };
        // Foreign-key and unique checks are turned off for this session only, so the bulk inserts
        // skip those checks.
        c->execute(QStringLiteral("SET SESSION foreign_key_checks = 0"));
        c->execute(QStringLiteral("SET SESSION unique_checks = 0"));
        say(QStringLiteral("building %1: %2 copies, %3 titles, %4 readers, %5 log rows")
                .arg(db).arg(copies).arg(titles).arg(readers).arg(logRows));

        // Locations, staff, reader role and its parameters.
        c->execute(QStringLiteral("INSERT INTO tb_place (id, gcd, oth, share) VALUES "
                                  "('00002','二号馆','',0), ('00003','三号馆','',0), ('00004','四号馆','',0), ('00005','五号馆','',0)"));
        // Staff role 2 gets right 1025 and, two lines on, every location in tb_place, the four
        // inserted above included.
        c->execute(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (2, '流通员', 0)"));
        c->execute(QStringLiteral("INSERT INTO tb_user (username, password, roleid, user_sgn, user_onl) VALUES ('bench', NULL, 2, 1, 0)"));
        c->execute(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, 1025, 1)"));
        c->execute(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) SELECT 2, id, 1 FROM tb_place"));
        c->execute(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '读者', 0)"));
        // Reader role 1 may borrow in every location with limit_cnt 10 for each.
        c->execute(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight (roleid, areaid, allow, limit_cnt) SELECT 1, id, 1, 10 FROM tb_place"));
        c->execute(QStringLiteral("INSERT INTO tb_ReaderRoleActionRight (roleid, rightid, valueset) VALUES "
                                  "(1, 1010, '30'), (1, 1013, '0.10'), (1, 1016, '100'), (1, 1020, '5'), (1, 1027, '0.10'), "
                                  "(1, 1040, '3'), (1, 1060, '0.00'), (1, 1080, '2000')"));
        // The role of the two readers that are compared by their loans: limits
        // far above 300, a price limit that is still checked.
        c->execute(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (2, '多借读者', 0)"));
        // Role 2 gets limit_cnt 1000 for each location, well above the 300 loans of RHEAVY01.
        c->execute(QStringLiteral("INSERT INTO tb_ReaderRoleAreaRight (roleid, areaid, allow, limit_cnt) SELECT 2, id, 1, 1000 FROM tb_place"));
        c->execute(QStringLiteral("INSERT INTO tb_ReaderRoleActionRight (roleid, rightid, valueset) VALUES "
                                  "(2, 1010, '30'), (2, 1013, '0.10'), (2, 1016, '100'), (2, 1020, '1000'), (2, 1027, '0.10'), "
                                  "(2, 1040, '3'), (2, 1060, '0.00'), (2, 1080, '99998')"));
        // The roles and users are committed before the first bulk step.
        conn->commit();

        // Titles are numbered 1 to titles; for seq 1234 the price is 10 + 1234 % 90 = 74 and 1234
        // % 100 = 34, giving '74.34元'.
        step(QStringLiteral("titles"),
             QStringLiteral("INSERT INTO tb_info (bk_id, bk_isbn, bk_name, bk_auth, bk_pric, updatetimes) "
                            "SELECT seq, CONCAT('978', LPAD(seq, 10, '0')), CONCAT('书名', seq), CONCAT('作者', seq % 5000), "
                            "CONCAT(10 + seq % 90, '.', LPAD(seq % 100, 2, '0'), '元'), 0 FROM seq_1_to_%1")
                 .arg(titles));
        // Barcodes are 'B' plus eight digits (seq 42 gives B00000042); bk_id cycles through the
        // titles, so 250,000 titles over a million copies give four copies each; store cycles
        // 00001 to 00005, and every tenth copy gets status 0, the same copies the loan step lends.
        step(QStringLiteral("copies"),
             QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, ipt_tme, user_id) "
                            "SELECT CONCAT('B', LPAD(seq, 8, '0')), 1 + (seq - 1) % %1, CONCAT('I24/', seq % 997), "
                            "CONCAT('0000', 1 + seq % 5), IF(seq % 10 = 0, 0, 1), IF(seq % 1000 = 7, 1, 0), "
                            "NOW() - INTERVAL (seq % 2000) DAY, 'bench' FROM seq_1_to_%2")
                 .arg(titles).arg(copies));
        // Every 97th reader gets rd_state 1; all others get 0.
        step(QStringLiteral("readers"),
             QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over, rd_reg, user_id) "
                            "SELECT CONCAT('R', LPAD(seq, 7, '0')), CONCAT('读者', seq), IF(seq % 97 = 0, 1, 0), 1, 1000.00, "
                            "'2099-12-31', NOW() - INTERVAL (seq % 3000) DAY, 'bench' FROM seq_1_to_%1")
                 .arg(readers));
        // Every tenth copy is on loan; readers whose number is a multiple of 20 are overdue.
        step(QStringLiteral("loans"),
             QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                            "SELECT CONCAT('B', LPAD(seq, 8, '0')), CONCAT('R', LPAD(1 + (seq DIV 10 - 1) % %1, 7, '0')), "
                            "NOW() - INTERVAL (seq % 20) DAY, "
                            "IF((1 + (seq DIV 10 - 1) % %1) % 20 = 0, NOW() - INTERVAL 2 DAY, NOW() + INTERVAL (10 + seq % 20) DAY), "
                            "seq % 3, 'bench' FROM seq_1_to_%2 WHERE seq % 10 = 0")
                 .arg(readers).arg(copies));
        // The compared readers' loans: the first 303 copies numbered 10k+1.
        c->execute(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over, rd_reg, user_id) "
                                  "VALUES ('RHEAVY01', '多借读者', 0, 2, 1000.00, '2099-12-31', NOW(), 'bench'), "
                                  "('RLIGHT01', '少借读者', 0, 2, 1000.00, '2099-12-31', NOW(), 'bench')"));
        // Barcodes 1 + 10 * (seq - 1) run B00000001, B00000011, … B00003021; none is a multiple of
        // ten, so none is already lent; sequence numbers up to 300 go to RHEAVY01 and the last
        // three to RLIGHT01.
        step(QStringLiteral("loans of the compared readers"),
             QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                            "SELECT CONCAT('B', LPAD(1 + 10 * (seq - 1), 8, '0')), IF(seq <= 300, 'RHEAVY01', 'RLIGHT01'), "
                            "NOW() - INTERVAL 1 DAY, NOW() + INTERVAL 29 DAY, 0, 'bench' FROM seq_1_to_303"));
        // Their copies get status 0, the value the copies step gives to the copies it lends.
        c->execute(QStringLiteral("UPDATE tb_bookstore SET status = 0 WHERE barid IN "
                                  "(SELECT zl_id FROM tb_bookborrow WHERE rd_id IN ('RHEAVY01', 'RLIGHT01'))"));
        conn->commit();
        // One copy in a hundred (seq % 100 = 3) is reserved; seq 103 gives reader 1 + 1 % readers,
        // R0000002.
        step(QStringLiteral("reservations"),
             QStringLiteral("INSERT INTO tb_borrowpre (zl_id, zl_kind, rd_id, ctrl_date, start_date, over_date, username) "
                            "SELECT CONCAT('B', LPAD(seq, 8, '0')), 1, CONCAT('R', LPAD(1 + (seq DIV 100) % %1, 7, '0')), "
                            "NOW() - INTERVAL 1 DAY, NULL, NOW() + INTERVAL 2 DAY, 'bench' FROM seq_1_to_%2 WHERE seq % 100 = 3")
                 .arg(readers).arg(copies));
        // ELT picks one of the three log names by seq % 3; times spread over 1,576,800 minutes,
        // that is 1,095 days, and reader and copy cycle by modulo.
        step(QStringLiteral("circulation log"),
             QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                            "SELECT ELT(1 + seq % 3, '借出操作', '续借操作', '归还操作'), NOW() - INTERVAL (seq % 1576800) MINUTE, "
                            "CONCAT('R', LPAD(1 + seq % %1, 7, '0')), CONCAT('B', LPAD(1 + seq % %2, 8, '0')), 1, 'bench' "
                            "FROM seq_1_to_%3")
                 .arg(readers).arg(copies).arg(logRows));
        // There is one charge for every 30 log rows, at least one: 3,000,000 log rows give 100,000
        // charges.
        step(QStringLiteral("charges"),
             QStringLiteral("INSERT INTO tb_account (pay_reason, pay_way, pay_zj, pay_fkj, pay_pcj, rd_id, zl_id, zl_kind, "
                            "bor_date, rtn_date, rel_date, pun_oth, username) "
                            "SELECT '租金或罚金', '扣除押金', 0.10 * (seq % 7), 0.10 * (seq % 3), 0, CONCAT('R', LPAD(1 + seq % %1, 7, '0')), "
                            "CONCAT('B', LPAD(1 + seq % %2, 8, '0')), 1, NOW() - INTERVAL 40 DAY, NOW() - INTERVAL 10 DAY, "
                            "NOW() - INTERVAL (seq % 1000) DAY, '从充值余额中扣款', 'bench' FROM seq_1_to_%3")
                 .arg(readers).arg(copies).arg(std::max<qint64>(1, logRows / 30)));
        // bench_meta is written only after every row, so a build that stops early has no
        // bench_meta, and the next run's probe fails and rebuilds.
        c->execute(QStringLiteral("CREATE TABLE bench_meta (copies BIGINT, readers BIGINT, log_rows BIGINT, version BIGINT)"));
        c->execute(QStringLiteral("INSERT INTO bench_meta VALUES (%s, %s, %s, %s)"), {copies, readers, logRows, kGeneratorVersion});
        conn->commit();
        for (const char *t : {"tb_info", "tb_bookstore", "tb_reader", "tb_bookborrow", "tb_borrowpre", "tb_borrowed", "tb_account"}) {
            // ANALYZE TABLE returns a result set, which is read with fetchall before the next
            // statement runs.
            c->execute(QStringLiteral("ANALYZE TABLE ") + QString::fromLatin1(t));
            c->fetchall();
        }
        // The final counts are read back from the tables, not taken from the sizes asked for.
        say(QStringLiteral("done in %1 s: %2 copies on loan, %3 log rows")
                .arg(all.elapsed() / 1000.0, 0, 'f', 1)
                .arg(scalar(c.get(), QStringLiteral("SELECT count(*) FROM tb_bookborrow")))
                .arg(scalar(c.get(), QStringLiteral("SELECT count(*) FROM tb_borrowed"))));
        conn->close();
    } catch (const DbError &e) {
        std::fprintf(stderr, "bench_library_gen: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
