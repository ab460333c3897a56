/*
 * Shows the tb_info records page by page in a table hosted by a w_PageListBase, with a one-field
 * search and add, edit and delete. The constructor hands the paging base its query parts (table,
 * select list, key columns, order and a base filter), and Pagelist_ShowData, the w_PageListHost
 * override, writes each page of rows into the table. Add and edit run the record dialog through a
 * replaceable runner and reload the list when the dialog reports a change. Delete checks the
 * user's sub-right and asks first, then removes the ticked rows one at a time through
 * BookInfoStore. Every slot body runs inside guarded, so a failure is logged instead of leaving
 * the slot.
 */
#include "cataloguing/w_PageList_BookInfo.h"

#include "cataloguing/bookinfo_store.h"
#include "cataloguing/w_input_book_Dialog.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "commonpack/pagelist_sql.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

#include <QCheckBox>
#include <QHeaderView>

namespace {

// There are 20 captions: column 0 holds the tick box, and columns 1 to 19 take the 19 fields of
// select_field in the same order, so the hidden column 1 ends up holding bk_id.
const QStringList kHeaders = {
    QStringLiteral("选择"),   QStringLiteral("编号"),   QStringLiteral("正题名"),   QStringLiteral("ISBN"),
    QStringLiteral("副题名"), QStringLiteral("丛编题名"), QStringLiteral("编著者"), QStringLiteral("分类号"),
    QStringLiteral("分类名"), QStringLiteral("出版社"), QStringLiteral("出版地"),   QStringLiteral("出版日期"),
    QStringLiteral("页码"),   QStringLiteral("开本"),   QStringLiteral("价格"),     QStringLiteral("语种"),
    QStringLiteral("文献类别"), QStringLiteral("装订版面"), QStringLiteral("版次"), QStringLiteral("卷册号")};

// A function-local static, so one runner is shared by every page and is built on first use; while
// it is empty the real dialog runs.
w_PageList_BookInfo::DialogRunner &runnerSlot()
{
    static w_PageList_BookInfo::DialogRunner runner;
    return runner;
}

// Reports a change when the dialog saved or left a save unconfirmed, because an unconfirmed insert
// may still have stored the record and the list should show it.
bool runDialog(int openType, std::optional<qint64> id, QWidget *mainParent, QWidget *page)
{
    if (runnerSlot())
        return runnerSlot()(openType, id, mainParent, page);
    w_input_book_Dialog dlg(openType, id, mainParent, page);
    dlg.exec();
    return dlg.modified || dlg.unconfirmed;
}

// Catches everything a slot body throws and logs it under one caption; std exceptions are logged
// with their own text, anything else with the caption only.
template <typename F>
void guarded(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("书籍编目列表操作失败"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("书籍编目列表操作失败"));
    }
}

}  // namespace

// Replaces the process-wide runner; passing an empty function brings back the modal dialog.
void w_PageList_BookInfo::setDialogRunner(DialogRunner runner)
{
    runnerSlot() = std::move(runner);
}

w_PageList_BookInfo::w_PageList_BookInfo(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    Parent_Win = parent;
    // With no w_MainContext above the parent, m_ms stays empty and main_ms is null.
    if (w_MainContext *ctx = w_MainContext::of(parent))
        m_ms = ctx->mainMs();
    main_ms = m_ms.get();
    table_name_pagelist = QStringLiteral("tb_info");
    select_field = QStringLiteral("bk_id,bk_name,bk_isbn,bk_subname,bk_seri,bk_auth,bk_class,bk_kind,prs_nme,"
                                  "pub_plc,pub_tme,page_ct,bk_size,bk_pric,bk_lang,bk_type,bk_print,bk_edit,bk_vol");
    // An always-true condition, so the unfiltered list and a search both fill the same
    // where-clause slot; search_condition starts from it.
    table_joinField = QStringLiteral("(1=1)");
    search_condition = table_joinField;
    orderbystr = QStringLiteral("bk_id");
    // Keys along the record number; the last pages are read backwards.
    key_from = QStringLiteral("tb_info");
    key_column = QStringLiteral("tb_info.bk_id");
    key_order = QStringLiteral("tb_info.bk_id");
    // Tells the paging base that column 0 carries a tick box, which deleteTicked relies on.
    main_hascheckbox = true;

    ui.dateEdit_start->setDate(QDate::currentDate());
    ui.dateEdit_end->setDate(QDate::currentDate());
    ui.dateEdit_start->hide();
    ui.dateEdit_end->hide();

    // Search fields: caption, column.
    const QString exp1 = w_MainContext::of(parent) ? w_MainContext::of(parent)->T_BookExp1 : QString();
    // The last field takes the configured caption of the first extension property, or 扩展属性1 when
    // that caption is empty or there is no main context.
    const QList<ListSearchControls::Field> fields = {
        {QStringLiteral("正题名"), QStringLiteral("bk_name")},   {QStringLiteral("ISBN"), QStringLiteral("bk_isbn")},
        {QStringLiteral("副题名"), QStringLiteral("bk_subname")}, {QStringLiteral("丛编题名"), QStringLiteral("bk_seri")},
        {QStringLiteral("编著者"), QStringLiteral("bk_auth")},   {QStringLiteral("分类号"), QStringLiteral("bk_class")},
        {QStringLiteral("分类名"), QStringLiteral("bk_kind")},   {QStringLiteral("出版社"), QStringLiteral("prs_nme")},
        {exp1.isEmpty() ? QStringLiteral("扩展属性1") : exp1, QStringLiteral("exp1")}};
    ListSearchControls::of(ui).setFields(fields);

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnCount(int(kHeaders.size()));
    table->setHorizontalHeaderLabels(kHeaders);
    // Column 1 stays hidden but still holds the record number that edit and delete read back from
    // a row.
    table->setColumnHidden(1, true);
    table->setColumnWidth(0, 40);
    table->setColumnWidth(2, 200);
    table->setColumnWidth(3, 200);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With single-row selection, currentKey(1) in Pagelist_modi refers to exactly one record.
    table->setSelectionMode(QAbstractItemView::SingleSelection);

    // The first load runs only once the 20 columns exist, since Pagelist_ShowData writes into
    // columns 0 to 19.
    win_PageListBase->Pagelist_Rowcount_Refresh();

    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_BookInfo::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_BookInfo::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this,
            &w_PageList_BookInfo::SearchCondition_Changed);
    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_BookInfo::Pagelist_insertNew);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_BookInfo::Pagelist_modi);
    // A double-click edits the row just as 修改 does; the row and column the signal carries are not
    // used.
    connect(table, &QTableWidget::cellDoubleClicked, this, &w_PageList_BookInfo::Pagelist_modi);
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_BookInfo::Pagelist_delete);
}

