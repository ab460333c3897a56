// One key press, one action: input queued while work runs on the GUI thread
// is neither delivered in the middle of it nor replayed after it; windows the
// work opens take input; posted events and timers run; the busy notice holds
// input off while it is shown; a release whose press came before the work is
// delivered after it. Work started from a scanned entry keeps scans whole: a
// trailing Enter and a scan that met the work are dropped and told with what
// arrived of them, a window the work opens is answered by the clerk, never by
// a scan, and a scan that work from a timer meets halfway is taken back from
// the field; keys typed by hand are never taken for a scan. Keys come through
// the window system's queue for a window, stamped with the moment they were
// typed on the guard's clock (also when the GUI thread was busy and delivers
// them late, and when a question blocks their window and Qt drops them);
// those that meet the work are queued behind the Enter that starts it, as the
// window system queues them, some typed in real time by a thread while the
// GUI thread is busy, some found by the event loop when it goes to wait.
#include "commonpack/inputclock.h"
#include "commonpack/inputguard.h"
#include "typing.h"
#include "widgets/process_status.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>
#include <limits>

namespace {

// A key press and release posted to `to`: queued as the window system queues them.
void postKey(QWidget *to, Qt::Key key, const QString &text)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// A key from the window system typed at `typedAt`, queued for `to`'s window:
// Qt takes it when the event loop gets to the window system's queue.
void postChar(QWidget *to, QChar c, qint64 typedAt)
{
    vktest::postTypedKey(to, c, typedAt);
}

// The guard's clock for a test: later than any moment of a test before, as
// the clock never goes back.
qint64 freshClock()
{
    static qint64 clock = 0;
    clock += 1000000;
    return clock;
}

// Keys from the window system, each `gap` ms after the one before by the
// guard's clock, to the widget that has the focus in `to`'s window (or the
// window itself), where the window system sends them.
void typeAt(qint64 &clock, QWidget *to, qint64 gap, const QString &keys)
{
    vktest::typeKeys(clock, to, gap, keys);
}

// What a question left unanswered by the keys returns.
constexpr int kLeftUp = 999;

// A field whose Enter runs scanned-entry work (plain work when `scan` is
// cleared). While the work runs the keys of `during` are typed, `duringGap`
// ms apart from its Enter on, and queued before it; the work lasts until the
// last of them (or `workMs`), and `inWork` runs (opening a window).
struct ScanField {
    QWidget page;
    QLineEdit *field = new QLineEdit(&page);
    QStringList acted;        // the field's text at each Enter that acted
    QList<BusyInputGuard::Dropped> dropped;   // what the work told it dropped
    QString during;
    qint64 duringGap = 3;
    qint64 workMs = -1;
    bool scan = true;
    std::function<void()> inWork;
    qint64 clock = freshClock();   // the guard's clock
    qint64 setBack = 0;            // how far the window system's stamps are behind it

    ScanField()
    {
        InputClock::setOverride(clock);
        QObject::connect(field, &QLineEdit::returnPressed, &page, [this] {
            const BusyInputGuard work =
                scan ? BusyInputGuard(BusyInputGuard::ScanEntry{[this](const BusyInputGuard::Dropped &d) {
                    dropped << d;
                }})
                     : BusyInputGuard();
            acted << field->text();
            field->clear();
            const qint64 began = clock;
            const QStringList keys = vktest::keysOf(during);
            for (int i = 0; i < keys.size(); ++i)
                vktest::queueKey(vktest::windowFor(field), keys.at(i), quint64(began + duringGap * (i + 1) - setBack));
            clock = began + (workMs >= 0 ? workMs : duringGap * keys.size());
            InputClock::setOverride(clock);
            during.clear();
            if (inWork)
                inWork();
        });
        page.show();
        field->setFocus();
    }
    void typeAt(qint64 gap, const QString &keys)
    {
        for (const QString &c : vktest::keysOf(keys)) {
            InputClock::setOverride(clock += gap);
            vktest::typedKey(field, c, clock, quint64(clock - setBack));
            QCoreApplication::processEvents();
        }
    }
    int told() const { return int(dropped.size()); }

    struct Asked {
        int answer = -1;
        QString informed;   // what the question said below its text after `atQuestion`
    };
    // A question asked from a timer, as work that comes up on its own (it
    // owes no Enter): `began` runs as the work begins, `atQuestion` once the
    // question shows; then the clerk's Enter a second later answers, unless
    // the question was answered already.
    Asked askFromATimer(const std::function<void(QMessageBox &)> &atQuestion, const std::function<void()> &began = {})
    {
        Asked asked;
        const auto ask = [&] {
            BusyInputGuard::ScanEntry entry{[this](const BusyInputGuard::Dropped &d) { dropped << d; }};
            entry.startedByEnter = false;
            const BusyInputGuard work(std::move(entry));
            if (began)
                began();
            QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("是否马上连接?"),
                            QMessageBox::Yes | QMessageBox::No, &page);
            box.setDefaultButton(QMessageBox::Yes);
            QTimer::singleShot(0, &box, [&] {
                atQuestion(box);
                asked.informed = box.informativeText();
                if (box.isVisible())
                    ::typeAt(clock, &box, 1000, QStringLiteral("\n"));   // the clerk
                if (box.isVisible())
                    box.done(kLeftUp);
            });
            asked.answer = box.exec();
        };
        QTimer::singleShot(0, &page, ask);
        QCoreApplication::processEvents();
        return asked;
    }
};

// The key presses that reach a widget, as the text they type.
struct KeyLog : QObject {
    QString typed;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            typed += static_cast<QKeyEvent *>(e)->text();
        return false;
    }
};

struct EventCounter : QObject {
    int seen = 0;
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++seen;
        return true;
    }
};

// A pick list that work opens: a filter field over a status bar.
struct PickList {
    QDialog dialog;
    QLineEdit *filter = new QLineEdit(&dialog);
    QStatusBar *bar = new QStatusBar(&dialog);

    explicit PickList(QWidget *parent) : dialog(parent)
    {
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(filter);
        layout->addWidget(bar);
    }
};

}  // namespace

