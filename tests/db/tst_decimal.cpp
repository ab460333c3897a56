/*
 * Tests a fixed-point Decimal type: arithmetic whose printed places follow its operands, rounding
 * half away from zero, strict text parsing, comparison by value regardless of trailing zeros, and
 * its registration as a QVariant type with conversions and ordering. Data-driven slots pair a
 * _data function that fills rows with a test that reads them through QFETCH. Arithmetic rows are
 * computed while the table is built, so only their printed text is compared later.
 */
#include "commonpack/decimal.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

class tst_decimal : public QObject {
    Q_OBJECT
private slots:
    void arithmetic_data();
    void arithmetic();
    void rounding_data();
    void rounding();
    void parse_data();
    void parse();
    void comparison();
    void variant();
    void variantConversions_data();
    void variantConversions();
    void variantIntoDecimal();
    void variantSorting();
    void errors();
};

// Turns a literal into a Decimal; an invalid literal stops the whole run through qFatal, so a typo
// in test data cannot pass as an empty optional.
static Decimal d(const char *text)
{
    const auto v = Decimal::parse(QString::fromLatin1(text));
    if (!v)
        qFatal("bad literal %s", text);
    return *v;
}

void tst_decimal::arithmetic_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected");
    // Rows compare printed text, so places count: 0.10 × 3 prints 0.30, not 0.3, and -1.5 × -2
    // prints 3.0, with the places of both factors added (1 + 0).
    QTest::newRow("0.10 x 3") << (d("0.10") * 3).toString() << "0.30";
    // 0.30 × 85 is 25.50; dividing by 100 then grows to three places to keep the exact 0.255,
    // while 1.00 / 4 stays at two.
    QTest::newRow("0.30 x 85 / 100") << (d("0.30") * 85).dividedBy(100).toString() << "0.255";
    QTest::newRow("1.00 / 4 keeps places") << d("1.00").dividedBy(4).toString() << "0.25";
    QTest::newRow("3.00 / 3") << d("3.00").dividedBy(3).toString() << "1.00";
    // With no places to keep and a quotient that never ends, the expected text shows ten places.
    QTest::newRow("1 / 3 at 10 places") << Decimal(1).dividedBy(3).toString() << "0.3333333333";
    // The second argument fixes the places: 0.666… becomes 0.67, and for -2 the same digits round
    // away from zero to -0.67.
    QTest::newRow("2 / 3 rounds up") << Decimal(2).dividedBy(3, 2).toString() << "0.67";
    QTest::newRow("-2 / 3 rounds away") << Decimal(-2).dividedBy(3, 2).toString() << "-0.67";
    QTest::newRow("sum aligns places") << (d("1.5") + d("0.25")).toString() << "1.75";
    QTest::newRow("difference negative") << (d("0.10") - d("0.35")).toString() << "-0.25";
    QTest::newRow("small negative") << (-d("0.05")).toString() << "-0.05";
    QTest::newRow("negative times negative") << (d("-1.5") * d("-2")).toString() << "3.0";
    QTest::newRow("whole") << Decimal(42).toString() << "42";
    QTest::newRow("zero with places") << (d("0.00") * 7).toString() << "0.00";
    // The lambda is called at once so the compound operators fit one row: 0.10 + 0.20 = 0.30, then
    // minus 0.05 gives 0.25.
    QTest::newRow("compound +=") << [] { Decimal a = d("0.10"); a += d("0.20"); a -= d("0.05"); return a.toString(); }() << "0.25";
    QTest::newRow("large money") << (d("99999999.99") * 1000).toString() << "99999999990.00";
}

void tst_decimal::arithmetic()
{
    QFETCH(QString, result);
    QFETCH(QString, expected);
    QCOMPARE(result, expected);
}

void tst_decimal::rounding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("expected");
    // Halves go away from zero on both signs; "9.995" carries into a new digit, and "-0.001"
    // becomes "0.00" with no minus sign.
    QTest::newRow("half up") << "0.255" << 2 << "0.26";
    QTest::newRow("half away negative") << "-0.255" << 2 << "-0.26";
    QTest::newRow("below half") << "0.254" << 2 << "0.25";
    QTest::newRow("negative below half") << "-0.254" << 2 << "-0.25";
    QTest::newRow("to whole") << "2.5" << 0 << "3";
    QTest::newRow("negative to whole") << "-2.5" << 0 << "-3";
    QTest::newRow("pads places") << "1.5" << 2 << "1.50";
    QTest::newRow("carry") << "9.995" << 2 << "10.00";
    QTest::newRow("tiny negative to zero") << "-0.001" << 2 << "0.00";
}

