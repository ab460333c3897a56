// One key press, one action: input queued while work runs on the GUI thread
// is neither delivered in the middle of it nor replayed after it; windows the
// work opens take input; posted events and timers run; the busy notice holds
// input off while it is shown; a release whose press came before the work is
// delivered after it. Work started from a scanned entry keeps scans whole: a
// trailing Enter and a scan that met the work are dropped, by the guard's
// clock. Key presses are posted, so that they wait in the queue as the window
// system's do.
#include "commonpack/inputguard.h"
#include "widgets/process_status.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

void postKey(QWidget *to, Qt::Key key, const QString &text)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// One key of a typed text: Enter for "\n", Shift alone for "⇧".
void postChar(QWidget *to, QChar c)
{
    if (c == QLatin1Char('\n'))
        postKey(to, Qt::Key_Return, QStringLiteral("\r"));
    else if (c == QChar(u'⇧'))
        postKey(to, Qt::Key_Shift, QString());
    else
        postKey(to, Qt::Key(c.toUpper().unicode()), QString(c));
}

// A field whose Enter runs scanned-entry work. While the work runs the keys
// of `during` arrive.
struct ScanField {
    QWidget page;
    QLineEdit *field = new QLineEdit(&page);
    QStringList acted;        // the field's text at each Enter that acted
    int told = 0;             // the work told that a scan was dropped
    QString during;
    qint64 clock = 1000;      // the guard's clock

    ScanField()
    {
        InputClock::setOverride(clock);
        QObject::connect(field, &QLineEdit::returnPressed, &page, [this] {
            const BusyInputGuard work(BusyInputGuard::ScanEntry{[this] { ++told; }});
            acted << field->text();
            field->clear();
            for (const QChar c : std::as_const(during))
                postChar(field, c);
            during.clear();
        });
        page.show();
        field->setFocus();
    }
    // Types at the clock's moments: each key `gap` ms after the previous one.
    void typeAt(qint64 gap, const QString &keys)
    {
        for (const QChar c : keys) {
            clock += gap;
            InputClock::setOverride(clock);
            postChar(field, c);
            QCoreApplication::processEvents();
        }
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

    // A modifier alone that meets the work (the Shift a scanner sends before
    // a capital, a clerk's Ctrl) types nothing: no key is lost, nothing is
    // told, and the scan it begins is taken whole.
    void modifierAloneLosesNothing()
    {
        ScanField f;
        f.during = QStringLiteral("⇧");
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(3, QStringLiteral("B2\n"));
        QCOMPARE(f.acted, (QStringList{QStringLiteral("B1"), QStringLiteral("B2")}));
        QCOMPARE(f.told, 0);
    }

    // A question that the work of a scanned entry asks (a failure box, an
    // overdue return to confirm) is answered only by the clerk: keys that
    // reach it before it has been up for half a second were sent before he
    // could read it (the scanner's second Enter, the next scan) and go with
    // the keys that met the work. A plain guard's question takes them.
    void scannerDoesNotAnswerTheWorksQuestion_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<qint64>("gap");   // from the question's showing to the keys
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("told");
        QTest::newRow("the second Enter, 20 ms") << true << QStringLiteral("\n") << qint64(20) << false << 0;
        QTest::newRow("the second Enter, 499 ms") << true << QStringLiteral("\n") << qint64(499) << false << 0;
        QTest::newRow("the next scan") << true << QStringLiteral("B2\n") << qint64(100) << false << 1;
        QTest::newRow("the clerk, 500 ms") << true << QStringLiteral("\n") << qint64(500) << true << 0;
        QTest::newRow("plain work, 20 ms") << false << QStringLiteral("\n") << qint64(20) << true << 0;
    }
    void scannerDoesNotAnswerTheWorksQuestion()
    {
        QFETCH(bool, scan);
        QFETCH(QString, keys);
        QFETCH(qint64, gap);
        QFETCH(bool, answered);
        QFETCH(int, told);
        QWidget page;
        auto *field = new QLineEdit(&page);
        page.show();
        const qint64 shownAt = 1000;
        InputClock::setOverride(shownAt);
        int result = -1;
        int toldCount = 0;
        QObject::connect(field, &QLineEdit::returnPressed, &page, [&] {
            const BusyInputGuard work = scan ? BusyInputGuard(BusyInputGuard::ScanEntry{[&] { ++toldCount; }})
                                             : BusyInputGuard();
            QMessageBox question(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定允许继续归还吗？"),
                                 QMessageBox::Ok | QMessageBox::Cancel, &page);
            question.setDefaultButton(QMessageBox::Ok);
            QTimer::singleShot(0, &question, [&] {
                InputClock::setOverride(shownAt + gap);
                for (const QChar c : std::as_const(keys))
                    postChar(&question, c);
                // After the keys: a question they did not answer is left.
                QMetaObject::invokeMethod(
                    &question,
                    [&question] {
                        if (question.isVisible())
                            question.done(QMessageBox::Cancel);
                    },
                    Qt::QueuedConnection);
            });
            result = question.exec();
        });
        postKey(field, Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::processEvents();
        QCOMPARE(result == QMessageBox::Ok, answered);
        QCOMPARE(toldCount, told);
    }

    // A pause ends a dropped scan: what is typed after it goes in.
    void pauseEndsTheDroppedScan()
    {
        ScanField f;
        f.during = QStringLiteral("B");
        f.typeAt(3, QStringLiteral("B1\n"));
        f.typeAt(BusyInputGuard::kScanKeyGapMs, QStringLiteral("2"));
        f.typeAt(BusyInputGuard::kScanKeyGapMs + 1, QStringLiteral("x"));
        QCOMPARE(f.field->text(), QStringLiteral("x"));
        QCOMPARE(f.told, 1);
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
        InputClock::setOverride(1000);
        postKey(field, Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::processEvents();
        postKey(field, Qt::Key_Return, QStringLiteral("\r"));
        QCoreApplication::processEvents();
        QCOMPARE(acted, 2);
    }
};

QTEST_MAIN(tst_inputguard)
#include "tst_inputguard.moc"
