#pragma once
// The holdings list page (menu leaf 书籍典藏): registered copies with their
// home location and record, one page at a time; search by record fields, add
// copies, modify one, delete the ticked ones.
#include "commonpack/pagelist_sql.h"
#include "ui_w_PageList_BookCollection.h"
#include "widgets/w_PageListBase.h"

#include <QWidget>
#include <memory>

class MSSQL;

class w_PageList_BookCollection : public QWidget, public w_PageListHost {
    Q_OBJECT
public:
    // parent: the main window (a w_MainContext); without one only the form is
    // built. A database failure of the location-right test is raised.
    explicit w_PageList_BookCollection(QWidget *parent = nullptr);

    Ui_w_PageList_BookCollection ui;
    QWidget *Parent_Win = nullptr;
    w_PageListBase *win_PageListBase = nullptr;
    PageCondition table_joinField;   // the base condition (joins and location filter)

    void Pagelist_ShowData(const DbRows &rows) override;
    bool deleteBookCollection(const QString &bookBarcodeID);

public slots:
    void Pagelist_insertNew();
    void Pagelist_modi();
    void Pagelist_delete();
    void SearchCondition_Changed();
    void Join_seachString();
    void Pagelist_Search();

private:
    QString loginUser() const;
    void setKeyPlan(const PageCondition &searchTerm);
    PageCondition m_locationFilter;   // empty when the user sees every location
    std::shared_ptr<MSSQL> m_ms;   // the database object the page was built on
};
