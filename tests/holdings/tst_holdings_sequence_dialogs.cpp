// The class and set sequence dialogs: load, preview, unlock, save and their
// failures, against the private MariaDB server.
#include "commonpack/connecttype.h"
#include "commonpack/guf_son_cls.h"
#include "holdings/w_setini_kindSnMax_Dialog.h"
#include "holdings/w_setini_kindSnSuit_Dialog.h"
#include "libraryschema.h"
#include "testmaincontext.h"
#include "typing.h"

#include <QAction>
#include <functional>
#include <QtTest>

namespace {

// Returns the three preview label texts in order, so one comparison checks the whole preview; all
// three labels must be non-null.
QStringList preview(const QLabel *a, const QLabel *b, const QLabel *c)
{
    return {a->text(), b->text(), c->text()};
}

}  // namespace

// Builds the dialogs against one database made for the whole run, records every message box they
// raise, and answers their question boxes with m_answer.
class TestSequenceDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    // Context handed to every dialog. It is built from the test database's settings and is reset
    // before the database in cleanupTestCase.
    std::unique_ptr<vktest::TestMainContext> m_main;
    // Parent widget passed to every dialog constructor; it is never shown.
    QWidget m_opener;
    // Every message box raised since init, in order, filled by the recorder installed there; tests
    // check its count, titles, texts and icons.
    QList<MsgBoxRecord> m_boxes;
    // Counts every question the answerer receives, including ones it declines because their
    // buttons or icon differ.
    int m_questions = 0;
    // Reply the answerer gives to a well-formed question. init leaves it as it is, so each test
    // that needs Ok to unlock a field sets it itself.
    QMessageBox::StandardButton m_answer = QMessageBox::Cancel;

    // Runs a SELECT on the test database and returns its rows for direct comparison with an
    // expected DbRows.
    DbRows rows(const char *sql) { return m_db->query(QString::fromUtf8(sql)); }

