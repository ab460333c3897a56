// The main window and its menu: rights guard, page dispatch, desk modes,
// connection per click, captions, user switch and the exit question.
#include "shellfixture.h"
#include "alterable.h"
#include "circulation/w_borrow.h"
#include "shell/placeholderpages.h"
#include "shell/w_conn.h"
#include "shell/w_login.h"
#include "shell/w_main.h"
#include "readers/w_PageList_Reader.h"
#include "readers/w_PageList_ReaderRole.h"
#include "readers/w_input_reader_Dialog.h"
#include "staff/w_PageList_User.h"
#include "staff/w_PageList_UserRole.h"
#include "staff/w_input_user_PwdChange_Dialog.h"

#include <QApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

using namespace shelltest;

namespace {
// Returns the first item in tree order whose first-column text equals caption. With leaf set, only
// second-level items are compared; otherwise only top-level groups are, because the inner loop's
// condition fails at once when leaf is false. Deeper levels are never searched, and nullptr comes
// back when nothing matches.
QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &caption, bool leaf = true) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *g = tree->topLevelItem(i);
        if (!leaf && g->text(0) == caption)
            return g;
        for (int j = 0; leaf && j < g->childCount(); ++j)
            if (g->child(j)->text(0) == caption)
                return g->child(j);
    }
    return nullptr;
}
// A page that held on to the database object it was built with, and touches
// it when it is closed and destroyed.
QStringList pageTouches;
// A test page that keeps a bare MSSQL pointer and reads DatabaseType through it, both when it is
// closed and when it is destroyed. Each touch adds one entry to pageTouches, so the entries show
// the object was still reachable at both moments.
class RawDbPage : public QWidget {
public:
    explicit RawDbPage(MSSQL *ms) : ms(ms) {}
    ~RawDbPage() override { pageTouches << ms->DatabaseType; }
    void closeEvent(QCloseEvent *e) override {
        pageTouches << ms->DatabaseType;
        QWidget::closeEvent(e);
    }
    MSSQL *ms;
};
}  // namespace

