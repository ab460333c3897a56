// Shared helpers: ISBN/ISSN to EAN-13, the value scrambler, style sheets,
// centring and the error log.
#include "capture_stdout.h"
#include "commonpack/guf_def.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>
#include <QWidget>

#include <stdexcept>
#include <thread>
#include <vector>

class tst_guf_def : public QObject {
    Q_OBJECT

private:
    static QChar separatorOf(const QString &scrambled) {
        for (QChar c : scrambled)
            if (!(c >= u'0' && c <= u'9'))
                return c;
        return QChar();
    }

private slots:
    void isbn10_to_ean13_data();
    void isbn10_to_ean13();
    void isbn10_to_ean13_more_data();
    void isbn10_to_ean13_more();
    void checksum_data();
    void checksum();

    void scramble_roundTrip_data();
    void scramble_roundTrip();
    void scramble_everyCharacterGivesSixOrMore();
    void scramble_deterministicAndDistinct();
    void scramble_emptyAndNull();
    void scramble_limitOf50000();
    void unscramble_malformed_data();
    void unscramble_malformed();

    void setQss();
    void centerOnLinux();
    void osName();
    void logErr_lineFormat();
    void logErr_wholeLinesFromThreads();
};

void tst_guf_def::isbn10_to_ean13_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("asIsbn");
    QTest::addColumn<QString>("expected");

    QTest::newRow("hyphenated isbn-10") << "7-5442-5399-7" << true << "9787544253994";
    QTest::newRow("plain with blanks around") << "  7544253997  " << true << "9787544253994";
    QTest::newRow("ideographic spaces and tab around") << "\u3000\t7544253997\u3000" << true << "9787544253994";
    // The old check digit is thrown away and a new one computed, so a wrong last digit gives the
    // same result as the right one. For "7544253997": 978754425399 has weight-1 digits
    // 9+8+5+4+5+9=40 and weight-3 digits (7+7+4+2+3+9)*3=96, so 136 and check 10-6=4.
    QTest::newRow("wrong check digit is not verified") << "7544253990" << true << "9787544253994";
    QTest::newRow("upper-case X check") << "754425399X" << true << "9787544253994";
    QTest::newRow("known isbn") << "0-306-40615-2" << true << "9780306406157";
    QTest::newRow("X is the real check") << "123456789X" << true << "9781234567897";
    // Only an upper-case X counts as the ten check; with a lower-case x the input is no code and
    // comes back unchanged.
    QTest::newRow("lower-case x is no isbn") << "754425399x" << true << "754425399x";
    QTest::newRow("inner blanks and group separator removed") << "7 5442\u001D5399 7" << true << "9787544253994";
    QTest::newRow("full-width digits folded") << u"７５４４２５３９９７"_qs << true << "9787544253994";
    // An ISBN-13 starting 978 keeps its own last digit (1 here, where the computed check would be
    // 4); only the hyphens go.
    QTest::newRow("isbn-13 978 hyphens dropped, check unverified") << "978-7-5442-5399-1" << true << "9787544253991";
    // A 979 code is returned exactly as typed, hyphens included, unlike the 978 case above.
    QTest::newRow("isbn-13 979 comes back as typed") << "979-10-90636-07-1" << true << "979-10-90636-07-1";
    QTest::newRow("977 code is no isbn") << "977-1673-853-00-2" << true << "977-1673-853-00-2";
    QTest::newRow("nine digits") << "754425399" << true << "754425399";
    QTest::newRow("eleven digits") << "75442539977" << true << "75442539977";
    // Dashes pasted from documents are hyphens like the ASCII one.
    QTest::newRow("hyphen U+2010") << u"7\u20105442\u20105399\u20107"_qs << true << "9787544253994";
    QTest::newRow("non-breaking hyphen U+2011") << u"7\u20115442\u20115399\u20117"_qs << true << "9787544253994";
    QTest::newRow("figure dash U+2012") << u"7\u20125442\u20125399\u20127"_qs << true << "9787544253994";
    QTest::newRow("en dash U+2013") << u"7–5442–5399–7"_qs << true << "9787544253994";
    QTest::newRow("em dash U+2014") << u"7—5442—5399—7"_qs << true << "9787544253994";
    QTest::newRow("horizontal bar U+2015") << u"978\u20157\u20155442\u20155399\u20151"_qs << true << "9787544253991";
    QTest::newRow("minus sign U+2212") << u"7\u22125442\u22125399\u22127"_qs << true << "9787544253994";
    QTest::newRow("full-width hyphen") << u"7－5442－5399－7"_qs << true << "9787544253994";
    QTest::newRow("issn with en dash") << u"1673–8535"_qs << false << "9771673853002";
    QTest::newRow("dashes of no code stay") << u"979–10–90636–07–1"_qs << true << u"979–10–90636–07–1"_qs;
    // U+2E3A is not among the folded dashes, so the whole input counts as no code and is returned
    // untouched.
    QTest::newRow("other dash U+2E3A is no hyphen") << u"7\u2E3A5442\u2E3A5399\u2E3A7"_qs << true
                                                   << u"7\u2E3A5442\u2E3A5399\u2E3A7"_qs;
    QTest::newRow("inner tab removed") << "754425\t3997" << true << "9787544253994";
    QTest::newRow("letter inside") << "75442A3997" << true << "75442A3997";
    QTest::newRow("empty") << "" << true << "";
    // Trimming happens before the test for a code, so blanks alone give an empty string rather
    // than the input.
    QTest::newRow("blanks only") << "   " << true << "";

    // An ISSN becomes 977, its first seven digits, "00" and a fresh check digit: 977 1673853 00
    // then 2.
    QTest::newRow("issn") << "1673-8535" << false << "9771673853002";
    QTest::newRow("issn with X") << "0317-847X" << false << "9770317847001";
    QTest::newRow("issn wrong check unverified") << "1673-8530" << false << "9771673853002";
    QTest::newRow("issn lower-case x") << "0317-847x" << false << "0317-847x";
    QTest::newRow("issn full-width check digit folded") << u"1673853５"_qs << false << "9771673853002";
    QTest::newRow("issn 977 ean hyphens dropped") << "977-1673-853-00-9" << false << "9771673853009";
    // With asIsbn false a ten-digit ISBN is not accepted, and with true an ISSN is not, so the
    // flag picks exactly one form.
    QTest::newRow("isbn-10 is no issn") << "7544253997" << false << "7544253997";
    QTest::newRow("issn is no isbn") << "1673-8535" << true << "1673-8535";
}

