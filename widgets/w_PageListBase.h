#pragma once
// The list pager: the table and tool bar under every list page. It counts the
// rows of the page's condition, pages them (25, 50 or 100 a page) and hands
// each fetched page to the page's call-back.
#include "commonpack/dbclient.h"
#include "commonpack/pagelist_sql.h"
#include "ui_w_PageListBase.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <optional>

class MSSQL;

// What a list page offers its pager. The pager reads the texts afresh at every
// count and fetch. search_condition may carry %s markers, one per value of
// search_values (in order); the pager binds them, so a value typed by a user
// never becomes SQL text. Build the condition with ListSearch::condition
// (commonpack/listsearch.h) or, for the usual search row, ListSearchControls
// (widgets/listsearchcontrols.h).
class w_PageListHost {
public:
    virtual ~w_PageListHost() = default;

    MSSQL *main_ms = nullptr;        // read once, when the pager is built
    QString table_name_pagelist;     // FROM expression
    QString select_field;            // select list, in the order Pagelist_ShowData expects
    QString search_condition;        // condition without WHERE; empty for none
    QVariantList search_values;      // values of the %s markers of search_condition
    QString orderbystr;              // one sort column, no direction
    bool main_hascheckbox = false;   // the page draws a QCheckBox in column 0 of every row
    // The fast form of the statements (see PageKeyPlan); empty: the plain form.
    // A page that sets it keeps key_from (and key_condition, count_condition
    // with their values, where it sets them) in step with its condition.
    QString key_from;
    QString key_column;
    QString key_order;
    QString key_condition;
    QVariantList key_values;
    QString count_condition;
    QVariantList count_values;
    QString count_statement;         // the page's own count statement, when it sets one
    QVariantList count_statement_values;
    PageKeyPlan keyPlan() const
    {
        return {key_from,
                key_column,
                key_order,
                {key_condition, key_values},
                {count_condition, count_values},
                count_statement,
                count_statement_values};
    }
    // Takes every key attribute from plan.
    void useKeyPlan(const PageKeyPlan &plan)
    {
        key_from = plan.keyFrom;
        key_column = plan.keyColumn;
        key_order = plan.keyOrder;
        key_condition = plan.keyCondition.text;
        key_values = plan.keyCondition.values;
        count_condition = plan.countCondition.text;
        count_values = plan.countCondition.values;
        count_statement = plan.countSql;
        count_statement_values = plan.countValues;
    }

    // Replaces the rows of the pager's table with the given page of rows.
    virtual void Pagelist_ShowData(const DbRows &rows) = 0;
};

class w_PageListBase : public QWidget {
    Q_OBJECT
public:
    // With a page (a QWidget that is a w_PageListHost) as parent the pager is
    // fully set up; with any other parent it only builds its form.
    explicit w_PageListBase(QWidget *parent = nullptr);

    Ui_Form_PageListBase ui;

    w_PageListHost *Parent_Win = nullptr;
    MSSQL *main_ms = nullptr;
    // The list's figures: those of the rows it shows. A step whose count or
    // page cannot be read changes nothing: the rows, these figures, the
    // labels, the page field, the page size and the page's search (put back
    // into the page) stay those of the list shown, so that the next step
    // reads that list; and as the figures may then be old, the next step
    // counts before it reads.
    qint64 mli_count = 0;
    qint64 mli_pagesize = 25;
    qint64 mli_pagemax = 1;
    qint64 mli_pagecurrent = 1;
    // The page whose rows the list shows (the last page read and shown).
    qint64 Old_currentPageValue = 1;

    // The item in keyColumn of the table's current row (the row's key), or
    // nullptr when no row is current; then, with warnNone, the warning box
    // "没有选择记录！".
    QTableWidgetItem *currentKey(int keyColumn, bool warnNone = true) const;
    // The delete of the current row: its key item once the question (title
    // "警告", OK and Cancel, Cancel the default) is answered OK; nullptr when
    // no row is current (nothing asked) or the answer is Cancel.
    QTableWidgetItem *confirmCurrentDelete(QWidget *page, int keyColumn, const QString &question) const;

