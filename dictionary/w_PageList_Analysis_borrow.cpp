#include "dictionary/w_PageList_Analysis_borrow.h"

#include "circulation/desk_action.h"
#include "circulation/desk_sql.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/locationfilter.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"
#include "commonpack/workdate.h"
#include "dictionary/w_dictionary_pages.h"
#include "commonpack/listsearch.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/process_status.h"
#include "widgets/w_maincontext.h"

#include <QHeaderView>
#include <QPointer>
#include <QSignalBlocker>

namespace {

void warn(const QString &text)
{
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

ReaderCaptions readerCaptions(const w_MainContext *ctx)
{
    if (!ctx)
        return {};
    return {ctx->T_readerName, ctx->T_Sex, ctx->T_readerIDK, ctx->T_Corp, ctx->T_ReaderDept,
            ctx->T_Grad,       ctx->T_Occ, ctx->T_readerTele, ctx->T_Address};
}

}  // namespace

w_PageList_Analysis_borrow::w_PageList_Analysis_borrow(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    ui.comboBox_kind->setVisible(guf_function::APP_VERTYPE() > 0);
    if (!parent)
        return;
    Parent_Win = w_MainContext::of(parent);
    if (Parent_Win)
        m_ms = Parent_Win->mainMs();
    main_ms = m_ms.get();
    main_hascheckbox = false;

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    win_PageListBase->ui.pushButton_selectAll->hide();
    win_PageListBase->ui.pushButton_inverse->hide();

    const QDate today = WorkDate::today();
    ui.dateEdit_start->setDate(today);
    ui.dateEdit_end->setDate(today);

    setKind();   // a failure of the rights test ends the construction
    m_shownKind = ui.comboBox_kind->currentIndex();

    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_Analysis_borrow::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_Analysis_borrow::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this,
            &w_PageList_Analysis_borrow::SearchCondition_Changed);
    for (QDateEdit *box : {ui.dateEdit_start, ui.dateEdit_end})
        DictionaryPages::searchOnReturn(box, this, [this] { Pagelist_Search(); });
    connect(ui.pushButton_return, &QPushButton::clicked, this, &w_PageList_Analysis_borrow::Pagelist_return);
    connect(win_PageListBase->ui.tableWidget, &QTableWidget::cellDoubleClicked, this,
            [this](int, int) { Pagelist_return(); });
    connect(ui.pushButton_export, &QPushButton::clicked, this, &w_PageList_Analysis_borrow::uf_SaveLogData);
    connect(ui.pushButton_refresh, &QPushButton::clicked, this, &w_PageList_Analysis_borrow::Pagelist_Refresh);
    connect(ui.comboBox_kind, &QComboBox::currentIndexChanged, this,
            &w_PageList_Analysis_borrow::Pagelist_KindChanged);
}

void w_PageList_Analysis_borrow::setKind()
{
    const QString kind = ui.comboBox_kind->currentText();
    AnalysisQuery query = AnalysisQueries::currentLoans(m_ms ? m_ms->DatabaseType : QString(), kind,
                                                        readerCaptions(Parent_Win));
    // A failure here leaves the page as it was.
    PageCondition filter = LocationFilter::forUser(m_ms.get(), Parent_Win ? Parent_Win->loginUserName : QString(),
                                                   query.locationColumn);
    m_query = std::move(query);
    m_filter = std::move(filter);
    useQuery(kind, true);
    showKind();
    win_PageListBase->Pagelist_Rowcount_Refresh();
}

void w_PageList_Analysis_borrow::useQuery(const QString &kind, bool asSearch)
{
    table_joinField = PageCondition{m_query.baseCondition, {}};
    table_joinField.andTerm(m_filter);
    if (!asSearch)
        return;
    table_name_pagelist = m_query.from;
    select_field = m_query.fields;
    orderbystr = m_query.order;
    search_condition = table_joinField.text;
    search_values = table_joinField.values;
    useKeyPlan(AnalysisQueries::currentLoansKeys(m_query, kind, m_filter, {}, {}));
}

