// The reader list while its search waits for the database (another desk holds
// the reader table): what the clerk does meanwhile, through the window system,
// is one action's worth of input that is dropped, not replayed: a double click
// aimed at a reader opens nobody's dialog (the list under the pointer is
// another by then); a scan into the desk meanwhile leaves its row in the
// desk's log, and so does a scan into the list's own search field. A search
// that cannot read the list is told, and the list keeps what it showed.
#include "circulation/w_borrow.h"
#include "commonpack/inputclock.h"
#include "commonpack/inputguard.h"
#include "heldtable.h"
#include "readerfixture.h"
#include "readers/w_PageList_Reader.h"
#include "readers/w_input_reader_Dialog.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/process_status.h"
#include "widgets/w_PageListBase.h"

#include <QScopeGuard>
#include <QtTest>
#include <chrono>
#include <functional>
#include <thread>

using namespace circtest;

namespace {

// The readers whose edit dialog came up (each closed at once).
class OpenedDialogs : public QObject {
public:
    OpenedDialogs() { qApp->installEventFilter(this); }
    ~OpenedDialogs() override { qApp->removeEventFilter(this); }
    QStringList readers;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dlg = qobject_cast<w_input_reader_Dialog *>(watched)) {
                readers << dlg->ui.lineEdit_readerid->text();
                QMetaObject::invokeMethod(dlg, &QDialog::reject, Qt::QueuedConnection);
            }
        return false;
    }
};

}  // namespace

class tst_reader_list_input : public QObject {
    Q_OBJECT
    std::unique_ptr<readertest::TempHome> m_home;
    std::unique_ptr<Library> m_lib;
    std::shared_ptr<MSSQL> m_ms;
    std::unique_ptr<vktest::TestMainContext> m_main;

    // The lending desk in a window of its own, as the day's log.
    static bool showLendingDesk(w_borrow &desk)
    {
        desk.setParent(nullptr, Qt::Window);
        desk.CirculationTitle = QStringLiteral("借出操作");
        desk.show_readerFrame(false);
        desk.show();
        return QTest::qWaitForWindowExposed(&desk);
    }

    static QStringList shownIds(w_PageList_Reader &page)
    {
        QStringList ids;
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        for (int r = 0; r < t->rowCount(); ++r)
            ids << t->item(r, 1)->text();
        return ids;
    }
    static QPointF rowAt(w_PageList_Reader &page, int row)
    {
        QTableWidget *t = page.win_PageListBase->ui.tableWidget;
        const QRect r = t->visualItemRect(t->item(row, 1));
        return QPointF(t->viewport()->mapTo(&page, r.center()));
    }
    void searchFor(w_PageList_Reader &page, const QString &id)
    {
        page.ui.comboBox_whereStr->setCurrentIndex(page.ui.comboBox_whereStr->findText(QStringLiteral("读者编号")));
        page.ui.lineEdit_whereStr->setText(id);
    }
    // The clerk's click on 查询, through the window system, and the event
    // loop's turn after it.
    static void clickSearch(w_PageList_Reader &page, ulong stamp)
    {
        vktest::queueClicksAt(vktest::windowFor(&page), vktest::centreInWindow(page.ui.pushButton_search), stamp);
        vktest::deliverQueued();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_home = std::make_unique<readertest::TempHome>();
        m_lib = std::make_unique<Library>(QStringLiteral("readerlistinput"));
        m_ms = std::make_shared<MSSQL>(m_lib->db().settings());
        m_main = std::make_unique<vktest::TestMainContext>(m_ms, QStringLiteral("clerk"));
    }
    void cleanupTestCase()
    {
        m_main.reset();
        m_ms.reset();
        m_lib.reset();
    }
    void init() { m_lib->reset(); }
    void cleanup() { InputClock::clearOverride(); }

