/*
 * The reader list page: it pages tb_reader joined with its role and state names, shows a checkbox
 * column followed by ten data columns, and runs search, new, edit and delete. The constructor sets
 * the tables, join and order, installs an unfiltered key plan, then builds the w_PageListBase and
 * its headers before the first row-count refresh. A search goes through Join_seachString, which
 * applies the search controls and rebuilds the key plan with setKeyPlan before refreshing. New and
 * edit open w_input_reader_Dialog and reload the list when it reports a save or an unknown
 * outcome; delete goes reader by reader through ReaderStore::deleteReader.
 */
#include "readers/w_PageList_Reader.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "commonpack/workdate.h"
#include "readers/readerstore.h"
#include "readers/w_input_reader_Dialog.h"
#include "widgets/dialogseam.h"
#include "widgets/listsearchcontrols.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>

namespace {


// Gives the date part as yyyy-MM-dd: a date-time loses its time of day, a date is formatted as is,
// and any other value keeps its first ten characters (the date of a text date-time). NULL shows as
// empty text.
QString dayText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString().left(10);
}

}  // namespace

w_PageList_Reader::w_PageList_Reader(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    Parent_Win = parent;
    // ctx may be null; then main_ms_owner stays empty, main_ms is null and deleteReader reports
    // that no connection is available.
    ctx = w_MainContext::of(parent);
    if (ctx)
        main_ms_owner = ctx->mainMs();
    // main_ms is a raw pointer that stays valid while main_ms_owner keeps the connection.
    main_ms = main_ms_owner.get();
    table_name_pagelist = QStringLiteral("tb_reader,tb_ReaderRole,tb_ReaderState");
    select_field = QStringLiteral("tb_reader.rd_id,tb_reader.rd_name,tb_reader.rd_sex,tb_reader.rd_idk,"
                                  "tb_reader.rd_birth,tb_reader.rd_reg,tb_reader.rd_over,tb_ReaderState.statename,"
                                  "tb_ReaderRole.rolename,tb_reader.rd_mny");
    table_joinField = QStringLiteral("( tb_ReaderRole.roleid = tb_reader.rd_roleid ) and "
                                     "(tb_ReaderState.rd_state =  tb_reader.rd_state)");
    // The search condition starts as the join alone, so the first page lists every reader.
    search_condition = table_joinField;
    orderbystr = QStringLiteral("tb_reader.rd_id");
    main_hascheckbox = true;
    // The empty key plan: every reader, in card-number order.
    setKeyPlan(QString(), {});

    ui.dateEdit_start->setDate(WorkDate::today());
    ui.dateEdit_end->setDate(WorkDate::today());

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);

    // Runs after win_PageListBase exists, so the headers and the column count are set on its table
    // as well as the search fields.
    ResetColumnCaption();

    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnWidth(0, 40);
    // The identity-number column is found by its caption, which comes from the context; without a
    // context no column gets the 200 width.
    for (int c = 0; c < table->columnCount(); ++c) {
        if (ctx && table->horizontalHeaderItem(c) && table->horizontalHeaderItem(c)->text() == ctx->T_readerIDK) {
            table->setColumnWidth(c, 200);
            break;
        }
    }
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);

    // The first load, after the headers and widths are in place.
    win_PageListBase->Pagelist_Rowcount_Refresh();

    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_Reader::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_Reader::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this, &w_PageList_Reader::SearchCondition_Changed);
    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_Reader::Pagelist_insertNewReader);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_Reader::Pagelist_modiReader);
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_Reader::Pagelist_deleteReader);
    // A double-click on any cell edits the current reader, the same as the edit button.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Pagelist_modiReader(); });
}

