#pragma once
// The search row of a list page (field box comboBox_whereStr, operator box
// comboBox_compare, text box lineEdit_whereStr, date boxes dateEdit_start and
// dateEdit_end) driven by the list-page search rules of commonpack/listsearch.h.
//
//   ListSearchControls sc = ListSearchControls::of(ui);
//   sc.clearFields();
//   sc.addField(QStringLiteral("读者编号"), QStringLiteral("tb_reader.rd_id"));
//   sc.addField(QStringLiteral("充值余额"), QStringLiteral("tb_reader.rd_mny"), ListSearch::Number);
//   sc.addField(QStringLiteral("注册日期"), QStringLiteral("tb_reader.rd_reg"), ListSearch::Date);
//   sc.selectFirstField();                 // and the operator box for it
//   // SearchCondition_Changed (field box index changed):
//   sc.setupOperators();
//   // Pagelist_Search / Join_seachString:
//   if (auto c = sc.buildCondition(table_joinField, this)) {
//       search_condition = c->text; search_values = c->values;
//       win_PageListBase->Pagelist_Rowcount_Refresh();
//       ui.lineEdit_whereStr->selectAll();
//   }
#include "commonpack/listsearch.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <optional>

struct ListSearchControls {
    QComboBox *field = nullptr;
    QComboBox *compare = nullptr;
    QLineEdit *text = nullptr;
    QDateEdit *start = nullptr;
    QDateEdit *end = nullptr;

    // The five widgets of a form that names them as usual.
    template <class Ui>
    static ListSearchControls of(Ui &ui)
    {
        return {ui.comboBox_whereStr, ui.comboBox_compare, ui.lineEdit_whereStr, ui.dateEdit_start,
                ui.dateEdit_end};
    }

    // The field's type is kept beside the column (item data) in this role.
    static constexpr int TypeRole = Qt::UserRole + 1;

    void clearFields() const;
    void addField(const QString &caption, const QString &column, ListSearch::FieldType type = ListSearch::Text) const;
    // Selects the first field (without signals) and sets up the operator box.
    void selectFirstField() const;
    ListSearch::FieldType currentType() const;
    QString currentColumn() const;
    QString currentOperator() const;

    // The operator box, validator and visible boxes for the selected field:
    // text: the nine text operators, no validator, text box shown, dates hidden;
    // number: the six number operators, a two-place number validator, the text
    // "0.00"; date: 介于区间 with the date boxes shown and the text box hidden.
    void setupOperators() const;

    // The page's new condition from the row's current input; nullopt after a
    // warning box (title "警告") when a number value is not complete.
    std::optional<PageCondition> buildCondition(const QString &base) const;
};
