// Slow work at the desk and inside the windows that the desk and its pages
// open: the desk's own lending, renewal and return, its reader look-up before
// its pick list, a return or renewal in the reader's loans dialog, a return
// from the current-loans list and its recount, and a refund in its account
// dialog, each waiting 1.5 s for a row or a table that another desk holds.
// The work shows the busy notice in its own words; the notice is gone before
// the box or pick list that follows, and once the work is done the window
// takes keys (through the window system) and clicks again. A commit that the
// server holds back past the lock wait is told as a lock.
#include "circ_fixture.h"
#include "circulation/w_als_borrow_reader.h"
#include "circulation/w_borrow.h"
#include "circulation/w_inbox_Reader_Recharge.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "dictionary/w_PageList_Analysis_borrow.h"
#include "faultyconnection.h"
#include "widgets/w_select_Dialog.h"
#include "testmaincontext.h"
#include "widgets/dialogseam.h"
#include "widgets/process_status.h"
#include "widgets/w_PageListBase.h"

#include <QLabel>
#include <QtTest>
#include <chrono>
#include <thread>

using namespace circtest;

namespace {

constexpr std::chrono::milliseconds kHeld{1500};

// A row that another desk holds, let go by a thread of its own after kHeld.
class RowHeldAWhile {
public:
    RowHeldAWhile(vktest::TestDb &db, const QString &lockSql) : m_held(db, lockSql) {}
    ~RowHeldAWhile() { letGo(); }
    qsizetype count() const { return m_held.count(); }
    void start() {
        m_thread = std::thread([this] {
            std::this_thread::sleep_for(kHeld);
            m_held.release();
        });
    }
    void letGo() {
        if (m_thread.joinable())
            m_thread.join();
        m_held.release();
    }

private:
    vktest::HeldRows m_held;
    std::thread m_thread;
};

// A table that another desk holds locked (LOCK TABLES ... WRITE: every read
// of it waits), let go by a thread of its own after kHeld.
class TableHeldAWhile {
public:
    TableHeldAWhile(vktest::TestDb &db, const QString &table) : m_conn(db.openRaw()) {
        auto cur = m_conn->cursor();
        cur->execute(QStringLiteral("SET SESSION lock_wait_timeout = 5"));
        cur->execute(QStringLiteral("LOCK TABLES ") + table + QStringLiteral(" WRITE"));
    }
    ~TableHeldAWhile() { letGo(); }
    void start() {
        m_thread = std::thread([this] {
            std::this_thread::sleep_for(kHeld);
            unlock();
        });
    }
    void letGo() {
        if (m_thread.joinable())
            m_thread.join();
        unlock();
    }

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
    std::thread m_thread;
};

// What the busy notice said each time it came up while this lives.
class NoticeTexts : public QObject {
public:
    NoticeTexts() { qApp->installEventFilter(this); }
    ~NoticeTexts() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        QDialog *notice = busyNoticeWindow();
        if (event->type() == QEvent::Show && notice && watched == notice) {
            const QList<QLabel *> labels = notice->findChildren<QLabel *>();
            shown << (labels.isEmpty() ? QString() : labels.first()->text().section(QLatin1Char(' '), 1));
        }
        return false;
    }
};

