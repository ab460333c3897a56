// Message box and question seams, the busy notice and the text viewer.
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/titlebar.h"
#include "typing.h"
#include "widgets/FileViewer.h"
#include "widgets/process_status.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <stdexcept>
#include <thread>

using SB = QMessageBox::StandardButton;

namespace {

// Fails the test if a modal window is ever shown while a seam is set: the
// timer only fires when something spins an event loop (exec).
struct NoModalGuard {
    bool shown = false;
    NoModalGuard() {
        QTimer::singleShot(0, qApp, [this] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                shown = true;
                w->close();
            }
        });
    }
};

QString noticeText() {
    const QList<QLabel *> labels = busyNoticeWindow()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text().section(QLatin1Char(' '), 1);
}

bool noticeUp() {
    return busyNoticeWindow() && busyNoticeWindow()->isVisible();
}

// A key typed by hand into the field's window (a second after the one
// before), as the window system hands it on.
void typeKey(QLineEdit *field, Qt::Key, const QString &text) {
    static qint64 clock = 1000000;
    field->setFocus();
    InputClock::setOverride(clock += 1000);
    vktest::typedKey(field, text, clock);
}

QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

} // namespace

class tst_guf_son_cls : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        InputClock::clearOverride();
        msgBox::clearRecorder();
        clearQuestionAnswerer();
    }

    void msgBox_captions_data();
    void msgBox_captions();
    void msgBox_recordsTitleTextIconDefault();
    void msgBox_severalButtons();
    void msgBox_withoutRecorderRunsModally();
    void askQuestion_throughAnswerer();
    void askQuestion_withoutAnswererReturnsPressedButton();

    void closebox_beforeAnyOpenbox();
    void openbox_singleNotice();
    void busyNoticeScope_keepsTimersWaiting();
    void busyNotice_belongsToItsWork();
    void slowWorkNotice_notForWorkInAWindowItOpened();

    void fileViewer_resource();
    void fileViewer_missingOrNoPath();
    void fileViewer_exitCloses();
};

void tst_guf_son_cls::msgBox_captions_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Ok") << int(SB::Ok) << "确定";
    QTest::newRow("Yes") << int(SB::Yes) << "是";
    QTest::newRow("No") << int(SB::No) << "否";
    QTest::newRow("Cancel") << int(SB::Cancel) << "取消";
    QTest::newRow("Retry") << int(SB::Retry) << "重试";
    QTest::newRow("Ignore") << int(SB::Ignore) << "忽略";
    QTest::newRow("Abort") << int(SB::Abort) << "中止";
    QTest::newRow("Close") << int(SB::Close) << "关闭";
    QTest::newRow("Help") << int(SB::Help) << "帮助";
    QTest::newRow("Save") << int(SB::Save) << "保存";
    QTest::newRow("Apply") << int(SB::Apply) << "应用";
    QTest::newRow("RestoreDefaults") << int(SB::RestoreDefaults) << "恢复默认";
    QTest::newRow("SaveAll") << int(SB::SaveAll) << "保存全部";
    QTest::newRow("Discard") << int(SB::Discard) << "丢弃";
    for (SB keep : {SB::Open, SB::Reset, SB::YesToAll, SB::NoToAll}) {
        QMessageBox plain;
        plain.setStandardButtons(keep);
        QTest::newRow(qPrintable(QStringLiteral("Qt caption %1").arg(int(keep))))
            << int(keep) << plain.button(keep)->text();
    }
}

void tst_guf_son_cls::msgBox_captions() {
    QFETCH(int, button);
    QFETCH(QString, caption);
    QVERIFY(!caption.isEmpty());
    QList<MsgBoxRecord> records;
    msgBox::setRecorder([&](const MsgBoxRecord &r) { records.append(r); });
    NoModalGuard guard;
    msgBox(QStringLiteral("提示"), QStringLiteral("内容"), SB(button), SB(button), QMessageBox::Information);
    QCoreApplication::processEvents();
    QVERIFY(!guard.shown);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].buttonCaptions, QStringList{caption});
    QCOMPARE(msgBox::buttonCaption(SB(button)), SB(button) == SB::Open || SB(button) == SB::Reset
                                                          || SB(button) == SB::YesToAll || SB(button) == SB::NoToAll
                                                      ? QString()
                                                      : caption);
}