private slots:
    // Creates one database for the whole run. Every test shares it, and init empties the two
    // sequence tables before each test.
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        m_db = vktest::createLibraryDatabase(QStringLiteral("holdings_seqdlg"));
        m_main = std::make_unique<vktest::TestMainContext>(std::make_shared<MSSQL>(m_db->settings()));
    }
    // Drops the context before the database it was built on, the reverse of their creation order.
    void cleanupTestCase()
    {
        m_main.reset();
        m_db.reset();
    }
    // Each test starts with both sequence tables empty, no recorded boxes and a zero question
    // count.
    void init()
    {
        m_db->exec(QStringLiteral("DELETE FROM tb_tp_sn"));
        m_db->exec(QStringLiteral("DELETE FROM tb_tp_sn_suit"));
        m_boxes.clear();
        m_questions = 0;
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        // Any question whose captions, default button or icon differ gets NoButton, so a changed
        // unlock prompt leaves the base field locked and the unlock checks fail.
        setQuestionAnswerer([this](const MsgBoxRecord &r) {
            ++m_questions;
            // Yes reads "确定" and No "取消"; No is the default.
            if (r.buttonCaptions != QStringList{QStringLiteral("确定"), QStringLiteral("取消")} ||
                r.defaultButton != QMessageBox::Cancel || r.icon != QMessageBox::Warning)
                return QMessageBox::NoButton;
            return m_answer;
        });
    }
    // Removes both hooks so their lambdas, which capture this, stay installed only while a test
    // runs.
    void cleanup()
    {
        msgBox::clearRecorder();
        clearQuestionAnswerer();
    }

    // I247 has no row yet, so the proposal starts at 1 and the preview runs 1, 2, 3 after the
    // class number and a slash.
    void classDialogNewClass()
    {
        w_setini_kindSnMax_Dialog dlg(QStringLiteral("I247"), m_main.get(), &m_opener);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("最大种次号修改"));
        QCOMPARE(dlg.size(), QSize(586, 453));
        QCOMPARE(dlg.ui.label_3->text(), QStringLiteral("当前对应的分类号是[I247]"));
        QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("确定"));
        QCOMPARE(dlg.ui.lineEdit_kindSnName->text(), QStringLiteral("1"));
        QVERIFY(!dlg.lb_ExistKindSnName);
        QCOMPARE(preview(dlg.ui.label_list1, dlg.ui.label_list2, dlg.ui.label_list3),
                 (QStringList{QStringLiteral("当前第一条书架位置编号： I247/1"),
                              QStringLiteral("后续第二条书架位置编号： I247/2"),
                              QStringLiteral("后续第三条书架位置编号： I247/3")}));
        // An empty number still previews. The later entries count on from zero, so the third shows
        // I247/2.
        dlg.ui.lineEdit_kindSnName->clear();
        QCOMPARE(dlg.ui.label_list1->text(), QStringLiteral("当前第一条书架位置编号： I247/"));
        QCOMPARE(dlg.ui.label_list3->text(), QStringLiteral("后续第三条书架位置编号： I247/2"));
        // Blanks only: refused, nothing written.
        QTest::keyClicks(dlg.ui.lineEdit_kindSnName, QStringLiteral("   "));
        QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
        // Exactly one box, the prompt for a number, is expected; neither the modified flag nor the
        // table changes.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, QStringLiteral("请输入最大种次号！"));
        QVERIFY(!dlg.modified);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn")), 0);
        // " 007 " is stored trimmed, with its zeros.
        QTest::keyClicks(dlg.ui.lineEdit_kindSnName, QStringLiteral(" 007 "));
        QCOMPARE(dlg.ui.label_list2->text(), QStringLiteral("后续第二条书架位置编号： I247/008"));
        // Shown before the Return key is sent, so the press goes through the dialog to its default
        // button.
        dlg.show();
        QTest::keyClick(dlg.ui.lineEdit_kindSnName, Qt::Key_Return);   // the default button
        QVERIFY(dlg.modified);
        // The result joins the class number and the trimmed number with a slash.
        QCOMPARE(dlg.rn_sqh, QStringLiteral("I247/007"));
        QCOMPARE(rows("SELECT tp_nme, sn_max FROM tb_tp_sn"),
                 (DbRows{{QStringLiteral("I247"), QStringLiteral("007")}}));
    }

    // With a stored row, the dialog loads its number and flags the row as existing, so saving
    // updates rather than inserts.
    void classDialogExistingRowAndFailures()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn VALUES ('I247', '0099')"));
        {
            w_setini_kindSnMax_Dialog dlg(QStringLiteral("I247"), m_main.get(), &m_opener);
            QVERIFY(dlg.lb_ExistKindSnName);
            QCOMPARE(dlg.ui.lineEdit_kindSnName->text(), QStringLiteral("0099"));
            // The loaded number is fully selected, so typing replaces it.
            QCOMPARE(dlg.ui.lineEdit_kindSnName->selectedText(), QStringLiteral("0099"));
            // The preview keeps the stored width: 0099 + 2 gives 0101.
            QCOMPARE(dlg.ui.label_list3->text(), QStringLiteral("后续第三条书架位置编号： I247/0101"));
            dlg.ui.lineEdit_kindSnName->setText(QStringLiteral("12"));
            // The OK handler is called directly; no show is needed. The table still holds one row,
            // now with 12.
            dlg.uf_OKClicked();
            QCOMPARE(dlg.rn_sqh, QStringLiteral("I247/12"));
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn")), 1);
            QCOMPARE(rows("SELECT sn_max FROM tb_tp_sn").first().first().toString(), QStringLiteral("12"));
        }
        // Cancel after typing writes nothing.
        {
            w_setini_kindSnMax_Dialog dlg(QStringLiteral("I247"), m_main.get(), &m_opener);
            dlg.ui.lineEdit_kindSnName->setText(QStringLiteral("50"));
            QTest::mouseClick(dlg.ui.pushButton_cancel, Qt::LeftButton);
            QVERIFY(!dlg.modified);
            // After Cancel the result is a null string, not merely empty.
            QVERIFY(dlg.rn_sqh.isNull());
            QCOMPARE(rows("SELECT sn_max FROM tb_tp_sn").first().first().toString(), QStringLiteral("12"));
        }
        // Another workstation creates the class's row while the dialog is open.
        {
            // K has no row when the dialog opens, so it plans an insert. The row inserted behind
            // it makes the save fail: a warning box, and modified stays false.
            w_setini_kindSnMax_Dialog dlg(QStringLiteral("K"), m_main.get(), &m_opener);
            m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn VALUES ('K', '3')"));
            dlg.uf_OKClicked();
            QVERIFY(!dlg.modified);
            QCOMPARE(m_boxes.size(), 1);
            QCOMPARE(m_boxes.first().title, QStringLiteral("警告"));
            QCOMPARE(m_boxes.first().text, QStringLiteral("最大种次号修改失败！"));
        }
        // The load fails: the error is shown and the dialog closes by itself.
        m_boxes.clear();
        // Renaming the table makes the dialog's load fail; it is renamed back before the boxes are
        // checked.
        m_db->exec(QStringLiteral("RENAME TABLE tb_tp_sn TO tb_tp_sn_gone"));
        {
            w_setini_kindSnMax_Dialog dlg(QStringLiteral("I247"), m_main.get(), &m_opener);
            // exec returns Rejected with no input because the dialog closes itself after the
            // error; one Critical box carries the database error text.
            QCOMPARE(dlg.exec(), int(QDialog::Rejected));
            QVERIFY(!dlg.modified);
        }
        m_db->exec(QStringLiteral("RENAME TABLE tb_tp_sn_gone TO tb_tp_sn"));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().title, QStringLiteral("错误"));
        QCOMPARE(m_boxes.first().icon, QMessageBox::Critical);
        QVERIFY(m_boxes.first().text.startsWith(QStringLiteral("数据库执行或连接失败！")));
    }

    // Rows stored by other means with blanks around their numbers, saved
    // without a change: written back as stored; the call number is trimmed.
    void unchangedSavesKeepStoredNumbers()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn VALUES ('I247', ' 012')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn_suit VALUES ('红楼梦', '3 ', 'I247/12 ')"));
        w_setini_kindSnMax_Dialog cls(QStringLiteral("I247"), m_main.get(), &m_opener);
        // OK with the loaded text untouched: the result trims " 012" to "I247/012", while the
        // stored value stays " 012".
        cls.uf_OKClicked();
        QVERIFY(cls.modified);
        QCOMPARE(cls.rn_sqh, QStringLiteral("I247/012"));
        // The last argument is the proposal for a new set; it is empty here because the row
        // exists.
        w_setini_kindSnSuit_Dialog set(QStringLiteral("红楼梦"), m_main.get(), &m_opener, QString());
        set.uf_OKClicked();
        QVERIFY(set.modified);
        // Base "I247/12 " and number "3 " are both trimmed and joined with a colon into
        // "I247/12:3".
        QCOMPARE(set.rn_sqh, QStringLiteral("I247/12:3"));
        QCOMPARE(rows("SELECT sn_max FROM tb_tp_sn"), (DbRows{{QStringLiteral(" 012")}}));
        QCOMPARE(rows("SELECT sn_max, sn_sqh FROM tb_tp_sn_suit"),
                 (DbRows{{QStringLiteral("3 "), QStringLiteral("I247/12 ")}}));
        QVERIFY(m_boxes.isEmpty());
    }

    // 确定 on the numbers shown writes nothing: a number another desk moved
    // on while the dialog was open (a title of the class saved there) stays,
    // and the call number handed back is the one the row holds now. A field
    // the clerk changed is written, and only that one.
    void confirmedNumbersLeaveOthersMoves()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn VALUES ('I247', '5')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn_suit VALUES ('红楼梦', '3', 'I247/12')"));
        {
            w_setini_kindSnMax_Dialog cls(QStringLiteral("I247"), m_main.get(), &m_opener);
            QCOMPARE(cls.ui.lineEdit_kindSnName->text(), QStringLiteral("5"));
            // The row moves from 5 to 6 after the dialog loaded 5. OK on the unchanged 5 hands
            // back 6 and leaves the row at 6.
            m_db->exec(QStringLiteral("UPDATE tb_tp_sn SET sn_max = '6' WHERE tp_nme = 'I247'"));
            cls.uf_OKClicked();
            QVERIFY(cls.modified);
            QCOMPARE(cls.rn_sqh, QStringLiteral("I247/6"));
            QCOMPARE(rows("SELECT sn_max FROM tb_tp_sn"), (DbRows{{QStringLiteral("6")}}));
        }
        {
            w_setini_kindSnSuit_Dialog set(QStringLiteral("红楼梦"), m_main.get(), &m_opener, QString());
            // Another desk moves the set's number from 3 to 4 after loading; OK on the shown 3
            // returns I247/12:4 and writes nothing.
            m_db->exec(QStringLiteral("UPDATE tb_tp_sn_suit SET sn_max = '4' WHERE suit_nme = '红楼梦'"));
            set.uf_OKClicked();
            QVERIFY(set.modified);
            QCOMPARE(set.rn_sqh, QStringLiteral("I247/12:4"));
            QCOMPARE(rows("SELECT sn_max, sn_sqh FROM tb_tp_sn_suit"),
                     (DbRows{{QStringLiteral("4"), QStringLiteral("I247/12")}}));
        }
        // The base changed, the sub-number left as shown: the base is written,
        // the sub-number another desk moved on stays.
        m_answer = QMessageBox::Ok;
        {
            w_setini_kindSnSuit_Dialog set(QStringLiteral("红楼梦"), m_main.get(), &m_opener, QString());
            // With m_answer Ok the unlock question is confirmed, so the base field becomes
            // editable before it is changed.
            set.unlockAction->trigger();
            set.ui.lineEdit_sqh->setText(QStringLiteral("I247/13"));
            // The number moves to 5 behind the dialog while only the base was edited, so only the
            // base is written and the result is I247/13:5.
            m_db->exec(QStringLiteral("UPDATE tb_tp_sn_suit SET sn_max = '5' WHERE suit_nme = '红楼梦'"));
            set.uf_OKClicked();
            QCOMPARE(set.rn_sqh, QStringLiteral("I247/13:5"));
            QCOMPARE(rows("SELECT sn_max, sn_sqh FROM tb_tp_sn_suit"),
                     (DbRows{{QStringLiteral("5"), QStringLiteral("I247/13")}}));
        }
        QVERIFY(m_boxes.isEmpty());
    }

    // Numbers and the set's base end at their columns' length (50) however much
    // is pasted; a number is folded like a code (full-width digits as digits).
    void overLongPasteAndFoldedNumbers()
    {
        w_setini_kindSnMax_Dialog cls(QStringLiteral("I247"), m_main.get(), &m_opener);
        cls.ui.lineEdit_kindSnName->clear();
        // Three full-width digits plus 60 nines: folded to "012" and cut at 50 characters, 3 + 47
        // nines.
        vktest::paste(cls.ui.lineEdit_kindSnName, QStringLiteral("０１２") + QString(60, u'9'));
        QCOMPARE(cls.ui.lineEdit_kindSnName->text(), QStringLiteral("012") + QString(47, u'9'));
        cls.uf_OKClicked();
        QVERIFY(cls.modified);
        QCOMPARE(rows("SELECT sn_max FROM tb_tp_sn"), (DbRows{{QStringLiteral("012") + QString(47, u'9')}}));

        m_answer = QMessageBox::Ok;
        // The proposal I/1:1 is replaced by the pasted base and number below.
        w_setini_kindSnSuit_Dialog set(QStringLiteral("红楼梦"), m_main.get(), &m_opener, QStringLiteral("I/1:1"));
        set.unlockAction->trigger();
        set.ui.lineEdit_sqh->clear();
        // Seventy I's end at 50 in the base field.
        vktest::paste(set.ui.lineEdit_sqh, QString(70, u'I'));
        set.ui.lineEdit_kindSnName->clear();
        // A full-width 3 and 70 zeros fold and cut to "3" plus 49 zeros, 50 characters in all.
        vktest::paste(set.ui.lineEdit_kindSnName, QStringLiteral("３") + QString(70, u'0'));
        set.uf_OKClicked();
        QVERIFY(set.modified);
        QCOMPARE(rows("SELECT sn_max, sn_sqh FROM tb_tp_sn_suit"),
                 (DbRows{{QStringLiteral("3") + QString(49, u'0'), QString(50, u'I')}}));
    }

    // The class number or series title handed over (as the record holds it)
    // is quoted with its invisible characters named, in the heading, the tip
    // and the preview: an override in it turns none of them around.
    void quotedKeysNamed_data()
    {
        // Each row picks the dialog, the key handed to it, the expected heading and the expected
        // first preview line.
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("first");
        QTest::newRow("class led by an override") << false << QStringLiteral("\u202EI247")
                                                  << QStringLiteral("当前对应的分类号是[<U+202E>I247]")
                                                  << QStringLiteral("当前第一条书架位置编号： <U+202E>I247/1");
        QTest::newRow("class led by a byte-order mark") << false << QStringLiteral("\uFEFFI247")
                                                        << QStringLiteral("当前对应的分类号是[<U+FEFF>I247]")
                                                        << QStringLiteral("当前第一条书架位置编号： <U+FEFF>I247/1");
        // For set rows the first preview line comes from the proposal I247/12:1, so it holds no
        // key.
        QTest::newRow("set with a zero-width space") << true << QStringLiteral("红楼\u200B梦")
                                                     << QStringLiteral("当前套装书对应的丛编题名是[红楼<U+200B>梦]")
                                                     << QStringLiteral("当前第一条书架位置编号： I247/12:1");
        QTest::newRow("set led by an override") << true << QStringLiteral("\u202E红楼梦")
                                                << QStringLiteral("当前套装书对应的丛编题名是[<U+202E>红楼梦]")
                                                << QStringLiteral("当前第一条书架位置编号： I247/12:1");
    }
    // Both dialogs must name each invisible character as <U+XXXX> wherever the key is quoted.
    void quotedKeysNamed()
    {
        QFETCH(bool, isSet);
        QFETCH(QString, given);
        QFETCH(QString, heading);
        QFETCH(QString, first);
        if (isSet) {
            w_setini_kindSnSuit_Dialog dlg(given, m_main.get(), &m_opener, QStringLiteral("I247/12:1"));
            QCOMPARE(dlg.ui.label_3->text(), heading);
            QCOMPARE(dlg.ui.label_list1->text(), first);
        } else {
            w_setini_kindSnMax_Dialog dlg(given, m_main.get(), &m_opener);
            QCOMPARE(dlg.ui.label_3->text(), heading);
            // The tip must start with its fixed prefix plus the heading's text after the bracket,
            // for example "<U+202E>I247]". The actual tip is printed on failure.
            QVERIFY2(dlg.ui.label_msgtip->text().startsWith(QStringLiteral("\u3000\u3000当前分类号[")
                                                            + heading.mid(heading.indexOf(u'[') + 1)),
                     qPrintable(dlg.ui.label_msgtip->text()));
            QCOMPARE(dlg.ui.label_list1->text(), first);
        }
        // These keys are named, not refused, so no box is raised.
        QVERIFY(m_boxes.isEmpty());
    }

    // The class part and the series title are keyed through the key filter:
    // a new row's key without control or invisible characters, full width
    // folded; one with nothing left (blanks, a NUL, invisible characters)
    // names no row: the dialog says so and closes, and nothing is written,
    // not even by its OK.
    void sequenceKeysFiltered_data()
    {
        // key is the stored key the filter should leave; empty means the filter leaves nothing and
        // the dialog refuses.
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("key");
        // Built as a one-character QString so the NUL is a real character of the key.
        const QString nul(QChar(0));
        QTest::newRow("class with a NUL") << false << QStringLiteral("I247") + nul << "I247";
        QTest::newRow("class in full width, zero-width space") << false << QStringLiteral("Ｉ２４\u200B７") << "I247";
        QTest::newRow("class of a NUL") << false << nul << "";
        QTest::newRow("class of blanks") << false << QStringLiteral(" \t ") << "";
        QTest::newRow("class of invisible characters") << false << QStringLiteral("\uFEFF\u200B") << "";
        QTest::newRow("set with a NUL") << true << QStringLiteral("红楼梦") + nul << "红楼梦";
        QTest::newRow("set of a NUL") << true << nul << "";
        QTest::newRow("set of blanks and a joiner") << true << QStringLiteral("  \u200D ") << "";
    }
    void sequenceKeysFiltered()
    {
        QFETCH(bool, isSet);
        QFETCH(QString, given);
        QFETCH(QString, key);
        // Either dialog is owned through QDialog. ok calls the matching OK handler through the raw
        // pointer, which stays valid while dlg holds it.
        std::unique_ptr<QDialog> dlg;
        std::function<void()> ok;
        if (isSet) {
            auto *d = new w_setini_kindSnSuit_Dialog(given, m_main.get(), &m_opener, QStringLiteral("I247/1:1"));
            ok = [d] { d->uf_OKClicked(); };
            dlg.reset(d);
        } else {
            auto *d = new w_setini_kindSnMax_Dialog(given, m_main.get(), &m_opener);
            ok = [d] { d->uf_OKClicked(); };
            dlg.reset(d);
        }
        // HEX() shows the stored bytes, so a NUL or invisible character left in the key could not
        // pass unseen.
        const char *table = isSet ? "SELECT HEX(suit_nme) FROM tb_tp_sn_suit" : "SELECT HEX(tp_nme) FROM tb_tp_sn";
        // An empty key is refused during construction (one box before exec); exec then returns
        // Rejected at once, and OK repeats the same refusal without writing.
        if (key.isEmpty()) {
            const QString refusal = isSet ? QStringLiteral("没有对应的套装书丛编题名！")
                                          : QStringLiteral("没有对应的分类号可以设置种次号！");
            QCOMPARE(m_boxes.size(), 1);
            QCOMPARE(m_boxes.first().title, QStringLiteral("警告"));
            QCOMPARE(m_boxes.first().text, refusal);
            QCOMPARE(dlg->exec(), int(QDialog::Rejected));
            ok();
            QCOMPARE(m_boxes.size(), 2);
            QCOMPARE(m_boxes.last().text, refusal);
            QCOMPARE(rows(table), DbRows{});
            return;
        }
        QVERIFY(m_boxes.isEmpty());
        ok();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(rows(table), (DbRows{{QString::fromLatin1(key.toUtf8().toHex().toUpper())}}));
    }

    // With an existing row, its base and number are loaded and the proposal "x" plays no part.
    void setDialogExistingRow()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn_suit VALUES ('红楼梦', '3', 'I247/12')"));
        w_setini_kindSnSuit_Dialog dlg(QStringLiteral("红楼梦"), m_main.get(), &m_opener, QStringLiteral("x"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("最大套装书复分号修改"));
        QCOMPARE(dlg.ui.label_3->text(), QStringLiteral("当前套装书对应的丛编题名是[红楼梦]"));
        QVERIFY(dlg.lb_ExistKindSnName);
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("I247/12"));
        // The base starts read-only; only a confirmed unlock makes it editable.
        QVERIFY(dlg.ui.lineEdit_sqh->isReadOnly());
        QCOMPARE(dlg.ui.lineEdit_kindSnName->text(), QStringLiteral("3"));
        QCOMPARE(preview(dlg.ui.label_list1, dlg.ui.label_list2, dlg.ui.label_list3),
                 (QStringList{QStringLiteral("当前第一条书架位置编号： I247/12:3"),
                              QStringLiteral("后续第二条书架位置编号： I247/12:4"),
                              QStringLiteral("后续第三条书架位置编号： I247/12:5")}));

        // Unlocking asks each time until confirmed; then it only focuses.
        m_answer = QMessageBox::Cancel;
        dlg.unlockAction->trigger();
        dlg.unlockAction->trigger();
        // Two Cancel replies give two questions, and the field stays locked.
        QCOMPARE(m_questions, 2);
        QVERIFY(dlg.ui.lineEdit_sqh->isReadOnly());
        m_answer = QMessageBox::Ok;
        dlg.unlockAction->trigger();
        QVERIFY(!dlg.ui.lineEdit_sqh->isReadOnly());
        dlg.unlockAction->trigger();
        // Once unlocked, a trigger asks nothing: the count stays at 3.
        QCOMPARE(m_questions, 3);

        // Blanks around the base are stored but left out of the result.
        dlg.ui.lineEdit_sqh->setText(QStringLiteral(" I247/13 "));
        // A number of blanks only is refused with one box, and nothing is saved.
        dlg.ui.lineEdit_kindSnName->setText(QStringLiteral("  "));
        dlg.uf_OKClicked();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, QStringLiteral("请输入当前最大套装书复分号！"));
        dlg.ui.lineEdit_kindSnName->setText(QStringLiteral(" 7 "));
        // " 7 " is stored trimmed as "7", and the result joins the trimmed base and number:
        // I247/13:7.
        dlg.uf_OKClicked();
        QVERIFY(dlg.modified);
        QCOMPARE(dlg.rn_sqh, QStringLiteral("I247/13:7"));
        QCOMPARE(rows("SELECT sn_max, sn_sqh FROM tb_tp_sn_suit"),
                 (DbRows{{QStringLiteral("7"), QStringLiteral(" I247/13 ")}}));
    }

    void setDialogNewSetAndFailures()
    {
        {
            // A new set takes its base and number from the proposal: I247/12:1 gives base I247/12
            // and number 1.
            w_setini_kindSnSuit_Dialog dlg(QStringLiteral("三国"), m_main.get(), &m_opener, QStringLiteral("I247/12:1"));
            QVERIFY(!dlg.lb_ExistKindSnName);
            QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("I247/12"));
            QCOMPARE(dlg.ui.lineEdit_kindSnName->text(), QStringLiteral("1"));
            dlg.show();
            // Enter, like Return in the class test, reaches the default button of the shown
            // dialog.
            QTest::keyClick(dlg.ui.lineEdit_kindSnName, Qt::Key_Enter);
            QVERIFY(dlg.modified);
            QCOMPARE(dlg.rn_sqh, QStringLiteral("I247/12:1"));
            QCOMPARE(rows("SELECT suit_nme, sn_max, sn_sqh FROM tb_tp_sn_suit"),
                     (DbRows{{QStringLiteral("三国"), QStringLiteral("1"), QStringLiteral("I247/12")}}));
        }
        // A short proposal gives an empty base; an empty base is saved as such.
        {
            // The proposal "1" leaves the base empty, and the result joins the empty base and the
            // number 1 as ":1".
            w_setini_kindSnSuit_Dialog dlg(QStringLiteral("水浒"), m_main.get(), &m_opener, QStringLiteral("1"));
            QCOMPARE(dlg.ui.lineEdit_sqh->text(), QString());
            dlg.uf_OKClicked();
            QCOMPARE(dlg.rn_sqh, QStringLiteral(":1"));
        }
        // Cancel writes nothing.
        {
            w_setini_kindSnSuit_Dialog dlg(QStringLiteral("西游"), m_main.get(), &m_opener, QStringLiteral("A/1:1"));
            dlg.ui.lineEdit_kindSnName->setText(QStringLiteral("9"));
            // reject() directly works like Cancel: nothing is written and modified stays false.
            dlg.reject();
            QVERIFY(!dlg.modified);
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_tp_sn_suit WHERE suit_nme = '西游'")), 0);
        }
        // Another workstation creates the set's row while the dialog is open:
        // refused by the database and reported.
        {
            // The earlier Cancel wrote nothing, so the dialog opens with no row for this set and
            // plans an insert.
            w_setini_kindSnSuit_Dialog dlg(QStringLiteral("西游"), m_main.get(), &m_opener, QStringLiteral("A/1:1"));
            m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn_suit VALUES ('西游', '2', 'A/1')"));
            dlg.uf_OKClicked();
            QVERIFY(!dlg.modified);
            // The last box is checked because earlier boxes from this test were not cleared.
            QCOMPARE(m_boxes.last().text, QStringLiteral("最大套装书复分号修改失败！"));
        }
        m_boxes.clear();
        // Renaming the set table makes this dialog's load fail, in the same way as the class table
        // test.
        m_db->exec(QStringLiteral("RENAME TABLE tb_tp_sn_suit TO tb_tp_sn_suit_gone"));
        {
            w_setini_kindSnSuit_Dialog dlg(QStringLiteral("三国"), m_main.get(), &m_opener, QString());
            QCOMPARE(dlg.exec(), int(QDialog::Rejected));
            QVERIFY(!dlg.modified);
        }
        m_db->exec(QStringLiteral("RENAME TABLE tb_tp_sn_suit_gone TO tb_tp_sn_suit"));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.first().text.startsWith(QStringLiteral("数据库执行或连接失败！")));
    }
};

QTEST_MAIN(TestSequenceDialogs)
#include "tst_holdings_sequence_dialogs.moc"
