#include "widgets/tablekeys.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>

void widenColumnsToText(QTableView *table)
{
    if (!table || !table->model())
        return;
    QHeaderView *header = table->horizontalHeader();
    const int last = header->count() - 1;
    for (int c = 0; c <= last; ++c) {
        if (header->isSectionHidden(c) || (c == last && header->stretchLastSection()))
            continue;
        const int need = qMax(header->isHidden() ? 0 : header->sectionSizeHint(c),
                              static_cast<QAbstractItemView *>(table)->sizeHintForColumn(c));
        // A widened column gets half a line height of air besides, so that
        // its text stays clear of the column's edges.
        if (need > header->sectionSize(c))
            header->resizeSection(c, need + table->fontMetrics().height() / 2);
    }
}

namespace {

// The widget that Tab stops at in a cell: the cell widget itself, or the
// first control inside it (a cell widget may be a frame around it).
QWidget *tabStopIn(QWidget *cell)
{
    if (cell->focusPolicy() & Qt::TabFocus)
        return cell;
    for (QWidget *child : cell->findChildren<QWidget *>())
        if (child->focusPolicy() & Qt::TabFocus)
            return child;
    return nullptr;
}

}  // namespace

void chainCellWidgets(QTableView *table)
{
    if (!table || !table->model())
        return;
    QWidget *previous = table;
    const QAbstractItemModel *model = table->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            QWidget *w = table->indexWidget(model->index(r, c));
            QWidget *stop = w && !table->isColumnHidden(c) ? tabStopIn(w) : nullptr;
            if (!stop)
                continue;
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}