void w_PageList_Reader::ResetColumnCaption()
{
    // Takes a pointer to a caption member of the context; falls back to the built-in caption when
    // there is no context or its caption is empty.
    const auto caption = [this](QString w_MainContext::*member, const char16_t *fallback) {
        const QString c = ctx ? ctx->*member : QString();
        return c.isEmpty() ? QString::fromUtf16(fallback) : c;
    };
    const QString name = caption(&w_MainContext::T_readerName, u"读者姓名");
    const QString idk = caption(&w_MainContext::T_readerIDK, u"身份证号");
    // Eleven headers: the checkbox column, then the ten select_field columns in their order.
    const QStringList headers{QStringLiteral("选择"),
                              QStringLiteral("读者编号"),
                              name,
                              caption(&w_MainContext::T_Sex, u"读者性别"),
                              idk,
                              caption(&w_MainContext::T_Birth, u"出生日期"),
                              QStringLiteral("注册日期"),
                              QStringLiteral("有效期限"),
                              QStringLiteral("读者状态"),
                              QStringLiteral("读者角色"),
                              QStringLiteral("充值余额")};

    // Each search caption is paired with its column; the role and state names search the joined
    // tables (turned into set tests by setKeyPlan), the balance compares as a number, and the
    // registration and expiry as dates.
    ListSearchControls::of(ui).setFields({
        {QStringLiteral("读者编号"), QStringLiteral("tb_reader.rd_id")},
        {name, QStringLiteral("tb_reader.rd_name")},
        {idk, QStringLiteral("tb_reader.rd_idk")},
        {caption(&w_MainContext::T_readerTele, u"联系电话"), QStringLiteral("tb_reader.rd_tele")},
        {caption(&w_MainContext::T_Corp, u"工作单位"), QStringLiteral("tb_reader.rd_corp")},
        {caption(&w_MainContext::T_ReaderDept, u"读者部门"), QStringLiteral("tb_reader.rd_dpt")},
        {caption(&w_MainContext::T_Grad, u"读者科室"), QStringLiteral("tb_reader.rd_grad")},
        {caption(&w_MainContext::T_Occ, u"读者职务"), QStringLiteral("tb_reader.rd_occ")},
        {QStringLiteral("读者状态"), QStringLiteral("tb_ReaderState.statename")},
        {QStringLiteral("读者角色"), QStringLiteral("tb_ReaderRole.rolename")},
        {QStringLiteral("充值余额"), QStringLiteral("tb_reader.rd_mny"), ListSearch::Number},
        {QStringLiteral("注册日期"), QStringLiteral("tb_reader.rd_reg"), ListSearch::Date},
        {QStringLiteral("有效期限"), QStringLiteral("tb_reader.rd_over"), ListSearch::Date}});

    // When ResetColumnCaption runs before the list base exists, only the search fields are set.
    if (!win_PageListBase)
        return;
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
}

void w_PageList_Reader::Pagelist_ShowData(const DbRows &rows)
{
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const DbRow &row = rows.at(r);
        // Column 0 holds the row's checkbox, so query column c lands in table column c + 1.
        table->setCellWidget(r, 0, new QCheckBox);
        for (int c = 0; c < 10; ++c) {
            const QVariant v = row.value(c);
            // Query columns 4 to 6 are the birth, registration and expiry dates, shown without
            // time; other NULL values show as empty text.
            const QString text = (c >= 4 && c <= 6) ? dayText(v) : (v.isNull() ? QString() : v.toString());
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c + 1, item);
        }
    }
}

void w_PageList_Reader::SearchCondition_Changed(int)
{
    ListSearchControls::of(ui).fieldChanged();
}

bool w_PageList_Reader::Join_seachString()
{
    const ListSearchControls sc = ListSearchControls::of(ui);
    // When the controls refuse the search, it does not run and the key plan is left as it was.
    if (!sc.applyTo(*this, table_joinField))
        return false;
    // The search term alone (none for a blank value), for the key statements.
    const std::optional<PageCondition> term = sc.term(*this);
    setKeyPlan(sc.currentColumn(), term ? *term : PageCondition{});
    return true;
}

// The page's keys come from the readers alone, ordered by the card number (the
// primary key, so the order has no ties). Every reader has a role and a state
// (both NOT NULL references to existing rows), so the joins neither drop nor
// repeat a reader: the role and state names are joined for the page's rows
// only, and the readers counted alone. A search on a role or state name
// becomes the set of roles or states it finds, tested reader by reader along
// the card numbers for a page (a join would sort every reader of a common role
// first) and as a set for the count. searchTerm: the search's term alone,
// empty when the search adds none.
void w_PageList_Reader::setKeyPlan(const QString &searchColumn, const PageCondition &searchTerm)
{
    // A search on a reader column filters tb_reader directly, so the term itself serves as the key
    // condition.
    PageCondition keys = searchTerm;
    PageCondition count;
    // For a state search the count becomes "tb_reader.rd_state IN (SELECT tb_ReaderState.rd_state
    // FROM tb_ReaderState WHERE <term>)" with the term's bound values, and the page keys take the
    // same test in rowByRow form.
    const auto nameSet = [&](const QString &column, const QString &key, const QString &table) {
        count = {column + QStringLiteral(" IN (SELECT ") + key + QStringLiteral(" FROM ") + table
                     + QStringLiteral(" WHERE ") + searchTerm.text + u')',
                 searchTerm.values};
        keys = PageListSql::rowByRow(count);
    };
    if (!searchTerm.isEmpty() && searchColumn.startsWith(QLatin1String("tb_ReaderState.")))
        nameSet(QStringLiteral("tb_reader.rd_state"), QStringLiteral("tb_ReaderState.rd_state"),
                QStringLiteral("tb_ReaderState"));
    else if (!searchTerm.isEmpty() && searchColumn.startsWith(QLatin1String("tb_ReaderRole.")))
        nameSet(QStringLiteral("tb_reader.rd_roleid"), QStringLiteral("tb_ReaderRole.roleid"),
                QStringLiteral("tb_ReaderRole"));
    // No term: an always-true condition keeps the key statement well formed.
    if (keys.isEmpty())
        keys.text = QStringLiteral("(1=1)");
    // tb_reader supplies both the key and the order column rd_id; the count condition is empty
    // unless a role or state name was searched.
    useKeyPlan({QStringLiteral("tb_reader"), QStringLiteral("tb_reader.rd_id"), QStringLiteral("tb_reader.rd_id"), keys,
                count, QString(), {}});
}

