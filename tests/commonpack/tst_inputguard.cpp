// One key press, one action: input queued while work runs on the GUI thread
// is neither delivered in the middle of it nor replayed after it; windows the
// work opens take input; posted events and timers run; the busy notice holds
// input off while it is shown. Key presses are posted, so that they wait in
// the queue as the window system's do.
#include "commonpack/inputguard.h"
#include "widgets/process_status.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

namespace {

void postKey(QWidget *to, Qt::Key key, const QString &text)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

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
};

QTEST_MAIN(tst_inputguard)
#include "tst_inputguard.moc"
