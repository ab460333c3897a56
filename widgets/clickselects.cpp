#include "widgets/clickselects.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

namespace {

// Watches one field: a focus that a click brought selects the text once that
// click is done (the press has placed the cursor by then).
class FocusClickSelects : public QObject {
public:
    static constexpr const char *kName = "selectWholeTextOnClick";
    explicit FocusClickSelects(QLineEdit *field) : QObject(field), m_field(field)
    {
        setObjectName(QLatin1String(kName));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            m_focusByClick = static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason;
            break;
        case QEvent::FocusOut:
            m_focusByClick = false;
            break;
        case QEvent::MouseButtonRelease:
            if (m_focusByClick) {
                m_focusByClick = false;
                if (!m_field->hasSelectedText())
                    m_field->selectAll();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QLineEdit *m_field;
    bool m_focusByClick = false;
};

} // namespace

void selectWholeTextOnClick(QLineEdit *field)
{
    // Once per field.
    if (!field || field->findChild<QObject *>(QLatin1String(FocusClickSelects::kName), Qt::FindDirectChildrenOnly))
        return;
    field->installEventFilter(new FocusClickSelects(field));
}
