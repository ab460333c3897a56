/*
 * Describes each window as a Case: a name, the .ui forms it shows, an Opener that reaches the
 * window from a live w_main and a Library of rows read from the database, and the expected Tab
 * chain. Library::firstRows queries the first reader, reader role and user role once so openers
 * can pass ids that exist. Openers come in three kinds: dialog() constructs a dialog and deletes
 * it after visit returns, page() clicks a menu leaf and visits the main window, and deskDialog()
 * opens a desk page, loads a reader and intercepts the dialog a desk button runs through
 * dialogseam. Tab chains are assembled from field, repeat and pageChain, and cases() returns every
 * case in a fixed order.
 */
#pragma once
// Every window of the program, built as a clerk meets it: the pages and the
// desk through the main window's menu, the dialogs with the main window as
// their context. Each case names the forms it shows and the order in which
// Tab walks its widgets, starting at the widget that has the focus when the
// window opens; after the last one Tab comes back to the first.
//
//   allwindows::Library lib = allwindows::Library::firstRows(ms);
//   for (const allwindows::Case &c : allwindows::cases()) c.open(main, lib, [](QWidget *window) { ... });
#include "circulation/w_borrow.h"
#include "circulation/w_inbox_Reader_AddDays.h"
#include "circulation/w_inbox_Reader_LossCard.h"
#include "circulation/w_inbox_Reader_Recharge.h"
#include "circulation/w_inbox_Reader_ResetCardID.h"
#include "circulation/w_inbox_Reader_ResetPwd.h"
#include "cataloguing/w_input_book_Dialog.h"
#include "commonpack/connecttype.h"
#include "dictionary/w_input_DCGL_Dialog.h"
#include "dictionary/w_input_GcdInfo_Dialog.h"
#include "dictionary/w_setini_dcgl_Dialog.h"
#include "holdings/w_input_bookCollection_Dialog.h"
#include "holdings/w_setini_kindSnMax_Dialog.h"
#include "holdings/w_setini_kindSnSuit_Dialog.h"
#include "readers/w_input_ReaderRole_Right_Dialog.h"
#include "readers/w_input_readerRole_Dialog.h"
#include "readers/w_input_reader_Dialog.h"
#include "shell/w_conn.h"
#include "shell/w_login.h"
#include "shell/w_logo.h"
#include "shell/w_main.h"
#include "staff/w_input_UserRole_RightSub_Dialog.h"
#include "staff/w_input_UserRole_Right_Dialog.h"
#include "staff/w_input_User_Dialog.h"
#include "staff/w_input_userRole_Dialog.h"
#include "staff/w_input_user_PwdChange_Dialog.h"
#include "widgets/dialogseam.h"
#include "widgets/w_select_Dialog.h"
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

namespace allwindows {

// The rows the dialogs open on: the first of each kind in the library.
struct Library {
    QString readerId;
    qint64 readerRoleId = 0;
    QString readerRoleName;
    qint64 userRoleId = 0;
    QString userRoleName;

