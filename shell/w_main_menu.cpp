// The main menu: the tree's groups and leaves, and the page dispatch.
#include "shell/w_main.h"

#include "cataloguing/w_PageList_BookInfo.h"
#include "circulation/w_borrow.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "dictionary/w_PageList_Analysis_borrow.h"
#include "dictionary/w_PageList_Analysis_borrowed.h"
#include "dictionary/w_PageList_DCGL.h"
#include "dictionary/w_PageList_GcdInfo.h"
#include "dictionary/w_setini_dcgl_Dialog.h"
#include "holdings/w_PageList_BookCollection.h"
#include "readers/w_PageList_Reader.h"
#include "readers/w_PageList_ReaderRole.h"
#include "shell/placeholderpages.h"
#include "shell/shellservices.h"
#include "shell/updatecheck.h"
#include "shell/w_conn.h"
#include "shell/w_login.h"
#include "staff/w_PageList_User.h"
#include "staff/w_PageList_UserRole.h"
#include "staff/w_input_user_PwdChange_Dialog.h"

#include <QStatusBar>
#include <QTreeWidget>

namespace {

// The click's reads on its cursor (the captions, the rights) end their
// transaction before the page works or a refusal waits for the clerk, so
// that nothing is held meanwhile: the click's own connection, or in
// long-connection mode the shared one.
void endClickReads(MSSQL &ms, const std::shared_ptr<DbConnection> &clickConnection)
{
    // In long-connection mode the shared connection is the one ended; otherwise it is the click's
    // own. When the chosen connection is null (no click connection yet, or no shared connection),
    // there is nothing to end and the call does nothing.
    DbConnection *conn = ms.LongConnection ? ms.connect.get() : clickConnection.get();
    if (conn)
        ms.endRead(*conn);
}

// ---- The tree ----------------------------------------------------------

struct MenuGroup {
    const char16_t *caption;
    const char *icon;      // base name under :/respic/icons/ (…_2 normal, …_1 selected)
    bool selectedOn;       // the selected image is registered for state On
    std::initializer_list<std::pair<const char16_t *, bool>> leaves;  // caption, selected image state On
};

// Groups appear in this order, and only the first starts expanded. A leaf acts only when runLeaf
// finds a row in kLeaves with exactly the same caption text; a leaf caption without a row does
// nothing when clicked.
const MenuGroup kMenu[] = {
    {u"流通管理", "liutong", false, {{u"借出图书", false}, {u"归还图书", false}, {u"续借图书", false}, {u"读者操作", false}}},
    {u"书籍管理", "book", false, {{u"书籍编目", false}, {u"书籍典藏", false}}},
    {u"读者管理", "reader", false, {{u"读者管理", false}, {u"读者角色", true}}},
    {u"数据字典", "database", true, {{u"馆藏地管理", true}, {u"典藏归类", true}}},
    {u"用户管理", "user", false, {{u"用户管理", true}, {u"用户角色", true}, {u"修改密码", true}}},
    {u"统计分析", "tongji", true, {{u"当前外借", true}, {u"流通日志", true}}},
    {u"系统设置", "shezhi", false, {{u"服务器", false}, {u"切换用户", false}, {u"检查更新", false}}},
};

// Builds the two-state icon from a base name. For example, "book" gives
// ":/respic/icons/book_2.png" as the normal image and ":/respic/icons/book_1.png" as the selected
// image, registered for state On when selectedOn is set, else Off.
QIcon menuIcon(const char *base, bool selectedOn) {
    const QString root = QStringLiteral(":/respic/icons/") + QString::fromLatin1(base);
    QIcon icon;
    icon.addFile(root + QStringLiteral("_2.png"), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(root + QStringLiteral("_1.png"), QSize(), QIcon::Selected, selectedOn ? QIcon::On : QIcon::Off);
    return icon;
}

const char *kTreeStyle =
    "QTreeWidget { padding-left: 25px; padding-right: 10px; padding-top: 10px; background: transparent; "
    "show-decoration-selected: 0; }"
    "QTreeWidget::item { margin-top: 8px; margin-bottom: 8px; }"
    "QTreeWidget::item:selected { background: rgb(107, 137, 252); color: rgb(254, 253, 255); }"
    "QTreeWidget::item:selected:hover { background: rgb(104, 155, 250); }"
    "QTreeWidget::item:!selected:hover { background: rgb(195, 222, 255); }";

// ---- Pages -------------------------------------------------------------

template <typename P>
void recountPager(P *pager) { pager->Pagelist_Rowcount_Refresh(); }
// The overloads let showPage call the recount whether a page's win_PageListBase is a pointer or a
// plain member object.
template <typename P>
void recountPager(P &pager) { pager.Pagelist_Rowcount_Refresh(); }

// Shows the page kept in `member`, building it on first use. On a revisit a
// page with `recount` reloads its current page with a fresh count.
template <typename Page>
void showPage(w_main &m, QPointer<QWidget> w_main::*member, const QString &caption, bool recount) {
    // A reference to the window's own member, so the assignment below stores the page in w_main
    // itself. Because it is a QPointer, it turns null once the page is destroyed, and the next
    // visit builds a new page.
    QPointer<QWidget> &slot = m.*member;
    if (!slot) {
        // The window is the parent, and addWidget then places the page in the stack, which holds
        // it from then on.
        auto *page = new Page(&m);
        page->setProperty("shellLeaf", caption);
        m.ui.stackedWidget_main->addWidget(page);
        slot = page;
    } else if (recount) {
        // The cast holds because each kLeaves row pairs a member only with the one page type it
        // builds.
        recountPager(static_cast<Page *>(slot.data())->win_PageListBase);
    }
    m.ui.stackedWidget_main->setCurrentWidget(slot);
    // The clerk starts typing in the page's search text.
    static_cast<Page *>(slot.data())->ui.lineEdit_whereStr->setFocus();
}

// The settings that turn the one shared circulation desk into one of its four modes: whether the
// reader frame is shown, the title and button texts, whether the two return-only check boxes are
// shown, the desk's style sheet, and whether focus starts in the barcode field.
struct DeskMode {
    bool readerFrame;
    const char16_t *title;
    const char16_t *button;
    bool returnBoxes;
    const char *qss;
    bool focusBarcode;
};

template <typename Desk>
void showDesk(w_main &m, const DeskMode &mode) {
    // All four desk leaves share embedded_borrow. The desk is built on first use only, and every
    // visit then sets all of its mode fields again, so no setting from the previous mode is left
    // behind.
    if (!m.embedded_borrow) {
        auto *desk = new Desk(&m);
        m.ui.stackedWidget_main->addWidget(desk);
        m.embedded_borrow = desk;
    }
    auto *desk = static_cast<Desk *>(m.embedded_borrow.data());
    const QString title = QString::fromUtf16(mode.title);
    desk->show_readerFrame(mode.readerFrame);
    desk->CirculationTitle = title;
    desk->ui.label_CirculationTitle->setText(title);
    desk->ui.pushButton_Circulation->setText(QString::fromUtf16(mode.button));
    desk->ui.checkBox_lb_ShowMsg_WithPayment->setVisible(mode.returnBoxes);
    desk->ui.checkBox_lb_ShowMsg_OverTime->setVisible(mode.returnBoxes);
    // The mode's sheet is set on the whole desk first; the menu sheet is then set on three inner
    // widgets, after the desk's own.
    guf_function::set_Qss_UI(desk, QString::fromLatin1(mode.qss));
    const QString menuQss = QStringLiteral(":/resqss/themes/style01_light_menu.qss");
    guf_function::set_Qss_UI(desk->ui.frame_rd, menuQss);
    guf_function::set_Qss_UI(desk->ui.lineEdit_barCodeIpt, menuQss);
    guf_function::set_Qss_UI(desk->ui.comboBox_kind, menuQss);
    m.ui.stackedWidget_main->setCurrentWidget(desk);
    // With focusBarcode set, as in the return row, the cursor starts in the barcode field;
    // otherwise it starts in the reader-ID field. selectAll makes the next typed or scanned input
    // replace what is left there.
    QLineEdit *focus = mode.focusBarcode ? desk->ui.lineEdit_barCodeIpt : desk->ui.lineEdit_ReaderID;
    focus->setFocus();
    focus->selectAll();
}

const char *kBorrowQss = ":/resqss/themes/style01_light_w_borrow.qss";
const char *kReturnQss = ":/resqss/themes/style01_light_w_return.qss";

// ---- The dispatch table --------------------------------------------------
// One row per leaf: its caption, the right that guards it and its action.
// A later module's page replaces ShellPlaceholderPage / ShellDeskPlaceholder
// in its row (and adds its include above).

enum class Guard { None, Admin, Action, Sub };

// right is read only by the Action and Sub guards, and sub only by Sub; rows with the other guards
// carry zeros there.
struct Leaf {
    const char16_t *caption;
    Guard guard;
    int right;
    int sub;
    void (*action)(w_main &m, const QString &caption);
};

// runLeaf takes the first row whose caption matches, so each caption should appear once. The four
// desk rows share right 1025 and differ only in sub, and their right/sub pairs are the ones listed
// for 1025 in staffdb's subRightCatalogue.
const Leaf kLeaves[] = {
    {u"借出图书", Guard::Sub, 1025, 2510, [](w_main &m, const QString &) { showDesk<w_borrow>(m, {false, u"借出操作", u"借出", false, kBorrowQss, false}); }},
    {u"归还图书", Guard::Sub, 1025, 2520, [](w_main &m, const QString &) { showDesk<w_borrow>(m, {false, u"归还操作", u"归还", true, kReturnQss, true}); }},
    {u"续借图书", Guard::Sub, 1025, 2530, [](w_main &m, const QString &) { showDesk<w_borrow>(m, {false, u"续借操作", u"续借", false, kBorrowQss, false}); }},
    {u"读者操作", Guard::Sub, 1025, 2560, [](w_main &m, const QString &) { showDesk<w_borrow>(m, {true, u"读者操作", u"读者操作", false, kBorrowQss, false}); }},
    {u"书籍编目", Guard::Action, 1010, 0, [](w_main &m, const QString &c) { showPage<w_PageList_BookInfo>(m, &w_main::embedded_PageListBookInfo, c, true); }},
    {u"书籍典藏", Guard::Action, 1020, 0, [](w_main &m, const QString &c) { showPage<w_PageList_BookCollection>(m, &w_main::embedded_PageListBookCollection, c, false); }},
    {u"读者管理", Guard::Action, 1028, 0, [](w_main &m, const QString &c) { showPage<w_PageList_Reader>(m, &w_main::embedded_PageListReader, c, true); }},
    {u"读者角色", Guard::Action, 1029, 0, [](w_main &m, const QString &c) { showPage<w_PageList_ReaderRole>(m, &w_main::embedded_PageListReaderRole, c, false); }},
    {u"馆藏地管理", Guard::Action, 1045, 0, [](w_main &m, const QString &c) { showPage<w_PageList_GcdInfo>(m, &w_main::embedded_PageListGcdInfo, c, false); }},
    {u"典藏归类", Guard::Action, 1043, 0, [](w_main &m, const QString &c) { showPage<w_PageList_DCGL>(m, &w_main::embedded_PageListDCGL, c, false); }},
    {u"当前外借", Guard::Action, 1051, 0, [](w_main &m, const QString &c) { showPage<w_PageList_Analysis_borrow>(m, &w_main::embedded_PageListAnalysisBorrow, c, true); }},
    {u"流通日志", Guard::Action, 1054, 0, [](w_main &m, const QString &c) { showPage<w_PageList_Analysis_borrowed>(m, &w_main::embedded_PageListAnalysisBorrowed, c, true); }},
    {u"用户管理", Guard::Action, 1090, 0, [](w_main &m, const QString &c) { showPage<w_PageList_User>(m, &w_main::embedded_PageListUser, c, false); }},
    {u"用户角色", Guard::Action, 1100, 0, [](w_main &m, const QString &c) { showPage<w_PageList_UserRole>(m, &w_main::embedded_PageListUserRole, c, false); }},
    // The password change: a modal dialog over the main window; nothing is read back.
    {u"修改密码", Guard::None, 0, 0, [](w_main &m, const QString &) { w_input_user_PwdChange_Dialog dlg(&m); dlg.exec(); }},
    {u"服务器", Guard::Admin, 0, 0, [](w_main &m, const QString &) { m.runServerChange(); }},
    {u"切换用户", Guard::None, 0, 0, [](w_main &m, const QString &) { m.runUserSwitch(); }},
    {u"检查更新", Guard::None, 0, 0, [](w_main &m, const QString &) { m.runUpdateCheck(); }},
};

}  // namespace

// Clearing first lets the tree be rebuilt without duplicating items. Group items are bold at
// bigSizeFont and use their own icon; leaves use smallSizeFont and the shared "tongyong" icon.
void w_main::buildMenuTree() {
    QTreeWidget *tree = ui.treeWidget_menu;
    tree->clear();
    for (const MenuGroup &g : kMenu) {
        auto *group = new QTreeWidgetItem(tree, {QString::fromUtf16(g.caption)});
        QFont gf = group->font(0);
        gf.setBold(true);
        gf.setPointSize(bigSizeFont);
        group->setFont(0, gf);
        group->setIcon(0, menuIcon(g.icon, g.selectedOn));
        for (const auto &[caption, selectedOn] : g.leaves) {
            auto *leaf = new QTreeWidgetItem(group, {QString::fromUtf16(caption)});
            QFont lf = leaf->font(0);
            lf.setPointSize(smallSizeFont);
            leaf->setFont(0, lf);
            leaf->setIcon(0, menuIcon("tongyong", selectedOn));
        }
        // One group, matched by its caption text, is hidden whenever APP_Hide_Fuction returns
        // true.
        if (QString::fromUtf16(g.caption) == QStringLiteral("读者管理"))
            group->setHidden(guf_function::APP_Hide_Fuction());
    }
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setExpanded(i == 0);
    tree->setAnimated(true);
    tree->setIconSize(QSize(24, 24));
    tree->setStyleSheet(QString::fromLatin1(kTreeStyle));
}

// The cursor is closed before its connector. If either close throws, the resets and the count
// decrement below are skipped, so callers catch the error; finishLoginChange then drops both
// pointers itself. The count never goes below 0.
void w_main::closeClickConnection() {
    if (main_cursor)
        main_cursor->close();
    if (main_connector)
        main_connector->close();
    main_cursor.reset();
    main_connector.reset();
    if (main_ms_count > 0)
        --main_ms_count;
}

void w_main::on_treeWidget_menu_itemClicked(QTreeWidgetItem *item, int) {
    if (!item)
        return;
    // 1. A cursor for the click.
    if (!main_ms->LongConnection) {
        try {
            if (main_ms_count > 0)
                closeClickConnection();
            main_connector = main_ms->Conn();
            ++main_ms_count;
            main_cursor = main_connector->cursor();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("on_treeWidget_menu_itemClicked数据库连接失败"), e);
            msgBox(QStringLiteral("警告"), QStringLiteral("数据库连接失败:") + shellsvc::errorText(e),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            try {
                closeClickConnection();
            } catch (const std::exception &e2) {
                guf_function::logErr(QStringLiteral("数据库关闭连接失败"), e2);
            }
            return;
        }
    } else {
        // Long-connection mode: the click borrows a cursor on the shared connection. Without that
        // connection, the click is dropped and LongConnection is turned off, so the next click
        // opens a short connection of its own.
        try {
            if (!main_ms->connect)
                throw DbError(QStringLiteral("Not connected"));
            main_cursor = main_ms->connect->cursor();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("数据库连接失败，临时切换成短连接方式"), e);
            main_ms->LongConnection = false;
            main_cursor.reset();
            return;
        }
    }

