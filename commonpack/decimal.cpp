/*
 * Implements Decimal, an exact number held as a qint64 mantissa and a scale of 0 to 18 places,
 * together with its QVariant conversions. The arithmetic widens to __int128, lines both scales up
 * with powers of ten, and comes back through narrow(), which throws std::overflow_error when a
 * result leaves qint64. fromParts and checkScale keep every stored scale in range. Doubles enter
 * and leave only through text: parse reads text and toString writes it. The meta type and its
 * converters are registered during this file's static initialisation, and a guard makes the
 * registration run once.
 */
#include "commonpack/decimal.h"

#include <algorithm>
#include <cmath>

#include <QMetaType>
#include <limits>
#include <stdexcept>

namespace {

using i128 = __int128;

// Scales are kept small enough that every power of ten used below fits an
// __int128 together with a 64-bit mantissa.
constexpr int kMaxScale = 18;

// Multiplies by ten n times. Callers keep n within 0..18, so 10^18 times any qint64 stays below
// the __int128 limit of about 1.7e38.
i128 pow10(int n)
{
    i128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// This is the one way out of the wide arithmetic: a result outside qint64 throws instead of
// wrapping.
qint64 narrow(i128 v)
{
    if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
        throw std::overflow_error("Decimal: value out of range");
    return static_cast<qint64>(v);
}

// Called by fromParts and rounded, so every stored scale lies within 0..kMaxScale.
void checkScale(int scale)
{
    if (scale < 0 || scale > kMaxScale)
        throw std::overflow_error("Decimal: too many decimal places");
}

// Divides, rounding half away from zero.
i128 divRound(i128 num, i128 den)
{
    // Works on magnitudes so that rounding is the same on both sides of zero. 7/2 gives 4 and -7/2
    // gives -4, where plain division would truncate to 3 and -3.
    bool neg = (num < 0) != (den < 0);
    i128 a = num < 0 ? -num : num;
    i128 b = den < 0 ? -den : den;
    i128 q = a / b;
    i128 r = a % b;
    if (r * 2 >= b)
        ++q;
    return neg ? -q : q;
}

// Evaluated while this file is statically initialised, so the converters get registered without
// any explicit call.
const bool registered = (Decimal::registerMetaType(), true);

// A Decimal that cannot become the type asked for is reported, so that a
// caller that does not look at the ok flag still leaves a trace in the log.
bool refuseConversion(const Decimal &d, const char *target)
{
    qWarning("Decimal %s cannot be converted to %s without losing its value", qPrintable(d.toString()), target);
    return false;
}

// Rounding to zero places and comparing shows whether there is a fraction. 2.00 rounds to 2 and
// compares equal, so it is accepted; 2.50 rounds to 3 and is refused. The range test then rejects,
// for example, 3000000000 for int. *out is zeroed first, so a refusal leaves 0.
template <typename Whole>
bool toWhole(const Decimal &d, Whole *out, const char *target)
{
    *out = 0;
    const Decimal whole = d.rounded(0);
    if (whole != d || whole.mantissa() < std::numeric_limits<Whole>::min()
        || whole.mantissa() > std::numeric_limits<Whole>::max())
        return refuseConversion(d, target);
    *out = static_cast<Whole>(whole.mantissa());
    return true;
}

template <typename To>
void registerFromDecimal(bool (*convert)(const Decimal &, To *))
{
    QMetaType::registerConverterFunction(
        [convert](const void *from, void *to) { return convert(*static_cast<const Decimal *>(from), static_cast<To *>(to)); },
        QMetaType::fromType<Decimal>(), QMetaType::fromType<To>());
}

template <typename From>
void registerToDecimal(bool (*convert)(const From &, Decimal *))
{
    QMetaType::registerConverterFunction(
        [convert](const void *from, void *to) { return convert(*static_cast<const From *>(from), static_cast<Decimal *>(to)); },
        QMetaType::fromType<From>(), QMetaType::fromType<Decimal>());
}

} // namespace

// QVariant conversions of a Decimal. Text and double (for showing and sorting)
// always work; bool is "not zero"; whole numbers only when the value has no
// fraction and fits (else the conversion fails: 0 with ok false, and a
// warning). Into a Decimal: whole numbers, and texts that parse.
void Decimal::registerMetaType()
{
    // The function-local static runs the lambda only once, even when both the static initialiser
    // and a caller invoke registerMetaType.
    static const bool once = [] {
        qRegisterMetaType<Decimal>("Decimal");
        QMetaType::registerConverter<Decimal, QString>([](const Decimal &d) { return d.toString(); });
        QMetaType::registerConverter<Decimal, QByteArray>([](const Decimal &d) { return d.toString().toLatin1(); });
        // The double is parsed from the decimal text rather than computed from the mantissa with
        // floating arithmetic.
        QMetaType::registerConverter<Decimal, double>([](const Decimal &d) { return d.toString().toDouble(); });
        QMetaType::registerConverter<Decimal, float>([](const Decimal &d) { return d.toString().toFloat(); });
        QMetaType::registerConverter<Decimal, bool>([](const Decimal &d) { return !d.isZero(); });
        registerFromDecimal<qlonglong>([](const Decimal &d, qlonglong *out) { return toWhole(d, out, "qlonglong"); });
        registerFromDecimal<int>([](const Decimal &d, int *out) { return toWhole(d, out, "int"); });
        registerFromDecimal<uint>([](const Decimal &d, uint *out) { return toWhole(d, out, "uint"); });
        registerFromDecimal<qulonglong>([](const Decimal &d, qulonglong *out) {
            qlonglong v = 0;
            // Negative values are refused here because toWhole checks only the qlonglong range. An
            // accepted value is then copied from the signed intermediate.
            const bool ok = d.isNegative() ? refuseConversion(d, "qulonglong") : toWhole(d, &v, "qulonglong");
            *out = ok ? qulonglong(v) : 0;
            return ok;
        });
        QMetaType::registerConverter<qlonglong, Decimal>([](qlonglong v) { return Decimal(v); });
        QMetaType::registerConverter<int, Decimal>([](int v) { return Decimal(v); });
        registerToDecimal<QString>([](const QString &text, Decimal *out) {
            // Blanks around the number are allowed. An unparsable text stores zero and reports
            // false.
            const auto d = Decimal::parse(text.trimmed());
            *out = d.value_or(Decimal());
            return d.has_value();
        });
        return true;
    }();
    Q_UNUSED(once);
    Q_UNUSED(registered);
}

Decimal::Decimal(qint64 whole) : m_mantissa(whole), m_scale(0) {}

// Stores the parts as given: mantissa 12345 with scale 2 is 123.45.
Decimal Decimal::fromParts(qint64 mantissa, int scale)
{
    checkScale(scale);
    Decimal d;
    d.m_mantissa = mantissa;
    d.m_scale = scale;
    return d;
}

std::optional<Decimal> Decimal::parse(const QString &text)
{
    int i = 0;
    const int n = text.size();
    bool neg = false;
    // One leading sign is taken. Everything after it must be digits plus at most one point.
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        neg = text[i] == u'-';
        ++i;
    }
    i128 mant = 0;
    int digits = 0;
    int scale = 0;
    bool point = false;
    int fracDigits = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        mant = mant * 10 + (c.unicode() - u'0');
        // Checked after every digit, so a long run of digits is refused as soon as it passes
        // qint64 max.
        if (mant > std::numeric_limits<qint64>::max())
            return std::nullopt;
        ++digits;
        if (point) {
            ++scale;
            ++fracDigits;
        }
    }
    // Refuses an empty text, a lone sign, a lone point, a trailing point as in "5." and more than
    // 18 fractional digits. "-0.255" gives mantissa -255 at scale 3, and "+3.10" keeps its
    // trailing zero as 310 at scale 2.
    if (digits == 0 || (point && fracDigits == 0) || scale > kMaxScale)
        return std::nullopt;
    Decimal d;
    d.m_mantissa = static_cast<qint64>(neg ? -mant : mant);
    d.m_scale = scale;
    return d;
}

