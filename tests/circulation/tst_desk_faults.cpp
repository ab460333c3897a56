// The circulation desk when the database does not simply answer: a row that
// another session holds locked (the desk waits a few seconds, then refuses
// with nothing written), a scan whose action cannot start (its red row all
// the same), and a commit whose answer is lost while the server restarts or
// stays away (the outcome read once the server is back, or unknown after the
// bound). The times measured are printed for the record.
#include "circ_fixture.h"
#include "circulation/desk_action.h"
#include "circulation/w_borrow.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "faultyconnection.h"
#include "ownserver.h"
#include "testmaincontext.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace circtest;
using vktest::FaultyConnection;

namespace {

const QColor kRed(255, 0, 0);
const QString kBusy = QStringLiteral("该书籍或读者正被其他操作占用，请稍后重试！");

// Points the test database support (VK_TEST_DB_*) at another server while it lives.
class ServerEnvironment {
public:
    explicit ServerEnvironment(const DbConnectParams &p) {
        set("VK_TEST_DB_HOST", p.host);
        set("VK_TEST_DB_PORT", p.port);
        set("VK_TEST_DB_USER", p.user);
        set("VK_TEST_DB_PASSWORD", p.password);
    }
    ~ServerEnvironment() {
        for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it)
            qputenv(it.key().constData(), it.value());
    }

private:
    void set(const char *name, const QString &value) {
        m_saved.insert(name, qgetenv(name));
        qputenv(name, value.toUtf8());
    }
    QMap<QByteArray, QByteArray> m_saved;
};

DeskActionRequest lending(const QString &barcode) {
    DeskActionRequest req;
    req.op = DeskOp::Borrow;
    req.reader = QStringLiteral("R1");
    req.barcode = barcode;
    req.kindText = QStringLiteral("书籍");
    req.userName = QStringLiteral("desk");
    req.gcdId = QStringLiteral("00001");
    return req;
}

}  // namespace

class tst_desk_faults : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Library> lib;
    QList<MsgBoxRecord> boxes;
    std::unique_ptr<vktest::TestMainContext> ctx;
    w_borrow *desk = nullptr;
    qint64 clock = 0;

    void makeDesk(bool longConnection = false) {
        ctx.reset();
        auto ms = std::make_shared<MSSQL>(lib->db().settings(longConnection));
        ctx = std::make_unique<vktest::TestMainContext>(ms, QStringLiteral("desk"));
        if (longConnection)
            ctx->main_connector = ms->Conn();
        desk = new w_borrow(ctx.get());
        ctx->embedded_borrow = desk;
    }
    void setMode(DeskOp op) {
        desk->show_readerFrame(false);
        desk->CirculationTitle = deskOpTitle(op);
    }
    // Every entry comes a second after the one before, as a clerk's would.
    void type(QLineEdit *field, const QString &text) {
        clock += 1000;
        InputClock::setOverride(clock);
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    void scan(const QString &barcode) { type(desk->ui.lineEdit_barCodeIpt, barcode); }
    int rows() const { return desk->ui.tableWidget->rowCount(); }
    QString cell(int row, int col) const {
        const QTableWidgetItem *i = desk->ui.tableWidget->item(row, col);
        return i ? i->text() : QStringLiteral("<none>");
    }
    QColor colour(int row) const { return desk->ui.tableWidget->item(row, 0)->foreground().color(); }
    // A loan relative to the server's own clock (the desk does not pin it).
    void loan(const QString &bar, const QString &rd) {
        lib->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                 "VALUES (%s, %s, DATE_ADD(NOW(), INTERVAL -3 DAY), DATE_ADD(NOW(), INTERVAL 10 DAY), 0, 'desk')"),
                  {bar, rd});
        lib->exec(QStringLiteral("UPDATE tb_bookstore SET status = 0, share_gcd = NULL WHERE barid = %s"), {bar});
    }
    // What a lending, renewal or return could have written.
    QString written() {
        return lib->text(QStringLiteral(
            "SELECT CONCAT((SELECT COUNT(*) FROM tb_bookborrow), '/', (SELECT COALESCE(SUM(cont_cnt), 0) FROM tb_bookborrow), "
            "'/', (SELECT COUNT(*) FROM tb_borrowed), '/', (SELECT COUNT(*) FROM tb_account), '/', "
            "(SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'), '/', (SELECT status FROM tb_bookstore WHERE barid = 'B1'))"));
    }