void tst_guf_def::isbn10_to_ean13() {
    QFETCH(QString, input);
    QFETCH(bool, asIsbn);
    QFETCH(QString, expected);
    QCOMPARE(guf_function::isbn10_to_ean13(input, asIsbn), expected);
}

// Each piece is trimmed and converted on its own, blank pieces are dropped, and the rest are
// joined again with the same separator, which may be longer than one character.
void tst_guf_def::isbn10_to_ean13_more_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two codes") << "7-5442-5399-7,0-306-40615-2" << "," << "9787544253994,9780306406157";
    QTest::newRow("empty piece dropped") << "7544253997,,0306406152" << "," << "9787544253994,9780306406157";
    QTest::newRow("blank pieces dropped") << " , 7544253997 ,  " << "," << "9787544253994";
    // "abc" and "979-1-2" are no codes and stay as typed, though the blank before the second piece
    // is trimmed off.
    QTest::newRow("no isbn kept as typed") << "abc, 979-1-2" << "," << "abc,979-1-2";
    QTest::newRow("other separator") << "7544253997;0306406152" << ";" << "9787544253994;9780306406157";
    QTest::newRow("multi-character separator") << "7544253997||0306406152" << "||" << "9787544253994||9780306406157";
    QTest::newRow("empty") << "" << "," << "";
}

void tst_guf_def::isbn10_to_ean13_more() {
    QFETCH(QString, input);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    QCOMPARE(guf_function::isbn10_to_ean13_more(input, true, separator), expected);
}

