#pragma once
// Exact decimal numbers for money: an integer mantissa and a scale (places
// after the point). Values never pass through double.
#include <QDebug>
#include <QMetaType>
#include <QVariant>
#include <QString>
#include <compare>
#include <optional>

class Decimal {
public:
    Decimal() = default;
    Decimal(qint64 whole);                      // NOLINT: implicit from whole numbers
    static Decimal fromParts(qint64 mantissa, int scale);
    // Parses "12", "-0.255", "+3.10", ".5"; nothing else (no exponent, no separators).
    static std::optional<Decimal> parse(const QString &text);
    // As parse(), but an unparsable text gives zero.
    static Decimal fromString(const QString &text);
    // A value read from the database: a Decimal as the client gives it, else
    // its text parsed; none for NULL or a text that is no number.
    static std::optional<Decimal> fromValue(const QVariant &value);
    // A widget's number (a spin box's value) rounded to the places the widget
    // shows; the one way a double becomes money. Not finite: zero.
    static Decimal fromDouble(double value, int places);

    qint64 mantissa() const { return m_mantissa; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_mantissa == 0; }
    bool isNegative() const { return m_mantissa < 0; }

    Decimal operator+(const Decimal &o) const;
    Decimal operator-(const Decimal &o) const;
    Decimal operator*(const Decimal &o) const;
    Decimal operator-() const;
    Decimal &operator+=(const Decimal &o) { return *this = *this + o; }
    Decimal &operator-=(const Decimal &o) { return *this = *this - o; }
    // Division by a whole number, exact when the quotient terminates within
    // maxScale places, else rounded half away from zero at maxScale places.
    Decimal dividedBy(qint64 divisor, int maxScale = 10) const;
    // Rounded (half away from zero) to the given number of places.
    Decimal rounded(int places) const;

    bool operator==(const Decimal &o) const;
    std::strong_ordering operator<=>(const Decimal &o) const;

    // The places that the value carries: 0.10 * 3 gives "0.30".
    QString toString() const;
    // Fixed number of places, rounded half away from zero.
    QString toString(int places) const;

    // Registers the QVariant conversions: toString() gives toString(),
    // toDouble() the nearest double (for showing and sorting), toBool() "not
    // zero", toLongLong()/toInt() the value only when it is whole (a fraction
    // fails: 0, ok false, and a warning in the log); whole numbers and
    // parsable texts convert into a Decimal. Runs once on its own when this
    // file's code is linked in; calling it again is harmless.
    static void registerMetaType();

private:
    qint64 m_mantissa = 0;
    int m_scale = 0;
};

// Arithmetic that leaves the range of the mantissa (about 18 digits) throws
// std::overflow_error; a division by zero throws std::domain_error.

QDebug operator<<(QDebug dbg, const Decimal &value);

Q_DECLARE_METATYPE(Decimal)
