/*
 * Lists the staff accounts joined to their roles and runs add, modify and delete for the selected
 * account. Add and modify go through the user dialog and then refresh the list; delete is done
 * here through staffdb::deleteUser. Before a modify or delete, the database decides whether the
 * selected name is the logged-in account, and that account is refused. Database failures are
 * logged, and are shown only where the inner handlers warn.
 */
#include "staff/w_PageList_User.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "staff/staffdb.h"
#include "staff/w_input_User_Dialog.h"
#include "staff/w_staffpage.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

#include <QHeaderView>

using staffpage::warn;

w_PageList_User::w_PageList_User(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    Parent_Win = parent;
    if (w_MainContext *ctx = w_MainContext::of(parent))
        m_ms = ctx->mainMs();
    // main_ms is a raw pointer taken from m_ms, which holds the connection for the page's
    // lifetime; without a main context both stay null.
    main_ms = m_ms.get();

    table_name_pagelist = QStringLiteral("tb_user, tb_userrole");
    select_field = QStringLiteral("tb_user.username, tb_userrole.rolename, tb_user.user_use");
    table_joinField = QStringLiteral("(tb_userrole.roleid = tb_user.roleid)");
    // The join lives in the condition, not in the table list, so it must start every condition;
    // the search passes it as its base for the same reason.
    search_condition = table_joinField;
    orderbystr = QStringLiteral("tb_user.username");
    main_hascheckbox = false;

    ListSearchControls::of(ui).setFields({{QStringLiteral("用户名称"), QStringLiteral("tb_user.username")},
                                          {QStringLiteral("用户角色"), QStringLiteral("tb_userrole.rolename")}});

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    staffpage::setUpTable(win_PageListBase, {QStringLiteral("用户名称"), QStringLiteral("用户角色"),
                                             QStringLiteral("是否停用")});

    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_User::Pagelist_insertUser);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_User::Pagelist_modiUser);
    connect(win_PageListBase->ui.tableWidget, &QTableWidget::cellDoubleClicked, this,
            &w_PageList_User::Pagelist_modiUser);
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_User::Pagelist_deleteUser);
    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_User::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_User::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this, &w_PageList_User::SearchCondition_Changed);

    // The first listing runs last, once the query fields, the table and the connections are all
    // set.
    win_PageListBase->Pagelist_Rowcount_Refresh();
}

void w_PageList_User::Pagelist_ShowData(const DbRows &rows)
{
    staffpage::fillRows(win_PageListBase->ui.tableWidget, rows, 2);
}

void w_PageList_User::SearchCondition_Changed()
{
    ListSearchControls::of(ui).fieldChanged();
}

void w_PageList_User::Pagelist_Search()
{
    try {
        ListSearchControls::of(ui).search(*this, table_joinField, win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("搜索用户失败"), dbErrorText(e));
    } catch (...) {
        guf_function::logErr(QStringLiteral("搜索用户失败"));
    }
}

void w_PageList_User::Pagelist_insertUser()
{
    try {
        w_input_User_Dialog dlg(1, QString(), Parent_Win, this, true);
        dlg.exec();
        // A save of unknown outcome: the list shows what the database holds.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("新增用户失败"), dbErrorText(e));
    } catch (...) {
        guf_function::logErr(QStringLiteral("新增用户失败"));
    }
}

void w_PageList_User::Pagelist_modiUser()
{
    try {
        // Column 0 holds the username; with nothing selected, currentKey gives null and nothing
        // happens.
        const QTableWidgetItem *key = win_PageListBase->currentKey(0);
        if (!key)
            return;
        const QString name = key->text();
        const w_MainContext *ctx = w_MainContext::of(Parent_Win);
        try {
            // Without a context the own-account check is skipped. When the check itself fails, the
            // edit is refused rather than allowed, and the dialog is never opened.
            if (ctx && staffdb::isOwnAccount(main_ms, ctx->loginUserName, name)) {
                warn(QStringLiteral("不能修改自己！"));
                return;
            }
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("检测当前用户失败"), dbErrorText(e));
            warn(QStringLiteral("数据库执行或连接失败！") + dbFailureText(e));
            return;
        }
        w_input_User_Dialog dlg(2, name, Parent_Win, this);
        dlg.exec();
        // An edit does not change the number of accounts, so only the data is reloaded; an add or
        // delete refreshes the row count instead.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("修改用户失败"), dbErrorText(e));
    } catch (...) {
        guf_function::logErr(QStringLiteral("修改用户失败"));
    }
}

void w_PageList_User::Pagelist_deleteUser()
{
    try {
        const QTableWidgetItem *key =
            win_PageListBase->confirmCurrentDelete(this, 0, QStringLiteral("确定要删除选中的用户记录吗？"));
        if (!key)
            return;
        const QString name = key->text();
        const w_MainContext *ctx = w_MainContext::of(Parent_Win);
        try {
            // This check and the delete share one catch, so a failed own-account check is reported
            // through refusalText as a failed delete.
            if (ctx && staffdb::isOwnAccount(main_ms, ctx->loginUserName, name)) {
                warn(QStringLiteral("不能删除自己！"));
                return;
            }
            const staffdb::AdminGuard outcome =
                staffdb::deleteUser(main_ms, ctx ? ctx->loginUserName : QString(), name);
            if (outcome != staffdb::AdminGuard::Allowed) {
                warn(staffpage::adminGuardText(outcome, staffpage::AdminWrite::DeleteAccount));
                // Missing means the account vanished after it was listed, so the count is
                // refreshed to drop it; the other refusals leave the list as it is.
                if (outcome == staffdb::AdminGuard::Missing)
                    win_PageListBase->Pagelist_Rowcount_Refresh();
                return;
            }
        } catch (const std::exception &e) {
            // refusalText builds the message from the exception together with these captions, and
            // the same text is both logged and shown.
            const QString text = refusalText(e, QStringLiteral("删除用户失败"), QStringLiteral("，原因可能是用户正在被使用中："),
                                             QStringLiteral("该用户"));
            guf_function::logErr(text);
            warn(text);
            return;
        }
        win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("删除用户失败"), dbErrorText(e));
    } catch (...) {
        guf_function::logErr(QStringLiteral("删除用户失败"));
    }
}
