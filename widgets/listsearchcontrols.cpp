/*
 * Fills and reads a list page's search row. The field box keeps each field's column as item data
 * and its type in TypeRole. setupOperators rebuilds the operator box, the validator and the
 * visible boxes for that type. The build and apply functions turn the input into a PageCondition
 * through ListSearch and write it into the page. Field box changes made here run under a
 * QSignalBlocker, so setFields and selectFirstField call setupOperators themselves instead of
 * through the index-changed slot.
 */
#include "widgets/listsearchcontrols.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "widgets/w_PageListBase.h"

#include <QDoubleValidator>
#include <QLocale>
#include <QSignalBlocker>

void ListSearchControls::clearFields() const
{
    // Blocked so that clearing does not fire the index-changed slot on an emptied box.
    const QSignalBlocker block(field);
    field->clear();
}

void ListSearchControls::addField(const QString &caption, const QString &column, ListSearch::FieldType type) const
{
    const QSignalBlocker block(field);
    field->addItem(caption, column);
    // The type is stored beside the column in TypeRole, where currentType reads it back.
    field->setItemData(field->count() - 1, int(type), TypeRole);
}

void ListSearchControls::setFields(const QList<Field> &fields) const
{
    clearFields();
    for (const Field &f : fields)
        addField(f.caption, f.column, f.type);
    selectFirstField();
}

void ListSearchControls::selectFirstField() const
{
    {
        const QSignalBlocker block(field);
        // An empty list gives index -1, and setupOperators then sees no stored type and sets up
        // for Text.
        field->setCurrentIndex(field->count() > 0 ? 0 : -1);
    }
    setupOperators();
}

ListSearch::FieldType ListSearchControls::currentType() const
{
    const QVariant t = field->currentData(TypeRole);
    return t.isValid() ? ListSearch::FieldType(t.toInt()) : ListSearch::Text;
}

QString ListSearchControls::currentColumn() const
{
    return field->currentData().toString();
}

QString ListSearchControls::currentOperator() const
{
    return compare->currentData().toString();
}

void ListSearchControls::setupOperators() const
{
    const ListSearch::FieldType type = currentType();
    compare->clear();
    for (const ListSearch::Operator &op : ListSearch::operatorsFor(type))
        compare->addItem(op.caption, op.code);
    compare->setCurrentIndex(0);
    switch (type) {
    case ListSearch::Number: {
        auto *v = new QDoubleValidator(-1000000.0, 1000000.0, 2, text);
        v->setNotation(QDoubleValidator::StandardNotation);
        QLocale c = QLocale::c();
        // The C locale with group separators rejected: '.' is the decimal point and an input such
        // as 1,000 is not accepted.
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        v->setLocale(c);
        const QValidator *old = text->validator();
        text->setValidator(v);
        // Only a validator parented to the text box is deleted, after it is detached; one owned
        // elsewhere is only detached.
        if (old && old->parent() == text)
            delete old;
        text->setText(QStringLiteral("0.00"));
        text->setVisible(true);
        start->setVisible(false);
        end->setVisible(false);
        break;
    }
    case ListSearch::Date:
        text->setVisible(false);
        for (QDateEdit *box : {start, end}) {
            // Raises a box's lower bound to the first server date but keeps a later one set on the
            // form.
            if (box->minimumDate() < ListSearch::firstServerDate())
                box->setMinimumDate(ListSearch::firstServerDate());
            box->setVisible(true);
        }
        break;
    case ListSearch::Text:
    default: {
        const QValidator *old = text->validator();
        text->setValidator(nullptr);
        if (old && old->parent() == text)
            delete old;
        text->setVisible(true);
        start->setVisible(false);
        end->setVisible(false);
        break;
    }
    }
}

void ListSearchControls::fieldChanged() const noexcept
{
    try {
        setupOperators();
    } catch (const std::exception &e) {
        // Both std::exception and any other throw are logged under the slot's name, so the
        // noexcept promise holds.
        guf_function::logErr(QStringLiteral("SearchCondition_Changed"), e.what());
    } catch (...) {
        guf_function::logErr(QStringLiteral("SearchCondition_Changed"));
    }
}

namespace {

QString databaseTypeOf(const w_PageListHost &page)
{
    return page.main_ms ? page.main_ms->DatabaseType : QString();
}

} // namespace

bool ListSearchControls::rangeInOrder() const
{
    if (currentType() != ListSearch::Date || start->date() <= end->date())
        return true;
    msgBox(QStringLiteral("警告"), ListSearch::reversedRangeMessage(), QMessageBox::Ok, QMessageBox::Ok,
           QMessageBox::Warning);
    start->setFocus();
    return false;
}

std::optional<PageCondition> ListSearchControls::buildCondition(const QString &base,
                                                                const QString &databaseType) const
{
    if (!rangeInOrder())
        return std::nullopt;
    const ListSearch::FieldType type = currentType();
    const QString column = ListSearch::comparedColumn(type, currentColumn(), databaseType);
    std::optional<PageCondition> cond;
    if (type == ListSearch::Date)
        cond = ListSearch::condition(base, type, column, currentOperator(), QString(), start->date(), end->date());
    else
        cond = ListSearch::condition(base, type, column, currentOperator(), text->text());
    // A missing condition is taken as a bad number, since the date order was checked above; the
    // warning says so and the focus goes to the text box.
    if (!cond) {
        msgBox(QStringLiteral("警告"), ListSearch::badNumberMessage(), QMessageBox::Ok, QMessageBox::Ok,
               QMessageBox::Warning);
        text->setFocus();
    }
    return cond;
}

bool ListSearchControls::applyTo(w_PageListHost &page, const QString &base) const
{
    const std::optional<PageCondition> cond = buildCondition(base, databaseTypeOf(page));
    if (!cond)
        return false;
    page.search_condition = cond->text;
    page.search_values = cond->values;
    return true;
}

std::optional<PageCondition> ListSearchControls::applyTerm(w_PageListHost &page, const PageCondition &base) const
{
    // Unlike applyTo, there is no number warning here: only the date order can stop it.
    if (!rangeInOrder())
        return std::nullopt;
    PageCondition searchTerm;
    // A blank value gives no term, so an empty PageCondition is joined to the base and returned in
    // its place.
    if (const std::optional<PageCondition> t = term(page))
        searchTerm = *t;
    PageCondition c = base;
    c.andTerm(searchTerm);
    page.search_condition = c.text;
    page.search_values = c.values;
    return searchTerm;
}

std::optional<PageCondition> ListSearchControls::term(const w_PageListHost &page) const
{
    const ListSearch::FieldType type = currentType();
    // A date field passes an empty text, so only its two dates count.
    return ListSearch::term(type, ListSearch::comparedColumn(type, currentColumn(), databaseTypeOf(page)), currentOperator(),
                            type == ListSearch::Date ? QString() : text->text(), start->date(), end->date());
}

bool ListSearchControls::search(w_PageListHost &page, const QString &base, w_PageListBase *pager) const
{
    if (!applyTo(page, base))
        return false;
    refresh(pager);
    return true;
}

void ListSearchControls::refresh(w_PageListBase *pager) const
{
    // pager must not be null: it is dereferenced without a check.
    pager->Pagelist_Rowcount_Refresh();
    // Selecting the whole text lets the next typed search replace it.
    text->selectAll();
}
