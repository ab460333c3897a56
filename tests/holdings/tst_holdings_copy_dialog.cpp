// The copy registration dialog offscreen against the private MariaDB server:
// the scanner flow for one copy and a batch, the look-up variants, the save's
// checks in order, the batch roll-back, the modify-load rules and the modify.
// Scans and Enter come from the window system, stamped on the input guard's
// clock, which the test sets.
#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/decimal.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/workdate.h"
#include "cataloguing/w_input_book_Dialog.h"
#include "holdings/w_holdings_common.h"
#include "widgets/dialogseam.h"
#include "holdings/w_input_bookCollection_Dialog.h"
#include "holdings/w_setini_kindSnMax_Dialog.h"
#include "faultyconnection.h"
#include "legacykeys.h"
#include "libraryschema.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/w_select_Dialog.h"

#include <QAction>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using Dialog = w_input_bookCollection_Dialog;

class TestCopyDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<vktest::TestDb> m_db;
    std::shared_ptr<MSSQL> m_ms;
    QTemporaryDir m_home;
    QWidget m_page;
    QList<MsgBoxRecord> m_boxes;
    // What the pick list / sequence dialog runner does with each dialog.
    std::function<int(QDialog *)> m_runner;
    int m_runs = 0;
    QString m_isbn10 = QStringLiteral("7-5366-4497-8");

    std::unique_ptr<vktest::TestMainContext> mainFor(const QString &user)
    {
        return std::make_unique<vktest::TestMainContext>(m_ms, user);
    }
    qint64 addRecord(const QString &ean, const QString &name, const QString &cls, bool suit = false,
                     const QString &series = QString(), const QString &vol = QString())
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_info (bk_ean13, bk_isbn, bk_name, bk_class, lb_suit, bk_seri, bk_vol, "
                                  "updatetimes) VALUES (%s, %s, %s, %s, %s, %s, %s, 0)"),
                   {ean, ean, name, cls, suit ? 1 : 0, series, vol});
        return m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info"));
    }
    void addCopy(const QString &barid, qint64 book, const QString &extra = QStringLiteral("1, 0, NULL"))
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, zj_mny) "
                                  "VALUES (%s, %s, 'I/1', '00001', %1)").arg(extra),
                   {barid, book});
    }
    // The input guard's clock, moved on by ms: a clerk's pause.
    qint64 m_clock = 0;
    void later(qint64 ms = 1000) { InputClock::setOverride(m_clock += ms); }
    QString scalarText(const QString &sql, const QVariantList &v = {})
    {
        const DbRows rows = m_db->query(sql, v);
        return rows.isEmpty() ? QString() : rows.first().value(0).toString();
    }
    // Key by key from the window system into `field`, which takes the focus,
    // 3 ms apart as a scanner types ("\n" is Enter, "⌤" the keypad's Enter).
    void type(QWidget *field, const QString &text)
    {
        field->setFocus();
        vktest::typeKeys(m_clock, field, 3, text);
    }
    // A code scanned into `field` a second after the entry before, then Enter.
    void scan(QLineEdit *field, const QString &text)
    {
        later();
        type(field, text + QStringLiteral("\n"));
    }
    // Shows a window active, as a clerk's window is: clicks move the focus.
    static bool shownActive(QWidget &window)
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