void w_PageList_Analysis_borrow::showKind()
{
    const ListSearchControls sc = ListSearchControls::of(ui);
    sc.clearFields();
    for (const AnalysisSearchField &f : m_query.searchFields)
        sc.addField(f.caption, f.column, f.date ? ListSearch::Date : ListSearch::Text);
    sc.selectFirstField();

    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnCount(int(m_query.captions.size()));
    table->setHorizontalHeaderLabels(m_query.captions);
    table->setColumnWidth(9, 200);   // 借出日期
    table->setColumnWidth(6, 200);   // 读者编号
    // Wide enough for a whole title and address.
    table->setColumnWidth(2, 220);    // 资料名称
    table->setColumnWidth(18, 220);   // 联系地址
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
}

void w_PageList_Analysis_borrow::Pagelist_KindChanged()
{
    const AnalysisQuery query = m_query;
    const PageCondition filter = m_filter;
    bool shown = false;
    try {
        setKind();
        shown = win_PageListBase->loadError().isEmpty();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_KindChanged"), dbErrorText(e));
        warn(QStringLiteral("数据库执行或连接失败！") + dbFailureText(e));
    }
    if (shown) {
        m_shownKind = ui.comboBox_kind->currentIndex();
        return;
    }
    // The list still shows the kind before (its search is the page's again,
    // put back by the pager): so do the kind box, the search row and the
    // columns, and a search reads that kind.
    m_query = query;
    m_filter = filter;
    {
        const QSignalBlocker block(ui.comboBox_kind);
        ui.comboBox_kind->setCurrentIndex(m_shownKind);
    }
    // No list read yet: the page's search is also that of the kind before.
    useQuery(ui.comboBox_kind->currentText(), !win_PageListBase->showsList());
    showKind();
}

void w_PageList_Analysis_borrow::Pagelist_Refresh()
{
    try {
        win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_Refresh"), dbErrorText(e));
    }
}

void w_PageList_Analysis_borrow::SearchCondition_Changed()
{
    ListSearchControls::of(ui).fieldChanged();
}

bool w_PageList_Analysis_borrow::Join_seachString()
{
    // Every search starts again from the base condition (joins and location filter).
    const ListSearchControls sc = ListSearchControls::of(ui);
    const std::optional<PageCondition> searchTerm = sc.applyTerm(*this, table_joinField);
    if (!searchTerm)
        return false;
    useKeyPlan(AnalysisQueries::currentLoansKeys(m_query, ui.comboBox_kind->currentText(), m_filter, sc.currentColumn(), *searchTerm));
    return true;
}

