// The shared entry pieces through real widgets, without a server: text fields
// limited to their column and free of control characters (typed and pasted),
// key folding, number fields that take exactly what was typed or refuse it,
// and stored values written back unchanged.
#include "commonpack/connecttype.h"
#include "commonpack/keyfold.h"
#include "commonpack/workdate.h"
#include "widgets/clickselects.h"
#include "widgets/entryfield.h"
#include "widgets/numberentry.h"
#include "widgets/storedvalues.h"
#include "typing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <QtTest>

namespace {

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units

// A database object of the given server type; nothing is connected.
std::unique_ptr<MSSQL> server(const char *type)
{
    QVariantMap section;
    section.insert(QStringLiteral("DbServerVersion"), QString());
    for (const char *k : {"dbHost", "dbPort", "dbUser", "dbPwd", "dbName"})
        section.insert(QLatin1String(k), QString());
    QVariantMap doc;
    doc.insert(QStringLiteral("DbServerType"), QString::fromLatin1(type));
    doc.insert(QStringLiteral("DbServerVersion"), QString());
    doc.insert(QStringLiteral("LongConnection"), false);
    doc.insert(QStringLiteral("MySql"), section);
    doc.insert(QStringLiteral("MsSqlServer"), section);
    return std::make_unique<MSSQL>(doc);
}

const NumberRule kAmount{QStringLiteral("充值金额"), QStringLiteral("元"), 2, std::nullopt,
                         Decimal::fromParts(9999999, 2)};

}  // namespace