class tst_shell_main : public QObject {
    Q_OBJECT
private slots:
    // Builds one library database for the whole class. It adds a second location with id 00002,
    // which userSwitch logs into, creates the clerk account with password pw-1, and points the
    // saved settings at this database.
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("shell_main"));
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '二号馆藏地')"));
        putUser(*m_db, QStringLiteral("clerk"), QStringLiteral("pw-1"), 2);
        pointSettingsAt(*m_db);
    }
    void cleanupTestCase() {
        shellsvc::clearDialogRunner();
        m_db.reset();
    }
    // Runs before each test. Removing every tb_roleactionright row for role 2 starts each clerk
    // test with no right rows. Rewriting the settings without the long-connection flag undoes the
    // tests that ask for it.
    void init() {
        m_db->exec(QStringLiteral("DELETE FROM tb_roleactionright WHERE roleid = 2"));
        pointSettingsAt(*m_db);
    }

    // The designed 1401 x 1007 where the screen's free area holds it (with a
    // 30-pixel title bar), else what that area holds; on the (small) test
    // screen the window opens within the free area.
    void openingSize_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("expected");
        // Each row works out with a 30-pixel title bar. 1920 x 1053 leaves 1023 pixels of height,
        // which is enough for 1007. 1920 x 1000 leaves 970, so the height shrinks to 970 while the
        // width stays 1401. 1366 x 736 caps the width at 1366 and the height at 736 - 30 = 706.
        QTest::newRow("1920 x 1080, panel 27") << QRect(0, 27, 1920, 1053) << QSize(1401, 1007);
        QTest::newRow("1920 x 1040 free") << QRect(0, 0, 1920, 1040) << QSize(1401, 1007);
        QTest::newRow("1920 x 1000") << QRect(0, 0, 1920, 1000) << QSize(1401, 970);
        QTest::newRow("1366 x 768, panel 32") << QRect(0, 0, 1366, 736) << QSize(1366, 706);
    }
    void openingSize() {
        QFETCH(QRect, available);
        QFETCH(QSize, expected);
        // openingSize takes the designed size, the screen's free rectangle and the title bar
        // height, so it can be checked without any real screen.
        QCOMPARE(w_main::openingSize(QSize(1401, 1007), available, 30), expected);
    }
    // Shows the real window on whatever screen the test platform offers and checks only that
    // neither side exceeds the available geometry. On failure the message prints the actual size.
    void opensWithinTheScreen() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        m.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m));
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(m.width() <= free.width() && m.height() <= free.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(m.width()).arg(m.height())));
    }

    // Checks the window as built, before any click: no start-up failure, seven groups in this
    // order, only the first expanded, three entries under the last group, icons and a bold group
    // font, and the blank placeholder page shown.
    void menuTree() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        QCOMPARE(m.startupFailure, 0);
        QCOMPARE(m.windowTitle(), QStringLiteral("Varnek图书馆自动化管理系统"));
        QTreeWidget *tree = m.ui.treeWidget_menu;
        QStringList groups;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            groups << tree->topLevelItem(i)->text(0);
        QCOMPARE(groups, (QStringList{"流通管理", "书籍管理", "读者管理", "数据字典", "用户管理", "统计分析", "系统设置"}));
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QVERIFY(!tree->topLevelItem(1)->isExpanded());
        QCOMPARE(tree->topLevelItem(6)->childCount(), 3);
        QVERIFY(!tree->topLevelItem(0)->icon(0).isNull());
        QVERIFY(!findItem(tree, "借出图书")->icon(0).isNull());
        QVERIFY(tree->topLevelItem(0)->font(0).bold());
        QCOMPARE(m.ui.stackedWidget_main->currentWidget(), m.ui.page);
        QVERIFY(m.T_readerName.isEmpty());   // captions come with the first click
        QVERIFY(m.gls_geturl_for_internet_bookinfo.endsWith(QStringLiteral("/F/")));
    }

    // Clicking a group only toggles its expansion, but the first click of any kind also reads the
    // field captions. Afterwards main_ms_count is back to 0 and the server counts no session.
    void firstClickLoadsCaptionsAndGroupToggles() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        QTreeWidgetItem *group = findItem(m.ui.treeWidget_menu, "书籍管理", false);
        m.on_treeWidget_menu_itemClicked(group);
        QVERIFY(group->isExpanded());
        QVERIFY(m.Bl_Getvirtualfieldsname);
        QCOMPARE(m.T_readerName, QStringLiteral("读者姓名"));
        QCOMPARE(m.T_BookCollectionDCGL, QStringLiteral("典藏归类"));
        QCOMPARE(m.main_ms_count, 0);
        // Polled for up to kSessionEndWaitMs rather than read once, since the count comes from the
        // server and may lag behind the close of the connection.
        QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionCount(), qint64(0), vktest::kSessionEndWaitMs);
        m.on_treeWidget_menu_itemClicked(group);
        QVERIFY(!group->isExpanded());
        // A real click runs the dispatcher once: the group opens.
        emit m.ui.treeWidget_menu->itemClicked(group, 0);
        QVERIFY(group->isExpanded());
    }

    void rightsGuardLeaves_data() {
        QTest::addColumn<QString>("leaf");
        QTest::addColumn<QString>("grant");   // rows to insert for role 2: "right:allow[,right/sub:allow]"
        QTest::addColumn<bool>("allowed");
        // These rows set out the guard's rule. No row, or a row with allow 0, refuses. A refused
        // sub-row refuses even when its right is allowed, while a missing sub-row does not. The
        // server entry stays refused for the clerk whatever rights are granted.
        QTest::newRow("catalogue refused") << "书籍编目" << "" << false;
        QTest::newRow("catalogue allowed") << "书籍编目" << "1010:1" << true;
        QTest::newRow("catalogue refused row") << "书籍编目" << "1010:0" << false;
        QTest::newRow("log allowed") << "流通日志" << "1054:1" << true;
        QTest::newRow("lend, no sub row") << "借出图书" << "1025:1" << true;
        QTest::newRow("lend, sub refused") << "借出图书" << "1025:1,1025/2510:0" << false;
        QTest::newRow("return, circulation refused") << "归还图书" << "1025:0" << false;
        QTest::newRow("server, not admin") << "服务器" << "1010:1,1025:1,1090:1" << false;
    }
    void rightsGuardLeaves() {
        QFETCH(QString, leaf);
        QFETCH(QString, grant);
        QFETCH(bool, allowed);
        // Each comma-separated grant becomes one row. "1025:1" inserts (2, 1025, 1) into
        // tb_roleactionright, while "1025/2510:0" splits into right 1025 and sub-right 2510 and
        // inserts (2, 1025, 2510, 0) into tb_roleactionrightsub. An empty grant inserts nothing.
        for (const QString &g : grant.split(',', Qt::SkipEmptyParts)) {
            const QStringList kv = g.split(':');
            const QStringList ids = kv[0].split('/');
            if (ids.size() == 1)
                m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, %s, %s)"),
                           {ids[0].toLongLong(), kv[1].toLongLong()});
            else
                m_db->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) "
                                          "VALUES (2, %s, %s, %s)"),
                           {ids[0].toLongLong(), ids[1].toLongLong(), kv[1].toLongLong()});
        }
        Recorder rec;
        w_main m(QStringLiteral("clerk"));
        m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, leaf));
        // An allowed leaf shows no message and leaves the placeholder page. A refused one shows
        // exactly the one refusal text and stays on the placeholder.
        if (allowed) {
            QVERIFY(rec.boxes.isEmpty());
            QVERIFY(m.ui.stackedWidget_main->currentWidget() != m.ui.page);
        } else {
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("当前用户没有权限访问当前功能模块，请与管理员联系！")});
            QCOMPARE(m.ui.stackedWidget_main->currentWidget(), m.ui.page);
        }
        // Every click gives its connection back, a refused one too.
        QCOMPARE(m.main_ms_count, 0);
        // Besides the count, no connector object may remain after the click.
        QVERIFY(!m.main_connector);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionCount(), qint64(0), vktest::kSessionEndWaitMs);
    }

    // Rights are read from the database at every click, not kept from an earlier one. Granting
    // right 1029 opens 读者角色 at the next click without a new message. Setting allow to 0 refuses
    // the third click with a second message, even though the page already exists.
    void rightGrantedElsewhereAppliesAtNextClick() {
        Recorder rec;
        w_main m(QStringLiteral("clerk"));
        QTreeWidgetItem *leaf = findItem(m.ui.treeWidget_menu, "读者角色");
        m.on_treeWidget_menu_itemClicked(leaf);
        QCOMPARE(rec.boxes.size(), 1);
        QVERIFY(!m.embedded_PageListReaderRole);
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, 1029, 1)"));
        m.on_treeWidget_menu_itemClicked(leaf);
        QCOMPARE(rec.boxes.size(), 1);
        QVERIFY(m.embedded_PageListReaderRole);
        m_db->exec(QStringLiteral("UPDATE tb_roleactionright SET allow = 0 WHERE roleid = 2 AND rightid = 1029"));
        m.on_treeWidget_menu_itemClicked(leaf);
        QCOMPARE(rec.boxes.size(), 2);
    }

    // 修改密码 needs no right: it runs the password change dialog modally over
    // the main window; 用户管理 and 用户角色 open the staff pages.
    void staffLeaves() {
        Recorder rec;
        w_main m(QStringLiteral("clerk"));
        QString seen;
        // The zero-delay timer fires inside the dialog's own modal event loop, so
        // activeModalWidget is the password dialog. The timer records the title and rejects the
        // dialog so the click can return; if the dialog were not modal, seen would stay empty.
        QTimer::singleShot(0, &m, [&] {
            if (auto *dlg = qobject_cast<w_input_user_PwdChange_Dialog *>(QApplication::activeModalWidget())) {
                seen = dlg->ui.label_title->text();
                dlg->reject();
            }
        });
        m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, "修改密码"));
        QCOMPARE(seen, QStringLiteral("用户密码修改"));
        QVERIFY(rec.boxes.isEmpty());

        // A second window, signed in as admin, opens the two staff pages; each click must make its
        // own page the current one.
        w_main a(QStringLiteral("admin"));
        a.on_treeWidget_menu_itemClicked(findItem(a.ui.treeWidget_menu, "用户管理"));
        QVERIFY(qobject_cast<w_PageList_User *>(a.embedded_PageListUser.data()));
        QCOMPARE(a.ui.stackedWidget_main->currentWidget(), a.embedded_PageListUser.data());
        a.on_treeWidget_menu_itemClicked(findItem(a.ui.treeWidget_menu, "用户角色"));
        QVERIFY(qobject_cast<w_PageList_UserRole *>(a.embedded_PageListUserRole.data()));
        QCOMPARE(a.ui.stackedWidget_main->currentWidget(), a.embedded_PageListUserRole.data());
        QVERIFY(rec.boxes.isEmpty());
    }

    // Pages are built at the first click and kept in the stack. The QPointer copies would turn
    // null if a revisit deleted a page, so equal pointers show the same widgets are reused.
    void pagesCreatedOnceAndKept() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        auto click = [&](const char *c) { m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, c)); };
        click("读者管理");
        QPointer<QWidget> readers = m.embedded_PageListReader;
        QVERIFY(readers);
        QCOMPARE(m.ui.stackedWidget_main->currentWidget(), readers.data());
        click("读者角色");
        QPointer<QWidget> roles = m.embedded_PageListReaderRole;
        click("读者管理");
        click("读者角色");
        QCOMPARE(m.embedded_PageListReader.data(), readers.data());
        QCOMPARE(m.embedded_PageListReaderRole.data(), roles.data());
        QCOMPARE(m.ui.stackedWidget_main->currentWidget(), roles.data());
        auto *readerPage = qobject_cast<w_PageList_Reader *>(readers.data());
        auto *rolePage = qobject_cast<w_PageList_ReaderRole *>(roles.data());
        QVERIFY(readerPage);
        QVERIFY(rolePage);
        // 读者管理 recounts on a revisit, 读者角色 is shown as it was.
        const qint64 readerCount = readerPage->win_PageListBase->mli_count;
        const qint64 roleCount = rolePage->win_PageListBase->mli_count;
        // The new reader and role are removed again before the comparisons, so a failing QCOMPARE
        // cannot leave them behind. The reader count rises by exactly one, while the role page
        // keeps its old count.
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (77, '菜单测试', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid) VALUES ('M77', '菜单', 0, 77)"));
        click("读者管理");
        click("读者角色");
        m_db->exec(QStringLiteral("DELETE FROM tb_reader WHERE rd_id = 'M77'"));
        m_db->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid = 77"));
        QCOMPARE(readerPage->win_PageListBase->mli_count, readerCount + 1);
        QCOMPARE(rolePage->win_PageListBase->mli_count, roleCount);
        QVERIFY(rec.boxes.isEmpty());
    }

    // Four leaves share one w_borrow desk and only change its mode. Lending shows the book
    // controls, the reader mode shows the reader controls, and return adds the payment and overdue
    // check boxes. Each mode sets its own title and button text.
    void deskModes() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        auto click = [&](const char *c) { m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, c)); };
        click("借出图书");
        auto *desk = qobject_cast<w_borrow *>(m.embedded_borrow.data());
        QVERIFY(desk);
        QCOMPARE(desk->CirculationTitle, QStringLiteral("借出操作"));
        QCOMPARE(desk->ui.pushButton_Circulation->text(), QStringLiteral("借出"));
        QVERIFY(desk->ui.checkBox_lb_ShowMsg_WithPayment->isHidden());
        QVERIFY(!desk->ui.frame_ctl_book->isHidden());
        QVERIFY(desk->ui.frame_ctl_reader->isHidden());
        // A barcode typed in one mode stays and is selected after the switch, so the next text
        // typed into the box replaces it.
        desk->ui.lineEdit_barCodeIpt->setText(QStringLiteral("0000001"));
        click("归还图书");
        QCOMPARE(m.embedded_borrow.data(), desk);
        QCOMPARE(desk->CirculationTitle, QStringLiteral("归还操作"));
        QCOMPARE(desk->ui.label_CirculationTitle->text(), QStringLiteral("归还操作"));
        QCOMPARE(desk->ui.pushButton_Circulation->text(), QStringLiteral("归还"));
        QVERIFY(!desk->ui.checkBox_lb_ShowMsg_WithPayment->isHidden());
        QVERIFY(!desk->ui.checkBox_lb_ShowMsg_OverTime->isHidden());
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->selectedText(), QStringLiteral("0000001"));
        // The desk's style sheet is either empty or names #frame_zl, and never names
        // #frame_header.
        QVERIFY(desk->styleSheet().contains(QStringLiteral("#frame_zl")) || desk->styleSheet().isEmpty());
        QVERIFY(!desk->styleSheet().contains(QStringLiteral("#frame_header")));
        click("读者操作");
        QCOMPARE(desk->CirculationTitle, QStringLiteral("读者操作"));
        QVERIFY(!desk->ui.frame_ctl_reader->isHidden());
        QVERIFY(desk->ui.frame_ctl_book->isHidden());
        QVERIFY(desk->ui.checkBox_lb_ShowMsg_WithPayment->isHidden());
        click("续借图书");
        QCOMPARE(desk->CirculationTitle, QStringLiteral("续借操作"));
        QCOMPARE(desk->ui.pushButton_Circulation->text(), QStringLiteral("续借"));
        QVERIFY(rec.boxes.isEmpty());
    }

    void userSwitch() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        auto click = [&](const char *c) { m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, c)); };
        click("读者管理");
        QPointer<QWidget> before = m.embedded_PageListReader;
        // Cancelled: nothing changes.
        shellsvc::setDialogRunner([](QDialog *d) {
            d->reject();
            return int(QDialog::Rejected);
        });
        click("切换用户");
        QCOMPARE(m.loginUserName, QStringLiteral("admin"));
        QCOMPARE(m.embedded_PageListReader.data(), before.data());
        // Accepted as clerk at the second location.
        shellsvc::setDialogRunner([](QDialog *d) {
            auto *login = qobject_cast<w_login *>(d);
            if (!login)
                return int(QDialog::Rejected);
            login->ui.comboBox_gcd->setCurrentText(QStringLiteral("二号馆藏地"));
            login->ui.lineEdit_userName->setText(QStringLiteral("clerk"));
            login->ui.lineEdit_passWord->setText(QStringLiteral("pw-1"));
            login->accept();
            return login->result();
        });
        // An accepted switch drops every built page and shows the placeholder. It takes location
        // id 00002 from the row added in initTestCase and rewrites the status text. It keeps the
        // captions and holds no connection afterwards.
        click("切换用户");
        // Cleared before the checks, so a failed check cannot leave the login-filling runner
        // active for later tests.
        shellsvc::clearDialogRunner();
        QVERIFY(rec.boxes.isEmpty());
        QCOMPARE(m.loginUserName, QStringLiteral("clerk"));
        QVERIFY(!m.embedded_PageListReader);
        QCOMPARE(m.ui.stackedWidget_main->currentWidget(), m.ui.page);
        QCOMPARE(m.main_ms->CurrentGcdID.toString(), QStringLiteral("00002"));
        QVERIFY(m.label_time->text().startsWith(QStringLiteral("登录地点：二号馆藏地｜用户：clerk(登录时间:")));
        QVERIFY(m.Bl_Getvirtualfieldsname);   // captions stay loaded
        QCOMPARE(m.main_ms_count, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionCount(), qint64(0), vktest::kSessionEndWaitMs);
        // The new user's rights apply: clerk may not open 读者管理.
        click("读者管理");
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("当前用户没有权限访问当前功能模块，请与管理员联系！")});
    }

    // With the long-connection flag, the window opens one connection at construction and keeps it.
    // The click then runs on that connection, so the server still counts exactly one session
    // rather than two.
    void longConnectionMode() {
        pointSettingsAt(*m_db, true);
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        QVERIFY(m.main_ms->LongConnection);
        QVERIFY(m.main_connector);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionCount(), qint64(1), vktest::kSessionEndWaitMs);
        m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, "书籍典藏"));
        QVERIFY(m.embedded_PageListBookCollection);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionCount(), qint64(1), vktest::kSessionEndWaitMs);   // the long connection only
        QVERIFY(rec.boxes.isEmpty());
    }

    // In long-connection mode the click's reads (captions, rights) hold
    // nothing once they are done: while a refusal waits for the clerk, and
    // after it, another workstation alters the rights table at once.
    void longConnectionClickHoldsNothingAtTheRefusal() {
        pointSettingsAt(*m_db, true);
        Recorder rec;
        QString atTheBox = QStringLiteral("no box");
        // Replaces the Recorder's hook for this test. It still stores the box, and while the box
        // is up it alters tb_roleactionright through the test database. alterAtOnce's result must
        // be empty for the check to pass; any text it returns is printed by QVERIFY2.
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            rec.boxes << r;
            atTheBox = vktest::alterAtOnce(*m_db, QStringLiteral("tb_roleactionright"), 1);
        });
        {
            w_main m(QStringLiteral("clerk"));
            QVERIFY(m.main_ms->LongConnection);
            m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, "读者角色"));
            QCOMPARE(rec.texts(), QStringList{QStringLiteral("当前用户没有权限访问当前功能模块，请与管理员联系！")});
            QVERIFY2(atTheBox.isEmpty(), qPrintable(atTheBox));
            const QString after = vktest::alterAtOnce(*m_db, QStringLiteral("tb_roleactionright"), 1);
            QVERIFY2(after.isEmpty(), qPrintable(after));
            QVERIFY(m.main_ms->LongConnection);
        }
        pointSettingsAt(*m_db);
    }

    // The checks after the second click show that the short-connection click gave its connection
    // back: zero count and zero sessions.
    void brokenLongConnectionDropsToShortWithoutMessage() {
        pointSettingsAt(*m_db, true);
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        QVERIFY(m.main_ms->LongConnection);
        m.main_connector->close();   // the long connection is gone
        QTreeWidgetItem *leaf = findItem(m.ui.treeWidget_menu, "书籍典藏");
        m.on_treeWidget_menu_itemClicked(leaf);
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(!m.main_ms->LongConnection);
        QVERIFY(!m.embedded_PageListBookCollection);   // the click is lost
        m.on_treeWidget_menu_itemClicked(leaf);          // the next one runs on a short connection
        QVERIFY(rec.boxes.isEmpty());
        QVERIFY(m.embedded_PageListBookCollection);
        QCOMPARE(m.main_ms_count, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionCount(), qint64(0), vktest::kSessionEndWaitMs);
        pointSettingsAt(*m_db);
    }

    void switchFallsBackToShortConnections() {
        // The saved settings ask for a long connection that cannot be opened:
        // the switch still completes, on short connections.
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        // The saved settings are rewritten to ask for a long connection with a password the server
        // rejects. The window itself was built earlier, on the good settings.
        QVariantMap config = settingsFor(*m_db, true);
        QVariantMap mysql = config.value("MySql").toMap();
        mysql["dbPwd"] = guf_function::guf_decode(QStringLiteral("wrong-password"), true);
        config["MySql"] = mysql;
        QVERIFY(set_config(config));
        m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, "读者角色"));
        QVERIFY(m.embedded_PageListReaderRole);
        // Calling finishLoginChange directly reconnects with the rejected password and gives one
        // "数据库连接失败:" box. The switch still completes on short connections: the user is clerk, the
        // role page is gone and the status names clerk.
        m.finishLoginChange(QStringLiteral("默认馆藏地"), QStringLiteral("clerk"), false);
        QCOMPARE(rec.boxes.size(), 1);
        QVERIFY(rec.boxes.first().text.startsWith(QStringLiteral("数据库连接失败:")));
        QVERIFY(!m.main_ms->LongConnection);
        QCOMPARE(m.loginUserName, QStringLiteral("clerk"));
        QVERIFY(!m.embedded_PageListReaderRole);
        QVERIFY(m.label_time->text().contains(QStringLiteral("｜用户：clerk")));
        pointSettingsAt(*m_db);
    }

    // Changing the server shows w_conn and then w_login. The runner fills in the test server's
    // password and the clerk's account.
    void serverChangeClosesPagesAndKeepsTheirDatabaseAlive() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        auto click = [&](const char *c) { m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, c)); };
        click("读者角色");
        QVERIFY(m.Bl_Getvirtualfieldsname);
        // Only a weak_ptr is kept, so the test itself does not keep the old database object alive.
        std::weak_ptr<MSSQL> old = m.main_ms;
        // A RawDbPage built on the old object takes the readers slot, so the server change has to
        // close it like any other page.
        auto *page = new RawDbPage(m.main_ms.get());
        m.ui.stackedWidget_main->addWidget(page);
        m.embedded_PageListReader = page;
        pageTouches.clear();
        shellsvc::setDialogRunner([](QDialog *d) {
            if (auto *conn = qobject_cast<w_conn *>(d)) {
                conn->ui.lineEdit_passWord->setText(vktest::testServer().password);
                conn->accept();
                return conn->result();
            }
            auto *login = qobject_cast<w_login *>(d);
            if (!login)
                return int(QDialog::Rejected);
            login->ui.lineEdit_userName->setText(QStringLiteral("clerk"));
            login->ui.lineEdit_passWord->setText(QStringLiteral("pw-1"));
            login->accept();
            return login->result();
        });
        click("服务器");
        shellsvc::clearDialogRunner();
        QVERIFY2(rec.boxes.isEmpty(), qPrintable(rec.texts().join('|')));
        QVERIFY(!m.exitRequested);
        QCOMPARE(m.loginUserName, QStringLiteral("clerk"));
        QVERIFY(m.main_ms.get() != old.lock().get());   // a new database object
        QVERIFY(!m.embedded_PageListReader && !m.embedded_PageListReaderRole);
        QCOMPARE(m.ui.stackedWidget_main->currentWidget(), m.ui.page);
        QVERIFY(!m.Bl_Getvirtualfieldsname);             // captions reload at the next click
        QVERIFY(!old.expired());                          // the page still lives on it
        // Running deferred deletes destroys the closed page. One "MySql" came from its closeEvent
        // and one from its destructor, both read through the old object, which expires only after
        // that.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(pageTouches, (QStringList{"MySql", "MySql"}));
        QVERIFY(old.expired());                           // and is freed with the page
        click("借出图书");                                 // clerk has no right: only the captions load
        QVERIFY(m.Bl_Getvirtualfieldsname);
    }

    // Accepting w_conn with the saved values and then cancelling w_login ends the program:
    // exitRequested is set with code 0, no exit question is asked and no session stays open.
    void serverChangeCancelledLoginEndsProgram() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        QStringList shown;
        shellsvc::setDialogRunner([&](QDialog *d) {
            shown << d->metaObject()->className();
            if (auto *conn = qobject_cast<w_conn *>(d)) {
                // Keep the saved values: MySQL with the test server's password.
                conn->ui.lineEdit_passWord->setText(vktest::testServer().password);
                conn->accept();
                return conn->result();
            }
            d->reject();
            return int(QDialog::Rejected);
        });
        m.on_treeWidget_menu_itemClicked(findItem(m.ui.treeWidget_menu, "服务器"));
        shellsvc::clearDialogRunner();
        QCOMPARE(shown, (QStringList{"w_conn", "w_login"}));
        QVERIFY2(rec.boxes.isEmpty(), qPrintable(rec.texts().join('|')));
        QVERIFY(m.exitRequested);
        QCOMPARE(m.exitCode, 0);
        QVERIFY(rec.questions.isEmpty());   // no exit question
        QTRY_COMPARE_WITH_TIMEOUT(m_db->sessionCount(), qint64(0), vktest::kSessionEndWaitMs);
    }

    // No Qt warning while the main window is built and every menu leaf opens
    // its page or dialog (the update check aside: it asks the network), nor
    // when the reader entry dialog opens.
    void pagesOpenWithoutQtWarnings() {
        // The offscreen platform's own notices ("This plugin does not support ...") aside.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support )")));
        // The pattern above is an empty match behind a negative lookahead, so it matches every
        // warning except those beginning with the offscreen notice, and any such warning fails the
        // test.
        Recorder rec;
        // The runner rejects dialogs routed through shellsvc. The zero-delay timer queued before
        // each click rejects any other modal dialog from inside its own event loop, so every leaf
        // click returns.
        shellsvc::setDialogRunner([](QDialog *d) {
            d->reject();
            return int(QDialog::Rejected);
        });
        w_main m(QStringLiteral("admin"));
        m.show();
        QTreeWidget *tree = m.ui.treeWidget_menu;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j) {
                QTreeWidgetItem *leaf = tree->topLevelItem(i)->child(j);
                if (leaf->text(0) == QStringLiteral("检查更新"))
                    continue;
                QTimer::singleShot(0, &m, [] {
                    if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                        dlg->reject();
                });
                m.on_treeWidget_menu_itemClicked(leaf);
            }
        }
        shellsvc::clearDialogRunner();
        // The role row exists only while the reader entry dialog is built and destroyed in the
        // block below; it is deleted right after.
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (78, '学生', 0)"));
        {
            w_input_reader_Dialog reader(1, QString(), &m, &m);
        }
        m_db->exec(QStringLiteral("DELETE FROM tb_ReaderRole WHERE roleid = 78"));
        // Every click runs as admin, so no box of any kind may appear.
        QVERIFY2(rec.boxes.isEmpty(), qPrintable(rec.texts().join(QLatin1Char('|'))));
    }

    // Answering Cancel to the exit question makes close() return false and keeps the window
    // visible; answering Ok lets it close.
    void exitQuestion() {
        Recorder rec;
        w_main m(QStringLiteral("admin"));
        m.show();
        rec.answer = QMessageBox::Cancel;
        QVERIFY(!m.close());
        QVERIFY(m.isVisible());
        QCOMPARE(rec.questions.size(), 1);
        QCOMPARE(rec.questions.first().text, QStringLiteral("确定要退出系统吗？"));
        QCOMPARE(rec.questions.first().title, QStringLiteral("提示"));
        rec.answer = QMessageBox::Ok;
        QVERIFY(m.close());
    }

private:
    // Shared by all tests; cleanupTestCase resets it before the test object is destroyed.
    std::unique_ptr<vktest::TestDb> m_db;
    TempHome m_home;
};

QTEST_MAIN(tst_shell_main)
#include "tst_shell_main.moc"