void tst_guf_son_cls::msgBox_recordsTitleTextIconDefault() {
    QList<MsgBoxRecord> records;
    msgBox::setRecorder([&](const MsgBoxRecord &r) { records.append(r); });
    msgBox(QStringLiteral("错误"), QStringLiteral("配置文件修改失败"), SB::Ok, SB::Ok, QMessageBox::Critical);
    msgBox(QStringLiteral("警告"), QStringLiteral("第二条"));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].title, QStringLiteral("错误"));
    QCOMPARE(records[0].text, QStringLiteral("配置文件修改失败"));
    QCOMPARE(records[0].icon, QMessageBox::Critical);
    QCOMPARE(records[0].defaultButton, SB::Ok);
    QCOMPARE(records[1].title, QStringLiteral("警告"));
    QCOMPARE(records[1].icon, QMessageBox::Information); // the default icon
    QCOMPARE(records[1].buttonCaptions, QStringList{"确定"});
}

void tst_guf_son_cls::msgBox_severalButtons() {
    MsgBoxRecord rec;
    msgBox::setRecorder([&](const MsgBoxRecord &r) { rec = r; });
    msgBox(QStringLiteral("提示"), QStringLiteral("?"), SB::Yes | SB::No | SB::Open, SB::No, QMessageBox::Question);
    QCOMPARE(rec.buttonCaptions.size(), 3);
    QVERIFY(rec.buttonCaptions.contains(QStringLiteral("是")));
    QVERIFY(rec.buttonCaptions.contains(QStringLiteral("否")));
    QCOMPARE(rec.defaultButton, SB::No);
}

void tst_guf_son_cls::msgBox_withoutRecorderRunsModally() {
    // The real box: application-modal, styled, Chinese caption; pressing the
    // button returns from the constructor.
    // The box is as wide as its title with the program's name that Qt adds
    // to it, so the window system shows the title whole.
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Varnek图书馆自动化管理系统"));
    QStringList seenCaptions;
    Qt::WindowModality modality = Qt::NonModal;
    bool styled = false;
    int width = 0, titleWidth = -1;
    QTimer::singleShot(0, qApp, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        modality = box->windowModality();
        styled = box->styleSheet().contains(QStringLiteral("#5b7ef2"));
        for (QAbstractButton *b : box->buttons())
            seenCaptions << b->text();
        width = box->width();
        titleWidth = titleBarWidth(box);
        box->button(SB::Ok)->click();
    });
    msgBox(QStringLiteral("提示"), QStringLiteral("保存成功"));
    QGuiApplication::setApplicationDisplayName(displayName);
    QCOMPARE(seenCaptions, QStringList{"确定"});
    QCOMPARE(modality, Qt::ApplicationModal);
    QVERIFY(styled);
    QVERIFY2(width >= titleWidth, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(titleWidth)));
}

void tst_guf_son_cls::askQuestion_throughAnswerer() {
    QList<MsgBoxRecord> asked;
    setQuestionAnswerer([&](const MsgBoxRecord &r) {
        asked.append(r);
        return asked.size() == 1 ? SB::Yes : SB::Cancel;
    });
    NoModalGuard guard;
    QCOMPARE(askQuestion(nullptr, QStringLiteral("提示"), QStringLiteral("确定要退出系统吗？"), SB::Yes | SB::No, SB::No),
             SB::Yes);
    QCOMPARE(askQuestion(nullptr, QStringLiteral("删除"), QStringLiteral("确定删除？"), SB::Ok | SB::Cancel, SB::Cancel,
                         QMessageBox::Warning),
             SB::Cancel);
    QCoreApplication::processEvents();
    QVERIFY(!guard.shown);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].title, QStringLiteral("提示"));
    QCOMPARE(asked[0].text, QStringLiteral("确定要退出系统吗？"));
    QCOMPARE(asked[0].icon, QMessageBox::Question);
    QCOMPARE(asked[0].defaultButton, SB::No);
    QCOMPARE(sorted(asked[0].buttonCaptions), sorted({"是", "否"}));
    QCOMPARE(asked[1].icon, QMessageBox::Warning);
    QCOMPARE(sorted(asked[1].buttonCaptions), sorted({"确定", "取消"}));
}

