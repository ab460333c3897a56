// Slow work at the desk and inside the windows that the desk and its pages
// open: the desk's own lending, renewal and return, its reader look-up before
// its pick list, a return or renewal in the reader's loans dialog, a return
// from the current-loans list and its recount, and a refund in its account
// dialog, each waiting for a row or a table that another desk holds until
// the server shows it waiting and its busy notice is up. The work shows the
// notice in its own words; the notice is gone before the box or pick list
// that follows, and once the work is done the window takes keys (through the
// window system) and clicks again. A commit that the server holds back past
// the lock wait is told as a lock.
#include "circ_fixture.h"
#include "circulation/w_als_borrow_reader.h"
#include "circulation/w_borrow.h"
#include "circulation/w_inbox_Reader_Recharge.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "dictionary/w_PageList_Analysis_borrow.h"
#include "faultyconnection.h"
#include "ownserver.h"
#include "widgets/w_select_Dialog.h"
#include "testmaincontext.h"
#include "widgets/dialogseam.h"
#include "widgets/process_status.h"
#include "widgets/w_PageListBase.h"

#include <QLabel>
#include <QMutex>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace circtest;

namespace {

// The words of the busy notice as it is drawn.
QString noticeWords(const QDialog *notice) {
    const QList<QLabel *> labels = notice->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text().section(QLatin1Char(' '), 1);
}

// What the busy notice said while this lives: its words each time it came
// up, and each time that it was drawn with other words while up (work inside
// work has its own words on the notice that is up). Other calls of the same
// click add theirs when a loaded machine makes them slow: a case looks for
// the words of the work it watches among them. Read from any thread.
class NoticeTexts : public QObject {
public:
    NoticeTexts() { qApp->installEventFilter(this); }
    ~NoticeTexts() override { qApp->removeEventFilter(this); }
    QStringList shown() const {
        const QMutexLocker lock(&m_mutex);
        return m_shown;
    }
    bool hasShown(const QString &words) const { return shown().contains(words); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        QDialog *notice = busyNoticeWindow();
        if (!notice)
            return false;
        const bool cameUp = event->type() == QEvent::Show && watched == notice;
        const bool drawn = event->type() == QEvent::Paint && watched->parent() == notice && notice->isVisible();
        if (cameUp || drawn) {
            const QString words = noticeWords(notice);
            const QMutexLocker lock(&m_mutex);
            if (cameUp || m_shown.isEmpty() || m_shown.last() != words)
                m_shown << words;
        }
        return false;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_shown;
};

// Lets another desk's hold go, from a thread of its own, once the work that
// the case watches waits for it: once the server shows a session of the
// library waiting for a lock (a row lock: its transaction in LOCK WAIT; a
// table lock: its state in the process list) and the busy notice has come up
// in the work's words. So the work is seen waiting, long enough for its
// notice, however slowly a loaded machine runs; no timer decides. letGo()
// (or the end) lets go at once, whatever was seen.
class LetGoOnceWaited {
public:
    LetGoOnceWaited(const vktest::TestDb &db, std::function<void()> release)
        : m_dbName(db.name()), m_watcher(db.openRaw()), m_release(std::move(release)) {}
    ~LetGoOnceWaited() { letGo(); }
    LetGoOnceWaited(const LetGoOnceWaited &) = delete;
    LetGoOnceWaited &operator=(const LetGoOnceWaited &) = delete;

    void start(const NoticeTexts &notices, const QString &words) {
        m_thread = std::thread([this, &notices, words] {
            try {
                while (!m_stop) {
                    if (!m_sawWait)
                        m_sawWait = lockWaitSeen();
                    if (m_sawWait && notices.hasShown(words))
                        break;
                    // The server renews what INNODB_TRX shows only when
                    // nobody has read it for 100 ms.
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            } catch (const std::exception &e) {
                qWarning("watching for the lock wait failed: %s", e.what());
            }
            m_release();
        });
    }
    void letGo() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_release();
        if (m_watcher) {
            try {
                m_watcher->close();
            } catch (...) {
            }
            m_watcher.reset();
        }
    }
    // Whether a session of the library was seen waiting for a lock.
    bool sawWait() const { return m_sawWait; }

private:
    bool lockWaitSeen() {
        auto cur = m_watcher->cursor();
        cur->execute(QStringLiteral(
                         "SELECT COUNT(*) FROM information_schema.PROCESSLIST p"
                         " LEFT JOIN information_schema.INNODB_TRX t ON t.trx_mysql_thread_id = p.ID"
                         " WHERE p.DB = %s AND p.ID <> CONNECTION_ID()"
                         " AND (t.trx_state = 'LOCK WAIT' OR p.STATE LIKE 'Waiting for table%')"),
                     {m_dbName});
        const bool seen = cur->fetchall().value(0).value(0).toLongLong() > 0;
        m_watcher->rollback();
        return seen;
    }