Decimal Decimal::fromString(const QString &text)
{
    return parse(text).value_or(Decimal());
}

std::optional<Decimal> Decimal::fromValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // A stored Decimal comes back as it is. Anything else goes through its text form, so a
    // non-numeric string gives none.
    if (value.userType() == qMetaTypeId<Decimal>())
        return value.value<Decimal>();
    return parse(value.toString().trimmed());
}

// Places are clamped to 0..15. The double is printed with that many places and then parsed, so the
// printing does the rounding: 1.5 with 2 places becomes mantissa 150 at scale 2.
Decimal Decimal::fromDouble(double value, int places)
{
    if (!std::isfinite(value))
        return Decimal();
    // QString::number writes the C locale's form whatever the workstation's is.
    return fromString(QString::number(value, 'f', std::clamp(places, 0, 15)));
}

Decimal Decimal::operator+(const Decimal &o) const
{
    // Both operands are raised to the larger scale before adding. 1.5 + 0.25 gives 15*10 + 25 =
    // 175 at scale 2, which is 1.75.
    const int s = std::max(m_scale, o.m_scale);
    return fromParts(narrow(i128(m_mantissa) * pow10(s - m_scale) + i128(o.m_mantissa) * pow10(s - o.m_scale)), s);
}

Decimal Decimal::operator-(const Decimal &o) const
{
    const int s = std::max(m_scale, o.m_scale);
    return fromParts(narrow(i128(m_mantissa) * pow10(s - m_scale) - i128(o.m_mantissa) * pow10(s - o.m_scale)), s);
}