void tst_guf_son_cls::askQuestion_withoutAnswererReturnsPressedButton() {
    QString styleSeen = QStringLiteral("unset");
    QTimer::singleShot(0, qApp, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        styleSeen = box->styleSheet();
        box->button(SB::No)->click();
    });
    QCOMPARE(askQuestion(nullptr, QStringLiteral("提示"), QStringLiteral("?"), SB::Yes | SB::No, SB::Yes), SB::No);
    QVERIFY(styleSeen.contains(QStringLiteral("#5b7ef2")));

    // Without a style sheet the box keeps Qt's default look.
    QTimer::singleShot(0, qApp, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        styleSeen = box->styleSheet();
        box->button(SB::Ok)->click();
    });
    QCOMPARE(askQuestion(nullptr, QStringLiteral("提示"), QStringLiteral("?"), SB::Ok | SB::Cancel, SB::Cancel,
                         QMessageBox::Question, QString()),
             SB::Ok);
    QCOMPARE(styleSeen, QString());
}

void tst_guf_son_cls::closebox_beforeAnyOpenbox() {
    QVERIFY(busyNoticeWindow() == nullptr);
    closebox();
    QVERIFY(busyNoticeWindow() == nullptr);
}

void tst_guf_son_cls::openbox_singleNotice() {
    openbox(QStringLiteral("创建数据库中..."));
    QDialog *first = busyNoticeWindow();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    openbox(QStringLiteral("正在创建数据库表..."));
    QCOMPARE(busyNoticeWindow(), first);

    int notices = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QDialog *>(w))
            ++notices;
    QCOMPARE(notices, 1);

    const QList<QLabel *> labels = first->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0]->text(), QStringLiteral("\U0001F300 正在创建数据库表..."));
    const Qt::WindowFlags flags = first->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    // It never takes the keyboard: no activation when it shows, no focus,
    // and no modality that would send the window system's focus to it (the
    // input guard of the work holds input off instead).
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(first->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(first->windowModality(), Qt::NonModal);
    QVERIFY(BusyInputGuard::active());
    QVERIFY(first->styleSheet().contains(QStringLiteral("rgba(200, 215, 235, 0.9)")));

    closebox();
    QVERIFY(!first->isVisible());
    QCOMPARE(busyNoticeWindow(), first);
    openbox(QStringLiteral("初始化数据库中..."));
    QVERIFY(first->isVisible());
    QCOMPARE(labels[0]->text(), QStringLiteral("\U0001F300 初始化数据库中..."));
    closebox();
}

// The notice shows for the scope's life when asked for, also when the work
// throws; a timer that falls due meanwhile (the window behind it starting
// other work) fires only once the event loop runs again after the work.
void tst_guf_son_cls::busyNoticeScope_keepsTimersWaiting() {
    {
        const BusyNoticeScope quiet(QStringLiteral("正在保存读者照片..."), false);
        QVERIFY(!busyNoticeWindow() || !busyNoticeWindow()->isVisible());
    }
    bool fired = false;
    QTimer due;
    due.setSingleShot(true);
    connect(&due, &QTimer::timeout, this, [&fired] { fired = true; });
    due.start(1);
    QTest::qSleep(20);   // the timer is due from here on
    try {
        const BusyNoticeScope busy(QStringLiteral("正在保存书籍封面..."));
        QVERIFY(busyNoticeWindow()->isVisible());
        throw std::runtime_error("the work failed");
    } catch (const std::runtime_error &) {
    }
    QVERIFY(!busyNoticeWindow()->isVisible());
    QVERIFY(!fired);
    QTRY_VERIFY(fired);
}

