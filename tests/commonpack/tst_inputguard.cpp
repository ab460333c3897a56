// One key press, one action: input queued while work runs on the GUI thread
// is neither delivered in the middle of it nor replayed after it; windows the
// work opens take input; posted events and timers run; the busy notice holds
// input off while it is shown; a release whose press came before the work is
// delivered after it. Work started from a scanned entry keeps scans whole: a
// trailing Enter and a scan that met the work are dropped, and a window the
// work opens is answered by the clerk, never by a scan, all by the guard's
// clock. Keys come as the window system's; those that meet the work are
// queued behind the Enter that starts it, as the window system queues them.
#include "commonpack/inputguard.h"
#include "widgets/process_status.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A key press and release posted to `to`: queued as the window system queues them.
void postKey(QWidget *to, Qt::Key key, const QString &text)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// The key and text of one character of a typed text: Enter for "\n", Shift
// alone for "⇧", Escape for "⎋", the Down arrow for "↓".
std::pair<Qt::Key, QString> keyOf(QChar c)
{
    if (c == QLatin1Char('\n'))
        return {Qt::Key_Return, QStringLiteral("\r")};
    if (c == QChar(u'⇧'))
        return {Qt::Key_Shift, QString()};
    if (c == QChar(u'⎋'))
        return {Qt::Key_Escape, QStringLiteral("\x1b")};
    if (c == QChar(u'↓'))
        return {Qt::Key_Down, QString()};
    return {Qt::Key(c.toUpper().unicode()), QString(c)};
}

// A key from the window system, queued: it is sent when the queue reaches it.
void postChar(QWidget *to, QChar c)
{
    const auto [key, text] = keyOf(c);
    QMetaObject::invokeMethod(
        to, [to, key = key, text = text] { QTest::sendKeyEvent(QTest::Click, to, key, text, Qt::NoModifier); },
        Qt::QueuedConnection);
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
    for (const QChar c : keys) {
        clock += gap;
        InputClock::setOverride(clock);
        QWidget *focus = to->window()->focusWidget();
        const auto [key, text] = keyOf(c);
        QTest::sendKeyEvent(QTest::Click, focus ? focus : to->window(), key, text, Qt::NoModifier);
        QCoreApplication::processEvents();
    }
}

// A field whose Enter runs scanned-entry work (plain work when `scan` is
// cleared). While the work runs the keys of `during` arrive, queued before
// it, and `inWork` runs (opening a window).
struct ScanField {
    QWidget page;
    QLineEdit *field = new QLineEdit(&page);
    QStringList acted;        // the field's text at each Enter that acted
    int told = 0;             // the work told that a scan was dropped
    QString during;
    bool scan = true;
    std::function<void()> inWork;
    qint64 clock = freshClock();   // the guard's clock

    ScanField()
    {
        InputClock::setOverride(clock);
        QObject::connect(field, &QLineEdit::returnPressed, &page, [this] {
            const BusyInputGuard work =
                scan ? BusyInputGuard(BusyInputGuard::ScanEntry{[this] { ++told; }}) : BusyInputGuard();
            acted << field->text();
            field->clear();
            for (const QChar c : std::as_const(during))
                postChar(field, c);
            during.clear();
            if (inWork)
                inWork();
        });
        page.show();
        field->setFocus();
    }
    void typeAt(qint64 gap, const QString &keys) { ::typeAt(clock, field, gap, keys); }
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

// What a question left unanswered by the keys returns.
constexpr int kLeftUp = 999;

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

}  // namespace