    // 2.-4. Captions once, then the item itself, inside the error guard.
    try {
        // The flag is set before the read, so a failed read is not tried again on later clicks.
        // Only finishLoginChange clears it, and only after a server change.
        if (!Bl_Getvirtualfieldsname) {
            Bl_Getvirtualfieldsname = true;
            getAll_virtualFieldsName(main_cursor.get(), main_ms.get());
            endClickReads(*main_ms, main_connector);
        }
        // Some group captions match leaf captions exactly, so whether the item has children, not
        // its text, decides between toggling a group and running a leaf.
        if (item->childCount() > 0)
            item->setExpanded(!item->isExpanded());
        else
            runLeaf(item->text(0));
    } catch (const std::exception &e) {
        // Only std::exception errors go on to the reconnect handling; any other error is just
        // logged and shown in the status bar for 5000 ms.
        guf_function::logErr(QStringLiteral("调用功能执行失败"), e);
        ui.statusbar->showMessage(QStringLiteral("服务器连接异常，请检查网络连接！"), 5000);
        shellsvc::onErrorDbReconnect(e, main_ms.get());
    } catch (...) {
        guf_function::logErr(QStringLiteral("调用功能执行失败"));
        ui.statusbar->showMessage(QStringLiteral("服务器连接异常，请检查网络连接！"), 5000);
    }

