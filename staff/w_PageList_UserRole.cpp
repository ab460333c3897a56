/*
 * Lists the user roles by id and runs add, modify, delete and the rights setting for the selected
 * role. The role id sits in a hidden column 0 and is read back as the key for every action. Rights
 * setting is refused for the role of the logged-in account. Delete is refused while any account
 * holds the role, and a role already gone is reported and the list refreshed. Dialogs report a
 * change through their modified flag, which triggers the reload.
 */
#include "staff/w_PageList_UserRole.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "staff/staffdb.h"
#include "staff/w_input_UserRole_Right_Dialog.h"
#include "staff/w_input_userRole_Dialog.h"
#include "staff/w_staffpage.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

using staffpage::info;
using staffpage::warn;

namespace {

// Used by the catch-all handlers, where no exception text is available to log.
void logAny(const QString &what)
{
    guf_function::logErr(what);
}

}  // namespace

w_PageList_UserRole::w_PageList_UserRole(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    Parent_Win = parent;
    if (w_MainContext *ctx = w_MainContext::of(parent))
        m_ms = ctx->mainMs();
    main_ms = m_ms.get();

    table_name_pagelist = QStringLiteral("tb_userrole");
    select_field = QStringLiteral("tb_userrole.roleid, tb_userrole.rolename, tb_userrole.admin, tb_userrole.remark");
    // A single table needs no join, so the condition starts empty and searches are passed an empty
    // base.
    table_joinField = QString();
    search_condition = table_joinField;
    orderbystr = QStringLiteral("tb_userrole.roleid");
    main_hascheckbox = false;

    ListSearchControls::of(ui).setFields({{QStringLiteral("角色名称"), QStringLiteral("tb_userrole.rolename")},
                                          {QStringLiteral("备注信息"), QStringLiteral("tb_userrole.remark"),
                                           ListSearch::LongText}});

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    staffpage::setUpTable(win_PageListBase, {QStringLiteral("RoleID"), QStringLiteral("角色名称"),
                                             QStringLiteral("管理员身份"), QStringLiteral("备注信息")});
    // The id stays in the table though hidden; currentKey(0) reads it, and toLongLong turns text
    // that is not a number into 0.
    win_PageListBase->ui.tableWidget->setColumnHidden(0, true);

    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_UserRole::Pagelist_insertNewUser);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_UserRole::Pagelist_modiUser);
    connect(win_PageListBase->ui.tableWidget, &QTableWidget::cellDoubleClicked, this,
            &w_PageList_UserRole::Pagelist_modiUser);
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_UserRole::Pagelist_deleteUser);
    connect(ui.pushButton_rightSet, &QPushButton::clicked, this, &w_PageList_UserRole::Pagelist_UserRoleRightSet);
    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_UserRole::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_UserRole::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this,
            &w_PageList_UserRole::SearchCondition_Changed);

    win_PageListBase->Pagelist_Rowcount_Refresh();
}

void w_PageList_UserRole::Pagelist_ShowData(const DbRows &rows)
{
    staffpage::fillRows(win_PageListBase->ui.tableWidget, rows, 2);
}

void w_PageList_UserRole::SearchCondition_Changed()
{
    ListSearchControls::of(ui).fieldChanged();
}

void w_PageList_UserRole::Pagelist_Search()
{
    try {
        ListSearchControls::of(ui).search(*this, table_joinField, win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("搜索用户角色失败"), dbErrorText(e));
    } catch (...) {
        logAny(QStringLiteral("搜索用户角色失败"));
    }
}

void w_PageList_UserRole::Pagelist_insertNewUser()
{
    try {
        // A new role has no id yet, so a null QVariant is passed.
        w_input_userRole_Dialog dlg(1, QVariant(), Parent_Win, this, true);
        dlg.exec();
        // Unlike the account page, only modified is looked at here; there is no unconfirmed flag
        // to check.
        if (dlg.modified)
            win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("新增用户角色失败"), dbErrorText(e));
    } catch (...) {
        logAny(QStringLiteral("新增用户角色失败"));
    }
}