w_PageList_BookInfo::~w_PageList_BookInfo() = default;

void w_PageList_BookInfo::SearchCondition_Changed()
{
    ListSearchControls::of(ui).fieldChanged();
}

bool w_PageList_BookInfo::Join_seachString()
{
    // Hands the current search field and text to ListSearchControls, which builds on the base
    // condition in table_joinField and returns whether it applied a condition.
    return ListSearchControls::of(ui).applyTo(*this, table_joinField);
}

void w_PageList_BookInfo::Pagelist_Search()
{
    guarded([this] { ListSearchControls::of(ui).search(*this, table_joinField, win_PageListBase); });
}

// clearContents keeps the headers while the row count follows the page. Each row gets a fresh tick
// box in column 0, and field c goes to column c + 1. At most 19 fields are taken, so a shorter row
// leaves its remaining cells empty, and a NULL field shows as empty text.
void w_PageList_BookInfo::Pagelist_ShowData(const DbRows &rows)
{
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        table->setCellWidget(r, 0, new QCheckBox(table));
        const DbRow &row = rows.at(r);
        for (int c = 0; c < 19 && c < row.size(); ++c) {
            auto *item = new QTableWidgetItem(row.at(c).isNull() ? QString() : row.at(c).toString());
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c + 1, item);
        }
    }
}

// openType 1 with no id; the full row-count refresh runs because a new record changes the total.
void w_PageList_BookInfo::Pagelist_insertNew()
{
    guarded([this] {
        if (runDialog(1, std::nullopt, Parent_Win, this))
            win_PageListBase->Pagelist_Rowcount_Refresh();
    });
}

void w_PageList_BookInfo::Pagelist_modi()
{
    guarded([this] {
        // With no current row there is nothing to edit; when the key text is not a number,
        // toLongLong gives 0.
        const QTableWidgetItem *idItem = win_PageListBase->currentKey(1);
        if (!idItem)
            return;
        // After an edit, only the current page is reloaded, since the number of records is
        // unchanged.
        if (runDialog(2, idItem->text().toLongLong(), Parent_Win, this))
            win_PageListBase->Pagelist_GetData();
    });
}

// A failed remove reports through held whether the record was held, and failed(held) carries that
// flag to the list's summary.
w_PageListBase::RowDelete w_PageList_BookInfo::deleteBook(qint64 bookId)
{
    bool held = false;
    if (BookInfoStore(m_ms.get()).remove(bookId, &held))
        return w_PageListBase::RowDelete::deleted();
    return w_PageListBase::RowDelete::failed(held);
}

// The order is sub-right, then confirmation, then deletion; a database error during the right
// check shows its text and stops before any question is asked.
void w_PageList_BookInfo::Pagelist_delete()
{
    guarded([this] {
        w_MainContext *ctx = w_MainContext::of(Parent_Win);
        bool allowed = false;
        try {
            allowed = guf_DbControl::guf_getright_sub(nullptr, ctx ? ctx->loginUserName : QString(), 1010, 1030,
                                                      m_ms.get());
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("检查删除编目权限失败"), dbErrorText(e));
            msgBox(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Ok,
                   QMessageBox::Ok, QMessageBox::Critical);
            return;
        }
        if (!allowed) {
            msgBox(QStringLiteral("警告"), QStringLiteral("当前用户没有删除编目信息的权限，请与管理员联系！"),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        if (askQuestion(this, QStringLiteral("提示"), QStringLiteral("是否真的删除当前所有被选中的记录？"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        QTableWidget *table = win_PageListBase->ui.tableWidget;
        // Each ticked row's callback reads that row's hidden record number from column 1; the last
        // text is shown when every ticked row fails.
        win_PageListBase->deleteTicked(
            {1}, QStringLiteral("书目记录"),
            [this, table](int r) { return deleteBook(table->item(r, 1)->text().toLongLong()); },
            QStringLiteral("当前所有被选中的记录均删除失败，注意查看原因（不能删除已经典藏的数据，"
                           "请先删除对应的典藏数据）！"));
    });
}