    // The delete of the ticked rows of the current page (a page with
    // main_hascheckbox). A row counts as ticked when its check box in
    // column 0 is ticked and every one of keyColumns has an item.
    // Stopped: a database error before this row was tried; it and the rows
    // after it are left alone.
    enum class TickedRow { Deleted, Failed, Stopped };
    struct TickedCounts {
        int deleted = 0;
        int failed = 0;
        int untried = 0;   // left alone after a Stopped row, that row included
        // Why rows failed, where the clerk can do something about it (a row
        // held by another operation): one line each, after the summary.
        QStringList notes;
    };
    // Hands the ticked rows, top to bottom, to deleteRow and counts what it
    // reports; nothing else (no box, no recount).
    TickedCounts countTicked(const QList<int> &keyColumns, const std::function<TickedRow(int row)> &deleteRow);
    // The summary box of a ticked delete (information boxes):
    //   none ticked  "提示" 当前没有选中任何数据，请先选中数据再进行操作！
    //   all deleted  "提示" 选中的数据删除成功，共有N条被删除成功！
    //   some failed  "警告" 选中的数据中共有N条被删除成功，M条删除失败！
    //   all failed   "警告" allFailedText (the page's own reasons)
    // with the counts' notes on lines of their own below the text of the
    // last two; then, when a row went, the recount. A delete that a database error
    // stopped (untried rows) instead gets "错误" (critical icon) 删除过程中数据库
    // 执行或连接失败，选中的数据中共有N条被删除成功，M条删除失败，K条未处理！
    // followed by errorText and the notes, and no recount.
    void reportTicked(const TickedCounts &counts, const QString &allFailedText, const QString &errorText = QString());
    // One row's delete, told in full: deleted; failed, also because a row it
    // needs is held by another operation past the lock wait, or because the
    // database refused it for a reason of its own (its words in error;
    // nothing of it done either way); or stopped by a database failure (its
    // text in error).
    struct RowDelete {
        TickedRow outcome = TickedRow::Failed;
        bool held = false;
        QString error;
        static RowDelete deleted() { return {TickedRow::Deleted, false, QString()}; }
        static RowDelete failed(bool held = false) { return {TickedRow::Failed, held, QString()}; }
        static RowDelete refused(const QString &words) { return {TickedRow::Failed, false, words}; }
        static RowDelete stopped(const QString &error) { return {TickedRow::Stopped, false, error}; }
    };
    // countTicked with RowDelete, then reportTicked: a row refused with the
    // database's words gets a line of its own after the summary
    // (heldNoun + key + "删除失败：" + words), then the rows that were held
    // are named by their first key column
    // (heldNoun + "K1、K2" + "正被其他操作占用，请稍后重试！"), each key with
    // its invisible characters shown (visibleKeyText); a stop's error comes
    // after its message.
    TickedCounts deleteTicked(const QList<int> &keyColumns, const QString &heldNoun,
                              const std::function<RowDelete(int row)> &deleteRow, const QString &allFailedText);

    // Whether a list was read and shown (after that a step that cannot
    // read puts the search of the list shown back into the page).
    bool showsList() const { return m_shownSearch.has_value(); }
    // Why the last step's count or page could not be read (the failure is
    // logged and the list keeps what it showed); empty when it was read.
    QString loadError() const { return m_loadError; }
    // A read that fails is told to the clerk by a warning, once per count
    // and fetch: the list keeps what it showed, and the clerk knows it is
    // not what the database holds now. Work that refreshes the list after a
    // change of its own and must say that the change stands all the same
    // tells it itself while such a scope lives (then it reads loadError()).
    class CallerTells {
    public:
        explicit CallerTells(w_PageListBase &pager) : m_pager(pager), m_outer(pager.m_callerTells)
        {
            pager.m_callerTells = true;
        }
        ~CallerTells() { m_pager.m_callerTells = m_outer; }
        CallerTells(const CallerTells &) = delete;
        CallerTells &operator=(const CallerTells &) = delete;

    private:
        w_PageListBase &m_pager;
        bool m_outer;
    };

public slots:
    void Pagelist_Rowcount_Refresh();
    void Pagelist_GetData();
    void Pagelist_FirstPage();
    void Pagelist_PrePage();
    void Pagelist_NextPage();
    void Pagelist_LastPage();
    void Pagelist_GotoPage();
    void Pagelist_Pagesize_Changed();
    void Pagelist_selectAll();
    void Pagelist_inverseAll();

private:
    // What the page reads the list with (the host's texts, values and key
    // plan): that of the rows shown is put back when a step cannot read.
    struct ListQuery {
        QString from;
        QString fields;
        QString condition;
        QVariantList values;
        QString order;
        PageKeyPlan plan;
    };
    QString m_loadError;
    bool m_callerTells = false;
    // The search of the rows shown; none until a list was shown.
    std::optional<ListQuery> m_shownSearch;
    // A step failed since the figures shown were counted.
    bool m_figuresOld = false;
    qint64 m_shownPageSize = 25;   // the page size of the rows shown
    bool m_inStep = false;         // a step is reading
    // Tells a failed read (unless the caller does).
    void tellLoadError();
    // One step: with count, counts the page's search and reads page
    // mli_pagecurrent (toLast: the last page of the count) under the new
    // figures; without, reads page mli_pagecurrent under the figures shown.
    // Only a step that read both shows anything; otherwise the list stays
    // as it was (backToShownList) and the failure is told.
    void step(bool count, bool toLast = false);
    bool readList(bool count, bool toLast);
    // A step without a count reads under the figures shown, unless none are
    // shown yet or a failed step may have left them old.
    bool needsCount() const { return !m_shownSearch || m_figuresOld; }
    // After a step that did not show: the page's search, the current page,
    // the page size and the page field are those of the rows shown.
    void backToShownList();
    // Moves to `page` and reads it (a count first when needsCount()).
    void fetchPage(qint64 page);
    // The labels and the page field, from the figures.
    void showFigures();
    // After a page was shown: columns wide enough for their texts, and the
    // rows' selection boxes out of the Tab chain.
    void fitShownPage();
    void showPageNumber();
    void setAllChecks(bool invert);
};
