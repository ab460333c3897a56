#pragma once
// The collection classifications page (数据字典 / 典藏归类): list, search, add,
// modify and delete the rows of tb_dc_gl, and open the classification settings.
#include "ui_w_PageList_DCGL.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;
class w_MainContext;

class w_PageList_DCGL : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    // parent: the main window (a w_MainContext); without it only the form is built.
    explicit w_PageList_DCGL(QWidget *parent = nullptr);

    Ui_w_PageList_DCGL ui;
    w_MainContext *Parent_Win = nullptr;
    w_PageListBase *win_PageListBase = nullptr;
    QString table_joinField;

    void Pagelist_ShowData(const DbRows &rows) override;

public slots:
    void SearchCondition_Changed();
    bool Join_seachString();
    void Pagelist_Search();
    void Pagelist_insertNew();
    void Pagelist_modi();
    void Pagelist_delete();
    void Pagelist_SetDcglCaption();

private:
    std::shared_ptr<MSSQL> m_ms;
};