private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toLocal8Bit());
        lib = std::make_unique<Library>(QStringLiteral("deskfaults"));
        setCirculationPrompter(std::make_shared<ScriptedPrompter>());
    }
    void cleanupTestCase() {
        ctx.reset();
        setCirculationPrompter(nullptr);
        msgBox::clearRecorder();
        lib.reset();
    }
    void init() {
        lib->reset();
        boxes.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
        clock = 1000000;
        InputClock::setOverride(clock);
        WorkDate::setOverride(kToday);
        makeDesk();
    }
    void cleanup() {
        InputClock::clearOverride();
        setDeskCheckBound(std::chrono::milliseconds(0));
        ctx.reset();
    }

    // Another session holds the row that the action must lock (the copy's,
    // the loan's or the reader's): the desk waits its few seconds, far less
    // than the server's own 50, then refuses in the clerk's words with a red
    // row and a box; nothing is written, and once the row is free the same
    // scan goes through.
    void heldRowRefusedWithinTheBound_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("lockSql");
        QTest::newRow("lending, the copy held") << int(DeskOp::Borrow)
                                                << "SELECT barid FROM tb_bookstore WHERE barid = 'B1' FOR UPDATE";
        QTest::newRow("renewal, the loan held") << int(DeskOp::Renew)
                                                << "SELECT zl_id FROM tb_bookborrow WHERE zl_id = 'B1' FOR UPDATE";
        QTest::newRow("return, the reader held") << int(DeskOp::Return)
                                                 << "SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE";
    }
    void heldRowRefusedWithinTheBound() {
        QFETCH(int, op);
        QFETCH(QString, lockSql);
        if (DeskOp(op) != DeskOp::Borrow)
            loan(QStringLiteral("B1"), QStringLiteral("R1"));
        setMode(DeskOp(op));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const QString unchanged = written();

        auto holder = lib->db().openRaw();
        auto held = holder->cursor();
        held->execute(lockSql);
        QCOMPARE(held->fetchall().size(), 1);
        QElapsedTimer waited;
        waited.start();
        scan(QStringLiteral("B1"));
        const qint64 ms = waited.elapsed();
        qInfo("%s: refused after %lld ms", qPrintable(deskOpTitle(DeskOp(op))), ms);
        // It waited for the lock (so the row was held), and not for the server's 50 s.
        QVERIFY2(ms >= (kLockWaitSeconds - 1) * 1000 && ms < 45000, qPrintable(QString::number(ms)));
        QCOMPARE(rows(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(colour(0), kRed);
        QCOMPARE(cell(0, 2), deskOpTitle(DeskOp(op)));
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        QCOMPARE(cell(0, 6), kBusy);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, kBusy);
        holder->rollback();
        QCOMPARE(written(), unchanged);

        scan(QStringLiteral("B1"));
        QCOMPARE(rows(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QVERIFY(written() != unchanged);
        holder->close();
    }

    // A scan whose action cannot start, on a short connection that cannot be
    // opened or on a long one that is gone: one red row for it, nothing
    // written; the next scan works (a long connection's failure has dropped
    // the desk to short connections).
    void failedStartLeavesARow_data() {
        QTest::addColumn<bool>("longConnection");
        QTest::newRow("short connection") << false;
        QTest::newRow("long connection") << true;
    }
    void failedStartLeavesARow() {
        QFETCH(bool, longConnection);
        makeDesk(longConnection);
        setMode(DeskOp::Borrow);
        desk->ui.checkBox_showMsg->setChecked(false);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const QString unchanged = written();
        const int port = desk->main_ms->port;
        if (longConnection)
            desk->main_ms->connect->close();
        else
            desk->main_ms->port = 1;   // nothing listens there

        scan(QStringLiteral("B1"));
        QCOMPARE(rows(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(colour(0), kRed);
        QCOMPARE(cell(0, 2), QStringLiteral("借出操作"));
        QCOMPARE(cell(0, 3), QStringLiteral("书籍"));
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        const QString words = QStringLiteral("数据库连接失败，本次借出没有执行，可以重新操作！");
        QVERIFY2(cell(0, 6).startsWith(words) && cell(0, 6).size() > words.size(), qPrintable(cell(0, 6)));
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！"));
        QCOMPARE(written(), unchanged);
        // The short connection's failure is also shown in its box, as any
        // failed connection is; the long one's falls back without a box.
        QCOMPARE(boxes.size(), longConnection ? 0 : 1);
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->text(), QStringLiteral("B1"));

        desk->main_ms->port = port;
        QCOMPARE(desk->main_ms->LongConnection, false);
        scan(QStringLiteral("B1"));
        QCOMPARE(rows(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
    }

    // The commit's answer is lost and the server goes down with it; the
    // re-check finds no server at first and tries again until the server is
    // back, then reads the outcome: the loan, which the server committed. (The
    // test lengthens the bound: how long the restart takes on a loaded machine
    // is no part of what is tested.)
    void lostCommitAnswerWhileTheServerRestarts() {
        if (!vktest::OwnServer::available())
            QSKIP("no MariaDB server program here to start a second private server");
        vktest::OwnServer server(QStringLiteral(VK_BUILD_DIR "/testdb-restart-desk"), QStringLiteral("vktest-restart"));
        const QString failed = server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        {
            const ServerEnvironment onTheSecondServer(server.params());
            Library restarting(QStringLiteral("deskrestart"));
            MSSQL ms(restarting.db().settings());
            auto real = ms.Conn();
            FaultyConnection conn(real, FaultyConnection::Commit::LostAfterCommit);
            QString stopped;
            conn.afterCommit = [&] {
                stopped = server.stop();
                server.startInBackground();
            };
            setDeskCheckBound(std::chrono::minutes(5));
            QElapsedTimer t;
            t.start();
            auto cursor = conn.cursor();
            const DeskActionOutcome out = runDeskAction(&ms, &conn, cursor.get(), lending(QStringLiteral("B1")));
            const qint64 elapsed = t.elapsed();
            const QString restarted = server.finishStart();
            qInfo("restarting server: outcome %s after %lld ms", out.outcomeUnknown ? "unknown" : out.ok ? "lent" : "not lent",
                  elapsed);
            QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
            QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
            QVERIFY(out.commitFailed);
            QVERIFY2(!out.outcomeUnknown, qPrintable(out.text));
            QVERIFY2(out.ok, qPrintable(out.text));
            // The library's own checker went with the server's first run.
            auto check = restarting.db().openRaw();
            auto cur = check->cursor();
            cur->execute(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1' AND rd_id = 'R1'"));
            QCOMPARE(cur->fetchall(), (DbRows{{qint64(1)}}));
            check->close();
            real->close();
        }
        WorkDate::setOverride(kToday);   // the second library's end cleared it
    }

    // A server that stays away: the re-check tries until its bound of about
    // ten seconds is spent, then answers that the outcome is unknown.
    void lostCommitAnswerAndNoServer() {
        MSSQL ms(lib->db().settings());
        auto real = ms.Conn();
        FaultyConnection conn(real, FaultyConnection::Commit::LostAfterCommit);
        conn.afterCommit = [&] { ms.port = 1; };   // nothing listens there
        QElapsedTimer t;
        t.start();
        auto cursor = conn.cursor();
        const DeskActionOutcome out = runDeskAction(&ms, &conn, cursor.get(), lending(QStringLiteral("B1")));
        const qint64 elapsed = t.elapsed();
        qInfo("no server: outcome %s after %lld ms", out.outcomeUnknown ? "unknown" : "known", elapsed);
        QVERIFY(out.commitFailed);
        QVERIFY(out.outcomeUnknown);
        QVERIFY(!out.ok);
        QVERIFY2(elapsed >= 9000 && elapsed < 60000, qPrintable(QString::number(elapsed)));
        real->close();
    }
};

QTEST_MAIN(tst_desk_faults)
#include "tst_desk_faults.moc"
