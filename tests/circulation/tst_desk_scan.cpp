// The circulation desk's scan fields offscreen against the private test
// server: a click into the card or barcode field that has the focus selects
// the code shown there, so that the next scan replaces it; the look-up and
// scan fields keep a key as typed but nothing that no key holds (a paste of
// NUL, U+2028 or a lone surrogate reaches no look-up, while the spellings of
// keys that other clients stored do); a scan dropped while a box waited for
// the clerk leaves a row stamped when it came and worded for the box; keys
// typed by hand during one action are told together. Keys come from the
// window system, stamped when typed on the input guard's clock, which the
// test sets.
#include "circ_fixture.h"
#include "circulation/w_borrow.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "legacykeys.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/dialogseam.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace circtest;

class tst_desk_scan : public QObject {
    Q_OBJECT

    std::unique_ptr<OwnHome> home;
    std::unique_ptr<Library> lib;
    QList<MsgBoxRecord> boxes;
    std::unique_ptr<vktest::TestMainContext> ctx;
    w_borrow *desk = nullptr;
    qint64 clock = 0;

    void setMode(const QString &title) {
        desk->show_readerFrame(title == QStringLiteral("读者操作"));
        desk->CirculationTitle = title;
    }
    // Keys `gap` ms apart, a clerk's pause before them, into the focused field.
    void keys(const QString &typed, qint64 gap = 3, qint64 pause = 1000) {
        clock += pause - gap;
        vktest::typeKeys(clock, focused(), gap, typed);
    }
    void click(QLineEdit *field) {
        clock += 1000;
        InputClock::setOverride(clock);
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));
    }
    QString cell(int row, int col) const {
        const QTableWidgetItem *i = desk->ui.tableWidget->item(row, col);
        return i ? i->text() : QStringLiteral("<none>");
    }
    QWidget *focused() const { return ctx->focusWidget(); }

