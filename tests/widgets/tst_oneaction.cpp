// One action per click or key in every window, from the client layer: a
// database call that the GUI thread makes while it handles the clerk's click
// or key holds input until control is back in the event loop; what arrived
// meanwhile (clicks, a double click, keys, a scan) is dropped, not replayed,
// and a dropped scan is told where the clerk records the day; a window that
// the action opens takes input, and its own work is an action of its own; the
// notice of a slow action says what the call does. The busy notice never
// keeps the keys: when the window system activates it after it has gone, the
// keys still reach the field where the clerk works. And the notice belongs to
// the work that asked for it: its text is the innermost work's, also when an
// outer work's notice comes up late; closebox leaves other work's notice up.
//
// A "database call" here is what every connection's call goes through on its
// way to the server (dbbound::waitByDefault): it runs on the worker thread
// while the GUI thread waits, and queues the clerk's input into the window
// system meanwhile, as input arrives while the GUI thread is busy.
#include "commonpack/dbbound.h"
#include "commonpack/inputclock.h"
#include "commonpack/inputguard.h"
#include "typing.h"
#include "widgets/process_status.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

// One mouse event from the window system for `window`, queued from any thread.
void queueMouse(QWindow *window, QPointF pos, QEvent::Type type, ulong stamp)
{
    const Qt::MouseButtons state = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, stamp, pos, window->mapToGlobal(pos), state, Qt::LeftButton, type);
}

QPointF centreIn(QWidget *w)
{
    return vktest::centreInWindow(w);
}

// A click (or, with `twice`, a double click) as the window system sends it.
void queueClick(QWindow *window, QPointF pos, ulong stamp, bool twice = false)
{
    vktest::queueClicksAt(window, pos, stamp, twice ? 2 : 1);
}

// The clerk's click, delivered now, and the event loop's turn after it (the
// action ends there).
void click(QWidget *w, ulong stamp)
{
    queueClick(vktest::windowFor(w), centreIn(w), stamp);
    vktest::deliverQueued();
    QCoreApplication::processEvents();
}

// The guard's clock for a case: later than any before.
qint64 freshClock()
{
    static qint64 clock = 0;
    return clock += 1000000;
}

QString noticeText()
{
    const QList<QLabel *> labels = busyNoticeWindow()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text().section(QLatin1Char(' '), 1);
}

bool noticeUp()
{
    return busyNoticeWindow() && busyNoticeWindow()->isVisible();
}

// Set once the busy notice has been shown (watched from the worker thread).
class NoticeShown : public QObject {
public:
    NoticeShown() { qApp->installEventFilter(this); }
    ~NoticeShown() override { qApp->removeEventFilter(this); }
    std::atomic<bool> shown{false};
    // From the call on the worker thread: waits until the notice is up (a
    // bound only for a broken build).
    void waitForIt() const
    {
        for (int i = 0; i < 2000 && !shown; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && busyNoticeWindow() && watched == busyNoticeWindow())
            shown = true;
        return false;
    }
};

// A list page as the clerk sees it: a search field, a search button and a
// table of rows whose double click opens a row. The search is a database
// call; `during` queues what the clerk does while it runs.
struct ListPage {
    QWidget page;
    QLineEdit *field = new QLineEdit(&page);
    QPushButton *search = new QPushButton(QStringLiteral("查询"), &page);
    QTableWidget *table = new QTableWidget(4, 1, &page);
    QStringList opened;   // rows whose double click opened them
    int searches = 0;
    std::function<void()> during;

    ListPage()
    {
        auto *layout = new QVBoxLayout(&page);
        layout->addWidget(field);
        layout->addWidget(search);
        layout->addWidget(table);
        fill(QStringLiteral("R"));
        search->setFocusPolicy(Qt::NoFocus);   // the keys stay in the search field
        QObject::connect(search, &QPushButton::clicked, &page, [this] { runSearch(); });
        QObject::connect(field, &QLineEdit::returnPressed, &page, [this] { runSearch(); });
        QObject::connect(table, &QTableWidget::cellDoubleClicked, &page,
                         [this](int row, int) { opened << table->item(row, 0)->text(); });
        page.resize(400, 400);
        page.show();
    }
    void fill(const QString &prefix)
    {
        for (int r = 0; r < table->rowCount(); ++r)
            table->setItem(r, 0, new QTableWidgetItem(prefix + QString::number(r + 1)));
    }
    void runSearch()
    {
        ++searches;
        dbbound::waitByDefault([this] {
            if (during)
                during();
        });
        // The rows of the search: another reader under the pointer now.
        fill(QStringLiteral("S"));
    }
    QPointF rowAt(int row) const
    {
        const QRect r = table->visualItemRect(table->item(row, 0));
        return QPointF(table->viewport()->mapTo(&const_cast<QWidget &>(page), r.center()));
    }
};