class tst_entryfields : public QObject {
    Q_OBJECT

private slots:
    void foldKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folded");
        QTest::newRow("plain") << QStringLiteral("clerk") << QStringLiteral("clerk");
        QTest::newRow("zero-width space") << QStringLiteral("clerk\u200B") << QStringLiteral("clerk");
        QTest::newRow("full-width") << QStringLiteral("ｃｌｅｒｋ") << QStringLiteral("clerk");
        QTest::newRow("combining accent composed") << QStringLiteral("cle\u0301rk") << QStringLiteral("cl\u00E9rk");
        QTest::newRow("zero-width between letter and mark") << QStringLiteral("e\u200B\u0301") << QStringLiteral("\u00E9");
        QTest::newRow("role with zero-width space") << QStringLiteral("流通员\u200B") << QStringLiteral("流通员");
        QTest::newRow("full-width barcode") << QStringLiteral("Ｂ９") << QStringLiteral("B9");
        QTest::newRow("bom, joiner, soft hyphen") << QStringLiteral("\uFEFFA\u200DB\u00ADC") << QStringLiteral("ABC");
        QTest::newRow("controls and override") << QStringLiteral("R\u00001\t\u202E2\u2066") << QStringLiteral("R12");
        QTest::newRow("case and blanks kept") << QStringLiteral(" b1 ") << QStringLiteral(" b1 ");
        QTest::newRow("emoji kept") << QStringLiteral("A") + kEmoji << QStringLiteral("A") + kEmoji;
        QTest::newRow("ligature") << QStringLiteral("ﬁ1") << QStringLiteral("fi1");
        QTest::newRow("line and paragraph separators") << QStringLiteral("L\u20281\u2029") << QStringLiteral("L1");
        // Half of a UTF-16 pair stands for no character (a server would store '?').
        QTest::newRow("lone high surrogate inside") << QStringLiteral("K") + QChar(0xD800) + QStringLiteral("5")
                                                    << QStringLiteral("K5");
        QTest::newRow("lone low surrogate inside") << QStringLiteral("K") + QChar(0xDC00) + QStringLiteral("5")
                                                   << QStringLiteral("K5");
        QTest::newRow("lone surrogates at both ends") << QChar(0xDFFF) + QStringLiteral("K5") + QChar(0xDBFF)
                                                      << QStringLiteral("K5");
        QTest::newRow("pair in reverse order") << QStringLiteral("K") + QChar(0xDE00) + QChar(0xD83D)
                                               << QStringLiteral("K");
        QTest::newRow("lone high before a pair") << QChar(0xD83D) + kEmoji << kEmoji;
        // The ideographic space is no blank: it stays inside a key, and a
        // full-width key around it folds all the same.
        QTest::newRow("ideographic space kept") << QStringLiteral("Ｆ\u3000１") << QStringLiteral("F\u30001");
    }
    void foldedKeyAndItsText()
    {
        QCOMPARE(foldedKey(QStringLiteral(" \u3000Ｂ５\u200B\t ")), QStringLiteral("B5"));
        QCOMPARE(foldedKey(QStringLiteral("F\u30001")), QStringLiteral("F\u30001"));
        // What a message shows of a key: the invisible characters by their numbers.
        QCOMPARE(visibleKeyText(QStringLiteral("B\u200B7\tＢ")), QStringLiteral("B<U+200B>7<U+0009>Ｂ"));
    }
    void foldKeys()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folded);
        QCOMPARE(foldKey(typed), folded);
    }

    void controlCharsOnly()
    {
        // Names keep their combining marks and full-width and ideographic
        // spaces; what cannot be seen or cannot stand on one line goes:
        // controls, the zero-width space, joiners, the soft hyphen, the
        // bidirectional controls and the line and paragraph separators.
        const QString name = QStringLiteral("李\u200D明 e\u0301\u0007\r\n\u202Bx\u007F\u0085\u200B"
                                            "\u200C\u00AD\u2028\u2029\u3000Ｙ");
        QCOMPARE(withoutControlChars(name), QStringLiteral("李明 e\u0301x\u3000Ｙ"));
        // A lone surrogate goes too; a pair stays.
        QCOMPARE(withoutControlChars(QStringLiteral("李") + QChar(0xD800) + kEmoji + QChar(0xDC00)),
                 QStringLiteral("李") + kEmoji);
        QCOMPARE(visibleKeyText(QStringLiteral("K") + QChar(0xD800) + QStringLiteral("5")), QStringLiteral("K<U+D800>5"));
    }

    // A key typed to be looked up keeps every spelling that a stored key may
    // have (full width, invisible format characters, TAB, a combining mark,
    // a ligature, a direction override) and loses what no key holds: the
    // other controls, the line and paragraph separators, a lone surrogate.
    void lookupKeysKeepStoredSpellings()
    {
        const QString kept = QStringLiteral("Ｂ９\u200B\t\uFEFFe\u0301\uFB01\u202E\u3000 ") + kEmoji;
        const QString unkeyable = QStringLiteral("\u0000\u0008\n\r\u001B\u001D\u007F\u0085\u009F\u2028\u2029")
                                  + QChar(0xDC00) + QChar(0xD800);
        QCOMPARE(withoutUnkeyable(kept), kept);
        QCOMPARE(withoutUnkeyable(unkeyable), QString());
        QLineEdit edit;
        lookupEntry(&edit);
        edit.show();
        vktest::paste(&edit, QStringLiteral("B") + unkeyable + kept);
        QCOMPARE(edit.text(), QStringLiteral("B") + kept);
        edit.setText(unkeyable + QStringLiteral("R1"));
        QCOMPARE(edit.text(), QStringLiteral("R1"));
    }

    // Lone surrogates typed or pasted anywhere into a key field or a text
    // field are dropped, so K+U+D800+5 is K5 in the field and in what is
    // saved; a pair (an emoji) stays whole, also where the cursor sits
    // between its halves.
    void loneSurrogatesDropped()
    {
        const QString high(QChar(0xD800)), low(QChar(0xDC00));
        for (const EntryKind kind : {EntryKind::Key, EntryKind::Text}) {
            QLineEdit edit;
            limitEntry(&edit, 10, nullptr, kind);
            edit.show();
            // As an input method commits it.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("K") + high + QStringLiteral("5"));
            QApplication::sendEvent(&edit, &commit);
            QCOMPARE(edit.text(), QStringLiteral("K5"));
            edit.setCursorPosition(1);
            vktest::paste(&edit, low + QStringLiteral("X") + high);
            QCOMPARE(edit.text(), QStringLiteral("KX5"));
            QCOMPARE(edit.cursorPosition(), 2);
            edit.clear();
            vktest::paste(&edit, QStringLiteral("A") + kEmoji + low + QStringLiteral("B"));
            QCOMPARE(edit.text(), QStringLiteral("A") + kEmoji + QStringLiteral("B"));
        }
        EntryValidator validator(-1, true, EntryKind::Key);
        QString text = QStringLiteral("A") + kEmoji + QStringLiteral("B");
        int pos = 2;   // between the halves of the pair
        validator.validate(text, pos);
        QCOMPARE(text, QStringLiteral("A") + kEmoji + QStringLiteral("B"));
        QCOMPARE(pos, 3);
    }

    void lengthsAsTheServerCounts()
    {
        const QString text = QStringLiteral("ab") + kEmoji + QStringLiteral("c");
        QCOMPARE(serverLength(text, true), 4);
        QCOMPARE(serverLength(text, false), 5);
        QCOMPARE(leftWithin(text, 3, true), QStringLiteral("ab") + kEmoji);
        // UTF-16 count: the pair does not fit in 3 and is never split.
        QCOMPARE(leftWithin(text, 3, false), QStringLiteral("ab"));
        QCOMPARE(leftWithin(text, -1, false), text);
    }

    void textFieldTypedAndPasted()
    {
        QLineEdit edit;
        limitEntry(&edit, 5, nullptr);
        edit.show();
        QTest::keyClicks(&edit, QStringLiteral("abcdefg"));
        QCOMPARE(edit.text(), QStringLiteral("abcde"));
        // A paste into the middle keeps what fits of the pasted text and the text around it.
        edit.setText(QStringLiteral("ab"));
        edit.setCursorPosition(1);
        vktest::paste(&edit, QStringLiteral("XYZW"));
        QCOMPARE(edit.text(), QStringLiteral("aXYZb"));
        QCOMPARE(edit.cursorPosition(), 4);
        // Control characters and overrides vanish from typing and pasting alike.
        edit.clear();
        vktest::paste(&edit, QStringLiteral("R\t1\u202E\r\n2"));
        QCOMPARE(edit.text(), QStringLiteral("R12"));
        // An over-long paste cannot arrive whole, and nothing past 32767 is cut either way.
        QLineEdit remark;
        limitEntry(&remark, -1, nullptr);
        remark.show();
        vktest::paste(&remark, QString(40000, u'字'));
        QCOMPARE(remark.text().size(), 40000);
    }

    // A remark of a fixed length: new text gives way at the limit, line breaks
    // count once, and a loaded text that fits is not changed.
    void multiLineFieldKeepsWithinItsColumn()
    {
        const auto mysqlMs = server("MySql");
        const ColumnLength remark{"t", "remark", 8, 8};
        QPlainTextEdit edit;
        limitEntry(&edit, remark, mysqlMs.get());
        edit.show();
        QTest::keyClicks(&edit, QStringLiteral("ab"));
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, QStringLiteral("cdefghij"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("ab\ncdefg"));
        // A paste into the middle keeps what fits of it and the text around it.
        edit.setPlainText(QStringLiteral("abcd"));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(2);
        edit.setTextCursor(cursor);
        vktest::paste(&edit, QStringLiteral("X") + kEmoji + QStringLiteral("\nYZW"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("abX") + kEmoji + QStringLiteral("\nYcd"));
        QCOMPARE(edit.textCursor().position(), 7);   // the emoji is two positions
        // A loaded text within the limit comes back as it was.
        edit.setPlainText(QStringLiteral("\t1\n\n4\u202E"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("\t1\n\n4\u202E"));
    }

    // Undo takes back a paste that gave way at the limit in one step, and redo
    // brings back what was kept of it.
    void multiLineCutPasteUndoneWhole()
    {
        QPlainTextEdit edit;
        limitEntry(&edit, ColumnLength{"t", "remark", 8, 8}, nullptr);
        edit.show();
        QTest::keyClicks(&edit, QStringLiteral("ab"));
        vktest::paste(&edit, QStringLiteral("0123456789"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("ab012345"));
        QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.toPlainText(), QStringLiteral("ab"));
        QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(edit.toPlainText(), QStringLiteral("ab012345"));
    }

    void lengthCountedPerServer()
    {
        const auto mysqlMs = server("MySql");
        const auto mssqlMs = server("MsSqlServer");
        const MSSQL &mysql = *mysqlMs;
        const MSSQL &mssql = *mssqlMs;
        QVERIFY(mysql.isMySql());
        QVERIFY(!mssql.isMySql());
        QLineEdit onMysql;
        QLineEdit onMssql;
        limitEntry(&onMysql, Columns::tb_reader::rd_id, &mysql);
        limitEntry(&onMssql, Columns::tb_reader::rd_id, &mssql);
        for (QLineEdit *e : {&onMysql, &onMssql}) {
            e->show();
            vktest::paste(e, QString(49, u'A') + kEmoji + kEmoji);
        }
        // utf8mb4 varchar(50) counts characters, nvarchar(50) UTF-16 units.
        QCOMPARE(onMysql.text(), QString(49, u'A') + kEmoji);
        QCOMPARE(onMssql.text(), QString(49, u'A'));
        QCOMPARE(columnLimit(Columns::tb_reader::rd_pwd, &mysql), 100);
        QCOMPARE(columnLimit(Columns::tb_reader::rd_pwd, &mssql), 255);
        QCOMPARE(columnLimit(Columns::tb_reader::rd_oth, &mysql), -1);
    }

    void keyFieldFoldsAsTyped()
    {
        QLineEdit edit;
        limitEntry(&edit, 5, nullptr, EntryKind::Key);
        edit.show();
        vktest::paste(&edit, QStringLiteral("ｃｌｅ\u200Bｒｋ"));
        QCOMPARE(edit.text(), QStringLiteral("clerk"));
        QComboBox box;
        box.setEditable(true);
        limitEntry(&box, Columns::tb_userrole::rolename, nullptr, EntryKind::Key);
        box.show();
        box.lineEdit()->insert(QStringLiteral("流通员"));   // as an input method commits it
        vktest::paste(box.lineEdit(), QStringLiteral("\u200B"));
        QCOMPARE(box.currentText(), QStringLiteral("流通员"));
    }

    void numbersRead_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("12.35") << "12.35" << true << "12.35" << "";
        QTest::newRow("comma decimal") << "12,35" << true << "12.35" << "";
        QTest::newRow("full-width") << "１２．３" << true << "12.3" << "";
        QTest::newRow("blanks around") << " 7 " << true << "7" << "";
        QTest::newRow("at the maximum") << "99999.99" << true << "99999.99" << "";
        QTest::newRow("100000") << "100000" << false << "" << "充值金额不能超过99999.99元！";
        QTest::newRow("1e9") << "1e9" << false << "" << "充值金额必须是数字（最多2位小数）！";
        QTest::newRow("99999.999") << "99999.999" << false << "" << "充值金额最多保留2位小数！";
        QTest::newRow("1,000 is not a thousand") << "1,000" << false << "" << "充值金额最多保留2位小数！";
        QTest::newRow("-5, no lower limit here") << "-5" << true << "-5" << "";
        QTest::newRow("group separators") << "1,000.00" << false << "" << "充值金额必须是数字（最多2位小数）！";
        QTest::newRow("40 digits") << QString(40, u'9') << false << "" << "充值金额不能超过99999.99元！";
        QTest::newRow("empty") << "" << false << "" << "请输入充值金额！";
        QTest::newRow("sign alone") << "-" << false << "" << "充值金额必须是数字（最多2位小数）！";
    }
    void numbersRead()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(QString, value);
        QFETCH(QString, message);
        const NumberReading r = readNumber(typed, kAmount);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.message, message);
        if (ok)
            QCOMPARE(r.value.toString(), value);
    }

    void wholeNumbersAndLimits()
    {
        NumberRule days{QStringLiteral("书籍默认借阅天数"), QStringLiteral("天"), 0, Decimal(0), Decimal(2147483647)};
        QCOMPARE(readNumber(QStringLiteral("-5"), days).message, QStringLiteral("书籍默认借阅天数不能小于0天！"));
        QCOMPARE(readNumber(QStringLiteral("99999999999"), days).message,
                 QStringLiteral("书籍默认借阅天数不能超过2147483647天！"));
        QCOMPARE(readNumber(QStringLiteral("5.0"), days).message, QStringLiteral("书籍默认借阅天数必须是整数！"));
        QCOMPARE(readNumber(QStringLiteral("007"), days).value, Decimal(7));
        days.emptyAllowed = true;
        QVERIFY(readNumber(QStringLiteral(" "), days).empty);
    }

    void numberEntryKeepsEveryKeystroke()
    {
        NumberEntry e;
        e.setRule(kAmount);
        e.show();
        for (const QString &typed : {QStringLiteral("100000"), QStringLiteral("1e9"), QStringLiteral("123.456")}) {
            e.clear();
            QTest::keyClicks(&e, typed);
            QCOMPARE(e.text(), typed);
            QVERIFY(!e.read().ok);
        }
        e.setValue(Decimal::fromParts(123, 1));
        QCOMPARE(e.text(), QStringLiteral("12.30"));
        QCOMPARE(e.read().value.value<Decimal>(), Decimal::fromParts(1230, 2));
        // Up and Down step whole-number fields within their range.
        NumberEntry count;
        count.setRule({QStringLiteral("续期周期数"), QString(), 0, Decimal(1), Decimal(3)});
        count.setValue(Decimal(2));
        count.show();
        QTest::keyClick(&count, Qt::Key_Up);
        QTest::keyClick(&count, Qt::Key_Up);
        QCOMPARE(count.text(), QStringLiteral("3"));
        QTest::keyClick(&count, Qt::Key_Down);
        QCOMPARE(count.text(), QStringLiteral("2"));
    }

    // A stored number is kept through StoredValues, also outside the field's
    // range, NULL, or no number at all; only a typed number is read.
    void numberEntryStoredValueOutsideItsRange()
    {
        NumberEntry rent;
        rent.setRule({QStringLiteral("日租金"), QStringLiteral("元"), 2, Decimal(0), Decimal::fromParts(9999, 2)});
        rent.show();
        StoredValues stored;
        for (const QVariant &value : {QVariant::fromValue(Decimal::fromParts(15000, 2)),
                                      QVariant::fromValue(Decimal::fromParts(-200, 2)), QVariant(),
                                      QVariant(QStringLiteral("abc"))}) {
            stored.show(&rent, value);
            QVERIFY(!stored.changed(&rent));
            const NumberEntry::Reading r = stored.number(&rent);
            QVERIFY(r.ok);
            QCOMPARE(r.value, value);
            QCOMPARE(r.number.has_value(), value.isValid() && value.toString() != QStringLiteral("abc"));
            QVERIFY(!rent.read().ok);   // as typed, the rule would refuse it
        }
        stored.show(&rent, QVariant::fromValue(Decimal::fromParts(15000, 2)));
        QCOMPARE(rent.text(), QStringLiteral("150.00"));
        QCOMPARE(*stored.number(&rent).number, Decimal::fromParts(15000, 2));
        // Changed: the rules apply.
        QTest::keyClick(&rent, Qt::Key_Backspace);
        QVERIFY(stored.changed(&rent));
        QCOMPARE(stored.number(&rent).message, QStringLiteral("日租金不能超过99.99元！"));
        // Typed back to what was shown: unchanged again.
        QTest::keyClick(&rent, Qt::Key_0);
        QVERIFY(!stored.changed(&rent));
        QCOMPARE(stored.number(&rent).value, QVariant::fromValue(Decimal::fromParts(15000, 2)));
        // A number field never shown through show() is read as typed.
        NumberEntry fresh;
        fresh.setRule(rent.rule());
        fresh.setText(QStringLiteral("12,5"));
        QCOMPARE(stored.number(&fresh).value, QVariant::fromValue(Decimal::fromParts(125, 1)));
    }

    void storedTextsKeptUnlessChanged()
    {
        StoredValues stored;
        QLineEdit name;
        QLineEdit code;
        QPlainTextEdit remark;
        limitEntry(&code, 50, nullptr);
        stored.show(&name, QStringLiteral("  张三 "));
        stored.show(&code, QStringLiteral("A\tB"));   // shown cleaned, kept as stored
        stored.show(&remark, QVariant());
        QCOMPARE(code.text(), QStringLiteral("AB"));
        for (QLineEdit *e : {&name, &code})
            stored.trimChanged(e);
        stored.trimChanged(&remark);
        QCOMPARE(stored.text(&name), QVariant(QStringLiteral("  张三 ")));
        QCOMPARE(stored.text(&code), QVariant(QStringLiteral("A\tB")));
        QVERIFY(stored.text(&remark).isNull());
        // Typed text is trimmed and written.
        name.setText(QStringLiteral(" 李四 "));
        stored.trimChanged(&name);
        QCOMPARE(name.text(), QStringLiteral("李四"));
        QCOMPARE(stored.text(&name), QVariant(QStringLiteral("李四")));
        // A key: the stored text while unchanged, else typed, folded and
        // trimmed. Reading it leaves the field alone; foldChanged shows it.
        QLineEdit account;
        stored.show(&account, QStringLiteral("clerk\u200B"));
        QCOMPARE(stored.keyText(&account), QStringLiteral("clerk\u200B"));
        stored.foldChanged(&account);
        QCOMPARE(account.text(), QStringLiteral("clerk\u200B"));   // left alone: as stored
        account.setText(QStringLiteral(" ｃｌｅｒｋ\u200B "));
        QCOMPARE(stored.keyText(&account), QStringLiteral("clerk"));
        QCOMPARE(account.text(), QStringLiteral(" ｃｌｅｒｋ\u200B "));
        stored.foldChanged(&account);
        QCOMPARE(account.text(), QStringLiteral("clerk"));
        // A field never shown through show() gives its own text.
        QLineEdit fresh;
        fresh.setText(QStringLiteral("x"));
        QCOMPARE(stored.text(&fresh), QVariant(QStringLiteral("x")));
        // A NULL may show as what it counts as; it is written back as NULL.
        QLineEdit limit;
        stored.show(&limit, QVariant(), QStringLiteral("6"));
        QCOMPARE(limit.text(), QStringLiteral("6"));
        QVERIFY(stored.text(&limit).isNull());
        limit.setText(QStringLiteral("7"));
        QCOMPARE(stored.text(&limit), QVariant(QStringLiteral("7")));
    }

    // Combo boxes: a stored item is selected, any other text (or NULL) is the
    // edit text; kept while unchanged. value() and show() serve any field kind.
    void storedCombosAndAnyField()
    {
        StoredValues stored;
        QComboBox fixed;
        fixed.addItems({QStringLiteral("平装"), QStringLiteral("精装")});
        QComboBox free;
        free.setEditable(true);
        free.addItems({QStringLiteral("平装"), QStringLiteral("精装")});
        stored.show(static_cast<QWidget *>(&fixed), QStringLiteral("精装"));
        stored.show(static_cast<QWidget *>(&free), QVariant());
        QCOMPARE(fixed.currentIndex(), 1);
        QCOMPARE(free.currentText(), QString());
        QVERIFY(!stored.changed(&fixed) && !stored.changed(&free));
        QVERIFY(stored.value(&free).isNull());
        QCOMPARE(stored.value(&fixed), QVariant(QStringLiteral("精装")));
        free.setCurrentIndex(0);
        QCOMPARE(stored.value(&free), QVariant(QStringLiteral("平装")));
        free.setEditText(QString());   // back to what was shown
        QVERIFY(stored.value(&free).isNull());
        stored.show(&free, QStringLiteral(" 线装 "));
        QCOMPARE(free.currentText(), QStringLiteral(" 线装 "));
        QCOMPARE(stored.value(&free), QVariant(QStringLiteral(" 线装 ")));

        QPlainTextEdit remark;
        QCheckBox box;
        QDateEdit day;
        stored.show(static_cast<QWidget *>(&remark), QVariant());
        stored.show(static_cast<QWidget *>(&box), QVariant(qint64(1)));
        stored.show(static_cast<QWidget *>(&day), QVariant());
        QVERIFY(stored.value(&remark).isNull());
        QVERIFY(box.isChecked());
        QCOMPARE(stored.value(&box), QVariant(qint64(1)));
        QVERIFY(StoredValues::isBlank(&day));
        QVERIFY(stored.value(&day).isNull());
    }

    // List boxes keep a stored value that they do not list: an item of its
    // own, named as given (or by the stored text), saved back as stored until
    // the clerk picks another item; picking it again puts the stored value back.
    void storedValuesAListBoxDoesNotList_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("keptName");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QVariant>("picked");   // the first item's value
        QTest::newRow("code another client added") << true << QVariant(qint64(3)) << "注销" << "注销" << QVariant(qint64(0));
        QTest::newRow("code whose row is gone") << true << QVariant(qint64(9)) << QString() << "9" << QVariant(qint64(0));
        QTest::newRow("NULL code") << true << QVariant() << QString() << "（空）" << QVariant(qint64(0));
        QTest::newRow("NULL text") << false << QVariant() << QString() << "（空）" << QVariant(QStringLiteral("男"));
        QTest::newRow("other text") << false << QVariant(QStringLiteral("未知")) << QString() << "未知"
                                    << QVariant(QStringLiteral("男"));
        QTest::newRow("text with a blank") << false << QVariant(QStringLiteral("男 ")) << QString() << "男 "
                                           << QVariant(QStringLiteral("男"));
    }
    void storedValuesAListBoxDoesNotList()
    {
        QFETCH(bool, withData);
        QFETCH(QVariant, stored);
        QFETCH(QString, keptName);
        QFETCH(QString, shown);
        QFETCH(QVariant, picked);
        QComboBox box;
        if (withData) {
            box.addItem(QStringLiteral("正常"), qint64(0));
            box.addItem(QStringLiteral("停用"), qint64(1));
        } else {
            box.addItems({QStringLiteral("男"), QStringLiteral("女")});
        }
        StoredValues values;
        values.show(&box, stored, keptName);
        QCOMPARE(box.count(), 3);
        QCOMPARE(box.currentIndex(), 2);
        QCOMPARE(values.keptIndex(&box), 2);
        QCOMPARE(box.currentText(), shown);
        QVERIFY(box.itemData(2, Qt::FontRole).value<QFont>().italic());
        QVERIFY(!box.itemData(2, Qt::ToolTipRole).toString().isEmpty());
        QVERIFY(!values.changed(&box));
        const auto same = [](const QVariant &a, const QVariant &b) {
            return a.isNull() == b.isNull() && a.toString() == b.toString();
        };
        QVERIFY(same(values.choice(&box), stored));
        QVERIFY(values.choice(&box).isNull() == stored.isNull());
        QVERIFY(same(values.value(&box), stored));
        box.setCurrentIndex(0);
        QVERIFY(values.changed(&box));
        QCOMPARE(values.choice(&box), picked);
        box.setCurrentIndex(2);
        QVERIFY(!values.changed(&box));
        QVERIFY(same(values.choice(&box), stored));
        // Shown again (another record), the old kept item goes.
        values.show(&box, withData ? QVariant(qint64(1)) : QVariant(QStringLiteral("女")));
        QCOMPARE(box.count(), 2);
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(values.keptIndex(&box), -1);
    }

    // Codes that the server compares without regard to case select their
    // item, and are written back in their stored spelling.
    void listBoxCodesInAnotherCase()
    {
        QComboBox box;
        box.addItem(QStringLiteral("总馆"), QStringLiteral("A01"));
        box.addItem(QStringLiteral("分馆"), QStringLiteral("B01"));
        StoredValues values;
        values.show(&box, QStringLiteral("b01"), QString(), Qt::MatchFixedString);
        QCOMPARE(box.count(), 2);
        QCOMPARE(box.currentText(), QStringLiteral("分馆"));
        QCOMPARE(values.choice(&box), QVariant(QStringLiteral("b01")));
        box.setCurrentIndex(0);
        QCOMPARE(values.choice(&box), QVariant(QStringLiteral("A01")));
    }

    // A flag: NULL, 0 or 1 as stored while the box is left alone (also
    // when ticked and unticked again); 1 or 0 once the clerk changed it.
    void storedFlags_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("NULL") << QVariant() << false;
        QTest::newRow("0") << QVariant(qint64(0)) << false;
        QTest::newRow("1") << QVariant(qint64(1)) << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("2 of another client") << QVariant(qint64(2)) << true;
    }
    void storedFlags()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, checked);
        StoredValues values;
        QCheckBox box;
        values.show(&box, stored);
        QCOMPARE(box.isChecked(), checked);
        QCOMPARE(values.flag(&box), stored);
        box.toggle();
        QCOMPARE(values.flag(&box), QVariant(qint64(checked ? 0 : 1)));
        box.toggle();
        QCOMPARE(values.flag(&box), stored);
        QCheckBox fresh;   // never shown: its own state
        QCOMPARE(values.flag(&fresh), QVariant(qint64(0)));
        // The same in a checkable table item.
        QTableWidgetItem item;
        item.setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        values.show(&item, stored);
        QCOMPARE(item.checkState(), checked ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(values.flag(&item), stored);
        item.setCheckState(checked ? Qt::Unchecked : Qt::Checked);
        QCOMPARE(values.flag(&item), QVariant(qint64(checked ? 0 : 1)));
        item.setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(values.flag(&item), stored);
        QTableWidgetItem freshItem;
        freshItem.setCheckState(Qt::Checked);
        QCOMPARE(values.flag(&freshItem), QVariant(qint64(1)));
    }

    void storedDates()
    {
        WorkDate::setOverride(QDate(2026, 3, 15));
        StoredValues stored;
        QDateEdit birth;
        QDateEdit over;
        birth.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        over.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        birth.setCalendarPopup(true);
        const QDateTime withTime(QDate(2030, 12, 31), QTime(13, 45, 10));
        stored.show(&birth, QVariant(), QDate(2008, 3, 15));
        stored.show(&over, withTime);
        QVERIFY(StoredValues::isBlank(&birth));
        QCOMPARE(birth.text(), QStringLiteral(" "));
        QVERIFY(!StoredValues::shownDate(&birth).isValid());
        QCOMPARE(StoredValues::shownDate(&over), QDate(2030, 12, 31));
        QVERIFY(stored.date(&birth).isNull());
        QCOMPARE(stored.date(&over).toDateTime(), withTime);
        // A changed date is written at midnight.
        over.setDate(QDate(2031, 1, 1));
        QCOMPARE(stored.date(&over).toDateTime(), QDateTime(QDate(2031, 1, 1), QTime(0, 0)));
        // The first step in a blank field starts from its blank start.
        birth.show();
        birth.setFocus();
        QTest::keyClick(&birth, Qt::Key_Up);
        QCOMPARE(birth.date(), QDate(2008, 3, 15));
        QCOMPARE(stored.date(&birth).toDateTime(), QDateTime(QDate(2008, 3, 15), QTime(0, 0)));
        // Typed digits replace the year of the start.
        stored.show(&birth, QVariant());
        QTest::keyClicks(&birth, QStringLiteral("1999"));
        QCOMPARE(birth.date().year(), 1999);
        // A stored date before the field's first date is shown as it is.
        stored.show(&over, QDate(1700, 5, 6));
        QCOMPARE(StoredValues::shownDate(&over), QDate(1700, 5, 6));
        WorkDate::clearOverride();
    }

    // A field that shows the last code: the first click into it selects the
    // code, whether it brings the focus in or the field had it, so that the
    // next scan replaces it; a second click, or a click while the clerk types
    // in the field, places the cursor, and a first click that drags keeps
    // what it selected.
    void clickSelectsTheShownCode()
    {
        QWidget window;
        auto *other = new QLineEdit(&window);
        auto *card = new QLineEdit(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(card);
        selectWholeTextOnClick(card);
        selectWholeTextOnClick(card);   // once is enough; twice changes nothing
        QCOMPARE(card->findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly).size(),
                 QLineEdit().findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly).size() + 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        card->setText(QStringLiteral("10005"));
        other->setFocus();

        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(card->width() - 4, card->height() / 2));
        QVERIFY(card->hasFocus());
        QCOMPARE(card->selectedText(), QStringLiteral("10005"));
        QTest::keyClicks(card, QStringLiteral("10006"));
        QCOMPARE(card->text(), QStringLiteral("10006"));

        // Typed in: the click places the cursor, to mend by hand.
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(2, card->height() / 2));
        QVERIFY(!card->hasSelectedText());
        QCOMPARE(card->cursorPosition(), 0);

        // Entered (Enter), the code is shown: the first click into the field
        // that has the focus selects it, the next places the cursor.
        QTest::keyClick(card, Qt::Key_Return);
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(2, card->height() / 2));
        QCOMPARE(card->selectedText(), QStringLiteral("10006"));
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(2, card->height() / 2));
        QVERIFY(!card->hasSelectedText());
        // So does a code that the program puts there, and the code left
        // behind when the focus went on, whoever gives the focus back.
        card->setText(QStringLiteral("10007"));
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(2, card->height() / 2));
        QCOMPARE(card->selectedText(), QStringLiteral("10007"));
        QTest::keyClicks(card, QStringLiteral("1"));
        other->setFocus();
        card->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(2, card->height() / 2));
        QCOMPARE(card->selectedText(), QStringLiteral("1"));

        // A first click that drags over part of the code keeps that part.
        card->setText(QStringLiteral("10006"));
        other->setFocus();
        const int y = card->height() / 2;
        const int x = 4 + card->fontMetrics().horizontalAdvance(QStringLiteral("100"));
        QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, QPoint(2, y));
        QMouseEvent drag(QEvent::MouseMove, QPointF(x, y), card->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &drag);
        const QString part = card->selectedText();
        QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
        QVERIFY2(!part.isEmpty() && part != card->text(), qPrintable(part));
        QCOMPARE(card->selectedText(), part);

        // A double click whose first click selects the code keeps it whole:
        // a word of a code with separators is no code.
        card->setText(QStringLiteral("978-7-02-000220-7"));
        other->setFocus();
        const QPoint inWord(4 + card->fontMetrics().horizontalAdvance(QStringLiteral("978-7-0")), y);
        // As the window system gives it: press, release, the second press as
        // a double click, release.
        const auto doubleClick = [&] {
            QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, inWord);
            QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, inWord);
            QTest::mouseDClick(card, Qt::LeftButton, Qt::NoModifier, inWord);
            QTest::mouseRelease(card, Qt::LeftButton, Qt::NoModifier, inWord);
        };
        doubleClick();
        QCOMPARE(card->selectedText(), card->text());
        // Then, to mend by hand, a double click selects a word as usual.
        doubleClick();
        QCOMPARE(card->selectedText(), QStringLiteral("02"));
    }
};

QTEST_MAIN(tst_entryfields)
#include "tst_entryfields.moc"
