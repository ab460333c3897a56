// The circulation desk offscreen against the private test server: scanning to
// lend, renew and return, the log rows, the borrower switch, focus, the
// warning option, reader look-up by each kind, the loans dialog, the export,
// a long connection killed between two scans, a commit whose outcome the
// client did not hear (also while the server restarts, or when it stays
// away), a row that another session holds locked, a scan whose action cannot
// start, and a scanner's timing: a late second Enter, a scan that meets
// the action (its red row), a scan at the return's question, and keys typed
// by hand while and after an action runs. Keys come from the window system,
// stamped on the input guard's clock, which the test sets: every typed entry
// comes a second after the one before, as a clerk's would.
#include "circ_fixture.h"
#include "circulation/w_als_borrow_reader.h"
#include "circulation/w_borrow.h"
#include "commonpack/config.h"
#include "commonpack/dbbound.h"
#include "commonpack/dbsession.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/listexport.h"
#include "countingcursor.h"
#include "faultyconnection.h"
#include "legacykeys.h"
#include "ownserver.h"
#include "testmaincontext.h"
#include "typing.h"
#include "widgets/dialogseam.h"
#include "widgets/process_status.h"
#include "widgets/w_select_Dialog.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using namespace circtest;
using vktest::FaultyConnection;

namespace {

// Another bound for the check of an unanswered commit while it lives.
struct CheckBound {
    explicit CheckBound(std::chrono::milliseconds bound) { setDeskCheckBound(bound); }
    ~CheckBound() { setDeskCheckBound(std::chrono::milliseconds(0)); }
};

// Another bound for a desk action's database calls while it lives.
struct ActionBound {
    explicit ActionBound(std::chrono::milliseconds bound) { setDeskActionBound(bound); }
    ~ActionBound() { setDeskActionBound(std::chrono::milliseconds(0)); }
};

// Watches the busy notice while it lives: how often it was shown, and the
// keys that reached `field` while it was up (none may: the action's input
// guard takes them first). `atShow` runs when it first shows.
class NoticeWatch : public QObject {
public:
    explicit NoticeWatch(QWidget *field, std::function<void()> atShow = {})
        : m_field(field), m_atShow(std::move(atShow)) {
        qApp->installEventFilter(this);
        field->installEventFilter(&m_keys);
    }
    ~NoticeWatch() override {
        qApp->removeEventFilter(this);
        if (m_field)
            m_field->removeEventFilter(&m_keys);
    }
    int shows = 0;
    int keysWhileShown() const { return m_keys.count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QDialog *notice = busyNoticeWindow();
        if (event->type() == QEvent::Show && notice && watched == notice) {
            ++shows;
            if (m_atShow)
                std::exchange(m_atShow, nullptr)();
        }
        return false;
    }

private:
    // On the field itself: it sees what the application's filters let through.
    struct KeyCounter : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            const QDialog *notice = busyNoticeWindow();
            if (event->type() == QEvent::KeyPress && notice && notice->isVisible())
                ++count;
            return false;
        }
    } m_keys;
    QPointer<QWidget> m_field;
    std::function<void()> m_atShow;
};

// Answers the return's questions, and freezes the server at the first one:
// the action's later statements meet a server that stopped in its middle.
class FreezingPrompter : public CirculationPrompter {
public:
    std::function<void()> atQuestion;
    bool confirm(Question, const QString &) override {
        if (atQuestion)
            std::exchange(atQuestion, nullptr)();
        return true;
    }
};

}  // namespace


class tst_desk : public QObject {
    Q_OBJECT

    std::unique_ptr<OwnHome> home;
    std::unique_ptr<Library> lib;
    std::shared_ptr<ScriptedPrompter> prompter;
    QList<MsgBoxRecord> boxes;
    std::unique_ptr<vktest::TestMainContext> ctx;
    w_borrow *desk = nullptr;

    void makeDesk(bool longConnection = false, Library *on = nullptr) {
        ctx.reset();
        auto ms = std::make_shared<MSSQL>((on ? on : lib.get())->db().settings(longConnection));
        ctx = std::make_unique<vktest::TestMainContext>(ms, QStringLiteral("desk"));
        if (longConnection) {
            ctx->main_connector = ms->Conn();
        }
        desk = new w_borrow(ctx.get());
        ctx->embedded_borrow = desk;
        setMode(QStringLiteral("借出操作"));
        ctx->resize(1103, 845);
    }
    void setMode(const QString &title) {
        desk->show_readerFrame(title == QStringLiteral("读者操作"));
        desk->CirculationTitle = title;
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setVisible(title == QStringLiteral("归还操作"));
        desk->ui.checkBox_lb_ShowMsg_OverTime->setVisible(title == QStringLiteral("归还操作"));
    }
    qint64 clock = 0;
    // The input guard's clock moves on by ms.
    void later(qint64 ms = 1000) {
        clock += ms;
        InputClock::setOverride(clock);
    }
    // Keys from the window system to the focused widget of `window` (of the
    // desk when none is given), as a scanner types them: `gap` ms apart on
    // the input guard's clock; "\n" is Enter.
    void scanKeys(const QString &keys, qint64 gap = 3, QWidget *window = nullptr) {
        vktest::typeKeys(clock, window ? window : ctx.get(), gap, keys);
    }
    // A code scanned into `field` a second after the entry before, then Enter.
    void type(QLineEdit *field, const QString &text) {
        later();
        field->clear();
        field->setFocus();
        scanKeys(text + QStringLiteral("\n"));
    }
    void scan(const QString &barcode) { type(desk->ui.lineEdit_barCodeIpt, barcode); }
    // A whole text as a scanner delivers it (a TAB or a combining mark
    // included, which no key types alone), then Enter.
    void enter(QLineEdit *field, const QString &text) {
        later();
        field->setText(text);
        field->setFocus();
        scanKeys(QStringLiteral("\n"));
    }
    // Rows of a table with their keys compared character by character.
    DbRows exactRows(const QString &sql) { return lib->db().query(sql); }
    QString cell(int row, int col) const {
        const QTableWidgetItem *i = desk->ui.tableWidget->item(row, col);
        return i ? i->text() : QStringLiteral("<none>");
    }
    QWidget *focused() const { return ctx->focusWidget(); }
    // A loan relative to the server's own clock (the desk does not pin it).
    void loan(const QString &bar, const QString &rd, int borDays, int rtnDays) {
        lib->addLoanByServerClock(bar, rd, borDays, rtnDays);
    }

    // Whether another session gets the loans' tables for a table change at
    // once (within a second), that is, no transaction has them in use.
    bool tablesFree() {
        auto probe = lib->db().openRaw();
        auto cur = probe->cursor();
        cur->execute(QStringLiteral("SET SESSION lock_wait_timeout = 1"));
        bool free = true;
        try {
            cur->execute(QStringLiteral("LOCK TABLES tb_bookborrow WRITE, tb_bookstore WRITE, tb_info WRITE, tb_reader WRITE"));
            cur->execute(QStringLiteral("UNLOCK TABLES"));
        } catch (const DbError &e) {
            qInfo("tables in use: %s", qPrintable(e.text()));
            free = false;
        }
        probe->close();
        return free;
    }

