// Slow work inside the windows that the desk and its pages open: a return or
// renewal in the reader's loans dialog, a return from the current-loans list
// and a recharge in its account dialog, each waiting 1.5 s for a row that
// another desk holds. The work shows the busy notice in its own words, and
// once it is done the notice is gone and the window takes keys (through the
// window system) and clicks again.
#include "circ_fixture.h"
#include "circulation/w_als_borrow_reader.h"
#include "circulation/w_borrow.h"
#include "circulation/w_inbox_Reader_Recharge.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "dictionary/w_PageList_Analysis_borrow.h"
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

    // A recharge in its account dialog, run for real: the write waits behind
    // "正在充值，请稍候..."; the desk's row is there when the dialog says it
    // succeeded, and the desk takes keys afterwards.
    void accountDialogListensAfterSlowWork() {
        desk->CirculationTitle = QStringLiteral("读者操作");
        desk->show_readerFrame(true);
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        RowHeldAWhile held(lib->db(), QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE"));
        NoticeTexts notices;
        int rowsAtTheBox = -1;
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            boxes << r;
            if (r.text == QStringLiteral("读者充值成功！"))
                rowsAtTheBox = desk->ui.tableWidget->rowCount();
        });
        bool accepted = false;
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = dynamic_cast<w_inbox_reader_Recharge *>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            QTimer::singleShot(0, dlg, [&, dlg] {
                dlg->ui.numberEntry_amount->setText(QStringLiteral("5"));
                held.start();
                QTest::mouseClick(dlg->ui.pushButton_ok, Qt::LeftButton);
                accepted = !dlg->isVisible();
                if (!accepted)
                    dlg->reject();
            });
            return dlg->exec();
        });
        QTest::mouseClick(desk->ui.toolButton_recharge, Qt::LeftButton);
        held.letGo();
        QVERIFY(accepted);
        QCOMPARE(notices.shown, QStringList{QStringLiteral("正在充值，请稍候...")});
        QVERIFY(!noticeUp());
        QVERIFY(!BusyInputGuard::active());
        QCOMPARE(rowsAtTheBox, 1);
        QCOMPARE(cell(0, 6), QStringLiteral("编号为R1的读者充值成功！充值了5.00元，充值前余额为100.00元，充值后余额为105.00元！"));
        desk->ui.lineEdit_ReaderID->setFocus();
        desk->ui.lineEdit_ReaderID->clear();
        typeInto(desk, Qt::Key_R, QStringLiteral("r"));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("r"));
    }
};

QTEST_MAIN(tst_desk_slowwork)
#include "tst_desk_slowwork.moc"