void w_PageList_UserRole::Pagelist_modiUser()
{
    try {
        const QTableWidgetItem *key = win_PageListBase->currentKey(0);
        if (!key)
            return;
        w_input_userRole_Dialog dlg(2, key->text().toLongLong(), Parent_Win, this);
        dlg.exec();
        if (dlg.modified)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("修改用户角色失败"), dbErrorText(e));
    } catch (...) {
        logAny(QStringLiteral("修改用户角色失败"));
    }
}

void w_PageList_UserRole::Pagelist_UserRoleRightSet()
{
    try {
        const QTableWidgetItem *key = win_PageListBase->currentKey(0);
        if (!key)
            return;
        const QTableWidget *table = win_PageListBase->ui.tableWidget;
        const int row = key->row();
        const qint64 roleId = key->text().toLongLong();
        // Name and flag come from the listed row, not from a fresh read, so the dialog gets them
        // as they were displayed; a missing cell gives an empty name or a clear flag.
        const QString roleName = table->item(row, 1) ? table->item(row, 1)->text() : QString();
        // The flag is set only when column 2 shows exactly 是; any other text counts as not an
        // administrator.
        const bool admin = table->item(row, 2) && table->item(row, 2)->text() == QStringLiteral("是");
        const w_MainContext *ctx = w_MainContext::of(Parent_Win);
        try {
            // Without a context an empty login is passed. No account found means no own role, and
            // the dialog opens.
            const std::optional<qint64> own = staffdb::accountRole(main_ms, ctx ? ctx->loginUserName : QString());
            // A user may not change the rights of the role their own account holds, compared by
            // role id.
            if (own && *own == roleId) {
                info(QStringLiteral("当前角色正被当前用户使用，不能自己修改自己的角色权限！"));
                return;
            }
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("检测当前角色在使用中时出错！"), dbErrorText(e));
            warn(QStringLiteral("检测当前角色在使用中时出错！"));
            // When the check fails, the rights dialog is not opened at all.
            return;
        }
        w_input_UserRole_Right_Dialog dlg(roleId, Parent_Win, this, roleName, admin);
        dlg.exec();
        if (dlg.modified)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("用户角色权限设置失败"), dbErrorText(e));
    } catch (...) {
        logAny(QStringLiteral("用户角色权限设置失败"));
    }
}

void w_PageList_UserRole::Pagelist_deleteUser()
{
    try {
        const QTableWidgetItem *key =
            win_PageListBase->confirmCurrentDelete(this, 0, QStringLiteral("确定要删除选中的角色记录吗？"));
        if (!key)
            return;
        const qint64 roleId = key->text().toLongLong();
        try {
            // Any account holding the role blocks the delete; this count is read before the delete
            // in its own call.
            if (staffdb::roleUsers(main_ms, roleId) > 0) {
                info(QStringLiteral("当前角色在使用中，不能删除！"));
                return;
            }
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("检测当前角色在使用中时出错！"), dbErrorText(e));
            warn(QStringLiteral("检测当前角色在使用中时出错！"));
            return;
        }
        try {
            // Zero rows deleted means another client removed the role first, so the user is told
            // and the count refreshed.
            if (staffdb::deleteRole(main_ms, roleId) == 0) {
                guf_function::logErr(QStringLiteral("删除用户角色失败"), QStringLiteral("记录没找到"));
                warn(QStringLiteral("记录没找到，请重试！"));
                win_PageListBase->Pagelist_Rowcount_Refresh();
                return;
            }
        } catch (const std::exception &e) {
            // A delete the database refuses, for example one still referenced, is turned by
            // refusalText into one message that is both logged and shown.
            const QString text = refusalText(e, QStringLiteral("删除用户角色失败"),
                                             QStringLiteral("，原因可能是当前角色正在被使用中："), QStringLiteral("该用户角色"));
            guf_function::logErr(text);
            warn(text);
            return;
        }
        // After a successful delete the row count is refreshed, since the number of roles changed.
        win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("删除用户角色失败"), dbErrorText(e));
    } catch (...) {
        logAny(QStringLiteral("删除用户角色失败"));
    }
}
