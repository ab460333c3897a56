// The record dialog's look-up by ISBN on a library database, offscreen, with
// the remote cataloguing service and the outside catalogue faked on
// 127.0.0.1: the login question, the order of the sources, pick lists,
// fill-ins, messages and the snapshot that decides the upload. Keys and the
// clicks that meet a look-up come from the window system.
#include "cataloguing/bookwebservice.h"
#include "cataloguing/get_InfoFields_from_internet.h"
#include "cataloguing/w_input_book_Dialog.h"
#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "libraryschema.h"
#include "soapfixture.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/process_status.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString remoteRecord(const QString &title, const QString &extra = QString())
{
    return QStringLiteral("\tztm\t%1\tftm\t副\tcbtm\t\tbzz\t作者\tflh\tI247.5\tflm\t远程分类名\tcbs\t\tcbd\t\tcbrq\t2001\t"
                          "ym\t100页\tkb\t大32开\tjg\t10.00\tyz\t中文版\twxlb\t普通图书\tzdbm\t平装\tbc\t\tjch\t\tfj\t\t"
                          "ztc\t主题\tfz\t\tzy\t第一段<br>第二段\t%2")
        .arg(title, extra);
}

// An answer with a document type declaration after its XML declaration.
QByteArray withDoctype(QByteArray answer, const QByteArray &doctype = "<!DOCTYPE r>")
{
    return answer.insert(answer.indexOf("?>") + 2, doctype);
}

// Watches for the log-in question that the record dialog asks from a timer:
// once it shows, `scan` types there; then what the question says below its
// text, what `field` holds and whether the question is still up are noted,
// and the clerk's Enter a second later (on `clock`) answers it.
struct LoginQuestionWatch {
    QTimer timer;
    QString told;
    QString fieldAtQuestion;
    bool upAfterScan = false;

    LoginQuestionWatch(QLineEdit *field, qint64 &clock, std::function<void(QMessageBox *)> scan)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, field, &clock, scan] {
            auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!question)
                return;
            timer.stop();
            scan(question);
            told = question->informativeText();
            fieldAtQuestion = field->text();
            upAfterScan = question->isVisible();
            vktest::typeKeys(clock, question, 1000, QStringLiteral("\n"));   // the clerk
        });
        timer.start();
    }
};

}  // namespace

