// The stored form of staff passwords: one-way form, older scrambled form.
#include "commonpack/guf_def.h"
#include "commonpack/staffpassword.h"

#include <QtTest>

class tst_staffpassword : public QObject {
    Q_OBJECT
private slots:
    void hashRoundTrip_data();
    void hashRoundTrip();
    void saltMakesEachHashDifferent();
    void legacyFormAcceptedAndFlagged_data();
    void legacyFormAcceptedAndFlagged();
    void nullAndDamagedValuesMatchNothing_data();
    void nullAndDamagedValuesMatchNothing();
};

// Data rows cover a null password, non-Latin text, quote, dollar and backslash characters, and a
// 300-character value, so the fixed stored length checked below is shown not to depend on the
// input's length.
void tst_staffpassword::hashRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("admin");
    QTest::newRow("empty") << QString();
    QTest::newRow("chinese") << QStringLiteral("图书馆密码2025");
    QTest::newRow("quotes and dollar") << QStringLiteral("a'b\"c$d\\e");
    QTest::newRow("long") << QString(300, QLatin1Char('x'));
}

void tst_staffpassword::hashRoundTrip()
{
    QFETCH(QString, password);
    const QString stored = staffPasswordHash(password);
    // Every stored form here starts with the tag "a2$" and is exactly 48 characters with no '='
    // padding, within kStaffPasswordStoredMax, even for the 300-character input.
    QVERIFY(stored.startsWith(QLatin1String("a2$")));
    QCOMPARE(stored.size(), 48);
    QVERIFY(stored.size() <= kStaffPasswordStoredMax);
    QVERIFY(!stored.contains(QLatin1Char('=')));
    QVERIFY(staffPasswordIsHashed(stored));

    // A match against a hashed value gives ok with legacy false; appending one character fails,
    // and so does a case change ("Admin" against "admin"), so the comparison is exact.
    const StaffPasswordCheck right = staffPasswordCheck(password, stored);
    QVERIFY(right.ok);
    QVERIFY(!right.legacy);

    const StaffPasswordCheck wrong = staffPasswordCheck(password + QLatin1Char('1'), stored);
    QVERIFY(!wrong.ok);
    QVERIFY(!staffPasswordCheck(QStringLiteral("Admin"), staffPasswordHash(QStringLiteral("admin"))).ok);
}

void tst_staffpassword::saltMakesEachHashDifferent()
{
    // Two hashes of the same text differ, yet each one checks, so stored values cannot be compared
    // with each other to find equal passwords.
    const QString a = staffPasswordHash(QStringLiteral("same"));
    const QString b = staffPasswordHash(QStringLiteral("same"));
    QVERIFY(a != b);
    QVERIFY(staffPasswordCheck(QStringLiteral("same"), a).ok);
    QVERIFY(staffPasswordCheck(QStringLiteral("same"), b).ok);
}

void tst_staffpassword::legacyFormAcceptedAndFlagged_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("demo2025");
    QTest::newRow("chinese") << QStringLiteral("管理员");
    QTest::newRow("empty") << QString();
}

void tst_staffpassword::legacyFormAcceptedAndFlagged()
{
    QFETCH(QString, password);
    // The older form comes from guf_decode(password, true) and must not pass
    // staffPasswordIsHashed; a match on it sets legacy, and a wrong password gets neither ok nor
    // legacy.
    const QString legacy = guf_function::guf_decode(password, true);
    QVERIFY(!staffPasswordIsHashed(legacy));

    const StaffPasswordCheck right = staffPasswordCheck(password, QVariant(legacy));
    QVERIFY(right.ok);
    QVERIFY(right.legacy);

    const StaffPasswordCheck wrong = staffPasswordCheck(password + QStringLiteral("x"), QVariant(legacy));
    QVERIFY(!wrong.ok);
    QVERIFY(!wrong.legacy);
}

void tst_staffpassword::nullAndDamagedValuesMatchNothing_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("typed");
    // Each damaged row starts from one real hash: the tag alone, its first 40 of 48 characters,
    // the last character swapped between 'A' and 'B' (so it always differs), or an extra "$" part.
    const QString good = staffPasswordHash(QStringLiteral("pw"));
    QTest::newRow("null") << QVariant() << QString();
    QTest::newRow("null, typed") << QVariant() << QStringLiteral("pw");
    QTest::newRow("tag only") << QVariant(QStringLiteral("a2$")) << QStringLiteral("pw");
    QTest::newRow("truncated") << QVariant(good.left(40)) << QStringLiteral("pw");
    QTest::newRow("digest changed")
        << QVariant(good.left(47) + (good.endsWith(QLatin1Char('A')) ? QLatin1Char('B') : QLatin1Char('A')))
        << QStringLiteral("pw");
    QTest::newRow("extra part") << QVariant(good + QStringLiteral("$AAAA")) << QStringLiteral("pw");
    // A hashed value is never taken as a scrambled text.
    QTest::newRow("hash typed as is") << QVariant(good) << good;
}

void tst_staffpassword::nullAndDamagedValuesMatchNothing()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, typed);
    // Every row, a null stored value with an empty typed text included, must fail.
    QVERIFY(!staffPasswordCheck(typed, stored).ok);
}

QTEST_GUILESS_MAIN(tst_staffpassword)
#include "tst_staffpassword.moc"
