/*
 * A paging list that owns the pager controls and the counters mli_count, mli_pagemax,
 * mli_pagecurrent and mli_pagesize. It reads one page at a time through main_ms, using the search
 * the host window holds. Every pager action goes through step(), which runs readList() under a
 * busy notice. readList() may count rows first, clamps the page, reads it and hands it to the
 * host's Pagelist_ShowData. It commits the figures and remembers the search as m_shownSearch only
 * when this succeeds; on failure backToShownList() restores the last search and page, so the
 * figures match the rows still shown. Helpers for ticking and deleting rows build on column 0's
 * check boxes.
 */
#include "widgets/w_PageListBase.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/dbbound.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/pagelist_sql.h"
#include "widgets/tablekeys.h"

#include <QCheckBox>
#include <QScopedValueRollback>
#include <QSignalBlocker>

namespace {


// Column 0 holds either the check box itself or a container with one inside; the result is null
// when there is neither.
QCheckBox *checkBoxOf(QWidget *cell)
{
    if (!cell)
        return nullptr;
    if (auto *box = qobject_cast<QCheckBox *>(cell))
        return box;
    return cell->findChild<QCheckBox *>();
}

}  // namespace

w_PageListBase::w_PageListBase(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    // Without a host of this type the widget stays bare: no connection, no style and no signal
    // wiring.
    Parent_Win = dynamic_cast<w_PageListHost *>(parent);
    if (!Parent_Win)
        return;
    main_ms = Parent_Win->main_ms;
    guf_function::set_Qss_UI(this, QStringLiteral(":/resqss/themes/style01_light_pagelist.qss"));

    connect(ui.comboBox_Pagesize, &QComboBox::currentIndexChanged, this, &w_PageListBase::Pagelist_Pagesize_Changed);
    connect(ui.pushButton_FirstPage, &QPushButton::clicked, this, &w_PageListBase::Pagelist_FirstPage);
    connect(ui.pushButton_PrePage, &QPushButton::clicked, this, &w_PageListBase::Pagelist_PrePage);
    connect(ui.pushButton_NextPage, &QPushButton::clicked, this, &w_PageListBase::Pagelist_NextPage);
    connect(ui.pushButton_LastPage, &QPushButton::clicked, this, &w_PageListBase::Pagelist_LastPage);
    connect(ui.spinBox_currPage, &QSpinBox::editingFinished, this, &w_PageListBase::Pagelist_GotoPage);
    connect(ui.pushButton_Refresh, &QPushButton::clicked, this, &w_PageListBase::Pagelist_Rowcount_Refresh);
    connect(ui.pushButton_selectAll, &QPushButton::clicked, this, &w_PageListBase::Pagelist_selectAll);
    connect(ui.pushButton_inverse, &QPushButton::clicked, this, &w_PageListBase::Pagelist_inverseAll);
}

void w_PageListBase::showPageNumber()
{
    // Signals are blocked so showing a number does not emit valueChanged.
    const QSignalBlocker block(ui.spinBox_currPage);
    ui.spinBox_currPage->setValue(int(mli_pagecurrent));
}

void w_PageListBase::showFigures()
{
    ui.label_rowcount->setText(QStringLiteral("共%1条记录").arg(mli_count));
    ui.label_maxpage->setText(QStringLiteral("/共%1页").arg(mli_pagemax));
    showPageNumber();
}

void w_PageListBase::backToShownList()
{
    if (m_shownSearch && Parent_Win) {
        // The next step reads the list shown, not the search that could not be read.
        Parent_Win->table_name_pagelist = m_shownSearch->from;
        Parent_Win->select_field = m_shownSearch->fields;
        Parent_Win->search_condition = m_shownSearch->condition;
        Parent_Win->search_values = m_shownSearch->values;
        Parent_Win->orderbystr = m_shownSearch->order;
        Parent_Win->useKeyPlan(m_shownSearch->plan);
    }
    // The page goes back to the last page actually read. A changed page size is reset too, without
    // firing Pagelist_Pagesize_Changed.
    mli_pagecurrent = Old_currentPageValue;
    if (mli_pagesize != m_shownPageSize) {
        mli_pagesize = m_shownPageSize;
        const int index = ui.comboBox_Pagesize->findText(QString::number(m_shownPageSize));
        if (index >= 0) {
            const QSignalBlocker block(ui.comboBox_Pagesize);
            ui.comboBox_Pagesize->setCurrentIndex(index);
        }
    }
    // Only a successful read clears m_figuresOld.
    m_figuresOld = true;
}