    // A double click aimed at the first reader while the search waits: once
    // the list shows the search's readers (another one in that row), nothing
    // opens. The same double click afterwards opens the reader under it.
    void doubleClickDuringASearchOpensNothing()
    {
        readertest::Recorder rec;
        w_PageList_Reader page(m_main.get());
        page.setParent(nullptr, Qt::Window);   // a window of its own here
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(shownIds(page).value(0), QStringLiteral("R1"));
        searchFor(page, QStringLiteral("R2"));
        OpenedDialogs opened;
        QWindow *window = vktest::windowFor(&page);
        const QPointF firstRow = rowAt(page, 0);
        {
            vktest::TableHeldDuring held(m_lib->db(), QStringLiteral("tb_reader"),
                                         [&] { vktest::queueClicksAt(window, firstRow, 2000, 2); });
            clickSearch(page, 1000);
            QVERIFY(held.join());
        }
        QCoreApplication::processEvents();
        QCOMPARE(shownIds(page), QStringList{QStringLiteral("R2")});
        QCOMPARE(opened.readers, QStringList());
        QVERIFY(rec.boxes.isEmpty());

        vktest::queueClicksAt(window, firstRow, 9000, 2);
        vktest::deliverQueued();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(opened.readers, QStringList{QStringLiteral("R2")});
    }

    // A scan into the desk while the list's search waits: its first keys meet
    // the search, the rest comes after it; the scan is dropped whole, nothing
    // is lent, and the desk's log has its row.
    void scanIntoTheDeskDuringASearchIsLogged()
    {
        readertest::Recorder rec;
        w_borrow desk(m_main.get());
        QVERIFY(showLendingDesk(desk));
        desk.ui.lineEdit_barCodeIpt->setFocus();
        w_PageList_Reader page(m_main.get());
        page.setParent(nullptr, Qt::Window);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        searchFor(page, QStringLiteral("R2"));
        const int rows = desk.ui.tableWidget->rowCount();
        qint64 clock = 5000000;
        InputClock::setOverride(clock);
        QWindow *deskWindow = vktest::windowFor(&desk);
        {
            vktest::TableHeldDuring held(m_lib->db(), QStringLiteral("tb_reader"), [&] {
                vktest::queueKey(deskWindow, QStringLiteral("B"), quint64(clock + 3));
            });
            clickSearch(page, ulong(clock));
            QVERIFY(held.join());
        }
        clock += 3;
        vktest::typeKeys(clock, desk.ui.lineEdit_barCodeIpt, 3, QStringLiteral("5\n"));
        QCOMPARE(desk.ui.tableWidget->rowCount(), rows + 1);
        const auto cell = [&desk](int column) { return desk.ui.tableWidget->item(0, column)->text(); };
        QCOMPARE(cell(0), QStringLiteral("失败"));
        QCOMPARE(cell(2), QStringLiteral("借出操作"));
        QCOMPARE(cell(4), QStringLiteral("B5"));
        QVERIFY2(cell(6).contains(QStringLiteral("本次扫描已忽略，请重新扫描！")), qPrintable(cell(6)));
        QCOMPARE(desk.ui.lineEdit_barCodeIpt->text(), QString());
        QCOMPARE(m_lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B5'")), qint64(0));
    }

    // A scan into the list's own search field while the list's search waits
    // (the clerk searched by Enter there, and the scanner reads a barcode a
    // moment later): the list has no line of its own to tell it on, so the
    // scan, dropped whole, leaves its row in the desk's log, the day's log,
    // under 扫描; the search field keeps what the clerk typed.
    void scanIntoTheListDuringItsSearchIsLoggedAtTheDesk()
    {
        readertest::Recorder rec;
        w_borrow desk(m_main.get());
        QVERIFY(showLendingDesk(desk));
        w_PageList_Reader page(m_main.get());
        page.setParent(nullptr, Qt::Window);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        searchFor(page, QStringLiteral("R2"));
        page.ui.lineEdit_whereStr->setFocus();
        const int rows = desk.ui.tableWidget->rowCount();
        qint64 clock = 7000000;
        InputClock::setOverride(clock);
        QWindow *pageWindow = vktest::windowFor(&page);
        {
            vktest::TableHeldDuring held(m_lib->db(), QStringLiteral("tb_reader"), [&] {
                vktest::queueKey(pageWindow, QStringLiteral("B"), quint64(clock + 1000));
            });
            vktest::typedKey(page.ui.lineEdit_whereStr, QStringLiteral("\n"), clock);
            QCoreApplication::processEvents();
            QVERIFY(held.join());
        }
        QCOMPARE(shownIds(page), QStringList{QStringLiteral("R2")});
        clock += 1000;
        vktest::typeKeys(clock, page.ui.lineEdit_whereStr, 3, QStringLiteral("5\n"));
        QCOMPARE(page.ui.lineEdit_whereStr->text(), QStringLiteral("R2"));
        QCOMPARE(desk.ui.tableWidget->rowCount(), rows + 1);
        const auto cell = [&desk](int column) { return desk.ui.tableWidget->item(0, column)->text(); };
        QCOMPARE(cell(0), QStringLiteral("失败"));
        QCOMPARE(cell(2), QStringLiteral("扫描"));
        QCOMPARE(cell(4), QStringLiteral("B5"));
        QVERIFY2(cell(6).contains(QStringLiteral("本次扫描已忽略，请重新扫描！")), qPrintable(cell(6)));
        QVERIFY(rec.boxes.isEmpty());
    }

    // A search that cannot read the list (the table is not there) is told
    // once; the list keeps the readers it showed.
    void failedSearchIsTold()
    {
        readertest::Recorder rec;
        w_PageList_Reader page(m_main.get());
        const QStringList before = shownIds(page);
        QVERIFY(!before.isEmpty());
        m_lib->exec(QStringLiteral("RENAME TABLE tb_reader TO tb_reader_away"));
        {
            const vktest::ExecOnExit back(m_lib->db(), QStringLiteral("RENAME TABLE tb_reader_away TO tb_reader"));
            searchFor(page, QStringLiteral("R2"));
            page.ui.pushButton_search->click();
        }
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes[0].title, QStringLiteral("警告"));
        QVERIFY2(rec.boxes[0].text.startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                 qPrintable(rec.boxes[0].text));
        QCOMPARE(shownIds(page), before);
    }

