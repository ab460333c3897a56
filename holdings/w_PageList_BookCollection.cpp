/*
 * Lists copies of tb_bookstore with their records, with search, add, modify and delete. The
 * constructor sets the base join condition and the user's location filter; Join_seachString and
 * setKeyPlan combine these with the search term into the condition and key plan that
 * w_PageListBase uses to count and fetch pages, which Pagelist_ShowData then fills in. Add and
 * modify open the copy registration dialog and refresh the list when it reports a change or an
 * unconfirmed save. Delete checks the user's delete right, asks for confirmation, and deletes the
 * ticked rows one by one, each after a right check on its location.
 */
#include "holdings/w_PageList_BookCollection.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/listsearch.h"
#include "commonpack/locationfilter.h"
#include "commonpack/lockconflict.h"
#include "holdings/bookcollection_list.h"
#include "holdings/bookcollection_save.h"
#include "holdings/w_holdings_common.h"
#include "widgets/dialogseam.h"
#include "holdings/w_input_bookCollection_Dialog.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

#include <QCheckBox>
#include <QDate>
#include <QHeaderView>

namespace {

void box(const QString &title, const QString &text, QMessageBox::Icon icon)
{
    // A message box with only an OK button.
    msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, icon);
}

}  // namespace

w_PageList_BookCollection::w_PageList_BookCollection(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    w_MainContext *ctx = w_MainContext::of(parent);
    // Without a main context the constructor returns after setupUi: no database object, filter,
    // table setup or button connections.
    if (!ctx)
        return;
    Parent_Win = parent;
    m_ms = ctx->mainMs();
    // The raw pointer stays valid because m_ms holds the shared object for the page's lifetime.
    main_ms = m_ms.get();
    main_hascheckbox = true;

    table_joinField = PageCondition{bookcollection_list::joinCondition(), {}};
    // The filter is on the copy's home location; it is empty for a user who may see every
    // location, and otherwise is ANDed into the join so that page fetches are restricted too.
    m_locationFilter = LocationFilter::forUser(main_ms, ctx->loginUserName, QStringLiteral("tb_bookstore.store"));
    if (!m_locationFilter.isEmpty())
        table_joinField.andTerm(m_locationFilter);

    table_name_pagelist = bookcollection_list::fromText();
    // The select list depends on the database type, and the type is empty without a database
    // object.
    select_field = bookcollection_list::selectFields(main_ms ? main_ms->DatabaseType : QString());
    orderbystr = QStringLiteral("tb_bookstore.barid");
    search_condition = table_joinField.text;
    search_values = table_joinField.values;
    // Before any search the key plan runs over tb_bookstore alone.
    setKeyPlan({});

    ui.dateEdit_start->setDate(QDate::currentDate());
    ui.dateEdit_end->setDate(QDate::currentDate());
    QList<ListSearchControls::Field> fields;
    for (const auto &[caption, column] : bookcollection_list::searchFields())
        fields.append({caption, column});
    ListSearchControls::of(ui).setFields(fields);

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    // Column 0 holds the tick box and columns 1 to 20 the 20 selected fields; column 1 (barcode)
    // is the row key for modify and delete, and column 3 (location code) is used for the location
    // right check.
    QStringList headers{QStringLiteral("选择"), QStringLiteral("条码编号"), QStringLiteral("索取号"),
                        QStringLiteral("馆藏地代码"), QStringLiteral("馆藏地"), ctx->context_T_BookCollectionDCGL(),
                        QStringLiteral("在馆状态"), QStringLiteral("ISBN"), QStringLiteral("正题名"),
                        QStringLiteral("副题名"), QStringLiteral("丛编题名"), QStringLiteral("编著者"),
                        QStringLiteral("分类号"), QStringLiteral("分类名"), QStringLiteral("出版社"),
                        QStringLiteral("出版地"), QStringLiteral("出版日期"), QStringLiteral("页码"),
                        QStringLiteral("开本"), QStringLiteral("价格"), QStringLiteral("语种")};
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setColumnWidth(0, 40);
    table->setColumnWidth(1, 110);
    table->setColumnWidth(7, 140);
    table->setColumnWidth(8, 220);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);

    // The first count and page are loaded at once, with the initial condition.
    win_PageListBase->Pagelist_Rowcount_Refresh();

    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_BookCollection::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_BookCollection::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this,
            &w_PageList_BookCollection::SearchCondition_Changed);
    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_BookCollection::Pagelist_insertNew);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_BookCollection::Pagelist_modi);
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_BookCollection::Pagelist_delete);
    // A double click on any cell opens the modify of the current row.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Pagelist_modi(); });
}