// Only a string of exactly twelve digits (full-width ones folded) gets a check digit; any other
// length or a letter gives an empty string.
void tst_guf_def::checksum_data() {
    QTest::addColumn<QString>("ean");
    QTest::addColumn<QString>("expected");
    QTest::newRow("978 prefix") << "978754425399" << "4";
    QTest::newRow("known") << "978030640615" << "7";
    // All zeros sum to 0, and the check comes out 0 rather than 10.
    QTest::newRow("check 0") << "000000000000" << "0";
    // 977031784700: weight-1 digits 9+7+3+7+4+0=30, weight-3 digits (7+0+1+8+7+0)*3=69, total 99,
    // check 10-9=1, which matches the "issn with X" row.
    QTest::newRow("issn") << "977031784700" << "1";
    QTest::newRow("full-width digits") << u"９７８０３０６４０６１５"_qs << "7";
    QTest::newRow("eleven digits") << "97803064061" << "";
    QTest::newRow("thirteen digits") << "9780306406157" << "";
    QTest::newRow("letter") << "97803064061A" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_guf_def::checksum() {
    QFETCH(QString, ean);
    QFETCH(QString, expected);
    QCOMPARE(guf_function::calculate_ean13_checksum(ean), expected);
}

// The rows cover one-character inputs, a NUL, a control character like the separator, text outside
// the BMP stored as surrogate pairs, and a 2400-character text.
void tst_guf_def::scramble_roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("one letter") << "a";
    QTest::newRow("one digit") << "1";
    QTest::newRow("NUL character") << QString(QChar(0));
    QTest::newRow("separator-like control") << QString(QChar(0x1F));
    QTest::newRow("port") << "1433";
    QTest::newRow("host name") << "db-01.library.example.invalid";
    QTest::newRow("password with symbols") << "p@ss w0rd!\"'\\%";
    QTest::newRow("chinese") << u"图书馆自动化管理系统"_qs;
    QTest::newRow("one chinese") << u"书"_qs;
    QTest::newRow("outside bmp") << u"😀"_qs;
    QTest::newRow("mixed outside bmp") << u"a𠀋b😀中\U0010FFFF"_qs;
    QTest::newRow("line breaks and tabs") << "a\nb\tc\r\n";
    QTest::newRow("long text") << QString(u"长文本abc"_qs).repeated(400);
}

// guf_decode scrambles when its flag is true and unscrambles when it is false.
void tst_guf_def::scramble_roundTrip() {
    QFETCH(QString, text);
    const QString scrambled = guf_function::guf_decode(text, true);
    QVERIFY(scrambled.size() >= 6);
    QVERIFY(scrambled != text);
    // Decimal digits and exactly one control character, the separator.
    const QChar sep = separatorOf(scrambled);
    QVERIFY(sep.category() == QChar::Other_Control);
    // A count of exactly one also fails when separatorOf found no non-digit, since the null QChar
    // then does not occur in the text.
    QCOMPARE(scrambled.count(sep), 1);
    for (QChar c : scrambled)
        QVERIFY(c == sep || (c >= u'0' && c <= u'9'));
    QCOMPARE(guf_function::guf_decode(scrambled, false), text);
}

void tst_guf_def::scramble_everyCharacterGivesSixOrMore() {
    // Every single code point scrambles to a form that unscrambles again: no
    // short form that would read back as nothing.
    int checked = 0;
    // Every code point below 0x30000 is tried, then only every 97th one above it. This keeps the
    // run short while still reaching U+10FFFF's plane.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x30000 ? 1 : 97)) {
        // Surrogate code points are skipped because they cannot stand alone as a character.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QString text = cp > 0xFFFF ? QString(QChar(QChar::highSurrogate(cp))) + QChar(QChar::lowSurrogate(cp))
                                         : QString(QChar(char16_t(cp)));
        const QString scrambled = guf_function::guf_decode(text, true);
        if (scrambled.size() < 6)
            QFAIL(qPrintable(QStringLiteral("U+%1 scrambles to %2 characters").arg(uint(cp), 0, 16).arg(scrambled.size())));
        if (guf_function::guf_decode(scrambled, false) != text)
            QFAIL(qPrintable(QStringLiteral("U+%1 does not round-trip").arg(uint(cp), 0, 16)));
        ++checked;
    }
    // A byte-order mark at the start of the text must also survive the round trip together with
    // what follows it.
    const QString bomFirst = QString(QChar(0xFEFF)) + QStringLiteral("x");
    QCOMPARE(guf_function::guf_decode(guf_function::guf_decode(bomFirst, true), false), bomFirst);
    // 0x30000 values minus 2048 surrogates gives 194560, plus about 9459 sampled higher ones, so
    // just over 204000 checks are expected.
    QVERIFY(checked > 200000);
}