    // A search whose page cannot be read (another desk holds the state
    // names past the lock wait, a short one here; the search's count reads
    // the readers alone) changes nothing: the list, its figures and its
    // search stay those of every reader. The table let go, 下页 shows page 2
    // of every reader under their figures, not the search's readers.
    void searchWhosePageFailsKeepsTheList()
    {
        readertest::Recorder rec;
        QStringList all{QStringLiteral("R1"), QStringLiteral("R2"), QStringLiteral("R3")};
        for (int i = 1; i <= 37; ++i) {
            const QString id = QStringLiteral("Q%1").arg(i, 2, 10, QLatin1Char('0'));
            m_lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                       "VALUES (%s, '读者', 0, 1, 0.00, '2030-12-31 00:00:00')"),
                        {id});
            all << id;
        }
        all.sort();
        w_PageList_Reader page(m_main.get());
        w_PageListBase *pager = page.win_PageListBase;
        QCOMPARE(shownIds(page), all.mid(0, 25));
        QCOMPARE(pager->ui.label_rowcount->text(), QStringLiteral("共40条记录"));
        const auto lockWait = m_ms->lockWaitSeconds;
        const auto back = qScopeGuard([&] { m_ms->lockWaitSeconds = lockWait; });
        m_ms->lockWaitSeconds = 1;
        {
            vktest::TableHeld held(m_lib->db(), QStringLiteral("tb_ReaderState"));
            searchFor(page, QStringLiteral("Q1"));   // Q10 .. Q19
            page.ui.pushButton_search->click();
        }
        QCOMPARE(rec.boxes.size(), 1);
        QVERIFY2(rec.boxes[0].text.startsWith(QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！")),
                 qPrintable(rec.boxes[0].text));
        QCOMPARE(shownIds(page), all.mid(0, 25));
        QCOMPARE(pager->ui.label_rowcount->text(), QStringLiteral("共40条记录"));

        pager->ui.pushButton_NextPage->click();
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(shownIds(page), all.mid(25));
        QCOMPARE(pager->ui.label_rowcount->text(), QStringLiteral("共40条记录"));
        QCOMPARE(pager->ui.label_maxpage->text(), QStringLiteral("/共2页"));
        QCOMPARE(pager->ui.spinBox_currPage->value(), 2);
    }
};

QTEST_MAIN(tst_reader_list_input)
#include "tst_reader_list_input.moc"