QString w_PageList_BookCollection::loginUser() const
{
    w_MainContext *ctx = w_MainContext::of(Parent_Win);
    // The login name is read from the context on each call, and is empty without one.
    return ctx ? ctx->loginUserName : QString();
}

void w_PageList_BookCollection::Pagelist_ShowData(const DbRows &rows)
{
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        table->setCellWidget(r, 0, new QCheckBox(table));
        const DbRow &row = rows.at(r);
        // Only the first 20 values of a row are shown, each shifted one column right past the tick
        // box; date-times show as "yyyy-MM-dd HH:mm:ss", and NULL shows as an empty cell.
        for (int c = 0; c < 20; ++c) {
            const QVariant v = row.value(c);
            QString text;
            if (v.metaType().id() == QMetaType::QDateTime)
                text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else if (!v.isNull())
                text = v.toString();
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c + 1, item);
        }
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
}

// ---- search -------------------------------------------------------------------

void w_PageList_BookCollection::SearchCondition_Changed()
{
    // Every search field of this page is a text field.
    ListSearchControls::of(ui).fieldChanged();
}

void w_PageList_BookCollection::Join_seachString()
{
    PageCondition cond = table_joinField;
    // An empty join becomes "(1=1)" so that a search term can be ANDed onto it.
    if (cond.isEmpty())
        cond.text = QStringLiteral("(1=1)");
    const QString text = ui.lineEdit_whereStr->text().trimmed();
    PageCondition term;
    // A search term applies only when the text box is visible and not blank, and only when
    // ListSearch::term yields one; otherwise the search falls back to the join condition and an
    // unsearched key plan.
    if (!ui.lineEdit_whereStr->isHidden() && !text.isEmpty()) {
        const std::optional<PageCondition> t =
            ListSearch::term(ListSearch::Text, ui.comboBox_whereStr->currentData().toString(),
                             ui.comboBox_compare->currentData().toString(), text);
        if (t) {
            term = *t;
            cond.andTerm(term);
        }
    }
    search_condition = cond.text;
    search_values = cond.values;
    // Only the search term is passed; setKeyPlan adds the location filter itself.
    setKeyPlan(term);
}

// The page's keys come from the copies alone (every copy has its record and
// its home location), joined to the records only for a search on them; the
// location filter is tested copy by copy along the barcodes for a page, as a
// set for the count.
void w_PageList_BookCollection::setKeyPlan(const PageCondition &searchTerm)
{
    PageCondition keys{QStringLiteral("(1=1)"), {}};
    QString from = QStringLiteral("tb_bookstore");
    if (!searchTerm.isEmpty()) {
        // A search term may name tb_info columns, so the records are joined only when there is
        // one.
        from = QStringLiteral("tb_bookstore, tb_info");
        keys.text = QStringLiteral("tb_info.bk_id = tb_bookstore.bk_id");
    }
    keys.andTerm(searchTerm);
    PageCondition count = keys;
    keys.andTerm(PageListSql::rowByRow(m_locationFilter));
    count.andTerm(m_locationFilter);
    useKeyPlan({from, QStringLiteral("tb_bookstore.barid"), QStringLiteral("tb_bookstore.barid"), keys, count, QString(),
                {}});
}

void w_PageList_BookCollection::Pagelist_Search()
{
    try {
        // Errors while searching are only logged, and no message is shown.
        Join_seachString();
        win_PageListBase->Pagelist_Rowcount_Refresh();
        ui.lineEdit_whereStr->selectAll();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_Search"), e);
    }
}

// ---- add and modify -------------------------------------------------------------