// Equal inputs must scramble to equal output, so the scramble has no random part, and one changed
// letter or case must change the output.
void tst_guf_def::scramble_deterministicAndDistinct() {
    const QString a1 = guf_function::guf_decode(QStringLiteral("admin"), true);
    const QString a2 = guf_function::guf_decode(QStringLiteral("admin"), true);
    QCOMPARE(a1, a2);
    QVERIFY(a1 != guf_function::guf_decode(QStringLiteral("admim"), true));
    QVERIFY(a1 != guf_function::guf_decode(QStringLiteral("Admin"), true));
    QVERIFY(guf_function::guf_decode(QStringLiteral("1433"), true)
            != guf_function::guf_decode(QStringLiteral("3306"), true));
}

// A null input stays null and an empty one stays empty in both directions, instead of being
// scrambled into a six-character form.
void tst_guf_def::scramble_emptyAndNull() {
    QCOMPARE(guf_function::guf_decode(QString(), true), QString());
    QVERIFY(guf_function::guf_decode(QString(), true).isNull());
    QVERIFY(guf_function::guf_decode(QString(), false).isNull());
    QCOMPARE(guf_function::guf_decode(QStringLiteral(""), true), QStringLiteral(""));
    QCOMPARE(guf_function::guf_decode(QStringLiteral(""), false), QStringLiteral(""));
}

void tst_guf_def::scramble_limitOf50000() {
    // Find the longest run of 'a' whose scrambled form stays below 50000.
    auto lengthFor = [](int n) { return guf_function::guf_decode(QString(n, u'a'), true).size(); };
    // Binary search keeps lengthFor(lo) below 50000 and lengthFor(hi) at or above it; it ends with
    // hi == lo + 1.
    int lo = 1, hi = 20000;
    QVERIFY(lengthFor(hi) >= 50000);
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (lengthFor(mid) < 50000 ? lo : hi) = mid;
    }
    const QString below = QString(lo, u'a');
    const QString scrambledBelow = guf_function::guf_decode(below, true);
    QVERIFY(scrambledBelow.size() < 50000);
    // The longest accepted run must come within 100 characters of the 50000 limit, so the boundary
    // is tight.
    QVERIFY(scrambledBelow.size() > 49900);
    QCOMPARE(guf_function::guf_decode(scrambledBelow, false), below);

    // Past the limit the body is left unreordered (it starts with the length
    // field) and cannot be unscrambled.
    const QString above = QString(hi, u'a');
    const QString scrambledAbove = guf_function::guf_decode(above, true);
    QVERIFY(scrambledAbove.size() >= 50000);
    // The over-long output starts with the length field, which is 13 times the number of
    // characters for this all-'a' text.
    QVERIFY(scrambledAbove.startsWith(QString::number(qint64(hi) * 13)));
    // The unscramble of an over-long form must return an empty result without printing the format
    // error, unlike the malformed inputs below.
    QString log = captureStdout([&] { QCOMPARE(guf_function::guf_decode(scrambledAbove, false), QString()); });
    QVERIFY(log.isEmpty()); // too long: not even tried
}

// Malformed inputs are made from a real scramble of "library": the separator replaced by a digit,
// every digit replaced by a letter, or every digit made 9 so the length field points past the end
// of the text.
void tst_guf_def::unscramble_malformed_data() {
    const QString valid = guf_function::guf_decode(QStringLiteral("library"), true);
    const QChar sep = separatorOf(valid);
    QString noSeparator = valid;
    noSeparator.replace(sep, QLatin1Char('5'));
    QString lettersForDigits = valid;
    for (QChar &c : lettersForDigits)
        if (c != sep)
            c = u'a';
    QString nines = valid;
    for (QChar &c : nines)
        if (c != sep)
            c = u'9';

    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("logged");
    QTest::newRow("host name typed by hand") << "db.example.com" << true;
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("ip address") << "192.168.10.20" << true;
    QTest::newRow("plain port") << "143399" << true;
    // Inputs shorter than six characters are refused without any log line; six or more that fail
    // to parse print the format error.
    QTest::newRow("five characters") << "12345" << false;
    QTest::newRow("one character") << "7" << false;
    QTest::newRow("separator replaced by a digit") << noSeparator << true;
    QTest::newRow("letters for digits") << lettersForDigits << true;
    QTest::newRow("length field beyond the text") << nines << true;
    QTest::newRow("separators only") << QString(12, sep) << true;
}