void w_PageListBase::Pagelist_Rowcount_Refresh()
{
    step(true);
}

void w_PageListBase::Pagelist_GetData()
{
    step(needsCount());
}

void w_PageListBase::step(bool count, bool toLast)
{
    // The page field's editing also ends when the busy notice of a slow
    // read takes the focus: that is no second step.
    if (m_inStep)
        return;
    // The flag is reset when step returns, even when it leaves by an exception.
    const QScopedValueRollback<bool> inStep(m_inStep, true);
    m_loadError.clear();
    {
        // The busy notice lives only for the read, so it is gone before tellLoadError shows a
        // message box.
        const DbWorkWords words(QStringLiteral("正在查询，请稍候..."));
        try {
            if (!readList(count, toLast))
                backToShownList();
            // The figures are shown in both cases; after a failure they are the restored ones.
            showFigures();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("Pagelist_GetData获取分页记录失败"), dbErrorText(e));
        } catch (...) {
            guf_function::logErr(QStringLiteral("Pagelist_GetData获取分页记录失败"));
        }
    }
    tellLoadError();
}

bool w_PageListBase::readList(bool count, bool toLast)
{
    // The figures of this step, taken only once its page is shown.
    qint64 rows = mli_count;
    qint64 pages = mli_pagemax;
    qint64 page = mli_pagecurrent;
    if (count) {
        try {
            if (!Parent_Win || !main_ms)
                throw DbError(QStringLiteral("没有可用的数据库连接"));
            const PageStatement st = PageListSql::countStatement(
                Parent_Win->table_name_pagelist, {Parent_Win->search_condition, Parent_Win->search_values},
                Parent_Win->keyPlan());
            const DbRows counted = main_ms->ExecQuery_Auto(st.sql, st.values);
            if (counted.isEmpty() || counted.first().isEmpty())
                throw DbError(QStringLiteral("count(*) returned no row"));
            rows = counted.first().first().toLongLong();
            // Rounds up: 45 rows at 20 per page give (45 + 19) / 20 = 3 pages, and 0 rows give 0
            // pages.
            pages = (rows + mli_pagesize - 1) / mli_pagesize;
            if (toLast)
                page = pages;
            // Clamps the page to 1..pages, or to 0 when there are no rows; page 5 of a search that
            // now has 3 pages reads page 3.
            if (pages > 0) {
                if (page < 1)
                    page = 1;
            } else {
                page = 0;
            }
            if (page > pages)
                page = pages;
        } catch (const std::exception &e) {
            // Its page is not read: the rows would not be those of the
            // figures shown (and a held table is waited for once).
            m_loadError = dbErrorText(e);
            guf_function::logErr(QStringLiteral("获取当前查询条件的总记录数失败"), m_loadError);
            return false;
        }
    }
    try {
        if (!Parent_Win || !main_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        const PageStatement st = PageListSql::pageStatement(
            main_ms->DatabaseType, main_ms->DatabaseVersion, Parent_Win->table_name_pagelist, Parent_Win->select_field,
            {Parent_Win->search_condition, Parent_Win->search_values}, Parent_Win->orderbystr, page, mli_pagesize,
            Parent_Win->keyPlan(), rows);
        const DbRows shown = main_ms->ExecQuery_Auto(st.sql, st.values);
        Parent_Win->Pagelist_ShowData(shown);
    } catch (const std::exception &e) {
        m_loadError = dbErrorText(e);
        guf_function::logErr(QStringLiteral("Pagelist_GetData获取分页记录失败"), m_loadError);
        return false;
    } catch (...) {
        m_loadError = QStringLiteral("Pagelist_GetData获取分页记录失败");
        guf_function::logErr(m_loadError);
        return false;
    }
    // The list shows this page of this search now, under these figures.
    mli_count = rows;
    mli_pagemax = pages;
    mli_pagecurrent = page;
    Old_currentPageValue = page;
    m_shownPageSize = mli_pagesize;
    m_figuresOld = false;
    // The search just read; backToShownList() writes it back into the host when a later step
    // fails.
    m_shownSearch = ListQuery{Parent_Win->table_name_pagelist, Parent_Win->select_field, Parent_Win->search_condition,
                              Parent_Win->search_values,       Parent_Win->orderbystr,   Parent_Win->keyPlan()};
    if (count)
        ui.frame_ToolBar->setVisible(mli_pagemax > 1);
    fitShownPage();
    return true;
}

void w_PageListBase::tellLoadError()
{
    // Stays silent when there is no error, when the caller reports errors itself, or when there is
    // no host.
    if (m_loadError.isEmpty() || m_callerTells || !Parent_Win)
        return;
    try {
        msgBox(QStringLiteral("警告"), QStringLiteral("列表读取失败，显示的仍是原来的内容，请稍后重试！") + m_loadError,
               QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("tellLoadError"), e);
    }
}

void w_PageListBase::fitShownPage()
{
    QTableWidget *table = ui.tableWidget;
    // Runs after every page shown; columns only ever widen.
    widenColumnsToText(table);
    // The rows' selection boxes are for the mouse (全选 and 反选 serve the
    // keyboard): the keyboard stays on the list, and Tab leaves it for the
    // pager's buttons.
    for (int r = 0; r < table->rowCount(); ++r)
        if (QCheckBox *box = checkBoxOf(table->cellWidget(r, 0)))
            box->setFocusPolicy(Qt::NoFocus);
}

void w_PageListBase::fetchPage(qint64 page)
{
    // The number is shown before the read; if the read fails, backToShownList() puts the old page
    // back.
    mli_pagecurrent = page;
    showPageNumber();
    Pagelist_GetData();
}

void w_PageListBase::Pagelist_FirstPage()
{
    fetchPage(1);
}

void w_PageListBase::Pagelist_PrePage()
{
    // There is no step before page 1.
    if (mli_pagecurrent <= 1)
        return;
    fetchPage(mli_pagecurrent - 1);
}

void w_PageListBase::Pagelist_NextPage()
{
    // There is no step past the last known page.
    if (mli_pagecurrent >= mli_pagemax)
        return;
    fetchPage(mli_pagecurrent + 1);
}

void w_PageListBase::Pagelist_LastPage()
{
    // The last page as currently known; when a count is read, readList() replaces it with the page
    // the fresh count gives.
    mli_pagecurrent = mli_pagemax;
    showPageNumber();
    // A count read first (the figures shown may be old) decides which page is last.
    step(needsCount(), true);
}

void w_PageListBase::Pagelist_GotoPage()
{
    // editingFinished also fires when the busy notice takes the focus during a step; it is ignored
    // then.
    if (m_inStep)
        return;
    mli_pagecurrent = ui.spinBox_currPage->value();
    // Editing that leaves the number at the page shown reads nothing.
    if (mli_pagecurrent == Old_currentPageValue)
        return;
    if (mli_pagecurrent > mli_pagemax)
        mli_pagecurrent = mli_pagemax;
    // A number below 1 becomes page 1, or 0 when there are no pages.
    if (mli_pagecurrent < 1)
        mli_pagecurrent = mli_pagemax > 0 ? 1 : 0;
    showPageNumber();
    // A jump always recounts, so the page is checked against the current rows.
    Pagelist_Rowcount_Refresh();
}

void w_PageListBase::Pagelist_Pagesize_Changed()
{
    bool ok = false;
    const qint64 size = ui.comboBox_Pagesize->currentText().toLongLong(&ok);
    // A size that is not a number, or not above 0, keeps the old size but still refreshes.
    if (ok && size > 0)
        mli_pagesize = size;
    Pagelist_Rowcount_Refresh();
}

void w_PageListBase::setAllChecks(bool invert)
{
    QTableWidget *table = ui.tableWidget;
    // With invert false every box is ticked; with true each box is flipped.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (QCheckBox *box = checkBoxOf(table->cellWidget(row, 0)))
            box->setChecked(invert ? !box->isChecked() : true);
    }
}

