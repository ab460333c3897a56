/*
 * A line edit for decimals checked against a NumberRule. setValue writes with the rule's places,
 * and read passes on readNumber's verdict, filling the value only for a valid non-empty text. Up
 * and Down step whole-number fields by one within the rule's bounds.
 */
#include "widgets/numberentry.h"

#include "widgets/entryfield.h"

#include <QKeyEvent>

NumberEntry::NumberEntry(QWidget *parent) : QLineEdit(parent)
{
    // Limit -1 and no database: no length cap, but control characters are still dropped.
    limitEntry(this, -1, nullptr);
}

void NumberEntry::setRule(const NumberRule &rule)
{
    m_rule = rule;
}

void NumberEntry::setValue(const Decimal &value)
{
    setText(m_rule.places > 0 ? value.toString(m_rule.places) : value.toString());
}

NumberEntry::Reading NumberEntry::read() const
{
    Reading r;
    const NumberReading n = readNumber(text(), m_rule);
    r.ok = n.ok;
    r.message = n.message;
    if (n.ok && !n.empty) {
        r.number = n.value;
        r.value = QVariant::fromValue(n.value);
    }
    return r;
}

void NumberEntry::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
    if (step != 0 && m_rule.places <= 0 && !isReadOnly()) {
        const NumberReading n = readNumber(text(), m_rule);
        if (n.ok && !n.empty) {
            const Decimal next = n.value + Decimal(step);
            if ((!m_rule.max || next <= *m_rule.max) && (!m_rule.min || next >= *m_rule.min)) {
                setText(next.toString());
                selectAll();
                // setText emits no textEdited, so it is sent by hand for listeners of the clerk's
                // edits.
                emit textEdited(text());
            }
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