private slots:
    void initTestCase()
    {
        VK_REQUIRE_TEST_DB();
        qputenv("HOME", m_home.path().toUtf8());
        m_db = vktest::createLibraryDatabase(QStringLiteral("holdings_copydlg"));
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00002', '分馆')"));
        m_db->exec(QStringLiteral("INSERT INTO tb_userrole (roleid, rolename, admin) VALUES (2, '典藏员', 0), "
                                  "(3, '只读', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES ('clerk', 2), ('viewer', 3)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionright (roleid, rightid, allow) VALUES (2, 1020, 1), "
                                  "(3, 1020, 1)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_roleactionrightsub (roleid, rightid, subrightid, allow) VALUES "
                                  "(3, 1020, 2010, 0), (3, 1020, 2020, 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_rolearearight (roleid, areaid, allow) VALUES (2, '00001', 1), "
                                  "(2, '00002', 0), (3, '00001', 1)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_ReaderRole (roleid, rolename, admin) VALUES (1, '学生', 0)"));
        m_db->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid) VALUES "
                                  "('R1', '张三', 0, 1)"));
        m_ms = std::make_shared<MSSQL>(m_db->settings());
        WorkDate::setOverride(QDate(2026, 3, 5));
    }
    void cleanupTestCase()
    {
        WorkDate::clearOverride();
        m_ms.reset();
        m_db.reset();
    }
    void init()
    {
        for (const char *t : {"tb_bookborrow", "tb_bookstore", "tb_autoid", "tb_tp_sn", "tb_tp_sn_suit", "tb_info",
                              "tb_dc_gl"})
            m_db->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
        m_db->exec(QStringLiteral("DROP TRIGGER IF EXISTS copy_refused"));
        m_boxes.clear();
        m_runs = 0;
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        dialogseam::setRunner([this](QDialog *d) {
            ++m_runs;
            return m_runner ? m_runner(d) : int(QDialog::Rejected);
        });
        m_runner = nullptr;
        Dialog::setRecordDialogOpener(nullptr);
        later();
    }
    void cleanup()
    {
        InputClock::clearOverride();
        msgBox::clearRecorder();
        dialogseam::clearRunner();
        Dialog::setRecordDialogOpener(nullptr);
    }

    // ---- the scanner flow ---------------------------------------------------

    void scannerSingleCopy()
    {
        const qint64 book = addRecord(guf_function::isbn10_to_ean13(m_isbn10), QStringLiteral("红楼梦"),
                                      QStringLiteral("I242.4，I207"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("图书典藏(新增）"));
        QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("新增确认"));
        QCOMPARE(dlg.size(), QSize(966, 520));
        QCOMPARE(dlg.ui.lineEdit_batch->text(), QStringLiteral("20260305"));
        QVERIFY(!dlg.ui.numberEntry_rent->isVisibleTo(&dlg));
        QVERIFY(!dlg.ui.lineEdit_dcgl->isVisibleTo(&dlg));
        QCOMPARE(dlg.ui.comboBox_gcd->currentData().toString(), QStringLiteral("00001"));

        // ISBN-10 with hyphens, then Enter: record, barcode and call number.
        scan(dlg.ui.lineEdit_isbn, m_isbn10);
        QCOMPARE(dlg.bookID.toLongLong(), book);
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("红楼梦"));
        QCOMPARE(dlg.fixed_flh, QStringLiteral("I242.4"));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));
        QCOMPARE(dlg.focusWidget(), dlg.ui.lineEdit_barcode);
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("I242.4/1"));
        QVERIFY(dlg.ui.label_modi->isVisibleTo(&dlg));

        // The barcode label scanned over the proposal, Enter: saved.
        scan(dlg.ui.lineEdit_barcode, QStringLiteral(" B00100 "));
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(dlg.modified);
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("典藏成功！"));
        QCOMPARE(dlg.ui.lineEdit_isbn->text(), QString());
        QCOMPARE(dlg.focusWidget(), dlg.ui.lineEdit_isbn);
        QVERIFY(dlg.bookID.isNull());
        const DbRows rows = m_db->query(QStringLiteral(
            "SELECT barid, bk_id, place, store, status, state, zj_mny, batch, dcgl_id, user_id, ipt_tme IS NOT NULL "
            "FROM tb_bookstore"));
        QCOMPARE(rows.size(), 1);
        const DbRow &r = rows.first();
        QCOMPARE(r.value(0).toString(), QStringLiteral("B00100"));
        QCOMPARE(r.value(1).toLongLong(), book);
        QCOMPARE(r.value(2).toString(), QStringLiteral("I242.4/1"));
        QCOMPARE(r.value(3).toString(), QStringLiteral("00001"));
        QCOMPARE(r.value(4).toLongLong(), 1);
        QCOMPARE(r.value(5).toLongLong(), 0);
        QVERIFY(r.value(6).isNull());
        QCOMPARE(r.value(7).toString(), QStringLiteral("20260305"));
        QVERIFY(r.value(8).isNull());
        QCOMPARE(r.value(9).toString(), QStringLiteral("admin"));
        QCOMPARE(r.value(10).toLongLong(), 1);
        // The reservation is released and the class advanced once.
        QCOMPARE(m_db->query(QStringLiteral("SELECT autoid, baseid FROM tb_autoid")),
                 (DbRows{{QVariant(), QStringLiteral("B00100")}}));
        QCOMPARE(scalarText(QStringLiteral("SELECT sn_max FROM tb_tp_sn WHERE tp_nme = 'I242.4'")), QStringLiteral("2"));

        // The next copy of the same title: its call number is reused.
        scan(dlg.ui.lineEdit_isbn, m_isbn10);
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("B00101"));
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("I242.4/1"));
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("成功获取复本索取号！"));
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(scalarText(QStringLiteral("SELECT sn_max FROM tb_tp_sn WHERE tp_nme = 'I242.4'")), QStringLiteral("2"));

        // Closing stores the batch label and both automatic boxes.
        dlg.ui.lineEdit_batch->setText(QStringLiteral(" 第二批 "));
        dlg.ui.checkBox_autosqh->setChecked(false);
        dlg.close();
        Dialog again(1, QString(), main.get(), &m_page);
        QCOMPARE(again.ui.lineEdit_batch->text(), QStringLiteral("第二批"));
        QVERIFY(again.ui.checkBox_autoid->isChecked());
        QVERIFY(!again.ui.checkBox_autosqh->isChecked());
        again.ui.checkBox_autosqh->setChecked(true);
        again.ui.lineEdit_batch->clear();
        // Esc stores them too.
        again.show();
        QTest::keyClick(&again, Qt::Key_Escape);
        QVERIFY(!again.isVisible());
        Dialog third(1, QString(), main.get(), &m_page);
        QVERIFY(third.ui.checkBox_autosqh->isChecked());
        QCOMPARE(third.ui.lineEdit_batch->text(), QStringLiteral("20260305"));
    }

    // A click into the ISBN or barcode field selects the code shown there,
    // so that a label or the next book's ISBN scanned after it replaces it.
    void clickSelectsTheShownCode()
    {
        addRecord(guf_function::isbn10_to_ean13(m_isbn10), QStringLiteral("红楼梦"), QStringLiteral("I242.4"));
        addRecord(QStringLiteral("9787000000014"), QStringLiteral("围城"), QStringLiteral("I246.5"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        QVERIFY(shownActive(dlg));
        scan(dlg.ui.lineEdit_isbn, m_isbn10);
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));
        later();
        QTest::mouseClick(dlg.ui.lineEdit_batch, Qt::LeftButton);
        later();
        QTest::mouseClick(dlg.ui.lineEdit_barcode, Qt::LeftButton);
        QCOMPARE(dlg.ui.lineEdit_barcode->selectedText(), QStringLiteral("0000001"));
        later();
        QTest::mouseClick(dlg.ui.lineEdit_isbn, Qt::LeftButton);
        QCOMPARE(dlg.ui.lineEdit_isbn->selectedText(), dlg.ui.lineEdit_isbn->text());
        QVERIFY(!dlg.ui.lineEdit_isbn->text().isEmpty());
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000014"));
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("围城"));
        // Into the field that has the focus with the code selected: the
        // proposed barcode and the ISBN shown are selected by the first
        // click, and a label scanned then replaces the code.
        QLineEdit *barcode = dlg.ui.lineEdit_barcode;
        QCOMPARE(QApplication::focusWidget(), barcode);
        QCOMPARE(barcode->selectedText(), barcode->text());
        later();
        QTest::mouseClick(barcode, Qt::LeftButton);
        QCOMPARE(barcode->selectedText(), barcode->text());
        later();
        vktest::typeKeys(m_clock, barcode, 3, QStringLiteral("B100"));
        QCOMPARE(barcode->text(), QStringLiteral("B100"));
        dlg.ui.lineEdit_isbn->setFocus();
        dlg.ui.lineEdit_isbn->selectAll();
        later();
        QTest::mouseClick(dlg.ui.lineEdit_isbn, Qt::LeftButton);
        QCOMPARE(dlg.ui.lineEdit_isbn->selectedText(), QStringLiteral("9787000000014"));
    }

    // A scanner that sends a double Enter, 5, 15 or 50 ms apart after the
    // work, or both queued behind it: the ISBN's second Enter saves nothing
    // (the proposed barcode stays selected for the label), the label's second
    // Enter leaves "典藏成功！" in sight, and the next ISBN loads as usual.
    void scannerDoubleEnter_data()
    {
        QTest::addColumn<qint64>("gap");   // 0: both Enters queued before the work runs
        for (const qint64 gap : {5, 15, 50})
            QTest::addRow("%lld ms", gap) << gap;
        QTest::newRow("queued") << qint64(0);
    }
    void scannerDoubleEnter()
    {
        QFETCH(qint64, gap);
        const qint64 book = addRecord(QStringLiteral("9787000000001"), QStringLiteral("三国演义"), QStringLiteral("I242.4"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        dlg.ui.lineEdit_isbn->setFocus();
        const auto scanned = [&](const QString &code) {
            vktest::typeKeys(m_clock, &dlg, 3, code);
            if (gap == 0) {
                vktest::typeQueued(m_clock, &dlg, {{3, QStringLiteral("\n\n")}});
                return;
            }
            vktest::typeKeys(m_clock, &dlg, 3, QStringLiteral("\n"));
            vktest::typeKeys(m_clock, &dlg, gap, QStringLiteral("\n"));
        };
        const QString copies = QStringLiteral("SELECT barid FROM tb_bookstore ORDER BY barid");
        scanned(QStringLiteral("9787000000001"));
        QCOMPARE(dlg.bookID.toLongLong(), book);
        QCOMPARE(dlg.focusWidget(), dlg.ui.lineEdit_barcode);
        QCOMPARE(dlg.ui.lineEdit_barcode->selectedText(), QStringLiteral("0000001"));
        QVERIFY(m_db->query(copies).isEmpty());

        later(300);
        scanned(QStringLiteral("B0001"));
        QCOMPARE(m_db->query(copies), (DbRows{{QStringLiteral("B0001")}}));
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("典藏成功！"));
        QCOMPARE(dlg.focusWidget(), dlg.ui.lineEdit_isbn);
        QCOMPARE(dlg.ui.lineEdit_isbn->text(), QString());
        QVERIFY(m_boxes.isEmpty());

        later(300);
        scanned(QStringLiteral("9787000000001"));
        QCOMPARE(dlg.bookID.toLongLong(), book);
        QCOMPARE(dlg.ui.lineEdit_barcode->selectedText(), QStringLiteral("B0002"));
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("成功获取复本索取号！"));
        QCOMPARE(m_db->query(copies).size(), 1);
    }

    // The label scanned while the ISBN is looked up: dropped whole, nothing
    // saved, and the message line asks for the scan again after what it shows.
    // After a save, the notice follows "典藏成功！".
    void scanMeetingTheWork()
    {
        addRecord(QStringLiteral("9787000000001"), QStringLiteral("三国演义"), QStringLiteral("I242.4"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        dlg.ui.lineEdit_isbn->setText(QStringLiteral("9787000000001"));
        dlg.ui.lineEdit_isbn->setFocus();
        const QString notice = QStringLiteral("本次扫描已忽略，请重新扫描！");
        vktest::typeQueued(m_clock, &dlg, {{3, QStringLiteral("\nB0001\n")}});
        QCOMPARE(dlg.ui.label_msg->text(), notice);
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));
        QVERIFY(m_db->query(QStringLiteral("SELECT barid FROM tb_bookstore")).isEmpty());

        later();
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("B0001"));
        dlg.ui.lineEdit_barcode->setFocus();
        vktest::typeQueued(m_clock, &dlg, {{3, QStringLiteral("\n9787\n")}});
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("典藏成功！") + notice);
        QCOMPARE(dlg.ui.lineEdit_isbn->text(), QString());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 1);

        // The longest line the message line shows, with the notice, is read whole.
        QLabel *line = dlg.ui.label_msg;
        line->setText(QStringLiteral("没有相关数据，请先编目相关数据(按回车键编目)！") + notice);
        const auto fits = [line] {
            const QRect room = line->contentsRect();
            const int wrap = line->wordWrap() ? Qt::TextWordWrap : 0;
            return room.contains(line->fontMetrics().boundingRect(room, wrap | int(line->alignment()), line->text()));
        };
        QTRY_VERIFY(fits());
    }

    // The clerk types by hand, 150 ms apart: a key that comes while the ISBN
    // is looked up is dropped alone and told on the message line; the keys
    // after the look-up act as typed (the label over the proposed barcode,
    // Backspace included), and Enter saves.
    void handTypingDuringAndAfterTheWork()
    {
        addRecord(QStringLiteral("9787000000001"), QStringLiteral("三国演义"), QStringLiteral("I242.4"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        QLineEdit *isbn = dlg.ui.lineEdit_isbn;
        isbn->setFocus();
        vktest::typeKeys(m_clock, isbn, 3, QStringLiteral("9787000000001"));
        // Its Enter, and the clerk's "B" 150 ms later, while the look-up runs.
        vktest::typeQueued(m_clock, isbn, {{3, QStringLiteral("\n")}, {150, QStringLiteral("B")}});
        QCOMPARE(dlg.focusWidget(), dlg.ui.lineEdit_barcode);
        QCOMPARE(dlg.ui.lineEdit_barcode->selectedText(), QStringLiteral("0000001"));
        const QString found = dlg.ui.label_msg->text();
        vktest::typeKeys(m_clock, dlg.ui.lineEdit_barcode, 150, QStringLiteral("B"));
        QCOMPARE(dlg.ui.label_msg->text(), found + QStringLiteral("处理中键入的“B”已忽略，请重新输入！"));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("B"));
        vktest::typeKeys(m_clock, dlg.ui.lineEdit_barcode, 150, QStringLiteral("0002⌫1\n"));
        QCOMPARE(m_db->query(QStringLiteral("SELECT barid FROM tb_bookstore")), (DbRows{{QStringLiteral("B0001")}}));
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("典藏成功！"));
        QVERIFY(m_boxes.isEmpty());
    }

    void scannerBatchOfFive()
    {
        addRecord(QStringLiteral("9787000000001"), QStringLiteral("三国演义"), QStringLiteral("I242.4"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        QTest::mouseClick(dlg.ui.checkBox_fuben, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dlg.ui.numberEntry_copies->isEnabled());
        QCOMPARE(dlg.focusWidget(), dlg.ui.numberEntry_copies);
        QCOMPARE(dlg.ui.numberEntry_copies->selectedText(), QStringLiteral("2"));
        type(dlg.ui.numberEntry_copies, QStringLiteral("5"));
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000001"));
        dlg.ui.lineEdit_barcode->selectAll();
        later();
        type(dlg.ui.lineEdit_barcode, QStringLiteral("B0099⌤"));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().title, QStringLiteral("信息"));
        QCOMPARE(m_boxes.first().text, QStringLiteral("共成功新增了5本图书!"));
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("共5本图书典藏成功！"));
        QStringList stored;
        for (const DbRow &r : m_db->query(QStringLiteral("SELECT barid, place FROM tb_bookstore ORDER BY barid")))
            stored << r.value(0).toString() + QLatin1Char('=') + r.value(1).toString();
        QCOMPARE(stored, (QStringList{"B0099=I242.4/1", "B0100=I242.4/1", "B0101=I242.4/1", "B0102=I242.4/1",
                                      "B0103=I242.4/1"}));
        QCOMPARE(scalarText(QStringLiteral("SELECT baseid FROM tb_autoid")), QStringLiteral("B0103"));
        QCOMPARE(scalarText(QStringLiteral("SELECT sn_max FROM tb_tp_sn")), QStringLiteral("2"));
        // Between saves the batch settings stay.
        QVERIFY(dlg.ui.checkBox_fuben->isChecked());
        QCOMPARE(dlg.ui.numberEntry_copies->text(), QStringLiteral("5"));
    }

    // A batch whose third copy the database refuses stores none, and holds no
    // lock while its failure is shown; on a long connection too.
    void batchRollsBackWhole_data()
    {
        QTest::addColumn<bool>("longConnection");
        QTest::newRow("short connections") << false;
        QTest::newRow("long connection") << true;
    }
    void batchRollsBackWhole()
    {
        QFETCH(bool, longConnection);
        const qint64 book = addRecord(QStringLiteral("9787000000002"), QStringLiteral("水浒传"), QStringLiteral("I"));
        m_db->exec(QStringLiteral("CREATE TRIGGER copy_refused BEFORE INSERT ON tb_bookstore FOR EACH ROW BEGIN "
                                  "IF NEW.barid = 'C0003' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                                  "END IF; END"));
        // While the failure is shown, another desk saves the batch's first
        // barcode: the batch is rolled back already, so nothing keeps it waiting.
        QString otherDesk;
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            m_boxes << r;
            auto other = m_db->openRaw();
            auto cur = other->cursor();
            cur->execute(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1"));
            try {
                cur->execute(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                            "VALUES ('C0001', %s, 'I/1', '00001', 1, 0)"),
                             {book});
                otherDesk = QStringLiteral("saved");
            } catch (const DbError &e) {
                otherDesk = e.text();
            }
            other->rollback();
            other->close();
        });
        auto ms = std::make_shared<MSSQL>(m_db->settings(longConnection));
        if (longConnection)
            ms->Conn();
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        Dialog dlg(1, QString(), &main, &m_page);
        dlg.ui.checkBox_fuben->setChecked(true);
        dlg.ui.numberEntry_copies->setText(QStringLiteral("3"));
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000002"));
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("C0001"));
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text,
                 QStringLiteral("添加至书籍编号为'C0003'复本时发生错误，请核对录入的书籍编号是否跟系统中已有数据重复!"));
        QCOMPARE(otherDesk, QStringLiteral("saved"));
        msgBox::setRecorder([this](const MsgBoxRecord &r) { m_boxes << r; });
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 0);
        QVERIFY(!dlg.modified);
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("C0001"));   // the form keeps its input
        QCOMPARE(scalarText(QStringLiteral("SELECT sn_max FROM tb_tp_sn")), QStringLiteral("1"));
        // The same batch once the database accepts it goes in whole.
        m_db->exec(QStringLiteral("DROP TRIGGER copy_refused"));
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 3);
        if (longConnection)
            ms->connect->close();
    }

    // An add whose commit's answer is lost (one copy, or a batch of three)
    // learns what the server holds before it tells anything. Stored: told as
    // any save (one copy on the message line, a batch in its box), the
    // reservation released and the class number moved past the call number
    // the copies took, so that the next title of the class is proposed the
    // next one and the next barcode follows the copies; OK then has nothing to
    // save. Not stored: told so with the form kept, and OK stores the copies
    // once. Another desk's copy stored under the barcode after the roll-back
    // (the same values, an earlier time) is not taken for this one. Not known:
    // told what to look for, and the dialog closes.
    void lostCommitAnswerTold_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("unreachable");   // no fresh connection for the check
        QTest::addColumn<bool>("otherDesk");     // another desk stores the first barcode after the roll-back
        QTest::addColumn<QString>("box");        // empty: none
        QTest::addColumn<int>("held");           // copies the database holds
        QTest::addColumn<QString>("again");      // a second OK's box, the server back
        const int committed = int(vktest::FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(vktest::FaultyConnection::Commit::LostAfterRollback);
        const int heldBack = int(vktest::FaultyConnection::Commit::Held);
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        const QString notSaved =
            QStringLiteral("典藏错误!数据库连接中断，经核对本次典藏信息没有保存，可以重新操作！") + lost;
        const QString three = QStringLiteral("共成功新增了3本图书!");
        QTest::newRow("one copy committed") << 1 << committed << false << false << false << QString() << 1 << "";
        QTest::newRow("one copy rolled back") << 1 << rolledBack << false << false << false << notSaved << 0 << "";
        QTest::newRow("one copy rolled back, the barcode taken by another desk")
            << 1 << rolledBack << false << false << true << notSaved << 1
            << QStringLiteral("检测到当前所输入的编号0000001与库中已有的数据重复，请重输！");
        QTest::newRow("one copy not known")
            << 1 << committed << false << true << false
            << QStringLiteral("数据库连接中断，无法确认本次图书典藏是否已完成，请先按条码号0000001查找该复本，"
                              "没有找到再重新典藏！")
                   + lost
            << 1 << "";
        QTest::newRow("batch committed") << 3 << committed << false << false << false << three << 3 << "";
        QTest::newRow("batch rolled back") << 3 << rolledBack << false << false << false << notSaved << 0 << three;
        QTest::newRow("batch lands during check") << 3 << heldBack << true << false << false << three << 3 << "";
        QTest::newRow("batch ended by check") << 3 << heldBack << false << false << false << notSaved << 0 << three;
        QTest::newRow("batch not known")
            << 3 << rolledBack << false << true << false
            << QStringLiteral("数据库连接中断，无法确认本次图书典藏是否已完成，请先按条码号0000001至0000003查找这些复本，"
                              "没有找到再重新典藏！")
                   + lost
            << 0 << "";
    }
    void lostCommitAnswerTold()
    {
        QFETCH(int, copies);
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, unreachable);
        QFETCH(bool, otherDesk);
        QFETCH(QString, box);
        QFETCH(int, held);
        QFETCH(QString, again);
        const qint64 book = addRecord(QStringLiteral("9787000000021"), QStringLiteral("红楼梦"), QStringLiteral("I242.4"));
        addRecord(QStringLiteral("9787000000022"), QStringLiteral("儒林外史"), QStringLiteral("I242.4"));
        const auto ms = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*ms);
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        Dialog dlg(1, QString(), &main, &m_page);
        dlg.show();
        if (copies > 1) {
            dlg.ui.checkBox_fuben->setChecked(true);
            dlg.ui.numberEntry_copies->setText(QString::number(copies));
        }
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000021"));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("I242.4/1"));
        // The save's commit goes through a connection whose answer is lost.
        vktest::loseCommitAnswer(*ms, lostAnswer.real, vktest::FaultyConnection::Commit(fault), unreachable,
                                 landsDuringCheck);
        if (otherDesk)
            std::dynamic_pointer_cast<vktest::FaultyConnection>(ms->connect)->afterCommit = [&] {
                auto other = m_db->openRaw();
                auto cur = other->cursor();
                cur->execute(QStringLiteral("SET @@timestamp = UNIX_TIMESTAMP('2026-03-04 10:00:00')"));
                cur->execute(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, "
                                            "ipt_tme, batch, user_id) VALUES ('0000001', %s, 'I242.4/1', '00001', 1, 0, "
                                            "CURRENT_TIMESTAMP, '20260305', 'admin')"),
                             {book});
                other->commit();
                other->close();
            };
        bool saved = false;
        {
            vktest::StdoutCapture log;
            saved = dlg.uf_OKClicked();
        }
        ms->port = lostAnswer.port;
        QCOMPARE(m_boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(m_boxes.first().text, box);
        const bool done = box.isEmpty() || box == QStringLiteral("共成功新增了3本图书!");
        QCOMPARE(saved, done);
        QCOMPARE(dlg.modified, done);
        QCOMPARE(dlg.unconfirmed, unreachable);
        QCOMPARE(dlg.isVisible(), !unreachable);
        const QString stored = QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE bk_id = %s");
        QCOMPARE(m_db->scalar(stored, {book}), qint64(held));
        const QString classNumber = QStringLiteral("SELECT sn_max FROM tb_tp_sn WHERE tp_nme = 'I242.4'");
        const QString reservation = QStringLiteral("SELECT autoid, baseid FROM tb_autoid WHERE username = 'admin'");
        const QString lastBarcode = copies > 1 ? QStringLiteral("0000003") : QStringLiteral("0000001");
        if (done) {
            // As after any save: the class number moved on, the reservation
            // released, the form cleared for the next title.
            QCOMPARE(dlg.ui.label_msg->text(), copies > 1 ? QStringLiteral("共3本图书典藏成功！")
                                                          : QStringLiteral("典藏成功！"));
            QCOMPARE(scalarText(classNumber), QStringLiteral("2"));
            QCOMPARE(m_db->query(reservation), (DbRows{{QVariant(), lastBarcode}}));
            m_boxes.clear();
            QVERIFY(!dlg.uf_OKClicked());
            QCOMPARE(m_boxes.first().text, QStringLiteral("图书资料不能为空！"));
            scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000022"));
            QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("I242.4/2"));
            QCOMPARE(dlg.ui.lineEdit_barcode->text(), copies > 1 ? QStringLiteral("0000004") : QStringLiteral("0000002"));
            QCOMPARE(m_db->scalar(stored, {book}), qint64(held));
            return;
        }
        // Nothing told saved: nothing moved on.
        QCOMPARE(scalarText(classNumber), QStringLiteral("1"));
        QCOMPARE(scalarText(reservation), QStringLiteral("0000001"));
        if (again.isEmpty())
            return;
        // The form kept what it held; the next save opens a connection of its own.
        QVERIFY(!ms->LongConnection);
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));
        m_boxes.clear();
        QCOMPARE(dlg.uf_OKClicked(), !otherDesk);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, again);
        QCOMPARE(m_db->scalar(stored, {book}), qint64(copies));
        if (!otherDesk)
            QCOMPARE(scalarText(classNumber), QStringLiteral("2"));
    }

    // The same for a copy's change (a new barcode and call number): a change
    // the server holds is told saved, and the dialog closes; one it does not
    // hold is told so, and OK saves it (the new barcode is not taken for
    // another copy's); one not known closes the dialog with what to look at.
    void lostCommitAnswerOfAChange_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("held");
        const int committed = int(vktest::FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(vktest::FaultyConnection::Commit::LostAfterRollback);
        const int heldBack = int(vktest::FaultyConnection::Commit::Held);
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        const QString saved = QStringLiteral("书籍典藏信息修改成功！");
        const QString notSaved =
            QStringLiteral("书籍典藏信息修改失败！数据库连接中断，经核对本次书籍典藏信息没有保存，可以重新操作！") + lost;
        QTest::newRow("committed") << committed << false << false << saved << true;
        QTest::newRow("rolled back") << rolledBack << false << false << notSaved << false;
        QTest::newRow("lands during check") << heldBack << true << false << saved << true;
        QTest::newRow("ended by check") << heldBack << false << false << notSaved << false;
        QTest::newRow("not known")
            << committed << false << true
            << QStringLiteral("数据库连接中断，无法确认本次书籍典藏信息修改是否已完成，请按条码号M9查看该复本现在的信息后再操作！")
                   + lost
            << true;
    }
    void lostCommitAnswerOfAChange()
    {
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(bool, held);
        const qint64 book = addRecord(QStringLiteral("9787000000023"), QStringLiteral("史记"), QStringLiteral("K204"));
        addCopy(QStringLiteral("M1"), book);
        const auto ms = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*ms);
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        Dialog dlg(2, QStringLiteral("M1"), &main, &m_page);
        dlg.show();
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("M9"));
        dlg.ui.lineEdit_sqh->setText(QStringLiteral("K204/7"));
        vktest::loseCommitAnswer(*ms, lostAnswer.real, vktest::FaultyConnection::Commit(fault), unreachable,
                                 landsDuringCheck);
        bool saved = false;
        {
            vktest::StdoutCapture log;
            saved = dlg.uf_OKClicked();
        }
        ms->port = lostAnswer.port;
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, box);
        const bool done = box == QStringLiteral("书籍典藏信息修改成功！");
        QCOMPARE(saved, done);
        QCOMPARE(dlg.modified, done);
        QCOMPARE(dlg.unconfirmed, unreachable);
        QCOMPARE(dlg.isVisible(), !done && !unreachable);
        const QString copy = QStringLiteral("SELECT barid, place FROM tb_bookstore WHERE bk_id = %s");
        QCOMPARE(m_db->query(copy, {book}), held ? (DbRows{{QStringLiteral("M9"), QStringLiteral("K204/7")}})
                                                 : (DbRows{{QStringLiteral("M1"), QStringLiteral("I/1")}}));
        if (done || unreachable)
            return;
        m_boxes.clear();
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_boxes.first().text, QStringLiteral("书籍典藏信息修改成功！"));
        QCOMPARE(m_db->query(copy, {book}), (DbRows{{QStringLiteral("M9"), QStringLiteral("K204/7")}}));
    }

    // A new record whose save could not be confirmed (the record dialog said
    // so and closed) may stand: the copy dialog looks the ISBN up again and
    // shows what the database holds.
    void recordOfUnknownOutcomeLookedUpAgain()
    {
        const auto ms = std::make_shared<MSSQL>(m_db->settings(true));
        const vktest::LostAnswerConnection lostAnswer(*ms);
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        Dialog dlg(1, QString(), &main, &m_page);
        dlg.show();
        bool recordUnconfirmed = false;
        m_runner = [&](QDialog *d) {
            auto *rec = qobject_cast<w_input_book_Dialog *>(d);
            if (!rec)
                return int(QDialog::Rejected);
            rec->ui.lineEdit_ztm->setText(QStringLiteral("新书"));
            rec->ui.lineEdit_flh->setText(QStringLiteral("K825"));
            // The record's commit lands; its answer is lost, and no server
            // answers the check.
            vktest::loseCommitAnswer(*ms, lostAnswer.real, vktest::FaultyConnection::Commit::LostAfterCommit, true,
                                     false);
            {
                vktest::StdoutCapture log;
                rec->uf_OKClicked();
            }
            ms->port = lostAnswer.port;
            recordUnconfirmed = rec->unconfirmed;
            return d->result();
        };
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787999999999"));
        later();
        type(dlg.ui.lineEdit_isbn, QStringLiteral("\n"));
        QVERIFY(recordUnconfirmed);
        QCOMPARE(m_runs, 1);
        QCOMPARE(dlg.bookID.toLongLong(), m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info")));
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("新书"));
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("K825/1"));
    }

    // A batch whose record another session holds (editing it) past the lock
    // wait (a short one here) stores none, and the clerk reads that the
    // record is in use, not that the barcodes may be duplicates. Once the
    // record is free the same batch goes in.
    void batchBehindAHeldRecord()
    {
        const qint64 book = addRecord(QStringLiteral("9787000000003"), QStringLiteral("西游记"), QStringLiteral("I"));
        auto ms = std::make_shared<MSSQL>(m_db->settings());
        ms->lockWaitSeconds = 1;
        vktest::TestMainContext main(ms, QStringLiteral("admin"));
        Dialog dlg(1, QString(), &main, &m_page);
        dlg.ui.checkBox_fuben->setChecked(true);
        dlg.ui.numberEntry_copies->setText(QStringLiteral("3"));
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000003"));
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("D0001"));
        vktest::HeldRows held(*m_db, QStringLiteral("SELECT bk_id FROM tb_info WHERE bk_id = %s FOR UPDATE"), {book});
        QCOMPARE(held.count(), 1);
        QVERIFY(!dlg.uf_OKClicked());
        held.release();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text,
                 QStringLiteral("添加至书籍编号为'D0001'复本时发生错误，该记录正被其他操作占用，请稍后重试！"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 0);
        QVERIFY(!dlg.modified);
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE bk_id = %s"), {book}), 3);
    }

    // ---- look-up variants ---------------------------------------------------

    void lookupVariants()
    {
        const qint64 a = addRecord(QStringLiteral("9787111111111"), QStringLiteral("甲"), QStringLiteral("A"));
        const qint64 b = addRecord(QStringLiteral("9787222222222"), QStringLiteral("乙"), QStringLiteral("B"));
        const qint64 c = addRecord(QStringLiteral("9787111111111,9787333333333"), QStringLiteral("丙"),
                                   QStringLiteral("C"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();

        // Enter in an empty field.
        scan(dlg.ui.lineEdit_isbn, QString());
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("请输入书籍的ISBN码"));

        // Two codes with "｜": joined by "," and searched as the joined codes.
        m_db->exec(QStringLiteral("UPDATE tb_info SET bk_ean13 = '9787111111111,9787222222222' WHERE bk_id = %s"), {b});
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787111111111｜9787222222222"));
        QCOMPARE(dlg.ui.lineEdit_isbn->text(), QStringLiteral("9787111111111,9787222222222"));
        QCOMPARE(dlg.bookID.toLongLong(), b);

        // Pattern search of a 13-digit key finds both records: the pick list.
        main->lb_EnabledLikeSql = true;
        QStringList columns;
        m_runner = [&](QDialog *d) {
            auto *pick = qobject_cast<w_select_Dialog *>(d);
            if (!pick)
                return int(QDialog::Rejected);
            for (int i = 0; i < pick->ui.tableWidget->columnCount(); ++i)
                columns << pick->ui.tableWidget->horizontalHeaderItem(i)->text();
            return int(QDialog::Rejected);
        };
        dlg.ui.lineEdit_isbn->clear();
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787111111111"));
        QCOMPARE(m_runs, 1);
        QCOMPARE(columns.mid(0, 3), (QStringList{"书籍ID", "正题名", "ISBN"}));
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("没有选择相关数据！"));
        QVERIFY(dlg.bookID.isNull());
        // Enter on the same text shows the pick list again (no record dialog).
        int opened = 0;
        Dialog::setRecordDialogOpener([&](int, const QVariant &, QWidget *, QWidget *, bool, const QString &) {
            ++opened;
            return false;
        });
        m_runner = [&](QDialog *d) {
            auto *pick = qobject_cast<w_select_Dialog *>(d);
            pick->ret_keywordID = QString::number(c);
            return int(QDialog::Accepted);
        };
        later();
        type(dlg.ui.lineEdit_isbn, QStringLiteral("\n"));
        QCOMPARE(m_runs, 2);
        QCOMPARE(opened, 0);
        QCOMPARE(dlg.bookID.toLongLong(), c);
        Q_UNUSED(a);

        // Leaving the field without a change runs no look-up.
        dlg.ui.lineEdit_barcode->setFocus();
        QCOMPARE(m_runs, 2);
    }

    void unknownIsbnOpensRecordDialog()
    {
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        QList<QVariantList> calls;
        Dialog::setRecordDialogOpener([&](int type, const QVariant &id, QWidget *mainParent, QWidget *opener,
                                          bool closeAfter, const QString &isbn) {
            calls << QVariantList{type, id, mainParent == main.get(), opener == &dlg, closeAfter, isbn};
            addRecord(QStringLiteral("9787999999999"), QStringLiteral("新书"), QStringLiteral("K825"));
            return true;
        });
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787999999999"));
        QCOMPARE(dlg.ui.label_msg->text(), QStringLiteral("没有相关数据，请先编目相关数据(按回车键编目)！"));
        QVERIFY(calls.isEmpty());
        QVERIFY(dlg.isbnAction->isVisible());
        later();
        type(dlg.ui.lineEdit_isbn, QStringLiteral("\n"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), (QVariantList{1, QVariant(), true, true, true, QStringLiteral("9787999999999")}));
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("新书"));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("K825/1"));
        QVERIFY(dlg.oldISBN.isEmpty());
    }

    // Without a stand-in the cataloguing dialog itself opens: for a new record
    // prefilled with the ISBN, and from the edit icon for the loaded record.
    void recordDialogItself()
    {
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        QList<QVariantList> seen;
        QString title = QStringLiteral("新书");
        m_runner = [&](QDialog *d) {
            auto *rec = qobject_cast<w_input_book_Dialog *>(d);
            if (!rec)
                return int(QDialog::Rejected);
            seen << QVariantList{rec->openType, rec->closeAfterInsertNewBook, rec->Parent_Win == &dlg,
                                 rec->mainParent == main.get(), rec->ui.lineEdit_isbn->text(),
                                 rec->ui.lineEdit_ztm->text()};
            rec->ui.lineEdit_ztm->setText(title);
            if (rec->openType == 1)
                rec->ui.lineEdit_flh->setText(QStringLiteral("K825"));
            rec->uf_OKClicked();
            return d->result();
        };
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787999999999"));
        QVERIFY(seen.isEmpty());
        later();
        type(dlg.ui.lineEdit_isbn, QStringLiteral("\n"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first(), (QVariantList{1, true, true, true, QStringLiteral("9787999999999"), QString()}));
        QCOMPARE(scalarText(QStringLiteral("SELECT bk_ean13 FROM tb_info WHERE bk_name = '新书'")),
                 QStringLiteral("9787999999999"));
        // The look-up ran again and found the new record.
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("新书"));
        QCOMPARE(dlg.bookID.toLongLong(), m_db->scalar(QStringLiteral("SELECT MAX(bk_id) FROM tb_info")));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("K825/1"));
        QVERIFY(dlg.ui.label_modi->isVisibleTo(&dlg));
        QVERIFY(dlg.oldISBN.isEmpty());

        // The edit icon opens the same record for editing; the summary follows.
        title = QStringLiteral("新书（修订）");
        QTest::mouseClick(dlg.ui.label_modi, Qt::LeftButton);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), (QVariantList{2, false, true, true, QStringLiteral("9787999999999"), QStringLiteral("新书")}));
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("新书（修订）"));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("0000001"));

        // Closed without saving: no second look-up, the form keeps the record.
        m_runner = [](QDialog *d) { d->reject(); return int(QDialog::Rejected); };
        QTest::mouseClick(dlg.ui.label_modi, Qt::LeftButton);
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("新书（修订）"));
    }

    // Barcodes stored by another client in a legacy spelling (full width, a
    // zero-width space, a TAB, a ligature) take their folded spelling: a new
    // copy, a batch that would reach one, or a copy renamed to one is refused
    // before anything is written.
    void legacyBarcodesTaken()
    {
        const qint64 book = addRecord(QStringLiteral("9787000000004"), QStringLiteral("三国演义"), QStringLiteral("I"));
        for (const QString &legacy : {QStringLiteral("Ｅ５"), QStringLiteral("E\u200B6"), QStringLiteral("E\t7"),
                                      QStringLiteral("ﬁ8"), QStringLiteral("Ｆ０００３")})
            addCopy(legacy, book);
        auto admin = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), admin.get(), &m_page);
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000004"));
        const auto refused = [](const QString &barcode) {
            return QStringLiteral("检测到当前所输入的编号") + barcode + QStringLiteral("与库中已有的数据重复，请重输！");
        };
        for (const QString &barcode : {QStringLiteral("e5"), QStringLiteral("E6"), QStringLiteral("E7"),
                                       QStringLiteral("fi8")}) {
            dlg.ui.lineEdit_barcode->setText(barcode);
            QVERIFY(!dlg.uf_OKClicked());
            QCOMPARE(m_boxes.last().text, refused(barcode));
        }
        dlg.ui.checkBox_fuben->setChecked(true);
        dlg.ui.numberEntry_copies->setText(QStringLiteral("3"));
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("F0001"));
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(m_boxes.last().text, refused(QStringLiteral("F0003")));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 5);

        // A copy renamed to the folded spelling of another.
        addCopy(QStringLiteral("E9"), book);
        Dialog modify(2, QStringLiteral("E9"), admin.get(), &m_page);
        modify.ui.lineEdit_barcode->setText(QStringLiteral("E5"));
        QVERIFY(!modify.uf_OKClicked());
        QCOMPARE(m_boxes.last().text, refused(QStringLiteral("E5")));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE barid = 'E9'")), 1);
    }

    // A copy keeps its barcode while other fields change, and may change its
    // own spelling, beside a look-alike twin too; it may not take the twin's.
    void copyBesideItsTwin()
    {
        const qint64 book = addRecord(QStringLiteral("9787000000005"), QStringLiteral("史记"), QStringLiteral("K2"));
        for (const QString &b : {QStringLiteral("Ｅ５"), QStringLiteral("E5"), QStringLiteral("Ｇ７")})
            addCopy(b, book);
        auto admin = mainFor(QStringLiteral("admin"));
        for (const QString &b : {QStringLiteral("Ｅ５"), QStringLiteral("E5")}) {
            Dialog dlg(2, b, admin.get(), &m_page);
            QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("E5"));
            dlg.ui.lineEdit_sqh->setText(QStringLiteral("K2/") + b);
            QVERIFY(dlg.uf_OKClicked());
        }
        for (const QString &b : {QStringLiteral("Ｅ５"), QStringLiteral("E5")}) {
            Dialog dlg(2, b, admin.get(), &m_page);
            dlg.ui.lineEdit_barcode->setText(QStringLiteral("e5"));
            QVERIFY(!dlg.uf_OKClicked());
            QCOMPARE(m_boxes.last().text, QStringLiteral("检测到当前所输入的编号e5与库中已有的数据重复，请重输！"));
        }
        {
            Dialog dlg(2, QStringLiteral("Ｇ７"), admin.get(), &m_page);
            dlg.ui.lineEdit_barcode->setText(QStringLiteral("g7"));
            QVERIFY(dlg.uf_OKClicked());
        }
        QCOMPARE(m_db->query(QStringLiteral("SELECT barid, place FROM tb_bookstore ORDER BY HEX(barid)")),
                 (DbRows{{QStringLiteral("E5"), QStringLiteral("K2/E5")},
                         {QStringLiteral("g7"), QStringLiteral("I/1")},
                         {QStringLiteral("Ｅ５"), QStringLiteral("K2/Ｅ５")}}));
    }

    // ---- the save's checks, in order ------------------------------------------

    // The location refusal of a save names the account and the location as
    // stored by another client, an invisible character written out (an
    // override in either turned the rest of the message around).
    void locationRefusalNamesVisibly_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("shown");
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            QTest::addRow("%s", q.name) << q.character << q.shown;
    }
    void locationRefusalNamesVisibly()
    {
        QFETCH(QString, character);
        QFETCH(QString, shown);
        addRecord(QStringLiteral("9787000000003"), QStringLiteral("西游记"), QStringLiteral("I"));
        const QString user = QStringLiteral("cl") + character + QStringLiteral("erk");
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('00004', %s)"),
                   {QStringLiteral("分") + character + QStringLiteral("馆")});
        m_db->exec(QStringLiteral("INSERT INTO tb_user (username, roleid) VALUES (%s, 2)"), {user});
        const auto gone = qScopeGuard([&] {
            m_db->exec(QStringLiteral("DELETE FROM tb_user WHERE username = %s"), {user});
            m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id = '00004'"));
        });
        auto clerk = mainFor(user);
        Dialog dlg(1, QString(), clerk.get(), &m_page);
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000003"));
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("D1"));
        dlg.ui.comboBox_gcd->setCurrentIndex(dlg.ui.comboBox_gcd->findData(QStringLiteral("00004")));
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(m_boxes.last().text, QStringLiteral("因当前用户cl") + shown + QStringLiteral("erk的馆藏地权限范围限制，不能对馆藏地分")
                                          + shown + QStringLiteral("馆 的资料进行任何操作！"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 0);
    }

    void checksInOrder()
    {
        addRecord(QStringLiteral("9787000000003"), QStringLiteral("西游记"), QStringLiteral("I"));
        m_db->exec(QStringLiteral("INSERT INTO tb_dc_gl (caption) VALUES ('捐赠')"));
        auto clerk = mainFor(QStringLiteral("clerk"));
        Dialog dlg(1, QString(), clerk.get(), &m_page);
        dlg.show();
        const auto last = [this] { return m_boxes.isEmpty() ? QString() : m_boxes.last().text; };

        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(last(), QStringLiteral("图书资料不能为空！"));
        QCOMPARE(dlg.focusWidget(), dlg.ui.lineEdit_isbn);
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000003"));
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("   "));
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(last(), QStringLiteral("编号不能为空！"));
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("D1"));
        dlg.ui.checkBox_dcgl->setChecked(true);
        QVERIFY(dlg.ui.lineEdit_dcgl->isVisibleTo(&dlg));
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(last(), QStringLiteral("典藏归类不能为空！"));
        // The classification pick: the picked row's caption and id.
        m_runner = [](QDialog *d) {
            auto *pick = qobject_cast<w_select_Dialog *>(d);
            pick->ret_keywordID = pick->ui.tableWidget->item(0, 0)->text();
            return int(QDialog::Accepted);
        };
        dlg.dcglAction->trigger();
        QCOMPARE(dlg.ui.lineEdit_dcgl->text(), QStringLiteral("捐赠"));
        // The location right comes before the sub-right.
        dlg.ui.comboBox_gcd->setCurrentIndex(dlg.ui.comboBox_gcd->findData(QStringLiteral("00002")));
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(last(), QStringLiteral("因当前用户clerk的馆藏地权限范围限制，不能对馆藏地分馆 的资料进行任何操作！"));
        QCOMPARE(m_boxes.last().icon, QMessageBox::Warning);
        dlg.ui.comboBox_gcd->setCurrentIndex(dlg.ui.comboBox_gcd->findData(QStringLiteral("00001")));
        // Rent unticked and left at 0.00 is stored as 0.00.
        dlg.ui.checkBox_rent->setChecked(false);
        QVERIFY(dlg.ui.numberEntry_rent->isVisibleTo(&dlg));
        dlg.ui.checkBox_lend->setChecked(true);
        const int boxes = int(m_boxes.size());
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_boxes.size(), boxes);
        QCOMPARE(m_db->query(QStringLiteral("SELECT zj_mny, state, dcgl_id IS NOT NULL, user_id FROM tb_bookstore"))
                     .first()
                     .mid(0, 4),
                 (DbRow{QVariant::fromValue(Decimal::fromString(QStringLiteral("0.00"))), qint64(2), qint64(1),
                        QStringLiteral("clerk")}));
        // The next copy keeps location, rent, lend and classification.
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000003"));
        QVERIFY(!dlg.ui.checkBox_rent->isChecked());
        QVERIFY(dlg.ui.checkBox_lend->isChecked());
        QCOMPARE(dlg.ui.lineEdit_dcgl->text(), QStringLiteral("捐赠"));
        // A duplicate barcode is refused.
        dlg.ui.lineEdit_barcode->setText(QStringLiteral("D1"));
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(last(), QStringLiteral("检测到当前所输入的编号D1与库中已有的数据重复，请重输！"));

        // Without the add sub-right.
        auto viewer = mainFor(QStringLiteral("viewer"));
        Dialog other(1, QString(), viewer.get(), &m_page);
        other.show();   // over the first: the keys go to it
        scan(other.ui.lineEdit_isbn, QStringLiteral("9787000000003"));
        other.ui.lineEdit_barcode->setText(QStringLiteral("D9"));
        QVERIFY(!other.uf_OKClicked());
        QCOMPARE(last(), QStringLiteral("当前用户没有新增编目信息的权限，请与管理员联系！"));

        // A database failure inside the rights test is shown, nothing written.
        m_db->exec(QStringLiteral("RENAME TABLE tb_rolearearight TO tb_rolearearight_gone"));
        const bool saved = other.uf_OKClicked();
        m_db->exec(QStringLiteral("RENAME TABLE tb_rolearearight_gone TO tb_rolearearight"));
        QVERIFY(!saved);
        QVERIFY(last().startsWith(QStringLiteral("数据库执行或连接失败！")));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE barid = 'D9'")), 0);
    }

    // ---- the sequence button ---------------------------------------------------

    void sequenceButton()
    {
        addRecord(QStringLiteral("9787000000004"), QStringLiteral("论语"), QStringLiteral("B222"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.sqhAction->trigger();
        QCOMPARE(m_boxes.last().text, QStringLiteral("没有对应的分类号可以设置种次号！"));
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000004"));
        m_runner = [](QDialog *d) {
            auto *seq = qobject_cast<w_setini_kindSnMax_Dialog *>(d);
            seq->ui.lineEdit_kindSnName->setText(QStringLiteral("20"));
            seq->uf_OKClicked();
            return seq->result();
        };
        dlg.sqhAction->trigger();
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("B222/20"));
        // Saved with that call number: the class moves on from 20.
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(scalarText(QStringLiteral("SELECT sn_max FROM tb_tp_sn")), QStringLiteral("21"));
    }

    // ---- modify ---------------------------------------------------------------

    void modifyLoadRules_data()
    {
        QTest::addColumn<QString>("copy");       // status, state, zj_mny
        QTest::addColumn<bool>("lendTicked");
        QTest::addColumn<bool>("lendEnabled");
        QTest::addColumn<bool>("defaultRent");
        QTest::addColumn<qint64>("savedState");
        QTest::newRow("normal") << "1, 0, NULL" << false << true << true << qint64(0);
        QTest::newRow("not for loan") << "1, 2, 1.50" << true << true << false << qint64(2);
        QTest::newRow("withdrawn") << "1, 1, NULL" << true << false << true << qint64(1);
        QTest::newRow("state 3") << "1, 3, NULL" << true << false << true << qint64(3);
        QTest::newRow("on loan") << "0, 0, NULL" << false << false << true << qint64(0);
        QTest::newRow("own rent 0.00") << "1, 0, 0.00" << false << true << false << qint64(0);
    }
    void modifyLoadRules()
    {
        QFETCH(QString, copy);
        QFETCH(bool, lendTicked);
        QFETCH(bool, lendEnabled);
        QFETCH(bool, defaultRent);
        QFETCH(qint64, savedState);
        const qint64 book = addRecord(QStringLiteral("9787000000005"), QStringLiteral("史记"), QStringLiteral("K204"));
        addCopy(QStringLiteral("M1"), book, copy);
        const QVariant rentBefore = m_db->query(QStringLiteral("SELECT zj_mny FROM tb_bookstore")).first().first();
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(2, QStringLiteral("M1"), main.get(), &m_page);
        QCOMPARE(dlg.ui.label_title->text(), QStringLiteral("图书典藏（修改）"));
        QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("保存信息"));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("M1"));
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("史记"));
        QCOMPARE(dlg.ui.lineEdit_isbn->text(), QStringLiteral("9787000000005"));
        QVERIFY(!dlg.ui.lineEdit_isbn->isEnabled());
        QVERIFY(!dlg.isbnAction->isVisible());
        QVERIFY(!dlg.ui.comboBox_gcd->isEnabled());
        QCOMPARE(dlg.ui.checkBox_lend->isChecked(), lendTicked);
        QCOMPARE(dlg.ui.checkBox_lend->isEnabled(), lendEnabled);
        QCOMPARE(dlg.ui.checkBox_rent->isChecked(), defaultRent);
        QCOMPARE(dlg.ui.numberEntry_rent->isVisibleTo(&dlg), !defaultRent);
        dlg.ui.lineEdit_sqh->setText(QStringLiteral("K204/9"));
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_boxes.last().text, QStringLiteral("书籍典藏信息修改成功！"));
        const DbRow r = m_db->query(QStringLiteral("SELECT state, zj_mny, place FROM tb_bookstore")).first();
        QCOMPARE(r.value(0).toLongLong(), savedState);
        QCOMPARE(r.value(1), rentBefore);   // an own rent of 0.00 stays 0.00
        QCOMPARE(r.value(2).toString(), QStringLiteral("K204/9"));
    }

    // A copy stored by other means, saved unchanged or with only its call
    // number typed over: every other value is the same before and after (a
    // rent the field could not take as typed included).
    void unchangedEditKeepsTheRow_data()
    {
        QTest::addColumn<QString>("copy");   // place, state, zj_mny, batch, dcgl_id
        QTest::addColumn<QString>("typed");  // typed over the call number; null: nothing typed
        QTest::newRow("NULL batch, call number with blanks") << "' I/1 ', 0, NULL, NULL, NULL" << QString();
        QTest::newRow("empty batch, not for loan") << "'I/1', 2, 1.50, '', NULL" << QString();
        QTest::newRow("classified, state 3") << "'I/1', 3, NULL, ' 第一批', 1" << QString();
        QTest::newRow("own rent 150.00") << "'I/1', 0, 150.00, NULL, NULL" << QString();
        QTest::newRow("own rent -2.00") << "'I/1', 0, -2.00, NULL, NULL" << QString();
        QTest::newRow("own rent 150.00, call number typed") << "'I/1', 0, 150.00, NULL, NULL" << " K204/2 ";
        QTest::newRow("own rent -2.00, call number typed") << "'I/1', 2, -2.00, NULL, NULL" << "K204/3";
    }
    void unchangedEditKeepsTheRow()
    {
        QFETCH(QString, copy);
        QFETCH(QString, typed);
        m_db->exec(QStringLiteral("INSERT INTO tb_dc_gl (id, caption) VALUES (1, '捐赠')"));
        const qint64 book = addRecord(QStringLiteral("9787000000010"), QStringLiteral("资治通鉴"), QStringLiteral("K204"));
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, state, zj_mny, batch, dcgl_id, store, "
                                  "status, user_id, ipt_tme) VALUES ('U1', %s, %1, '00002', 1, 'someone', "
                                  "'2020-01-02 03:04:05')").arg(copy),
                   {book});
        const QString all = QStringLiteral("SELECT barid, bk_id, place, store, status, state, zj_mny, ipt_tme, msg, oth, "
                                           "user_id, del_time, del_rsn, batch, share_gcd, dcgl_id FROM tb_bookstore");
        DbRows expected = m_db->query(all);
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(2, QStringLiteral("U1"), main.get(), &m_page);
        const QVariant rent = expected.first().at(6);
        if (!rent.isNull())   // shown as stored, not cut into the field's range
            QCOMPARE(dlg.ui.numberEntry_rent->text(), rent.toString());
        if (!typed.isNull()) {
            dlg.ui.lineEdit_sqh->selectAll();
            QTest::keyClicks(dlg.ui.lineEdit_sqh, typed);
            expected[0][2] = typed.trimmed();
        }
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_boxes.last().text, QStringLiteral("书籍典藏信息修改成功！"));
        QCOMPARE(m_db->query(all), expected);
    }

    // A copy whose location code differs from its location's in letter case
    // only (the server's comparison matched them when it was stored): the
    // dialog shows that location, and an unchanged save leaves the copy where
    // it is, its row as it was.
    void unchangedEditKeepsTheLocation()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_place (id, gcd) VALUES ('YL', '阅览室')"));
        const qint64 book = addRecord(QStringLiteral("9787000000015"), QStringLiteral("汉书"), QStringLiteral("K234"));
        m_db->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state, user_id) "
                                  "VALUES ('L1', %s, 'K234/1', 'yl', 1, 0, 'someone')"),
                   {book});
        const QString all = QStringLiteral("SELECT barid, place, BINARY store, state, zj_mny, batch FROM tb_bookstore");
        const DbRows expected = m_db->query(all);
        {
            auto main = mainFor(QStringLiteral("admin"));
            Dialog dlg(2, QStringLiteral("L1"), main.get(), &m_page);
            QCOMPARE(dlg.ui.comboBox_gcd->currentText(), QStringLiteral("阅览室"));
            QVERIFY(dlg.uf_OKClicked());
        }
        QCOMPARE(m_boxes.last().text, QStringLiteral("书籍典藏信息修改成功！"));
        const DbRows after = m_db->query(all);

        // A location whose row is gone (written with the foreign keys off):
        // shown by its code, never as the list's first location, and kept.
        m_db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
        m_db->exec(QStringLiteral("UPDATE tb_bookstore SET store = 'ZZ'"));
        m_db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 1"));
        const DbRows gone = m_db->query(all);
        {
            auto main = mainFor(QStringLiteral("admin"));
            Dialog dlg(2, QStringLiteral("L1"), main.get(), &m_page);
            QCOMPARE(dlg.ui.comboBox_gcd->currentText(), QStringLiteral("ZZ（已不存在）"));
            dlg.uf_OKClicked();
        }
        const DbRows goneAfter = m_db->query(all);

        // A location whose name another client left empty: the box shows no
        // name, and the copy is saved where it is.
        m_db->exec(QStringLiteral("UPDATE tb_bookstore SET store = 'YL'"));
        m_db->exec(QStringLiteral("UPDATE tb_place SET gcd = '' WHERE id = 'YL'"));
        const DbRows nameless = m_db->query(all);
        m_boxes.clear();
        {
            auto main = mainFor(QStringLiteral("admin"));
            Dialog dlg(2, QStringLiteral("L1"), main.get(), &m_page);
            QCOMPARE(dlg.ui.comboBox_gcd->currentText(), QString());
            QVERIFY(dlg.uf_OKClicked());
        }
        QStringList namelessBoxes;
        for (const MsgBoxRecord &b : m_boxes)
            namelessBoxes << b.text;
        const DbRows namelessAfter = m_db->query(all);
        m_db->exec(QStringLiteral("DELETE FROM tb_bookstore"));
        m_db->exec(QStringLiteral("DELETE FROM tb_place WHERE id = 'YL'"));
        QCOMPARE(after, expected);
        QCOMPARE(goneAfter, gone);
        QCOMPARE(namelessBoxes, QStringList{QStringLiteral("书籍典藏信息修改成功！")});
        QCOMPARE(namelessAfter, nameless);
    }

    // What is typed into the number fields is taken exactly or refused with
    // a message naming the field and its limit; nothing is stored then.
    void typedCountsAndRents_data()
    {
        QTest::addColumn<QString>("count");   // null: one copy
        QTest::addColumn<QString>("rent");    // null: the default rent
        QTest::addColumn<QString>("said");    // the refusal; empty: saved
        QTest::addColumn<QStringList>("stored");   // barid=zj_mny
        QTest::newRow("count 100000") << "100000" << QString() << "复本量不能超过99本！" << QStringList();
        QTest::newRow("count 1e9") << "1e9" << QString() << "复本量必须是整数！" << QStringList();
        QTest::newRow("count 1") << "1" << QString() << "复本量不能小于2本！" << QStringList();
        QTest::newRow("count 2.5") << "2.5" << QString() << "复本量必须是整数！" << QStringList();
        QTest::newRow("count empty") << "" << QString() << "请输入复本量！" << QStringList();
        QTest::newRow("count 99") << "99" << QString() << "" << QStringList();
        QTest::newRow("count full-width ３") << "３" << QString() << ""
                                           << QStringList{"T1=", "T2=", "T3="};
        QTest::newRow("rent 1e9") << QString() << "1e9" << "日租金必须是数字（最多2位小数）！" << QStringList();
        QTest::newRow("rent 123.456") << QString() << "123.456" << "日租金最多保留2位小数！" << QStringList();
        QTest::newRow("rent 100") << QString() << "100" << "日租金不能超过99.99元！" << QStringList();
        QTest::newRow("rent -5") << QString() << "-5" << "日租金不能小于0元！" << QStringList();
        QTest::newRow("rent 99.99") << QString() << "99.99" << "" << QStringList{"T1=99.99"};
        QTest::newRow("rent 5,5") << QString() << "5,5" << "" << QStringList{"T1=5.50"};
        QTest::newRow("rent 0") << QString() << "0" << "" << QStringList{"T1=0.00"};
        QTest::newRow("count 2, rent 12.35") << "2" << "12.35" << "" << QStringList{"T1=12.35", "T2=12.35"};
    }
    void typedCountsAndRents()
    {
        QFETCH(QString, count);
        QFETCH(QString, rent);
        QFETCH(QString, said);
        QFETCH(QStringList, stored);
        addRecord(QStringLiteral("9787000000011"), QStringLiteral("通鉴纪事本末"), QStringLiteral("K204"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        if (!count.isNull()) {
            QTest::mouseClick(dlg.ui.checkBox_fuben, Qt::LeftButton, {}, QPoint(5, 5));
            QTest::keyClick(dlg.ui.numberEntry_copies, Qt::Key_Backspace);   // the preset 2 is selected
            type(dlg.ui.numberEntry_copies, count);
        }
        if (!rent.isNull()) {
            QTest::mouseClick(dlg.ui.checkBox_rent, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(dlg.focusWidget(), dlg.ui.numberEntry_rent);
            QTest::keyClick(dlg.ui.numberEntry_rent, Qt::Key_Backspace);   // the preset 0.00 is selected
            type(dlg.ui.numberEntry_rent, rent);
        }
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000011"));
        dlg.ui.lineEdit_barcode->selectAll();
        scan(dlg.ui.lineEdit_barcode, QStringLiteral("T1"));
        if (said.isEmpty()) {
            QVERIFY(dlg.modified);
            if (stored.isEmpty())   // many copies: only how many
                QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), count.toLongLong());
        } else {
            QCOMPARE(m_boxes.last().text, said);
            QVERIFY(dlg.focusWidget() == dlg.ui.numberEntry_copies || dlg.focusWidget() == dlg.ui.numberEntry_rent);
            QVERIFY(!dlg.modified);
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 0);
        }
        if (!stored.isEmpty()) {
            QStringList rows;
            for (const DbRow &r : m_db->query(QStringLiteral("SELECT barid, zj_mny FROM tb_bookstore ORDER BY barid")))
                rows << r.value(0).toString() + QLatin1Char('=') + r.value(1).toString();
            QCOMPARE(rows, stored);
        }
    }

    // A batch started from a full-width barcode runs on in plain letters and
    // digits; a batch whose last barcode would outgrow the column is refused
    // before anything is written, with a message that says so.
    void batchBarcodesFoldedAndKeptWithinTheColumn()
    {
        addRecord(QStringLiteral("9787000000012"), QStringLiteral("唐诗三百首"), QStringLiteral("I222"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        dlg.ui.checkBox_fuben->setChecked(true);
        dlg.ui.numberEntry_copies->setText(QStringLiteral("3"));
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000012"));
        dlg.ui.lineEdit_barcode->clear();
        vktest::paste(dlg.ui.lineEdit_barcode, QStringLiteral("Ｂ\u200B９"));
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QStringLiteral("B9"));
        QVERIFY(dlg.uf_OKClicked());
        QStringList stored;
        for (const DbRow &r : m_db->query(QStringLiteral("SELECT barid FROM tb_bookstore ORDER BY LENGTH(barid), barid")))
            stored << r.value(0).toString();
        QCOMPARE(stored, (QStringList{"B9", "B10", "B11"}));

        // 48 letters and 99: the batch of three would end at 48 letters and 101.
        m_boxes.clear();
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000012"));
        const QString start = QString(48, u'X') + QStringLiteral("99");
        dlg.ui.lineEdit_barcode->clear();
        vktest::paste(dlg.ui.lineEdit_barcode, start + QStringLiteral("123"));   // the field takes 50
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), start);
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, QStringLiteral("本批最后一本复本的条码号") + QString(48, u'X') +
                                           QStringLiteral("101超过了50个字符，条码号不能再长，请减少复本量或更换起始条码号！"));
        QCOMPARE(dlg.focusWidget(), dlg.ui.lineEdit_barcode);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 3);
        // Two copies fit: 48 letters with 99 and 100 would not, 98 and 99 do.
        dlg.ui.numberEntry_copies->setText(QStringLiteral("2"));
        QVERIFY(!dlg.uf_OKClicked());
        dlg.ui.lineEdit_barcode->setText(QString(48, u'X') + QStringLiteral("98"));
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore")), 5);
    }

    // The holding fields end at their columns however much is pasted.
    void overLongPasteEndsAtTheColumn()
    {
        addRecord(QStringLiteral("9787000000013"), QStringLiteral("宋词选"), QStringLiteral("I222"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        dlg.show();
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000013"));
        for (QLineEdit *e : {dlg.ui.lineEdit_barcode, dlg.ui.lineEdit_sqh, dlg.ui.lineEdit_batch}) {
            e->clear();
            vktest::paste(e, QString(130, u'码') + QStringLiteral("\t"));
        }
        QCOMPARE(dlg.ui.lineEdit_barcode->text(), QString(50, u'码'));
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QString(100, u'码'));
        QCOMPARE(dlg.ui.lineEdit_batch->text(), QString(50, u'码'));
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(m_db->query(QStringLiteral("SELECT barid, place, batch FROM tb_bookstore")),
                 (DbRows{{QString(50, u'码'), QString(100, u'码'), QString(50, u'码')}}));
    }

    void modifyBarcodeAndMissingCopy()
    {
        const qint64 book = addRecord(QStringLiteral("9787000000006"), QStringLiteral("汉书"), QStringLiteral("K234"));
        addCopy(QStringLiteral("L1"), book, QStringLiteral("0, 0, NULL"));
        addCopy(QStringLiteral("L2"), book);
        m_db->exec(QStringLiteral("INSERT INTO tb_bookborrow (zl_id, rd_id, bor_date, rtn_date, cont_cnt, username) "
                                  "VALUES ('L1', 'R1', NOW(), NOW(), 0, 'admin')"));
        auto main = mainFor(QStringLiteral("admin"));
        {
            Dialog dlg(2, QStringLiteral("L1"), main.get(), &m_page);
            dlg.ui.lineEdit_barcode->setText(QStringLiteral("L2"));
            QVERIFY(!dlg.uf_OKClicked());
            QCOMPARE(m_boxes.last().text, QStringLiteral("检测到当前所输入的编号L2与库中已有的数据重复，请重输！"));
            dlg.ui.lineEdit_barcode->setText(QStringLiteral("L9"));
            QVERIFY(dlg.uf_OKClicked());
            QCOMPARE(scalarText(QStringLiteral("SELECT zl_id FROM tb_bookborrow")), QStringLiteral("L9"));
        }
        {
            Dialog dlg(2, QStringLiteral("L2"), main.get(), &m_page);
            m_db->exec(QStringLiteral("DELETE FROM tb_bookstore WHERE barid = 'L2'"));
            QVERIFY(!dlg.uf_OKClicked());
            QVERIFY(!dlg.modified);
            QCOMPARE(m_boxes.last().text, QStringLiteral("记录没找到，请重试！"));
        }
        // A copy gone before the dialog opened: the dialog closes by itself.
        m_boxes.clear();
        {
            Dialog dlg(2, QStringLiteral("L2"), main.get(), &m_page);
            QCOMPARE(dlg.exec(), int(QDialog::Rejected));
            QVERIFY(!dlg.modified);
        }
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().text, QStringLiteral("记录没找到，请重试！"));
        // Without the modify sub-right.
        auto viewer = mainFor(QStringLiteral("viewer"));
        Dialog dlg(2, QStringLiteral("L9"), viewer.get(), &m_page);
        QVERIFY(!dlg.uf_OKClicked());
        QCOMPARE(m_boxes.last().text, QStringLiteral("当前用户没有修改当前编目信息的权限，请与管理员联系！"));
    }

    void setTitleProposalAndAdvance()
    {
        m_db->exec(QStringLiteral("INSERT INTO tb_tp_sn VALUES ('I247.5', '4')"));
        addRecord(QStringLiteral("9787000000007"), QStringLiteral("第一卷"), QStringLiteral("I247.5"), true,
                  QStringLiteral("平凡的世界"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        scan(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000007"));
        QVERIFY(dlg.ui.checkBox_suit->isChecked());
        QCOMPARE(dlg.ui.lineEdit_sqh->text(), QStringLiteral("I247.5/4:1"));
        QVERIFY(dlg.uf_OKClicked());
        QCOMPARE(scalarText(QStringLiteral("SELECT sn_max FROM tb_tp_sn_suit")), QStringLiteral("2"));
        QCOMPARE(scalarText(QStringLiteral("SELECT sn_max FROM tb_tp_sn")), QStringLiteral("5"));
    }

    // 取消 pressed while the ISBN field holds a new text: the press moves the
    // focus, which runs the look-up, and the release comes while it runs (it
    // waits in the queue, as the window system's would). The click completes
    // once after the look-up: the dialog closes, the button is not left down.
    void cancelPressedDuringLookUp()
    {
        addRecord(QStringLiteral("9787000000014"), QStringLiteral("围城"), QStringLiteral("I246.5"));
        auto main = mainFor(QStringLiteral("admin"));
        Dialog dlg(1, QString(), main.get(), &m_page);
        QVERIFY(shownActive(dlg));
        type(dlg.ui.lineEdit_isbn, QStringLiteral("9787000000014"));
        QPushButton *cancel = dlg.ui.pushButton_cancel;
        QSignalSpy clicked(cancel, &QPushButton::clicked);
        const QPoint centre = cancel->rect().center();
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease, centre, cancel->mapToGlobal(centre),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QTest::mousePress(cancel, Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(dlg.ui.lineEdit_ztm->text(), QStringLiteral("围城"));   // the look-up ran
        QCoreApplication::processEvents();
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!cancel->isDown());
        QVERIFY(!dlg.isVisible());
    }
};

QTEST_MAIN(TestCopyDialog)
#include "tst_holdings_copy_dialog.moc"
