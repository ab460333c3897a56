#pragma once
// The current-loans page (统计分析 / 当前外借): every item on loan now, searched,
// exported as text, and returned straight from the list through the
// circulation engine.
#include "commonpack/pagelist_sql.h"
#include "dictionary/analysis_queries.h"
#include "ui_w_PageList_Analysis_borrow.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;
class w_MainContext;

class w_PageList_Analysis_borrow : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    // parent: the main window (a w_MainContext). A database failure of the
    // rights test behind the location filter is raised from here.
    explicit w_PageList_Analysis_borrow(QWidget *parent = nullptr);

    Ui_w_PageList_Analysis_borrow ui;
    w_MainContext *Parent_Win = nullptr;
    w_PageListBase *win_PageListBase = nullptr;
    // The base condition: the always-true term and the location filter.
    PageCondition table_joinField;

    void Pagelist_ShowData(const DbRows &rows) override;

public slots:
    void Pagelist_KindChanged();
    void Pagelist_Refresh();
    void uf_SaveLogData();
    void Pagelist_return();
    void SearchCondition_Changed();
    bool Join_seachString();
    void Pagelist_Search();

private:
    // The list of the kind in the kind box: its query, location filter,
    // search, search row and columns, then the recount.
    void setKind();
    // The whole list of m_query's kind under the location filter, which a
    // search narrows (table_joinField); with asSearch also the page's search.
    void useQuery(const QString &kind, bool asSearch);
    // The search row's fields and the table's columns of m_query's kind.
    void showKind();
    int m_shownKind = 0;   // the kind box's index of the list shown
    std::shared_ptr<MSSQL> m_ms;
    AnalysisQuery m_query;
    PageCondition m_filter;   // the location filter; empty when the user sees every location
};
