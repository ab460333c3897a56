/*
 * Two helpers for the holdings dialogs. mainDatabase finds the main-window context of a widget and
 * returns that context's database object, or null when no context is found. showNextThree previews
 * a numbering sequence as three labels: head plus the value, then head plus each of the two
 * successors.
 */
#include "holdings/w_holdings_common.h"

#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "widgets/w_maincontext.h"

#include <QLabel>

namespace holdings_ui {

std::shared_ptr<MSSQL> mainDatabase(QWidget *mainParent)
{
    w_MainContext *ctx = w_MainContext::of(mainParent);
    return ctx ? ctx->mainMs() : nullptr;
}

void showNextThree(QLabel *first, QLabel *second, QLabel *third, const QString &head, const QString &value)
{
    const QString next = guf_function::guf_GetNextSN(value);
    first->setText(QStringLiteral("当前第一条书架位置编号： ") + visibleKeyText(head + value));
    second->setText(QStringLiteral("后续第二条书架位置编号： ") + visibleKeyText(head + next));
    third->setText(QStringLiteral("后续第三条书架位置编号： ") + visibleKeyText(head + guf_function::guf_GetNextSN(next)));
}

}  // namespace holdings_ui