// The notice and its hold on input are the work's that asked for them: work
// inside work has the notice in its own words and gives the outer words back;
// work in a window that outer work opened holds that window only while it
// runs, and the notice that stepped aside for the window stays away.
void tst_guf_son_cls::busyNotice_belongsToItsWork() {
    QWidget page;
    auto *pageField = new QLineEdit(&page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    {
        const BusyNoticeScope outer(QStringLiteral("正在查询，请稍候..."));
        QVERIFY(noticeUp());
        QVERIFY(BusyInputGuard::active());
        {
            const BusyNoticeScope inner(QStringLiteral("正在获取读者信息，请稍候..."));
            QCOMPARE(noticeText(), QStringLiteral("正在获取读者信息，请稍候..."));
        }
        QVERIFY(noticeUp());
        QCOMPARE(noticeText(), QStringLiteral("正在查询，请稍候..."));

        // A window of the work comes up: the notice steps aside, the window takes keys.
        QDialog window(&page);
        auto *field = new QLineEdit(&window);
        window.setModal(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!noticeUp());
        typeKey(field, Qt::Key_A, QStringLiteral("a"));
        QCOMPARE(field->text(), QStringLiteral("a"));
        {
            // Work in that window: its notice, its hold on the window.
            const BusyNoticeScope inWindow(QStringLiteral("正在归还，请稍候..."));
            QCOMPARE(noticeText(), QStringLiteral("正在归还，请稍候..."));
            typeKey(field, Qt::Key_B, QStringLiteral("b"));
            QCOMPARE(field->text(), QStringLiteral("a"));
        }
        // Its work is done: the window listens again, and no notice is up.
        QVERIFY(!noticeUp());
        typeKey(field, Qt::Key_C, QStringLiteral("c"));
        QCOMPARE(field->text(), QStringLiteral("ac"));
        window.hide();
        typeKey(pageField, Qt::Key_D, QStringLiteral("d"));
        QCOMPARE(pageField->text(), QString());   // the outer work still holds the page
    }
    QVERIFY(!noticeUp());
    QVERIFY(!BusyInputGuard::active());
    typeKey(pageField, Qt::Key_E, QStringLiteral("e"));
    QCOMPARE(pageField->text(), QStringLiteral("e"));
}

// A slow call of work that began before a modal window came up, made while
// the window is up, belongs to work in that window: the outer notice does not
// come up for it (and does not hold the window); once the window is gone the
// outer work's slow calls show its notice again.
void tst_guf_son_cls::slowWorkNotice_notForWorkInAWindowItOpened() {
    QWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const auto slowCall = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    SlowWorkNotice outer(QStringLiteral("正在查询，请稍候..."), std::chrono::milliseconds(20));
    QDialog window(&page);
    window.setModal(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    outer.wait(slowCall);
    QVERIFY(!outer.shown());
    QVERIFY(!BusyInputGuard::active());
    window.hide();
    outer.wait(slowCall);
    QVERIFY(outer.shown());
    QCOMPARE(noticeText(), QStringLiteral("正在查询，请稍候..."));
}

void tst_guf_son_cls::fileViewer_resource() {
    QFile note(QStringLiteral(":/docs/docs/testdbmsg.txt"));
    QVERIFY(note.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(note.readAll());

    FileViewer viewer(QStringLiteral(":/docs/docs/testdbmsg.txt"));
    QCOMPARE(viewer.textEdit->toPlainText(), expected);
    QCOMPARE(viewer.textEdit->toPlainText().split(QLatin1Char('\n')).size(), 16);
    QCOMPARE(viewer.windowTitle(), QStringLiteral("信息查看"));
    QCOMPARE(viewer.size(), QSize(800, 600));
    QCOMPARE(viewer.minimumSize(), QSize(800, 600));
    QCOMPARE(viewer.maximumSize(), QSize(800, 600));
    QCOMPARE(viewer.pushButton_exit->text(), QStringLiteral("退出"));
    QVERIFY(!viewer.textEdit->isReadOnly());

    // A path that does not open leaves what is shown.
    viewer.load_file(QStringLiteral("/no/such/file.txt"));
    QCOMPARE(viewer.textEdit->toPlainText(), expected);

    // A disk file with Windows line ends reads with plain line breaks.
    QTemporaryFile disk;
    QVERIFY(disk.open());
    disk.write("first\r\n第二行\r\n");
    disk.close();
    viewer.load_file(disk.fileName());
    QCOMPARE(viewer.textEdit->toPlainText(), QStringLiteral("first\n第二行\n"));
}

void tst_guf_son_cls::fileViewer_missingOrNoPath() {
    FileViewer missing(QStringLiteral(":/docs/docs/no_such_note.txt"));
    QCOMPARE(missing.textEdit->toPlainText(), QString());
    FileViewer none;
    QCOMPARE(none.textEdit->toPlainText(), QString());
    QCOMPARE(none.size(), QSize(800, 600));
}

void tst_guf_son_cls::fileViewer_exitCloses() {
    FileViewer viewer(QStringLiteral(":/docs/docs/testdbmsg.txt"));
    QTimer::singleShot(0, &viewer, [&] { viewer.pushButton_exit->click(); });
    viewer.exec();
    QVERIFY(!viewer.isVisible());
}

QTEST_MAIN(tst_guf_son_cls)
#include "tst_guf_son_cls.moc"
