#pragma once
// What a number field takes, and the reading of a typed number against it:
// the text exactly as typed, or a refusal that names the field and its limit.
// Nothing is cut to fit and no keystroke is lost on the way.
//
// A number is an optional sign, digits and, in a field with places, one
// decimal separator: "." or ",", so "5,00" reads as 5.00. Full-width digits and
// signs read as their plain forms and blanks around the number are ignored.
// Exponents ("1e9"), group separators and a separator in a whole-number field
// are not numbers of the field's kind; more fraction digits than the field's
// places are refused, also when they are zeros ("1,000" is not 1.00).
//
//   const NumberRule rule{QStringLiteral("充值金额"), QStringLiteral("元"), 2, Decimal(0),
//                         Decimal::fromParts(9999999, 2)};
//   const NumberReading r = readNumber(QStringLiteral("100000"), rule);
//   // r.ok false, r.message "充值金额不能超过99999.99元！"
#include "commonpack/decimal.h"

#include <QString>
#include <optional>

struct NumberRule {
    QString field;                 // as messages name it: "充值金额"
    QString unit;                  // after a limit in messages: "元", "天"; may be empty
    int places = 0;                // 0: whole numbers only
    std::optional<Decimal> min;    // none: no lower limit
    std::optional<Decimal> max;    // none: no upper limit
    bool emptyAllowed = false;     // an empty text reads as empty, not as a refusal
};

struct NumberReading {
    bool ok = false;
    bool empty = false;            // ok, and the text was empty (emptyAllowed)
    Decimal value;                 // ok and not empty: the number, at the places typed
    QString message;               // not ok: "请输入…！", "…必须是整数！", "…不能超过…！" and the like
};

NumberReading readNumber(const QString &typed, const NumberRule &rule);

// The refusals themselves, for a field whose own checks add to them.
QString numberAboveMessage(const NumberRule &rule);
QString numberBelowMessage(const NumberRule &rule);