    // What a lending, renewal or return could have written.
    QString written() {
        return lib->text(QStringLiteral(
            "SELECT CONCAT((SELECT COUNT(*) FROM tb_bookborrow), '/', (SELECT COALESCE(SUM(cont_cnt), 0) FROM tb_bookborrow), "
            "'/', (SELECT COUNT(*) FROM tb_borrowed), '/', (SELECT COUNT(*) FROM tb_account), '/', "
            "(SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'), '/', (SELECT status FROM tb_bookstore WHERE barid = 'B1'))"));
    }
    // The rows of a case tried on a short and on a long connection.
    static void connectionModes() {
        QTest::addColumn<bool>("longConnection");
        QTest::newRow("short connection") << false;
        QTest::newRow("long connection") << true;
    }
    static DeskActionRequest lending() {
        DeskActionRequest req;
        req.reader = QStringLiteral("R1");
        req.barcode = QStringLiteral("B1");
        req.kindText = QStringLiteral("书籍");
        req.userName = QStringLiteral("desk");
        req.gcdId = QStringLiteral("00001");
        return req;
    }

private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        home = std::make_unique<OwnHome>();
        lib = std::make_unique<Library>(QStringLiteral("desk"));
    }
    void cleanupTestCase() {
        ctx.reset();
        setCirculationPrompter(nullptr);
        msgBox::clearRecorder();
        lib.reset();
    }
    void init() {
        // A case that failed while the readers' table was away.
        if (lib->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                       "AND TABLE_NAME = 'tb_reader_away'")))
            lib->exec(QStringLiteral("RENAME TABLE tb_reader_away TO tb_reader"));
        lib->reset();
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_tele = '13800000000', rd_idk = 'ID001', alias_name = 'zs', "
                                 "rd_py = 'zs', rd_sex = '男' WHERE rd_id = 'R1'"));
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_tele = '13800000000', rd_py = 'ls' WHERE rd_id = 'R2'"));
        prompter = std::make_shared<ScriptedPrompter>();
        setCirculationPrompter(prompter);
        boxes.clear();
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
        clock = 1000000;
        InputClock::setOverride(clock);
        makeDesk();
    }
    void cleanup() {
        InputClock::clearOverride();
        dialogseam::clearRunner();
        clearQuestionAnswerer();
        clearSaveFileChooser();
        ctx.reset();
    }

    void constructedEmpty() {
        QCOMPARE(desk->curr_Readerid, QString());
        QCOMPARE(desk->ui.label_ReaderName->text(), QStringLiteral("读者姓名"));
        QCOMPARE(desk->ui.label_ReaderRight->text(), QStringLiteral("[权限：]"));
        QVERIFY(desk->ui.comboBox_kind->isHidden());
        QVERIFY(desk->ui.label_help->isHidden());
        QCOMPARE(desk->ui.tableWidget->columnCount(), 7);
        QCOMPARE(ctx->statusMessages.value(0), QStringLiteral("【数据库短连接方式】"));
        QCOMPARE(ctx->deskLog(), static_cast<w_DeskLog *>(desk));
    }

    // Lend, renew and return by scanning; the rows, the cleared and focused field.
    void lendRenewReturn() {
        type(desk->ui.lineEdit_ReaderID, QStringLiteral(" r1 "));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("R1"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        QCOMPARE(desk->ui.label_ReaderName->text(), QStringLiteral("张三"));
        QCOMPARE(desk->ui.label_RestMny->text(), QStringLiteral("100.00"));
        QCOMPARE(desk->ui.label_ReaderState->text(), QStringLiteral("正常"));
        QCOMPARE(desk->ui.label_Over->text(), QStringLiteral("2030-12-31"));
        QCOMPARE(desk->ui.label_ReaderRight->text(), QStringLiteral("[权限：可外借总量为3本；可借期限7天]"));
        QCOMPARE(focused(), desk->ui.lineEdit_barCodeIpt);

        scan(QStringLiteral(" B1 "));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->foreground().color(), QColor(93, 198, 42));
        QCOMPARE(cell(0, 2), QStringLiteral("借出操作"));
        QCOMPARE(cell(0, 3), QStringLiteral("书籍"));
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        QCOMPARE(cell(0, 5), QStringLiteral("desk"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者借出了编号为B1的书籍资料")), qPrintable(cell(0, 6)));
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->toolTip(), cell(0, 6));
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->text(), QString());
        QCOMPARE(focused(), desk->ui.lineEdit_barCodeIpt);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1' AND rd_id = 'R1'")), 1);

        setMode(QStringLiteral("续借操作"));
        desk->ui.pushButton_Circulation->setText(QStringLiteral("续借"));
        desk->ui.lineEdit_barCodeIpt->setText(QStringLiteral("B1"));
        QTest::mouseClick(desk->ui.pushButton_Circulation, Qt::LeftButton);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QVERIFY(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者续借了编号为B1的书籍资料")));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), 1);

        // Return with no reader shown: the borrower is loaded and named.
        setMode(QStringLiteral("归还操作"));
        type(desk->ui.lineEdit_ReaderID, QString());
        QCOMPARE(desk->curr_Readerid, QString());
        scan(QStringLiteral("B1"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者归还了编号为B1的书籍资料")), qPrintable(cell(0, 6)));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 3);
        QVERIFY(boxes.isEmpty());
    }

    // Keys as an earlier client stored them (full width, a zero-width space, a
    // TAB, a combining mark, a ligature), beside their folded twins and
    // without them. Each copy is lent, renewed and returned by scanning its
    // stored spelling, for a reader found by his stored spelling; the rows,
    // the remarks and the loan and log rows carry the stored keys, and the
    // twins are not touched.
    void legacyKeys_data() {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("copyTwin");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("readerTwin");
        const QList<vktest::LegacyKey> copies = vktest::legacyKeys(QStringLiteral("X"), QLatin1Char('5'));
        const QList<vktest::LegacyKey> readers = vktest::legacyKeys(QStringLiteral("R"), QLatin1Char('9'));
        for (qsizetype i = 0; i < copies.size(); ++i) {
            const vktest::LegacyKey &c = copies.at(i), &r = readers.at(i);
            QTest::addRow("%s beside its twin", c.name) << c.legacy << c.plain << r.legacy << r.plain;
            QTest::addRow("%s alone", c.name) << c.legacy << QString() << r.legacy << QString();
        }
    }
    void legacyKeys() {
        QFETCH(QString, copy);
        QFETCH(QString, copyTwin);
        QFETCH(QString, reader);
        QFETCH(QString, readerTwin);
        for (const QString &r : {reader, readerTwin})
            if (!r.isEmpty())
                lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                         "VALUES (%s, '旧读者', 0, 1, 100.00, '2030-12-31 00:00:00')"),
                          {r});
        for (const QString &c : {copy, copyTwin})
            if (!c.isEmpty())
                lib->addCopy(c);
        enter(desk->ui.lineEdit_ReaderID, reader);
        QCOMPARE(desk->curr_Readerid, reader);
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), reader);
        const struct {
            const char *title, *verb;
        } steps[] = {{"借出操作", "借出"}, {"续借操作", "续借"}, {"归还操作", "归还"}};
        for (const auto &step : steps) {
            setMode(QString::fromUtf8(step.title));
            enter(desk->ui.lineEdit_barCodeIpt, copy);
            QCOMPARE(cell(0, 0), QStringLiteral("成功"));
            // The log writes invisible characters out.
            QCOMPARE(cell(0, 4), visibleKeyText(copy));
            const QString remark = QStringLiteral("编号为") + visibleKeyText(reader) + QStringLiteral("的读者")
                                   + QString::fromUtf8(step.verb) + QStringLiteral("了编号为") + visibleKeyText(copy)
                                   + QStringLiteral("的书籍资料");
            QVERIFY2(cell(0, 6).startsWith(remark), qPrintable(cell(0, 6)));
            if (QByteArray(step.verb) != "归还")
                QCOMPARE(exactRows(QStringLiteral("SELECT zl_id, rd_id, cont_cnt FROM tb_bookborrow")),
                         (DbRows{{copy, reader, qint64(QByteArray(step.verb) == "续借" ? 1 : 0)}}));
        }
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QCOMPARE(exactRows(QStringLiteral("SELECT logname, zl_id, rd_id FROM tb_borrowed ORDER BY logid")),
                 (DbRows{{QStringLiteral("借出操作"), copy, reader},
                         {QStringLiteral("续借操作"), copy, reader},
                         {QStringLiteral("归还操作"), copy, reader}}));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookstore WHERE status <> 1")), 0);
        QVERIFY(boxes.isEmpty());
    }

    // A full-width or invisible-character scan of a plain key finds it, and
    // the desk then names the stored key; the card field folds as the barcode
    // does; several stored keys answering to a scan are named and nothing
    // is done.
    void foldedScans() {
        enter(desk->ui.lineEdit_ReaderID, QStringLiteral("Ｒ１"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        enter(desk->ui.lineEdit_barCodeIpt, QStringLiteral("Ｂ１"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者借出了编号为B1的书籍资料")), qPrintable(cell(0, 6)));
        enter(desk->ui.lineEdit_barCodeIpt, QStringLiteral("B\u200B2"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B2"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE rd_id = 'R1'")), 2);

        // Twins B3 and Ｂ３: a third spelling is refused with both named.
        lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                 "VALUES ('Ｂ３', 1, 'I242/3', '00001', 1, 0)"));
        enter(desk->ui.lineEdit_barCodeIpt, QStringLiteral("B\u200B3"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(cell(0, 4), QStringLiteral("B<U+200B>3"));
        QCOMPARE(cell(0, 6), QStringLiteral("与输入的书籍编号'B<U+200B>3'相符的书籍编号有多个：'B3'、'Ｂ３'，"
                                            "请输入准确的书籍编号，操作已被取消！"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.last().text, cell(0, 6));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 2);
        // A card number that several readers answer to: named, no reader shown.
        lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                 "VALUES ('Ｒ２', '赵六', 0, 1, 100.00, '2030-12-31 00:00:00')"));
        enter(desk->ui.lineEdit_ReaderID, QStringLiteral("R\u200B2"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last().text, QStringLiteral("与输入的读者编号'R<U+200B>2'相符的读者编号有多个：'R2'、'Ｒ２'，"
                                                   "请输入准确的读者编号，操作已被取消！"));
        QCOMPARE(desk->curr_Readerid, QString());
    }

    // A refused scan: red row, the engine's words, nothing changed, text kept
    // selected; the box only while its option is ticked.
    void refusals() {
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        scan(QStringLiteral("B1"));
        scan(QStringLiteral("B1"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->foreground().color(), QColor(255, 0, 0));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(boxes[0].text, cell(0, 6));
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->selectedText(), QStringLiteral("B1"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 1);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")), 1);

        // Unknown copy (2404): row, no status text; box off.
        desk->ui.checkBox_showMsg->setChecked(false);
        ctx->statusMessages.clear();
        QCOMPARE(get_config().value(QStringLiteral("CirculationShowMsg")).toBool(), false);
        scan(QStringLiteral("NOPE"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QVERIFY(cell(0, 6).contains(QStringLiteral("NOPE")));
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!ctx->statusMessages.contains(QStringLiteral("执行异常！")));

        // Uncoded refusal (reader stopped): status text.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 1 WHERE rd_id = 'R1'"));
        scan(QStringLiteral("B2"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！"));

        // No reader (1404): focus to the card-number field.
        type(desk->ui.lineEdit_ReaderID, QString());
        scan(QStringLiteral("B3"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(focused(), desk->ui.lineEdit_ReaderID);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 1);

        // Empty field: focus to the card-number field, nothing written.
        desk->ui.lineEdit_barCodeIpt->setFocus();
        const int rows = desk->ui.tableWidget->rowCount();
        scan(QString());
        QCOMPARE(focused(), desk->ui.lineEdit_ReaderID);
        scan(QStringLiteral("   "));
        QCOMPARE(desk->ui.tableWidget->rowCount(), rows);
    }

    // A click into the card or barcode field selects the code it shows, so
    // that the next scan replaces it (it was appended: "R1R2").
    void clickSelectsTheShownCode() {
        ctx->show();
        QVERIFY(QTest::qWaitForWindowActive(ctx.get()));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        QCOMPARE(focused(), desk->ui.lineEdit_barCodeIpt);
        later();
        QTest::mouseClick(desk->ui.lineEdit_ReaderID, Qt::LeftButton);
        QCOMPARE(desk->ui.lineEdit_ReaderID->selectedText(), QStringLiteral("R1"));
        scanKeys(QStringLiteral("R2\n"));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("R2"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));

        // A refused copy stays in the barcode field.
        scanKeys(QStringLiteral("NOPE\n"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        later();
        QTest::mouseClick(desk->ui.lineEdit_ReaderID, Qt::LeftButton);
        later();
        QTest::mouseClick(desk->ui.lineEdit_barCodeIpt, Qt::LeftButton);
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->selectedText(), QStringLiteral("NOPE"));
        scanKeys(QStringLiteral("B1\n"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1' AND rd_id = 'R2'")), 1);
    }

    // Return refusals 5002-5010 and success switch to the borrower.
    void returnSwitchesBorrower() {
        loan(QStringLiteral("B1"), QStringLiteral("R2"), -30, -20);
        loan(QStringLiteral("B2"), QStringLiteral("R2"), -3, 10);
        lib->setRoleValue(1, 1027, QStringLiteral("1.00"));
        setMode(QStringLiteral("归还操作"));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        prompter->paymentAnswer = false;
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(true);
        scan(QStringLiteral("B1"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));   // 5008 carries the borrower
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1'")), 1);

        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        scan(QStringLiteral("B2"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));
        QVERIFY(cell(0, 6).startsWith(QStringLiteral("编号为R2的读者归还了编号为B2")));
    }

    // A second Enter while the first action runs (here: while the return's
    // question is open) does nothing.
    void noDoubleAction() {
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -30, -20);
        lib->setRoleValue(1, 1027, QStringLiteral("1.00"));
        setMode(QStringLiteral("归还操作"));
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(true);
        struct Bouncing : CirculationPrompter {
            w_borrow *d;
            int asked = 0;
            bool confirm(Question, const QString &) override {
                ++asked;
                vktest::typedKey(d->ui.lineEdit_barCodeIpt, QStringLiteral("\n"), InputClock::now());
                d->on_barCodeIpt_Return_Pressed();
                return true;
            }
        };
        auto bouncing = std::make_shared<Bouncing>();
        bouncing->d = desk;
        setCirculationPrompter(bouncing);
        scan(QStringLiteral("B1"));
        QCOMPARE(bouncing->asked, 1);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account")), 1);
    }

    // A scanner that sends Enter twice: both key presses are queued before
    // the first action has finished, as the window system queues them. One
    // action runs; the second Enter neither moves the focus to the card field
    // (success empties the barcode field) nor repeats a refused scan.
    void queuedEntersActOnce_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<bool>("onLoan");
        QTest::addColumn<bool>("success");
        QTest::newRow("lend") << QStringLiteral("借出操作") << QStringLiteral("B1") << false << true;
        QTest::newRow("renew") << QStringLiteral("续借操作") << QStringLiteral("B1") << true << true;
        QTest::newRow("return") << QStringLiteral("归还操作") << QStringLiteral("B1") << true << true;
        QTest::newRow("refused") << QStringLiteral("借出操作") << QStringLiteral("NOPE") << false << false;
    }
    void queuedEntersActOnce() {
        QFETCH(QString, mode);
        QFETCH(QString, barcode);
        QFETCH(bool, onLoan);
        QFETCH(bool, success);
        if (onLoan)
            loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        setMode(mode);
        desk->ui.checkBox_showMsg->setChecked(true);
        QLineEdit *field = desk->ui.lineEdit_barCodeIpt;
        field->setText(barcode);
        field->setFocus();
        later();
        vktest::typeQueued(clock, field, {{3, QStringLiteral("\n\n")}});
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(cell(0, 0), success ? QStringLiteral("成功") : QStringLiteral("失败"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed")), success ? 1 : 0);
        QCOMPARE(boxes.size(), success ? 0 : 1);
        QCOMPARE(focused(), field);
        QCOMPARE(field->selectedText(), success ? QString() : barcode);
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
    }

    // A scanner's second Enter that comes after the action has ended: within
    // half a second, before any other key, it belongs to the scan. The focus
    // stays in the barcode field and the next scan acts for the same reader.
    // Later, an Enter in the empty field moves on to the card field as ever.
    void lateSecondEnter_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("belongsToScan");
        for (const char *mode : {"借出操作", "续借操作", "归还操作"})
            for (const qint64 gap : {5, 15, 50})
                QTest::addRow("%s %lld ms", mode, gap) << QString::fromUtf8(mode) << gap << true;
        QTest::newRow("借出操作 600 ms") << QStringLiteral("借出操作") << qint64(600) << false;
    }
    void lateSecondEnter() {
        QFETCH(QString, mode);
        QFETCH(qint64, gap);
        QFETCH(bool, belongsToScan);
        if (mode != QStringLiteral("借出操作")) {
            loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
            loan(QStringLiteral("B2"), QStringLiteral("R1"), -3, 10);
        }
        setMode(mode);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        QLineEdit *field = desk->ui.lineEdit_barCodeIpt;
        field->setFocus();
        scanKeys(QStringLiteral("B1\n"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        scanKeys(QStringLiteral("\n"), gap);
        if (!belongsToScan) {
            QCOMPARE(focused(), desk->ui.lineEdit_ReaderID);
            QCOMPARE(desk->ui.lineEdit_ReaderID->selectedText(), QStringLiteral("R1"));
            return;
        }
        QCOMPARE(focused(), field);
        later(300);
        scanKeys(QStringLiteral("B2\n"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B2"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者")), qPrintable(cell(0, 6)));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        QCOMPARE(focused(), field);
        QVERIFY(boxes.isEmpty());
        const QString lent = QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE rd_id = 'R1'");
        if (mode == QStringLiteral("借出操作"))
            QCOMPARE(lib->scalar(lent), 2);
        else if (mode == QStringLiteral("续借操作"))
            QCOMPARE(lib->scalar(QStringLiteral("SELECT SUM(cont_cnt) FROM tb_bookborrow")), 2);
        else
            QCOMPARE(lib->scalar(lent), 0);
    }

    // The same with work that loads a reader: a card scanned into the card
    // field, and a return (done, or refused with its borrower) that loads
    // the borrower by his card. The scanner's second Enter 15 ms after it
    // neither moves the focus from the barcode field nor repeats the
    // return; the next scan acts for the reader loaded.
    void lateSecondEnterAfterAReaderIsLoaded_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("result");
        QTest::newRow("card") << QStringLiteral("借出操作") << QStringLiteral("R2") << QString();
        QTest::newRow("return") << QStringLiteral("归还操作") << QStringLiteral("B1") << QStringLiteral("成功");
        QTest::newRow("refused return") << QStringLiteral("归还操作") << QStringLiteral("B1") << QStringLiteral("失败");
    }
    void lateSecondEnterAfterAReaderIsLoaded() {
        QFETCH(QString, mode);
        QFETCH(QString, scanned);
        QFETCH(QString, result);
        if (mode == QStringLiteral("归还操作")) {
            loan(QStringLiteral("B1"), QStringLiteral("R2"), -3, 4);
            loan(QStringLiteral("B2"), QStringLiteral("R2"), -3, 4);
        }
        if (result == QStringLiteral("失败")) {   // a rent, and the clerk declines to debit it: 5008
            lib->setRoleValue(1, 1013, QStringLiteral("1.00"));
            prompter->paymentAnswer = false;
            desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(true);
        }
        desk->ui.checkBox_showMsg->setChecked(false);
        setMode(mode);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        QLineEdit *field = result.isEmpty() ? desk->ui.lineEdit_ReaderID : desk->ui.lineEdit_barCodeIpt;
        field->setFocus();
        field->selectAll();
        later();
        scanKeys(scanned + QStringLiteral("\n"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));
        const int rows = desk->ui.tableWidget->rowCount();
        QCOMPARE(rows, result.isEmpty() ? 0 : 1);
        if (!result.isEmpty())
            QCOMPARE(cell(0, 0), result);
        const QString logs = QStringLiteral("SELECT COUNT(*) FROM tb_borrowed");
        const qint64 logged = lib->scalar(logs);
        scanKeys(QStringLiteral("\n"), 15);
        QCOMPARE(focused(), desk->ui.lineEdit_barCodeIpt);
        QCOMPARE(desk->ui.tableWidget->rowCount(), rows);
        QCOMPARE(prompter->asked.size(), result == QStringLiteral("失败") ? 1 : 0);
        prompter->paymentAnswer = true;
        later(300);
        scanKeys(QStringLiteral("B2\n"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), rows + 1);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B2"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R2的读者")), qPrintable(cell(0, 6)));
        QCOMPARE(lib->scalar(logs), logged + 1);
    }

    // The next scan meets the action: its first key, or all of it, comes
    // while B1 is lent; or two codes come as one key stream. The desk acts on
    // no part of a scan that met the action: each one leaves its red row with
    // what arrived of it (none for a tail such as "2" alone), the status line
    // asks for the scan again (no box), and the scan made again lends as
    // usual.
    void scanMeetingTheAction_data() {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("dropped");
        QTest::newRow("first key during") << QStringLiteral("B") << QStringLiteral("2\n") << QStringList{"B2"};
        QTest::newRow("every key during") << QStringLiteral("B2\n") << QString() << QStringList{"B2"};
        QTest::newRow("with a double Enter") << QStringLiteral("\nB2\n") << QStringLiteral("\n") << QStringList{"B2"};
        QTest::newRow("two codes, one stream") << QStringLiteral("\nB2\n\nB3\n\n") << QString()
                                               << QStringList{"B2", "B3"};
    }
    void scanMeetingTheAction() {
        QFETCH(QString, during);
        QFETCH(QString, after);
        QFETCH(QStringList, dropped);
        const QString notice = QStringLiteral("上一本正在处理，本次扫描已忽略，请重新扫描！");
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        QLineEdit *field = desk->ui.lineEdit_barCodeIpt;
        field->setText(QStringLiteral("B1"));
        field->setFocus();
        later();
        vktest::typeQueued(clock, field, {{3, QStringLiteral("\n") + during}});
        scanKeys(after);
        // Newest first: a red row for each dropped scan, then B1's.
        const int rows = int(dropped.size()) + 1;
        QCOMPARE(desk->ui.tableWidget->rowCount(), rows);
        for (int i = 0; i < dropped.size(); ++i) {
            const int row = rows - 2 - i;
            QCOMPARE(cell(row, 0), QStringLiteral("失败"));
            QCOMPARE(desk->ui.tableWidget->item(row, 0)->foreground().color(), QColor(255, 0, 0));
            QCOMPARE(cell(row, 2), QStringLiteral("借出操作"));
            QCOMPARE(cell(row, 3), QStringLiteral("书籍"));
            QCOMPARE(cell(row, 4), dropped.at(i));
            QCOMPARE(cell(row, 5), QStringLiteral("desk"));
            QCOMPARE(cell(row, 6), notice);
        }
        QCOMPARE(cell(rows - 1, 0), QStringLiteral("成功"));
        QCOMPARE(cell(rows - 1, 4), QStringLiteral("B1"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(focused(), field);
        QCOMPARE(ctx->statusMessages.last(), notice);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 1);

        later();
        scanKeys(QStringLiteral("B2\n"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), rows + 1);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B2"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE rd_id = 'R1'")), 2);
        QCOMPARE(ctx->statusMessages.count(notice), dropped.size());
    }

    // The clerk types by hand, 150 ms apart, while a scan is lent and after
    // it: his key that came while the lending ran is dropped alone and told
    // in the status line (no row: it was no scan); every key after the
    // lending acts as typed, editing keys, Tab and Enter included, and a
    // barcode typed by hand lends.
    void handTypingAtTheDesk() {
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        QLineEdit *field = desk->ui.lineEdit_barCodeIpt;
        field->setFocus();
        later();
        // The scan's Enter, then the clerk's "B" 150 ms later, while B1 is lent.
        vktest::typeKeys(clock, field, 3, QStringLiteral("B1"));
        vktest::typeQueued(clock, field, {{3, QStringLiteral("\n")}, {150, QStringLiteral("B")}});
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        vktest::typeKeys(clock, field, 150, QStringLiteral("2"));
        QCOMPARE(field->text(), QStringLiteral("2"));
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("处理中键入的“B”已忽略，请重新输入！"));
        vktest::typeKeys(clock, field, 150, QStringLiteral("⌫⌫"));
        QCOMPARE(field->text(), QString());
        vktest::typeKeys(clock, field, 150, QStringLiteral("⇥\n"));
        QCOMPARE(focused(), desk->ui.pushButton_Circulation);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);

        field->setFocus();
        vktest::typeKeys(clock, field, 150, QStringLiteral("B2\n"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B2"));
        QCOMPARE(ctx->statusMessages.filter(QStringLiteral("已忽略")).size(), 1);
        QVERIFY(boxes.isEmpty());
    }

    // The return of an overdue book asks first (OK the default), and the
    // clerk scans the next book at once: 0.6 s or 2 s after the question
    // shows. The scan answers nothing: the question stays up and says that
    // the scan was ignored, no part of it reaches the desk, it leaves its red
    // row, and the clerk's own Enter then answers. The scan made again
    // returns that book. The clerk's lone Enter 0.3 s after the scan's Enter
    // goes as the scan's second Enter: the question says so, and his next
    // Enter answers.
    void scanDoesNotAnswerTheQuestion_data() {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("says");
        const QString scanIgnored = QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！");
        QTest::newRow("a scan, 0.6 s") << qint64(600) << QStringLiteral("B2\n\n") << scanIgnored;
        QTest::newRow("a scan, 2 s") << qint64(2000) << QStringLiteral("B2\n\n") << scanIgnored;
        QTest::newRow("the clerk's Enter, 0.3 s")
            << qint64(300) << QStringLiteral("\n") << QStringLiteral("紧随扫描的回车键已忽略，请再按一次回车键！");
    }
    void scanDoesNotAnswerTheQuestion() {
        QFETCH(qint64, after);
        QFETCH(QString, keys);
        QFETCH(QString, says);
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -30, -20);
        loan(QStringLiteral("B2"), QStringLiteral("R1"), -3, 10);
        setMode(QStringLiteral("归还操作"));
        desk->ui.checkBox_lb_ShowMsg_OverTime->setChecked(true);
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        desk->ui.checkBox_showMsg->setChecked(true);
        setCirculationPrompter(nullptr);   // the question box itself
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        QLineEdit *field = desk->ui.lineEdit_barCodeIpt;
        field->setFocus();
        QString asked, notice;
        bool upAfterKeys = false;
        std::function<void()> atTheQuestion = [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {   // the return has not come to its question yet
                QTimer::singleShot(0, desk, atTheQuestion);
                return;
            }
            asked = box->text();
            later(after);
            scanKeys(keys, 3, box);
            notice = box->informativeText();
            upAfterKeys = box->isVisible();
            later(1000);
            scanKeys(QStringLiteral("\n"), 3, box);   // the clerk
            if (box->isVisible())   // not answered: the rows below tell
                box->reject();
        };
        QTimer::singleShot(0, desk, atTheQuestion);
        scanKeys(QStringLiteral("B1\n"));
        QVERIFY2(asked.endsWith(QStringLiteral("确定允许继续归还吗？")), qPrintable(asked));
        QVERIFY(upAfterKeys);
        QCOMPARE(notice, says);
        const bool scanned = keys.contains(u'B');
        QCOMPARE(desk->ui.tableWidget->rowCount(), scanned ? 2 : 1);
        if (scanned) {   // newest first: the dropped scan, told once the return was done
            QCOMPARE(cell(0, 0), QStringLiteral("失败"));
            QCOMPARE(cell(0, 2), QStringLiteral("归还操作"));
            QCOMPARE(cell(0, 4), QStringLiteral("B2"));
            QCOMPARE(cell(0, 6), QStringLiteral("提示框未关闭，本次扫描已忽略，请重新扫描！"));
        }
        const int returned = scanned ? 1 : 0;
        QCOMPARE(cell(returned, 0), QStringLiteral("成功"));
        QCOMPARE(cell(returned, 4), QStringLiteral("B1"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(focused(), field);
        QVERIFY(boxes.isEmpty());
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B2'")), 1);

        later();
        scanKeys(QStringLiteral("B2\n\n"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), returned + 2);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 4), QStringLiteral("B2"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
    }

    void lookupKinds() {
        // Identity card, alias, keyword: one hit each.
        type(desk->ui.lineEdit_idk, QStringLiteral("ID001"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        type(desk->ui.lineEdit_alias, QStringLiteral("zs"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        enter(desk->ui.lineEdit_Complex, QStringLiteral("李"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));
        QCOMPARE(desk->ui.lineEdit_Complex->text(), QStringLiteral("李"));

        // Two readers share a telephone: the pick list chooses.
        QStringList shown;
        dialogseam::setRunner([&](QDialog *d) {
            auto *pick = qobject_cast<w_select_Dialog *>(d);
            if (!pick)
                return int(QDialog::Rejected);
            shown << QString::number(pick->ui.tableWidget->rowCount());
            for (int r = 0; r < pick->ui.tableWidget->rowCount(); ++r)
                if (pick->ui.tableWidget->item(r, 0)->text() == QLatin1String("R2"))
                    pick->ui.tableWidget->setCurrentCell(r, 0);
            pick->uf_confirm();
            return pick->result();
        });
        type(desk->ui.lineEdit_tele, QStringLiteral("13800000000"));
        QCOMPARE(shown, QStringList{QStringLiteral("2")});
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));

        // Cancelled: the area is empty, the value written back, no message.
        dialogseam::setRunner([](QDialog *d) { d->reject(); return int(QDialog::Rejected); });
        type(desk->ui.lineEdit_tele, QStringLiteral("13800000000"));
        QCOMPARE(desk->curr_Readerid, QString());
        QCOMPARE(desk->ui.lineEdit_tele->text(), QStringLiteral("13800000000"));
        QVERIFY(boxes.isEmpty());

        // No hit.
        type(desk->ui.lineEdit_alias, QStringLiteral("nobody"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("未查询到读者别名为'nobody'的读者信息！"));
        QCOMPARE(desk->ui.lineEdit_alias->text(), QStringLiteral("nobody"));
        type(desk->ui.lineEdit_Complex, QStringLiteral("zzz"));
        QCOMPARE(boxes[1].text, QStringLiteral("未查询到组合字段包含的关键字为'zzz'的读者信息！"));

        // Enter in an empty field only moves on.
        enter(desk->ui.lineEdit_idk, QString());
        QCOMPARE(focused(), desk->ui.lineEdit_tele);
    }

    // A copy and its look-alike twin, the twin on loan to R2 and the scanned
    // copy on the shelf, and the reverse: scanning the copy's own label at
    // the return and the renewal desk is refused as not on loan (its
    // invisible characters written out), the twin's loan untouched; lent,
    // renewed and returned, every row names the scanned copy.
    void legacyTwinOnLoan_data() {
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("twin");
        for (const vktest::LegacyKey &k : vktest::legacyKeys(QStringLiteral("X"), QLatin1Char('5'))) {
            QTest::addRow("%s scanned, plain twin on loan", k.name) << k.legacy << k.plain;
            QTest::addRow("plain scanned, %s twin on loan", k.name) << k.plain << k.legacy;
        }
    }
    void legacyTwinOnLoan() {
        QFETCH(QString, scanned);
        QFETCH(QString, twin);
        for (const QString &c : {scanned, twin})
            lib->addCopy(c);
        loan(twin, QStringLiteral("R2"), -3, 4);
        const auto loans = [&] {
            return exactRows(QStringLiteral("SELECT zl_id, rd_id, cont_cnt FROM tb_bookborrow ORDER BY rd_id"));
        };
        const DbRows twinLoan{{twin, QStringLiteral("R2"), qint64(0)}};
        desk->ui.checkBox_showMsg->setChecked(false);

        setMode(QStringLiteral("归还操作"));
        enter(desk->ui.lineEdit_barCodeIpt, scanned);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(cell(0, 4), visibleKeyText(scanned));
        QCOMPARE(cell(0, 6), QStringLiteral("当前编号为") + visibleKeyText(scanned)
                                 + QStringLiteral("的书籍资料未被借出，操作已被取消！"));
        QCOMPARE(desk->curr_Readerid, QString());
        setMode(QStringLiteral("续借操作"));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R2"));
        enter(desk->ui.lineEdit_barCodeIpt, scanned);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(loans(), twinLoan);

        setMode(QStringLiteral("借出操作"));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        enter(desk->ui.lineEdit_barCodeIpt, scanned);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        setMode(QStringLiteral("续借操作"));
        enter(desk->ui.lineEdit_barCodeIpt, scanned);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(loans(), (DbRows{{scanned, QStringLiteral("R1"), qint64(1)}, {twin, QStringLiteral("R2"), qint64(0)}}));
        setMode(QStringLiteral("归还操作"));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R2"));
        enter(desk->ui.lineEdit_barCodeIpt, scanned);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        QCOMPARE(loans(), twinLoan);
        QCOMPARE(exactRows(QStringLiteral("SELECT zl_id, rd_id FROM tb_borrowed ORDER BY logid")),
                 (DbRows{{scanned, QStringLiteral("R1")}, {scanned, QStringLiteral("R1")}, {scanned, QStringLiteral("R1")}}));
    }

    // Readers ' R5' and 'R5': a copy lent to ' R5' and returned with no
    // reader shown loads ' R5' by his stored card (the card field would have
    // trimmed it to R5): the panel, the remark and the next lending are his.
    void borrowerLoadedByHisStoredCard() {
        for (const QString &card : {QStringLiteral(" R5"), QStringLiteral("R5")})
            lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                     "VALUES (%s, %s, 0, 1, 100.00, '2030-12-31 00:00:00')"),
                      {card, card == QStringLiteral("R5") ? QStringLiteral("无空格") : QStringLiteral("带空格")});
        loan(QStringLiteral("B1"), QStringLiteral(" R5"), -3, 4);
        setMode(QStringLiteral("归还操作"));
        scan(QStringLiteral("B1"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral(" R5"));
        QCOMPARE(desk->ui.label_ReaderName->text(), QStringLiteral("带空格"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为 R5的读者归还了编号为B1的书籍资料")), qPrintable(cell(0, 6)));
        setMode(QStringLiteral("借出操作"));
        scan(QStringLiteral("B2"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(exactRows(QStringLiteral("SELECT zl_id, rd_id FROM tb_bookborrow")),
                 (DbRows{{QStringLiteral("B2"), QStringLiteral(" R5")}}));
        // A refused return (5008) loads the borrower the same way.
        lib->setRoleValue(1, 1013, QStringLiteral("1.00"));
        prompter->paymentAnswer = false;
        setMode(QStringLiteral("归还操作"));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        desk->ui.checkBox_showMsg->setChecked(false);
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(true);
        scan(QStringLiteral("B2"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral(" R5"));
    }

    // A barcode that no copy answers to is looked for among the copies once
    // per action (the folded look-up reads the whole key column): the desk
    // hands what it found to the engine.
    void unknownBarcodeLookedForOnce() {
        for (int op = 0; op < 3; ++op) {
            MSSQL ms(lib->db().settings());
            auto conn = ms.Conn();
            auto inner = conn->cursor();
            vktest::CountingCursor cursor(inner.get(), QStringLiteral("FROM tb_bookstore WHERE barid IN ("));
            DeskActionRequest req = lending();
            req.op = DeskOp(op);
            req.barcode = QStringLiteral("NOPE");
            const DeskActionOutcome out = runDeskAction(&ms, conn.get(), &cursor, req);
            QVERIFY(!out.ok);
            QCOMPARE(cursor.count, 1);
            conn->close();
        }
    }

    // The reader's loans dialog acts on its own row's copy: with the twin on
    // loan to another reader, a row whose copy was returned elsewhere
    // meanwhile is refused at return and renewal, and the twin stays as it
    // was; the row's own copy is renewed and returned by its stored barcode.
    void loansDialogActsOnItsOwnRow_data() {
        legacyTwinOnLoan_data();
    }
    void loansDialogActsOnItsOwnRow() {
        QFETCH(QString, scanned);
        QFETCH(QString, twin);
        for (const QString &c : {scanned, twin})
            lib->addCopy(c);
        loan(scanned, QStringLiteral("R1"), -3, 4);
        loan(twin, QStringLiteral("R2"), -3, 4);
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const auto twinUntouched = [&] {
            for (const DbRow &r : exactRows(QStringLiteral("SELECT zl_id, rd_id, cont_cnt FROM tb_bookborrow")))
                if (r.value(0).toString() == twin)
                    return r == DbRow{twin, QStringLiteral("R2"), qint64(0)};
            return false;
        };
        // Renewal or return from the row, the row's copy first returned
        // elsewhere when asked.
        bool returnedElsewhere = false;
        QString title;
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<w_als_borrow_reader *>(d);
            int r = 0;
            while (dlg && r < dlg->ui.tableWidget->rowCount() && dlg->ui.tableWidget->item(r, 0)->text() != scanned)
                ++r;
            if (!dlg || r == dlg->ui.tableWidget->rowCount())
                return int(QDialog::Rejected);
            dlg->ui.tableWidget->selectRow(r);
            if (returnedElsewhere) {
                lib->exec(QStringLiteral("DELETE FROM tb_bookborrow WHERE zl_id = %s"), {scanned});
                lib->exec(QStringLiteral("UPDATE tb_bookstore SET status = 1 WHERE barid = %s"), {scanned});
            }
            QTest::mouseClick(title == QStringLiteral("续借操作") ? dlg->ui.pushButton_renew : dlg->ui.pushButton_return,
                              Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        for (bool elsewhere : {false, true})
            for (const QString &t : {QStringLiteral("续借操作"), QStringLiteral("归还操作")}) {
                returnedElsewhere = elsewhere;
                title = t;
                setMode(title);
                boxes.clear();
                const int rows = desk->ui.tableWidget->rowCount();
                QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
                QCOMPARE(desk->ui.tableWidget->rowCount(), rows + 1);
                QCOMPARE(cell(0, 0), elsewhere ? QStringLiteral("失败") : QStringLiteral("成功"));
                QCOMPARE(cell(0, 4), visibleKeyText(scanned));
                QVERIFY(twinUntouched());
                if (elsewhere) {
                    QCOMPARE(boxes.size(), 1);
                    QVERIFY2(boxes.first().text.contains(QStringLiteral("编号为") + visibleKeyText(scanned)),
                             qPrintable(boxes.first().text));
                }
                if (elsewhere || title == QStringLiteral("归还操作"))
                    loan(scanned, QStringLiteral("R1"), -3, 4);
            }
    }

    // The copy changed hands while the loans dialog was up (returned and
    // lent to another reader at another desk): the dialog's return returns
    // the loan as it stands, and the row names the borrower the return
    // found, not the reader the dialog was opened for.
    void loansDialogRowNamesTheBorrowerFound() {
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        setMode(QStringLiteral("归还操作"));
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<w_als_borrow_reader *>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            lib->exec(QStringLiteral("UPDATE tb_bookborrow SET rd_id = 'R2' WHERE zl_id = 'B1'"));
            QTest::mouseClick(dlg->ui.pushButton_return, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R2的读者归还了编号为B1")), qPrintable(cell(0, 6)));
    }

    // The loans dialog's read of the loan after a renewal is bounded on its
    // own: a table that another session keeps locked past the bound ends it
    // with "查询续借后的信息出错！" in the bound's time; the renewal stands.
    // The table stays locked until the click is done, and the desk's own lock
    // wait is made long: a read without its bound would wait that whole wait,
    // far past what the bound and a loaded machine's slowness add up to.
    void loansDialogRereadBounded() {
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        setMode(QStringLiteral("续借操作"));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const ActionBound bound(std::chrono::seconds(2));
        desk->main_ms->lockWaitSeconds = 40;
        auto holder = lib->db().openRaw();
        QElapsedTimer t;
        setDeskCommittedHook([&] {
            holder->cursor()->execute(QStringLiteral("LOCK TABLES tb_bookborrow WRITE"));
            t.start();   // the renewal is committed; its read of the loan follows
        });
        dialogseam::setRunner([&](QDialog *d) {
            if (auto *dlg = qobject_cast<w_als_borrow_reader *>(d))
                QTest::mouseClick(dlg->ui.pushButton_renew, Qt::LeftButton);
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        const qint64 ms = t.isValid() ? t.elapsed() : -1;
        setDeskCommittedHook({});
        holder->cursor()->execute(QStringLiteral("UNLOCK TABLES"));
        holder->close();
        QVERIFY2(ms >= 0 && ms < 20000, qPrintable(QString::number(ms)));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, QStringLiteral("查询续借后的信息出错！"));
        QCOMPARE(boxes[1].text, QStringLiteral("续借成功"));
    }

    // The loans and reservations lists per mode, one action each.
    void loansDialog() {
        loan(QStringLiteral("B2"), QStringLiteral("R1"), -3, 10);
        lib->addReservation(QStringLiteral("B3"), QStringLiteral("R1"), QStringLiteral("2026-03-01 10:00:00"),
                            QStringLiteral("2026-03-20 10:00:00"));
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        QStringList titles, visible;
        std::function<void(w_als_borrow_reader *)> act;
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = qobject_cast<w_als_borrow_reader *>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            titles << dlg->windowTitle();
            QStringList v;
            for (QPushButton *b : {dlg->ui.pushButton_borrow, dlg->ui.pushButton_return, dlg->ui.pushButton_renew})
                if (!b->isHidden())
                    v << b->text();
            visible << v.join(QLatin1Char(','));
            if (act)
                act(dlg);
            return int(QDialog::Rejected);
        });
        // Lending mode, reservations: 借出 lends the reserved copy, the row leaves.
        act = [](w_als_borrow_reader *dlg) {
            QCOMPARE(dlg->ui.tableWidget->item(0, 0)->text(), QStringLiteral("B3"));
            QCOMPARE(dlg->ui.tableWidget->item(0, 2)->text(), QStringLiteral("书籍"));
            QCOMPARE(dlg->ui.tableWidget->item(0, 10)->text(), QStringLiteral("是"));
            QTest::mouseClick(dlg->ui.pushButton_borrow, Qt::LeftButton);
            QCOMPARE(dlg->ui.tableWidget->rowCount(), 0);
        };
        QTest::mouseClick(desk->ui.pushButton_borrowpre, Qt::LeftButton);
        QCOMPARE(titles.last(), QStringLiteral("预借信息，共1条记录[可对所选记录进行借出操作]"));
        QCOMPARE(visible.last(), QStringLiteral("借出"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(cell(0, 2), QStringLiteral("借出操作"));
        QCOMPARE(boxes.last().text, QStringLiteral("借出成功"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowpre")), 0);

        // Renewal mode, loans: 续借 updates the row in place. While the list
        // is up, and after the renewal, the desk holds no transaction: a
        // table change (which waits for every transaction that read the
        // table, and queues every other desk behind it) gets its tables.
        setMode(QStringLiteral("续借操作"));
        act = [this](w_als_borrow_reader *dlg) {
            QVERIFY(tablesFree());
            dlg->ui.lineEdit_Filter->setText(QStringLiteral("b2"));
            QTest::mouseClick(dlg->ui.pushButton_renew, Qt::LeftButton);
            QVERIFY(tablesFree());
            const int r = dlg->ui.tableWidget->currentRow();
            QCOMPARE(dlg->ui.tableWidget->item(r, 0)->text(), QStringLiteral("B2"));
            QCOMPARE(dlg->ui.tableWidget->item(r, 9)->text(), QStringLiteral("1"));
            // A filter that matches nothing: every action warns.
            dlg->ui.lineEdit_Filter->setText(QStringLiteral("xyz"));
            QTest::mouseClick(dlg->ui.pushButton_renew, Qt::LeftButton);
        };
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        QCOMPARE(titles.last(), QStringLiteral("已借信息，共2条记录[可对所选记录进行续借操作]"));
        QCOMPARE(visible.last(), QStringLiteral("续借"));
        QCOMPARE(boxes.last().text, QStringLiteral("没有选择记录！"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B2'")), 1);

        // Return mode: reservations show no action; loans offer 归还.
        setMode(QStringLiteral("归还操作"));
        act = nullptr;
        lib->addReservation(QStringLiteral("B4"), QStringLiteral("R1"), QStringLiteral("2026-03-01 10:00:00"),
                            QStringLiteral("2026-03-20 10:00:00"));
        QTest::mouseClick(desk->ui.pushButton_borrowpre, Qt::LeftButton);
        QCOMPARE(titles.last(), QStringLiteral("预借信息，共1条记录"));
        QCOMPARE(visible.last(), QString());
        // The next barcode scanned into the filter while the return runs: the
        // scan is dropped and leaves its red row above the return's.
        act = [this](w_als_borrow_reader *dlg) {
            dlg->ui.lineEdit_Filter->setFocus();
            for (const QString &c : vktest::keysOf(QStringLiteral("B9\n")))
                vktest::postTypedKey(dlg->ui.lineEdit_Filter, c, clock += 3);
            dlg->ui.pushButton_return->click();
            QCOMPARE(dlg->ui.lineEdit_Filter->text(), QString());
        };
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        QCOMPARE(visible.last(), QStringLiteral("归还"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(cell(0, 2), QStringLiteral("归还操作"));
        QCOMPARE(cell(0, 4), QStringLiteral("B9"));
        QCOMPARE(cell(0, 6), QStringLiteral("上一本正在处理，本次扫描已忽略，请重新扫描！"));
        QCOMPARE(cell(1, 0), QStringLiteral("成功"));
        QCOMPARE(cell(1, 2), QStringLiteral("归还操作"));
        // Reader mode: all three.
        setMode(QStringLiteral("读者操作"));
        act = nullptr;
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        QCOMPARE(visible.last(), QStringLiteral("借出,归还,续借"));

        // No reader: a warning, nothing opened.
        type(desk->ui.lineEdit_ReaderID, QString());
        const int opened = titles.size();
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        QCOMPARE(titles.size(), opened);
        QCOMPARE(boxes.last().text, QStringLiteral("没有检测到读者信息，请先获取到你需要查看的读者信息！"));
    }

    void exportAndClear() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        setSaveFileChooser([&](QWidget *, const QString &t, const QString &) {
            return t == QStringLiteral("保存流通日志信息") ? path : QString();
        });
        QTest::mouseClick(desk->ui.pushButton_SaveLog, Qt::LeftButton);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray());
        f.close();
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        scan(QStringLiteral("B1"));
        scan(QStringLiteral("B1"));
        setQuestionAnswerer([](const MsgBoxRecord &) { return QMessageBox::Ok; });
        QTest::mouseClick(desk->ui.pushButton_SaveLog, Qt::LeftButton);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QCOMPARE(lines.size(), 3);   // two rows and the end after the last line end
        QVERIFY(lines[0].startsWith(QStringLiteral("失败\t").toUtf8()));
        QCOMPARE(lines[0].count('\t'), 7);
        QCOMPARE(lines[1].count('\t'), 7);

        // Clearing asks; 取消 keeps the rows.
        setQuestionAnswerer([](const MsgBoxRecord &r) {
            return r.text == QStringLiteral("确定要清空日志吗？") ? QMessageBox::Cancel : QMessageBox::Ok;
        });
        QTest::mouseClick(desk->ui.pushButton_ClearLog, Qt::LeftButton);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        setQuestionAnswerer([](const MsgBoxRecord &) { return QMessageBox::Ok; });
        QTest::mouseClick(desk->ui.pushButton_ClearLog, Qt::LeftButton);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 0);
    }

    // A long connection killed between two scans: the next scan fails and
    // drops the client to short connections, the one after works.
    void killedLongConnection() {
        makeDesk(true);
        QVERIFY(desk->main_ms->LongConnection);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        scan(QStringLiteral("B1"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        auto cur = desk->main_ms->connect->cursor();
        cur->execute(QStringLiteral("SELECT CONNECTION_ID()"));
        const qint64 id = cur->fetchall().first().first().toLongLong();
        cur->close();
        lib->db().killSession(id);
        desk->ui.checkBox_showMsg->setChecked(false);
        scan(QStringLiteral("B2"));
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QVERIFY(!desk->main_ms->LongConnection);
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！数据库连接中断，本次借出没有执行，可以重新操作！"));
        scan(QStringLiteral("B2"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE rd_id = 'R1'")), 2);
    }

    // A commit whose answer was lost: the action reports what the server
    // holds once the action's session has ended there. The server committed
    // or rolled back before the client gave up; or the commit was still under
    // way and lands while the check is looking (the session is then still
    // there), or the check ends the session first and the late commit fails.
    // The scan may be the stored barcode or another spelling of it (full
    // width, an invisible character); the check looks for the stored one.
    void commitOutcomeChecked_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        const struct {
            const char *name;
            QString stored, typed;
        } scans[] = {
            {"B1", QStringLiteral("B1"), QStringLiteral("B1")},
            {"Ｂ１ for B1", QStringLiteral("B1"), QStringLiteral("Ｂ１")},
            {"ｂ１ for B1", QStringLiteral("B1"), QStringLiteral("ｂ１")},
            {"zero-width for B1", QStringLiteral("B1"), QStringLiteral("B\u200B1")},
            {"stored Ｂ１", QStringLiteral("Ｂ１"), QStringLiteral("Ｂ１")},
        };
        const struct {
            const char *name;
            FaultyConnection::Commit fault;
            bool landsDuringCheck;
            bool recorded;
        } cases[] = {
            {"committed", FaultyConnection::Commit::LostAfterCommit, false, true},
            {"rolled back", FaultyConnection::Commit::LostAfterRollback, false, false},
            {"lands during check", FaultyConnection::Commit::Held, true, true},
            {"ended by check", FaultyConnection::Commit::Held, false, false},
        };
        for (int op = 0; op < 3; ++op)
            for (const auto &c : cases)
                for (const auto &scan : scans)
                    QTest::addRow("%s-%s-%s", qPrintable(deskOpVerb(DeskOp(op))), c.name, scan.name)
                        << op << int(c.fault) << c.landsDuringCheck << c.recorded << scan.stored << scan.typed;
    }
    void commitOutcomeChecked() {
        QFETCH(int, op);
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, recorded);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        const DeskOp deskOp = DeskOp(op);
        if (stored != QStringLiteral("B1"))
            lib->exec(QStringLiteral("INSERT INTO tb_bookstore (barid, bk_id, place, store, status, state) "
                                     "VALUES (%s, 1, 'I242/1', '00001', 1, 0)"),
                      {stored});
        if (deskOp != DeskOp::Borrow)
            loan(stored, QStringLiteral("R1"), -3, 10);
        MSSQL ms(lib->db().settings());
        auto real = ms.Conn();
        FaultyConnection conn(real, FaultyConnection::Commit(fault));
        auto cursor = conn.cursor();
        int hookRuns = 0;
        dbsession::setBeforeEndHook([&] {
            ++hookRuns;
            if (landsDuringCheck)
                real->commit();
        });
        DeskActionRequest req;
        req.op = deskOp;
        req.reader = QStringLiteral("R1");
        req.barcode = typed;
        req.kindText = QStringLiteral("书籍");
        req.userName = QStringLiteral("desk");
        req.gcdId = QStringLiteral("00001");
        const DeskActionOutcome out = runDeskAction(&ms, &conn, cursor.get(), req);
        QCOMPARE(out.barcode, stored);
        dbsession::setBeforeEndHook(nullptr);
        // The server finishing the commit now, after the desk has answered.
        bool lateCommitRefused = false;
        if (FaultyConnection::Commit(fault) == FaultyConnection::Commit::Held) {
            try {
                real->commit();
            } catch (const DbError &) {
                lateCommitRefused = true;
            }
        }
        real->close();
        QVERIFY(out.commitFailed);
        QVERIFY(!out.outcomeUnknown);
        const qint64 loans = lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = %s"), {stored});
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), loans);   // never a twin's
        const qint64 renewals = lib->scalar(QStringLiteral("SELECT COALESCE(MAX(cont_cnt), 0) FROM tb_bookborrow"));
        switch (deskOp) {
        case DeskOp::Borrow: QCOMPARE(loans, recorded ? 1 : 0); break;
        case DeskOp::Renew: QCOMPARE(renewals, recorded ? 1 : 0); break;
        case DeskOp::Return: QCOMPARE(loans, recorded ? 0 : 1); break;
        }
        QCOMPARE(out.ok, recorded);
        if (FaultyConnection::Commit(fault) == FaultyConnection::Commit::Held) {
            // The check found the session still there and ended it.
            QCOMPARE(hookRuns, 1);
            QVERIFY(lateCommitRefused);
        }
        if (!recorded)
            QCOMPARE(out.text, QStringLiteral("数据库连接中断，经核对本次") + deskOpVerb(deskOp)
                                   + QStringLiteral("没有完成，可以重新操作！Lost connection to MySQL server during query"));
    }

    // A commit whose outcome cannot be learnt (no fresh connection for the
    // check): the log row says so, neither green nor red, and so does the
    // program's error log.
    void unknownOutcomeRow() {
        makeDesk(true);
        const std::shared_ptr<DbConnection> real = desk->main_ms->connect;
        desk->main_ms->connect = std::make_shared<FaultyConnection>(real, FaultyConnection::Commit::Held);
        desk->ui.checkBox_showMsg->setChecked(false);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        desk->main_ms->port = 1;   // nothing listens there
        QString errorLog;
        {
            vktest::StdoutCapture log;
            scan(QStringLiteral("B1"));
            errorLog = log.text();
        }
        real->close();
        QVERIFY2(errorLog.contains(QStringLiteral(" (未确认, ") + cell(0, 6) + u')'), qPrintable(errorLog));
        QVERIFY2(!errorLog.contains(QStringLiteral(" (失败, ")), qPrintable(errorLog));
        QCOMPARE(cell(0, 0), QStringLiteral("未确认"));
        const QColor colour = desk->ui.tableWidget->item(0, 0)->foreground().color();
        QVERIFY(colour != QColor(93, 198, 42) && colour != QColor(255, 0, 0));
        QVERIFY(cell(0, 6).startsWith(QStringLiteral("数据库连接中断，无法确认操作是否已完成，请查看该资料的借阅状态后再操作！")));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        // The status line says what the row says.
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！") + cell(0, 6));
    }

    // A commit whose answer was lost and that the check found not done: the
    // row, the box and the status line all say that it was not done.
    void checkedNotDoneTold() {
        makeDesk(true);
        desk->main_ms->connect = std::make_shared<FaultyConnection>(desk->main_ms->connect,
                                                                    FaultyConnection::Commit::LostAfterRollback);
        desk->ui.checkBox_showMsg->setChecked(true);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        scan(QStringLiteral("B1"));
        const QString words = QStringLiteral("数据库连接中断，经核对本次借出没有完成，可以重新操作！");
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QVERIFY2(cell(0, 6).startsWith(words), qPrintable(cell(0, 6)));
        QCOMPARE(boxes.last().text, cell(0, 6));
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！") + cell(0, 6));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
    }

    // ---- the return's questions: nothing held while the clerk reads ---------

    // A desk's return of B1 on a connection of its own, with both questions.
    DeskActionOutcome deskReturn(MSSQL &ms, const std::shared_ptr<DbConnection> &conn, bool ask = true) {
        auto cursor = conn->cursor();
        DeskActionRequest req = lending();
        req.op = DeskOp::Return;
        req.askOverdue = ask;
        req.askPayment = ask;
        return runDeskAction(&ms, conn.get(), cursor.get(), req);
    }
    // B1 lent to R1, three days overdue at 0.10 a day: both questions asked.
    void overdueLoan() {
        lib->setRoleValue(1, 1027, QStringLiteral("0.10"));
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -10, -3);
    }

    // While either question is up, the desk's session holds no lock and has
    // no transaction open: another session locks the loan, the copy and the
    // reader without waiting (NOWAIT) and changes a table's definition at
    // once; once answered, the return goes through.
    void questionsHoldNothing() {
        overdueLoan();
        MSSQL ms(lib->db().settings());
        const std::shared_ptr<DbConnection> conn = ms.Conn();
        auto idCursor = conn->cursor();
        idCursor->execute(QStringLiteral("SELECT CONNECTION_ID()"));
        const qint64 deskSession = idCursor->fetchall().first().first().toLongLong();
        conn->rollback();
        auto other = lib->db().openRaw();
        auto oc = other->cursor();
        // A table lock that the desk held would keep the change of definition
        // waiting to the end of its lock wait (the desk holds what it holds
        // until the question is answered) and fail it; short waits for the
        // server's own work on the table do not count.
        oc->execute(QStringLiteral("SET SESSION lock_wait_timeout = 2"));
        QStringList seen;
        prompter->whileAsked = [&](CirculationPrompter::Question) {
            for (const char *sql : {"SELECT zl_id FROM tb_bookborrow WHERE zl_id = 'B1' FOR UPDATE NOWAIT",
                                    "SELECT barid FROM tb_bookstore WHERE barid = 'B1' FOR UPDATE NOWAIT",
                                    "SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE NOWAIT"}) {
                try {
                    oc->execute(QString::fromLatin1(sql));
                    seen << QString::number(oc->fetchall().size());
                } catch (const DbError &e) {
                    seen << e.text();
                }
            }
            // What INNODB_TRX shows may be the server's picture of up to
            // 100 ms ago, when another session read it meanwhile: a
            // transaction that ended just before the question is looked for
            // again (the desk holds one that it keeps through the question
            // to the end).
            qint64 transactions = -1;
            for (int i = 0; i < 25 && transactions != 0; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                oc->execute(QStringLiteral("SELECT COUNT(*) FROM information_schema.innodb_trx WHERE trx_mysql_thread_id = %s"),
                            {deskSession});
                transactions = oc->fetchall().first().first().toLongLong();
            }
            seen << QStringLiteral("transactions ") + QString::number(transactions);
            other->rollback();
            try {
                oc->execute(QStringLiteral("ALTER TABLE tb_bookborrow COMMENT = ''"));
                seen << QStringLiteral("altered");
            } catch (const DbError &e) {
                seen << e.text();
            }
        };
        const DeskActionOutcome out = deskReturn(ms, conn);
        conn->close();
        other->close();
        const QStringList once{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                               QStringLiteral("transactions 0"), QStringLiteral("altered")};
        QCOMPARE(seen, once + once);
        QCOMPARE(prompter->asked.size(), 2);
        QVERIFY2(out.ok, qPrintable(out.text));
        QVERIFY2(out.text.startsWith(QStringLiteral("超期归还罚款0.30元(应还日期：")), qPrintable(out.text));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")), QStringLiteral("99.70"));
    }

    // While the question is up, the loan is returned at another desk, or
    // renewed, or the charge changes: the answer then writes nothing (no
    // second return, no second charge) and the clerk is told why.
    void loanChangedWhileAsked_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("returned at another desk") << "return" << "编号为B1的书籍资料在确认期间已被其他操作归还，本次归还没有执行！";
        QTest::newRow("renewed") << "renew"
                                 << "编号为B1的书籍资料的借阅记录在确认期间已被其他操作更改（续借或重新借出），"
                                    "本次归还没有执行，请重新扫描后再归还！";
        QTest::newRow("fine changed") << "fine"
                                      << "归还编号为B1的书籍资料应支付的费用在确认期间发生了变化，"
                                         "本次归还没有执行，请重新扫描后再归还！";
    }
    void loanChangedWhileAsked() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        // Rent of 0.50 a day; the loan overdue (both questions), or not (only
        // the payment question: an overdue loan cannot be renewed).
        lib->setRoleValue(1, 1013, QStringLiteral("0.50"));
        if (change == QStringLiteral("renew"))
            loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        else
            overdueLoan();
        MSSQL ms(lib->db().settings());
        bool done = false;
        prompter->whileAsked = [&](CirculationPrompter::Question) {
            if (done)
                return;
            done = true;
            const std::shared_ptr<DbConnection> other = ms.Conn();
            if (change == QStringLiteral("return")) {
                QVERIFY(deskReturn(ms, other, false).ok);
            } else if (change == QStringLiteral("renew")) {
                auto cursor = other->cursor();
                DeskActionRequest req = lending();
                req.op = DeskOp::Renew;
                const DeskActionOutcome renewed = runDeskAction(&ms, other.get(), cursor.get(), req);
                QVERIFY2(renewed.ok, qPrintable(renewed.text));
            } else {
                lib->setRoleValue(1, 1027, QStringLiteral("0.20"));
            }
            other->close();
        };
        const QString before = written();
        const std::shared_ptr<DbConnection> conn = ms.Conn();
        const DeskActionOutcome out = deskReturn(ms, conn);
        conn->close();
        QVERIFY(done);
        QVERIFY(!out.ok);
        QCOMPARE(out.text, message);
        QVERIFY(!out.code.has_value());
        if (change == QStringLiteral("return")) {
            // One return, one charge, one debit.
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), 0);
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account")), 1);
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_borrowed WHERE logname = '归还操作'")), 1);
        } else if (change == QStringLiteral("renew")) {
            QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B1'")), 1);
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account")), 0);
        } else {
            QCOMPARE(written(), before);
        }
    }

    // The server refuses the circulation-log row (a trigger on the log table
    // raises an error): the whole lending, renewal or return is rolled back,
    // and the row and the box say that it was not done, before the server's
    // own text.
    void refusedLogRowLeavesNothingDone_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("verb");
        QTest::newRow("lending") << "借出操作" << "借出";
        QTest::newRow("renewal") << "续借操作" << "续借";
        QTest::newRow("return") << "归还操作" << "归还";
    }
    void refusedLogRowLeavesNothingDone() {
        QFETCH(QString, title);
        QFETCH(QString, verb);
        if (title != QStringLiteral("借出操作"))
            loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        lib->exec(QStringLiteral("CREATE TRIGGER trg_log_refused BEFORE INSERT ON tb_borrowed FOR EACH ROW "
                                 "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'log is full'"));
        const auto dropTrigger = qScopeGuard([this] { lib->exec(QStringLiteral("DROP TRIGGER IF EXISTS trg_log_refused")); });
        setMode(title);
        desk->ui.checkBox_showMsg->setChecked(true);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const QString before = written();
        boxes.clear();
        scan(QStringLiteral("B1"));
        QCOMPARE(written(), before);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(cell(0, 2), title);
        const QString words = QStringLiteral("数据库执行失败，本次") + verb + QStringLiteral("没有执行，可以重新操作！");
        QVERIFY2(cell(0, 6).startsWith(words) && cell(0, 6).contains(QStringLiteral("log is full")),
                 qPrintable(cell(0, 6)));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.last().text, cell(0, 6));
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！") + words);
    }

    // A charge row that meets a row held elsewhere is a lock conflict, as any
    // other step of the action: the clerk's words, nothing written.
    void chargeRowBehindAHeldRow() {
        lib->setRoleValue(1, 1013, QStringLiteral("0.50"));
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 4);
        lib->exec(QStringLiteral("CREATE TRIGGER trg_account_fail BEFORE INSERT ON tb_account FOR EACH ROW "
                                 "UPDATE tb_place SET oth = oth WHERE id = '00002'"));
        auto holder = lib->db().openRaw();
        auto held = holder->cursor();
        held->execute(QStringLiteral("SELECT id FROM tb_place WHERE id = '00002' FOR UPDATE"));
        held->fetchall();
        const QString before = written();
        MSSQL ms(lib->db().settings());
        ms.lockWaitSeconds = 1;
        const std::shared_ptr<DbConnection> conn = ms.Conn();
        const DeskActionOutcome out = deskReturn(ms, conn, false);
        conn->close();
        holder->rollback();
        holder->close();
        QVERIFY(!out.ok);
        QCOMPARE(out.text, QStringLiteral("该书籍或读者正被其他操作占用，请稍后重试！"));
        QVERIFY(!out.code.has_value());
        QCOMPARE(written(), before);
    }

    // ---- a held lock, a failed start, a restarting server --------------------

    // Another session holds the row that the action must lock (the copy's,
    // the loan's or the reader's): the desk waits its few seconds, far less
    // than the server's own 50, then refuses in the clerk's words with a red
    // row and a box; nothing is written, and once the row is free the same
    // scan goes through. (The times are printed for the record.)
    void heldRowRefusedWithinTheBound_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lockSql");
        QTest::newRow("lending, the copy held") << "借出操作"
                                                << "SELECT barid FROM tb_bookstore WHERE barid = 'B1' FOR UPDATE";
        QTest::newRow("renewal, the loan held") << "续借操作"
                                                << "SELECT zl_id FROM tb_bookborrow WHERE zl_id = 'B1' FOR UPDATE";
        QTest::newRow("return, the reader held") << "归还操作"
                                                 << "SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE";
    }
    void heldRowRefusedWithinTheBound() {
        QFETCH(QString, title);
        QFETCH(QString, lockSql);
        if (title != QStringLiteral("借出操作"))
            loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        setMode(title);
        desk->ui.checkBox_showMsg->setChecked(true);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const QString unchanged = written();

        vktest::HeldRows held(lib->db(), lockSql);
        QCOMPARE(held.count(), 1);
        QElapsedTimer waited;
        waited.start();
        {
            const NoticeWatch watch(desk->ui.lineEdit_barCodeIpt);
            scan(QStringLiteral("B1"));
            // The wait showed the busy notice, and no key reached the desk meanwhile.
            QCOMPARE(watch.shows, 1);
            QCOMPARE(watch.keysWhileShown(), 0);
            QVERIFY(!busyNoticeWindow()->isVisible());
        }
        const qint64 ms = waited.elapsed();
        qInfo("%s: refused after %lld ms", qPrintable(title), ms);
        // It waited for the lock (so the row was held), and not for the server's 50 s.
        QVERIFY2(ms >= (kLockWaitSeconds - 1) * 1000 && ms < 45000, qPrintable(QString::number(ms)));
        const QString busy = QStringLiteral("该书籍或读者正被其他操作占用，请稍后重试！");
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->foreground().color(), QColor(255, 0, 0));
        QCOMPARE(cell(0, 2), title);
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        QCOMPARE(cell(0, 6), busy);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, busy);
        // The status line names the refusal, not a program error.
        QCOMPARE(ctx->statusMessages.last(), busy);
        QVERIFY(!ctx->statusMessages.contains(QStringLiteral("执行异常！")));
        held.release();
        QCOMPARE(written(), unchanged);

        scan(QStringLiteral("B1"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QVERIFY(written() != unchanged);
    }

    // A scan whose action cannot start, on a short connection that cannot be
    // opened or on a long one that is gone: one red row for it, nothing
    // written; the next scan works (a long connection's failure has dropped
    // the desk to short connections).
    void failedStartLeavesARow_data() {
        connectionModes();
    }
    void failedStartLeavesARow() {
        QFETCH(bool, longConnection);
        makeDesk(longConnection);
        desk->ui.checkBox_showMsg->setChecked(false);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const QString unchanged = written();
        const int port = desk->main_ms->port;
        if (longConnection)
            desk->main_ms->connect->close();
        else
            desk->main_ms->port = 1;   // nothing listens there

        scan(QStringLiteral("B1"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->foreground().color(), QColor(255, 0, 0));
        QCOMPARE(cell(0, 2), QStringLiteral("借出操作"));
        QCOMPARE(cell(0, 3), QStringLiteral("书籍"));
        QCOMPARE(cell(0, 4), QStringLiteral("B1"));
        const QString words = QStringLiteral("数据库连接失败，本次借出没有执行，可以重新操作！");
        QVERIFY2(cell(0, 6).startsWith(words) && cell(0, 6).size() > words.size(), qPrintable(cell(0, 6)));
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！") + words);
        QCOMPARE(written(), unchanged);
        // The short connection's failure is also shown in its box, which says
        // what the row says; the long one's falls back without a box.
        QCOMPARE(boxes.size(), longConnection ? 0 : 1);
        if (!longConnection)
            QCOMPARE(boxes[0].text, cell(0, 6));
        QCOMPARE(desk->ui.lineEdit_barCodeIpt->text(), QStringLiteral("B1"));

        desk->main_ms->port = port;
        QVERIFY(!desk->main_ms->LongConnection);
        scan(QStringLiteral("B1"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
    }

    // The commit's answer is lost and the server goes down with it; the
    // re-check finds no server at first and tries again until the server is
    // back, then reads the outcome: the loan, which the server committed. (The
    // test lengthens the bound: how long a restart takes on a loaded machine
    // is no part of what is tested.)
    void lostCommitAnswerWhileTheServerRestarts() {
        if (!vktest::OwnServer::available())
            QSKIP("no MariaDB server program here to start a second private server");
        vktest::OwnServer server(QStringLiteral(VK_BUILD_DIR "/testdb-restart-desk"), QStringLiteral("vktest-restart"));
        const QString failed = server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const CheckBound bound(std::chrono::minutes(5));
        {
            const vktest::OwnServerEnvironment onTheSecondServer(server.params());
            Library restarting(QStringLiteral("deskrestart"));
            MSSQL ms(restarting.db().settings());
            auto real = ms.Conn();
            FaultyConnection conn(real, FaultyConnection::Commit::LostAfterCommit);
            QString stopped;
            conn.afterCommit = [&] {
                stopped = server.stop();
                server.startInBackground();
            };
            QElapsedTimer t;
            t.start();
            auto cursor = conn.cursor();
            const DeskActionOutcome out = runDeskAction(&ms, &conn, cursor.get(), lending());
            const qint64 elapsed = t.elapsed();
            const QString restarted = server.finishStart();
            qInfo("restarting server: outcome %s after %lld ms",
                  out.outcomeUnknown ? "unknown" : out.ok ? "lent" : "not lent", elapsed);
            QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
            QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
            QVERIFY(out.commitFailed);
            QVERIFY2(!out.outcomeUnknown, qPrintable(out.text));
            QVERIFY2(out.ok, qPrintable(out.text));
            // The library's own checker went with the server's first run.
            auto check = restarting.db().openRaw();
            auto cur = check->cursor();
            cur->execute(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1' AND rd_id = 'R1'"));
            QCOMPARE(cur->fetchall(), (DbRows{{qint64(1)}}));
            check->close();
            real->close();
        }
        WorkDate::setOverride(kToday);   // the second library's end cleared it
    }

    // A server that stays away: the re-check tries until its bound of about
    // ten seconds is spent, then answers that the outcome is unknown.
    void lostCommitAnswerAndNoServer() {
        MSSQL ms(lib->db().settings());
        auto real = ms.Conn();
        FaultyConnection conn(real, FaultyConnection::Commit::LostAfterCommit);
        conn.afterCommit = [&] { ms.port = 1; };   // nothing listens there
        QElapsedTimer t;
        t.start();
        auto cursor = conn.cursor();
        const DeskActionOutcome out = runDeskAction(&ms, &conn, cursor.get(), lending());
        const qint64 elapsed = t.elapsed();
        qInfo("no server: outcome %s after %lld ms", out.outcomeUnknown ? "unknown" : "known", elapsed);
        QVERIFY(out.commitFailed);
        QVERIFY(out.outcomeUnknown);
        QVERIFY(!out.ok);
        QVERIFY2(elapsed >= 9000 && elapsed < 60000, qPrintable(QString::number(elapsed)));
        real->close();
    }

    // The server stops (SIGSTOP) and answers nothing: as a lending begins on
    // a long connection, or in the middle of a return on a short one (at its
    // question). The action ends within its bound (shortened here: the
    // usual one is 15 s, the read time-out 120 s) with a red row, the busy
    // notice shown meanwhile and no key delivered; nothing is written. Once
    // the server goes on, the same scan succeeds.
    void stoppedServerBounded_data() {
        QTest::addColumn<bool>("longConnection");
        QTest::addColumn<QString>("title");
        QTest::newRow("lending, long connection, stopped before") << true << QStringLiteral("借出操作");
        QTest::newRow("return, short connection, stopped in it") << false << QStringLiteral("归还操作");
    }
    void stoppedServerBounded() {
        QFETCH(bool, longConnection);
        QFETCH(QString, title);
        if (!vktest::OwnServer::available())
            QSKIP("no MariaDB server program here to start a second private server");
        vktest::OwnServer server(QStringLiteral(VK_BUILD_DIR "/testdb-restart-desk"), QStringLiteral("vktest-restart"));
        const QString failed = server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const ActionBound bound(std::chrono::seconds(3));
        {
            const vktest::OwnServerEnvironment onTheSecondServer(server.params());
            Library stopping(QStringLiteral("deskstopped"));
            const bool lending = title == QStringLiteral("借出操作");
            if (!lending)
                stopping.addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -20, -10);
            makeDesk(longConnection, &stopping);
            setMode(title);
            desk->ui.checkBox_showMsg->setChecked(false);
            desk->ui.checkBox_lb_ShowMsg_OverTime->setChecked(true);
            auto freezing = std::make_shared<FreezingPrompter>();
            setCirculationPrompter(freezing);
            type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
            if (lending)
                QVERIFY(server.freeze());
            else
                freezing->atQuestion = [&] { QVERIFY(server.freeze()); };
            QElapsedTimer t;
            t.start();
            int shows = 0;
            int keysWhileShown = 0;
            {
                // An arrow key the clerk presses while the notice is up.
                const NoticeWatch watch(desk->ui.lineEdit_barCodeIpt, [this] {
                    vktest::postTypedKey(desk->ui.lineEdit_barCodeIpt, QStringLiteral("←"), InputClock::now());
                });
                scan(QStringLiteral("B1"));
                shows = watch.shows;
                keysWhileShown = watch.keysWhileShown();
            }
            const qint64 elapsed = t.elapsed();
            QVERIFY(server.thaw());
            QCOMPARE(shows, 1);
            QCOMPARE(keysWhileShown, 0);
            qInfo("%s: refused after %lld ms", qPrintable(title), elapsed);
            QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
            QCOMPARE(cell(0, 0), QStringLiteral("失败"));
            QCOMPARE(cell(0, 2), title);
            // Nothing was done, and the row and the status line say so.
            const QString words = QStringLiteral("数据库连接中断，本次") + (lending ? QStringLiteral("借出") : QStringLiteral("归还"))
                                  + QStringLiteral("没有执行，可以重新操作！");
            QVERIFY2(cell(0, 6).startsWith(words) && cell(0, 6).contains(QStringLiteral("没有应答")), qPrintable(cell(0, 6)));
            QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！") + words);
            QCOMPARE(stopping.scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), lending ? 0 : 1);

            // The stopped action's session is ended (the server ends it by
            // itself once it notices the dropped connection, at a pace of its
            // own); then the scan goes through.
            for (const DbRow &r : stopping.db().query(QStringLiteral(
                     "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = %s AND ID <> CONNECTION_ID()"),
                     {stopping.db().name()})) {
                try {
                    stopping.db().killSession(r.value(0).toLongLong());
                } catch (const DbError &) {
                    // gone meanwhile
                }
            }
            // Read at most every 200 ms: the server renews what INNODB_TRX
            // shows only when nobody has read it for 100 ms.
            qint64 open = -1;
            for (int i = 0; i < 300 && open != 0; ++i) {
                if (i > 0)
                    QTest::qWait(200);
                open = stopping.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.innodb_trx "
                                                      "WHERE trx_mysql_thread_id <> CONNECTION_ID()"));
            }
            QCOMPARE(open, qint64(0));
            scan(QStringLiteral("B1"));
            QCOMPARE(cell(0, 0), QStringLiteral("成功"));
            QCOMPARE(stopping.scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow")), lending ? 1 : 0);
            ctx.reset();
        }
        setCirculationPrompter(prompter);
        WorkDate::setOverride(kToday);   // the second library's end cleared it
    }

    // A return that used its whole bound by the time it committed, at a desk
    // that shows another reader: the borrower is loaded in a bound of his
    // own, so the desk shows him, the row names him, and no box says that
    // the database failed. The same for the reader's loans dialog renewing
    // (its re-read of the loan).
    void committedWithItsBoundSpent_data() {
        connectionModes();
    }
    void committedWithItsBoundSpent() {
        QFETCH(bool, longConnection);
        makeDesk(longConnection);
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        lib->setRoleValue(1, 1013, QStringLiteral("0.50"));
        setMode(QStringLiteral("归还操作"));
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R2"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));
        const BoundSpentAtCommit spent;

        scan(QStringLiteral("B1"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1'")), 0);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者归还了编号为B1的书籍资料已从余额中扣除租金")),
                 qPrintable(cell(0, 6)));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("R1"));
        QCOMPARE(desk->ui.label_RestMny->text(), lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = 'R1'")));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
        QCOMPARE(spent.commits, 1);

        // The reader's loans: a renewal that spent its bound still shows the
        // loan as renewed.
        loan(QStringLiteral("B2"), QStringLiteral("R1"), -3, 10);
        setMode(QStringLiteral("续借操作"));
        QString renewals;
        dialogseam::setRunner([&](QDialog *d) {
            if (auto *dlg = qobject_cast<w_als_borrow_reader *>(d)) {
                QTest::mouseClick(dlg->ui.pushButton_renew, Qt::LeftButton);
                renewals = dlg->ui.tableWidget->item(dlg->ui.tableWidget->currentRow(), 9)->text();
            }
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(desk->ui.pushButton_borrow, Qt::LeftButton);
        QCOMPARE(spent.commits, 2);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT cont_cnt FROM tb_bookborrow WHERE zl_id = 'B2'")), 1);
        QCOMPARE(renewals, QStringLiteral("1"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("续借成功"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者续借了编号为B2")), qPrintable(cell(0, 6)));
    }

    // The borrower cannot be loaded after a committed return (no connection
    // can be opened any more, or his look-up fails): the row still names
    // him, the box and the status line say that the return stands and whose
    // data is missing (not that the database failed), and the desk no longer
    // shows the reader it showed before; his card waits in the card field.
    void borrowerNotLoadedAfterTheReturn_data() {
        QTest::addColumn<bool>("noConnection");
        QTest::newRow("no connection") << true;
        QTest::newRow("the look-up fails") << false;
    }
    void borrowerNotLoadedAfterTheReturn() {
        QFETCH(bool, noConnection);
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        setMode(QStringLiteral("归还操作"));
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R2"));
        const int port = desk->main_ms->port;
        bool readersAway = false;
        setDeskCommittedHook([&] {
            if (noConnection) {
                desk->main_ms->port = 1;   // nothing listens there
            } else {
                lib->exec(QStringLiteral("RENAME TABLE tb_reader TO tb_reader_away"));
                readersAway = true;
            }
        });

        scan(QStringLiteral("B1"));
        setDeskCommittedHook({});
        desk->main_ms->port = port;
        if (readersAway)
            lib->exec(QStringLiteral("RENAME TABLE tb_reader_away TO tb_reader"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_bookborrow WHERE zl_id = 'B1'")), 0);
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
        QVERIFY2(cell(0, 6).startsWith(QStringLiteral("编号为R1的读者归还了")), qPrintable(cell(0, 6)));
        const QString words = QStringLiteral("本次归还已完成，借阅读者'R1'的信息未能读取，请在读者编号栏按回车重新读取！");
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.startsWith(words) && boxes[0].text.size() > words.size(), qPrintable(boxes[0].text));
        QCOMPARE(ctx->statusMessages.last(), words);
        QVERIFY(!ctx->statusMessages.contains(QStringLiteral("执行异常！")));
        QCOMPARE(desk->curr_Readerid, QString());
        QCOMPARE(desk->ui.label_ReaderName->text(), QStringLiteral("读者姓名"));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("R1"));

        // Enter there reads him.
        enter(desk->ui.lineEdit_ReaderID, desk->ui.lineEdit_ReaderID->text());
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
    }

    // The action's session is killed in its middle (while the return asks):
    // nothing is written, and the row, the box and the status line all say
    // that the return was not done and may be done again; it then succeeds.
    void killedSessionSaysNothingWasDone() {
        loan(QStringLiteral("B1"), QStringLiteral("R1"), -30, -20);
        setMode(QStringLiteral("归还操作"));
        desk->ui.checkBox_lb_ShowMsg_OverTime->setChecked(true);
        desk->ui.checkBox_lb_ShowMsg_WithPayment->setChecked(false);
        desk->ui.checkBox_showMsg->setChecked(true);
        type(desk->ui.lineEdit_ReaderID, QStringLiteral("R1"));
        const QString unchanged = written();
        prompter->whileAsked = [this](CirculationPrompter::Question) {
            prompter->whileAsked = nullptr;
            for (const DbRow &r : lib->db().query(QStringLiteral(
                     "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = %s AND ID <> CONNECTION_ID()"),
                     {lib->db().name()}))
                lib->db().killSession(r.value(0).toLongLong());
        };

        scan(QStringLiteral("B1"));
        QCOMPARE(written(), unchanged);
        const QString words = QStringLiteral("数据库连接中断，本次归还没有执行，可以重新操作！");
        QCOMPARE(cell(0, 0), QStringLiteral("失败"));
        QVERIFY2(cell(0, 6).startsWith(words) && cell(0, 6).contains(QStringLiteral("Lost connection")),
                 qPrintable(cell(0, 6)));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, cell(0, 6));
        QCOMPARE(ctx->statusMessages.last(), QStringLiteral("执行异常！") + words);

        scan(QStringLiteral("B1"));
        QCOMPARE(cell(0, 0), QStringLiteral("成功"));
    }

    // Keys that hold invisible characters or a direction override are quoted
    // with those written out, in every look-up field and every desk mode, so
    // that '<U+FEFF>B1' is not read as 'B1' and the message is not turned
    // around on screen.
    void typedKeysQuotedVisibly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            QTest::addRow("%s", q.name) << q.character + QStringLiteral("B1x") << q.shown + QStringLiteral("B1X");
    }
    void typedKeysQuotedVisibly() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const struct {
            QLineEdit *field;
            QString kind;
            bool upper;
        } fields[] = {
            {desk->ui.lineEdit_ReaderID, QStringLiteral("读者编号"), true},
            {desk->ui.lineEdit_idk, desk->T_readerIDK, false},
            {desk->ui.lineEdit_tele, desk->T_readerTele, false},
            {desk->ui.lineEdit_alias, QStringLiteral("读者别名"), false},
            {desk->ui.lineEdit_Complex, QStringLiteral("组合字段包含的关键字"), false},
        };
        for (const QString &mode : {QStringLiteral("借出操作"), QStringLiteral("归还操作"), QStringLiteral("读者操作")}) {
            setMode(mode);
            for (const auto &f : fields) {
                boxes.clear();
                // The keyword is looked for inside every column: keep it
                // clear of the readers' own texts.
                enter(f.field, f.field == desk->ui.lineEdit_Complex ? typed + QStringLiteral("zz") : typed);
                const QString quoted = (f.upper ? shown : QString(shown).replace(QLatin1Char('X'), QLatin1Char('x')))
                                       + (f.field == desk->ui.lineEdit_Complex ? QStringLiteral("zz") : QString());
                QCOMPARE(boxes.size(), 1);
                QCOMPARE(boxes[0].text, QStringLiteral("未查询到%1为'%2'的读者信息！").arg(f.kind, quoted));
                for (const QChar c : boxes[0].text)
                    QVERIFY2(c.category() != QChar::Other_Format, qPrintable(mode + f.kind));
            }
        }
    }
};

QTEST_MAIN(tst_desk)
#include "tst_desk.moc"
