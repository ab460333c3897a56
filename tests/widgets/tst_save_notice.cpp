// What the busy notice says while a dialog's save keeps the clerk waiting:
// the save, also while its first statement is a look-up (the uniqueness
// check of a location code or an account name waits for the table that
// another desk holds), not a read.
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "dictionary/w_input_GcdInfo_Dialog.h"
#include "staff/w_input_User_Dialog.h"
#include "heldtable.h"
#include "libraryschema.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/process_status.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The texts of the busy notice each time it shows.
class NoticeTexts : public QObject {
public:
    NoticeTexts() { qApp->installEventFilter(this); }
    ~NoticeTexts() override { qApp->removeEventFilter(this); }
    QStringList shown;
    std::atomic<bool> up{false};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QDialog *notice = busyNoticeWindow();
        if (event->type() == QEvent::Show && notice && watched == notice) {
            const QList<QLabel *> labels = notice->findChildren<QLabel *>();
            shown << (labels.isEmpty() ? QString() : labels.first()->text().section(QLatin1Char(' '), 1));
            up = true;
        }
        return false;
    }
};

}  // namespace

class tst_save_notice : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    std::shared_ptr<MSSQL> m_ms;

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("savenotice"));
        m_ms = std::make_shared<MSSQL>(m_db->settings());
    }
    void cleanupTestCase()
    {
        OneAction::setNoticeDelay(std::chrono::milliseconds(500));
        m_ms.reset();
        m_db.reset();
    }

    // A new location, a changed one and a new staff account: the save's
    // first look-up (the code's or the name's twins) waits, and the notice
    // names the save from the start.
    void saveSaysItSaves_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("told");
        const QString location = QStringLiteral("正在保存馆藏地信息，请稍候...");
        QTest::newRow("new location") << 1 << "tb_place" << location << QStringLiteral("馆藏地添加成功！");
        QTest::newRow("location changed") << 2 << "tb_place" << location << QStringLiteral("馆藏地信息修改成功！");
        QTest::newRow("new staff account") << 3 << "tb_user" << QStringLiteral("正在保存用户信息，请稍候...")
                                           << QStringLiteral("用户添加成功！");
    }
    void saveSaysItSaves()
    {
        QFETCH(int, dialog);
        QFETCH(QString, table);
        QFETCH(QString, words);
        QFETCH(QString, told);
        m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id <> '00001'"));
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd, share, oth) VALUES ('00002', '分馆', 0, '')"));
        m_db->exec(QStringLiteral("DELETE FROM tb_user WHERE username = 'clerk'"));
        OneAction::setNoticeDelay(std::chrono::milliseconds(20));
        vktest::TestMainContext main(m_ms);
        QWidget opener;
        std::unique_ptr<QDialog> dlg;
        QAbstractButton *ok = nullptr;
        if (dialog == 3) {
            auto *user = new w_input_User_Dialog(1, QString(), &main, &opener);
            user->ui.lineEdit_userName->setText(QStringLiteral("clerk"));
            user->ui.lineEdit_pwd->setText(QStringLiteral("s3cret"));
            user->ui.lineEdit_pwdrpt->setText(QStringLiteral("s3cret"));
            ok = user->ui.pushButton_ok;
            dlg.reset(user);
        } else {
            auto *place = new w_input_GcdInfo_Dialog(dialog, dialog == 1 ? QString() : QStringLiteral("00002"), &main,
                                                      &opener);
            place->ui.lineEdit_gcdID->setText(QStringLiteral("00003"));
            place->ui.lineEdit_gcdName->setText(QStringLiteral("阅览室"));
            ok = place->ui.pushButton_ok;
            dlg.reset(place);
        }
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QList<MsgBoxRecord> boxes;
        msgBox::setRecorder([&boxes](const MsgBoxRecord &r) { boxes << r; });
        NoticeTexts notices;
        {
            // Let go once the save's look-up waits and the notice has come up.
            vktest::TableHeldDuring held(*m_db, table, [&notices] {
                for (int i = 0; i < 3000 && !notices.up; ++i)   // a bound only for a broken build
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
            vktest::queueClick(ok, 1000);
            vktest::deliverQueued();
            QCoreApplication::processEvents();
            QVERIFY(held.join());
        }
        msgBox::clearRecorder();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, told);
        // Another call of the save that turns slow on a loaded machine shows
        // the notice again, in the same words.
        QVERIFY(!notices.shown.isEmpty());
        for (const QString &text : notices.shown)
            QCOMPARE(text, words);
        if (dialog == 3)
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_user WHERE username = 'clerk'")), qint64(1));
        else
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_place WHERE id = '00003'")), qint64(1));
    }
};

QTEST_MAIN(tst_save_notice)
#include "tst_save_notice.moc"
