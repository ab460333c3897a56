#include "widgets/clickselects.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <utility>

namespace {

// Watches one field: while it shows a code, the next click selects the whole
// text once the click is done (the press has placed the cursor by then).
class ClickSelectsCode : public QObject {
public:
    static constexpr const char *kName = "selectWholeTextOnClick";
    explicit ClickSelectsCode(QLineEdit *field) : QObject(field), m_field(field)
    {
        setObjectName(QLatin1String(kName));
        // Qt reports a change that the clerk made both as edited and as
        // changed; one that the program made only as changed.
        connect(field, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_showsCode = false;
            m_edited = text;
        });
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (text != std::exchange(m_edited, {}))
                m_showsCode = true;
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field)
            return false;
        switch (event->type()) {
        case QEvent::FocusOut:
            m_showsCode = true;
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                m_showsCode = true;
            break;
        }
        case QEvent::MouseButtonPress:
            m_clickSelects = m_showsCode && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
            break;
        case QEvent::MouseButtonRelease:
            if (m_clickSelects) {
                m_clickSelects = m_showsCode = false;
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
    bool m_showsCode = true;     // the next click selects
    bool m_clickSelects = false; // the click under way does
    QString m_edited;            // the text of the clerk's last edit, until its change is seen
};

} // namespace

void selectWholeTextOnClick(QLineEdit *field)
{
    // Once per field.
    if (!field || field->findChild<QObject *>(QLatin1String(ClickSelectsCode::kName), Qt::FindDirectChildrenOnly))
        return;
    field->installEventFilter(new ClickSelectsCode(field));
}