QTableWidgetItem *w_PageListBase::currentKey(int keyColumn, bool warnNone) const
{
    const QTableWidget *table = ui.tableWidget;
    const int row = table->currentRow();
    // No current row, or an empty key cell, gives null.
    QTableWidgetItem *key = row >= 0 ? table->item(row, keyColumn) : nullptr;
    if (!key && warnNone)
        msgBox(QStringLiteral("警告"), QStringLiteral("没有选择记录！"), QMessageBox::Ok, QMessageBox::Ok,
               QMessageBox::Warning);
    return key;
}

QTableWidgetItem *w_PageListBase::confirmCurrentDelete(QWidget *page, int keyColumn, const QString &question) const
{
    QTableWidgetItem *key = currentKey(keyColumn, false);
    if (!key)
        return nullptr;
    // Cancel is the default button, so Enter alone does not delete.
    if (askQuestion(page, QStringLiteral("警告"), question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
                    QMessageBox::Warning)
        != QMessageBox::Ok)
        return nullptr;
    return key;
}

w_PageListBase::TickedCounts w_PageListBase::countTicked(const QList<int> &keyColumns,
                                                         const std::function<TickedRow(int row)> &deleteRow)
{
    QTableWidget *table = ui.tableWidget;
    TickedCounts counts;
    // Once a row reports Stopped, the ticked rows after it are not tried and count as untried.
    // With five ticked, keyed rows where the third stops, the result is 2 deleted and 3 untried.
    bool stopped = false;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QCheckBox *box = checkBoxOf(table->cellWidget(row, 0));
        if (!box || !box->isChecked())
            continue;
        bool keyed = true;
        // A row missing any key cell is skipped and counted nowhere.
        for (int column : keyColumns)
            keyed = keyed && table->item(row, column);
        if (!keyed)
            continue;
        const TickedRow outcome = stopped ? TickedRow::Stopped : deleteRow(row);
        if (outcome == TickedRow::Deleted) {
            ++counts.deleted;
        } else if (outcome == TickedRow::Failed) {
            ++counts.failed;
        } else {
            stopped = true;
            ++counts.untried;
        }
    }
    return counts;
}