    QString m_dbName;
    std::shared_ptr<DbConnection> m_watcher;
    std::function<void()> m_release;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_sawWait{false};
    std::thread m_thread;
};

// A row that another desk holds, let go once the work waits for it.
class RowHeldUntilWaited {
public:
    RowHeldUntilWaited(vktest::TestDb &db, const QString &lockSql)
        : m_held(db, lockSql), m_letGo(db, [this] { m_held.release(); }) {}
    qsizetype count() const { return m_held.count(); }
    void start(const NoticeTexts &notices, const QString &words) { m_letGo.start(notices, words); }
    void letGo() { m_letGo.letGo(); }
    bool sawWait() const { return m_letGo.sawWait(); }

private:
    vktest::HeldRows m_held;
    LetGoOnceWaited m_letGo;   // ends first: the thread is done before the rows go
};

// A table that another desk holds locked (LOCK TABLES ... WRITE: every read
// of it waits), let go once the work waits for it.
class TableHeldUntilWaited {
public:
    TableHeldUntilWaited(vktest::TestDb &db, const QString &table)
        : m_conn(db.openRaw()), m_letGo(db, [this] { unlock(); }) {
        auto cur = m_conn->cursor();
        cur->execute(QStringLiteral("SET SESSION lock_wait_timeout = 5"));
        cur->execute(QStringLiteral("LOCK TABLES ") + table + QStringLiteral(" WRITE"));
    }
    void start(const NoticeTexts &notices, const QString &words) { m_letGo.start(notices, words); }
    void letGo() { m_letGo.letGo(); }
    bool sawWait() const { return m_letGo.sawWait(); }

private:
    void unlock() {
        if (!m_conn)
            return;
        try {
            m_conn->cursor()->execute(QStringLiteral("UNLOCK TABLES"));
            m_conn->close();
        } catch (...) {
        }
        m_conn.reset();
    }
    std::shared_ptr<DbConnection> m_conn;
    LetGoOnceWaited m_letGo;   // ends first: the thread is done before the table goes
};

// A connection whose commit the server holds back: just before it commits,
// another session takes the global read lock (which every commit waits for)
// and keeps it until the commit has ended. The lock is the whole server's:
// only on a server of the case's own.
class CommitsHeldBack : public vktest::FaultyConnection {
public:
    CommitsHeldBack(std::shared_ptr<DbConnection> real, const vktest::TestDb &db)
        : FaultyConnection(std::move(real), Commit::Normal), m_db(db) {}
    void commit() override {
        const std::shared_ptr<DbConnection> other = m_db.openRaw();
        other->cursor()->execute(QStringLiteral("SET SESSION lock_wait_timeout = 5"));
        other->cursor()->execute(QStringLiteral("FLUSH TABLES WITH READ LOCK"));
        struct Unlock {
            std::shared_ptr<DbConnection> c;
            ~Unlock() {
                try {
                    c->cursor()->execute(QStringLiteral("UNLOCK TABLES"));
                    c->close();
                } catch (...) {
                }
            }
        } unlock{other};
        FaultyConnection::commit();
    }

private:
    const vktest::TestDb &m_db;
};

bool noticeUp() {
    return busyNoticeWindow() && busyNoticeWindow()->isVisible();
}

// One key typed into the window, as the window system hands it on.
void typeInto(QWidget *window, Qt::Key key, const QString &text = QString()) {
    QWindow *handle = window->window()->windowHandle();
    QTest::sendKeyEvent(QTest::Press, handle, key, text, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, handle, key, text, Qt::NoModifier);
}

}  // namespace

class tst_desk_slowwork : public QObject {
    Q_OBJECT