    // 5. End of the click: every branch gives back what it took.
    if (exitRequested)
        return;
    try {
        // The mode is read again because a login change during the click replaces main_ms with a
        // new object that has its own mode. In long mode only the cursor closes; the shared
        // connection stays open for the next click.
        if (!main_ms->LongConnection) {
            closeClickConnection();
        } else {
            if (main_cursor)
                main_cursor->close();
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("数据库关闭连接失败"), e);
    }
}

// The rights are read on the click's cursor. endClickReads then runs before the refusal message or
// the action, whichever follows.
void w_main::runLeaf(const QString &caption) {
    for (const Leaf &leaf : kLeaves) {
        if (caption != QString::fromUtf16(leaf.caption))
            continue;
        bool allowed = true;
        switch (leaf.guard) {
        case Guard::None:
            break;
        case Guard::Admin:
            allowed = shellsvc::rightAdmin(main_cursor.get(), loginUserName);
            break;
        case Guard::Action:
            allowed = shellsvc::rightAction(main_cursor.get(), loginUserName, leaf.right);
            break;
        case Guard::Sub:
            allowed = shellsvc::rightSub(main_cursor.get(), loginUserName, leaf.right, leaf.sub);
            break;
        }
        endClickReads(*main_ms, main_connector);
        if (!allowed) {
            msgBox(QStringLiteral("警告"), QStringLiteral("当前用户没有权限访问当前功能模块，请与管理员联系！"),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        leaf.action(*this, caption);
        return;
    }
}

// After a successful login from the user switch or the server change: the new
// database object, its connection, fresh pages, the status text and the user.
void w_main::finishLoginChange(const QString &locationName, const QString &userName, bool serverChanged) {
    try {
        // The old click connection goes first. If closing it fails, the pointers are still
        // dropped, so nothing refers to the old connection any longer.
        closeClickConnection();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("数据库关闭连接失败"), e);
        main_cursor.reset();
        main_connector.reset();
    }
    // The old database object is kept so that close_all_child_windows can keep it alive for the
    // pages still using it until the last of them is destroyed.
    const std::shared_ptr<MSSQL> previous = main_ms;
    main_ms = std::make_shared<MSSQL>();
    // LongConnection comes from the new object's defaults. A failed long connection is not fatal:
    // the object is switched to short mode and the change goes on.
    if (main_ms->LongConnection) {
        try {
            main_connector = main_ms->Conn();
            main_cursor = main_connector->cursor();
            ui.statusbar->showMessage(QStringLiteral("【数据库长连接方式】"), 5000);
        } catch (const std::exception &e) {
            // The switch goes on with a connection per statement.
            guf_function::logErr(QStringLiteral("数据库连接失败，临时切换成短连接方式"), e);
            msgBox(QStringLiteral("警告"), QStringLiteral("数据库连接失败:") + shellsvc::errorText(e),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            main_ms->LongConnection = false;
            main_cursor.reset();
            main_connector.reset();
            ui.statusbar->showMessage(QStringLiteral("【数据库短连接方式】"), 5000);
        }
    } else {
        ui.statusbar->showMessage(QStringLiteral("【数据库短连接方式】"), 5000);
    }
    // The pages are closed only after the new object exists, so the pages built on later clicks
    // use it.
    close_all_child_windows(previous);
    if (serverChanged)
        Bl_Getvirtualfieldsname = false;
    setStatusText(locationName, userName);
    loginUserName = userName;
}

void w_main::runUserSwitch() {
    w_login dlg(false);
    shellsvc::runDialog(&dlg);
    if (!dlg.loginFlag)
        return;
    finishLoginChange(dlg.CurrentGcdID, dlg.loginUserName, false);
}

void w_main::runServerChange() {
    {
        w_conn conn;
        shellsvc::runDialog(&conn);
        if (!conn.lb_connect_suc)
            return;
    }
    w_login dlg(true);
    shellsvc::runDialog(&dlg);
    // Not logging in after a server change ends the program with code 0. The click connection is
    // closed first, and the click handler then returns early because exitRequested is set.
    if (!dlg.loginFlag) {
        try {
            closeClickConnection();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("数据库关闭连接失败"), e);
        }
        requestProgramExit(0);
        return;
    }
    finishLoginChange(dlg.CurrentGcdID, dlg.loginUserName, true);
}

void w_main::runUpdateCheck() {
    UpdateCheck check(shellsvc::updateServerUrl());
    check.run(this);
}

// Returns whatever the dialog's modified flag holds once the modal run ends.
bool w_main::context_runCollectionClassDialog(QWidget *opener) {
    w_setini_dcgl_Dialog dlg(this, opener);
    dlg.exec();
    return dlg.modified;
}
