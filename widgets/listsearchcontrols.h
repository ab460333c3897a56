#pragma once
// The search row of a list page (field box comboBox_whereStr, operator box
// comboBox_compare, text box lineEdit_whereStr, date boxes dateEdit_start and
// dateEdit_end) driven by the list-page search rules of commonpack/listsearch.h.
//
//   ListSearchControls sc = ListSearchControls::of(ui);
//   sc.setFields({{QStringLiteral("读者编号"), QStringLiteral("tb_reader.rd_id")},
//                 {QStringLiteral("充值余额"), QStringLiteral("tb_reader.rd_mny"), ListSearch::Number},
//                 {QStringLiteral("注册日期"), QStringLiteral("tb_reader.rd_reg"), ListSearch::Date}});
//   // SearchCondition_Changed (field box index changed):
//   sc.setupOperators();
//   // Join_seachString:
//   sc.applyTo(*this, table_joinField);
//   // Pagelist_Search (the condition, the recount, the text selected):
//   sc.search(*this, table_joinField, win_PageListBase);
#include "commonpack/listsearch.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QList>
#include <optional>

class w_PageListBase;
class w_PageListHost;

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

    struct Field {
        QString caption;
        QString column;
        ListSearch::FieldType type = ListSearch::Text;
    };

    void clearFields() const;
    void addField(const QString &caption, const QString &column, ListSearch::FieldType type = ListSearch::Text) const;
    // The field box with these fields alone, the first selected and the
    // operator box set up for it.
    void setFields(const QList<Field> &fields) const;
    // Selects the first field (without signals) and sets up the operator box.
    void selectFirstField() const;
    ListSearch::FieldType currentType() const;
    QString currentColumn() const;
    QString currentOperator() const;

    // The operator box, validator and visible boxes for the selected field:
    // text: the nine text operators, no validator, text box shown, dates hidden;
    // number: the six number operators, a two-place number validator, the text
    // "0.00"; date: 介于区间 with the date boxes shown and the text box hidden,
    // the boxes beginning no earlier than ListSearch::firstServerDate().
    void setupOperators() const;
    // setupOperators for the field box's index-changed slot: whatever it
    // throws is logged, never passed on.
    void fieldChanged() const noexcept;

    // The page's new condition from the row's current input, its column
    // compared by the rules of the server type (ListSearch::comparedColumn);
    // nullopt after a warning box (title "警告") when a number value is not
    // complete or a date range starts after its end.
    std::optional<PageCondition> buildCondition(const QString &base, const QString &databaseType) const;

    // The row's term alone (no base, no leading " and "), for the server of
    // the page's main_ms: nullopt when it adds nothing (a blank value). For
    // pages that also keep a key plan; call it after applyTo has accepted the
    // row's value.
    std::optional<PageCondition> term(const w_PageListHost &page) const;

    // The new condition (for the server of the page's main_ms) into the page's
    // search_condition and search_values; false, with the page's condition
    // kept, after the warning for an incomplete number.
    bool applyTo(w_PageListHost &page, const QString &base) const;
    // For pages whose base condition carries values and that keep a key plan:
    // the base and the row's term into the page's search_condition and
    // search_values; returns the term alone (empty for a blank value).
    // nullopt, with the page's condition kept, after the warning for a date
    // range that starts after its end.
    std::optional<PageCondition> applyTerm(w_PageListHost &page, const PageCondition &base) const;
    // A search: applyTo, then refresh. false as for applyTo (no recount).
    bool search(w_PageListHost &page, const QString &base, w_PageListBase *pager) const;
    // The end of a search: the pager recounts and the search text is selected
    // whole for the next search.
    void refresh(w_PageListBase *pager) const;

private:
    // false after a warning box, with the focus on the start box, when the
    // date boxes are in use and the start is after the end.
    bool rangeInOrder() const;
};