void w_PageList_Analysis_borrow::Pagelist_Search()
{
    try {
        if (Join_seachString())
            ListSearchControls::of(ui).refresh(win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_Search"), dbErrorText(e));
    }
}

void w_PageList_Analysis_borrow::Pagelist_ShowData(const DbRows &rows)
{
    DictionaryPages::fillTable(win_PageListBase->ui.tableWidget, rows, 0, [](int column, const QVariant &v) {
        if ((column == 9 || column == 10) && !v.isNull())
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
        return DictionaryPages::cellText(v);
    });
}

void w_PageList_Analysis_borrow::uf_SaveLogData()
{
    try {
        DictionaryPages::saveTable(this, QStringLiteral("保存当前外借信息"), win_PageListBase->ui.tableWidget);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_SaveLogData"), e.what());
    }
}

void w_PageList_Analysis_borrow::Pagelist_return()
{
    try {
        QTableWidget *table = win_PageListBase->ui.tableWidget;
        const int row = table->currentRow();
        if (row < 0 || !table->item(row, AnalysisQueries::kLoanBarcodeColumn)) {
            warn(QStringLiteral("没有选择记录！"));
            return;
        }
        DeskActionRequest req;
        req.op = DeskOp::Return;
        req.barcode = table->item(row, AnalysisQueries::kLoanBarcodeColumn)->text();
        req.reader = table->item(row, AnalysisQueries::kLoanReaderColumn)->text();
        req.kindText = table->item(row, AnalysisQueries::kLoanKindColumn)->text();
        req.kind = req.kindText == AnalysisQueries::kBooks ? 1 : 2;
        req.userName = Parent_Win ? Parent_Win->loginUserName : QString();
        req.gcdId = m_ms->CurrentGcdID.toString();
        req.askOverdue = true;
        req.askPayment = true;
        w_DeskLog *desk = Parent_Win ? Parent_Win->deskLog() : nullptr;
        const QString operation = deskOpTitle(DeskOp::Return);

        // One return per click or key, as at the desk: input that comes while
        // it runs is dropped, not replayed as a second return. A scan that
        // meets it (the next barcode, into the search field) is dropped
        // whole, told in the status line and, while there is a desk, in its
        // log; the boxes the return opens are answered by the clerk.
        const QPointer<w_PageList_Analysis_borrow> self(this);
        BusyInputGuard::ScanEntry scanned{[self, operation](const BusyInputGuard::Dropped &dropped) {
            if (!self || !self->Parent_Win)
                return;
            const QString notice = dropped.notice();
            if (w_DeskLog *log = dropped.scan ? self->Parent_Win->deskLog() : nullptr)
                log->uf_addDroppedScanLog(operation, self->ui.comboBox_kind->currentText(), dropped.arrived, notice,
                                          dropped.came());
            self->Parent_Win->context_showStatusMessage(notice);
        }};
        scanned.startedByEnter = false;
        const BusyInputGuard oneAction(std::move(scanned));
        DeskActionOutcome out;
        {
            // The return's bound counts the opening of its connection too.
            const DbWorkBound bound(deskActionBound());
            // A return that keeps the clerk waiting shows that it works, until it ends.
            const SlowWorkNotice notice(deskOpBusyText(DeskOp::Return));
            TransactionScope tx(m_ms.get(), TransactionScope::Notice::Dialog,
                                TransactionScope::OpenFailure::ToldByCaller);
            if (!tx.isOpen()) {
                // Nothing was done: the box says so in the desk's words.
                warn(deskNotDoneText(DeskOp::Return, QStringLiteral("数据库连接失败")) + tx.openError());
                return;
            }
            // A commit whose answer was lost is checked on the server before
            // anything is told (recorded, not recorded, or not known).
            out = runDeskAction(m_ms.get(), tx, req);
            // A broken connection: later work goes through short ones, and
            // the release below closes the broken one.
            if (out.commitFailed || out.connectionLost)
                guf_DbControl::uf_Onerror_db_reconnect(DbError(out.commitFailed ? out.errorText : out.text),
                                                       m_ms.get());
            tx.release();
        }
        // The barcode as stored and the loan's borrower, as the return found them.
        if (out.ok) {
            if (desk)
                desk->uf_addOperationLog(true, operation, req.kindText, out.barcode,
                                         desk_sql::circulationRemark(deskActionReader(req, out),
                                                                     deskOpVerb(DeskOp::Return), out.barcode,
                                                                     req.kindText, out.text));
            msgBox(QStringLiteral("提示"), QStringLiteral("归还成功"), QMessageBox::Ok, QMessageBox::Ok,
                   QMessageBox::Information);
            // The recount is no part of the return, which stands: a bound of
            // its own, and a failure says that the list could not follow.
            {
                const DbWorkBound bound(deskActionBound());
                const SlowWorkNotice notice(QStringLiteral("正在查询，请稍候..."));
                const w_PageListBase::CallerTells tellsItself(*win_PageListBase);
                win_PageListBase->Pagelist_Rowcount_Refresh();
            }
            if (!win_PageListBase->loadError().isEmpty()) {
                // The list that could not be read again (it shows the rows
                // read before) no longer shows the loan that is gone.
                for (int r = table->rowCount() - 1; r >= 0; --r)
                    if (const QTableWidgetItem *bar = table->item(r, AnalysisQueries::kLoanBarcodeColumn);
                        bar && bar->text() == req.barcode)
                        table->removeRow(r);
                warn(QStringLiteral("本次归还已完成，当前外借列表未能刷新，请稍后点击“刷新”！")
                     + win_PageListBase->loadError());
            }
            return;
        }
        // Nothing was returned (or it is not known): say so instead of ending silently.
        const QString text = out.otherCount ? QStringLiteral("归还失败！") + out.text : out.text;
        guf_function::logErr(out.outcomeUnknown ? QStringLiteral("未确认") : QStringLiteral("失败"), text);
        if (desk) {
            if (out.outcomeUnknown)
                desk->uf_addUnconfirmedLog(operation, req.kindText, out.barcode, text);
            else
                desk->uf_addOperationLog(false, operation, req.kindText, out.barcode, text);
        }
        warn(text);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_return"), dbErrorText(e));
    }
}