void w_PageList_Reader::Pagelist_Search()
{
    try {
        // The list is refreshed only when the condition was accepted; a failure is only logged,
        // with no message to the user.
        if (Join_seachString())
            ListSearchControls::of(ui).refresh(win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("搜索读者失败"), e);
    }
}

void w_PageList_Reader::Pagelist_insertNewReader()
{
    try {
        // The dialog gets 1 and no card number for a new reader; its parent is the context's
        // widget when there is one, else the parent window.
        w_input_reader_Dialog dlg(1, QString(), ctx ? dynamic_cast<QWidget *>(ctx) : Parent_Win, this);
        // A new reader changes the row count, so the list is refreshed from its count rather than
        // only the current page.
        dialogseam::run(&dlg);
        // A save whose outcome is not known is shown as the database holds it.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("新增读者失败"), e);
        msgBox(QStringLiteral("警告"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Warning);
    }
}

void w_PageList_Reader::Pagelist_modiReader()
{
    try {
        // Column 1 holds the card number; with no current row nothing opens.
        const QTableWidgetItem *key = win_PageListBase->currentKey(1);
        if (!key)
            return;
        // The dialog gets 2 and the current card number; an edit leaves the count unchanged, so
        // only the page's data is reloaded.
        w_input_reader_Dialog dlg(2, key->text(), ctx ? dynamic_cast<QWidget *>(ctx) : Parent_Win, this);
        dialogseam::run(&dlg);
        // A save whose outcome is not known is shown as the database holds it.
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("修改读者失败"), e);
        msgBox(QStringLiteral("警告"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Warning);
    }
}


ReaderStore::DeleteOutcome w_PageList_Reader::deleteReader(const QString &cardNumber)
{
    // Without a connection the reader is reported as Failed, which stops the deletion at him.
    if (!main_ms)
        return {ReaderStore::DeleteResult::Failed, QStringLiteral("没有可用的数据库连接")};
    return ReaderStore::deleteReader(main_ms, cardNumber);
}

void w_PageList_Reader::Pagelist_deleteReader()
{
    try {
        // Yes is the default button; any other answer deletes nothing.
        if (askQuestion(this, QStringLiteral("提示"), QStringLiteral("是否真的删除当前所有被选中的记录？"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        QTableWidget *table = win_PageListBase->ui.tableWidget;
        // Each reader goes whole with his journals or stays whole. One that
        // is held elsewhere is named after the summary, one that the
        // database refuses for a reason of its own with its words; a failure
        // without the database's answer stops at its reader (whether he went
        // is not known).
        win_PageListBase->deleteTicked(
            {1}, QStringLiteral("读者"),
            [&](int r) -> w_PageListBase::RowDelete {
                // The card number comes from column 1 of the ticked row.
                const ReaderStore::DeleteOutcome out = deleteReader(table->item(r, 1)->text());
                switch (out.result) {
                case ReaderStore::DeleteResult::Deleted:
                    return w_PageListBase::RowDelete::deleted();
                // Loans, reservations or a reader already gone count as a plain failure in the
                // summary.
                case ReaderStore::DeleteResult::Refused:
                    return w_PageListBase::RowDelete::failed();
                // A reader held past the lock wait is marked so that he is named after the
                // summary.
                case ReaderStore::DeleteResult::Held:
                    return w_PageListBase::RowDelete::failed(true);
                // A trigger or check refusal carries the database's own text.
                case ReaderStore::DeleteResult::Rejected:
                    return w_PageListBase::RowDelete::refused(out.error);
                // Any other failure falls through to stopped, which ends the run at this reader
                // with the database's text.
                case ReaderStore::DeleteResult::Failed:
                    break;
                }
                return w_PageListBase::RowDelete::stopped(out.error);
            },
            QStringLiteral("当前所有被选中的记录均删除失败，注意查看原因（如正在流通，或者被正其它资源调用）！"));
    } catch (const std::exception &e) {
        // An exception is only logged; the list is not reloaded here.
        guf_function::logErr(QStringLiteral("删除读者失败"), e);
    }
}