class TestBookLookup : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QList<MsgBoxRecord> m_boxes;
    QStringList m_questions;
    QMessageBox::StandardButton m_answer = QMessageBox::No;
    QList<QStringList> m_pickColumns;
    QList<QString> m_pickTitles;
    QList<int> m_pickRows;
    std::optional<int> m_pickRow;   // the row the user picks; nullopt cancels
    QWidget m_opener;
    std::unique_ptr<soaptest::Service> m_ws;
    std::unique_ptr<fakehttp::Server> m_opac;
    QByteArray m_opacPage;
    QByteArray m_opacRaw;   // when set, the catalogue's whole answer as sent

    std::unique_ptr<vktest::TestMainContext> mainFor(bool loggedIn)
    {
        auto main = std::make_unique<vktest::TestMainContext>(std::make_shared<MSSQL>(m_db->settings()));
        main->VARNEK_DEFAULT_WSDL_URL_WEBSERVICE = m_ws->url();
        main->gls_WebService_Username = QStringLiteral("ws");
        main->gls_WebService_Password = QStringLiteral("secret");
        main->glb_isWebservice_ValidUser = loggedIn;
        main->gls_geturl_for_internet_bookinfo = m_opac->url(QStringLiteral("/F/S1"));
        return main;
    }
    // The input guard's clock, moved on by ms: a clerk's pause.
    qint64 m_clock = 0;
    void later(qint64 ms = 1000) { InputClock::setOverride(m_clock += ms); }
    // Enter from the window system in `field`, which takes the focus, a
    // second after the entry before.
    void pressEnter(QLineEdit *field, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        later();
        field->setFocus();
        vktest::typedKey(field, QStringLiteral("\n"), m_clock, std::nullopt, mods);
    }
    void enter(w_input_book_Dialog &d, const QString &isbn, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        d.ui.lineEdit_isbn->setText(isbn);
        pressEnter(d.ui.lineEdit_isbn, mods);
    }
    void boxes(w_input_book_Dialog &d, bool local, bool remote, bool internet)
    {
        d.ui.checkBox_local->setChecked(local);
        d.ui.checkBox_remote->setChecked(remote);
        d.ui.checkBox_internet->setChecked(internet);
    }
    QByteArray previews(int n)
    {
        QStringList items;
        for (int i = 1; i <= n; ++i)
            items << QStringLiteral("\t000\t%1\ttbid\t7\tztm\t预览%1\tisbn\t7020002207\tbzz\t甲\tcbs\t乙\tflh\tI\t").arg(i);
        return soaptest::listResult("GetFieldsByIsbnForPreview_1", items);
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_db = vktest::createLibraryDatabase(QStringLiteral("booklookup"));
        m_ws = std::make_unique<soaptest::Service>();
        m_opac = std::make_unique<fakehttp::Server>([this](const fakehttp::Request &) {
            fakehttp::Response r;
            r.body = m_opacPage;
            r.raw = m_opacRaw;
            r.contentType = "text/html; charset=utf-8";
            return r;
        });
        // A build that names both services: the settings file each case
        // starts from ticks both remote look-ups.
        qputenv("VK_OPAC_URL", m_opac->url(QStringLiteral("/F/")).toUtf8());
        qputenv("VK_WEBSERVICE_URL", m_ws->url().toUtf8());
        setBookUploader(std::make_shared<SoapBookUploader>());
        w_input_book_Dialog::setPickList([this](const QStringList &columns, const DbRows &rows, const QStringList &,
                                                const QString &title) -> std::optional<QPair<QVariant, QVariant>> {
            m_pickColumns << columns;
            m_pickTitles << title;
            m_pickRows << int(rows.size());
            if (!m_pickRow)
                return std::nullopt;
            return QPair<QVariant, QVariant>(rows.at(*m_pickRow).value(0), rows.at(*m_pickRow).value(1));
        });
    }
    void cleanupTestCase()
    {
        w_input_book_Dialog::setPickList(nullptr);
        qunsetenv("VK_OPAC_URL");
        qunsetenv("VK_WEBSERVICE_URL");
        m_db.reset();
        qputenv("HOME", m_oldHome);
    }
    void init()
    {
        m_boxes.clear();
        m_questions.clear();
        m_pickColumns.clear();
        m_pickTitles.clear();
        m_pickRows.clear();
        m_pickRow = 0;
        m_answer = QMessageBox::No;
        m_ws->answers.clear();
        m_ws->server.requests.clear();
        m_ws->onPost = nullptr;
        m_opac->requests.clear();
        m_opacPage = "<html>nothing</html>";
        m_opacRaw.clear();
        OpacLookup::gli_getfrom_internet_times() = 0;
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            m_questions << r.text;
            return m_answer;
        });
        m_db->exec(QStringLiteral("DELETE FROM tb_info"));
        QFile::remove(config_path());
        later();
    }
    void cleanup()
    {
        InputClock::clearOverride();
        msgBox::clearRecorder();
        clearQuestionAnswerer();
    }

    void login_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << QByteArray("-1") << false << "验证用户信息失败！";
        QTest::newRow("zero") << QByteArray("0") << true << "连接服务器并验证用户信息成功！";
        QTest::newRow("five") << QByteArray("5") << true << "连接服务器并验证用户信息成功！";
        // Read as 64 bits: no wrap to zero or to a negative number.
        QTest::newRow("2^32") << QByteArray("4294967296") << true << "连接服务器并验证用户信息成功！";
        QTest::newRow("-2^32") << QByteArray("-4294967296") << false << "验证用户信息失败！";
        QTest::newRow("not a whole number") << QByteArray("abc") << false << "验证用户信息失败！";
        QTest::newRow("a fraction") << QByteArray("0.5") << false << "验证用户信息失败！";
    }
    void login()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        auto main = mainFor(false);
        m_ws->answers.insert(QStringLiteral("ValidUser"), soaptest::valueResult("ValidUser", answer));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        // The check 500 ms after opening asks first; "否" leaves everything.
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 60000);
        QCOMPARE(m_questions.first(), QStringLiteral("检测到当前编目状态为“远程获取图书信息”状态，但是系统尚未连接远程编目服务器，是否马上连接?"));
        QVERIFY(m_ws->posts().isEmpty());
        // Unticking one remote box asks again; "是" logs in.
        m_answer = QMessageBox::Yes;
        d.ui.checkBox_internet->setChecked(false);
        QCOMPARE(m_questions.size(), 2);
        QCOMPARE(main->glb_isWebservice_ValidUser, valid);
        QCOMPARE(d.ui.label_msg->text(), message);
        QCOMPARE(m_ws->posts().size(), 1);
        QVERIFY(m_ws->posts().first().body.contains("<ls_user>ws</ls_user><ls_pwd>secret</ls_pwd><ls_ver>20220122</ls_ver>"));
        // Unticking both asks nothing.
        d.ui.checkBox_remote->setChecked(false);
        QCOMPARE(m_questions.size(), 2);
    }

    // The login question comes up half a second after the dialog opens,
    // often while the clerk scans on: a scan that meets it answers nothing,
    // also when it was under way when the question showed ("978702" reached
    // the field first): it is dropped whole, its head taken back from the
    // field, the question and the message line say so (the box was in the
    // way), and the clerk's lone Enter a second later answers. The scan made
    // again is read as scanned.
    void openingQuestionNotAnsweredByAScan_data()
    {
        QTest::addColumn<QString>("head");       // into the field before the question
        QTest::addColumn<qint64>("after");       // then the rest at the question, 3 ms apart
        QTest::addColumn<QString>("says");
        QTest::newRow("the next scan, 0.6 s after")
            << QString() << qint64(600) << QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！");
        QTest::newRow("a scan under way")
            << QStringLiteral("978702") << qint64(3)
            << QStringLiteral("本次扫描已忽略（先到输入框的“978702”已撤回），请先处理本窗口，再重新扫描！");
    }
    void openingQuestionNotAnsweredByAScan()
    {
        QFETCH(QString, head);
        QFETCH(qint64, after);
        QFETCH(QString, says);
        const QString isbn = QStringLiteral("9787020002207");
        auto main = mainFor(false);
        m_ws->answers.insert(QStringLiteral("ValidUser"), soaptest::valueResult("ValidUser", "5"));
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_ean13, bk_name, bk_class, updatetimes) "
                                  "VALUES ('7-02-000220-X', '9787020002207', '本地书', 'I247.5', 0)"));
        clearQuestionAnswerer();   // the question box itself
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.show();
        d.ui.lineEdit_isbn->setFocus();
        // Typed before the event loop runs again, so before the question's timer.
        for (const QChar c : head) {
            later(3);
            vktest::typedKey(d.ui.lineEdit_isbn, c, m_clock);
        }
        QCOMPARE(d.ui.lineEdit_isbn->text(), head);
        const LoginQuestionWatch at(d.ui.lineEdit_isbn, m_clock, [&](QMessageBox *question) {
            vktest::typeKeys(m_clock, question, after, isbn.mid(head.size(), 1));
            vktest::typeKeys(m_clock, question, 3, isbn.mid(head.size() + 1) + QStringLiteral("\n\n"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(main->glb_isWebservice_ValidUser, 60000);
        QVERIFY(at.upAfterScan);
        QCOMPARE(at.told, says);
        QCOMPARE(at.fieldAtQuestion, QString());
        QCOMPARE(d.ui.lineEdit_isbn->text(), QString());
        QCOMPARE(d.ui.label_msg->text(),
                 QStringLiteral("连接服务器并验证用户信息成功！提示框未关闭，本次扫描已忽略，请重新扫描！"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QString());
        QCOMPARE(m_ws->posts().size(), 1);

        vktest::typeKeys(m_clock, d.ui.lineEdit_isbn, 1000, isbn.left(1));
        vktest::typeKeys(m_clock, d.ui.lineEdit_isbn, 3, isbn.mid(1) + QStringLiteral("\n"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("本地书"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("成功获取数据(此数据为本地获取，若无误则无需重复录入)！"));
    }

    // The record dialog has just opened over the window behind it, its ISBN
    // field showing a code selected for the next scan, and a scan comes while
    // the window system still sends keys to the window behind: Qt drops its
    // head there (a modal window blocks that window), its rest comes to the
    // field at a scanner's pace, and its Enters come once the login question
    // blocks the dialog in turn. No part of it stays in the field: the ISBN
    // shown stays as it was, selected, the question and the message line say
    // that a scan was ignored, and the clerk's Enter a second later answers.
    void scanSplitBetweenTheWindowBehindAndTheField()
    {
        const QString isbn = QStringLiteral("9787020002207");
        const QString shown = QStringLiteral("9787111111111");
        auto main = mainFor(false);
        m_ws->answers.insert(QStringLiteral("ValidUser"), soaptest::valueResult("ValidUser", "5"));
        clearQuestionAnswerer();   // the question box itself
        QWidget behind;
        behind.show();
        QVERIFY(QTest::qWaitForWindowExposed(&behind));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.setWindowModality(Qt::ApplicationModal);
        d.show();
        QLineEdit *field = d.ui.lineEdit_isbn;
        field->setText(shown);
        field->setFocus();
        field->selectAll();
        vktest::typeKeys(m_clock, &behind, 3, isbn.left(6));
        vktest::typeKeys(m_clock, field, 3, isbn.mid(6));
        QCOMPARE(field->text(), shown);
        const LoginQuestionWatch at(field, m_clock, [&](QMessageBox *) {
            vktest::typeKeys(m_clock, field, 3, QStringLiteral("\n\n"));   // to the dialog, blocked now
        });
        QTRY_VERIFY_WITH_TIMEOUT(main->glb_isWebservice_ValidUser, 60000);
        QVERIFY(at.upAfterScan);
        QCOMPARE(at.told, QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！"));
        QCOMPARE(at.fieldAtQuestion, shown);
        QCOMPARE(field->text(), shown);
        QCOMPARE(field->selectedText(), shown);
        QCOMPARE(d.ui.label_msg->text(),
                 QStringLiteral("连接服务器并验证用户信息成功！提示框未关闭，本次扫描已忽略，请重新扫描！"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QString());
    }

    // A build that names no service (the defaults): a new settings file
    // leaves both remote look-ups unticked, so that a new record asks nothing,
    // not even once the check after opening has run.
    void newSettingsWithoutServiceAddressAskNothing()
    {
        qunsetenv("VK_WEBSERVICE_URL");
        qunsetenv("VK_OPAC_URL");
        auto main = mainFor(false);
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener, true, QStringLiteral("9787020002207"));
        qputenv("VK_OPAC_URL", m_opac->url(QStringLiteral("/F/")).toUtf8());
        qputenv("VK_WEBSERVICE_URL", m_ws->url().toUtf8());
        QVERIFY(d.ui.checkBox_local->isChecked());
        QVERIFY(!d.ui.checkBox_remote->isChecked());
        QVERIFY(!d.ui.checkBox_internet->isChecked());
        // The check runs 500 ms after opening; this timer, started later and
        // due later, comes after it.
        bool past = false;
        QTimer::singleShot(600, &d, [&] { past = true; });
        QTRY_VERIFY_WITH_TIMEOUT(past, 60000);
        QVERIFY(m_questions.isEmpty());
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(m_ws->posts().isEmpty());
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("当前模式为：仅获取本地数据（即本系统已经录入好的数据）！"));
    }

    // The box tells why: the transport's or the reader's own text follows.
    void loginFails_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unreachable service")
            << false
            << QStringLiteral("读取服务描述失败(http://127.0.0.1:1/bookwebservice/bookwebservice.asmx?wsdl): Connection refused");
        // SOAP forbids a document type declaration: refused, whatever it holds.
        QTest::newRow("answer with a document type declaration")
            << true << QStringLiteral("服务应答(ValidUser)带有文档类型定义(DTD)，拒绝读取");
    }
    void loginFails()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, reason);
        auto main = mainFor(false);
        if (!reachable)
            main->VARNEK_DEFAULT_WSDL_URL_WEBSERVICE = QStringLiteral("http://127.0.0.1:1/bookwebservice/bookwebservice.asmx");
        m_ws->answers.insert(QStringLiteral("ValidUser"), withDoctype(soaptest::intResult("ValidUser", 5)));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 60000);   // the check after opening, declined
        m_answer = QMessageBox::Yes;
        d.uf_connect_validwebservice();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, QStringLiteral("验证用户信息时出错！") + reason);
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("验证用户信息失败！"));
        QVERIFY(!main->glb_isWebservice_ValidUser);
        // An existing login asks nothing.
        main->glb_isWebservice_ValidUser = true;
        d.uf_connect_validwebservice();
        QCOMPARE(m_questions.size(), 2);
    }

    void localFirst()
    {
        auto main = mainFor(true);
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_ean13, bk_name, bk_class, bk_kind, updatetimes) "
                                  "VALUES ('7-02-000220-X', '9787020002207', '本地书', 'I247.5', '存的分类名', 0)"));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        enter(d, QStringLiteral("7020002207"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("本地书"));
        QCOMPARE(d.ui.lineEdit_isbn->text(), QStringLiteral("7-02-000220-X"));   // the stored one
        QCOMPARE(d.ui.lineEdit_flm->text(), QStringLiteral("存的分类名"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("成功获取数据(此数据为本地获取，若无误则无需重复录入)！"));
        QVERIFY(d.bookID.has_value());
        QVERIFY(m_ws->posts().isEmpty());
        QVERIFY(m_pickRows.isEmpty());
        // Publisher and place filled from the prefix.
        QCOMPARE(d.ui.lineEdit_cbs->text(), QStringLiteral("人民文学出版社"));
    }

    void localPickListAndLikeRule()
    {
        auto main = mainFor(false);
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_ean13, bk_name, updatetimes) VALUES "
                                  "('a', '9787020002207', '一', 0), ('b', '9787020002207', '二', 0), "
                                  "('c', '9787020002207,9787506323444', '三', 0)"));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        boxes(d, true, false, false);
        m_pickRow = 1;
        enter(d, QStringLiteral("9787020002207"));
        QCOMPARE(m_pickRows, QList<int>{2});
        QCOMPARE(m_pickTitles.first(), QString());
        QCOMPARE(m_pickColumns.first().first(), QStringLiteral("书籍ID"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("二"));

        main->lb_EnabledLikeSql = true;
        m_pickRow.reset();
        enter(d, QStringLiteral("9787020002207"));
        QCOMPARE(m_pickRows.last(), 3);
        QCOMPARE(m_pickTitles.last(), QStringLiteral("请选择本地库书籍！"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QString());   // cleared after the miss
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("没有连接远程服务器，不能远程获取书目数据!"));
        QVERIFY(!d.bookID);
        // A list of two codes is searched by equality even with the rule on.
        enter(d, QStringLiteral("7-02-000220-X｜978-7-5063-2344-4"));
        QCOMPARE(m_pickRows.size(), 2);
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("三"));
    }

    void remoteSource_data()
    {
        QTest::addColumn<int>("previewCount");
        QTest::addColumn<QString>("full");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("message");
        QTest::newRow("no preview") << 0 << "" << false << false << "没有相关数据，请直接手工录入图书资料！";
        QTest::newRow("one preview, cancelled") << 1 << "" << true << false << "没有选择相关数据！";
        QTest::newRow("one record") << 1 << "ONE" << false << true << "成功获取数据！";
        QTest::newRow("two records") << 2 << "TWO" << false << true << "成功获取远程数据！";
        QTest::newRow("msg") << 1 << "MSG" << false << false << "账户已到期";
        QTest::newRow("fault") << 1 << "FAULT" << false << false << "获取书籍信息时发生异常,请稍后再试！";
        QTest::newRow("preview fault") << -1 << "" << false << false
                                       << "不能连接到远程服务器,可能服务器正在升级，请与供应商联系，或请稍后再试！";
        QTest::newRow("id not a number") << -2 << "ONE" << false << false << "远程数据的编号不正确，请直接手工录入图书资料！";
        // Replies no real service sends end as an unreachable service.
        QTest::newRow("preview nested 100000 deep") << -3 << "" << false << false
                                                    << "不能连接到远程服务器,可能服务器正在升级，请与供应商联系，或请稍后再试！";
        QTest::newRow("preview of 5 MiB") << -4 << "" << false << false
                                          << "不能连接到远程服务器,可能服务器正在升级，请与供应商联系，或请稍后再试！";
    }
    void remoteSource()
    {
        QFETCH(int, previewCount);
        QFETCH(QString, full);
        QFETCH(bool, cancel);
        QFETCH(bool, found);
        QFETCH(QString, message);
        auto main = mainFor(true);
        if (previewCount == -1)
            m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"), soaptest::fault("down"));
        else if (previewCount == -3)
            m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"),
                                 soaptest::valueResult("GetFieldsByIsbnForPreview_1",
                                                       "<string>" + QByteArray("<a>").repeated(100000) + "x"
                                                           + QByteArray("</a>").repeated(100000) + "</string>"));
        else if (previewCount == -4)
            m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"),
                                 soaptest::listResult("GetFieldsByIsbnForPreview_1",
                                                      {QString(5 * 1024 * 1024, u'x')}));
        else if (previewCount == -2)
            m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"),
                                 soaptest::listResult("GetFieldsByIsbnForPreview_1",
                                                      {QStringLiteral("\t000\tX1\ttbid\t7\tztm\t坏\t")}));
        else
            m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"), previews(previewCount));
        if (full == QLatin1String("ONE"))
            m_ws->answers.insert(QStringLiteral("GetFieldsById_1"),
                                 soaptest::listResult("GetFieldsById_1", {remoteRecord(QStringLiteral("远程书"))}));
        else if (full == QLatin1String("TWO"))
            m_ws->answers.insert(QStringLiteral("GetFieldsById_1"),
                                 soaptest::listResult("GetFieldsById_1", {remoteRecord(QStringLiteral("远程书")),
                                                                          remoteRecord(QStringLiteral("第二"))}));
        else if (full == QLatin1String("MSG"))
            m_ws->answers.insert(QStringLiteral("GetFieldsById_1"),
                                 soaptest::listResult("GetFieldsById_1", {QStringLiteral("\tmsg\t账户已到期\t")}));
        else if (full == QLatin1String("FAULT"))
            m_ws->answers.insert(QStringLiteral("GetFieldsById_1"), soaptest::fault("x"));
        if (cancel)
            m_pickRow.reset();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        boxes(d, false, true, false);
        d.ui.lineEdit_exp1->setText(QStringLiteral("保留"));
        d.ui.lineEdit_ztm->setText(QStringLiteral("旧"));
        enter(d, QStringLiteral("7-02-000220-X"));
        QCOMPARE(d.ui.label_msg->text(), message);
        if (previewCount > 0)
            QCOMPARE(m_pickRows.first(), previewCount);   // a single record still asks
        if (found) {
            QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("远程书"));
            QCOMPARE(d.ui.lineEdit_flm->text(), QStringLiteral("远程分类名"));
            QCOMPARE(d.ui.comboBox_kb->currentText(), QStringLiteral("大32开"));
            QCOMPARE(d.ui.lineEdit_exp1->text(), QStringLiteral("保留"));
            QCOMPARE(d.ui.plainTextEdit_zy->toPlainText(), QStringLiteral("第一段\n第二段"));
            QCOMPARE(d.ui.lineEdit_cbs->text(), QStringLiteral("人民文学出版社"));   // filled from the prefix
            QVERIFY(m_ws->posts().last().body.contains("<li_id>1</li_id><ls_user>ws</ls_user><ls_pwd>secret</ls_pwd>"
                                                       "<li_tbid>7</li_tbid>"));
            // The snapshot is the record as fetched: with "<br>" and without the
            // publisher, so the record differs and is uploaded at OK.
            QVERIFY(d.mls_allfields.contains(QStringLiteral("\tzy\t第一段<br>第二段\t")));
            QVERIFY(d.mls_allfields.contains(QStringLiteral("\tcbs\t\t")));
        } else {
            QCOMPARE(d.ui.lineEdit_ztm->text(), QString());   // cleared but the ISBN
            QCOMPARE(d.ui.lineEdit_isbn->text(), QStringLiteral("7-02-000220-X"));
            QVERIFY(d.mls_allfields.isEmpty());
        }
    }

    void fetchedUnchangedIsNotUploaded()
    {
        auto main = mainFor(true);
        m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"), previews(1));
        QString record = remoteRecord(QStringLiteral("远程书"));
        record.replace(QStringLiteral("<br>"), QString());
        record.replace(QStringLiteral("\tcbs\t\tcbd\t\t"), QStringLiteral("\tcbs\t甲社\tcbd\t乙地\t"));
        m_ws->answers.insert(QStringLiteral("GetFieldsById_1"), soaptest::listResult("GetFieldsById_1", {record}));
        m_ws->answers.insert(QStringLiteral("SetFieldsByInsert"), soaptest::intResult("SetFieldsByInsert", 1));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        boxes(d, false, true, false);
        enter(d, QStringLiteral("7020002207"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("成功获取数据！"));
        const int before = m_ws->posts().size();
        QVERIFY(d.uf_OKClicked());
        QTRY_COMPARE_WITH_TIMEOUT(bookws::runningUploads(), 0, 60000);
        QCOMPARE(m_ws->posts().size(), before);   // nothing sent
        // Typed by hand: sent, after the insert, to the service's address.
        d.ui.lineEdit_isbn->setText(QStringLiteral("7020002207"));
        d.ui.lineEdit_ztm->setText(QStringLiteral("手工"));
        d.ui.lineEdit_flh->setText(QStringLiteral("I"));
        QVERIFY(d.uf_OKClicked());
        QTRY_COMPARE_WITH_TIMEOUT(m_ws->posts().size(), before + 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(bookws::runningUploads(), 0, 60000);
        QVERIFY(m_ws->posts().last().body.contains("<ls_fields>\tisbn\t7020002207\tztm\t手工\t"));
    }

    void outsideCatalogueLast()
    {
        auto main = mainFor(true);
        m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"), previews(0));
        m_opacPage = QStringLiteral("<html>127.0.0.1 FMT: BK ISBN: 7-02 CNY9.00 TITLE: x<table><tr><td>题名与责任</td>"
                                    "<td><A onclick='a;'>外部书&nbsp;/&nbsp;某人</A></td></tr><tr><td>中图分类号</td>"
                                    "<td><A onclick='f;'>I247.5</A></td></tr></table></html>")
                         .toUtf8();
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        boxes(d, true, true, true);
        enter(d, QStringLiteral("7020002207"), Qt::ShiftModifier);   // Shift+Enter runs it too
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("成功获取远程数据！"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("外部书"));
        QCOMPARE(d.ui.lineEdit_bzz->text(), QStringLiteral("某人"));
        QCOMPARE(d.ui.lineEdit_jg->text(), QStringLiteral("CNY9.00"));
        QCOMPARE(d.ui.lineEdit_flm->text(), QStringLiteral("新体长篇、中篇小说"));
        QVERIFY(d.mls_allfields.isEmpty());
        // Local first, then the service, then the catalogue.
        QCOMPARE(m_ws->posts().size(), 1);
        QCOMPARE(m_opac->requests.size(), 1);
        QCOMPARE(m_opac->requests.first().target,
                 QByteArray("/F/S1?func=find-b&find_code=ISB&request=9787020002207&local_base=NLC01"));

        // Not logged in: neither remote source is asked.
        main->glb_isWebservice_ValidUser = false;
        enter(d, QStringLiteral("7020002207"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("没有连接远程服务器，不能远程获取书目数据!"));
        QCOMPARE(m_opac->requests.size(), 1);
        QCOMPARE(d.ui.lineEdit_ztm->text(), QString());
    }

    // Replies that cannot be read whole end as the failure of the look-up
    // that asked, with its own message, and fill nothing: a service answer
    // with a document type declaration, a catalogue page cut short.
    void unreadableRepliesFailAsUsual()
    {
        QByteArray hostile = withDoctype(previews(1), "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(4000, 'A') + "\">]>");
        hostile.replace("预览1", QByteArray("&e;").repeated(20000));
        auto main = mainFor(true);
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);

        // The preview list and the full record.
        boxes(d, false, true, false);
        m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"), hostile);
        enter(d, QStringLiteral("7020002207"));
        QCOMPARE(d.ui.label_msg->text(),
                 QStringLiteral("不能连接到远程服务器,可能服务器正在升级，请与供应商联系，或请稍后再试！"));
        QVERIFY(m_pickRows.isEmpty());
        m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"), previews(1));
        m_ws->answers.insert(QStringLiteral("GetFieldsById_1"),
                             withDoctype(soaptest::listResult("GetFieldsById_1", {remoteRecord(QStringLiteral("远程书"))})));
        enter(d, QStringLiteral("7020002207"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("获取书籍信息时发生异常,请稍后再试！"));
        QCOMPARE(d.ui.lineEdit_ztm->text(), QString());
        QVERIFY(d.mls_allfields.isEmpty());

        // A catalogue page closed after its title, author and price.
        const QByteArray page = QStringLiteral("<html>127.0.0.1 FMT: BK ISBN: 7-02 CNY9.00 TITLE: x<table><tr><td>题名与责任"
                                               "</td><td><A onclick='a;'>外部书&nbsp;/&nbsp;某人</A></td></tr><tr><td>出版项"
                                               "</td><td><A onclick='b;'>北京&nbsp;:&nbsp;人民文学出版社,&nbsp;,&nbsp;1996"
                                               "</A></td></tr></table></html>")
                                    .toUtf8();
        m_opacRaw = fakehttp::head(200, {"Content-Type: text/html; charset=utf-8",
                                         "Content-Length: " + QByteArray::number(page.size())})
                    + page.left(page.indexOf("出版项"));
        boxes(d, false, false, true);
        d.ui.lineEdit_ztm->setText(QStringLiteral("旧的"));
        enter(d, QStringLiteral("7020002207"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("扩展服务器获取书籍信息时发生异常！"));
        for (QLineEdit *field : {d.ui.lineEdit_ztm, d.ui.lineEdit_bzz, d.ui.lineEdit_jg})
            QCOMPARE(field->text(), QString());
        QVERIFY(m_boxes.isEmpty());
    }

    // Enter pressed again and a click on 新增确认 while the service is asked,
    // both queued behind the look-up as the window system queues them: the
    // look-up runs once, nothing is saved, and its result is shown.
    void inputDuringLookUpDropped()
    {
        auto main = mainFor(true);
        m_ws->answers.insert(QStringLiteral("GetFieldsByIsbnForPreview_1"), previews(1));
        m_ws->answers.insert(QStringLiteral("GetFieldsById_1"),
                             soaptest::listResult("GetFieldsById_1", {remoteRecord(QStringLiteral("远程书"))}));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        boxes(d, false, true, false);
        QPushButton *ok = d.ui.pushButton_ok;
        m_ws->onPost = [this, &d, ok](const QString &op) {
            if (op != QLatin1String("GetFieldsByIsbnForPreview_1"))
                return;
            vktest::postTypedKey(d.ui.lineEdit_isbn, QStringLiteral("\n"), m_clock + 300);
            vktest::queueClick(ok, quint64(m_clock + 600));
        };
        enter(d, QStringLiteral("7020002207"));
        QCoreApplication::processEvents();
        int previewsAsked = 0;
        for (const fakehttp::Request &r : m_ws->posts())
            previewsAsked += r.headers.value("soapaction").contains("GetFieldsByIsbnForPreview_1") ? 1 : 0;
        QCOMPARE(previewsAsked, 1);
        QCOMPARE(m_pickRows.size(), 1);
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("远程书"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("成功获取数据！"));
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(!d.modified);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_info")), qint64(0));
    }

    // An ISBN scanned with a double Enter, 5, 15 or 50 ms apart: the look-up
    // runs once and the focus moves on once, to 正题名, where the clerk goes
    // on; the second Enter belongs to the scan and does nothing. Also after a
    // look-up slow enough for the busy notice, whose end drops the keys it
    // finds queued.
    void scannedIsbnDoubleEnter_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("slow");
        for (const qint64 gap : {5, 15, 50})
            QTest::addRow("%lld ms", gap) << gap << false;
        QTest::newRow("15 ms, the look-up slow") << qint64(15) << true;
    }
    void scannedIsbnDoubleEnter()
    {
        QFETCH(qint64, gap);
        QFETCH(bool, slow);
        // Every call slow: the notice comes at once.
        OneAction::setNoticeDelay(std::chrono::milliseconds(slow ? 0 : 500));
        const auto restore = qScopeGuard([] { OneAction::setNoticeDelay(std::chrono::milliseconds(500)); });
        auto main = mainFor(true);
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_ean13, bk_name, bk_class, updatetimes) "
                                  "VALUES ('7-02-000220-X', '9787020002207', '本地书', 'I247.5', 0)"));
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        boxes(d, true, false, false);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.ui.lineEdit_isbn->setFocus();
        vktest::typeKeys(m_clock, &d, 3, QStringLiteral("7020002207\n"));
        QTRY_COMPARE(QApplication::focusWidget(), d.ui.lineEdit_ztm);   // the posted Tab
        vktest::typeKeys(m_clock, &d, gap, QStringLiteral("\n"));
        QCOMPARE(QApplication::focusWidget(), d.ui.lineEdit_ztm);
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("本地书"));
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("成功获取数据(此数据为本地获取，若无误则无需重复录入)！"));
    }

    void enterKeysAndNoSources()
    {
        auto main = mainFor(true);
        w_input_book_Dialog d(1, std::nullopt, main.get(), &m_opener);
        boxes(d, false, false, false);
        d.ui.lineEdit_ztm->setText(QStringLiteral("留着"));
        enter(d, QStringLiteral("7020002207"));
        QCOMPARE(d.ui.label_msg->text(), QString());
        QCOMPARE(d.ui.lineEdit_ztm->text(), QStringLiteral("留着"));
        QVERIFY(m_ws->posts().isEmpty());
        // A blank ISBN asks no source and keeps the line.
        boxes(d, true, true, true);
        d.ui.lineEdit_isbn->setText(QStringLiteral("  "));
        d.ui.label_msg->setText(QStringLiteral("原样"));
        pressEnter(d.ui.lineEdit_isbn);
        QCOMPARE(d.ui.label_msg->text(), QStringLiteral("原样"));

        // Modify mode: Enter in the ISBN field only moves on.
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_isbn, bk_name, bk_class, updatetimes) VALUES ('1', '书', 'A', 0)"));
        w_input_book_Dialog m(2, m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info")), main.get(), &m_opener);
        m.show();
        QVERIFY(QTest::qWaitForWindowActive(&m));
        pressEnter(m.ui.lineEdit_isbn);
        QTRY_COMPARE(QApplication::focusWidget(), m.ui.lineEdit_ztm);
        QCOMPARE(m.ui.lineEdit_ztm->text(), QStringLiteral("书"));
        pressEnter(m.ui.lineEdit_ztm, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), m.ui.lineEdit_ztm);
    }
};

QTEST_MAIN(TestBookLookup)
#include "tst_book_lookup.moc"