void tst_decimal::rounding()
{
    QFETCH(QString, value);
    QFETCH(int, places);
    QFETCH(QString, expected);
    // toString(places) and rounded(places) must agree, so printing at fewer places and rounding
    // first give the same text.
    QCOMPARE(d(value.toLatin1().constData()).toString(places), expected);
    QCOMPARE(d(value.toLatin1().constData()).rounded(places).toString(), expected);
}

void tst_decimal::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("printed");
    // A sign, digits and an optional point followed by at least one digit are accepted; ".5" may
    // drop the leading digit, but "1." is refused, as are exponents, separators, spaces and a
    // 24-digit value.
    QTest::newRow("whole") << "12" << true << "12";
    QTest::newRow("negative") << "-0.255" << true << "-0.255";
    QTest::newRow("plus") << "+3.10" << true << "3.10";
    QTest::newRow("no leading digit") << ".5" << true << "0.5";
    QTest::newRow("database text") << "1234.50" << true << "1234.50";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("sign only") << "-" << false << "";
    QTest::newRow("point only") << "." << false << "";
    QTest::newRow("trailing point") << "1." << false << "";
    QTest::newRow("two points") << "1.2.3" << false << "";
    QTest::newRow("exponent") << "1e5" << false << "";
    QTest::newRow("separator") << "1,000" << false << "";
    QTest::newRow("spaces") << " 1" << false << "";
    QTest::newRow("letters") << "abc" << false << "";
    QTest::newRow("double sign") << "--1" << false << "";
    QTest::newRow("too long") << "123456789012345678901234" << false << "";
}

void tst_decimal::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, printed);
    const auto v = Decimal::parse(text);
    QCOMPARE(v.has_value(), ok);
    // Where parse refuses text, fromString gives zero instead of failing.
    if (ok)
        QCOMPARE(v->toString(), printed);
    else
        QVERIFY(Decimal::fromString(text).isZero());
}

void tst_decimal::comparison()
{
    // Equality and order go by value, so 1.0 equals 1.00 and 5 is at least 5.000.
    QVERIFY(d("1.0") == d("1.00"));
    QVERIFY(d("0.1") < d("0.25"));
    QVERIFY(d("-1") < d("-0.5"));
    QVERIFY(d("2") > Decimal(1));
    QVERIFY(d("0.00").isZero());
    QVERIFY(d("-0.01").isNegative());
    QVERIFY(d("5") >= d("5.000"));
}

void tst_decimal::variant()
{
    const QVariant a = QVariant::fromValue(d("0.30"));
    const QVariant b = QVariant::fromValue(d("0.30"));
    const QVariant c = QVariant::fromValue(d("0.31"));
    QCOMPARE(a.toString(), QStringLiteral("0.30"));
    QVERIFY(a == b);
    QVERIFY(a != c);
    QCOMPARE(a.value<Decimal>().toString(), QStringLiteral("0.30"));
    QString printed;
    QDebug(&printed) << a.value<Decimal>();
    QVERIFY(printed.contains(QStringLiteral("0.30")));
    // The type is registered under the name "Decimal", and QVariant equality and QDebug streaming
    // use its value and text.
    QCOMPARE(QMetaType::fromName("Decimal"), QMetaType::fromType<Decimal>());
}

void tst_decimal::variantConversions_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<bool>("wholeOk");
    QTest::addColumn<qlonglong>("asWhole");
    // toBool is false only for a zero value; a whole conversion succeeds only when the fraction is
    // zero, so "7.00" gives 7 while "12.50" is refused with 0.
    QTest::newRow("money") << "12.50" << 12.5 << true << false << 0LL;
    QTest::newRow("small fee") << "0.05" << 0.05 << true << false << 0LL;
    QTest::newRow("negative") << "-3.25" << -3.25 << true << false << 0LL;
    QTest::newRow("zero with places") << "0.00" << 0.0 << false << true << 0LL;
    QTest::newRow("whole with places") << "7.00" << 7.0 << true << true << 7LL;
    QTest::newRow("sum of a count") << "300" << 300.0 << true << true << 300LL;
    QTest::newRow("negative whole") << "-2" << -2.0 << true << true << -2LL;
}

