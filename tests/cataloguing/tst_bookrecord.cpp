// The record rules without a database: trimming, the EAN value of an ISBN
// text, the required-field order, the record string with its reader, and the
// rule that decides the upload of a confirmed new record.
#include "cataloguing/bookrecord.h"

#include <QtTest>

class TestBookRecord : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an ISBN text as typed with the EAN value expected. An ISBN-10 becomes 978,
    // then its first nine digits, then a new check digit; the old check digit, X included, is
    // dropped. For 7-02-000220-X: 978702000220, weighted 1,3,1,3,… sums to 73, and 10 − 3 gives 7,
    // so 9787020002207.
    void eanValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("ean");
        // The same EAN as the plain-digit row below, so hyphens and the X check digit do not
        // change the result.
        QTest::newRow("ISBN-10 hyphens X") << "7-02-000220-X" << "9787020002207";
        QTest::newRow("ISBN-10 digits") << "7020002207" << "9787020002207";
        QTest::newRow("ISBN-10 blanks around") << " 7-5063-2344-4 " << "9787506323444";
        QTest::newRow("978 with hyphens") << "978-7-5063-2344-4" << "9787506323444";
        // Only texts starting 978 or ISBN-10s are normalised; a 979 number keeps its hyphens as
        // typed.
        QTest::newRow("979 stays as typed") << "979-10-90636-07-1" << "979-10-90636-07-1";
        QTest::newRow("ISSN stays") << "1234-5678" << "1234-5678";
        // Any of full-width bar, full-width comma, bar or comma splits the text into parts, and
        // the parts are joined again with a plain comma.
        QTest::newRow("full-width bar") << "7-02-000220-X｜978-7-5063-2344-4" << "9787020002207,9787506323444";
        QTest::newRow("full-width comma") << "7020002207，7506323444" << "9787020002207,9787506323444";
        QTest::newRow("bar") << "7020002207|9787506323444" << "9787020002207,9787506323444";
        // An empty part between two separators is dropped, not kept as an empty entry.
        QTest::newRow("empty part dropped") << "7020002207,,7506323444" << "9787020002207,9787506323444";
        // A group-separator control character from a barcode scanner, between the prefix and the
        // digits, is removed before the rules apply.
        QTest::newRow("GS of a scanner") << QStringLiteral("978\u001D7020002207") << "9787020002207";
        // Typed through a Chinese input method or pasted: widths folded, blanks
        // of every kind removed, then the same rules.
        QTest::newRow("full-width ISBN-10") << u"７０２０００２２０７"_qs << "9787020002207";
        QTest::newRow("full-width hyphens and X") << u"７－０２－０００２２０－Ｘ"_qs << "9787020002207";
        QTest::newRow("full-width ISBN-13") << u"９７８７５０６３２３４４４"_qs << "9787506323444";
        QTest::newRow("mixed widths, ideographic space") << u"978７5０6\u30003２344４"_qs << "9787506323444";
        QTest::newRow("no-break and zero-width spaces") << u"7\u00A002\u202F000220\u200BX"_qs << "9787020002207";
        QTest::newRow("full-width list") << u"７０２０００２２０７，７５０６３２３４４４"_qs
                                         << "9787020002207,9787506323444";
        // Width folding still happens for a 979 number, so the expected text is the half-width
        // form with its hyphens.
        QTest::newRow("full-width 979 folded, else as typed") << u"９７９－１０－９０６３６－０７－１"_qs
                                                              << "979-10-90636-07-1";
        // Empty input gives empty output rather than a failure.
        QTest::newRow("empty") << "" << "";
    }
    void eanValue()
    {
        QFETCH(QString, typed);
        QFETCH(QString, ean);
        QCOMPARE(bookrules::eanValue(typed), ean);
    }

    void trimAll()
    {
        // Leading and trailing blanks of every kind are stripped: ideographic space, tab, CR, LF
        // and no-break space.
        QCOMPARE(bookrules::trimAll(QStringLiteral("\u3000 书名\t\r\n\u00A0")), QStringLiteral("书名"));
        // Control characters at either end are stripped too, like the scanner's group separator.
        QCOMPARE(bookrules::trimAll(QStringLiteral("\u001D7020002207\u001E")), QStringLiteral("7020002207"));
        // Blanks inside the text are kept; only the ends are trimmed.
        QCOMPARE(bookrules::trimAll(QStringLiteral(" a\u3000b ")), QStringLiteral("a\u3000b"));
        // Text made only of blanks yields a null QString, which the comparison requires.
        QCOMPARE(bookrules::trimAll(QStringLiteral("\u3000\u3000")), QString());
    }

    void requiredOrder_data()
    {
        QTest::addColumn<QString>("isbn");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<bool>("suit");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("message");
        // With everything empty, only the first rule in the order is reported, so the ISBN message
        // wins.
        QTest::newRow("all empty") << "" << "" << "" << true << "" << "ISBN不能为空！";
        // A field holding only blanks, including an ideographic space, counts as missing.
        QTest::newRow("blank isbn") << "\u3000 " << "t" << "c" << false << "" << "ISBN不能为空！";
        QTest::newRow("title") << "1" << " " << "" << true << "" << "正题名不能为空！";
        QTest::newRow("class") << "1" << "t" << "\t" << true << "" << "分类号不能为空！";
        // The series field is required only when suit is true, and blanks there count as missing.
        QTest::newRow("series") << "1" << "t" << "c" << true << " " << "录入套装书时必须录入丛编题名！";
        // With suit false, an empty series is accepted and nothing is reported.
        QTest::newRow("no set") << "1" << "t" << "c" << false << "" << "";
        QTest::newRow("set with series") << "1" << "t" << "c" << true << "s" << "";
    }
    void requiredOrder()
    {
        QFETCH(QString, isbn);
        QFETCH(QString, title);
        QFETCH(QString, cls);
        QFETCH(bool, suit);
        QFETCH(QString, series);
        QFETCH(QString, message);
        BookRecord r;
        r[BookField::Isbn] = isbn;
        r[BookField::Ztm] = title;
        r[BookField::Flh] = cls;
        r[BookField::Cbtm] = series;
        r.suit = suit;
        const auto missing = bookrules::firstMissingRequired(r);
        // No missing field is compared as an empty message.
        QCOMPARE(missing ? missing->message : QString(), message);
    }

    void recordStringOfEmptyForm()
    {
        BookRecord r;
        r[BookField::Kb] = QStringLiteral("64开");
        r[BookField::Yz] = QStringLiteral("中文版");
        r[BookField::Wxlb] = QStringLiteral("普通图书");
        r[BookField::Zdbm] = QStringLiteral("平装");
        // Exp1 is set but must not appear in the string, because it is not among the sent keys.
        r[BookField::Exp1] = QStringLiteral("not sent");
        r.suit = true;
        const QString s = bookrules::recordString(r, QStringLiteral("ws"));
        // Every key appears in a fixed order as tab, key, tab, value, ending with a tab, even when
        // its value is empty. ean13 and py are empty here because isbn and ztm are empty.
        QCOMPARE(s, QStringLiteral("\tisbn\t\tztm\t\tftm\t\tcbtm\t\tbzz\t\tflh\t\tflm\t\tcbs\t\tcbd\t\tcbrq\t\tym\t"
                                   "\tkb\t64开\tjg\t\tyz\t中文版\twxlb\t普通图书\tzdbm\t平装\tbc\t\tjch\t\tfj\t\tztc\t"
                                   "\tfz\t\tzy\t\tean13\t\tusername\tws\tpy\t\t"));
    }

    void recordStringValues()
    {
        BookRecord r;
        // A full-width bar in isbn should come out as a comma in both isbn and ean13.
        r[BookField::Isbn] = QStringLiteral("7020002207｜7506323444");
        r[BookField::Ztm] = QStringLiteral("C语言\t程序");
        r[BookField::Zy] = QStringLiteral("第一行\n第二行");
        const QString s = bookrules::recordString(r, QStringLiteral("u"));
        // A tab inside a value becomes a space, so it cannot split a pair; a newline is kept, as
        // the next check shows.
        QVERIFY(s.startsWith(QStringLiteral("\tisbn\t7020002207,7506323444\tztm\tC语言 程序\t")));
        QVERIFY(s.contains(QStringLiteral("\tzy\t第一行\n第二行\t")));
        // ean13 is computed from isbn, and py is computed from ztm, here "Cyy cx".
        QVERIFY(s.endsWith(QStringLiteral("\tean13\t9787020002207,9787506323444\tusername\tu\tpy\tCyy cx\t")));
        // Every value reads back.
        QCOMPARE(bookrules::recordValue(s, QStringLiteral("ztm")), QStringLiteral("C语言 程序"));
        QCOMPARE(bookrules::recordValue(s, QStringLiteral("py")), QStringLiteral("Cyy cx"));
    }

    void recordValue_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("trimmed") << "\tztm\t  书名 \tcbs\t人民\t" << "ztm" << "书名";
        QTest::newRow("second") << "\tztm\t书名\tcbs\t人民\t" << "cbs" << "人民";
        // A value counts only when a closing tab follows it, so a last value without a final tab
        // reads as empty.
        QTest::newRow("last without final tab") << "\tztm\t书名\tcbs\t人民" << "cbs" << "";
        QTest::newRow("missing key") << "\tztm\t书名\t" << "bzz" << "";
        QTest::newRow("empty record") << "" << "ztm" << "";
        QTest::newRow("empty key") << "\tztm\t书名\t" << "" << "";
        // Keys are matched only at key positions. The first "cbs" here is ztm's value, so the
        // second pair supplies 人民.
        QTest::newRow("value equal to a key name") << "\tztm\tcbs\tcbs\t人民\t" << "cbs" << "人民";
        // When "cbs" appears only as a value, the key is absent and the result is empty.
        QTest::newRow("value equal to a key name 2") << "\tztm\tcbs\tbzz\t张三\t" << "cbs" << "";
        QTest::newRow("empty value") << "\tztm\t\tcbs\t人民\t" << "ztm" << "";
        // Keys outside the record-string set, such as 000 and tbid in preview replies, are read
        // the same way.
        QTest::newRow("preview keys") << "\t000\t12\ttbid\t3\tztm\tT\t" << "tbid" << "3";
    }
    void recordValue()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(bookrules::recordValue(record, key), value);
    }

    void uploadDecision_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("internet");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("upload");
        // The record string as it is now. A snapshot equal to it means the fetched record was not
        // edited.
        const QString now = QStringLiteral("\tisbn\t1\t");
        QTest::newRow("both boxes off") << false << false << true << QString() << false;
        QTest::newRow("no login") << true << true << false << QString() << false;
        // A record fetched from the service and left unchanged is not uploaded again.
        QTest::newRow("fetched unchanged") << true << false << true << now << false;
        QTest::newRow("fetched then changed") << true << false << true << QStringLiteral("\tisbn\t2\t") << true;
        QTest::newRow("typed, remote box") << true << false << true << QString() << true;
        // Either box is enough, when logged in and with no snapshot to compare against.
        QTest::newRow("typed, outside box") << false << true << true << QString() << true;
    }
    void uploadDecision()
    {
        QFETCH(bool, remote);
        QFETCH(bool, internet);
        QFETCH(bool, login);
        QFETCH(QString, snapshot);
        QFETCH(bool, upload);
        // The current string is always "\tisbn\t1\t", so each row's snapshot decides on its own
        // whether there is a change.
        QCOMPARE(bookrules::shouldUpload(remote, internet, login, QStringLiteral("\tisbn\t1\t"), snapshot), upload);
    }
};

QTEST_MAIN(TestBookRecord)
#include "tst_bookrecord.moc"