// A page whose button opens a row's dialog, with a field of its own.
struct EditPage {
    QWidget page;
    QPushButton *open = new QPushButton(QStringLiteral("修改"), &page);
    QLineEdit *field = new QLineEdit(&page);

    EditPage()
    {
        auto *layout = new QVBoxLayout(&page);
        layout->addWidget(open);
        layout->addWidget(field);
        page.show();
    }
};

}  // namespace

class tst_oneaction : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        InputClock::clearOverride();
        OneAction::setNoticeDelay(std::chrono::milliseconds(500));
        QVERIFY(!OneAction::active());
        QVERIFY(!BusyInputGuard::active());
    }

    // What the clerk does while a list's search waits for the database is
    // dropped once it is done: a double click aimed at a row opens nothing
    // (the row under the pointer is another by then), a second click on the
    // search button and an Enter in the search field search no second time,
    // keys typed do not reach the field. Input after the search acts.
    void inputDuringASearchIsDropped_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("double click at a row") << "double click";
        QTest::newRow("click on the search button") << "click";
        QTest::newRow("Enter in the search field") << "enter";
        QTest::newRow("keys in the search field") << "keys";
    }
    void inputDuringASearchIsDropped()
    {
        QFETCH(QString, what);
        ListPage list;
        QVERIFY(QTest::qWaitForWindowExposed(&list.page));
        list.field->setFocus();
        qint64 clock = freshClock();
        InputClock::setOverride(clock);
        QWindow *window = vktest::windowFor(&list.page);
        const QPointF row = list.rowAt(1);
        const QPointF button = centreIn(list.search);
        list.during = [&] {
            if (what == QLatin1String("double click"))
                queueClick(window, row, ulong(clock + 200), true);
            else if (what == QLatin1String("click"))
                queueClick(window, button, ulong(clock + 200));
            else if (what == QLatin1String("enter"))
                vktest::queueKey(window, QStringLiteral("\n"), quint64(clock + 1200));
            else
                for (const QString &c : {QStringLiteral("x"), QStringLiteral("y")})
                    vktest::queueKey(window, c, quint64(clock += 1000));
        };
        click(list.search, ulong(clock));
        QVERIFY(!OneAction::active());
        QCOMPARE(list.searches, 1);
        QCOMPARE(list.opened, QStringList());
        QCOMPARE(list.field->text(), QString());

        // Afterwards the same input acts.
        list.during = nullptr;
        queueClick(window, row, ulong(clock += 5000), true);
        vktest::deliverQueued();
        QCoreApplication::processEvents();
        QCOMPARE(list.opened, QStringList{QStringLiteral("S2")});
        list.field->setFocus();
        InputClock::setOverride(clock += 1000);
        vktest::typedKey(list.field, QStringLiteral("z"), clock);
        QCOMPARE(list.field->text(), QStringLiteral("z"));
    }

    // Work started by a press (a button's pressed signal): its release, which
    // comes while the work runs, completes the click after it; the button is
    // not left down, and the click acts once.
    void clickWhosePressCameBeforeCompletes()
    {
        QWidget page;
        auto *button = new QPushButton(QStringLiteral("确定"), &page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWindow *window = vktest::windowFor(&page);
        int clicked = 0;
        QObject::connect(button, &QPushButton::clicked, &page, [&clicked] { ++clicked; });
        QObject::connect(button, &QPushButton::pressed, &page, [&] {
            dbbound::waitByDefault([&] { queueMouse(window, centreIn(button), QEvent::MouseButtonRelease, 1010); });
        });
        queueMouse(window, centreIn(button), QEvent::MouseButtonPress, 1000);
        vktest::deliverQueued();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(clicked, 1);
        QVERIFY(!button->isDown());
    }

    // A scan whose head meets work that has no scan rules of its own (a
    // list's search, a dialog's save) and whose rest comes after it is
    // dropped whole and told: by the window's own message line where it has
    // one, else in the log where the clerk records the day.
    void scanCutByPlainWorkIsTold_data()
    {
        QTest::addColumn<bool>("ownLine");
        QTest::newRow("told in the day's log") << false;
        QTest::newRow("told on the window's message line") << true;
    }
    void scanCutByPlainWorkIsTold()
    {
        QFETCH(bool, ownLine);
        QWidget log;   // the desk: where the clerk records the day
        QList<BusyInputGuard::Dropped> logged;
        BusyInputGuard::tellDroppedAt(
            &log, [&logged](const BusyInputGuard::Dropped &d) { logged << d; }, true);
        QWidget window;
        auto *scanField = new QLineEdit(&window);
        auto *save = new QPushButton(QStringLiteral("保存"), &window);
        save->setFocusPolicy(Qt::NoFocus);   // the scan field keeps the keys, as at a tool button
        auto *line = new QLabel(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(scanField);
        layout->addWidget(save);
        layout->addWidget(line);
        if (ownLine)
            BusyInputGuard::tellDroppedAt(&window, BusyInputGuard::ScanEntry::toldOn(line).onDropped);
        QStringList entered;
        QObject::connect(scanField, &QLineEdit::returnPressed, &window, [&] { entered << scanField->text(); });
        qint64 clock = freshClock();
        InputClock::setOverride(clock);
        QWindow *handle = vktest::windowFor(&window);
        QObject::connect(save, &QPushButton::clicked, &window, [&] {
            // The scanner's first keys come while the save waits.
            dbbound::waitByDefault([&] {
                for (const QString &c : {QStringLiteral("9"), QStringLiteral("7"), QStringLiteral("8")})
                    vktest::queueKey(handle, c, quint64(clock += 3));
            });
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        scanField->setFocus();
        click(save, ulong(clock));
        // The rest of the scan, at a scanner's pace, after the save.
        vktest::typeKeys(clock, scanField, 3, QStringLiteral("7020002207\n"));
        QCOMPARE(entered, QStringList());
        QCOMPARE(scanField->text(), QString());
        if (ownLine) {
            QCOMPARE(logged.size(), 0);
            QCOMPARE(line->text(), QStringLiteral("本次扫描已忽略，请重新扫描！"));
        } else {
            QCOMPARE(logged.size(), 1);
            QVERIFY(logged[0].scan);
            QCOMPARE(logged[0].arrived, QStringLiteral("9787020002207"));
            QCOMPARE(logged[0].notice(), QStringLiteral("本次扫描已忽略，请重新扫描！"));
            QCOMPARE(logged[0].field.data(), scanField);
        }
        // The next scan acts.
        vktest::typeKeys(clock, scanField, 1000, QStringLiteral("B"));
        vktest::typeKeys(clock, scanField, 3, QStringLiteral("1\n"));
        QCOMPARE(entered, QStringList{QStringLiteral("B1")});
    }

    // A window that the action opens takes input while the action holds the
    // window behind; its own work (its save) is an action of its own, which
    // holds it only while that runs and drops what came meanwhile.
    void windowTheActionOpenedIsItsOwn()
    {
        EditPage edit;
        QWidget &page = edit.page;
        QPushButton *open = edit.open;
        QLineEdit *pageField = edit.field;
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        qint64 clock = freshClock();
        InputClock::setOverride(clock);
        int saves = 0;
        QString typedInDialog, afterSave;
        QObject::connect(open, &QPushButton::clicked, &page, [&] {
            dbbound::waitByDefault([] {});   // the row is read for the dialog
            QDialog dialog(&page);
            auto *field = new QLineEdit(&dialog);
            auto *ok = new QPushButton(QStringLiteral("保存"), &dialog);
            ok->setFocusPolicy(Qt::NoFocus);
            auto *layout = new QVBoxLayout(&dialog);
            layout->addWidget(field);
            layout->addWidget(ok);
            QWindow *handle = nullptr;
            QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
                ++saves;
                // A second click on 保存 and a key while it saves.
                dbbound::waitByDefault([&] {
                    queueClick(handle, centreIn(ok), ulong(clock + 100));
                    vktest::queueKey(handle, QStringLiteral("q"), quint64(clock + 2000));
                });
            });
            QTimer::singleShot(0, &dialog, [&] {
                handle = vktest::windowFor(&dialog);
                field->setFocus();
                InputClock::setOverride(clock += 1000);
                vktest::typedKey(field, QStringLiteral("a"), clock);
                typedInDialog = field->text();
                click(ok, ulong(clock += 1000));
                afterSave = field->text();
                InputClock::setOverride(clock += 5000);
                vktest::typedKey(field, QStringLiteral("b"), clock);
                typedInDialog += field->text();
                dialog.accept();
            });
            dialog.exec();
        });
        click(open, ulong(clock));
        QCOMPARE(typedInDialog, QStringLiteral("aab"));
        QCOMPARE(afterSave, QStringLiteral("a"));
        QCOMPARE(saves, 1);
        pageField->setFocus();
        InputClock::setOverride(clock += 1000);
        vktest::typedKey(pageField, QStringLiteral("c"), clock);
        QCOMPARE(pageField->text(), QStringLiteral("c"));
    }

    // A dialog whose save closed it ends its action late, after control is
    // back in the page's handler, which goes on to slow work of its own (a
    // list reloaded after the edit): that end leaves the page's work alone,
    // which holds input and its notice until it is done.
    void lateEndOfADialogsActionLeavesTheNextAlone()
    {
        OneAction::setNoticeDelay(std::chrono::milliseconds(20));
        EditPage edit;
        QWidget &page = edit.page;
        QPushButton *open = edit.open;
        QLineEdit *pageField = edit.field;
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWindow *pageWindow = vktest::windowFor(&page);
        qint64 clock = freshClock();
        InputClock::setOverride(clock);
        NoticeShown notice;
        bool upToTheEnd = false;
        QObject::connect(open, &QPushButton::clicked, &page, [&] {
            pageField->setFocus();
            {
                QDialog dialog(&page);
                auto *ok = new QPushButton(QStringLiteral("保存"), &dialog);
                QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
                    // The save holds input by rules of its own (as a desk
                    // action's scan guard does).
                    const BusyInputGuard own;
                    dbbound::waitByDefault([] {});
                    dialog.accept();
                });
                QTimer::singleShot(0, &dialog, [&] {
                    queueClick(vktest::windowFor(&dialog), centreIn(ok), ulong(clock += 1000));
                    vktest::deliverQueued();
                });
                dialog.exec();
            }
            // The reload turns slow; the clerk types while it runs.
            dbbound::waitByDefault([&] {
                notice.waitForIt();
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                vktest::queueKey(pageWindow, QStringLiteral("q"), quint64(clock + 2000));
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            });
            upToTheEnd = noticeUp() && OneAction::active();
        });
        click(open, ulong(clock));
        QVERIFY(notice.shown);
        QVERIFY(upToTheEnd);
        QCOMPARE(pageField->text(), QString());
        QVERIFY(!noticeUp());
    }

    // A slow action shows the notice once it has kept the clerk waiting, in
    // the words of what it does, and the notice goes with it.
    void slowActionSaysWhatItDoes_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the work's own words") << "正在查询，请稍候..." << "正在查询，请稍候...";
        QTest::newRow("no words of its own") << QString() << "正在处理，请稍候...";
    }
    void slowActionSaysWhatItDoes()
    {
        QFETCH(QString, words);
        QFETCH(QString, shown);
        OneAction::setNoticeDelay(std::chrono::milliseconds(20));
        QWidget page;
        auto *button = new QPushButton(QStringLiteral("刷新"), &page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        NoticeShown notice;
        QString text;
        QObject::connect(button, &QPushButton::clicked, &page, [&] {
            std::optional<DbWorkWords> said;
            if (!words.isEmpty())
                said.emplace(words);
            dbbound::waitByDefault([&notice] { notice.waitForIt(); });
            text = noticeUp() ? noticeText() : QString();
        });
        click(button, 5000);
        QVERIFY(notice.shown);
        QCOMPARE(text, shown);
        QVERIFY(!noticeUp());
    }

    // A click whose code opens the notice with words of its own (创建数据库中...)
    // keeps them up while its calls turn slow, whether the click's first
    // call came before the openbox or after it; once the code closes its
    // notice, the slow call's own words show.
    void openboxWordsStayOverTheClicksCalls_data()
    {
        QTest::addColumn<bool>("callBefore");
        QTest::newRow("openbox, then the calls") << false;
        QTest::newRow("a call, the openbox, more calls") << true;
    }
    void openboxWordsStayOverTheClicksCalls()
    {
        QFETCH(bool, callBefore);
        OneAction::setNoticeDelay(std::chrono::milliseconds(20));
        QWidget page;
        auto *button = new QPushButton(QStringLiteral("确定"), &page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // What the notice says once the slow call's notice is up: seen by
        // an event that the call posts, which the GUI thread delivers only
        // after the waiter has put its notice up.
        const auto slowCallSees = [&page] {
            std::atomic<bool> seen{false};
            QString text;
            dbbound::waitByDefault([&] {
                QMetaObject::invokeMethod(
                    &page,
                    [&] {
                        text = noticeUp() ? noticeText() : QString();
                        seen = true;
                    },
                    Qt::QueuedConnection);
                for (int i = 0; i < 2000 && !seen; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            return text;
        };
        QStringList seen;
        QObject::connect(button, &QPushButton::clicked, &page, [&] {
            if (callBefore)
                dbbound::waitByDefault([] {});
            openbox(QStringLiteral("创建数据库中..."));
            seen << slowCallSees();
            openbox(QStringLiteral("正在创建数据库表..."));
            seen << slowCallSees();
            closebox();
            seen << slowCallSees();
        });
        click(button, ulong(freshClock()));
        QCOMPARE(seen, (QStringList{QStringLiteral("创建数据库中..."), QStringLiteral("正在创建数据库表..."),
                                    QStringLiteral("正在处理，请稍候...")}));
        QVERIFY(!noticeUp());
    }

    // The window system activates the busy notice after it has gone (a
    // loaded machine, a window manager late with the notice's focus): the
    // keys that follow, sent to the window that has the focus or, as X11
    // sends them while its record of the focus still names the notice, to
    // the notice, reach the field where the clerk works: a scan acts.
    void lateActivationOfTheNoticeKeepsTheKeys_data()
    {
        QTest::addColumn<bool>("inDialog");
        QTest::addColumn<bool>("toTheNotice");
        QTest::newRow("page, keys to the focus window") << false << false;
        QTest::newRow("page, keys to the notice") << false << true;
        QTest::newRow("dialog, keys to the focus window") << true << false;
        QTest::newRow("dialog, keys to the notice") << true << true;
    }
    void lateActivationOfTheNoticeKeepsTheKeys()
    {
        QFETCH(bool, inDialog);
        QFETCH(bool, toTheNotice);
        QWidget page;
        auto *pageField = new QLineEdit(&page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QDialog dialog(&page);
        auto *dialogField = new QLineEdit(&dialog);
        if (inDialog) {
            dialog.setModal(true);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        }
        QWidget *window = inDialog ? static_cast<QWidget *>(&dialog) : &page;
        QLineEdit *field = inDialog ? dialogField : pageField;
        QStringList scanned;
        QObject::connect(field, &QLineEdit::returnPressed, field, [&] { scanned << field->text(); });
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            vktest::windowFor(window));
        field->setFocus();

        // Slow work shows the notice, and it goes.
        openbox(QStringLiteral("正在借出，请稍候..."));
        QVERIFY(QGuiApplication::focusWindow() != busyNoticeWindow()->windowHandle());
        closebox();
        QVERIFY(!noticeUp());
        // Now the window system gives it the activation.
        QWindowSystemInterface::handleWindowActivated(busyNoticeWindow()->windowHandle());
        vktest::deliverQueued();

        qint64 clock = freshClock();
        InputClock::setOverride(clock);
        QWindow *to = toTheNotice ? busyNoticeWindow()->windowHandle() : QGuiApplication::focusWindow();
        QVERIFY(to);
        for (const QString &c : vktest::keysOf(QStringLiteral("B1\n")))
            vktest::queueKey(to, c, quint64(clock += 3));
        InputClock::setOverride(clock);
        vktest::deliverQueued();
        QCoreApplication::processEvents();
        QCOMPARE(scanned, QStringList{QStringLiteral("B1")});
        QCOMPARE(QGuiApplication::focusWindow(), vktest::windowFor(window));
    }

    // The notice is the innermost work's: work inside work has its own text
    // for its time, also when the outer work's notice comes up only later
    // (a picture saved during a save that turned slow); an outer work that
    // changes its text or ends meanwhile leaves the inner text up; closebox
    // without an openbox leaves every other work's notice and hold alone.
    void noticeBelongsToTheInnermostWork()
    {
        QWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        {
            NoticeHolder outer;   // made first: the outer work
            NoticeHolder inner;
            inner.show(QStringLiteral("正在保存读者照片..."));
            outer.show(QStringLiteral("正在保存读者信息，请稍候..."));   // late
            QCOMPARE(noticeText(), QStringLiteral("正在保存读者照片..."));
            outer.show(QStringLiteral("正在保存，请稍候..."));
            QCOMPARE(noticeText(), QStringLiteral("正在保存读者照片..."));
            closebox();
            QVERIFY(noticeUp());
            QVERIFY(BusyInputGuard::active());
            inner.release();
            QVERIFY(noticeUp());
            QCOMPARE(noticeText(), QStringLiteral("正在保存，请稍候..."));
        }
        QVERIFY(!noticeUp());
        {
            NoticeHolder outer;
            NoticeHolder inner;
            outer.show(QStringLiteral("正在查询，请稍候..."));
            inner.show(QStringLiteral("正在获取读者信息，请稍候..."));
            outer.release();
            QVERIFY(noticeUp());
            QCOMPARE(noticeText(), QStringLiteral("正在获取读者信息，请稍候..."));
        }
        QVERIFY(!noticeUp());
        QVERIFY(!BusyInputGuard::active());
    }

    // A slow work's notice is its own: an openbox and closebox of other code
    // meanwhile leave it up; and its later calls are waited for as its first
    // were (the window is drawn, posted events are delivered), not run in
    // place.
    void slowWorkNoticeIsItsOwn()
    {
        QWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        NoticeShown shownAt;
        SlowWorkNotice notice(QStringLiteral("正在归还，请稍候..."), std::chrono::milliseconds(20));
        bool closedMeanwhile = false;
        std::atomic<bool> ranMeanwhile{false};
        QMetaObject::invokeMethod(
            &page,
            [&] {
                openbox(QStringLiteral("连接服务器..."));
                closebox();
                closedMeanwhile = !noticeUp();
                ranMeanwhile = true;
            },
            Qt::QueuedConnection);
        // Each call ends once the GUI thread, drawing the window while it
        // waits, has delivered the event posted before it (a bound only for
        // a broken build), however slowly a loaded machine runs.
        const auto untilSet = [](const std::atomic<bool> &flag) {
            for (int i = 0; i < 12000 && !flag; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        notice.wait([&] {
            shownAt.waitForIt();
            untilSet(ranMeanwhile);
        });
        QVERIFY(notice.shown());
        QVERIFY(ranMeanwhile);
        QVERIFY(!closedMeanwhile);
        QVERIFY(noticeUp());
        QCOMPARE(noticeText(), QStringLiteral("正在归还，请稍候..."));
        // A later call of the same work: posted events are still delivered
        // while it waits.
        std::atomic<bool> delivered{false};
        QMetaObject::invokeMethod(&page, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        notice.wait([&] { untilSet(delivered); });
        QVERIFY(delivered);
    }

    // The notice shows over the window it serves, not in a corner of the screen.
    void noticePlacedOverItsWindow()
    {
        QWidget page;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        page.setGeometry(area.center().x() + 20, area.center().y() + 20, 300, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            vktest::windowFor(&page));
        openbox(QStringLiteral("正在查询，请稍候..."));
        const QRect notice = busyNoticeWindow()->frameGeometry();
        closebox();
        QVERIFY2(page.frameGeometry().contains(notice.center()),
                 qPrintable(QStringLiteral("notice at %1,%2").arg(notice.center().x()).arg(notice.center().y())));
    }
};

QTEST_MAIN(tst_oneaction)
#include "tst_oneaction.moc"