class tst_inputguard : public QObject {
    Q_OBJECT

private slots:
    // The busy notice that slow scan work shows keeps the keys of the next
    // scan from the window behind: they met the work, and the scan is told
    // as one that met it, not as one that a box of the work was in the way
    // of, also when the notice is made during the work (the program's first).
    // Nor is the notice appearing a window that the work opened, across whose
    // showing a scan's keys may be lost: two keys typed by hand, one just
    // before it and one just after, are each the clerk's, named in one
    // notice. First of the cases: no case before it has made the notice.
    void scanAtTheBusyNoticeMetTheWork()
    {
        if (busyNoticeWindow())
            QSKIP("the notice was made before this case");
        ScanField f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        f.inWork = [&f] {
            f.typeAt(150, QStringLiteral("a"));
            InputClock::setOverride(f.clock += 100);
            openbox(QStringLiteral("正在处理，请稍候..."));
            f.typeAt(150, QStringLiteral("b"));
            f.typeAt(1000, QStringLiteral("9"));
            f.typeAt(3, QStringLiteral("787020002207\n\n"));
            closebox();
        };
        f.typeAt(1000, QStringLiteral("B1\n"));
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")});
        QCOMPARE(f.told(), 2);
        QVERIFY(f.dropped[0].scan);
        QVERIFY(!f.dropped[0].atWindow);
        QCOMPARE(f.dropped[0].arrived, QStringLiteral("9787020002207"));
        QVERIFY(!f.dropped[1].scan);
        QCOMPARE(f.dropped[1].keys, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(f.field->text(), QString());
    }

    void queuedInputDroppedOtherEventsRun()
    {
        QWidget page;
        auto *field = new QLineEdit(&page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        EventCounter counter;
        int timerRan = 0;
        {
            const BusyInputGuard work;
            QVERIFY(BusyInputGuard::active());
            postKey(field, Qt::Key_X, QStringLiteral("x"));
            QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
            QTimer::singleShot(0, &page, [&timerRan] { ++timerRan; });
            // A nested event loop inside the work does not deliver the key.
            QCoreApplication::processEvents();
            QCOMPARE(field->text(), QString());
            // A window the work opens (a question, a pick list) takes input,
            // also under a nested guard of its own work.
            QDialog question;
            auto *answer = new QLineEdit(&question);
            question.show();
            QTest::keyClicks(answer, QStringLiteral("ok"));
            QCOMPARE(answer->text(), QStringLiteral("ok"));
            {
                const BusyInputGuard inner;
                QTest::keyClicks(answer, QStringLiteral("!"));
            }
            QCOMPARE(answer->text(), QStringLiteral("ok"));
        }
        QVERIFY(!BusyInputGuard::active());
        QCOMPARE(counter.seen, 1);
        QCOMPARE(timerRan, 1);
        QCoreApplication::processEvents();
        QCOMPARE(field->text(), QString());   // not replayed after the work
        postKey(field, Qt::Key_Y, QStringLiteral("y"));
        QCoreApplication::processEvents();
        QCOMPARE(field->text(), QStringLiteral("y"));   // input after the work goes through
    }

    void busyNoticeHoldsInput()
    {
        QWidget page;
        auto *field = new QLineEdit(&page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        openbox(QStringLiteral("连接服务器..."));
        QVERIFY(BusyInputGuard::active());
        postKey(field, Qt::Key_X, QStringLiteral("x"));
        openbox(QStringLiteral("正在获取远程数据..."));   // its drawing passes deliver no input
        QTest::keyClick(busyNoticeWindow(), Qt::Key_Escape);   // nor does the notice take any
        QVERIFY(busyNoticeWindow()->isVisible());
        QCOMPARE(field->text(), QString());
        closebox();
        QVERIFY(!BusyInputGuard::active());
        QCoreApplication::processEvents();
        QCOMPARE(field->text(), QString());
    }

    void cleanup() { InputClock::clearOverride(); }

    // A press that starts work (here the button's own pressed signal; in a
    // dialog a focus change) and whose release arrives while it runs: the
    // release is delivered after the work, the click completes once and the
    // button is not left down. A press and release that both meet the work
    // are dropped together.
    void releaseOfEarlierPressDeliveredAfter_data()
    {
        QTest::addColumn<bool>("mouse");
        QTest::newRow("mouse") << true;
        QTest::newRow("space key") << false;
    }
    void releaseOfEarlierPressDeliveredAfter()
    {
        QFETCH(bool, mouse);
        QWidget page;
        auto *button = new QPushButton(QStringLiteral("取消"), &page);
        auto *other = new QPushButton(QStringLiteral("确定"), &page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QPoint centre = button->rect().center();
        auto event = [&](QWidget *to, bool press) -> QEvent * {
            if (mouse)
                return new QMouseEvent(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, centre,
                                       to->mapToGlobal(centre), Qt::LeftButton,
                                       press ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton, Qt::NoModifier);
            return new QKeyEvent(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                                 QStringLiteral(" "));
        };
        int works = 0;
        QObject::connect(button, &QPushButton::pressed, &page, [&] {
            const BusyInputGuard work;
            ++works;
            QCoreApplication::postEvent(button, event(button, false));
            // Meanwhile a whole click on another button: dropped.
            QCoreApplication::postEvent(other, event(other, true));
            QCoreApplication::postEvent(other, event(other, false));
        });
        QSignalSpy clicked(button, &QPushButton::clicked);
        QSignalSpy otherClicked(other, &QPushButton::clicked);
        if (mouse) {
            QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, centre);
        } else {
            button->setFocus();
            QTest::keyPress(button, Qt::Key_Space);
        }
        QCOMPARE(works, 1);
        QCoreApplication::processEvents();
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!button->isDown());
        QCOMPARE(otherClicked.count(), 0);
        QVERIFY(!other->isDown());
    }

    // The second Enter of a scanner that comes after the work: within half a
    // second and before any other key it belongs to the scan and is dropped;
    // later, or after another key, it acts. The half second runs from the
    // end of the work, also of work that took two seconds.
    void trailingEnter_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<QString>("before");
        QTest::addColumn<qint64>("workMs");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("5 ms") << qint64(5) << QString() << qint64(0) << true;
        QTest::newRow("15 ms") << qint64(15) << QString() << qint64(0) << true;
        QTest::newRow("50 ms") << qint64(50) << QString() << qint64(0) << true;
        QTest::newRow("500 ms") << qint64(500) << QString() << qint64(0) << true;
        QTest::newRow("501 ms") << qint64(501) << QString() << qint64(0) << false;
        QTest::newRow("after another key") << qint64(5) << QStringLiteral("x") << qint64(0) << false;
        QTest::newRow("300 ms after 2 s of work") << qint64(300) << QString() << qint64(2000) << true;
        QTest::newRow("501 ms after 2 s of work") << qint64(501) << QString() << qint64(2000) << false;
    }
    void trailingEnter()
    {
        QFETCH(qint64, gap);
        QFETCH(QString, before);
        QFETCH(qint64, workMs);
        QFETCH(bool, dropped);
        ScanField f;
        f.workMs = workMs;
        f.typeAt(3, QStringLiteral("B1\n"));
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")});
        f.typeAt(0, before);
        f.typeAt(gap, QStringLiteral("\n"));
        QCOMPARE(f.acted.size(), dropped ? 1 : 2);
        QCOMPARE(f.told(), 0);
        // The next scan, a moment later, acts.
        f.typeAt(600, QStringLiteral("B"));
        f.typeAt(3, QStringLiteral("2\n"));
        QCOMPARE(f.acted.last(), QStringLiteral("B2"));
    }

    // A scanner's second Enter that met the work was the scan's trailing
    // Enter: the next Enter after the work, also within half a second, is the
    // clerk's and acts.
    void secondEnterThatMetTheWorkLeavesNoneOwed()
    {
        ScanField f;
        f.during = QStringLiteral("\n");
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(300, QStringLiteral("\n"));
        QCOMPARE(f.acted, (QStringList{QStringLiteral("B1"), QString()}));
        QCOMPARE(f.told(), 0);
    }

    // A scan that meets the work is dropped whole: the keys that came while
    // it ran and those that follow them at a scanner's pace, up to its Enter
    // (and that scan's own trailing Enter). The work tells each scan once,
    // with what arrived of it. After a pause the keys are the clerk's again.
    void scanMeetingTheWorkIsDroppedWhole_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("scans");
        QTest::newRow("double Enter") << QStringLiteral("\n") << QString() << QStringList();
        QTest::newRow("first key during") << QStringLiteral("B") << QStringLiteral("2\n\n") << QStringList{"B2"};
        QTest::newRow("every key during") << QStringLiteral("\nB2\n") << QStringLiteral("\n") << QStringList{"B2"};
        QTest::newRow("two scans during") << QStringLiteral("B2\nB3") << QStringLiteral("\n")
                                          << QStringList{"B2", "B3"};
        QTest::newRow("one stream, double Enters") << QStringLiteral("\nB2\n\nB3\n\n") << QString()
                                                   << QStringList{"B2", "B3"};
        // A character outside the BMP is a character of the code too.
        QTest::newRow("a character outside the BMP") << QStringLiteral("B𠮷") << QStringLiteral("2\n\n")
                                                     << QStringList{QStringLiteral("B𠮷2")};
    }
    void scanMeetingTheWorkIsDroppedWhole()
    {
        QFETCH(QString, during);
        QFETCH(QString, after);
        QFETCH(QStringList, scans);
        ScanField f;
        f.during = during;
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(3, after);
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")});
        QCOMPARE(f.field->text(), QString());
        QStringList told;
        for (const BusyInputGuard::Dropped &d : std::as_const(f.dropped)) {
            QVERIFY(d.scan);
            QVERIFY(!d.atWindow);
            QCOMPARE(d.notice(), QStringLiteral("本次扫描已忽略，请重新扫描！"));
            QCOMPARE(d.field, f.field);
            told << d.arrived;
        }
        QCOMPARE(told, scans);
        // A whole scan after it acts as usual.
        f.typeAt(400, QStringLiteral("C"));
        f.typeAt(3, QStringLiteral("3\n"));
        QCOMPARE(f.acted.last(), QStringLiteral("C3"));
        QCOMPARE(f.told(), scans.size());
    }

