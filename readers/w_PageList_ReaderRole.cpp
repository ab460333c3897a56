/*
 * Lists reader roles a page at a time and opens the role dialogs for the selected row.
 * w_PageListBase runs the query built from the table, field list and order set in the constructor,
 * and hands each page back through Pagelist_ShowData, which fills four columns in the order of
 * select_field. The hidden column 0 holds the roleid that modify, rights and delete read through
 * currentKey(0). When a dialog reports modified, adding and deleting refresh the row count, while
 * modifying and rights setting re-read with Pagelist_GetData.
 */
#include "readers/w_PageList_ReaderRole.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "readers/w_input_ReaderRole_Right_Dialog.h"
#include "readers/w_input_readerRole_Dialog.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

#include <QHeaderView>

namespace {

void warn(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

}  // namespace

w_PageList_ReaderRole::w_PageList_ReaderRole(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    // Without a parent only the designer form is built: no page list, no query pieces and no
    // signal connections.
    if (!parent)
        return;
    Parent_Win = parent;
    // main_ms_owner keeps the context's connection alive for this page; main_ms, not declared in
    // this class, takes the raw pointer and stays null when no context is found, a case the delete
    // slot checks.
    if (w_MainContext *ctx = w_MainContext::of(parent))
        main_ms_owner = ctx->mainMs();
    main_ms = main_ms_owner.get();
    table_name_pagelist = QStringLiteral("tb_ReaderRole");
    // The field order fixes the value indexes read in Pagelist_ShowData: 0 roleid, 1 rolename, 2
    // admin, 3 remark.
    select_field = QStringLiteral("tb_ReaderRole.roleid,tb_ReaderRole.rolename,tb_ReaderRole.admin,tb_ReaderRole.remark");
    orderbystr = QStringLiteral("tb_ReaderRole.roleid");
    table_joinField.clear();
    search_condition.clear();

    // Each search choice maps a caption to the column it filters; the remark entry is marked
    // LongText.
    ListSearchControls::of(ui).setFields({{QStringLiteral("角色名称"), QStringLiteral("tb_ReaderRole.rolename")},
                                          {QStringLiteral("备注信息"), QStringLiteral("tb_ReaderRole.remark"),
                                           ListSearch::LongText}});

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    win_PageListBase->ui.pushButton_selectAll->hide();
    win_PageListBase->ui.pushButton_inverse->hide();

    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("RoleID"), QStringLiteral("角色名称"), QStringLiteral("馆藏地无限制"), QStringLiteral("备注信息")});
    table->setColumnWidth(1, 200);
    table->setColumnWidth(2, 200);
    table->setColumnWidth(3, 700);
    // Column 0 stays in the model while hidden, so currentKey(0) can still read the roleid.
    table->setColumnHidden(0, true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);

    win_PageListBase->Pagelist_Rowcount_Refresh();

    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_ReaderRole::Pagelist_insertNewReader);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_ReaderRole::Pagelist_modiReader);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Pagelist_modiReader(); });
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_ReaderRole::Pagelist_deleteReader);
    connect(ui.pushButton_rightSet, &QPushButton::clicked, this, &w_PageList_ReaderRole::Pagelist_ReaderRoleRightSet);
    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_ReaderRole::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_ReaderRole::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this,
            &w_PageList_ReaderRole::SearchCondition_Changed);
}

QWidget *w_PageList_ReaderRole::mainWindow() const
{
    return dynamic_cast<QWidget *>(w_MainContext::of(Parent_Win));
}

// setRowCount trims or grows the table to exactly this page's row count, and each cell gets a new
// item that replaces the one before.
void w_PageList_ReaderRole::Pagelist_ShowData(const DbRows &rows)
{
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const DbRow &row = rows.at(r);
        for (int c = 0; c < 4; ++c) {
            const QVariant v = row.value(c);
            QString text;
            // NULL or 0 shows 否 and any other number shows 是, e.g. admin 1 shows 是; the rights
            // slot later reads this text back as the unlimited flag.
            if (c == 2)
                text = (!v.isNull() && v.toLongLong() != 0) ? QStringLiteral("是") : QStringLiteral("否");
            else
                text = v.isNull() ? QString() : v.toString();
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c, item);
        }
    }
}

void w_PageList_ReaderRole::SearchCondition_Changed(int)
{
    ListSearchControls::of(ui).fieldChanged();
}

bool w_PageList_ReaderRole::Join_seachString()
{
    // Hands the chosen field and typed text to the search controls together with table_joinField,
    // which is empty for this page.
    return ListSearchControls::of(ui).applyTo(*this, table_joinField);
}

void w_PageList_ReaderRole::Pagelist_Search()
{
    try {
        ListSearchControls::of(ui).search(*this, table_joinField, win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("搜索读者角色失败"), e);
    }
}

void w_PageList_ReaderRole::Pagelist_insertNewReader()
{
    try {
        // openType 1 opens the dialog in add mode with roleId 0; the last argument makes it close
        // after one successful insert.
        w_input_readerRole_Dialog dlg(1, 0, mainWindow(), this, true);
        dlg.exec();
        if (dlg.modified)
            win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("新增读者角色失败"), e);
    }
}

void w_PageList_ReaderRole::Pagelist_modiReader()
{
    try {
        const QTableWidgetItem *key = win_PageListBase->currentKey(0);
        if (!key)
            return;
        // openType 2 loads this roleid; if loading fails the dialog closes itself without setting
        // modified.
        w_input_readerRole_Dialog dlg(2, key->text().toLongLong(), mainWindow(), this);
        dlg.exec();
        if (dlg.modified)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("修改读者角色失败"), e);
    }
}

void w_PageList_ReaderRole::Pagelist_ReaderRoleRightSet()
{
    try {
        const QTableWidgetItem *key = win_PageListBase->currentKey(0);
        if (!key)
            return;
        const QTableWidget *table = win_PageListBase->ui.tableWidget;
        // The role name titles the rights dialog, and the unlimited flag comes from the shown
        // text, so only 是 in column 2 passes true.
        const QTableWidgetItem *name = table->item(key->row(), 1);
        const QTableWidgetItem *flag = table->item(key->row(), 2);
        w_input_ReaderRole_Right_Dialog dlg(key->text().toLongLong(), mainWindow(), this,
                                            name ? name->text() : QString(),
                                            flag && flag->text() == QStringLiteral("是"));
        dlg.exec();
        if (dlg.modified)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读者角色权限设置失败"), e);
    }
}

void w_PageList_ReaderRole::Pagelist_deleteReader()
{
    try {
        // Asks the shown question about the current row; a null key ends the slot with nothing
        // deleted.
        const QTableWidgetItem *key =
            win_PageListBase->confirmCurrentDelete(this, 0, QStringLiteral("确定要删除选中的角色记录吗？"));
        if (!key)
            return;
        // Database failures here, such as a role still used by readers, become a warning built by
        // refusalText rather than a log entry, and the list is left as it is.
        try {
            if (!main_ms)
                throw DbError(QStringLiteral("没有可用的数据库连接"));
            main_ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_ReaderRole WHERE tb_ReaderRole.roleid = %s"),
                                       {key->text().toLongLong()});
        } catch (const std::exception &e) {
            warn(refusalText(e, QStringLiteral("删除读者角色失败"), QStringLiteral("，原因可能是当前角色正在被读者使用中："),
                             QStringLiteral("该读者角色")));
            return;
        }
        // One row fewer, so the row count and pages are refreshed.
        win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("删除读者角色失败"), e);
    }
}
