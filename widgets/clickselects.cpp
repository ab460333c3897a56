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
            m_selectedByClick = false;
            break;
        case QEvent::MouseButtonDblClick:
            // The second click of a double click whose first click selected
            // the code: the code stays selected whole. A word of a code with
            // separators is no code, and the next scan would replace only it.
            m_keepWhole = std::exchange(m_selectedByClick, false);
            break;
        case QEvent::MouseButtonRelease:
            if (std::exchange(m_keepWhole, false)) {
                m_field->selectAll();
            } else if (m_clickSelects) {
                m_clickSelects = m_showsCode = false;
                if (!m_field->hasSelectedText()) {
                    m_field->selectAll();
                    m_selectedByClick = true;
                }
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
    bool m_selectedByClick = false; // the last click selected the code, and no press came since
    bool m_keepWhole = false;    // the double click under way: its release selects the code again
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