void w_PageList_BookCollection::Pagelist_insertNew()
{
    try {
        // Mode 1 with no barcode opens the dialog for a new copy.
        w_input_bookCollection_Dialog dlg(1, QString(), Parent_Win, this);
        dialogseam::run(&dlg);
        // After an add the count is refreshed as well as the page, since rows may have been added.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_insertNew"), e);
    }
}

void w_PageList_BookCollection::Pagelist_modi()
{
    try {
        // The current row's barcode in column 1 selects the copy; with no row selected nothing
        // opens.
        const QTableWidgetItem *key = win_PageListBase->currentKey(1);
        if (!key)
            return;
        w_input_bookCollection_Dialog dlg(2, key->text(), Parent_Win, this);
        dialogseam::run(&dlg);
        // After a modify only the current page is read again; the count is unchanged.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_modi"), e);
    }
}

// ---- delete ------------------------------------------------------------------------

bool w_PageList_BookCollection::deleteBookCollection(const QString &bookBarcodeID)
{
    try {
        // The delete commits at once, so each row deleted stays deleted even when a later row
        // stops the run.
        bookcollection_save::deleteCopy(main_ms, bookBarcodeID);
        return true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("deleteBookCollection"), dbErrorText(e));
        // A refusal by an open loan counts as a failed row, and the loop goes on.
        if (bookcollection_list::isLoanRefusal(main_ms ? main_ms->DatabaseType : QString(), e))
            return false;
        throw;   // not a refusal: whether the copy went is not known
    }
}

void w_PageList_BookCollection::Pagelist_delete()
{
    try {
        const QString user = loginUser();
        try {
            // The delete right (1020, 2030) is checked once, before the question; a database
            // failure here shows an error box and nothing is deleted.
            if (!guf_DbControl::guf_getright_sub(nullptr, user, 1020, 2030, main_ms)) {
                box(QStringLiteral("警告"), QStringLiteral("用户当前权限被禁用，请与管理员联系！"), QMessageBox::Warning);
                return;
            }
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("Pagelist_delete"), dbErrorText(e));
            box(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Critical);
            return;
        }
        const QString question =
            QStringLiteral("为了保证图书馆图书财产的完整性和流通历史可追溯性，不建议删除已经典藏好的图书资料（除非后期确实"
                           "没有必要了解该资料的相关信息），因为一旦删除了对应资料的典藏信息，该资料之前的历史操作将会被"
                           "连带自动删除；一般情况下，您可以通过选择“剔除”功能来达到同样的注销图书的目的。\n"
                           "\u3000\u3000是否真的删除当前所有被选中的记录？");
        // Any answer but Yes, closing the box included, stops before any row is touched.
        if (askQuestion(this, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
                        QMessageBox::Question, QStringLiteral(":/resqss/themes/style01_light.qss")) != QMessageBox::Yes)
            return;

        QTableWidget *table = win_PageListBase->ui.tableWidget;
        // Only the rules refuse a copy (on loan, no right for its location),
        // or a row held by another operation (nothing of its delete done).
        // Another database or connection error stops at its row, which counts
        // with the rows left alone: whether it went is not known.
        win_PageListBase->deleteTicked(
            {1, 3}, QStringLiteral("复本"),
            [&](int r) {
                try {
                    // A user without the right for the row's location code gets a failed row, and
                    // no delete is sent.
                    if (!guf_DbControl::guf_getright(nullptr, user, table->item(r, 3)->text(), std::nullopt, main_ms))
                        return w_PageListBase::RowDelete::failed();
                    return deleteBookCollection(table->item(r, 1)->text()) ? w_PageListBase::RowDelete::deleted()
                                                                           : w_PageListBase::RowDelete::failed();
                } catch (const std::exception &e) {
                    // Logged where it arose (the delete, or the database object for the right).
                    if (dbLockConflict(e))
                        return w_PageListBase::RowDelete::failed(true);
                    return w_PageListBase::RowDelete::stopped(dbErrorText(e));
                }
            },
            QStringLiteral("当前所有被选中的记录均删除失败，注意查看原因（不能删除正在流通的数据，请先删除对应的流通数据）！"));
    } catch (const std::exception &e) {
        // Errors outside the row loop are logged only.
        guf_function::logErr(QStringLiteral("Pagelist_delete"), e);
    }
}
