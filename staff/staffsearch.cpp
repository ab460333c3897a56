/*
 * Supplies the staff list pages' search row: a fixed table of nine comparisons, loaded into a
 * combo box as captions carrying their codes as item data, and the page condition that adds the
 * trimmed text as one term onto a base.
 */
#include "staff/staffsearch.h"

#include <QComboBox>

namespace staffsearch {

const std::vector<std::pair<QString, QString>> &comparisons()
{
    static const std::vector<std::pair<QString, QString>> list = {
        {QStringLiteral("包含"), QStringLiteral("like")},       {QStringLiteral("左包含"), QStringLiteral("left like")},
        {QStringLiteral("右包含"), QStringLiteral("right like")}, {QStringLiteral("等于"), QStringLiteral("str=")},
        {QStringLiteral("不等于"), QStringLiteral("str<>")},      {QStringLiteral("大于"), QStringLiteral("str>")},
        {QStringLiteral("小于"), QStringLiteral("str<")},         {QStringLiteral("大于等于"), QStringLiteral("str>=")},
        {QStringLiteral("小于等于"), QStringLiteral("str<=")},
    };
    return list;
}

void fillCompare(QComboBox *compare)
{
    compare->clear();
    // Each caption is shown and its code kept as the item's user data, so the code is read back
    // from the box's data, not from its caption.
    for (const auto &[caption, code] : comparisons())
        compare->addItem(caption, code);
}

PageCondition condition(const QString &base, const QString &column, const QString &opCode, const QString &text)
{
    // An empty base becomes (1=1) so that andTerm always has a left side; e.g. base "" and text "
    // ab " give (1=1) plus one term on "ab".
    PageCondition cond{base.trimmed().isEmpty() ? QStringLiteral("(1=1)") : base, {}};
    if (!text.trimmed().isEmpty())
        cond.andTerm(PageListSql::searchTerm(column, opCode, text.trimmed()));
    return cond;
}

}  // namespace staffsearch
