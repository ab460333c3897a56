#pragma once
// A number field that keeps what the clerk typed, letter for letter, and
// reads it at save or confirm against its NumberRule (commonpack/numberrule.h):
// a number beyond the field's range, or text that is not a number of its kind,
// is refused with a message naming the field and its limit, never cut to fit.
// It replaces QSpinBox / QDoubleSpinBox, which drop the keystroke that does not
// fit and read money through a double. Forms promote the box to it
// (<widget class="NumberEntry" ...> with a customwidget entry whose header is
// widgets/numberentry.h); the rule is set in code.
//
//   ui.numberEntry_amount->setRule({QStringLiteral("充值金额"), QStringLiteral("元"), 2,
//                                   std::nullopt, Decimal::fromParts(9999999, 2)});
//   const NumberEntry::Reading r = ui.numberEntry_amount->read();
//   if (!r.ok) { msgBox(..., r.message, ...); ui.numberEntry_amount->setFocus(); return; }
//   write(r.value);   // the typed Decimal (NULL for an allowed empty text)
//
// A stored value is shown and kept through StoredValues (widgets/storedvalues.h):
// it is shown as it is (also outside the rule's range, or not a number at all)
// and StoredValues::number() gives it back as it was, NULL included, for as
// long as the clerk leaves the text alone. Up and Down step a whole-number
// field by one within its range. Control characters are dropped as they are
// typed or pasted; everything else is kept for read() to judge.
#include "commonpack/numberrule.h"

#include <QLineEdit>
#include <QVariant>

class NumberEntry : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEntry(QWidget *parent = nullptr);

    void setRule(const NumberRule &rule);
    const NumberRule &rule() const { return m_rule; }

    // Shows a number the clerk may change (a proposal, a preset): read()
    // judges it as typed. Shown with the rule's places: 12.3 as "12.30".
    void setValue(const Decimal &value);

    struct Reading {
        bool ok = false;
        QVariant value;           // ok: NULL for an allowed empty text, else the Decimal (a kept stored value as stored)
        std::optional<Decimal> number;  // ok: the number (none for an empty text or a non-numeric stored value)
        QString message;          // not ok: the refusal
    };
    // The text as typed, against the rule.
    Reading read() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    NumberRule m_rule;
};
