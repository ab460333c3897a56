#include "dictionary/w_dictionary_pages.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

namespace DictionaryPages {

QString cellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return value.toString();
    }
}

void fillTable(QTableWidget *table, const DbRows &rows, int firstColumn,
               const std::function<QString(int, const QVariant &)> &text)
{
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const DbRow &row = rows.at(r);
        for (int i = 0; i < row.size(); ++i) {
            const int col = firstColumn + i;
            auto *item = new QTableWidgetItem(text ? text(col, row.at(i)) : cellText(row.at(i)));
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(r, col, item);
        }
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
}

QString trimAll(const QString &text)
{
    // QChar::isSpace covers the Unicode separators (U+3000, U+00A0, U+2003 ...)
    // and the line breaks.
    return text.trimmed();
}

}  // namespace DictionaryPages

namespace DictionarySearch {

void setupTextOperators(QComboBox *compare, QLineEdit *text, QDateEdit *start, QDateEdit *end)
{
    static const std::pair<const char16_t *, const char *> ops[] = {
        {u"包含", "like"},       {u"左包含", "left like"}, {u"右包含", "right like"},
        {u"等于", "str="},       {u"不等于", "str<>"},     {u"大于", "str>"},
        {u"小于", "str<"},       {u"大于等于", "str>="},   {u"小于等于", "str<="}};
    compare->clear();
    for (const auto &[caption, code] : ops)
        compare->addItem(QString::fromUtf16(caption), QString::fromLatin1(code));
    compare->setCurrentIndex(0);
    text->setValidator(nullptr);
    start->hide();
    end->hide();
    text->show();
}

PageCondition textCondition(const PageCondition &base, const QString &column, const QString &opCode,
                            const QString &text)
{
    PageCondition c = base.isEmpty() ? PageCondition{QStringLiteral("(1=1)"), {}} : base;
    const QString v = text.trimmed();
    if (!v.isEmpty())
        c.andTerm(PageListSql::searchTerm(column, opCode, v));
    return c;
}

PageCondition dateRangeTerm(const QString &column, const QDate &start, const QDate &end)
{
    return {QStringLiteral("(") + column + QStringLiteral(" >= %s and ") + column + QStringLiteral(" < %s)"),
            {QDateTime(start, QTime(0, 0)), QDateTime(end.addDays(1), QTime(0, 0))}};
}

}  // namespace DictionarySearch
