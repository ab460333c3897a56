#pragma once
// The search row of the two staff list pages: text fields only, the nine
// comparisons in their order, the typed text always bound.
#include "commonpack/pagelist_sql.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QComboBox;

namespace staffsearch {

// (caption, code) of the comparison box, in its order.
const std::vector<std::pair<QString, QString>> &comparisons();
// Fills the comparison box with the nine comparisons.
void fillCompare(QComboBox *compare);
// The page's condition: the base (an empty base becomes "(1=1)") and, when
// the trimmed text is not empty, " and " one term on the column.
PageCondition condition(const QString &base, const QString &column, const QString &opCode, const QString &text);

}  // namespace staffsearch