    // Keys typed by hand, 150 ms apart: those that come while the work runs
    // are dropped, each alone, and told together in one notice that names
    // them; the keys after the work act as typed (editing keys, Tab and Enter
    // included), however the ones before met the work.
    void handTypingDuringAndAfterTheWork_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("acted");   // after B1
        QTest::addColumn<QString>("notice");      // the one notice of the keys dropped
        const QString one = QStringLiteral("处理中键入的“B”已忽略，请重新输入！");
        QTest::newRow("a key during, the rest after") << "B" << "2\n" << QStringList{"2"} << one;
        QTest::newRow("editing after") << "B" << "2⌫⌫x\n" << QStringList{"x"} << one;
        QTest::newRow("two keys during") << "B2" << "x\n" << QStringList{"x"}
                                         << QStringLiteral("处理中键入的“B”、“2”已忽略，请重新输入！");
        QTest::newRow("five keys during") << "abcde" << "x\n" << QStringList{"x"}
                                          << QStringLiteral("处理中键入的“a”、“b”、“c”、“d”、“e”已忽略，请重新输入！");
        QTest::newRow("seven keys during") << "abcdefg" << "x\n" << QStringList{"x"}
                                           << QStringLiteral("处理中键入的7个键已忽略，请重新输入！");
        QTest::newRow("nothing during") << "" << "B2\n" << QStringList{"B2"} << "";
        QTest::newRow("Tab after") << "B" << "⇥\n" << QStringList{} << one;
        // One key, though two UTF-16 units: no scan.
        QTest::newRow("a character outside the BMP") << "𠮷" << "x\n" << QStringList{"x"}
                                                     << QStringLiteral("处理中键入的“𠮷”已忽略，请重新输入！");
    }
    void handTypingDuringAndAfterTheWork()
    {
        QFETCH(QString, during);
        QFETCH(QString, after);
        QFETCH(QStringList, acted);
        QFETCH(QString, notice);
        ScanField f;
        auto *next = new QLineEdit(&f.page);
        next->show();
        int nextActed = 0;
        QObject::connect(next, &QLineEdit::returnPressed, &f.page, [&] { ++nextActed; });
        f.during = during;
        f.duringGap = 150;
        f.workMs = 150 * vktest::keysOf(during).size() + 100;
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(150, after);
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")} + acted);
        QCOMPARE(f.told(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            const BusyInputGuard::Dropped &d = f.dropped.first();
            QVERIFY(!d.scan);
            QCOMPARE(d.keys.join(QString()), during);
            QCOMPARE(d.notice(), notice);
        }
        // Tab moved on and Enter acted there.
        QCOMPARE(nextActed, after.contains(u'⇥') ? 1 : 0);
    }

    // A key typed by hand that edits a field or moves on from it (Backspace,
    // Delete, Tab) and meets the work is dropped and told by its name, as a
    // character typed then is; one that follows the work's Enter at a
    // scanner's pace (a Tab that a scanner sends after it) is not told.
    void editingKeysDuringTheWorkAreTold_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("Backspace") << "⌫" << qint64(150) << QStringList{"退格键"};
        QTest::newRow("Delete") << "⌦" << qint64(150) << QStringList{"删除键"};
        QTest::newRow("Tab") << "⇥" << qint64(150) << QStringList{"Tab键"};
        QTest::newRow("a key, then Backspace") << "B⌫" << qint64(150) << QStringList{"B", "退格键"};
        QTest::newRow("a scanner's Tab after its Enter") << "⇥" << qint64(3) << QStringList{};
    }
    void editingKeysDuringTheWorkAreTold()
    {
        QFETCH(QString, during);
        QFETCH(qint64, gap);
        QFETCH(QStringList, told);
        ScanField f;
        f.during = during;
        f.duringGap = gap;
        f.workMs = 400;
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(600, QStringLiteral("B"));
        f.typeAt(3, QStringLiteral("2\n"));
        QCOMPARE(f.acted, (QStringList{QStringLiteral("B1"), QStringLiteral("B2")}));
        QCOMPARE(f.told(), told.isEmpty() ? 0 : 1);
        if (told.isEmpty())
            return;
        const BusyInputGuard::Dropped &d = f.dropped.first();
        QVERIFY(!d.scan);
        QCOMPARE(d.field, f.field);
        QCOMPARE(d.keys, told);
        QStringList quoted;
        for (const QString &k : told)
            quoted << QStringLiteral("“%1”").arg(k);
        QCOMPARE(d.notice(), QStringLiteral("处理中键入的%1已忽略，请重新输入！").arg(quoted.join(u'、')));
    }

    // A key that types no character of a code and meets the work (the Shift
    // a scanner sends before a capital, a clerk's arrow or Escape) begins no
    // scan: nothing is told, and the scan after it is taken whole.
    void keysNoScannerTypesLoseNothing_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("Shift") << QStringLiteral("⇧");
        QTest::newRow("arrow") << QStringLiteral("↓");
        QTest::newRow("Escape") << QStringLiteral("⎋");
    }
    void keysNoScannerTypesLoseNothing()
    {
        QFETCH(QString, during);
        ScanField f;
        f.during = during;
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(3, QStringLiteral("B2\n"));
        QCOMPARE(f.acted, (QStringList{QStringLiteral("B1"), QStringLiteral("B2")}));
        QCOMPARE(f.told(), 0);
    }

    // A question that the work of a scanned entry asks (an overdue return to
    // confirm, a failure box) is answered by the clerk, never by a scan:
    // keys at a scanner's pace ending in Enter go whole there, however long
    // the question has been up, and the question says so; the scan's own
    // second Enter goes too. The clerk's lone Enter answers at once, unless
    // it comes within half a second of the scan's Enter: then it goes as the
    // scan's trailing Enter, and the question says so, so that the clerk's
    // next Enter answers. A plain guard's question takes every key.
    void scannerDoesNotAnswerTheWorksQuestion_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::addColumn<qint64>("at");        // from the question's showing to the keys
        QTest::addColumn<QString>("keys");     // 3 ms apart
        QTest::addColumn<QString>("clerk");    // then, a second later, a lone key
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reaches");  // what reaches the question
        QTest::addColumn<QString>("says");     // what the question says below its text
        const QString scanIgnored = QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！");
        const QString enterIgnored = QStringLiteral("紧随扫描的回车键已忽略，请再按一次回车键！");
        const auto row = [](const char *name, bool scan, qint64 at, const char *keys, const char *clerk, int result,
                            const char *reaches, const QString &says) {
            QTest::newRow(name) << scan << at << QString::fromUtf8(keys) << QString::fromUtf8(clerk) << result
                                << QString::fromUtf8(reaches) << says;
        };
        const int ok = QMessageBox::Ok;
        row("the second Enter, 20 ms", true, 20, "\n", "", kLeftUp, "", QString());
        row("the next scan, 0.6 s", true, 600, "B2\n\n", "", kLeftUp, "", scanIgnored);
        row("the next scan, 2 s", true, 2000, "B2\n", "", kLeftUp, "", scanIgnored);
        row("a scan with Shift, 2 s", true, 2000, "⇧B2\n", "", kLeftUp, "", scanIgnored);
        row("a scan, then the clerk", true, 600, "B2\n\n", "\n", ok, "\r", scanIgnored);
        row("the clerk's Enter, 0.3 s", true, 300, "\n", "\n", ok, "\r", enterIgnored);
        row("the clerk's Enter, 0.6 s", true, 600, "\n", "", ok, "\r", QString());
        row("the clerk's Enter, 2 s", true, 2000, "\n", "", ok, "\r", QString());
        row("the clerk's Escape", true, 2000, "⎋", "", QMessageBox::Cancel, "\x1b", QString());
        row("the clerk's arrow to 取消, Enter", true, 2000, "↓\n", "", QMessageBox::Cancel, "\r", QString());
        row("plain work, 20 ms", false, 20, "\n", "", ok, "\r", QString());
    }
    void scannerDoesNotAnswerTheWorksQuestion()
    {
        QFETCH(bool, scan);
        QFETCH(qint64, at);
        QFETCH(QString, keys);
        QFETCH(QString, clerk);
        QFETCH(int, result);
        QFETCH(QString, reaches);
        QFETCH(QString, says);
        ScanField f;
        f.scan = scan;
        int answer = -1;
        QString informed;
        KeyLog reached;
        qint64 scanFrom = 0;
        f.inWork = [&] {
            QMessageBox question(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定允许继续归还吗？"),
                                 QMessageBox::Ok | QMessageBox::Cancel, &f.page);
            question.setDefaultButton(QMessageBox::Ok);
            QTimer::singleShot(0, &question, [&] {
                for (QAbstractButton *b : question.buttons())
                    b->installEventFilter(&reached);
                scanFrom = f.clock + at;
                typeAt(f.clock, &question, at, keys.left(1));
                typeAt(f.clock, &question, 3, keys.mid(1));
                informed = question.informativeText();
                typeAt(f.clock, &question, 1000, clerk);
                // A lone key other than Enter waits for the pause after it.
                InputClock::setOverride(f.clock += BusyInputGuard::kScanKeyGapMs + 1);
                QCoreApplication::processEvents();
                if (question.isVisible())
                    question.done(kLeftUp);
            });
            answer = question.exec();
        };
        f.typeAt(3, QStringLiteral("\n"));
        QCOMPARE(answer, result);
        QCOMPARE(informed, says);
        // Each scan dropped there is told to the entry once the work is done,
        // as met at a window, with the moment its first character was typed.
        QCOMPARE(f.told(), keys.contains(u'B') ? 1 : 0);
        if (f.told()) {
            QVERIFY(f.dropped.first().atWindow);
            QCOMPARE(f.dropped.first().typedAt, scanFrom + 3 * keys.indexOf(u'B'));
            QCOMPARE(f.dropped.first().notice(), QStringLiteral("提示框未关闭，本次扫描已忽略，请重新扫描！"));
        }
        // Nothing of a scan reached the question: only the clerk's key.
        QCOMPARE(reached.typed, reaches);
        QCOMPARE(f.field->text(), QString());
    }

    // A scan that straddles a question from a timer, whose Enter comes late
    // after its code (150 ms, a busy machine): the code is dropped as a scan
    // when the pause shows (its head taken back), and the late Enter goes
    // with it, the question saying so; the clerk's Enter a second later
    // answers.
    void lateEnterOfAScanAtAQuestion()
    {
        ScanField f;
        f.typeAt(10, QStringLiteral("978702"));
        const auto [answer, informed] = f.askFromATimer([&](QMessageBox &box) {
            typeAt(f.clock, &box, 10, QStringLiteral("0002207"));
            typeAt(f.clock, &box, 150, QStringLiteral("\n"));
        });
        QCOMPARE(answer, int(QMessageBox::Yes));
        QCOMPARE(informed, QStringLiteral("紧随扫描的回车键已忽略，请再按一次回车键！"));
        QCOMPARE(f.field->text(), QString());
        QCOMPARE(f.told(), 1);
        QCOMPARE(f.dropped.first().arrived, QStringLiteral("9787020002207"));
    }

    // A window that scan work opens with a field (a pick list with its
    // filter): the clerk's typing goes in, fast or slow, once a pause shows it
    // is no scan; a scan goes whole and the window's status bar says so. Keys
    // are known by when they were typed: after the GUI thread was busy for
    // 450 ms, typing 150 ms apart is typing and a scan is a scan, also when
    // the rest of them comes through the queue after the first.
    void openedWindowTellsTypingFromAScan_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<qint64>("stall");     // ms the GUI thread was busy; all come then
        QTest::addColumn<bool>("piecemeal");   // the first key, then the rest queued
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("told");
        QTest::newRow("slow typing") << QStringLiteral("zs") << qint64(300) << qint64(0) << false << "zs" << false;
        QTest::newRow("fast typing") << QStringLiteral("zs") << qint64(30) << qint64(0) << false << "zs" << false;
        QTest::newRow("a scan") << QStringLiteral("zs\n") << qint64(3) << qint64(0) << false << "" << true;
        QTest::newRow("a scan at 100 ms") << QStringLiteral("zs\n") << BusyInputGuard::kScanKeyGapMs << qint64(0)
                                          << false << "" << true;
        QTest::newRow("typing after a stall") << QStringLiteral("zs\n") << qint64(150) << qint64(450) << false
                                              << "zs" << false;
        QTest::newRow("typing after a stall, piecemeal")
            << QStringLiteral("zs\n") << qint64(150) << qint64(450) << true << "zs" << false;
        QTest::newRow("a scan after a stall") << QStringLiteral("zs\n") << qint64(3) << qint64(450) << false << ""
                                              << true;
        QTest::newRow("a scan after a stall, piecemeal")
            << QStringLiteral("zs\n") << qint64(3) << qint64(450) << true << "" << true;
    }
    void openedWindowTellsTypingFromAScan()
    {
        QFETCH(QString, keys);
        QFETCH(qint64, gap);
        QFETCH(qint64, stall);
        QFETCH(bool, piecemeal);
        QFETCH(QString, typed);
        QFETCH(bool, told);
        ScanField f;
        QString seen;
        QString said;
        int enters = 0;
        f.inWork = [&] {
            PickList list(&f.page);
            QDialog &pick = list.dialog;
            QLineEdit *filter = list.filter;
            QStatusBar *bar = list.bar;
            QObject::connect(filter, &QLineEdit::returnPressed, &pick, [&] { ++enters; });
            QTimer::singleShot(0, &pick, [&] {
                filter->setFocus();
                if (stall == 0) {
                    typeAt(f.clock, filter, gap, keys);
                } else if (!piecemeal) {
                    vktest::typeKeysStalled(f.clock, filter, gap, keys, stall);
                } else {
                    // The first key comes alone, the queue brings the rest.
                    const qint64 first = f.clock + gap;
                    InputClock::setOverride(first + stall);
                    vktest::typedKey(filter, keys.front(), first);
                    for (int i = 1; i < keys.size(); ++i)
                        postChar(filter, keys.at(i), first + gap * i);
                    f.clock = first + stall;
                    QCoreApplication::processEvents();
                }
                InputClock::setOverride(f.clock += BusyInputGuard::kScanKeyGapMs + 1);
                QCoreApplication::processEvents();
                seen = filter->text();
                said = bar->currentMessage();
                pick.reject();
            });
            pick.exec();
        };
        f.typeAt(3, QStringLiteral("\n"));
        QCOMPARE(seen, typed);
        QCOMPARE(said, told ? QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！") : QString());
        QCOMPARE(enters, !told && keys.endsWith(u'\n') ? 1 : 0);
        QCOMPARE(f.told(), told ? 1 : 0);
    }

    // The rest of a scan that met the work is known by when its keys were
    // typed, not when they came: delivered late (the GUI thread was busy),
    // all at once or through the queue, it still goes whole up to its Enter
    // and is told once. Keys typed by hand after it act.
    void droppedScanKnownByWhenTyped_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("delivered late") << false;
        QTest::newRow("delivered late, through the queue") << true;
    }
    void droppedScanKnownByWhenTyped()
    {
        QFETCH(bool, queued);
        ScanField f;
        f.during = QStringLiteral("B");
        f.typeAt(3, QStringLiteral("B1\n"));
        if (queued) {
            const QString rest = QStringLiteral("23\n");
            for (int i = 0; i < rest.size(); ++i)
                postChar(f.field, rest.at(i), f.clock + 3 * (i + 1));
            InputClock::setOverride(f.clock += 450);
            QCoreApplication::processEvents();
        } else {
            vktest::typeKeysStalled(f.clock, f.field, 3, QStringLiteral("23\n"), 450);
        }
        QCOMPARE(f.field->text(), QString());
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")});
        QCOMPARE(f.told(), 1);
        QCOMPARE(f.dropped.first().arrived, QStringLiteral("B23"));
        QVERIFY(f.dropped.first().scan);
        f.typeAt(600, QStringLiteral("x"));
        f.typeAt(150, QStringLiteral("\n"));
        QCOMPARE(f.acted.last(), QStringLiteral("x"));
    }

    // Work that comes up on its own (a question asked from a timer) in the
    // middle of a scan into a field: the rest of the scan, at the question or
    // at the field before the question shows, is dropped, and so is its head
    // that reached the field: the field holds again what it held before (a
    // text selected for the scan to replace included). The question says so,
    // the entry is told, the clerk's Enter later answers. Whether the keys in
    // the field were a scan's head is told by the next key's time, not by
    // when the work began: the GUI thread may get to the question's timer
    // late (busy 150 ms just before it, while the scanner went on). Typing by
    // hand that the question meets loses nothing.
    void scanStraddlingAQuestionFromATimer_data()
    {
        QTest::addColumn<QString>("before");    // the field's text, selected
        QTest::addColumn<QString>("head");      // into the field, before the work
        QTest::addColumn<qint64>("headGap");
        QTest::addColumn<qint64>("stall");      // ms the GUI thread was busy before the work began
        QTest::addColumn<QString>("field");     // keys into the field from the head on, queued
        QTest::addColumn<qint64>("fieldGap");
        QTest::addColumn<QString>("question");  // keys at the question, 3 ms apart
        QTest::addColumn<QString>("left");      // the field's text after
        QTest::addColumn<QString>("told");      // what arrived of the scan told
        const auto row = [](const char *name, const char *before, const char *head, qint64 headGap, qint64 stall,
                            const char *field, qint64 fieldGap, const char *question, const char *left,
                            const char *told) {
            QTest::newRow(name) << QString::fromUtf8(before) << QString::fromUtf8(head) << headGap << stall
                                << QString::fromUtf8(field) << fieldGap << QString::fromUtf8(question)
                                << QString::fromUtf8(left) << QString::fromUtf8(told);
        };
        row("rest at the question", "", "978702", 3, 0, "", 3, "0002207\n\n", "", "9787020002207");
        row("over a selected text", "B1", "978702", 3, 0, "", 3, "0002207\n\n", "B1", "9787020002207");
        row("rest before it shows", "", "978702", 3, 0, "0002", 3, "207\n", "", "9787020002207");
        row("only the Enter at the question", "", "9787020002207", 3, 0, "", 3, "\n\n", "", "9787020002207");
        row("after a busy GUI thread", "", "97", 20, 150, "87020002207", 20, "\n\n", "", "9787020002207");
        row("after a busy GUI thread, over a selected text", "B1", "97", 20, 150, "87020002207", 20, "\n\n", "B1",
            "9787020002207");
        row("typing by hand", "", "zs", 150, 0, "", 3, "", "zs", "");
        row("typing by hand, then a busy GUI thread", "", "zs", 150, 150, "", 3, "", "zs", "");
        row("a scan that ended before", "", "97870", 3, 150, "", 3, "", "97870", "");
    }
    void scanStraddlingAQuestionFromATimer()
    {
        QFETCH(QString, before);
        QFETCH(QString, head);
        QFETCH(qint64, headGap);
        QFETCH(qint64, stall);
        QFETCH(QString, field);
        QFETCH(qint64, fieldGap);
        QFETCH(QString, question);
        QFETCH(QString, left);
        QFETCH(QString, told);
        ScanField f;
        f.field->setText(before);
        f.field->selectAll();
        const qint64 headFirst = f.clock + headGap;
        f.typeAt(headGap, head);
        QCOMPARE(f.field->text(), head);
        const qint64 headEnd = f.clock;
        const auto [answer, informed] = f.askFromATimer(
            [&](QMessageBox &box) { typeAt(f.clock, &box, 3, question); },
            [&] {
                InputClock::setOverride(f.clock += stall);   // when the GUI thread got to the timer
                for (int i = 0; i < field.size(); ++i)
                    postChar(f.field, field.at(i), headEnd + fieldGap * (i + 1));
                f.clock = std::max(f.clock, headEnd + fieldGap * field.size());
                InputClock::setOverride(f.clock);
            });
        QCOMPARE(answer, int(QMessageBox::Yes));
        QCOMPARE(f.field->text(), left);
        if (!told.isEmpty())   // as it was: the text selected for the scan to replace
            QCOMPARE(f.field->selectedText(), left);
        QCOMPARE(informed, told.isEmpty() ? QString()
                                          : QStringLiteral("本次扫描已忽略（先到输入框的“%1”已撤回），"
                                                           "请先处理本窗口，再重新扫描！")
                                                .arg(head));
        QCOMPARE(f.told(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            QCOMPARE(f.dropped.first().arrived, told);
            QVERIFY(f.dropped.first().scan);
            QVERIFY(f.dropped.first().atWindow);
            QCOMPARE(f.dropped.first().typedAt, headFirst);   // its row bears when the head came
        }
        QVERIFY(f.acted.isEmpty());
        // The scan made again is read whole.
        const QString kept = f.field->hasSelectedText() ? QString() : f.field->text();
        f.typeAt(1000, QStringLiteral("9"));
        f.typeAt(3, QStringLiteral("787020002207\n"));
        QCOMPARE(f.acted, QStringList{kept + QStringLiteral("9787020002207")});
    }

    // A scan into a field, 3 to 35 ms a key, typed in real time by a thread
    // through the window system, while the GUI thread is busy for 50 to 400
    // ms, after which work comes up (a question, as from a timer): the window
    // system queued the rest of the scan for the field's window, which the
    // question blocks by the time the GUI thread gets to it, so Qt drops
    // those keys. The scan is dropped whole all the same: its head goes back
    // (also when the whole code reached the field and only its Enters were
    // lost), the question says so and is not answered, and the entry is told
    // once with the whole code, stamped when its head came. A scan without
    // an Enter, lost behind the question or with its rest at the question, or
    // lost whole, is known for one once the pause after it shows, while the
    // question is still up.
    void scanStraddlingABusySpellAndAQuestion_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<qint64>("stall");
        QTest::addColumn<QString>("head");   // what reaches the field before
        QTest::addColumn<QString>("rest");   // then, while the GUI thread is busy
        QTest::addColumn<bool>("atQuestion");   // the rest is typed once the question is up, to it
        const QString isbn = QStringLiteral("9787020002207");
        for (const qint64 gap : {3, 20, 35})
            for (const qint64 stall : {50, 150, 400})
                QTest::addRow("%lld ms a key, %lld ms busy", gap, stall)
                    << gap << stall << isbn.left(6) << isbn.mid(6) + QStringLiteral("\n\n") << false;
        QTest::newRow("its Enters lost") << qint64(3) << qint64(50) << isbn << QStringLiteral("\n\n") << false;
        QTest::newRow("no Enter, its rest lost") << qint64(3) << qint64(50) << isbn.left(6) << isbn.mid(6) << false;
        QTest::newRow("no Enter, lost whole") << qint64(3) << qint64(50) << QString() << isbn << false;
        QTest::newRow("no Enter, its rest at the question") << qint64(3) << qint64(50) << isbn.left(6) << isbn.mid(6)
                                                            << true;
    }
    void scanStraddlingABusySpellAndAQuestion()
    {
        QFETCH(qint64, gap);
        QFETCH(qint64, stall);
        QFETCH(QString, head);
        QFETCH(QString, rest);
        QFETCH(bool, atQuestion);
        InputClock::clearOverride();   // real time
        QWidget page;
        auto *field = new QLineEdit(&page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        field->setFocus();
        QList<BusyInputGuard::Dropped> dropped;
        vktest::Typist typist;
        // The head reaches the field.
        const qint64 first = InputClock::now();
        typist.type(field, head, gap, first);
        typist.waitDone();
        vktest::deliverQueued();
        QCOMPARE(field->text(), head);
        const qint64 headCame = InputClock::now();
        const qint64 restFrom = first + gap * head.size();
        int answer = -1;
        QString informed, fieldAtQuestion;
        bool unanswered = false;
        QTimer::singleShot(0, &page, [&] {
            // The GUI thread busy while the scanner goes on.
            if (!atQuestion)
                typist.type(field, rest, gap, restFrom);
            QThread::msleep(ulong(stall));
            typist.waitDone();
            // Then work that comes up on its own.
            BusyInputGuard::ScanEntry entry{[&](const BusyInputGuard::Dropped &d) { dropped << d; }};
            entry.startedByEnter = false;
            const BusyInputGuard work(std::move(entry));
            QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("是否马上连接?"),
                            QMessageBox::Yes | QMessageBox::No, &page);
            box.setDefaultButton(QMessageBox::Yes);
            QTimer::singleShot(0, &box, [&] {
                if (atQuestion) {
                    typist.type(&box, rest, gap, restFrom);
                    typist.waitDone();
                }
                vktest::deliverQueued();
                // Without an Enter, the pause after the scan shows it.
                (void)QTest::qWaitFor([&] { return !box.informativeText().isEmpty(); }, 3000);
                informed = box.informativeText();
                fieldAtQuestion = field->text();
                unanswered = box.isVisible();
                box.done(kLeftUp);
            });
            answer = box.exec();
        });
        QTRY_COMPARE(answer, kLeftUp);
        QVERIFY(unanswered);
        QCOMPARE(fieldAtQuestion, QString());
        QCOMPARE(field->text(), QString());
        QCOMPARE(informed, head.isEmpty()
                               ? QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！")
                               : QStringLiteral("本次扫描已忽略（先到输入框的“%1”已撤回），请先处理本窗口，再重新扫描！").arg(head));
        QCOMPARE(dropped.size(), 1);
        QVERIFY(dropped.first().scan);
        QVERIFY(dropped.first().atWindow);
        QCOMPARE(dropped.first().arrived, QStringLiteral("9787020002207"));
        QCOMPARE(dropped.first().field, field);
        // Its head came with the first key delivered: no later.
        if (!head.isEmpty())
            QVERIFY2(dropped.first().typedAt <= headCame,
                     qPrintable(QStringLiteral("%1 after the head came").arg(dropped.first().typedAt - headCame)));
    }

    // The window system's clock set back 1 s during a pause after which no
    // key woke the GUI thread from waiting: the keys look a second older than
    // they are until the clock is relearnt. A scan's second Enter after its
    // work is still the scan's (it is counted from the Enter that started the
    // work, not from when the work began), and a scan at 35 ms a key that
    // meets the work still goes whole, up to its Enter, nothing of it acting,
    // also when the GUI thread is busy again for 150 ms right after the work:
    // the look for a pause that would end the scan, due meanwhile, comes
    // first when the thread is back, and the keys that waited are no pause
    // (a pause is judged by when the last key was delivered, not by its
    // stamp).
    void scanMeetingTheWorkAfterTheClockWasSetBack()
    {
        ScanField f;
        f.typeAt(3, QStringLiteral("B1\n"));
        f.clock += 5000;
        f.setBack = 1000;
        f.typeAt(3, QStringLiteral("B2\n"));
        f.typeAt(20, QStringLiteral("\n"));
        f.during = QStringLiteral("B");
        f.duringGap = 35;
        f.typeAt(1000, QStringLiteral("B"));
        f.typeAt(3, QStringLiteral("3\n"));
        for (const QChar c : QStringLiteral("0002"))
            vktest::queueKey(vktest::windowFor(f.field), c, quint64((f.clock += 35) - f.setBack));
        InputClock::setOverride(f.clock += 10);
        QCoreApplication::processEvents();
        f.typeAt(35, QStringLiteral("207\n\n"));
        QCOMPARE(f.acted, (QStringList{QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3")}));
        QCOMPARE(f.field->text(), QString());
        QCOMPARE(f.told(), 1);
        QCOMPARE(f.dropped.first().arrived, QStringLiteral("B0002207"));
        QVERIFY(f.dropped.first().scan);
    }

    // While a question that scan work opened takes the focus, the window
    // system may still send keys to the window behind it, which is blocked
    // then and loses them. The first key at the question within half a
    // second after it appeared carries on the scan under way (its head goes
    // back), and a lone Enter then is a scan's whose characters were lost,
    // not the clerk's answer (the question says so); the clerk's Enter a
    // second later answers.
    void keysLostBehindAQuestionTakingTheFocus_data()
    {
        QTest::addColumn<QString>("head");       // into the field, 3 ms apart, before the question
        QTest::addColumn<qint64>("after");       // the first key at the question, after it appeared
        QTest::addColumn<QString>("question");   // keys at the question, 3 ms apart
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("told");
        const QString enterIgnored = QStringLiteral("紧随扫描的回车键已忽略，请再按一次回车键！");
        QTest::newRow("only the Enters got through") << "" << qint64(30) << "\n\n" << enterIgnored << "";
        QTest::newRow("the head, a gap, the rest")
            << "978702" << qint64(150) << "207\n\n"
            << QStringLiteral("本次扫描已忽略（先到输入框的“978702”已撤回），请先处理本窗口，再重新扫描！") << "978702207";
        QTest::newRow("the clerk's Enter, 0.6 s") << "" << qint64(600) << "\n" << "" << "";
    }
    void keysLostBehindAQuestionTakingTheFocus()
    {
        QFETCH(QString, head);
        QFETCH(qint64, after);
        QFETCH(QString, question);
        QFETCH(QString, says);
        QFETCH(QString, told);
        ScanField f;
        f.typeAt(3, head);
        const auto [answer, informed] = f.askFromATimer([&](QMessageBox &box) {
            typeAt(f.clock, &box, after, question.left(1));
            typeAt(f.clock, &box, 3, question.mid(1));
        });
        QCOMPARE(answer, int(QMessageBox::Yes));
        QCOMPARE(informed, says);
        QCOMPARE(f.field->text(), QString());
        QCOMPARE(f.told(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty())
            QCOMPARE(f.dropped.first().arrived, told);
    }

    // A character typed by hand in the field long before (5 s, ten
    // minutes), with no click, Enter or Tab since, and then a question from a
    // timer at which a scan comes right away: the scan goes whole and the
    // question says so, but the character stays, as no scan was under way
    // when the question came.
    void keyTypedLongBeforeIsNoScansHead_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::newRow("5 s") << qint64(5000);
        QTest::newRow("ten minutes") << qint64(600000);
    }
    void keyTypedLongBeforeIsNoScansHead()
    {
        QFETCH(qint64, before);
        ScanField f;
        f.typeAt(150, QStringLiteral("z"));
        f.clock += before;
        InputClock::setOverride(f.clock);
        const auto [answer, informed] = f.askFromATimer(
            [&](QMessageBox &box) { typeAt(f.clock, &box, 30, QStringLiteral("B2\n\n")); });
        QCOMPARE(answer, int(QMessageBox::Yes));
        QCOMPARE(informed, QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！"));
        QCOMPARE(f.field->text(), QStringLiteral("z"));
        QCOMPARE(f.told(), 1);
        QCOMPARE(f.dropped.first().arrived, QStringLiteral("B2"));
    }

    // Work that comes up on its own in the middle of a scan and is done
    // before the next key of it: nothing met the work, the scan goes on whole
    // and acts, and keys elsewhere right after are not taken for its rest.
    void scanGoesOnPastWorkItDidNotMeet()
    {
        ScanField f;
        f.typeAt(3, QStringLiteral("97"));
        {
            BusyInputGuard::ScanEntry entry{[&f](const BusyInputGuard::Dropped &d) { f.dropped << d; }};
            entry.startedByEnter = false;
            const BusyInputGuard work(std::move(entry));
        }
        f.typeAt(3, QStringLiteral("87\n"));
        QCOMPARE(f.acted, QStringList{QStringLiteral("9787")});
        QCOMPARE(f.told(), 0);
        {
            BusyInputGuard::ScanEntry entry{[&f](const BusyInputGuard::Dropped &d) { f.dropped << d; }};
            entry.startedByEnter = false;
            f.typeAt(3, QStringLiteral("12"));
            const BusyInputGuard work(std::move(entry));
        }
        auto *other = new QLineEdit(&f.page);
        other->show();
        other->setFocus();
        f.typeAt(3, QStringLiteral("ab"));
        QCOMPARE(other->text(), QStringLiteral("ab"));
        QCOMPARE(f.field->text(), QStringLiteral("12"));
        QCOMPARE(f.told(), 0);
    }

    // A click is the clerk's own: a dropped scan ends there and an Enter
    // after it acts.
    void clickEndsTheScan()
    {
        ScanField f;
        f.typeAt(3, QStringLiteral("B1\n"));
        QTest::mouseClick(f.field, Qt::LeftButton);
        f.typeAt(5, QStringLiteral("\n"));
        QCOMPARE(f.acted, (QStringList{QStringLiteral("B1"), QString()}));
    }

    // A key the program sends itself (a Tab that moves the focus on after a
    // look-up) is not the clerk's: the scanner's trailing Enter still goes.
    void programKeysAreNotTheClerks()
    {
        ScanField f;
        auto *next = new QLineEdit(&f.page);
        next->show();
        int nextActed = 0;
        QObject::connect(next, &QLineEdit::returnPressed, &f.page, [&] { ++nextActed; });
        f.typeAt(3, QStringLiteral("B1\n"));
        QCoreApplication::postEvent(f.field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
        QCoreApplication::processEvents();
        QCOMPARE(f.page.focusWidget(), next);
        f.typeAt(15, QStringLiteral("\n"));
        QCOMPARE(nextActed, 0);
    }

    // The window system's timestamps on the guard's clock: the offset
    // between the two is learnt from keys delivered at once; a key delivered
    // late keeps its moment; X server time that goes round after 2^32 ms
    // counts on, also for a key made before it went round and delivered
    // after; a server clock that starts afresh is followed; an event without
    // a timestamp is timed when it is delivered.
    void windowSystemTimestamps()
    {
        const qint64 base = freshClock();
        const quint64 round = quint64(1) << 32;
        const quint64 first = (quint64(1) << 31) + 1000;
        const qint64 nearRound = qint64(round - 100 - first);   // the clock's moment of stamp 2^32 - 100
        const struct {
            const char *what;
            quint64 stamp;
            qint64 delivered;   // after base
            qint64 typed;
        } steps[] = {
            {"at once", first, 0, 0},
            {"the next, at once", first + 20, 20, 20},
            {"450 ms late", first + 200, 650, 200},
            {"before the round", round - 100, nearRound, nearRound},
            {"gone round", 20, nearRound + 120, nearRound + 120},
            {"made before the round, delivered after", round - 50, nearRound + 130, nearRound + 50},
            {"no timestamp", 0, nearRound + 140, nearRound + 140},
            {"later on", 1000000, nearRound + 1000100, nearRound + 1000100},
            {"a server started afresh", 7, nearRound + 1000200, nearRound + 1000200},
            {"after it, at once", 37, nearRound + 1000230, nearRound + 1000230},
        };
        for (const auto &step : steps) {
            InputClock::setOverride(base + step.delivered);
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            key.setTimestamp(step.stamp);
            const qint64 typed = InputClock::of(key) - base;
            QVERIFY2(typed == step.typed, qPrintable(QStringLiteral("%1: %2, not %3").arg(
                                              QString::fromUtf8(step.what)).arg(typed).arg(step.typed)));
        }
    }

    // The window system's clock against ours: set back 1 s while keys come
    // or during a pause, or running 1 % slow, with pauses between the keys
    // and keys that waited in the queue while the GUI thread was busy. No key
    // looks older than it was by more than a scanner's gap (once the offset
    // had kFollowMs of keys to follow a clock set back during a pause: the
    // first keys after it cannot be told from keys that waited in the queue
    // after a pause), none later than it was delivered, and a key that waited
    // keeps its moment.
    void windowSystemClockFollowed_data()
    {
        QTest::addColumn<qint64>("stepAt");      // the window system's clock set back 1 s at (-1: never)
        QTest::addColumn<int>("slowPerMille");   // ... or running slow by so much
        QTest::addColumn<qint64>("every");       // a key every so many ms
        QTest::addColumn<qint64>("pauseAt");     // a pause of pauseMs before this moment (-1: none)
        QTest::addColumn<qint64>("pauseMs");
        QTest::addColumn<qint64>("settleMs");    // keys after a change that may look older for so long
        QTest::newRow("set back while keys come") << qint64(3000) << 0 << qint64(20) << qint64(-1) << qint64(0)
                                                  << qint64(0);
        QTest::newRow("set back during a long pause") << qint64(3000) << 0 << qint64(150) << qint64(3000)
                                                      << qint64(5000) << WindowSystemClock::kFollowMs;
        QTest::newRow("set back during a short pause")
            << qint64(3000) << 0 << qint64(150) << qint64(3000) << qint64(1500) << WindowSystemClock::kFollowMs;
        QTest::newRow("1 % slow") << qint64(-1) << 10 << qint64(20) << qint64(-1) << qint64(0) << qint64(0);
        QTest::newRow("1 % slow, keys 2 s apart") << qint64(-1) << 10 << qint64(2000) << qint64(-1) << qint64(0)
                                                  << qint64(0);
        QTest::newRow("1 % slow, a minute's pause") << qint64(-1) << 10 << qint64(150) << qint64(30000)
                                                    << qint64(60000) << qint64(0);
    }
    void windowSystemClockFollowed()
    {
        QFETCH(qint64, stepAt);
        QFETCH(int, slowPerMille);
        QFETCH(qint64, every);
        QFETCH(qint64, pauseAt);
        QFETCH(qint64, pauseMs);
        QFETCH(qint64, settleMs);
        WindowSystemClock clock;
        const qint64 base = 5000000;    // our clock at the first key
        const quint64 origin = 700000;  // the window system's then
        // The window system's stamp of a key typed at `t` (from the first key).
        const auto stamp = [&](qint64 t) {
            qint64 s = t - t * slowPerMille / 1000;
            if (stepAt >= 0 && t >= stepAt)
                s -= 1000;
            return quint64(qint64(origin) + s);
        };
        qint64 t = 0;
        int checked = 0;
        while (t < 120000) {
            // Every 5 s the GUI thread is busy for 450 ms: the keys typed
            // meanwhile come all at once when it is done.
            const qint64 busyFrom = t / 5000 * 5000 + 1000;
            const qint64 delivered = t >= busyFrom && t < busyFrom + 450 ? busyFrom + 450 : t;
            const qint64 seen = clock.onInputClock(stamp(t), base + delivered) - base;
            const bool settling = settleMs > 0 && t >= stepAt && t < pauseAt + pauseMs + settleMs;
            if (!settling) {
                QVERIFY2(seen >= t - BusyInputGuard::kScanKeyGapMs,
                         qPrintable(QStringLiteral("typed at %1, seen at %2").arg(t).arg(seen)));
                ++checked;
            }
            QVERIFY2(seen <= delivered, qPrintable(QStringLiteral("delivered at %1, seen at %2").arg(delivered).arg(seen)));
            t += every;
            if (pauseAt >= 0 && t >= pauseAt && t - every < pauseAt)
                t += pauseMs;
        }
        QVERIFY(checked > 50);
    }

    // Keys that waited in the queue while the GUI thread was busy, after the
    // clerk paused: they stand apart as far as they were typed, however long
    // the pause (the offset learnt before it is carried across, at the drift
    // seen before), so that typing by hand at 150 ms a key stays typing and a
    // scan stays a scan; also the keys that met work that took 14 s.
    void keysAfterAPauseKeepTheirSpacing_data()
    {
        QTest::addColumn<qint64>("pauseMs");
        QTest::addColumn<int>("slowPerMille");
        QTest::addColumn<qint64>("busyMs");   // the GUI thread busy until so long after the last key
        QTest::addColumn<qint64>("every");    // a key every so many ms meanwhile
        QTest::newRow("typing, 3 s pause") << qint64(3000) << 0 << qint64(450) << qint64(150);
        QTest::newRow("typing, a minute's pause") << qint64(60000) << 0 << qint64(800) << qint64(150);
        QTest::newRow("scan, a minute's pause") << qint64(60000) << 0 << qint64(300) << qint64(5);
        QTest::newRow("typing, a minute's pause, 1 % slow") << qint64(60000) << 10 << qint64(800) << qint64(150);
        QTest::newRow("second Enter after 14 s of work") << qint64(0) << 0 << qint64(14000) << qint64(8);
    }
    void keysAfterAPauseKeepTheirSpacing()
    {
        QFETCH(qint64, pauseMs);
        QFETCH(int, slowPerMille);
        QFETCH(qint64, busyMs);
        QFETCH(qint64, every);
        WindowSystemClock clock;
        const qint64 base = 9000000;
        const quint64 origin = 300000;
        const auto stamp = [&](qint64 t) { return quint64(qint64(origin) + t - t * slowPerMille / 1000); };
        // Twenty seconds of keys delivered at once, a key every 150 ms.
        qint64 t = 0;
        for (; t < 20000; t += 150)
            clock.onInputClock(stamp(t), base + t);
        t += pauseMs;
        const qint64 delivered = t + 5 * every + busyMs;
        QList<qint64> seen;
        for (int i = 0; i < 6; ++i)
            seen << clock.onInputClock(stamp(t + i * every), base + delivered) - base;
        for (int i = 0; i < seen.size(); ++i) {
            const qint64 typed = t + i * every;
            QVERIFY2(std::abs(seen[i] - typed) <= 25,
                     qPrintable(QStringLiteral("key %1 typed at %2, seen at %3").arg(i).arg(typed).arg(seen[i])));
            QVERIFY(seen[i] <= delivered);
        }
    }

    // A desk that scans every 5 s for an hour, the window system's clock
    // running 1 % slow or fast, or set back 1 s during a pause half way: the
    // first key of each scan wakes the GUI thread, which waits between scans,
    // and so came as it was typed; every seventh scan meets a GUI thread busy
    // for 450 ms and comes all at once after it. No key looks older than it
    // was by more than a scanner's gap nor later than it was delivered, and
    // the keys that waited keep their moments.
    void deskScanningForAnHour_data()
    {
        QTest::addColumn<int>("slowPerMille");   // negative: fast
        QTest::addColumn<qint64>("stepAt");      // set back 1 s then (-1: never)
        QTest::newRow("1 % slow") << 10 << qint64(-1);
        QTest::newRow("1 % fast") << -10 << qint64(-1);
        QTest::newRow("set back 1 s during a pause") << 0 << qint64(1802500);
    }
    void deskScanningForAnHour()
    {
        QFETCH(int, slowPerMille);
        QFETCH(qint64, stepAt);
        WindowSystemClock clock;
        const qint64 base = 7000000;    // our clock at the first key
        const quint64 origin = 500000;  // the window system's then
        const auto stamp = [&](qint64 t) {
            return quint64(qint64(origin) + t - t * slowPerMille / 1000 - (stepAt >= 0 && t >= stepAt ? 1000 : 0));
        };
        int scans = 0;
        for (qint64 start = 0; start < 3600000; start += 5000, ++scans) {
            const bool busy = scans % 7 == 3;
            for (int i = 0; i < 15; ++i) {   // 13 characters and two Enters
                const qint64 typed = start + 3 * i;
                const qint64 delivered = busy ? start + 450 : typed;
                const qint64 seen = clock.onInputClock(stamp(typed), base + delivered, !busy && i == 0) - base;
                const QString where = QStringLiteral("key %1 of the scan at %2 s, typed at %3, delivered at %4, seen at %5")
                                          .arg(i).arg(start / 1000).arg(typed).arg(delivered).arg(seen);
                QVERIFY2(seen >= typed - BusyInputGuard::kScanKeyGapMs && seen <= delivered, qPrintable(where));
                if (busy)
                    QVERIFY2(std::abs(seen - typed) <= 25, qPrintable(where));
            }
        }
    }

    // The window system's clock set back 1 s while the desk waited between
    // scans, then a question that scan work asks: a scan's lone Enter (its
    // characters lost to the window behind) comes 80 ms after the question
    // appeared and wakes the waiting GUI thread. It is known for when it
    // came, not a second earlier: it goes as the scan's, the question says so
    // and waits for the clerk.
    void enterAtAQuestionAfterThePauseTheClockWasSetBackIn()
    {
        ScanField f;
        qint64 setBack = 0;
        const auto stamped = [&](QWidget *to, const QString &keys) {
            for (const QChar c : keys) {
                InputClock::setOverride(f.clock += 3);
                vktest::typedKey(to, c, f.clock, quint64(f.clock - setBack));
            }
        };
        stamped(f.field, QStringLiteral("B1⇥"));   // the clerk moves on: no scan under way
        f.clock += 5000;   // the pause, during which the window system's clock was set back
        setBack = 1000;
        InputClock::setOverride(f.clock);
        int answer = -1;
        QString informed;
        QTimer::singleShot(0, &f.page, [&] {
            BusyInputGuard::ScanEntry entry{[&](const BusyInputGuard::Dropped &d) { f.dropped << d; }};
            entry.startedByEnter = false;
            const BusyInputGuard work(std::move(entry));
            QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("是否马上连接?"),
                            QMessageBox::Yes | QMessageBox::No, &f.page);
            box.setDefaultButton(QMessageBox::Yes);
            QTimer close;
            close.setSingleShot(true);
            close.setInterval(100);
            QObject::connect(&close, &QTimer::timeout, &box, [&] {
                informed = box.informativeText();
                if (box.isVisible())
                    box.done(kLeftUp);
            });
            QMetaObject::Connection waits;
            // Once the question is up and drawn, the GUI thread waits for
            // events; 80 ms later the Enter comes and wakes it.
            QTimer::singleShot(50, &box, [&] {
                waits = QObject::connect(
                    QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &box,
                    [&] {
                        QObject::disconnect(waits);
                        InputClock::setOverride(f.clock += 80);
                        vktest::queueKey(vktest::windowFor(&box), u'\n', quint64(f.clock - setBack));
                        close.start();
                    },
                    Qt::DirectConnection);
            });
            answer = box.exec();
        });
        QTRY_VERIFY(answer != -1);
        QCOMPARE(answer, kLeftUp);
        QCOMPARE(informed, QStringLiteral("紧随扫描的回车键已忽略，请再按一次回车键！"));
    }

    // A question that scan work opened, and the window system's clock set
    // back 1 s in the middle of a scan, or running 1 % slow for a minute
    // before: a scan at 20 ms a key is still a scan there, dropped whole and
    // told, never the answer.
    void scanAtAQuestionAfterTheWindowSystemClockMoved_data()
    {
        QTest::addColumn<bool>("setBack");
        QTest::newRow("set back 1 s") << true;
        QTest::newRow("1 % slow for a minute") << false;
    }
    void scanAtAQuestionAfterTheWindowSystemClockMoved()
    {
        QFETCH(bool, setBack);
        ScanField f;
        const qint64 start = f.clock;
        qint64 setBackFrom = std::numeric_limits<qint64>::max();
        // The window system's stamp of a key typed at `t`.
        const auto stamp = [&](qint64 t) {
            if (setBack)
                return quint64(t >= setBackFrom ? t - 1000 : t);
            return quint64(start + (t - start) * 99 / 100);
        };
        const auto key = [&](QWidget *to, QChar c, qint64 gap) {
            InputClock::setOverride(f.clock += gap);
            vktest::typedKey(to, c, f.clock, stamp(f.clock));
            QCoreApplication::processEvents();
        };
        if (!setBack)
            for (int i = 0; i < 30; ++i)
                key(f.field, u'x', 2000);
        f.field->clear();
        int answer = -1;
        QString informed;
        f.inWork = [&] {
            QMessageBox question(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定允许继续归还吗？"),
                                 QMessageBox::Ok | QMessageBox::Cancel, &f.page);
            QTimer::singleShot(0, &question, [&] {
                key(&question, u'B', 1200);
                setBackFrom = f.clock + 1;   // in the middle of the scan
                for (const QChar c : QStringLiteral("20001\n"))
                    key(&question, c, 20);
                informed = question.informativeText();
                if (question.isVisible())
                    question.done(kLeftUp);
            });
            answer = question.exec();
        };
        key(f.field, u'\n', 1000);
        QCOMPARE(answer, kLeftUp);
        QCOMPARE(informed, QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！"));
        QCOMPARE(f.told(), 1);
        QCOMPARE(f.dropped.first().arrived, QStringLiteral("B20001"));
    }

    // A key whose stamp is a little behind the one before (50 ms) is of the
    // same scan: the scan that met the work is dropped and told once.
    void keyStampedALittleBehindStaysInItsScan()
    {
        ScanField f;
        f.during = QStringLiteral("B");
        f.typeAt(3, QStringLiteral("B1\n"));
        for (const auto &[c, typed] : {std::pair{u'2', f.clock + 20}, std::pair{u'3', f.clock - 30},
                                       std::pair{u'4', f.clock + 40}, std::pair{u'\n', f.clock + 60}}) {
            InputClock::setOverride(f.clock + 60);
            vktest::typedKey(f.field, c, typed);
        }
        f.clock += 60;
        QCoreApplication::processEvents();
        QCOMPARE(f.told(), 1);
        QCOMPARE(f.dropped.first().arrived, QStringLiteral("B234"));
        QCOMPARE(f.field->text(), QString());
    }

    // What a notice quotes of the keys typed shows invisible characters and
    // keeps a direction override from taking effect.
    void noticesQuoteKeysVisibly()
    {
        BusyInputGuard::Dropped typed;
        typed.scan = false;
        typed.keys = {QStringLiteral("b\u202E"), QStringLiteral("\u200B"), QStringLiteral("退格键")};
        QCOMPARE(typed.notice(), QStringLiteral("处理中键入的“b<U+202E>”、“<U+200B>”、“退格键”已忽略，请重新输入！"));
    }

    // Plain work (not a scanned entry) leaves the keys after it alone: an
    // Enter 5 ms after it acts, and so does a code typed at a scanner's pace
    // right after that.
    void plainWorkHasNoTail()
    {
        ScanField f;
        f.scan = false;
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(5, QStringLiteral("\n"));
        f.typeAt(20, QStringLiteral("B2\n"));
        QCOMPARE(f.acted, (QStringList{QStringLiteral("B1"), QString(), QStringLiteral("B2")}));
        QCOMPARE(f.told(), 0);
    }

    // A window that no scan work opened (a box that plain code shows) blocks
    // the field's window, and keys that the window system queued for the
    // field meanwhile are lost there: Qt drops them. A scan whose head
    // reached the field goes whole, its rest or only its Enters lost so: the
    // head is taken back and the box says so. A lone Enter lost so, or one
    // after typing by hand, begins no scan: the box says nothing, and the
    // clerk's Enter a moment later answers it.
    void keysLostBehindAWindowOutsideWork_data()
    {
        QTest::addColumn<QString>("head");         // into the field, `gap` ms apart
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<QString>("lost");         // then, `gap` ms apart, lost behind the box
        QTest::addColumn<qint64>("answerAfter");   // the clerk's Enter at the box, after the last of them
        QTest::addColumn<QString>("left");         // what the field holds then
        QTest::addColumn<QString>("says");         // what the box says below its text
        const QString headBack =
            QStringLiteral("本次扫描已忽略（先到输入框的“%1”已撤回），请先处理本窗口，再重新扫描！");
        QTest::newRow("a scan's rest") << "978702" << qint64(3) << "0002207\n\n" << qint64(1000) << ""
                                       << headBack.arg(QStringLiteral("978702"));
        QTest::newRow("a scan's Enters") << "9787020002207" << qint64(3) << "\n\n" << qint64(1000) << ""
                                         << headBack.arg(QStringLiteral("9787020002207"));
        QTest::newRow("a lone Enter") << "" << qint64(3) << "\n" << qint64(200) << "" << "";
        QTest::newRow("Enter after typing by hand") << "zs" << qint64(150) << "\n" << qint64(200) << "zs" << "";
    }
    void keysLostBehindAWindowOutsideWork()
    {
        QFETCH(QString, head);
        QFETCH(qint64, gap);
        QFETCH(QString, lost);
        QFETCH(qint64, answerAfter);
        QFETCH(QString, left);
        QFETCH(QString, says);
        ScanField f;
        f.typeAt(gap, head);
        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定要删除吗？"),
                        QMessageBox::Ok | QMessageBox::Cancel, &f.page);
        box.setDefaultButton(QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        QSignalSpy answered(&box, &QDialog::finished);
        // Typed while the GUI thread was busy putting the box up: queued for
        // the field's window, and delivered once the box blocks it.
        for (const QString &c : vktest::keysOf(lost))
            vktest::queueKey(vktest::windowFor(f.field), c, quint64(f.clock += gap));
        box.show();
        InputClock::setOverride(f.clock);
        vktest::deliverQueued();
        QCoreApplication::processEvents();
        QCOMPARE(f.field->text(), left);
        QCOMPARE(box.informativeText(), says);
        typeAt(f.clock, &box, answerAfter, QStringLiteral("\n"));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().first().toInt(), int(QMessageBox::Ok));
        QVERIFY(f.acted.isEmpty());
    }

    // The clerk types by hand, 150 ms a key, while the GUI thread is busy
    // (450 ms) as a pick list that scan work from a timer opened comes up:
    // the window system queues the keys, and the event loop finds them the
    // moment it goes to wait again. They are known by when they were typed,
    // not by when the loop got to them: the filter takes them and Enter acts,
    // nothing is taken for a scan. So also a minute after the window
    // system's clock was set back 1 s during a pause, which the key that
    // woke the waiting GUI thread after it showed, and when the window
    // system's 32-bit time went round just before the keys.
    void typingQueuedAtAPickListStaysTyping_data()
    {
        QTest::addColumn<bool>("setBack");
        QTest::addColumn<qint64>("stampAt");   // the window system's time of the first key at the pick list
        QTest::newRow("a busy GUI thread") << false << (qint64(1) << 31);
        QTest::newRow("a minute after the clock was set back") << true << (qint64(1) << 31);
        QTest::newRow("32-bit time gone round") << false << (qint64(1) << 32) + 50;
    }
    void typingQueuedAtAPickListStaysTyping()
    {
        QFETCH(bool, setBack);
        QFETCH(qint64, stampAt);
        ScanField f;
        // Three seconds of keys delivered as typed, and (set back) a pause of
        // ten seconds and one key after it, then a pause until the pick list.
        const qint64 pickAt = f.clock + 1500 + 3000 + (setBack ? 10000 + 60000 : 1000);
        // The window system's time of a key typed at `t` on the guard's clock.
        qint64 skew = stampAt - (pickAt + 150) + (setBack ? 1000 : 0);
        const auto stampOf = [&](qint64 t) { return quint64(t + skew) & 0xffffffffULL; };
        const auto typed = [&](qint64 gap, quint64 stamp, const QString &key = QStringLiteral("x")) {
            InputClock::setOverride(f.clock += gap);
            vktest::typedKey(f.field, key, f.clock, stamp);
            QCoreApplication::processEvents();
        };
        // The window system's clock jumps ahead, starts afresh and is brought
        // on to where this case wants it, each key coming at once: nothing
        // that earlier cases taught the input clock is left.
        typed(500, quint64(1) << 40);
        typed(500, 1);
        typed(500, stampOf(f.clock + 3000) / 2);
        while (f.clock + 150 <= pickAt - (setBack ? 70000 : 1000))
            typed(150, stampOf(f.clock + 150));
        if (setBack) {
            skew -= 1000;
            f.clock += 10000 - 80;
            vktest::keysWakingTheLoop(f.clock, f.field, 80, {{QStringLiteral("x"), stampOf(f.clock + 80)}});
        }
        typed(150, stampOf(f.clock + 150), QStringLiteral("↓"));   // no scan under way
        f.clock = pickAt;
        InputClock::setOverride(f.clock);
        f.field->clear();
        QString seen, said;
        int enters = 0;
        QTimer::singleShot(0, &f.page, [&] {
            BusyInputGuard::ScanEntry entry{[&f](const BusyInputGuard::Dropped &d) { f.dropped << d; }};
            entry.startedByEnter = false;
            const BusyInputGuard work(std::move(entry));
            PickList list(&f.page);
            QDialog &pick = list.dialog;
            QLineEdit *filter = list.filter;
            QStatusBar *bar = list.bar;
            QObject::connect(filter, &QLineEdit::returnPressed, &pick, [&] { ++enters; });
            QTimer::singleShot(0, &pick, [&] {
                filter->setFocus();
                QList<std::pair<QString, quint64>> keys;
                const QStringList typedKeys = vktest::keysOf(QStringLiteral("zs\n"));
                for (int i = 0; i < typedKeys.size(); ++i)
                    keys << std::pair{typedKeys.at(i), stampOf(f.clock + 150 * (i + 1))};
                f.clock += 150 * typedKeys.size() + 450;
                vktest::keysWakingTheLoop(f.clock, filter, 0, keys);
                InputClock::setOverride(f.clock += BusyInputGuard::kScanKeyGapMs + 1);
                QCoreApplication::processEvents();
                seen = filter->text();
                said = bar->currentMessage();
                pick.reject();
            });
            pick.exec();
        });
        QCoreApplication::processEvents();
        QCOMPARE(seen, QStringLiteral("zs"));
        QCOMPARE(enters, 1);
        QCOMPARE(said, QString());
        QCOMPARE(f.told(), 0);
    }
};

QTEST_MAIN(tst_inputguard)
#include "tst_inputguard.moc"