class tst_inputguard : public QObject {
    Q_OBJECT

private slots:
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
    // later, or after another key, it acts.
    void trailingEnter_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("5 ms") << qint64(5) << QString() << true;
        QTest::newRow("15 ms") << qint64(15) << QString() << true;
        QTest::newRow("50 ms") << qint64(50) << QString() << true;
        QTest::newRow("500 ms") << qint64(500) << QString() << true;
        QTest::newRow("501 ms") << qint64(501) << QString() << false;
        QTest::newRow("after another key") << qint64(5) << QStringLiteral("x") << false;
    }
    void trailingEnter()
    {
        QFETCH(qint64, gap);
        QFETCH(QString, before);
        QFETCH(bool, dropped);
        ScanField f;
        f.typeAt(3, QStringLiteral("B1\n"));
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")});
        f.typeAt(0, before);
        f.typeAt(gap, QStringLiteral("\n"));
        QCOMPARE(f.acted.size(), dropped ? 1 : 2);
        QCOMPARE(f.told, 0);
        // The next scan, a moment later, acts.
        f.typeAt(600, QStringLiteral("B"));
        f.typeAt(3, QStringLiteral("2\n"));
        QCOMPARE(f.acted.last(), QStringLiteral("B2"));
    }

    // A scan that meets the work is dropped whole: the keys that came while
    // it ran and those that follow them without a pause, up to its Enter
    // (and that scan's own trailing Enter). The work tells it once. After a
    // pause the keys are the clerk's again.
    void scanMeetingTheWorkIsDroppedWhole_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("told");
        QTest::newRow("double Enter") << QStringLiteral("\n") << QString() << 0;
        QTest::newRow("first key during") << QStringLiteral("B") << QStringLiteral("2\n\n") << 1;
        QTest::newRow("every key during") << QStringLiteral("\nB2\n") << QStringLiteral("\n") << 1;
        QTest::newRow("two scans during") << QStringLiteral("B2\nB3") << QStringLiteral("\n") << 1;
    }
    void scanMeetingTheWorkIsDroppedWhole()
    {
        QFETCH(QString, during);
        QFETCH(QString, after);
        QFETCH(int, told);
        ScanField f;
        f.during = during;
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(3, after);
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")});
        QCOMPARE(f.field->text(), QString());
        QCOMPARE(f.told, told);
        // A whole scan after it acts as usual.
        f.typeAt(400, QStringLiteral("C"));
        f.typeAt(3, QStringLiteral("3\n"));
        QCOMPARE(f.acted.last(), QStringLiteral("C3"));
        QCOMPARE(f.told, told);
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
        QCOMPARE(f.told, 0);
    }

    // A question that the work of a scanned entry asks (an overdue return to
    // confirm, a failure box) is answered by the clerk, never by a scan:
    // keys at a scanner's pace ending in Enter go whole there, however long
    // the question has been up, and the question says so; the scan's own
    // second Enter goes too. The clerk's lone Enter answers at once, his lone
    // Escape once a pause shows it begins no scan. A plain guard's question
    // takes every key.
    void scannerDoesNotAnswerTheWorksQuestion_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::addColumn<qint64>("at");        // from the question's showing to the keys
        QTest::addColumn<QString>("keys");     // 3 ms apart
        QTest::addColumn<QString>("clerk");    // then, a second later, a lone key
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reaches");  // what reaches the question
        QTest::addColumn<bool>("told");
        const auto row = [](const char *name, bool scan, qint64 at, const char *keys, const char *clerk, int result,
                            const char *reaches, bool told) {
            QTest::newRow(name) << scan << at << QString::fromUtf8(keys) << QString::fromUtf8(clerk) << result
                                << QString::fromUtf8(reaches) << told;
        };
        const int ok = QMessageBox::Ok;
        row("the second Enter, 20 ms", true, 20, "\n", "", kLeftUp, "", false);
        row("the next scan, 0.6 s", true, 600, "B2\n\n", "", kLeftUp, "", true);
        row("the next scan, 2 s", true, 2000, "B2\n", "", kLeftUp, "", true);
        row("a scan with Shift, 2 s", true, 2000, "⇧B2\n", "", kLeftUp, "", true);
        row("a scan, then the clerk", true, 600, "B2\n\n", "\n", ok, "\r", true);
        row("the clerk's Enter, 0.6 s", true, 600, "\n", "", ok, "\r", false);
        row("the clerk's Enter, 2 s", true, 2000, "\n", "", ok, "\r", false);
        row("the clerk's Escape", true, 2000, "⎋", "", QMessageBox::Cancel, "\x1b", false);
        row("the clerk's arrow to 取消, Enter", true, 2000, "↓\n", "", QMessageBox::Cancel, "\r", false);
        row("plain work, 20 ms", false, 20, "\n", "", ok, "\r", false);
    }
    void scannerDoesNotAnswerTheWorksQuestion()
    {
        QFETCH(bool, scan);
        QFETCH(qint64, at);
        QFETCH(QString, keys);
        QFETCH(QString, clerk);
        QFETCH(int, result);
        QFETCH(QString, reaches);
        QFETCH(bool, told);
        ScanField f;
        f.scan = scan;
        int answer = -1;
        QString informed;
        KeyLog reached;
        f.inWork = [&] {
            QMessageBox question(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定允许继续归还吗？"),
                                 QMessageBox::Ok | QMessageBox::Cancel, &f.page);
            question.setDefaultButton(QMessageBox::Ok);
            QTimer::singleShot(0, &question, [&] {
                for (QAbstractButton *b : question.buttons())
                    b->installEventFilter(&reached);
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
        QCOMPARE(f.told, 0);   // the question says it, not the entry's message line
        QCOMPARE(informed, told ? QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！") : QString());
        // Nothing of a scan reached the question: only the clerk's key.
        QCOMPARE(reached.typed, reaches);
        QCOMPARE(f.field->text(), QString());
    }

    // A window that scan work opens with a field (a pick list with its
    // filter): the clerk's typing goes in, fast or slow, once a pause shows it
    // is no scan; a scan goes whole and the window's status bar says so.
    void openedWindowTellsTypingFromAScan_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("told");
        QTest::newRow("slow typing") << QStringLiteral("zs") << qint64(300) << QStringLiteral("zs") << false;
        QTest::newRow("fast typing") << QStringLiteral("zs") << qint64(30) << QStringLiteral("zs") << false;
        QTest::newRow("a scan") << QStringLiteral("zs\n") << qint64(3) << QString() << true;
        QTest::newRow("a scan at 100 ms") << QStringLiteral("zs\n") << BusyInputGuard::kScanKeyGapMs << QString() << true;
    }
    void openedWindowTellsTypingFromAScan()
    {
        QFETCH(QString, keys);
        QFETCH(qint64, gap);
        QFETCH(QString, typed);
        QFETCH(bool, told);
        ScanField f;
        QString seen;
        QString said;
        f.inWork = [&] {
            QDialog pick(&f.page);
            auto *filter = new QLineEdit(&pick);
            auto *bar = new QStatusBar(&pick);
            auto *layout = new QVBoxLayout(&pick);
            layout->addWidget(filter);
            layout->addWidget(bar);
            QTimer::singleShot(0, &pick, [&] {
                filter->setFocus();
                typeAt(f.clock, filter, gap, keys);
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
    }

    // The tail of a dropped scan goes up to its Enter whatever the pauses
    // (a loaded machine delivers keys late): nothing of it acts while the
    // clerk is told that the scan was ignored. After its Enter the keys are
    // the clerk's again.
    void droppedScanGoesUpToItsEnter()
    {
        ScanField f;
        f.during = QStringLiteral("B");
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(BusyInputGuard::kScanKeyGapMs + 1, QStringLiteral("2"));
        f.typeAt(2 * BusyInputGuard::kTrailingEnterMs, QStringLiteral("3\n"));
        QCOMPARE(f.field->text(), QString());
        QCOMPARE(f.acted, QStringList{QStringLiteral("B1")});
        QCOMPARE(f.told, 1);
        f.typeAt(BusyInputGuard::kTrailingEnterMs + 1, QStringLiteral("x\n"));
        QCOMPARE(f.acted.last(), QStringLiteral("x"));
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

    // Plain work (not a scanned entry) leaves the keys after it alone.
    void plainWorkHasNoTail()
    {
        QWidget page;
        auto *field = new QLineEdit(&page);
        int acted = 0;
        QObject::connect(field, &QLineEdit::returnPressed, &page, [&] {
            const BusyInputGuard work;
            ++acted;
        });
        page.show();
        InputClock::setOverride(freshClock());
        postKey(field, Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::processEvents();
        postKey(field, Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::processEvents();
        QCOMPARE(acted, 2);
    }
};

QTEST_MAIN(tst_inputguard)
#include "tst_inputguard.moc"