void w_PageListBase::reportTicked(const TickedCounts &counts, const QString &allFailedText, const QString &errorText)
{
    const auto info = [](const QString &title, const QString &text) {
        msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
    };
    const QString notes = counts.notes.isEmpty() ? QString() : u'\n' + counts.notes.join(u'\n');
    // Untried rows come first: a stop is reported as an error that gives all three counts.
    if (counts.untried > 0) {
        msgBox(QStringLiteral("错误"),
               QStringLiteral("删除过程中数据库执行或连接失败，选中的数据中共有%1条被删除成功，%2条删除失败，%3条未处理！")
                       .arg(counts.deleted)
                       .arg(counts.failed)
                       .arg(counts.untried)
                   + errorText + notes,
               QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical);
    } else if (counts.deleted == 0 && counts.failed == 0)
        info(QStringLiteral("提示"), QStringLiteral("当前没有选中任何数据，请先选中数据再进行操作！"));
    else if (counts.failed == 0)
        info(QStringLiteral("提示"), QStringLiteral("选中的数据删除成功，共有%1条被删除成功！").arg(counts.deleted));
    else if (counts.deleted > 0)
        info(QStringLiteral("警告"), QStringLiteral("选中的数据中共有%1条被删除成功，%2条删除失败！")
                                             .arg(counts.deleted)
                                             .arg(counts.failed)
                                         + notes);
    else
        info(QStringLiteral("警告"), allFailedText + notes);
    // The list is read again only when something was deleted.
    if (counts.deleted > 0)
        Pagelist_Rowcount_Refresh();
}

w_PageListBase::TickedCounts w_PageListBase::deleteTicked(const QList<int> &keyColumns, const QString &heldNoun,
                                                          const std::function<RowDelete(int row)> &deleteRow,
                                                          const QString &allFailedText)
{
    QStringList held;
    QStringList refused;
    QString error;
    TickedCounts counts = countTicked(keyColumns, [&](int row) {
        const RowDelete out = deleteRow(row);
        // countTicked calls back only for rows whose key cells all exist, so with at least one key
        // column this item is present.
        const auto key = [&] { return visibleKeyText(ui.tableWidget->item(row, keyColumns.value(0))->text()); };
        // Held rows are gathered into one lock-conflict note; every other failure that has a
        // message becomes a note of its own.
        if (out.held)
            held << key();
        else if (out.outcome == TickedRow::Failed && !out.error.isEmpty())
            refused << heldNoun + key() + QStringLiteral("删除失败：") + out.error;
        // The stopping row's error is passed to the report; after a stop no further row is tried.
        if (out.outcome == TickedRow::Stopped)
            error = out.error;
        return out.outcome;
    });
    // Refusal notes come before the note on held rows.
    counts.notes << refused;
    if (!held.isEmpty())
        counts.notes << lockConflictText(heldNoun + held.join(QStringLiteral("、")));
    reportTicked(counts, allFailedText, error);
    return counts;
}

void w_PageListBase::Pagelist_selectAll()
{
    setAllChecks(false);
}

void w_PageListBase::Pagelist_inverseAll()
{
    setAllChecks(true);
}