    std::unique_ptr<OwnHome> home;
    std::unique_ptr<Library> lib;
    std::shared_ptr<ScriptedPrompter> prompter;
    QList<MsgBoxRecord> boxes;
    std::unique_ptr<vktest::TestMainContext> ctx;
    w_borrow *desk = nullptr;

    // The desk in the main window, on the library given.
    void makeDesk(Library &on) {
        ctx.reset();
        auto ms = std::make_shared<MSSQL>(on.db().settings());
        ctx = std::make_unique<vktest::TestMainContext>(ms, QStringLiteral("desk"));
        desk = new w_borrow(ctx.get());
        ctx->embedded_borrow = desk;
        ctx->resize(1103, 845);
        ctx->show();
    }

    QString cell(int row, int column) const {
        const QTableWidgetItem *item = desk->ui.tableWidget->item(row, column);
        return item ? item->text() : QString();
    }

private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        home = std::make_unique<OwnHome>();
        lib = std::make_unique<Library>(QStringLiteral("slowwork"));
    }
    void cleanupTestCase() {
        ctx.reset();
        setCirculationPrompter(nullptr);
        msgBox::clearRecorder();
        lib.reset();
    }
    void init() {
        lib->reset();
        prompter = std::make_shared<ScriptedPrompter>();
        setCirculationPrompter(prompter);
        boxes.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
        makeDesk(*lib);
        QVERIFY(QTest::qWaitForWindowExposed(ctx.get()));
    }
    void cleanup() {
        dialogseam::clearRunner();
        ctx.reset();
    }

