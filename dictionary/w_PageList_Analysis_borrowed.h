#pragma once
// The circulation-log page (统计分析 / 流通日志): the lends, renewals and returns
// recorded in tb_borrowed, searched, exported as text, and deleted row by row
// as ticked.
#include "commonpack/pagelist_sql.h"
#include "dictionary/analysis_queries.h"
#include "ui_w_PageList_Analysis_borrowed.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;
class w_MainContext;

class w_PageList_Analysis_borrowed : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    // parent: the main window (a w_MainContext). A database failure of the
    // rights test behind the location filter is raised from here.
    explicit w_PageList_Analysis_borrowed(QWidget *parent = nullptr);

    Ui_w_PageList_Analysis_borrowed ui;
    w_MainContext *Parent_Win = nullptr;
    w_PageListBase *win_PageListBase = nullptr;
    // The base condition: the joins and the location filter.
    PageCondition table_joinField;

    void Pagelist_ShowData(const DbRows &rows) override;
    // Deletes one log row; true when the statement ran.
    w_PageListBase::RowDelete deleteLog(qint64 logid);

public slots:
    void Pagelist_delete();
    void uf_SaveLogData();
    void SearchCondition_Changed();
    bool Join_seachString();
    void Pagelist_Search();

private:
    std::shared_ptr<MSSQL> m_ms;
    AnalysisQuery m_query;
    PageCondition m_filter;   // the location filter; empty when the user sees every location
};