// A connection whose commit the server holds back: just before it commits,
// another session takes the global read lock (which every commit waits for)
// and keeps it until the commit has ended.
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
        auto ms = std::make_shared<MSSQL>(lib->db().settings());
        ctx = std::make_unique<vktest::TestMainContext>(ms, QStringLiteral("desk"));
        desk = new w_borrow(ctx.get());
        ctx->embedded_borrow = desk;
        ctx->resize(1103, 845);
        ctx->show();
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

        RowHeldAWhile held(lib->db(), lockSql);
        QCOMPARE(held.count(), 1);
        NoticeTexts notices;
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
        QElapsedTimer waited;
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<w_als_borrow_reader *>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            QTimer::singleShot(0, dlg, [&, dlg] {
                QPushButton *action =
                    title == QStringLiteral("归还操作") ? dlg->ui.pushButton_return : dlg->ui.pushButton_renew;
                held.start();
                waited.start();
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
        const qint64 ms = waited.elapsed();
        QVERIFY2(ms >= kHeld.count() - 100, qPrintable(QString::number(ms)));
        QVERIFY(!upAfter);
        QVERIFY(!guardAfter);
        QCOMPARE(boxText, title == QStringLiteral("归还操作") ? QStringLiteral("归还成功") : QStringLiteral("续借成功"));
        QVERIFY(!upAtBox);
        QCOMPARE(filterAfter, QStringLiteral("b1"));
        QVERIFY(closedByEscape);
        QCOMPARE(notices.shown, QStringList{notice});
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
        RowHeldAWhile held(lib->db(), QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE"));
        NoticeTexts notices;
        held.start();
        QTest::mouseClick(page->ui.pushButton_return, Qt::LeftButton);
        held.letGo();
        QCOMPARE(notices.shown, QStringList{QStringLiteral("正在归还，请稍候...")});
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
        std::unique_ptr<TableHeldAWhile> held;
        bool upAtBox = true;
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            boxes << r;
            if (r.text != QStringLiteral("归还成功"))
                return;
            upAtBox = noticeUp();
            // The return is committed; the recount that follows waits.
            held = std::make_unique<TableHeldAWhile>(lib->db(), QStringLiteral("tb_bookborrow"));
            held->start();
        });
        QTest::mouseClick(page->ui.pushButton_return, Qt::LeftButton);
        QVERIFY(held);
        held->letGo();
        QVERIFY(!upAtBox);
        QCOMPARE(notices.shown, QStringList{QStringLiteral("正在查询，请稍候...")});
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
        RowHeldAWhile held(lib->db(), lockSql);
        QCOMPARE(held.count(), 1);
        NoticeTexts notices;
        desk->ui.lineEdit_barCodeIpt->setText(QStringLiteral("B1"));
        held.start();
        desk->on_barCodeIpt_Return_Pressed();
        held.letGo();
        QCOMPARE(notices.shown, QStringList{notice});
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
        TableHeldAWhile held(lib->db(), QStringLiteral("tb_reader"));
        NoticeTexts notices;
        bool upAtPick = true;
        QStringList shownAtPick;
        dialogseam::setRunner([&](QDialog *d) {
            auto *pick = qobject_cast<w_select_Dialog *>(d);
            if (!pick)
                return int(QDialog::Rejected);
            upAtPick = noticeUp();
            shownAtPick = notices.shown;
            for (int r = 0; r < pick->ui.tableWidget->rowCount(); ++r)
                if (pick->ui.tableWidget->item(r, 0)->text() == QLatin1String("R2"))
                    pick->ui.tableWidget->setCurrentCell(r, 0);
            pick->uf_confirm();
            return pick->result();
        });
        desk->ui.lineEdit_tele->setText(QStringLiteral("13800000000"));
        held.start();
        desk->on_tele_Return_Pressed();
        held.letGo();
        QCOMPARE(shownAtPick, QStringList{QStringLiteral("正在获取读者信息，请稍候...")});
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
        std::unique_ptr<RowHeldAWhile> held;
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
                held = std::make_unique<RowHeldAWhile>(
                    lib->db(), QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE"));
                held->start();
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
        QCOMPARE(refused, QStringLiteral("退款金额不能大于当前余额！"));
        // (Other calls of the click show their own notice only when they too
        // turn slow, as on a loaded machine.)
        QVERIFY2(notices.shown.contains(QStringLiteral("正在退款，请稍候...")), qPrintable(notices.shown.join(u'|')));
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
    // a lock, as for a held row, not a lost connection; nothing is lent.
    void commitHeldBackIsALock() {
        desk->CirculationTitle = QStringLiteral("借出操作");
        desk->show_readerFrame(false);
        desk->ui.checkBox_showMsg->setChecked(true);
        MSSQL *ms = desk->main_ms.get();
        ms->LongConnection = true;
        ms->lockWaitSeconds = 1;
        ms->connect = std::make_shared<CommitsHeldBack>(ms->GetConnect(), lib->db());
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
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")), 0);
    }
};

QTEST_MAIN(tst_desk_slowwork)
#include "tst_desk_slowwork.moc"