Decimal Decimal::operator*(const Decimal &o) const
{
    // The scales add, so the product keeps every place: 0.10 * 3 is 10*3 = 30 at scale 2, "0.30".
    // A combined scale above 18 throws before the multiplication.
    const int s = m_scale + o.m_scale;
    checkScale(s);
    return fromParts(narrow(i128(m_mantissa) * i128(o.m_mantissa)), s);
}

Decimal Decimal::operator-() const
{
    // Negating qint64 min leaves the range, so this goes through narrow too and can throw.
    return fromParts(narrow(-i128(m_mantissa)), m_scale);
}

Decimal Decimal::dividedBy(qint64 divisor, int maxScale) const
{
    if (divisor == 0)
        throw std::domain_error("Decimal: division by zero");
    // The scales tried never drop below the dividend's own and never go above 18. A maxScale below
    // the dividend's scale means only that scale is tried.
    const int limit = std::min(kMaxScale, std::max(maxScale, m_scale));
    // Keep at least the dividend's places; add places until the quotient is exact.
    for (int s = m_scale; s <= limit; ++s) {
        // For 1 / 4 the test fails at scale 0 (1) and scale 1 (10), then succeeds at scale 2 with
        // 100/4 = 25, giving 0.25.
        const i128 num = i128(m_mantissa) * pow10(s - m_scale);
        if (num % divisor == 0)
            return fromParts(narrow(num / divisor), s);
    }
    // Reached when no scale gave an exact quotient. 1 / 3 with maxScale 10 gives divRound(10^10,
    // 3) = 3333333333 at scale 10.
    return fromParts(narrow(divRound(i128(m_mantissa) * pow10(limit - m_scale), divisor)), limit);
}

Decimal Decimal::rounded(int places) const
{
    checkScale(places);
    // Adding places only pads: 1.5 rounded(2) is 150 at scale 2. Removing places rounds half away
    // from zero: 2.345 rounded(2) is divRound(2345, 10) = 235, which is 2.35, and -2.345 gives
    // -2.35.
    if (places >= m_scale)
        return fromParts(narrow(i128(m_mantissa) * pow10(places - m_scale)), places);
    return fromParts(narrow(divRound(m_mantissa, pow10(m_scale - places))), places);
}

bool Decimal::operator==(const Decimal &o) const
{
    // Equality ignores the scale, so 1.50 == 1.5.
    return (*this <=> o) == std::strong_ordering::equal;
}

std::strong_ordering Decimal::operator<=>(const Decimal &o) const
{
    // Both sides are compared at the larger scale: 1.50 and 1.5 become 150 against 150. The
    // __int128 products cannot overflow.
    const int s = std::max(m_scale, o.m_scale);
    const i128 a = i128(m_mantissa) * pow10(s - m_scale);
    const i128 b = i128(o.m_mantissa) * pow10(s - o.m_scale);
    return a <=> b;
}

QString Decimal::toString() const
{
    const bool neg = m_mantissa < 0;
    // Digits of the absolute value (qint64 min has no positive counterpart).
    QString digits = QString::number(static_cast<quint64>(neg ? -(i128(m_mantissa)) : i128(m_mantissa)));
    if (m_scale > 0) {
        // Short digit strings get zeros in front so that one digit stays before the point.
        // Mantissa 5 at scale 3 becomes "0005" and then "0.005"; -150 at scale 2 gives "-1.50".
        if (digits.size() <= m_scale)
            digits = QString(m_scale - digits.size() + 1, u'0') + digits;
        digits.insert(digits.size() - m_scale, u'.');
    }
    return neg ? u'-' + digits : digits;
}

QString Decimal::toString(int places) const
{
    // Rounds first, so a places value outside 0..18 throws.
    return rounded(places).toString();
}

QDebug operator<<(QDebug dbg, const Decimal &value)
{
    // Restores dbg's spacing and quoting after this unquoted, unspaced output.
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "Decimal(" << value.toString() << ')';
    return dbg;
}