    // The reader's loans dialog, run for real: its return or renewal waits
    // for the held row behind the notice that names it; afterwards the
    // dialog's filter takes typed keys and Escape closes it.
    void loansDialogListensAfterSlowWork_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lockSql");
        QTest::addColumn<QString>("notice");
        QTest::newRow("return, the reader held")
            << "归还操作" << "SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE" << "正在归还，请稍候...";
        QTest::newRow("renewal, the loan held")
            << "续借操作" << "SELECT zl_id FROM tb_bookborrow WHERE zl_id = 'B1' FOR UPDATE" << "正在续借，请稍候...";
    }
    void loansDialogListensAfterSlowWork() {
        QFETCH(QString, title);
        QFETCH(QString, lockSql);
        QFETCH(QString, notice);
        lib->addLoanByServerClock(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        desk->CirculationTitle = title;
        desk->show_readerFrame(false);
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));

        NoticeTexts notices;
        RowHeldUntilWaited held(lib->db(), lockSql);
        QCOMPARE(held.count(), 1);
        // The notice ends with the action's database work, before its box.
        bool upAtBox = true;
        QString boxText;
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            boxes << r;
            boxText = r.text;
            upAtBox = noticeUp();
        });
        bool upAfter = true, guardAfter = true, closedByEscape = false;
        QString filterAfter;
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<w_als_borrow_reader *>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            QTimer::singleShot(0, dlg, [&, dlg] {
                QPushButton *action =
                    title == QStringLiteral("归还操作") ? dlg->ui.pushButton_return : dlg->ui.pushButton_renew;
                held.start(notices, notice);
                QTest::mouseClick(action, Qt::LeftButton);
                upAfter = noticeUp();
                guardAfter = BusyInputGuard::active();
                dlg->ui.lineEdit_Filter->setFocus();
                typeInto(dlg, Qt::Key_B, QStringLiteral("b"));
                typeInto(dlg, Qt::Key_1, QStringLiteral("1"));
                filterAfter = dlg->ui.lineEdit_Filter->text();
                typeInto(dlg, Qt::Key_Escape);
                closedByEscape = !dlg->isVisible();
                if (!closedByEscape)
                    dlg->reject();   // a deaf dialog: end it so that the test goes on
            });
            return dlg->exec();
        });
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        held.letGo();
        QVERIFY(held.sawWait());   // the action waited for the held row
        QVERIFY(!upAfter);
        QVERIFY(!guardAfter);
        QCOMPARE(boxText, title == QStringLiteral("归还操作") ? QStringLiteral("归还成功") : QStringLiteral("续借成功"));
        QVERIFY(!upAtBox);
        QCOMPARE(filterAfter, QStringLiteral("b1"));
        QVERIFY(closedByEscape);
        QVERIFY2(notices.hasShown(notice), qPrintable(notices.shown().join(u'|')));
        QVERIFY(!noticeUp());
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 2), title);
        // The desk takes keys again too.
        desk->ui.lineEdit_barCodeIpt->setFocus();
        typeInto(desk, Qt::Key_X, QStringLiteral("x"));
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->text(), QStringLiteral("x"));
    }

    // The current-loans list: the return waits behind its notice; then the
    // list takes keys in its search field.
    void currentLoansListensAfterSlowWork() {
        lib->addLoanByServerClock(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        auto *page = new w_PageList_Analysis_borrow(ctx.get());
        page->resize(900, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QTableWidget *t = page->win_PageListBase->ui.tableWidget;
        QCOMPARE(t->rowCount(), 1);
        t->selectRow(0);
        NoticeTexts notices;
        RowHeldUntilWaited held(lib->db(), QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE"));
        const QString words = QStringLiteral("正在归还，请稍候...");
        held.start(notices, words);
        QTest::mouseClick(page->ui.pushButton_return, Qt::LeftButton);
        held.letGo();
        QVERIFY(held.sawWait());
        QVERIFY2(notices.hasShown(words), qPrintable(notices.shown().join(u'|')));
        QVERIFY(!noticeUp());
        QVERIFY(!BusyInputGuard::active());
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QCOMPARE(boxes.last().text, QStringLiteral("归还成功"));
        QLineEdit *search = page->ui.lineEdit_whereStr;
        search->setFocus();
        typeInto(page, Qt::Key_Z, QStringLiteral("z"));
        QCOMPARE(search->text(), QStringLiteral("z"));
        delete page;
    }

    // The current-loans list's recount after a return waits for the loans
    // table that another desk holds: it shows a notice of its own (the
    // return's is gone by then) and ends it; the list takes keys afterwards.
    void currentLoansRecountShowsItsNotice() {
        lib->addLoanByServerClock(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        lib->addLoanByServerClock(QStringLiteral("B2"), QStringLiteral("R2"), -3, 10);
        auto *page = new w_PageList_Analysis_borrow(ctx.get());
        page->resize(900, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QTableWidget *t = page->win_PageListBase->ui.tableWidget;
        QCOMPARE(t->rowCount(), 2);
        t->selectRow(0);
        NoticeTexts notices;
        std::unique_ptr<TableHeldUntilWaited> held;
        const QString words = QStringLiteral("正在查询，请稍候...");
        bool upAtBox = true;
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            boxes << r;
            if (r.text != QStringLiteral("归还成功"))
                return;
            upAtBox = noticeUp();
            // The return is committed; the recount that follows waits.
            held = std::make_unique<TableHeldUntilWaited>(lib->db(), QStringLiteral("tb_bookborrow"));
            held->start(notices, words);
        });
        QTest::mouseClick(page->ui.pushButton_return, Qt::LeftButton);
        QVERIFY(held);
        held->letGo();
        QVERIFY(held->sawWait());
        QVERIFY(!upAtBox);
        QVERIFY2(notices.hasShown(words), qPrintable(notices.shown().join(u'|')));
        QVERIFY(!noticeUp());
        QVERIFY(!BusyInputGuard::active());
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 1);
        QCOMPARE(t->rowCount(), 1);
        QLineEdit *search = page->ui.lineEdit_whereStr;
        search->setFocus();
        typeInto(page, Qt::Key_Z, QStringLiteral("z"));
        QCOMPARE(search->text(), QStringLiteral("z"));
        delete page;
    }

    // The desk's own lending, renewal and return, waiting for a row another
    // desk holds, show the notice in the action's words, and it is gone once
    // the action is done.
    void deskActionNoticeNamesTheAction_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lockSql");
        QTest::addColumn<QString>("notice");
        QTest::newRow("lending, the reader held")
            << "借出操作" << "SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE" << "正在借出，请稍候...";
        QTest::newRow("renewal, the loan held")
            << "续借操作" << "SELECT zl_id FROM tb_bookborrow WHERE zl_id = 'B1' FOR UPDATE" << "正在续借，请稍候...";
        QTest::newRow("return, the reader held")
            << "归还操作" << "SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE" << "正在归还，请稍候...";
    }
    void deskActionNoticeNamesTheAction() {
        QFETCH(QString, title);
        QFETCH(QString, lockSql);
        QFETCH(QString, notice);
        if (title != QStringLiteral("借出操作"))
            lib->addLoanByServerClock(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        desk->CirculationTitle = title;
        desk->show_readerFrame(false);
        desk->ui.checkBox_showMsg->setChecked(false);
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        NoticeTexts notices;
        RowHeldUntilWaited held(lib->db(), lockSql);
        QCOMPARE(held.count(), 1);
        desk->ui.lineEdit_barCodeIpt->setText(QStringLiteral("B1"));
        held.start(notices, notice);
        desk->on_barCodeIpt_Return_Pressed();
        held.letGo();
        QVERIFY(held.sawWait());
        QVERIFY2(notices.hasShown(notice), qPrintable(notices.shown().join(u'|')));
        QVERIFY(!noticeUp());
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 2), title);
    }

    // A look-up by telephone that two readers share waits for the readers'
    // table that another desk holds: its notice is gone before the pick list
    // shows, and the reader picked is read and shown.
    void lookUpNoticeEndsBeforePickList() {
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_tele = '13800000000' WHERE rd_id IN ('R1', 'R2')"));
        desk->CirculationTitle = QStringLiteral("借出操作");
        desk->show_readerFrame(false);
        NoticeTexts notices;
        TableHeldUntilWaited held(lib->db(), QStringLiteral("tb_reader"));
        const QString words = QStringLiteral("正在获取读者信息，请稍候...");
        bool upAtPick = true;
        QStringList shownAtPick;
        dialogseam::setRunner([&](QDialog *d) {
            auto *pick = qobject_cast<w_select_Dialog *>(d);
            if (!pick)
                return int(QDialog::Rejected);
            upAtPick = noticeUp();
            shownAtPick = notices.shown();
            for (int r = 0; r < pick->ui.tableWidget->rowCount(); ++r)
                if (pick->ui.tableWidget->item(r, 0)->text() == QLatin1String("R2"))
                    pick->ui.tableWidget->setCurrentCell(r, 0);
            pick->uf_confirm();
            return pick->result();
        });
        desk->ui.lineEdit_tele->setText(QStringLiteral("13800000000"));
        held.start(notices, words);
        desk->on_tele_Return_Pressed();
        held.letGo();
        QVERIFY(held.sawWait());
        QVERIFY2(shownAtPick.contains(words), qPrintable(shownAtPick.join(u'|')));
        QVERIFY(!upAtPick);
        QVERIFY(!noticeUp());
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));
    }

    // A refund in its account dialog, run for real: the write waits behind
    // "正在退款，请稍候..." for the reader's row that another desk holds, and
    // finds the balance, which that desk lowered, no longer covering it: the
    // refusal puts the focus back on the amount, and the keys the clerk then
    // types through the window system reach it; Enter refunds the amount
    // typed. The desk's row is there when the dialog says it succeeded, and
    // the desk takes keys afterwards.
    void accountDialogListensAfterSlowWork() {
        desk->CirculationTitle = QStringLiteral("读者操作");
        desk->show_readerFrame(true);
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        NoticeTexts notices;
        int rowsAtTheBox = -1;
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            boxes << r;
            if (r.text == QStringLiteral("读者退款成功！"))
                rowsAtTheBox = desk->ui.tableWidget->rowCount();
        });
        std::unique_ptr<RowHeldUntilWaited> held;
        const QString words = QStringLiteral("正在退款，请稍候...");
        QString refused, typedAfter;
        bool upAfter = true, guardAfter = true, accepted = false;
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = dynamic_cast<w_inbox_reader_Recharge *>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            QTimer::singleShot(0, dlg, [&, dlg] {
                QCOMPARE(dlg->ui.numberEntry_amount->text(), QStringLiteral("100.00"));
                dlg->ui.numberEntry_amount->setText(QStringLiteral("50"));
                lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = 10.00 WHERE rd_id = 'R1'"));
                held = std::make_unique<RowHeldUntilWaited>(
                    lib->db(), QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE"));
                held->start(notices, words);
                QTest::mouseClick(dlg->ui.pushButton_ok, Qt::LeftButton);
                refused = boxes.isEmpty() ? QString() : boxes.last().text;
                upAfter = noticeUp();
                guardAfter = BusyInputGuard::active();
                typeInto(dlg, Qt::Key_7, QStringLiteral("7"));
                typedAfter = dlg->ui.numberEntry_amount->text();
                typeInto(dlg, Qt::Key_Return, QStringLiteral("\r"));
                accepted = !dlg->isVisible();
                if (!accepted)
                    dlg->reject();   // a deaf dialog: end it so that the test goes on
            });
            return dlg->exec();
        });
        QTest::mouseClick(desk->ui.toolButton_refund, Qt::LeftButton);
        QVERIFY(held);
        held->letGo();
        QVERIFY(held->sawWait());
        QCOMPARE(refused, QStringLiteral("退款金额不能大于当前余额！"));
        QVERIFY2(notices.hasShown(words), qPrintable(notices.shown().join(u'|')));
        QVERIFY(!upAfter);
        QVERIFY(!guardAfter);
        QCOMPARE(typedAfter, QStringLiteral("7"));
        QVERIFY(accepted);
        QVERIFY(!noticeUp());
        QVERIFY(!BusyInputGuard::active());
        QCOMPARE(rowsAtTheBox, 1);
        QCOMPARE(cell(0, 6), QStringLiteral("编号为R1的读者退款成功！退款了7.00元，退款前余额为10.00元，退款后余额为3.00元！"));
        desk->ui.lineEdit_ReaderID->setFocus();
        desk->ui.lineEdit_ReaderID->clear();
        typeInto(desk, Qt::Key_R, QStringLiteral("r"));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("r"));
    }

    // A lending whose commit the server holds back past the lock wait (every
    // commit blocked by another session's global read lock): the desk names
    // a lock, as for a held row, not a lost connection; nothing is lent. The
    // global read lock holds back every write of its server: the case runs
    // on a server of its own, so that the tests beside it never wait for it.
    void commitHeldBackIsALock() {
        if (!vktest::OwnServer::available())
            QSKIP("no MariaDB server program here to start a second private server");
        vktest::OwnServer server(QStringLiteral(VK_BUILD_DIR "/testdb-heldcommit"), QStringLiteral("vktest-heldcommit"));
        const QString failed = server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const vktest::OwnServerEnvironment onTheOwnServer(server.params());
        Library own(QStringLiteral("heldcommit"));
        struct EndDesk {
            tst_desk_slowwork *t;
            ~EndDesk() {
                t->ctx.reset();   // the desk's sessions end before its library
                WorkDate::setOverride(kToday);   // the library's end cleared it
            }
        } endDesk{this};
        makeDesk(own);
        desk->CirculationTitle = QStringLiteral("借出操作");
        desk->show_readerFrame(false);
        desk->ui.checkBox_showMsg->setChecked(true);
        MSSQL *ms = desk->main_ms.get();
        ms->LongConnection = true;
        ms->lockWaitSeconds = 1;
        ms->connect = std::make_shared<CommitsHeldBack>(ms->GetConnect(), own.db());
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        desk->ui.lineEdit_barCodeIpt->setText(QStringLiteral("B1"));
        desk->on_barCodeIpt_Return_Pressed();
        ms->lockWaitSeconds = kLockWaitSeconds;
        const QString words = QStringLiteral("该书籍或读者正被其他操作占用，请稍后重试！");
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(cell(0, 6), words);
        QCOMPARE(boxes.last().text, words);
        QCOMPARE(ctx->statusMessages.last(), words);
        QCOMPARE(own.scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QCOMPARE(own.scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")), 0);
    }
};

QTEST_MAIN(tst_desk_slowwork)
#include "tst_desk_slowwork.moc"
