/*
 * Reads typed numbers against a NumberRule. readNumber normalizes and trims the text, matches it
 * to one sign, digits and separator shape, then checks places, length, max and min in that order,
 * stopping at the first refusal. The message helpers build each refusal from the rule's field,
 * limit and unit.
 */
#include "commonpack/numberrule.h"

#include <QRegularExpression>

namespace {

QString malformedMessage(const NumberRule &rule)
{
    // Zero or negative places means whole numbers only, so the message names no decimal places.
    if (rule.places <= 0)
        return rule.field + QStringLiteral("必须是整数！");
    return rule.field + QStringLiteral("必须是数字（最多") + QString::number(rule.places) + QStringLiteral("位小数）！");
}

}  // namespace

QString numberAboveMessage(const NumberRule &rule)
{
    return rule.field + QStringLiteral("不能超过") + (rule.max ? rule.max->toString() : QString()) + rule.unit
           + QStringLiteral("！");
}

QString numberBelowMessage(const NumberRule &rule)
{
    return rule.field + QStringLiteral("不能小于") + (rule.min ? rule.min->toString() : QString()) + rule.unit
           + QStringLiteral("！");
}

NumberReading readNumber(const QString &typed, const NumberRule &rule)
{
    NumberReading r;
    // NFKC turns full-width digits, signs and separators into their plain forms before the pattern
    // sees them.
    const QString text = typed.normalized(QString::NormalizationForm_KC).trimmed();
    if (text.isEmpty()) {
        if (rule.emptyAllowed) {
            r.ok = true;
            r.empty = true;
        } else {
            r.message = QStringLiteral("请输入") + rule.field + QStringLiteral("！");
        }
        return r;
    }
    static const QRegularExpression shape(QStringLiteral("^([+-]?)([0-9]*)(?:([.,])([0-9]*))?$"));
    const QRegularExpressionMatch m = shape.match(text);
    const QString whole = m.captured(2);
    const QString fraction = m.captured(4);
    // Refuses text the pattern rejects, a lone sign or separator such as "-" or ".", and any
    // separator in a field without places.
    if (!m.hasMatch() || (whole.isEmpty() && fraction.isEmpty()) || (!m.captured(3).isEmpty() && rule.places <= 0)) {
        r.message = malformedMessage(rule);
        return r;
    }
    if (fraction.size() > rule.places) {
        r.message = rule.field + QStringLiteral("最多保留") + QString::number(rule.places) + QStringLiteral("位小数！");
        return r;
    }
    const bool negative = m.captured(1) == QStringLiteral("-");
    QString digits = whole;
    // Leading zeros are dropped so they do not count toward the 18-digit limit: "000012.5" keeps
    // "12" and "5", three digits; "00" stays "0".
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    // Texts over 18 digits are not parsed and take the branch below; a bare fraction such as ".5"
    // gets a leading "0".
    const std::optional<Decimal> value =
        digits.size() + fraction.size() <= 18
            ? Decimal::parse((negative ? QStringLiteral("-") : QString()) + (digits.isEmpty() ? QStringLiteral("0") : digits)
                             + (fraction.isEmpty() ? QString() : u'.' + fraction))
            : std::nullopt;
    if (!value) {
        // More digits than any field here takes: beyond its limit on that side.
        if (negative && rule.min)
            r.message = numberBelowMessage(rule);
        else if (!negative && rule.max)
            r.message = numberAboveMessage(rule);
        else
            r.message = malformedMessage(rule);
        return r;
    }
    if (rule.max && *value > *rule.max) {
        r.message = numberAboveMessage(rule);
        return r;
    }
    if (rule.min && *value < *rule.min) {
        r.message = numberBelowMessage(rule);
        return r;
    }
    r.ok = true;
    r.value = *value;
    return r;
}
