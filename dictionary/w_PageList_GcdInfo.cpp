/*
 * Lists the collection locations in tb_place in pages and searches them by code, name or remark.
 * Rows are added or modified through w_input_GcdInfo_Dialog and deleted by code. When
 * sharedCirculation() holds, the query also selects tb_place.share and the table gains a column
 * for it, hidden, which Pagelist_ShowData would show as 是 or 否. Otherwise the table has three
 * columns. The code in column 0 is the key that modify and delete take as text from the current
 * row.
 */
#include "dictionary/w_PageList_GcdInfo.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/lockconflict.h"
#include "commonpack/pagelist_sql.h"
#include "dictionary/w_dictionary_pages.h"
#include "dictionary/w_input_GcdInfo_Dialog.h"
#include "widgets/listsearchcontrols.h"
#include "widgets/w_maincontext.h"

#include <QHeaderView>

namespace {

// True when APP_VERTYPE() is at least FUC_TJTH(). It decides both the columns selected and the
// columns shown, and it is read again on each page fill.
bool sharedCirculation()
{
    return guf_function::APP_VERTYPE() >= guf_function::FUC_TJTH();
}

const QString kShareCaption = QStringLiteral("支持通借通还");

}  // namespace

w_PageList_GcdInfo::w_PageList_GcdInfo(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    if (!parent)
        return;
    Parent_Win = w_MainContext::of(parent);
    if (Parent_Win)
        m_ms = Parent_Win->mainMs();
    main_ms = m_ms.get();
    table_name_pagelist = QStringLiteral("tb_place");
    // The share caption is inserted before the remark so the headers match select_field column for
    // column: 4 with sharing, 3 without.
    QStringList headers{QStringLiteral("馆藏地代码"), QStringLiteral("馆藏地名称")};
    if (sharedCirculation()) {
        select_field = QStringLiteral("tb_place.id, tb_place.gcd, tb_place.share, tb_place.oth");
        headers << kShareCaption;
    } else {
        select_field = QStringLiteral("tb_place.id, tb_place.gcd, tb_place.oth");
    }
    headers << QStringLiteral("备注信息");
    orderbystr = QStringLiteral("id");
    table_joinField.clear();
    // Both are empty, so the first load lists every location.
    search_condition = table_joinField;
    search_values.clear();
    main_hascheckbox = false;

    ListSearchControls::of(ui).setFields({{QStringLiteral("馆藏地代码"), QStringLiteral("tb_place.id")},
                                          {QStringLiteral("馆藏地名称"), QStringLiteral("tb_place.gcd")},
                                          {QStringLiteral("备注信息"), QStringLiteral("tb_place.oth")}});

    win_PageListBase = new w_PageListBase(this);
    ui.verticalLayout_main->addWidget(win_PageListBase);
    win_PageListBase->ui.pushButton_selectAll->hide();
    win_PageListBase->ui.pushButton_inverse->hide();
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < headers.size(); ++c)
        table->setColumnWidth(c, headers.at(c) == QLatin1String("备注信息") ? 700 : 200);
    if (sharedCirculation())
        table->setColumnHidden(2, true);
    table->verticalHeader()->setVisible(false);
    table->setShowGrid(false);
    win_PageListBase->Pagelist_Rowcount_Refresh();

    connect(ui.pushButton_search, &QPushButton::clicked, this, &w_PageList_GcdInfo::Pagelist_Search);
    connect(ui.lineEdit_whereStr, &QLineEdit::returnPressed, this, &w_PageList_GcdInfo::Pagelist_Search);
    connect(ui.comboBox_whereStr, &QComboBox::currentIndexChanged, this,
            &w_PageList_GcdInfo::SearchCondition_Changed);
    connect(ui.pushButton_new, &QPushButton::clicked, this, &w_PageList_GcdInfo::Pagelist_insertNew);
    connect(ui.pushButton_modi, &QPushButton::clicked, this, &w_PageList_GcdInfo::Pagelist_modi);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { Pagelist_modi(); });
    connect(ui.pushButton_delete, &QPushButton::clicked, this, &w_PageList_GcdInfo::Pagelist_delete);
}

void w_PageList_GcdInfo::SearchCondition_Changed()
{
    ListSearchControls::of(ui).fieldChanged();
}

bool w_PageList_GcdInfo::Join_seachString()
{
    return ListSearchControls::of(ui).applyTo(*this, table_joinField);
}

void w_PageList_GcdInfo::Pagelist_Search()
{
    try {
        ListSearchControls::of(ui).search(*this, table_joinField, win_PageListBase);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_Search"), dbErrorText(e));
    }
}

void w_PageList_GcdInfo::Pagelist_ShowData(const DbRows &rows)
{
    QTableWidget *table = win_PageListBase->ui.tableWidget;
    const bool share = sharedCirculation();
    // The callback gets the table column. With sharing, a true value in column 2, such as 1, shows
    // 是 and anything else shows 否; every other cell goes through cellText.
    DictionaryPages::fillTable(table, rows, 0, [share](int column, const QVariant &value) {
        if (share && column == 2)
            return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
        return DictionaryPages::cellText(value);
    });
}

void w_PageList_GcdInfo::Pagelist_insertNew()
{
    try {
        // Mode 1 with an empty code adds a location, and a reported change recounts the list.
        w_input_GcdInfo_Dialog dlg(1, QString(), dynamic_cast<QWidget *>(Parent_Win), this);
        dlg.exec();
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_insertNew"), dbErrorText(e));
    }
}

void w_PageList_GcdInfo::Pagelist_modi()
{
    try {
        const QTableWidgetItem *key = win_PageListBase->currentKey(0);
        if (!key)
            return;
        // Mode 2 opens the dialog on the current row's code text, and the page is read again if
        // anything changed.
        w_input_GcdInfo_Dialog dlg(2, key->text(), dynamic_cast<QWidget *>(Parent_Win), this);
        dlg.exec();
        if (dlg.modified || dlg.unconfirmed)
            win_PageListBase->Pagelist_GetData();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_modi"), dbErrorText(e));
    }
}

void w_PageList_GcdInfo::Pagelist_delete()
{
    try {
        const QTableWidgetItem *key =
            win_PageListBase->confirmCurrentDelete(this, 0, QStringLiteral("确定要删除选中的记录吗？"));
        if (!key)
            return;
        const QString code = key->text();
        try {
            // A missing connection is thrown so it takes the same warning path as a database
            // error.
            if (!m_ms)
                throw DbError(QStringLiteral("没有可用的数据库连接"));
            m_ms->ExecNonQuery_Auto(QStringLiteral("DELETE FROM tb_place WHERE tb_place.id = %s"), {code});
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("删除馆藏地失败！"), dbErrorText(e));
            // The warning text is built from the error by refusalText and suggests the location is
            // still used by records.
            msgBox(QStringLiteral("警告"),
                   refusalText(e, QStringLiteral("删除失败"), QStringLiteral("，原因可能是当前馆藏地记录正在被资源使用中：")),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        // Reached only when the DELETE did not throw; the list is then recounted.
        win_PageListBase->Pagelist_Rowcount_Refresh();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("Pagelist_delete"), dbErrorText(e));
    }
}
