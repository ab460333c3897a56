/*
 * Shows the circulation log as a paged, searchable table with a tick box on each row, exports it,
 * and deletes the ticked rows from tb_borrowed. The constructor takes the query, search fields and
 * captions from AnalysisQueries::circulationLog and narrows them by the user's location filter.
 * Join_seachString rebuilds the key plan from the search row, and Pagelist_Search then refreshes.
 * Pagelist_delete deletes each ticked row through deleteLog, using the log id kept in a hidden
 * column.
 */
#include "dictionary/w_PageList_Analysis_borrowed.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/locationfilter.h"
#include "commonpack/workdate.h"
#include "dictionary/w_dictionary_pages.h"
#include "commonpack/listsearch.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

#include <QCheckBox>
#include <QHeaderView>

namespace {

// Reader-field captions for the log query come from the main window; with no main window they are
// left empty.
ReaderCaptions readerCaptions(const w_MainContext *ctx)
{
    if (!ctx)
        return {};
    return {ctx->T_readerName, ctx->T_Sex, ctx->T_readerIDK, ctx->T_Corp, ctx->T_ReaderDept,
            ctx->T_Grad,       ctx->T_Occ, ctx->T_readerTele, ctx->T_Address};
}

}  // namespace

w_PageList_Analysis_borrowed::w_PageList_Analysis_borrowed(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    // Without a parent only the form is built, with no query, search fields, table or signal
    // connections.
    if (!parent)
        return;
    Parent_Win = w_MainContext::of(parent);
    if (Parent_Win)
        m_ms = Parent_Win->mainMs();
    main_ms = m_ms.get();
    main_hascheckbox = true;

    // Without a connection the database type passed is an empty string.
    m_query = AnalysisQueries::circulationLog(m_ms ? m_ms->DatabaseType : QString(), readerCaptions(Parent_Win));
    // A failure of the rights test ends the construction.
    m_filter = LocationFilter::forUser(m_ms.get(), Parent_Win ? Parent_Win->loginUserName : QString(),
                                       m_query.locationColumn);
    table_name_pagelist = m_query.from;
    select_field = m_query.fields;
    orderbystr = m_query.order;
    // The base condition is the query's base term with no values, AND the location filter, so the
    // first load and every later search start from both.
    table_joinField = PageCondition{m_query.baseCondition, {}};
    table_joinField.andTerm(m_filter);
    search_condition = table_joinField.text;
    search_values = table_joinField.values;
    // The first key plan has no search column and no search term.
    useKeyPlan(AnalysisQueries::circulationLogKeys(m_query, m_filter, {}, {}));

    const ListSearchControls sc = ListSearchControls::of(ui);
    sc.clearFields();
    for (const AnalysisSearchField &f : m_query.searchFields)
        sc.addField(f.caption, f.column, f.date ? ListSearch::Date : ListSearch::Text);
    const QDate today = WorkDate::today();
    ui.dateEdit_start->setDate(today);
    ui.dateEdit_end->setDate(today);
    sc.selectFirstField();

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnCount(int(m_query.captions.size()));
    table->setHorizontalHeaderLabels(m_query.captions);
    // Column 0 holds the tick boxes that Pagelist_ShowData adds, because row data is placed from
    // column 1 onward.
    table->setColumnWidth(0, 40);
    table->setColumnWidth(2, 200);   // 操作时间
    table->setColumnWidth(3, 200);   // 读者编号
    // Wide enough for a whole identity card number and title.
    table->setColumnWidth(6, 160);    // 身份证号
    table->setColumnWidth(13, 220);   // 资料名称
    // The log id column is hidden but still filled, because deletion reads each ticked row's id
    // from it.
    table->setColumnHidden(AnalysisQueries::kLogIdColumn, true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    win_PageListBase->Pagelist_Rowcount_Refresh();

    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_Analysis_borrowed::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_Analysis_borrowed::Pagelist_Search);
    for (QDateEdit *box : {ui.dateEdit_start, ui.dateEdit_end})
        DictionaryPages::searchOnReturn(box, this, [this] { Pagelist_Search(); });
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this,
            &w_PageList_Analysis_borrowed::SearchCondition_Changed);
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_Analysis_borrowed::Pagelist_delete);
    connect(ui.pushButton_SaveLogData, &QPushButton::clicked, this, &w_PageList_Analysis_borrowed::uf_SaveLogData);
}

void w_PageList_Analysis_borrowed::SearchCondition_Changed()
{
    ListSearchControls::of(ui).fieldChanged();
}

bool w_PageList_Analysis_borrowed::Join_seachString()
{
    // Every search starts again from the base condition (joins and location filter).
    const ListSearchControls sc = ListSearchControls::of(ui);
    // With no term from the search row, the key plan stays as it was and false tells
    // Pagelist_Search not to refresh.
    const std::optional<PageCondition> searchTerm = sc.applyTerm(*this, table_joinField);
    if (!searchTerm)
        return false;
    // The key plan is rebuilt with the chosen column and the new term on top of the same location
    // filter.
    useKeyPlan(AnalysisQueries::circulationLogKeys(m_query, m_filter, sc.currentColumn(), *searchTerm));
    return true;
}

void w_PageList_Analysis_borrowed::Pagelist_Search()
{
    try {
        if (Join_seachString())
            ListSearchControls::of(ui).refresh(win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_Search"), dbErrorText(e));
    }
}

void w_PageList_Analysis_borrowed::Pagelist_ShowData(const DbRows &rows)
{
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    // A row's first value goes to column 1, so a row of 3 values fills columns 1 to 3, and column
    // 0 gets a new tick box.
    DictionaryPages::fillTable(table, rows, 1);
    for (int r = 0; r < table->rowCount(); ++r)
        table->setCellWidget(r, 0, new QCheckBox(table));
}

w_PageListBase::RowDelete w_PageList_Analysis_borrowed::deleteLog(qint64 logid)
{
    try {
        // A missing connection is thrown so that it is logged and reported like any failed delete.
        if (!m_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        m_ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_borrowed WHERE tb_borrowed.logid = %s"), {logid});
        return w_PageListBase::RowDelete::deleted();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("删除流通日志失败：") + QString::number(logid), dbErrorText(e));
        // The failure carries whether dbLockConflict judged the error a lock conflict.
        return w_PageListBase::RowDelete::failed(dbLockConflict(e));
    }
}

void w_PageList_Analysis_borrowed::Pagelist_delete()
{
    try {
        if (askQuestion(this, QStringLiteral("提示"), QStringLiteral("是否真的删除当前所有被选中的流通日志记录？"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Question)
            != QMessageBox::Yes)
            return;
        QTableWidget *table = win_PageListBase->ui.tableWidget;
        // Each ticked row is deleted by the text in its log id column, read as a 64-bit integer.
        // The last string is the message shown when every ticked row fails.
        win_PageListBase->deleteTicked(
            {AnalysisQueries::kLogIdColumn}, QStringLiteral("流通日志"),
            [this, table](int r) { return deleteLog(table->item(r, AnalysisQueries::kLogIdColumn)->text().toLongLong()); },
            QStringLiteral("当前所有被选中的记录均删除失败！"));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_delete"), dbErrorText(e));
    }
}

void w_PageList_Analysis_borrowed::uf_SaveLogData()
{
    try {
        // A failure is logged with the exception's own message.
        DictionaryPages::saveTable(this, QStringLiteral("保存流通日志信息"), win_PageListBase->ui.tableWidget);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_SaveLogData"), e.what());
    }
}
