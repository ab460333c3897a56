/*
 * Table-driven check of pinyinInitials: each Han character that has a reading becomes the
 * lowercase first letter of that reading. Latin and full-width letters, digits, marks, inner
 * blanks, emoji and Han without a reading are kept as they are, and blanks at both ends are
 * dropped.
 */
#include <QtTest>

#include "commonpack/pinyin.h"

class tst_pinyin : public QObject {
    Q_OBJECT
private slots:
    void initials_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name with Latin") << QStringLiteral("李明Tom") << QStringLiteral("lmTom");
        QTest::newRow("all Han") << QStringLiteral("图书馆") << QStringLiteral("tsg");
        QTest::newRow("letter first") << QStringLiteral("C语言") << QStringLiteral("Cyy");
        QTest::newRow("digits, marks, blank kept") << QStringLiteral("第3版 (修订)") << QStringLiteral("d3b (xd)");
        QTest::newRow("full-width letters kept") << QStringLiteral("ＡＢ书") << QStringLiteral("ＡＢs");
        QTest::newRow("outside the BMP kept") << QStringLiteral("a\U0001F600书") << QStringLiteral("a\U0001F600s");
        // U+20000 is a surrogate pair in QString yet yields a single letter, so the function steps
        // by code point, not by UTF-16 unit.
        QTest::newRow("Han outside the BMP is one character") << QStringLiteral("\U00020000a") << QStringLiteral("ha");
        QTest::newRow("Han without a reading kept whole") << QStringLiteral("\U00020BB7") << QStringLiteral("\U00020BB7");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks around left out") << QStringLiteral(" 红楼梦 ") << QStringLiteral("hlm");
        // The ideographic space counts as a blank to trim at the start, while the ordinary space
        // between characters survives, giving hl m.
        QTest::newRow("ideographic blank, tab, line break around") << QStringLiteral("\u3000红楼 梦\t\n")
                                                                   << QStringLiteral("hl m");
        QTest::newRow("publisher") << QStringLiteral("清华大学出版社") << QStringLiteral("qhdxcbs");
    }
    void initials() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(pinyinInitials(text), expected);
    }
};

QTEST_APPLESS_MAIN(tst_pinyin)
#include "tst_pinyin.moc"