    static Library firstRows(MSSQL &ms) {
        // An empty result gives a default-constructed DbRow, so an empty table does not make
        // first() index past the end of rows.
        auto first = [&ms](const char *sql) {
            const DbRows rows = ms.ExecQuery_Auto(QString::fromLatin1(sql));
            return rows.isEmpty() ? DbRow{} : rows.first();
        };
        Library lib;
        // MIN(rd_id) returns one row even on an empty table, so the first reader id comes from
        // that row's single column.
        lib.readerId = first("SELECT MIN(rd_id) FROM tb_reader").value(0).toString();
        const DbRow role = first("SELECT roleid, rolename FROM tb_ReaderRole ORDER BY roleid");
        lib.readerRoleId = role.value(0).toLongLong();
        lib.readerRoleName = role.value(1).toString();
        // Ordering by admin before roleid selects the role with the lowest admin value, and the
        // lowest id among those.
        const DbRow userRole = first("SELECT roleid, rolename FROM tb_userrole ORDER BY admin, roleid");
        lib.userRoleId = userRole.value(0).toLongLong();
        lib.userRoleName = userRole.value(1).toString();
        return lib;
    }
};

// A case opens its window, hands it to `visit` while it is open, and closes it.
using Visit = std::function<void(QWidget *window)>;
using Opener = std::function<void(w_main &main, const Library &lib, const Visit &visit)>;

struct Case {
    QString name;
    QStringList forms;   // the forms (forms/<name>.ui) the window shows
    Opener open;
    // Widget names in Tab order; some entries add a colon and a further part after the name, and
    // the splash case leaves the list empty.
    QStringList tabChain;
};

// A dialog the case builds itself.
template <typename Make>
Opener dialog(Make make) {
    // make returns a raw pointer that unique_ptr takes over, so the dialog is deleted when visit
    // returns, even if visit throws; the opener neither shows nor runs the dialog itself.
    return [make](w_main &main, const Library &lib, const Visit &visit) {
        std::unique_ptr<QWidget> d(make(main, lib));
        visit(d.get());
    };
}

// Searches only the second level of the menu tree, the children of top-level items, and returns
// the first whose column-0 text equals caption, or nullptr.
inline QTreeWidgetItem *menuLeaf(w_main &main, const QString &caption) {
    QTreeWidget *tree = main.ui.treeWidget_menu;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            if (tree->topLevelItem(i)->child(j)->text(0) == caption)
                return tree->topLevelItem(i)->child(j);
    return nullptr;
}

// The main window showing the page of a menu leaf.
inline Opener page(const QString &leaf) {
    return [leaf](w_main &main, const Library &, const Visit &visit) {
        // Calls the menu's click slot directly, as a click would, then visits the main window,
        // since the page is shown inside it.
        main.on_treeWidget_menu_itemClicked(menuLeaf(main, leaf));
        visit(&main);
    };
}

// A dialog of the desk (shown for a menu leaf, the first reader at it), as
// the desk runs it.
inline Opener deskDialog(const QString &leaf, const std::function<void(w_borrow *)> &open) {
    return [leaf, open](w_main &main, const Library &lib, const Visit &visit) {
        main.on_treeWidget_menu_itemClicked(menuLeaf(main, leaf));
        // The click on the desk leaf is what fills embedded_borrow, and the cast relies on it
        // holding a w_borrow.
        auto *desk = static_cast<w_borrow *>(main.embedded_borrow.data());
        // The reader must be loaded before open runs, so the dialog opens with that reader at the
        // desk.
        desk->Get_ReaderInfo(1, lib.readerId);
        // The runner receives each dialog the desk runs, lets visit inspect it, and returns
        // QDialog::Rejected as its result.
        dialogseam::setRunner([&visit](QDialog *d) {
            visit(d);
            return int(QDialog::Rejected);
        });
        open(desk);
        // Cleared before the opener returns, so no later dialog reaches this runner, whose
        // captured reference to visit would by then be dangling.
        dialogseam::clearRunner();
    };
}

// Converts each name as UTF-8, which keeps the Chinese button captions in entries like
// "buttonBox:保存" intact.
inline QStringList field(std::initializer_list<const char *> names) {
    QStringList out;
    for (const char *n : names)
        out << QString::fromUtf8(n);
    return out;
}
// One entry repeated, for widgets that Tab visits several times in a row; repeat("x", 3) gives
// three "x" entries.
inline QStringList repeat(const char *name, int times) { return QStringList(times, QString::fromUtf8(name)); }

// A list page in the main window: the search text (where the clerk starts),
// 搜索, the page's own buttons, the list and, with more than one list page,
// the pager's controls; then the menu, and the search row's two choices.
inline QStringList pageChain(const QStringList &buttons, const QStringList &pager = {}) {
    // E.g. pageChain({"pushButton_new"}) gives lineEdit_whereStr, pushButton_search,
    // pushButton_new, tableWidget, treeWidget_menu, comboBox_whereStr, comboBox_compare: seven
    // entries.
    return field({"lineEdit_whereStr", "pushButton_search"}) + buttons + field({"tableWidget"}) + pager +
           field({"treeWidget_menu", "comboBox_whereStr", "comboBox_compare"});
}

// The cases, every form of the program in at least one of them.
inline std::vector<Case> cases() {
    // Upcasts the main window for the dialogs' parent-widget argument; the same dialogs also
    // receive &m as a separate argument.
    const auto parentOf = [](w_main &m) { return static_cast<QWidget *>(&m); };
    std::vector<Case> c;
    // ---- the shell ----------------------------------------------------------
    c.push_back({"splash", {"w_logo"}, dialog([](w_main &, const Library &) { return new w_logo; }), {}});
    c.push_back({"connection", {"w_conn"}, dialog([](w_main &, const Library &) { return new w_conn; }), field({"lineEdit_serverIp", "lineEdit_userName", "lineEdit_passWord", "lineEdit_databaseFile", "lineEdit_port", "comboBox_dbType", "comboBox_dbVer", "checkBox_Create", "checkBox_LongConnection", "buttonBox:保存", "buttonBox:取消"})});
    c.push_back({"login", {"w_login"}, dialog([](w_main &, const Library &) { return new w_login(false); }), field({"lineEdit_userName", "lineEdit_passWord", "comboBox_gcd", "checkBox_autoLogin", "checkBox_savePwd", "buttonBox:确定", "buttonBox:取消"})});
    // The main window as it stands after start-up, where Tab reaches only the menu tree.
    c.push_back({"main window", {"w_main"},
                 [](w_main &main, const Library &, const Visit &visit) { visit(&main); }, field({"treeWidget_menu"})});
    // ---- pages ------------------------------------------------------------
    c.push_back({"desk: lending", {"w_borrow"}, page("借出图书"), field({"lineEdit_ReaderID", "lineEdit_idk", "lineEdit_tele", "lineEdit_alias", "lineEdit_Complex", "lineEdit_barCodeIpt", "pushButton_Circulation", "pushButton_borrow", "pushButton_borrowpre", "pushButton_Refresh", "tableWidget", "checkBox_showMsg", "pushButton_SaveLog", "pushButton_ClearLog", "treeWidget_menu"})});
    c.push_back({"desk: reader operations", {"w_borrow"}, page("读者操作"), field({"lineEdit_ReaderID", "lineEdit_idk", "lineEdit_tele", "lineEdit_alias", "lineEdit_Complex", "toolButton_renew", "toolButton_loss", "toolButton_stop", "toolButton_enable", "toolButton_recharge", "toolButton_refund", "toolButton_resetPwd", "toolButton_resetCardID", "toolButton_new", "toolButton_modi", "pushButton_borrow", "pushButton_borrowpre", "pushButton_Refresh", "tableWidget", "checkBox_showMsg", "pushButton_SaveLog", "pushButton_ClearLog", "treeWidget_menu"})});
    // Only the readers case passes the pager's controls, so only its chain includes them between
    // the list and the menu.
    c.push_back({"readers", {"w_PageList_Reader", "w_PageListBase"}, page("读者管理"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete"}, {"pushButton_selectAll", "pushButton_inverse", "comboBox_Pagesize", "pushButton_FirstPage", "pushButton_PrePage", "pushButton_NextPage", "pushButton_LastPage", "pushButton_Refresh", "spinBox_currPage"})});
    c.push_back({"reader roles", {"w_PageList_ReaderRole", "w_PageListBase"}, page("读者角色"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete", "pushButton_rightSet"})});
    c.push_back({"records", {"w_PageList_BookInfo", "w_PageListBase"}, page("书籍编目"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete"})});
    c.push_back({"copies", {"w_PageList_BookCollection", "w_PageListBase"}, page("书籍典藏"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete"})});
    c.push_back({"locations", {"w_PageList_GcdInfo", "w_PageListBase"}, page("馆藏地管理"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete"})});
    c.push_back({"classifications", {"w_PageList_DCGL", "w_PageListBase"}, page("典藏归类"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete", "pushButton_DCGLSetName"})});
    c.push_back({"users", {"w_PageList_User", "w_PageListBase"}, page("用户管理"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete"})});
    c.push_back({"user roles", {"w_PageList_UserRole", "w_PageListBase"}, page("用户角色"), pageChain({"pushButton_new", "pushButton_modi", "pushButton_delete", "pushButton_rightSet"})});
    c.push_back({"current loans", {"w_PageList_Analysis_borrow", "w_PageListBase"}, page("当前外借"), pageChain({"pushButton_return", "pushButton_refresh", "pushButton_export"})});
    c.push_back({"circulation log", {"w_PageList_Analysis_borrowed", "w_PageListBase"}, page("流通日志"), pageChain({"pushButton_delete", "pushButton_SaveLogData"})});
    // ---- the desk's dialogs --------------------------------------------------
    c.push_back({"reader's loans", {"w_als_borrow_reader"},
                 deskDialog("借出图书", [](w_borrow *d) { d->ui.pushButton_borrow->click(); }), field({"lineEdit_Filter", "tableWidget", "pushButton_renew", "pushButton_cancel"})});
    c.push_back({"membership extension", {"w_inbox_Reader_AddDays_Dialog", "w_inbox_reader_Widget"},
                 deskDialog("读者操作", [](w_borrow *d) { d->ui.toolButton_renew->click(); }), field({"numberEntry_periods", "pushButton_ok", "pushButton", "radioButton_a"})});
    c.push_back({"reader state", {"w_inbox_Reader_LossCard_Dialog", "w_inbox_reader_Widget"},
                 deskDialog("读者操作", [](w_borrow *d) { d->ui.toolButton_loss->click(); }), field({"pushButton_ok", "pushButton"})});
    c.push_back({"recharge", {"w_inbox_Reader_Recharge_Dialog", "w_inbox_reader_Widget"},
                 deskDialog("读者操作", [](w_borrow *d) { d->ui.toolButton_recharge->click(); }), field({"numberEntry_amount", "lineEdit_remark", "pushButton_ok", "pushButton"})});
    c.push_back({"card replacement", {"w_inbox_Reader_ResetCardID_Dialog", "w_inbox_reader_Widget"},
                 deskDialog("读者操作", [](w_borrow *d) { d->ui.toolButton_resetCardID->click(); }), field({"lineEdit_readerID", "pushButton_ok", "pushButton"})});
    c.push_back({"reader password", {"w_inbox_Reader_ResetPwd_Dialog", "w_inbox_reader_Widget"},
                 deskDialog("读者操作", [](w_borrow *d) { d->ui.toolButton_resetPwd->click(); }), field({"lineEdit_Pwd", "pushButton_ok", "pushButton"})});
    // ---- readers ------------------------------------------------------------
    c.push_back({"reader", {"w_input_reader_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_reader_Dialog(1, QString(), &m, parentOf(m));
                 }), field({"lineEdit_readername", "comboBox_sex", "dateEdit_birth", "lineEdit_idk", "lineEdit_corp", "lineEdit_dpt", "lineEdit_tele", "lineEdit_grad", "lineEdit_pst", "lineEdit_occ", "lineEdit_eml", "lineEdit_alias_name", "lineEdit_adr", "plainTextEdit_oth", "lineEdit_readerid", "dateEdit_reg", "comboBox_roleid", "dateEdit_over", "comboBox_state", "numberEntry_balance", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"reader role", {"w_input_readerRole_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_readerRole_Dialog(1, 0, &m, parentOf(m));
                 }), field({"lineEdit_readerRoleName", "plainTextEdit_oth", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"reader role rights", {"w_input_ReaderRole_Right_Dialog"},
                 dialog([parentOf](w_main &m, const Library &lib) {
                     // Passes the Library's first reader role id and name, so the dialog opens on
                     // a role that exists in the database.
                     return new w_input_ReaderRole_Right_Dialog(lib.readerRoleId, &m, parentOf(m), lib.readerRoleName);
                 }), field({"tableWidget_Action"}) + repeat("tableWidget_Action:QLineEdit", 10) + field({"tableWidget_Action:QComboBox", "tableWidget_Action:QLineEdit", "checkBox_super", "tableWidget_Area", "tableWidget_Area:QCheckBox", "tableWidget_Area:QLineEdit", "pushButton_ok", "pushButton_cancel"})});
    // ---- cataloguing and holdings ----------------------------------------------
    c.push_back({"record", {"w_input_book_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_book_Dialog(1, std::nullopt, &m, parentOf(m));
                 }), field({"lineEdit_isbn", "lineEdit_ztm", "lineEdit_ftm", "lineEdit_cbtm", "lineEdit_bzz", "lineEdit_flh", "lineEdit_flm", "lineEdit_cbs", "lineEdit_cbd", "lineEdit_cbrq", "lineEdit_ym", "comboBox_kb", "lineEdit_jg", "comboBox_yz", "comboBox_wxlb", "comboBox_zdbm", "lineEdit_bc", "lineEdit_jch", "lineEdit_fj", "lineEdit_ztc", "lineEdit_fz", "plainTextEdit_zy", "lineEdit_exp1", "lineEdit_exp2", "lineEdit_exp3", "checkBox_suit", "checkBox_local", "checkBox_remote", "checkBox_internet", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"copy", {"w_input_bookCollection_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_bookCollection_Dialog(1, QString(), &m, parentOf(m));
                 }), field({"lineEdit_isbn", "checkBox_fuben", "lineEdit_barcode", "checkBox_autoid", "lineEdit_sqh", "checkBox_autosqh", "comboBox_gcd", "checkBox_rent", "checkBox_lend", "checkBox_dcgl", "lineEdit_batch", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"class sequence", {"w_setini_kindSnMax_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_setini_kindSnMax_Dialog(QStringLiteral("I242"), &m, parentOf(m));
                 }), field({"lineEdit_kindSnName", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"set sequence", {"w_setini_kindSnSuit_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_setini_kindSnSuit_Dialog(QStringLiteral("四大名著"), &m, parentOf(m), QString());
                 }), field({"lineEdit_kindSnName", "pushButton_ok", "pushButton_cancel"})});
    // ---- dictionary -----------------------------------------------------------
    c.push_back({"location", {"w_input_GcdInfo_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_GcdInfo_Dialog(1, QString(), &m, parentOf(m));
                 }), field({"lineEdit_gcdID", "lineEdit_gcdName", "plainTextEdit_oth", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"classification", {"w_input_DCGL_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_DCGL_Dialog(1, QVariant(), &m, parentOf(m));
                 }), field({"lineEdit_DcglName", "plainTextEdit_oth", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"classification settings", {"w_setini_dcgl_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_setini_dcgl_Dialog(&m, parentOf(m));
                 }), field({"checkBox", "pushButton_ok", "pushButton_cancel", "label_setCaption"})});
    // ---- staff ----------------------------------------------------------------
    c.push_back({"user", {"w_input_User_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_User_Dialog(1, QString(), &m, parentOf(m));
                 }), field({"lineEdit_userName", "lineEdit_pwd", "lineEdit_pwdrpt", "comboBox_role", "checkBox", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"user role", {"w_input_userRole_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_input_userRole_Dialog(1, QVariant(), &m, parentOf(m));
                 }), field({"lineEdit_userRoleName", "plainTextEdit_oth", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"user role rights", {"w_input_userRole_Right_Dialog"},
                 dialog([parentOf](w_main &m, const Library &lib) {
                     // Like the reader role rights, opens on the first user role that firstRows
                     // found.
                     return new w_input_UserRole_Right_Dialog(lib.userRoleId, &m, parentOf(m), lib.userRoleName);
                 }), field({"tableWidget_Action"}) + repeat("tableWidget_Action:QPushButton", 3) + field({"tableWidget_Area", "tableWidget_Area:QCheckBox", "checkBox_super", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"sub-rights", {"w_input_userRole_RightSub_Dialog"},
                 dialog([parentOf](w_main &m, const Library &lib) {
                     return new w_input_UserRole_RightSub_Dialog(lib.userRoleId, 1025, &m, parentOf(m),
                                                                 QStringLiteral("图书流通"));
                 }), field({"tableWidget_Action", "pushButton_ok", "pushButton_cancel"})});
    c.push_back({"password change", {"w_input_user_PwdChange_Dialog"},
                 dialog([](w_main &m, const Library &) { return new w_input_user_PwdChange_Dialog(&m); }), field({"lineEdit_pwd_old", "lineEdit_pwd_new", "lineEdit_pwd_rpt", "pushButton_ok", "pushButton_cancel"})});
    // ---- shared dialogs -------------------------------------------------------
    c.push_back({"pick list", {"w_select_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     // The pick list is given columns and two rows built in place, not read from
                     // the database; each row has one value per column.
                     const QStringList columns{QStringLiteral("读者编号"), QStringLiteral("读者姓名"),
                                               QStringLiteral("联系电话")};
                     const DbRows rows{{QStringLiteral("10001"), QStringLiteral("张伟"), QStringLiteral("13800138001")},
                                       {QStringLiteral("10002"), QStringLiteral("王芳"), QStringLiteral("13800138002")}};
                     // The column list is passed twice, once as the headers and once in a later
                     // argument.
                     return new w_select_Dialog(columns, rows, parentOf(m), columns, QStringLiteral("选择读者"), &m);
                 }), field({"lineEdit_Filter", "tableWidget", "pushButton_confirm", "pushButton_cancel"})});
    c.push_back({"captions", {"w_setini_column_virtualName_Dialog"}, dialog([parentOf](w_main &m, const Library &) {
                     return new w_setini_column_virtualName_Dialog(103, &m, parentOf(m),
                                                                   QStringLiteral("读者信息自定义设置"));
                 }), field({"tableWidget_Action"}) + repeat("tableWidget_Action:QLineEdit", 13) + field({"pushButton_ok", "pushButton_cancel"})});
    // Returns the cases in insertion order: shell, pages, desk dialogs, then the dialogs grouped
    // by area.
    return c;
}

}  // namespace allwindows