void tst_decimal::variantConversions()
{
    QFETCH(QString, value);
    QFETCH(double, asDouble);
    QFETCH(bool, asBool);
    QFETCH(bool, wholeOk);
    QFETCH(qlonglong, asWhole);
    const QVariant v = QVariant::fromValue(d(value.toLatin1().constData()));
    QCOMPARE(v.toString(), value);
    bool ok = false;
    QCOMPARE(v.toDouble(&ok), asDouble);
    QVERIFY(ok);
    QVERIFY(v.canConvert<double>());
    QCOMPARE(v.toBool(), asBool);
    if (!wholeOk) {
        // ignoreMessage also makes each refused conversion required to log its warning; a missing
        // warning fails the row.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be converted to qlonglong")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be converted to int")));
    }
    QCOMPARE(v.toLongLong(&ok), asWhole);
    QCOMPARE(ok, wholeOk);
    // int(asWhole) is 0 on refused rows, matching the refused toInt.
    QCOMPARE(v.toInt(&ok), int(asWhole));
    QCOMPARE(ok, wholeOk);
}

void tst_decimal::variantIntoDecimal()
{
    QCOMPARE(QVariant(qlonglong(42)).value<Decimal>(), Decimal(42));
    QCOMPARE(QVariant(7).value<Decimal>(), Decimal(7));
    // Text with a leading space converts here even though parse refuses " 1"; a comma is refused,
    // so convert returns false.
    QCOMPARE(QVariant(QStringLiteral(" 1.50")).value<Decimal>().toString(), QStringLiteral("1.50"));
    QVariant bad(QStringLiteral("1,50"));
    QVERIFY(!bad.convert(QMetaType::fromType<Decimal>()));
    // Out of range of int: refused, not cut.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be converted to int")));
    bool ok = true;
    // 5000000000 lies outside int, so toInt gives 0 with ok false instead of a cut value; -1 into
    // unsigned is refused the same way.
    QCOMPARE(QVariant::fromValue(Decimal(5000000000LL)).toInt(&ok), 0);
    QVERIFY(!ok);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be converted to qulonglong")));
    QCOMPARE(QVariant::fromValue(Decimal(-1)).toULongLong(&ok), 0ULL);
    QVERIFY(!ok);
}

void tst_decimal::variantSorting()
{
    // Lists sort money by value, not by text ("10.00" after "9.50").
    QVariantList values{QVariant::fromValue(d("10.00")), QVariant::fromValue(d("9.50")),
                        QVariant::fromValue(d("-0.05")), QVariant::fromValue(d("9.5"))};
    // Sorting goes through QVariant::compare; 9.50 and 9.5 compare equivalent, and the stable sort
    // keeps them in their input order.
    std::stable_sort(values.begin(), values.end(), [](const QVariant &a, const QVariant &b) {
        return QVariant::compare(a, b) == QPartialOrdering::Less;
    });
    QStringList texts;
    for (const QVariant &v : values)
        texts << v.toString();
    QCOMPARE(texts, (QStringList{"-0.05", "9.50", "9.5", "10.00"}));
    QCOMPARE(QVariant::compare(QVariant::fromValue(d("9.50")), QVariant::fromValue(d("9.5"))), QPartialOrdering::Equivalent);
}

void tst_decimal::errors()
{
    // Division by zero throws domain_error, while a sum or product past the qint64 maximum throws
    // overflow_error.
    QVERIFY_THROWS_EXCEPTION(std::domain_error, Decimal(1).dividedBy(0));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, Decimal(std::numeric_limits<qint64>::max()) + Decimal(1));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, Decimal(std::numeric_limits<qint64>::max()) * Decimal(2));
}

// No QCoreApplication is created, since no slot here needs one.
QTEST_APPLESS_MAIN(tst_decimal)
#include "tst_decimal.moc"