void tst_guf_def::unscramble_malformed() {
    QFETCH(QString, input);
    QFETCH(bool, logged);
    // Starting from a non-empty value shows that the call really replaced the result with an empty
    // string.
    QString result = QStringLiteral("unset");
    const QString log = captureStdout([&] { result = guf_function::guf_decode(input, false); });
    QCOMPARE(result, QString());
    QCOMPARE(log.contains(QStringLiteral("guf_decode解码执行有问题，格式不对！")), logged);
}

void tst_guf_def::setQss() {
    QWidget w;
    w.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    // A resource path that does not open leaves the widget's existing style sheet in place.
    guf_function::set_Qss_UI(&w, QStringLiteral(":/resqss/themes/no_such_sheet.qss"));
    QCOMPARE(w.styleSheet(), QStringLiteral("QWidget { color: red; }"));

    // Without a path the light theme from the resources is applied, compared byte for byte with
    // the file.
    guf_function::set_Qss_UI(&w);
    QFile f(QStringLiteral(":/resqss/themes/style01_light.qss"));
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(w.styleSheet(), QString::fromUtf8(f.readAll()));
    QVERIFY(w.styleSheet().contains(QStringLiteral("#5b7ef2")));

    // A null widget must be accepted without a crash.
    guf_function::set_Qss_UI(nullptr); // no widget: nothing happens
}

void tst_guf_def::centerOnLinux() {
    QWidget w;
    w.resize(301, 101);
    w.move(3, 4);
    guf_function::center(&w);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
#if defined(Q_OS_LINUX)
    // Integer division decides the position: on a 1920x1080 screen the 301x101 widget goes to
    // ((1920-301)/2, (1080-101)/2) = (809, 489).
    QCOMPARE(w.pos(), QPoint((screen.width() - 301) / 2, (screen.height() - 101) / 2));
#else
    // On other systems center leaves the widget where it was.
    QCOMPARE(w.pos(), QPoint(3, 4));
#endif
    guf_function::center(nullptr);
}

void tst_guf_def::osName() {
#if defined(Q_OS_LINUX)
    QCOMPARE(guf_function::get_os_name(), QStringLiteral("linux"));
#endif
    // Whatever the platform, the name must be one of these four lower-case values.
    QVERIFY(QStringList({"windows", "macos", "linux", "unknown"}).contains(guf_function::get_os_name()));
}

void tst_guf_def::logErr_lineFormat() {
    const QString out = captureStdout([] {
        // Arguments of mixed types, including an exception whose what() text is printed, are
        // joined with ", " inside parentheses after the timestamp.
        guf_function::logErr("配置文件修改失败", std::runtime_error("disk full"), 42, QStringLiteral("中文"));
        guf_function::logErr("only");
        // logfile writes nothing to stdout, so only two lines are expected.
        guf_function::logfile("trace", 1, 2); // writes nothing
    });
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    QVERIFY(stamp.match(lines[0]).hasMatch());
    // The timestamp "yyyy-MM-dd hh:mm:ss " is 20 characters, so mid(20) leaves just the bracketed
    // arguments.
    QCOMPARE(lines[0].mid(20), QStringLiteral("(配置文件修改失败, disk full, 42, 中文)"));
    QCOMPARE(lines[1].mid(20), QStringLiteral("(only)"));
}

// Eight threads each log 200 long lines at the same time. The line count and the full-line pattern
// fail if two records share a line or one record is split across lines.
void tst_guf_def::logErr_wholeLinesFromThreads() {
    const QString payload = QString(300, u'长');
    const QString out = captureStdout([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t, &payload] {
                for (int i = 0; i < 200; ++i)
                    guf_function::logErr(t, payload, i);
            });
        for (auto &th : threads)
            th.join();
    });
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 8 * 200);
    const QRegularExpression whole(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\(\\d, 长{300}, \\d+\\)$"));
    for (const QString &line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line.left(80)));
}

// QTEST_MAIN sets up the application object needed here, since the tests create widgets and read
// the primary screen.
QTEST_MAIN(tst_guf_def)
#include "tst_guf_def.moc"
