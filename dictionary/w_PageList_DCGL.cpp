/*
 * Lists the rows of tb_dc_gl (id, caption, remark) in pages, searches them by caption or remark,
 * and adds, modifies or deletes them. Adding and modifying go through w_input_DCGL_Dialog in mode
 * 1 or 2, and the list is read again when the dialog reports a change. Deleting runs the DELETE
 * here and then recounts. The id sits in hidden column 0 and is the key that modify and delete
 * take from the current row. Pagelist_SetDcglCaption only opens the settings dialog.
 */
#include "dictionary/w_PageList_DCGL.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "commonpack/pagelist_sql.h"
#include "dictionary/w_dictionary_pages.h"
#include "dictionary/w_input_DCGL_Dialog.h"
#include "dictionary/w_setini_dcgl_Dialog.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

#include <QHeaderView>

w_PageList_DCGL::w_PageList_DCGL(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    if (!parent)
        return;
    Parent_Win = w_MainContext::of(parent);
    if (Parent_Win)
        m_ms = Parent_Win->mainMs();
    main_ms = m_ms.get();
    table_name_pagelist = QStringLiteral("tb_dc_gl");
    select_field = QStringLiteral("tb_dc_gl.id, tb_dc_gl.caption, tb_dc_gl.remark");
    orderbystr = QStringLiteral("tb_dc_gl.id");
    // The table has no joins or base condition, so the first load and an empty search list every
    // row.
    table_joinField.clear();
    search_condition.clear();
    search_values.clear();
    main_hascheckbox = false;

    ListSearchControls::of(ui).setFields({{QStringLiteral("标题名称"), QStringLiteral("tb_dc_gl.caption")},
                                          {QStringLiteral("备注"), QStringLiteral("tb_dc_gl.remark")}});

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    // No tick boxes are used on this page, and the select-all and inverse buttons are hidden.
    win_PageListBase->ui.pushButton_selectAll->hide();
    win_PageListBase->ui.pushButton_inverse->hide();
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({QStringLiteral("归类ID"), QStringLiteral("标题名称"), QStringLiteral("备注")});
    // The id column is hidden but filled, since modify and delete read their key from column 0.
    table->setColumnHidden(0, true);
    table->setColumnWidth(1, 250);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    win_PageListBase->Pagelist_Rowcount_Refresh();

    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_DCGL::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_DCGL::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this, &w_PageList_DCGL::SearchCondition_Changed);
    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_DCGL::Pagelist_insertNew);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_DCGL::Pagelist_modi);
    // A double click on any cell modifies the current row.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Pagelist_modi(); });
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_DCGL::Pagelist_delete);
    connect(ui.pushButton_DCGLSetName, &QPushButton::clicked, this, &w_PageList_DCGL::Pagelist_SetDcglCaption);
}

void w_PageList_DCGL::SearchCondition_Changed()
{
    ListSearchControls::of(ui).fieldChanged();
}

bool w_PageList_DCGL::Join_seachString()
{
    // The search term is built on the empty base condition.
    return ListSearchControls::of(ui).applyTo(*this, table_joinField);
}

void w_PageList_DCGL::Pagelist_Search()
{
    try {
        ListSearchControls::of(ui).search(*this, table_joinField, win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_Search"), dbErrorText(e));
    }
}

void w_PageList_DCGL::Pagelist_ShowData(const DbRows &rows)
{
    DictionaryPages::fillTable(win_PageListBase->ui.tableWidget, rows);
}

void w_PageList_DCGL::Pagelist_insertNew()
{
    try {
        w_input_DCGL_Dialog dlg(1, QVariant(), dynamic_cast<QWidget *>(Parent_Win), this, true);
        dlg.exec();
        // A new row changes the row count, so the list is recounted when the dialog reports either
        // modified or unconfirmed.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_insertNew"), dbErrorText(e));
    }
}

void w_PageList_DCGL::Pagelist_modi()
{
    try {
        const QTableWidgetItem *key = win_PageListBase->currentKey(0);
        // With no current row there is nothing to modify.
        if (!key)
            return;
        const qint64 id = key->text().toLongLong();
        w_input_DCGL_Dialog dlg(2, id, dynamic_cast<QWidget *>(Parent_Win), this);
        dlg.exec();
        // A modify leaves the row count alone, so only the page data is read again.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_modi"), dbErrorText(e));
    }
}

void w_PageList_DCGL::Pagelist_delete()
{
    try {
        const QTableWidgetItem *key =
            win_PageListBase->confirmCurrentDelete(this, 0, QStringLiteral("确定要删除选中的记录吗？"));
        // A null key ends the delete with nothing done.
        if (!key)
            return;
        const qint64 id = key->text().toLongLong();
        bool done = false;
        try {
            // done stays false when there is no connection or ExecNonQuery_Auto returns false. A
            // thrown error takes the separate warning path below, built by refusalText.
            done = m_ms && m_ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_dc_gl WHERE tb_dc_gl.id = %s"), {id});
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("删除典藏归类失败！"), dbErrorText(e));
            msgBox(QStringLiteral("警告"),
                   refusalText(e, QStringLiteral("删除失败"), QStringLiteral("，原因可能是当前资料正在使用中：")),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        // A false result is reported as the row still being in use elsewhere, and the list is left
        // as it is.
        if (!done) {
            msgBox(QStringLiteral("警告"), QStringLiteral("删除失败，原因可能是当前信息被其他资源使用！"),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        // Only a successful delete reaches the recount.
        win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_delete"), dbErrorText(e));
    }
}

void w_PageList_DCGL::Pagelist_SetDcglCaption()
{
    try {
        w_setini_dcgl_Dialog dlg(dynamic_cast<QWidget *>(Parent_Win), this);
        // The settings dialog's result is not read, and the list is not refreshed after it.
        dlg.exec();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_SetDcglCaption"), dbErrorText(e));
    }
}