private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        home = std::make_unique<OwnHome>();
        lib = std::make_unique<Library>(QStringLiteral("desk_scan"));
    }
    void cleanupTestCase() {
        ctx.reset();
        msgBox::clearRecorder();
        lib.reset();
    }
    void init() {
        lib->reset();
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_tele = '13900000001', rd_idk = 'ID001', alias_name = 'zs', "
                                 "rd_py = 'zs' WHERE rd_id = 'R1'"));
        setCirculationPrompter(std::make_shared<ScriptedPrompter>());
        boxes.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
        clock = 1000000;
        InputClock::setOverride(clock);
        ctx = std::make_unique<vktest::TestMainContext>(std::make_shared<MSSQL>(lib->db().settings(false)),
                                                        QStringLiteral("desk"));
        desk = new w_borrow(ctx.get());
        ctx->embedded_borrow = desk;
        setMode(QStringLiteral("借出操作"));
        ctx->resize(1103, 845);
        ctx->show();
        QVERIFY(QTest::qWaitForWindowExposed(ctx.get()));
    }
    void cleanup() {
        InputClock::clearOverride();
        setCirculationPrompter(nullptr);
        ctx.reset();
    }

    // The card shown in reader mode (selected, the focus in its field), and
    // a barcode that was refused (selected, the focus in its field): the
    // clerk clicks into the field before he scans, and the scan replaces the
    // code. A second click places the cursor, and so does a click into a
    // field where the clerk types by hand.
    void clickIntoTheFocusedFieldSelectsTheCode() {
        desk->ui.checkBox_showMsg->setChecked(false);
        setMode(QStringLiteral("读者操作"));
        QLineEdit *card = desk->ui.lineEdit_ReaderID;
        card->setFocus();
        keys(QStringLiteral("R1\n"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        QCOMPARE(focused(), card);
        QCOMPARE(card->selectedText(), QStringLiteral("R1"));
        click(card);
        QCOMPARE(card->selectedText(), QStringLiteral("R1"));
        keys(QStringLiteral("R2\n"));
        QCOMPARE(card->text(), QStringLiteral("R2"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));

        setMode(QStringLiteral("借出操作"));
        QLineEdit *barcode = desk->ui.lineEdit_barCodeIpt;
        barcode->setFocus();
        keys(QStringLiteral("B99\n"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(focused(), barcode);
        QCOMPARE(barcode->selectedText(), QStringLiteral("B99"));
        click(barcode);
        QCOMPARE(barcode->selectedText(), QStringLiteral("B99"));
        keys(QStringLiteral("B1\n"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));

        // Mending by hand: the second click, and a click while typing.
        keys(QStringLiteral("B9"), 150);
        QCOMPARE(barcode->text(), QStringLiteral("B9"));
        click(barcode);
        QVERIFY(!barcode->hasSelectedText());
        QCOMPARE(barcode->cursorPosition(), 2);
        barcode->setText(QStringLiteral("B2"));
        click(barcode);
        QCOMPARE(barcode->selectedText(), QStringLiteral("B2"));
        click(barcode);
        QVERIFY(!barcode->hasSelectedText());
    }

    // A paste of what no key holds (NUL and other controls, U+2028, U+2029,
    // a lone surrogate) into each look-up and scan field: the field keeps the
    // rest, and the look-up finds the reader or lends the copy by it.
    void pasteKeepsNoUnkeyableCharacter_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("key");
        QTest::newRow("card") << "lineEdit_ReaderID" << "R1";
        QTest::newRow("ID card") << "lineEdit_idk" << "ID001";
        QTest::newRow("phone") << "lineEdit_tele" << "13900000001";
        QTest::newRow("alias") << "lineEdit_alias" << "zs";
        QTest::newRow("combined") << "lineEdit_Complex" << "zs";
        QTest::newRow("barcode") << "lineEdit_barCodeIpt" << "B1";
    }
    void pasteKeepsNoUnkeyableCharacter() {
        QFETCH(QString, field);
        QFETCH(QString, key);
        auto *edit = desk->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        const bool barcode = edit == desk->ui.lineEdit_barCodeIpt;
        if (barcode) {
            desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R2"));
            desk->on_ReaderID_Return_Pressed();
        }
        const QString stray = QString(QChar(0)) + QChar(0x2028) + QChar(0xD83D) + QChar(0x2029) + QChar(0x1B)
                              + QChar(0x85) + QChar(0xDC00) + QChar(0x0A);
        vktest::paste(edit, key.left(1) + stray + key.mid(1) + stray);
        QCOMPARE(edit->text(), key);
        keys(QStringLiteral("\n"));
        if (barcode) {
            QCOMPARE(cell(0, 0), QStringLiteral("成功"));
            QCOMPARE(cell(0, 4), key);
        } else {
            QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        }
        QVERIFY(boxes.isEmpty());
    }

    // The spellings of keys that other clients stored reach the look-up as
    // pasted, and find their own key before its folded twin; a card led by a
    // direction override reaches it too (no reader has R7).
    void pasteKeepsStoredSpellings_data() {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("reader");
        const QList<vktest::LegacyKey> copies = vktest::legacyKeys(QStringLiteral("X"), QLatin1Char('5'));
        const QList<vktest::LegacyKey> readers = vktest::legacyKeys(QStringLiteral("R"), QLatin1Char('9'));
        for (qsizetype i = 0; i < copies.size(); ++i)
            QTest::addRow("%s", copies.at(i).name) << copies.at(i).legacy << readers.at(i).legacy;
    }
    void pasteKeepsStoredSpellings() {
        QFETCH(QString, copy);
        QFETCH(QString, reader);
        lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                 "VALUES (%s, '旧读者', 0, 1, 100.00, '2030-12-31 00:00:00'), "
                                 "(%s, '新读者', 0, 1, 100.00, '2030-12-31 00:00:00')"),
                  {reader, foldedKey(reader)});
        lib->addCopy(copy);
        lib->addCopy(foldedKey(copy));
        vktest::paste(desk->ui.lineEdit_ReaderID, reader);
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), reader);
        keys(QStringLiteral("\n"));
        QCOMPARE(desk->curr_Readerid, reader);
        vktest::paste(desk->ui.lineEdit_barCodeIpt, copy);
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->text(), copy);
        keys(QStringLiteral("\n"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(lib->db().query(QStringLiteral("SELECT zl_id, rd_id FROM tb_bookborrow")), (DbRows{{copy, reader}}));

        const QString overridden = QChar(0x202E) + QStringLiteral("R7");
        desk->ui.lineEdit_ReaderID->clear();
        vktest::paste(desk->ui.lineEdit_ReaderID, overridden);
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), overridden);
        keys(QStringLiteral("\n"));
        QCOMPARE(desk->curr_Readerid, QString());
        QCOMPARE(boxes.size(), 1);
    }

    // The refusal's box is up (a copy that is not there) and the clerk scans
    // the next copy at it, then leaves the box up for ten minutes: the scan
    // answers nothing, and its row, written once the box is closed, says that
    // the box was in the way and bears the time the scan came.
    void scanAtABoxStampedWhenItCame() {
        msgBox::clearRecorder();
        desk->ui.checkBox_showMsg->setChecked(true);
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        QLineEdit *barcode = desk->ui.lineEdit_barCodeIpt;
        barcode->setFocus();
        QString shown;
        bool upAfterScan = false;
        std::function<void()> atTheBox = [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {   // the action has not come to its box yet
                QTimer::singleShot(0, desk, atTheBox);
                return;
            }
            shown = box->text();
            clock += 2000;
            vktest::typeKeys(clock, box, 3, QStringLiteral("B2\n\n"));
            upAfterScan = box->isVisible();
            clock += 600000;
            vktest::typeKeys(clock, box, 3, QStringLiteral("\n"));   // the clerk
            if (box->isVisible())
                box->reject();
        };
        QTimer::singleShot(0, desk, atTheBox);
        keys(QStringLiteral("B99\n"));
        QVERIFY(upAfterScan);
        QVERIFY2(shown.contains(QStringLiteral("B99")), qPrintable(shown));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(cell(0, 4), QStringLiteral("B2"));
        QCOMPARE(cell(0, 6), QStringLiteral("提示框未关闭，本次扫描已忽略，请重新扫描！"));
        QCOMPARE(ctx->statusMessages.last(), cell(0, 6));
        // Ten minutes by the input clock before the row was written.
        const QDateTime rowTime = QDateTime::fromString(cell(0, 1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(qAbs(rowTime.secsTo(QDateTime::currentDateTime().addSecs(-600))) <= 60, qPrintable(cell(0, 1)));
        QCOMPARE(cell(1, 4), QStringLiteral("B99"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
    }

    // Keys typed by hand, 150 ms apart, while a lending runs: each dropped
    // alone, all named in one notice in the status line.
    void handKeysDuringAnActionToldTogether() {
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        QLineEdit *barcode = desk->ui.lineEdit_barCodeIpt;
        barcode->setFocus();
        keys(QStringLiteral("B1"));
        vktest::typeQueued(clock, barcode, {{3, QStringLiteral("\n")}, {150, QStringLiteral("abd")}});
        clock += 600;
        keys(QStringLiteral("x"), 150, 150);
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        QCOMPARE(barcode->text(), QStringLiteral("x"));
        QCOMPARE(ctx->statusMessages.filter(QStringLiteral("已忽略")),
                 QStringList{QStringLiteral("处理中键入的“a”、“b”、“d”已忽略，请重新输入！")});
    }
};

QTEST_MAIN(tst_desk_scan)
#include "tst_desk_scan.moc"
