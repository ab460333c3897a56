// The reader account operations: extension proposal and write, state
// transitions, recharge and refund with the journal, the refund race, card
// replacement all or nothing, password reset, and runs through the desk's
// buttons (refusals without a reader, refund, card replacement, registration
// and modification).
#include "circ_fixture.h"
#include "circulation/reader_account.h"
#include "circulation/w_borrow.h"
#include "circulation/w_inbox_Reader_AddDays.h"
#include "circulation/w_inbox_Reader_LossCard.h"
#include "circulation/w_inbox_Reader_Recharge.h"
#include "circulation/w_inbox_Reader_ResetCardID.h"
#include "circulation/w_inbox_Reader_ResetPwd.h"
#include "commonpack/config.h"
#include "commonpack/dbsession.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/staffpassword.h"
#include "faultyconnection.h"
#include "hookedconnection.h"
#include "legacykeys.h"
#include "readers/readerstore.h"
#include "readers/w_input_reader_Dialog.h"
#include "testmaincontext.h"
#include "widgets/dialogseam.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace circtest;
using namespace reader_account;
using vktest::FaultyConnection;

namespace {

// Fills an account dialog as the clerk would before OK: the amount of a
// recharge or refund, the new card of a card replacement (typed: may be
// full width or hold an invisible character), nothing for the others.
void fillIn(QDialog *d, const QString &typed) {
    // Only the recharge or refund dialog and the card replacement dialog take typed text. Any
    // other dialog fails both casts and is left as it opened, so a runner can pass every dialog
    // the desk opens through here with one typed string.
    if (auto *money = dynamic_cast<w_inbox_reader_Recharge *>(d))
        money->ui.numberEntry_amount->setText(typed);
    else if (auto *card = dynamic_cast<w_inbox_reader_ResetCardID *>(d))
        card->ui.lineEdit_readerID->setText(typed);
}

// Puts back what a case that lost a commit's answer changed on `ms` (the
// port, the check's hook and bound, short connections), whatever its outcome.
struct LostCommitRestore {
    // The connection settings shared by the desk and its dialogs. The destructor resets the
    // members below on it, so a QCOMPARE that returns early still leaves the rest of the case with
    // a working connection.
    MSSQL &ms;
    // The port as it stood when the case began, taken from ms->port when the object is built,
    // before any runner changes it.
    int port;
    ~LostCommitRestore() {
        // The hook and the bound are reset to none and zero whether or not the case set them, so a
        // later case's check never inherits them.
        dbsession::setBeforeEndHook(nullptr);
        dbsession::setCommitCheckBound(std::chrono::milliseconds(0));
        // The port goes back here as well as inside the runners, so a case that stops before its
        // runner returns still restores it.
        ms.port = port;
        // The lost-commit cases switch long connections on, so the dialog's write reuses the
        // connection they wrapped. This switches them back off for whatever runs after.
        ms.LongConnection = false;
    }
};

// The readers' table held by another session (LOCK TABLES ... WRITE: every
// read of it waits) until release() or its end.
class ReadersHeld {
public:
    // The lock is taken on a raw connection of its own, separate from the library's session and
    // from ms. From the moment the object exists, the readers' table is held by another session.
    explicit ReadersHeld(const vktest::TestDb &db) : m_conn(db.openRaw()) {
        m_conn->cursor()->execute(QStringLiteral("LOCK TABLES tb_reader WRITE"));
    }
    // Destruction releases too, so a scope left early, for example by a failing QCOMPARE, still
    // unlocks the table.
    ~ReadersHeld() { release(); }
    void release() {
        // Only the first call does anything: it nulls m_conn, so later calls, the destructor's
        // included, return here.
        if (!m_conn)
            return;
        // UNLOCK TABLES is sent on the same connection that took the lock, before that connection
        // is closed.
        m_conn->cursor()->execute(QStringLiteral("UNLOCK TABLES"));
        m_conn->close();
        m_conn.reset();
    }

private:
    // Null once release() has run, which is how a second release() knows there is nothing left to
    // undo.
    std::shared_ptr<DbConnection> m_conn;
};

}  // namespace

// Each case starts from rows that init() puts back: R1 with a balance of 50.00, plus R2. Dialogs
// are either driven directly or opened through the desk, where a dialogseam runner stands in for
// exec(). Every message box is recorded into boxes instead of being shown, and the cases compare
// those texts, titles and icons against the database afterwards.
class tst_reader_account : public QObject {
    Q_OBJECT

    std::unique_ptr<OwnHome> home;
    // The test database, kept for the whole run. Its exec, scalar and text calls read and change
    // rows behind the code under test, as another desk or client would.
    std::unique_ptr<Library> lib;
    // Rebuilt in every init() from the library's settings. A case's changes to its port, lock wait
    // or connection object therefore go no further than that case.
    std::shared_ptr<MSSQL> ms;
    // The main window that the dialogs and desks are given as parent. It is built with the user
    // name desk, the name the journal rows are compared against, and its statusMessages are read
    // by the reload case.
    std::unique_ptr<vktest::TestMainContext> ctx;
    // Every message box recorded since init(), oldest first. Several cases take an index before
    // pressing OK so that they read only the boxes that came after it.
    QList<MsgBoxRecord> boxes;

    // Gives an empty string when no box has been shown. A comparison against an expected message
    // then fails instead of reading past an empty list.
    QString lastText() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
    // The balance as the database writes it, with two decimals (62.50, not 62.5). This is why
    // balances are compared as strings throughout.
    QString money(const QString &rd) { return lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = %s"), {rd}); }
    // The desk in 读者操作 mode (the main window owns it), with the reader of
    // this card number fetched; none: no reader yet.
    w_borrow *readerDesk(const QString &card = QString()) {
        // Not deleted here: the comment above gives ownership to the main window, and ctx is reset
        // in cleanup().
        auto *desk = new w_borrow(ctx.get());
        desk->CirculationTitle = QStringLiteral("读者操作");
        // The reader frame is shown first, so the card field and the account buttons that the
        // cases click are present before any card is entered.
        desk->show_readerFrame(true);
        if (!card.isEmpty()) {
            desk->ui.lineEdit_ReaderID->setText(card);
            // Entering the card and pressing return is the clerk's way to fetch a reader. The desk
            // fills curr_Readerid from it, and many cases compare that field.
            desk->on_ReaderID_Return_Pressed();
        }
        return desk;
    }

private slots:
    void initTestCase() {
        VK_REQUIRE_TEST_DB();
        home = std::make_unique<OwnHome>();
        // One schema for the whole run. Cases do not recreate it; init() puts its rows back to the
        // same starting state before each case.
        lib = std::make_unique<Library>(QStringLiteral("readeracct"));
    }
    void cleanupTestCase() {
        // Teardown runs in the reverse order of building: the window first, then the recorder,
        // then the database.
        ctx.reset();
        msgBox::clearRecorder();
        lib.reset();
    }
    // Runs before every case, so no case depends on what an earlier one left behind.
    void init() {
        // A case that failed while the readers' table was away.
        if (lib->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                       "AND TABLE_NAME = 'tb_reader_away'")))
            lib->exec(QStringLiteral("RENAME TABLE tb_reader_away TO tb_reader"));
        // Runs only after the readers' table is back under its own name, so the reset and the
        // updates below find tb_reader.
        lib->reset();
        // Journal and photo rows left by an earlier case would break the exact row counts compared
        // later, such as COUNT(*) equal to 0, 1 or 2.
        lib->exec(QStringLiteral("DELETE FROM tb_account_manage"));
        lib->exec(QStringLiteral("DELETE FROM tb_ReaderPhoto"));
        // rechargeAndRefund and cardReplacement create this failing trigger. Dropping it here
        // keeps a case that stopped before its own DROP from making every later journal write
        // fail.
        lib->exec(QStringLiteral("DROP TRIGGER IF EXISTS trg_manage_fail"));
        // The arithmetic in the cases counts from this balance, for example 50.00 + 12.50 = 62.50
        // and 50.00 − 20 = 30.00.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = 50.00, rd_reg = '2025-01-01', rd_birth = '2000-01-01', "
                                 "rd_sex = '男' WHERE rd_id = 'R1'"));
        // A new connection object, so a lock wait, port or connect wrapper changed by the previous
        // case is gone.
        ms = std::make_shared<MSSQL>(lib->db().settings());
        // The user name desk is what the journal rows' username column holds after a dialog
        // writes.
        ctx = std::make_unique<vktest::TestMainContext>(ms, QStringLiteral("desk"));
        boxes.clear();
        // The lambda captures this, so it must not outlive the fixture; cleanupTestCase clears the
        // recorder.
        msgBox::setRecorder([this](const MsgBoxRecord &r) { boxes << r; });
    }
    void cleanup() {
        // Runners capture a case's locals by reference. Clearing the runner keeps a later dialog
        // from calling into captures that no longer exist.
        dialogseam::clearRunner();
        ctx.reset();
    }

    // Each row gives the stored expiry, the work date, the number of periods, the days per period,
    // and the date that proposeExtension must return.
    void extensionProposal_data() {
        QTest::addColumn<QDate>("over");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("days");
        QTest::addColumn<QDate>("expected");
        // An expiry already past counts from the work date: 365 days after the today column.
        QTest::newRow("expired") << QDate(2024, 1, 10) << QDate(2025, 3, 1) << 1 << 365 << QDate(2026, 3, 1);
        // An expiry still running counts from itself: 365 days after the over column, whatever the
        // work date.
        QTest::newRow("running") << QDate(2025, 6, 30) << QDate(2025, 3, 1) << 1 << 365 << QDate(2026, 6, 30);
        // Three periods of 90 days add 270 days to the running expiry.
        QTest::newRow("3x90") << QDate(2025, 6, 30) << QDate(2025, 3, 1) << 3 << 90 << QDate(2026, 3, 27);
        // An expiry equal to the work date counts from itself, which here is the same day: 90 days
        // later.
        QTest::newRow("today") << QDate(2025, 3, 1) << QDate(2025, 3, 1) << 1 << 90 << QDate(2025, 5, 30);
        // 99999 periods of 99999 days go past the calendar, and the proposal is clamped to the
        // last day of year 9999.
        QTest::newRow("capped") << QDate(2025, 3, 1) << QDate(2025, 3, 1) << 99999 << 99999 << QDate(9999, 12, 31);
    }
    void extensionProposal() {
        QFETCH(QDate, over);
        QFETCH(QDate, today);
        QFETCH(int, count);
        QFETCH(int, days);
        QFETCH(QDate, expected);
        // A pure function: it takes no connection and no dialog, so the rule is checked by dates
        // alone.
        QCOMPARE(proposeExtension(over, today, count, days), expected);
    }

    // The statements of both servers: the reader's row read under its lock,
    // and the journal row that hands back its own id.
    void statementTexts() {
        // On SQL Server the row lock is taken through table hints in the same SELECT. The %s is
        // the placeholder the cursor binds the card to.
        QCOMPARE(lockedReaderSql(QStringLiteral("MsSqlServer"), QStringLiteral("rd_state")),
                 QStringLiteral("SELECT rd_state FROM tb_reader WITH (UPDLOCK, ROWLOCK) WHERE rd_id = %s"));
        // On MySQL the same read takes its lock with FOR UPDATE at the end of the statement.
        QCOMPARE(lockedReaderSql(QStringLiteral("MySql"), QStringLiteral("rd_over")),
                 QStringLiteral("SELECT rd_over FROM tb_reader WHERE rd_id = %s FOR UPDATE"));
        // The SQL Server insert returns the new pay_id from the statement itself through OUTPUT
        // INSERTED, dated by getdate().
        QCOMPARE(journalInsertSql(QStringLiteral("MsSqlServer")),
                 QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id, rel_date, remarks, username) "
                                "OUTPUT INSERTED.pay_id VALUES (%s, %s, %s, getdate(), %s, %s)"));
        // The MySQL insert has no clause that returns an id and dates the row with CURRENT_DATE.
        QCOMPARE(journalInsertSql(QStringLiteral("MySql")),
                 QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id, rel_date, remarks, username) "
                                "VALUES (%s, %s, %s, CURRENT_DATE, %s, %s)"));
    }

    // The dialog proposes from the role's period, writes the chosen date; a
    // reader gone meanwhile is a failure.
    void extensionDialog() {
        // An expiry still running on the overridden work date, so the dialog's proposal counts
        // from it.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_over = '2025-06-30' WHERE rd_id = 'R1'"));
        // Sets the role setting that the dialog reads as OverDays to 90; the tips label and the
        // proposal both follow it.
        lib->setRoleValue(1, 1030, QStringLiteral("90"));
        // Fixes the work date so the proposal does not depend on the real day. It is set back to
        // kToday further down.
        WorkDate::setOverride(QDate(2025, 3, 1));
        {
            w_inbox_reader_AddDays dlg(QStringLiteral("R1"), ctx.get(), nullptr);
            QCOMPARE(dlg.win_inbox_reader->OverDays, 90);
            QCOMPARE(dlg.ui.label_tips->text(), QStringLiteral("注:当前读者角色'学生'对应的每个有效周期为90天"));
            // One period by default: 90 days after the stored expiry.
            QCOMPARE(dlg.ui.dateEdit_newOverday->date(), QDate(2025, 9, 28));
            dlg.ui.numberEntry_periods->setValue(3);
            // Changing the count recomputes the date at once: three periods are 270 days after the
            // stored expiry.
            QCOMPARE(dlg.ui.dateEdit_newOverday->date(), QDate(2026, 3, 27));
            QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(dlg.size(), QSize(653, 452));
            dlg.show();
            // The write happens on this keystroke, before modified and the box are checked.
            QTest::keyClick(dlg.ui.numberEntry_periods, Qt::Key_Return);   // Enter presses OK
            QVERIFY(dlg.modified);
            QCOMPARE(lastText(), QStringLiteral("读者续期成功！"));
        }
        // The datetime column holds the chosen date at midnight.
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_over FROM tb_reader WHERE rd_id = 'R1'")), QStringLiteral("2026-03-27 00:00:00"));
        // Put back before the second dialog, since the first dialog's scope has ended.
        WorkDate::setOverride(kToday);
        // Gone meanwhile.
        w_inbox_reader_AddDays dlg(QStringLiteral("R2"), ctx.get(), nullptr);
        lib->exec(QStringLiteral("DELETE FROM tb_reader WHERE rd_id = 'R2'"));
        // Called directly, without showing the dialog, the way the rest of the file drives OK.
        dlg.uf_OKClicked();
        // A missing reader is a failure: modified stays false, and the box is a warning rather
        // than a success note.
        QVERIFY(!dlg.modified);
        QCOMPARE(lastText(), QStringLiteral("读者续期失败！"));
        QCOMPARE(boxes.last().title, QStringLiteral("警告"));
        QCOMPARE(boxes.last().icon, QMessageBox::Warning);
    }

    // The number of periods as typed, at and past its range: taken, or refused
    // with the field's name and limit and nothing written.
    void extensionCount_data() {
        // The period count as typed, the box text expected after OK, and the stored expiry
        // expected afterwards.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("over");
        // The expiry that init-time setup in extensionCount stores and that every refused row must
        // leave unchanged.
        const QString kept = QStringLiteral("2025-06-30 00:00:00");
        // 99999 is the upper limit itself. It is taken, and the date is clamped to the last day
        // the calendar holds.
        QTest::newRow("99999, the last day") << "99999" << "读者续期成功！" << "9999-12-31 00:00:00";
        // A full-width digit is read as 2: two periods of 90 days, 180 days after the stored
        // expiry.
        QTest::newRow("full-width ２") << "２" << "读者续期成功！" << "2025-12-27 00:00:00";
        // One above the limit is refused with the limit named.
        QTest::newRow("100000") << "100000" << "续期周期数不能超过99999！" << kept;
        QTest::newRow("0") << "0" << "续期周期数不能小于1！" << kept;
        // An exponent and a decimal comma are both refused as not whole numbers, unlike amounts,
        // where 12,35 is taken.
        QTest::newRow("1e3") << "1e3" << "续期周期数必须是整数！" << kept;
        QTest::newRow("2,5") << "2,5" << "续期周期数必须是整数！" << kept;
        QTest::newRow("empty") << "" << "请输入续期周期数！" << kept;
    }
    void extensionCount() {
        QFETCH(QString, typed);
        QFETCH(QString, said);
        QFETCH(QString, over);
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_over = '2025-06-30' WHERE rd_id = 'R1'"));
        lib->setRoleValue(1, 1030, QStringLiteral("90"));
        // A local struct whose destructor puts the work date back even when a QCOMPARE returns
        // early.
        struct Today {
            ~Today() { WorkDate::setOverride(kToday); }
        } restore;
        WorkDate::setOverride(QDate(2025, 3, 1));
        w_inbox_reader_AddDays dlg(QStringLiteral("R1"), ctx.get(), nullptr);
        // Select-all and backspace clear the preset count the way a clerk would, before the new
        // text is typed.
        dlg.ui.numberEntry_periods->selectAll();
        QTest::keyClick(dlg.ui.numberEntry_periods, Qt::Key_Backspace);
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, dlg.ui.numberEntry_periods, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(dlg.ui.numberEntry_periods->text(), typed);   // every keystroke kept
        dlg.uf_OKClicked();
        QCOMPARE(lastText(), said);
        // modified is true exactly when the success box was shown.
        QCOMPARE(dlg.modified, said == QStringLiteral("读者续期成功！"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_over FROM tb_reader WHERE rd_id = 'R1'")), over);
    }

    // The panel takes the role's membership period by the reader dialog's rule.
    void membershipPeriodAsReaderDialog_data() {
        // The role value as stored, and the days per period that both the dialog and ReaderStore
        // must derive from it.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("days");
        QTest::newRow("plain") << "365" << 365;
        // Seven digits and a grouped number both fall back to 90 days rather than being taken as
        // written.
        QTest::newRow("seven digits") << "1000000" << 90;
        QTest::newRow("group separator") << "1,000" << 90;
    }
    void membershipPeriodAsReaderDialog() {
        QFETCH(QString, stored);
        QFETCH(int, days);
        lib->setRoleValue(1, 1030, stored);
        w_inbox_reader_AddDays dlg(QStringLiteral("R1"), ctx.get(), nullptr);
        // Both readings of the same stored text must agree: the dialog's OverDays and
        // ReaderStore::membershipDays.
        QCOMPARE(dlg.win_inbox_reader->OverDays, days);
        QCOMPARE(ReaderStore::membershipDays(ms.get(), 1), qint64(days));
    }

    // Mode 0 enables or clears a loss, 1 stops, 2 reports a loss. An empty refusal means the
    // change is allowed.
    void stateTransitions_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("refusal");
        // Enabling a normal reader is refused. Stopping or reporting the loss of a normal reader
        // is allowed.
        QTest::newRow("enable normal") << 0 << "正常" << "读者当前处于正常状态，无需进行解挂失或启用操作！";
        QTest::newRow("stop normal") << 1 << "正常" << "";
        QTest::newRow("lose normal") << 2 << "正常" << "";
        QTest::newRow("enable stopped") << 0 << "停用" << "";
        QTest::newRow("stop stopped") << 1 << "停用" << "读者当前处于停用状态，不能进行停用操作！";
        // A stopped reader can be neither stopped again nor reported lost, but can be enabled.
        QTest::newRow("lose stopped") << 2 << "停用" << "读者当前处于停用状态，不能进行挂失操作！";
        QTest::newRow("enable lost") << 0 << "挂失" << "";
        QTest::newRow("stop lost") << 1 << "挂失" << "";
        // A lost reader can be stopped or enabled, but reporting the loss again is refused.
        QTest::newRow("lose lost") << 2 << "挂失" << "读者当前处于挂失状态，无需进行挂失操作！";
    }
    void stateTransitions() {
        QFETCH(int, mode);
        QFETCH(QString, state);
        QFETCH(QString, refusal);
        // The function returns no value when the change is allowed; value_or turns that into the
        // empty string of the table.
        QCOMPARE(stateTransitionRefusal(mode, state).value_or(QString()), refusal);
    }

    void stateDialog() {
        // State 2 is the one the label below names 挂失.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 2 WHERE rd_id = 'R1'"));
        // Mode 1 is the stop operation, which is why the OK button reads 停用.
        w_inbox_reader_LossCard dlg(1, QStringLiteral("R1"), ctx.get(), nullptr);
        QCOMPARE(dlg.ui.label_StatusMsg->text(), QStringLiteral("读者当前处于挂失状态"));
        QCOMPARE(dlg.ui.pushButton_ok->text(), QStringLiteral("停用"));
        QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
        QVERIFY(dlg.modified);
        QCOMPARE(lastText(), QStringLiteral("读者停用成功！"));
        // The stop wrote state 1.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT rd_state FROM tb_reader WHERE rd_id = 'R1'")), 1);
        // Gone meanwhile: failure, not success.
        w_inbox_reader_LossCard gone(0, QStringLiteral("R2"), ctx.get(), nullptr);
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 1 WHERE rd_id = 'R2'"));
        // This dialog opens after R2 is set to state 1, so the transition rule allows enabling and
        // only the deletion below can make the write fail.
        w_inbox_reader_LossCard gone2(0, QStringLiteral("R2"), ctx.get(), nullptr);
        lib->exec(QStringLiteral("DELETE FROM tb_reader WHERE rd_id = 'R2'"));
        // The reader was deleted after the dialog loaded it, so the write finds no row.
        gone2.uf_OKClicked();
        QVERIFY(!gone2.modified);
        QCOMPARE(lastText(), QStringLiteral("读者解挂失或启用失败！"));
    }

    // A state, sex or role that the panel does not list is shown as stored
    // (the state by its name in tb_ReaderState), never as the first item:
    // the state dialog refuses to move a reader out of a state it does not
    // know, and a recharge, which wants 正常, is refused too.
    void panelShowsUnlistedValues() {
        // States above 2 are cleared, then 3 is added with a name of its own, a state that the
        // transition rule has no entry for.
        lib->exec(QStringLiteral("DELETE FROM tb_ReaderState WHERE rd_state > 2"));
        lib->exec(QStringLiteral("INSERT INTO tb_ReaderState (rd_state, statename) VALUES (3, '注销')"));
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 3, rd_sex = NULL WHERE rd_id = 'R1'"));
        // Foreign keys are off only for the next statement, which points R2 at a state and a role
        // with no rows. They are turned back on right after.
        lib->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 0"));
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 7, rd_roleid = 99, rd_sex = '未知' WHERE rd_id = 'R2'"));
        lib->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS = 1"));
        // Every mode is refused for the unlisted state, and the refusal names the operation
        // through stateOperationName(mode).
        for (int mode : {0, 1, 2}) {
            w_inbox_reader_LossCard dlg(mode, QStringLiteral("R1"), ctx.get(), nullptr);
            const Ui_w_inbox_reader_Widget &panel = dlg.win_inbox_reader->ui;
            QCOMPARE(panel.comboBox_state->currentText(), QStringLiteral("注销"));
            // A NULL sex is shown as the empty placeholder, not as the first sex in the list.
            QCOMPARE(panel.comboBox_sex->currentText(), QStringLiteral("（空）"));
            QCOMPARE(dlg.ui.label_StatusMsg->text(), QStringLiteral("读者当前处于注销状态"));
            dlg.uf_OKClicked();
            QVERIFY(!dlg.modified);
            QCOMPARE(lastText(), QStringLiteral("读者当前处于注销状态，不能进行") + stateOperationName(mode)
                                     + QStringLiteral("操作！"));
        }
        {
            w_inbox_reader_LossCard dlg(1, QStringLiteral("R2"), ctx.get(), nullptr);
            const Ui_w_inbox_reader_Widget &panel = dlg.win_inbox_reader->ui;
            // A state or role with no row is shown by its number with a note that it no longer
            // exists.
            QCOMPARE(panel.comboBox_state->currentText(), QStringLiteral("状态7（已不存在）"));
            QCOMPARE(panel.comboBox_roleid->currentText(), QStringLiteral("角色99（已不存在）"));
            QCOMPARE(panel.comboBox_sex->currentText(), QStringLiteral("未知"));
            dlg.uf_OKClicked();
            QVERIFY(!dlg.modified);
        }
        // A recharge requires the normal state, so R1 in state 3 is refused as well.
        w_inbox_reader_Recharge recharge(true, QStringLiteral("R1"), ctx.get(), nullptr);
        recharge.ui.numberEntry_amount->setText(QStringLiteral("5"));
        recharge.uf_OKClicked();
        QVERIFY(!recharge.modified);
        // Neither refused dialog wrote a state.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT rd_state FROM tb_reader WHERE rd_id = 'R1'")), 3);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT rd_state FROM tb_reader WHERE rd_id = 'R2'")), 7);
    }

    // Recharge and refund write the balance and the journal row together.
    void rechargeAndRefund() {
        {
            w_inbox_reader_Recharge dlg(true, QStringLiteral("R1"), ctx.get(), nullptr);
            // The recharge field opens at 0.00, which OK refuses as not positive.
            QCOMPARE(dlg.ui.numberEntry_amount->text(), QStringLiteral("0.00"));
            dlg.uf_OKClicked();
            QCOMPARE(lastText(), QStringLiteral("充值金额必须是大于0的正数！"));
            // 50.00 + 12.50 = 62.50, checked after the dialog's scope ends.
            dlg.ui.numberEntry_amount->setText(QStringLiteral("12.5"));
            dlg.ui.lineEdit_remark->setText(QStringLiteral("现金"));
            dlg.uf_OKClicked();
            QVERIFY(dlg.modified);
            QCOMPARE(lastText(), QStringLiteral("读者充值成功！"));
        }
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("62.50"));
        {
            w_inbox_reader_Recharge dlg(false, QStringLiteral("R1"), ctx.get(), nullptr);
            // The refund field opens preset to the whole current balance.
            QCOMPARE(dlg.ui.numberEntry_amount->text(), QStringLiteral("62.50"));
            // One cent above the 62.50 balance is refused.
            dlg.ui.numberEntry_amount->setText(QStringLiteral("62.51"));
            dlg.uf_OKClicked();
            QCOMPARE(lastText(), QStringLiteral("退款金额不能大于当前余额！"));
            // 62.50 − 20 = 42.50.
            dlg.ui.numberEntry_amount->setText(QStringLiteral("20"));
            dlg.uf_OKClicked();
            QVERIFY(dlg.modified);
        }
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("42.50"));
        // Ordered by pay_id, the order in which the two writes were journalled.
        const DbRows rows = lib->db().query(QStringLiteral("SELECT pay_way, pay_mny, rd_id, remarks, username FROM "
                                                           "tb_account_manage ORDER BY pay_id"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(0).toString(), QStringLiteral("读者充值"));
        // The amount as the column stores it, with two decimals, together with the typed remark
        // and the user desk.
        QCOMPARE(rows[0].value(1).toString(), QStringLiteral("12.50"));
        QCOMPARE(rows[0].value(3).toString(), QStringLiteral("现金"));
        QCOMPARE(rows[0].value(4).toString(), QStringLiteral("desk"));
        QCOMPARE(rows[1].value(0).toString(), QStringLiteral("读者退款"));
        // Refunds are journalled with a negative amount.
        QCOMPARE(rows[1].value(1).toString(), QStringLiteral("-20.00"));

        // A journal that cannot be written rolls the balance back.
        lib->exec(QStringLiteral("CREATE TRIGGER trg_manage_fail BEFORE INSERT ON tb_account_manage FOR EACH ROW "
                                 "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'journal refused'"));
        // This recharge's journal insert is refused by the trigger, and its balance update goes
        // back with it.
        w_inbox_reader_Recharge dlg(true, QStringLiteral("R1"), ctx.get(), nullptr);
        dlg.ui.numberEntry_amount->setText(QStringLiteral("5"));
        dlg.uf_OKClicked();
        QVERIFY(!dlg.modified);
        QCOMPARE(lastText(), QStringLiteral("读者充值失败！"));
        // The balance stays at 42.50 and the journal still holds only the two earlier rows.
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("42.50"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account_manage")), 2);
    }

    // A reader stored without a balance (NULL): the panel shows none, a
    // refund is more than he has, a recharge at the desk credits what was
    // typed and its remark counts the balance before as 0.00.
    void balanceStoredAsNull() {
        // R1's balance is stored as NULL rather than as 0.00.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = NULL WHERE rd_id = 'R1'"));
        {
            w_inbox_reader_Recharge dlg(false, QStringLiteral("R1"), ctx.get(), nullptr);
            // The panel's balance field is empty for NULL, while the refund amount still opens at
            // 0.00.
            QCOMPARE(dlg.win_inbox_reader->ui.numberEntry_balance->text(), QString());
            QCOMPARE(dlg.ui.numberEntry_amount->text(), QStringLiteral("0.00"));
            // Called directly: a refund of 5 from a NULL balance is Overdrawn, so NULL counts as
            // nothing.
            QCOMPARE(changeBalance(ms.get(), QStringLiteral("R1"), Decimal(-5), QStringLiteral("读者退款"), QString(),
                                   QStringLiteral("desk"))
                         .result,
                     MoneyResult::Overdrawn);
        }
        auto *desk = readerDesk(QStringLiteral("R1"));
        // The runner stands in for exec(): it types 5, presses OK and returns the dialog's result
        // as exec() would.
        dialogseam::setRunner([](QDialog *d) {
            auto *dlg = dynamic_cast<w_inbox_reader_Recharge *>(d);
            dlg->ui.numberEntry_amount->setText(QStringLiteral("5"));
            dlg->uf_OKClicked();
            return d->result();
        });
        QTest::mouseClick(desk->ui.toolButton_recharge, Qt::LeftButton);
        QCOMPARE(lastText(), QStringLiteral("读者充值成功！"));
        // NULL + 5 gives 5.00, so the credit also counts NULL as 0.
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("5.00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account_manage")), 1);
        // Column 6 of the desk's row is the remark. Its balance before is written as 0.00, not
        // left empty.
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(),
                 QStringLiteral("编号为R1的读者充值成功！充值了5.00元，充值前余额为0.00元，充值后余额为5.00元！"));
    }

    // Typed amounts, through the field: exactly what was typed is credited,
    // or the amount is refused with a message naming the field and its limit.
    void typedAmounts_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("balance");
        // 50.00 + 12.35 = 62.35.
        QTest::newRow("12.35") << "12.35" << "读者充值成功！" << "62.35";
        // A decimal comma is read as a point too: the same 62.35.
        QTest::newRow("12,35") << "12,35" << "读者充值成功！" << "62.35";
        // One above the 99999.99 limit is refused, and the balance stays 50.00.
        QTest::newRow("100000") << "100000" << "充值金额不能超过99999.99元！" << "50.00";
        QTest::newRow("1e9") << "1e9" << "充值金额必须是数字（最多2位小数）！" << "50.00";
        // Three decimals are refused even though the value rounds to the limit.
        QTest::newRow("99999.999") << "99999.999" << "充值金额最多保留2位小数！" << "50.00";
        // The limit itself is taken: 50.00 + 99999.99 = 100049.99.
        QTest::newRow("99999.99") << "99999.99" << "读者充值成功！" << "100049.99";
        QTest::newRow("-5") << "-5" << "充值金额必须是大于0的正数！" << "50.00";
        QTest::newRow("empty") << "" << "请输入充值金额！" << "50.00";
    }
    void typedAmounts() {
        QFETCH(QString, typed);
        QFETCH(QString, said);
        QFETCH(QString, balance);
        w_inbox_reader_Recharge dlg(true, QStringLiteral("R1"), ctx.get(), nullptr);
        dlg.ui.numberEntry_amount->selectAll();
        QTest::keyClick(dlg.ui.numberEntry_amount, Qt::Key_Backspace);
        QTest::keyClicks(dlg.ui.numberEntry_amount, typed);
        QCOMPARE(dlg.ui.numberEntry_amount->text(), typed);   // every keystroke kept
        dlg.uf_OKClicked();
        QCOMPARE(lastText(), said);
        QCOMPARE(money(QStringLiteral("R1")), balance);
        QCOMPARE(dlg.modified, said == QStringLiteral("读者充值成功！"));
        // A refused amount writes no journal row either.
        if (!dlg.modified)
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account_manage")), 0);
    }

    // The refund field takes the balance; one above 99999.99 opens with the
    // field's maximum. The remark takes what its column holds (no silent cut).
    void refundPresetAndRemark() {
        // A balance above what the amount field can hold.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = 150000.00 WHERE rd_id = 'R1'"));
        w_inbox_reader_Recharge dlg(false, QStringLiteral("R1"), ctx.get(), nullptr);
        QCOMPARE(dlg.win_inbox_reader->ui.numberEntry_balance->text(), QStringLiteral("150000.00"));
        // The refund preset is capped at the field's 99999.99, while the panel shows the full
        // balance. After the refund, 150000.00 − 99999.99 = 50000.01.
        QCOMPARE(dlg.ui.numberEntry_amount->text(), QStringLiteral("99999.99"));
        // The remark holds a tab before its last character. The line edit drops the tab on insert
        // and keeps the other 40001 characters.
        const QString remark = QString(40000, u'备') + QStringLiteral("	尾");
        dlg.ui.lineEdit_remark->insert(remark);
        QCOMPARE(dlg.ui.lineEdit_remark->text(), QString(40000, u'备') + QStringLiteral("尾"));
        dlg.uf_OKClicked();
        QCOMPARE(lastText(), QStringLiteral("读者退款成功！"));
        // CHAR_LENGTH counts characters: 40000 plus the final one makes 40001, so nothing was cut.
        QCOMPARE(lib->text(QStringLiteral("SELECT CHAR_LENGTH(remarks) FROM tb_account_manage")), QStringLiteral("40001"));
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("50000.01"));
    }

    // A workstation that writes "12,50": amounts typed with a comma reach the
    // database exact, and money is shown one way (the decimal's own text).
    void rechargeAndRefundUnderCommaLocale() {
        // Restores the default locale at scope end, even when a QCOMPARE returns early.
        struct Restore {
            QLocale saved;
            ~Restore() { QLocale::setDefault(saved); }
        } restore;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Select-all then typing replaces the whole field with the new text.
        auto type = [](QLineEdit *box, const QString &text) {
            box->selectAll();
            QTest::keyClicks(box, text);
        };
        {
            w_inbox_reader_Recharge dlg(true, QStringLiteral("R1"), ctx.get(), nullptr);
            type(dlg.ui.numberEntry_amount, QStringLiteral("12,35"));
            QCOMPARE(dlg.ui.numberEntry_amount->text(), QStringLiteral("12,35"));
            dlg.uf_OKClicked();
            QCOMPARE(lastText(), QStringLiteral("读者充值成功！"));
        }
        // 50.00 + 12,35 under the German locale is stored as 62.35.
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("62.35"));
        {
            w_inbox_reader_Recharge dlg(false, QStringLiteral("R1"), ctx.get(), nullptr);
            // The refund preset is written with a point even under the comma locale: it is the
            // decimal's own text.
            QCOMPARE(dlg.ui.numberEntry_amount->text(), QStringLiteral("62.35"));
            // One cent above the 62.35 balance is refused here too.
            type(dlg.ui.numberEntry_amount, QStringLiteral("62,36"));
            dlg.uf_OKClicked();
            QCOMPARE(lastText(), QStringLiteral("退款金额不能大于当前余额！"));
            type(dlg.ui.numberEntry_amount, QStringLiteral("62,35"));
            dlg.uf_OKClicked();
            QCOMPARE(lastText(), QStringLiteral("读者退款成功！"));
        }
        // 62.35 − 62.35 = 0.00. The journal holds both amounts with points and the refund
        // negative.
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("0.00"));
        QCOMPARE(lib->text(QStringLiteral("SELECT GROUP_CONCAT(pay_mny ORDER BY pay_id) FROM tb_account_manage")),
                 QStringLiteral("12.35,-62.35"));

        // The desk's remark writes the amounts as its panel does: 12.35, not 12,35.
        auto *desk = readerDesk(QStringLiteral("R1"));
        // type is captured by reference and is still alive when the click below runs the runner.
        dialogseam::setRunner([&type](QDialog *d) {
            auto *dlg = dynamic_cast<w_inbox_reader_Recharge *>(d);
            type(dlg->ui.numberEntry_amount, QStringLiteral("12,3"));
            dlg->uf_OKClicked();
            return d->result();
        });
        QTest::mouseClick(desk->ui.toolButton_recharge, Qt::LeftButton);
        // 0.00 + 12,3 becomes 12.30 in both the remark and the balance label.
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(),
                 QStringLiteral("编号为R1的读者充值成功！充值了12.30元，充值前余额为0.00元，充值后余额为12.30元！"));
        QCOMPARE(desk->ui.label_RestMny->text(), QStringLiteral("12.30"));
    }

    // A charge lands after the dialog opened: the refund no longer fits.
    void refundRace() {
        // The dialog reads the balance 50.00 when it is built.
        w_inbox_reader_Recharge dlg(false, QStringLiteral("R1"), ctx.get(), nullptr);
        // Another session takes 40 after that, leaving 10.00 stored.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = rd_mny - 40 WHERE rd_id = 'R1'"));
        dlg.ui.numberEntry_amount->setText(QStringLiteral("20"));
        // The 20 is checked against the stored 10.00, not the 50.00 seen when the dialog opened.
        dlg.uf_OKClicked();
        QVERIFY(!dlg.modified);
        QCOMPARE(lastText(), QStringLiteral("退款金额不能大于当前余额！"));
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("10.00"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account_manage")), 0);
        // Stopped readers are refused before anything is written.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 1 WHERE rd_id = 'R1'"));
        w_inbox_reader_Recharge stopped(true, QStringLiteral("R1"), ctx.get(), nullptr);
        stopped.ui.numberEntry_amount->setText(QStringLiteral("5"));
        stopped.uf_OKClicked();
        QCOMPARE(lastText(), QStringLiteral("读者当前处于停用状态，不能进行读者充值操作！"));
    }

    void cardReplacement() {
        // Loan, reservation, borrowing log, photo, charge and journal rows for R1: every table
        // that a card replacement must point at the new card.
        lib->addLoan(QStringLiteral("B1"), QStringLiteral("R1"), -3, 10);
        lib->addReservation(QStringLiteral("B2"), QStringLiteral("R1"), QStringLiteral("2026-03-01 10:00:00"),
                            QStringLiteral("2026-03-20 10:00:00"));
        lib->exec(QStringLiteral("INSERT INTO tb_borrowed (logname, logtime, rd_id, zl_id, zl_kind, username) "
                                 "VALUES ('借出操作', NOW(), 'R1', 'B1', 1, 'desk')"));
        lib->exec(QStringLiteral("INSERT INTO tb_ReaderPhoto (rd_id, rd_Photos) VALUES ('R1', NULL)"));
        lib->exec(QStringLiteral("INSERT INTO tb_account (pay_reason, pay_way, pay_zj, pay_fkj, pay_pcj, rd_id, zl_id, "
                                 "zl_kind, rel_date, username) VALUES ('租金或罚金', '扣除押金', 0, 1, 0, 'R1', 'B1', 1, NOW(), 'desk')"));
        lib->exec(QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id, username) VALUES ('读者充值', 5, 'R1', 'desk')"));

        // A failing re-pointing undoes the rename too.
        lib->exec(QStringLiteral("CREATE TRIGGER trg_manage_fail BEFORE UPDATE ON tb_account_manage FOR EACH ROW "
                                 "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'journal refused'"));
        {
            w_inbox_reader_ResetCardID dlg(QStringLiteral("R1"), ctx.get(), nullptr);
            // Typed lowercase shows upper case: the field upper-cases while typing and keeps the
            // spaces around the card.
            QTest::keyClicks(dlg.ui.lineEdit_readerID, QStringLiteral(" ab12 "));
            QCOMPARE(dlg.ui.lineEdit_readerID->text(), QStringLiteral(" AB12 "));
            dlg.uf_OKClicked();
            QVERIFY(!dlg.modified);
            QCOMPARE(lastText(), QStringLiteral("读者补换卡失败！"));
        }
        // Nothing moved: R1 is still there, along with its charge row.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'R1'")), 1);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_account WHERE rd_id = 'R1'")), 1);
        lib->exec(QStringLiteral("DROP TRIGGER trg_manage_fail"));

        // A charge row that another session holds past the lock wait (a short
        // one here): nothing is renamed, and the clerk reads why.
        {
            // Another session holds R1's charge row with FOR UPDATE until release().
            vktest::HeldRows held(lib->db(), QStringLiteral("SELECT pay_reason FROM tb_account WHERE rd_id = 'R1' FOR UPDATE"));
            QCOMPARE(held.count(), 1);
            // The lock wait is cut to one second so that the replacement gives up quickly. It is
            // put back right after OK.
            ms->lockWaitSeconds = 1;
            w_inbox_reader_ResetCardID dlg(QStringLiteral("R1"), ctx.get(), nullptr);
            dlg.ui.lineEdit_readerID->setText(QStringLiteral("AB12"));
            dlg.uf_OKClicked();
            ms->lockWaitSeconds = kLockWaitSeconds;
            // Released before the checks below, which read the same rows.
            held.release();
            QVERIFY(!dlg.modified);
            QCOMPARE(lastText(), QStringLiteral("读者补换卡失败！该读者正被其他操作占用，请稍后重试！"));
        }
        // None of the three tables moved a row to AB12.
        for (const char *table : {"tb_reader", "tb_account", "tb_account_manage"}) {
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rd_id = 'R1'").arg(QLatin1String(table))), 1);
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rd_id = 'AB12'").arg(QLatin1String(table))), 0);
        }

        w_inbox_reader_ResetCardID dlg(QStringLiteral("R1"), ctx.get(), nullptr);
        // r2 folds to the existing R2 and is refused as a duplicate, with an information box
        // rather than a warning.
        dlg.ui.lineEdit_readerID->setText(QStringLiteral("r2"));
        dlg.uf_OKClicked();
        QCOMPARE(lastText(), QStringLiteral("检测到当前所输入的新读者编号与库中已有的数据重复，请重输！"));
        QCOMPARE(boxes.last().icon, QMessageBox::Information);
        // A card number stored by another client in full width takes its folded spelling.
        lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                 "VALUES ('Ｒ９', '旧读者', 0, 1, 0.00, '2030-12-31 00:00:00')"));
        // r9 folds to R9, which counts as the stored full-width card, so it is refused, and no R9
        // row appears.
        dlg.ui.lineEdit_readerID->setText(QStringLiteral("r9"));
        dlg.uf_OKClicked();
        QCOMPARE(lastText(), QStringLiteral("检测到当前所输入的新读者编号与库中已有的数据重复，请重输！"));
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE rd_id = 'R9'")), 0);
        // Spaces are trimmed and the case is folded, so this equals the current card R1 and is
        // refused.
        dlg.ui.lineEdit_readerID->setText(QStringLiteral(" r1 "));
        dlg.uf_OKClicked();
        QVERIFY(lastText().startsWith(QStringLiteral("新卡编号不能与旧卡编号相同")));
        // Accepted: all six tables now point at AB12 and none at R1.
        dlg.ui.lineEdit_readerID->setText(QStringLiteral("ab12"));
        dlg.uf_OKClicked();
        QVERIFY(dlg.modified);
        QCOMPARE(lastText(), QStringLiteral("读者补换卡成功！"));
        for (const char *table : {"tb_bookborrow", "tb_borrowpre", "tb_borrowed", "tb_ReaderPhoto", "tb_account", "tb_account_manage"}) {
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rd_id = 'AB12'").arg(QLatin1String(table))), 1);
            QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rd_id = 'R1'").arg(QLatin1String(table))), 0);
        }
        // The reader of the full-width card may take its folded spelling: his
        // own card does not take it.
        w_inbox_reader_ResetCardID own(QStringLiteral("Ｒ９"), ctx.get(), nullptr);
        own.ui.lineEdit_readerID->setText(QStringLiteral("r9"));
        own.uf_OKClicked();
        QVERIFY(own.modified);
        // The BINARY comparison proves that the exact half-width spelling is now stored.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE BINARY rd_id = 'R9'")), 1);
    }

    void passwordReset() {
        QVariantMap cfg = get_config();
        // Removing the configured default makes an empty field fall back to the built-in one named
        // in the placeholder.
        cfg.remove(QStringLiteral("ReaderDefaultPassword"));
        QVERIFY(set_config(cfg));
        // The stored form, read again after each reset and checked by staffPasswordCheck, not
        // compared as text.
        auto stored = [&] { return lib->text(QStringLiteral("SELECT rd_pwd FROM tb_reader WHERE rd_id = 'R1'")); };
        // Captures stdout for the whole case. It is checked at the end for every password value
        // used.
        vktest::StdoutCapture log;
        {
            w_inbox_reader_ResetPwd dlg(QStringLiteral("R1"), ctx.get(), nullptr);
            QCOMPARE(dlg.ui.lineEdit_Pwd->placeholderText(), QStringLiteral("不输入则默认密码为152637"));
            QCOMPARE(dlg.ui.lineEdit_Pwd->echoMode(), QLineEdit::Password);
            // An empty field is accepted and writes the built-in default.
            dlg.uf_OKClicked();
            QVERIFY(dlg.modified);
        }
        QVERIFY(staffPasswordCheck(QStringLiteral("152637"), stored()).ok);
        // With a configured default, an empty field writes that one instead.
        cfg[QStringLiteral("ReaderDefaultPassword")] = QStringLiteral("s3cret-default");
        QVERIFY(set_config(cfg));
        {
            w_inbox_reader_ResetPwd dlg(QStringLiteral("R1"), ctx.get(), nullptr);
            dlg.uf_OKClicked();
        }
        QVERIFY(staffPasswordCheck(QStringLiteral("s3cret-default"), stored()).ok);
        {
            w_inbox_reader_ResetPwd dlg(QStringLiteral("R1"), ctx.get(), nullptr);
            // The spaces are kept exactly: the stored form matches the spaced text and not the
            // trimmed one.
            dlg.ui.lineEdit_Pwd->setText(QStringLiteral("  p w  "));
            dlg.uf_OKClicked();
        }
        QVERIFY(staffPasswordCheck(QStringLiteral("  p w  "), stored()).ok);
        QVERIFY(!staffPasswordCheck(QStringLiteral("p w"), stored()).ok);
        QCOMPARE(lastText(), QStringLiteral("读者密码重置成功！"));
        // Stopped: refused.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 2 WHERE rd_id = 'R1'"));
        w_inbox_reader_ResetPwd dlg(QStringLiteral("R1"), ctx.get(), nullptr);
        dlg.ui.lineEdit_Pwd->setText(QStringLiteral("never-stored"));
        dlg.uf_OKClicked();
        QCOMPARE(lastText(), QStringLiteral("读者当前处于挂失状态，不能进行读者密码重置操作！"));
        const QString out = log.text();
        // No password value, whether default, configured or typed, reaches stdout, including the
        // one that was refused.
        for (const char *pw : {"152637", "s3cret-default", "p w", "never-stored"})
            QVERIFY(!out.contains(QString::fromLatin1(pw)));
    }

    // Through the desk: a refund of 20 from 50, then a card replacement.
    void throughTheDesk() {
        // The desk with no reader fetched.
        auto *desk = readerDesk();
        // No reader: a warning, nothing opened.
        int opened = 0;
        // Counts the dialogs opened and answers Rejected, as if the clerk closed each one.
        dialogseam::setRunner([&](QDialog *) { ++opened; return int(QDialog::Rejected); });
        QTest::mouseClick(desk->ui.toolButton_refund, Qt::LeftButton);
        // With no reader, the refund is refused before any dialog is built.
        QCOMPARE(opened, 0);
        QCOMPARE(lastText(), QStringLiteral("没有检测到读者信息，请先获取到你需要退款的读者信息！"));

        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("R1"));
        desk->on_ReaderID_Return_Pressed();
        // Closed without saving: no row.
        QTest::mouseClick(desk->ui.toolButton_refund, Qt::LeftButton);
        // One dialog opened and rejected: no row is written.
        QCOMPARE(opened, 1);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 0);

        // One runner answers both dialogs this case opens: the refund and the card replacement.
        dialogseam::setRunner([](QDialog *d) {
            if (auto *dlg = dynamic_cast<w_inbox_reader_Recharge *>(d)) {
                dlg->ui.numberEntry_amount->setText(QStringLiteral("20"));
                dlg->uf_OKClicked();
            } else if (auto *card = dynamic_cast<w_inbox_reader_ResetCardID *>(d)) {
                card->ui.lineEdit_readerID->setText(QStringLiteral("NEW1"));
                card->uf_OKClicked();
            }
            return d->result();
        });
        QTest::mouseClick(desk->ui.toolButton_refund, Qt::LeftButton);
        // The row's columns: 0 the result, 2 the desk mode, 3 the kind, 4 the card, 6 the remark.
        // Here 50.00 − 20 = 30.00.
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->text(), QStringLiteral("成功"));
        QCOMPARE(desk->ui.tableWidget->item(0, 2)->text(), QStringLiteral("读者操作"));
        QCOMPARE(desk->ui.tableWidget->item(0, 3)->text(), QStringLiteral("读者"));
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), QStringLiteral("R1"));
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(),
                 QStringLiteral("编号为R1的读者退款成功！退款了20.00元，退款前余额为50.00元，退款后余额为30.00元！"));
        // The card replacement's row becomes row 0, above the refund, and the desk follows the new
        // card.
        QTest::mouseClick(desk->ui.toolButton_resetCardID, Qt::LeftButton);
        QCOMPARE(desk->curr_Readerid, QStringLiteral("NEW1"));
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), QStringLiteral("NEW1"));
        QVERIFY(desk->ui.tableWidget->item(0, 6)->text().startsWith(QStringLiteral("编号为NEW1的读者补换卡成功！")));
        // The remark names the old card in brackets.
        QVERIFY(desk->ui.tableWidget->item(0, 6)->text().contains(QStringLiteral("[R1]")));
    }

    // The desk's row is written when the dialog's change is committed (it is
    // there when the dialog says so) and from what the change wrote and what
    // it replaced as stored: the balance it changed and the one it made, the
    // state and the expiry it replaced (also when another desk changed them
    // after the dialog opened), the card it wrote (folded, whatever was
    // typed). The reload after it is work of its own, by the card written:
    // when it fails, the box says that the change stands and whose data is
    // missing, the card field holds his card and the row keeps its values.
    void accountRowsFromWhatWasWritten_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        // Run inside the runner after the dialog loaded the reader and before OK.
        QTest::addColumn<QString>("meanwhile");   // what another desk stores after the dialog opened
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("card");
        QTest::newRow("recharge") << "toolButton_recharge" << "5" << QString() << "读者充值成功！"
                                  << "编号为R1的读者充值成功！充值了5.00元，充值前余额为50.00元，充值后余额为55.00元！"
                                  << "读者充值已完成" << "R1";
        QTest::newRow("refund") << "toolButton_refund" << "20" << QString() << "读者退款成功！"
                                << "编号为R1的读者退款成功！退款了20.00元，退款前余额为50.00元，退款后余额为30.00元！"
                                << "读者退款已完成" << "R1";
        // Another desk set 70.10 after the dialog opened. The remark counts from that stored
        // value, 70.10 + 5 = 75.10, not from the 50.00 the dialog read.
        QTest::newRow("recharge after another desk's")
            << "toolButton_recharge" << "5" << "UPDATE tb_reader SET rd_mny = 70.10 WHERE rd_id = 'R1'"
            << "读者充值成功！" << "编号为R1的读者充值成功！充值了5.00元，充值前余额为70.10元，充值后余额为75.10元！"
            << "读者充值已完成" << "R1";
        QTest::newRow("stop") << "toolButton_stop" << QString() << QString() << "读者停用成功！"
                              << "编号为R1的读者停用成功，停用前的读者状态为正常，停用后的读者状态为停用"
                              << "读者停用已完成" << "R1";
        QTest::newRow("report loss") << "toolButton_loss" << QString() << QString() << "读者挂失成功！"
                                     << "编号为R1的读者挂失成功，挂失前的读者状态为正常，挂失后的读者状态为挂失"
                                     << "读者挂失已完成" << "R1";
        // The new expiry is the one proposed when the dialog opened. The before value is what the
        // other desk stored.
        QTest::newRow("extension after another desk's")
            << "toolButton_renew" << QString() << "UPDATE tb_reader SET rd_over = '2031-01-10' WHERE rd_id = 'R1'"
            << "读者续期成功！"
            << "编号为R1的读者续期成功，续期前的有效期截止日期为2031-01-10，续期后的有效期截止日期为2031-03-31"
            << "读者续期已完成" << "R1";
        // A NULL expiry gives a remark that says there was none before, instead of printing an
        // empty date.
        QTest::newRow("extension of a reader whose expiry another desk emptied")
            << "toolButton_renew" << QString() << "UPDATE tb_reader SET rd_over = NULL WHERE rd_id = 'R1'"
            << "读者续期成功！"
            << "编号为R1的读者续期成功，续期前没有有效期截止日期，续期后的有效期截止日期为2031-03-31"
            << "读者续期已完成" << "R1";
        QTest::newRow("password") << "toolButton_resetPwd" << QString() << QString() << "读者密码重置成功！"
                                  << "编号为R1的读者重置密码成功！" << "读者重置密码已完成" << "R1";
        // Full-width letters and digit with a zero-width space fold to NEW1, which the row and the
        // desk then use.
        QTest::newRow("card typed full width with a zero-width space")
            << "toolButton_resetCardID" << QStringLiteral("ｎｅｗ\u200B１") << QString() << "读者补换卡成功！"
            << "编号为NEW1的读者补换卡成功！补换卡前的读者编号为[R1]，补换卡后的读者编号为[NEW1]" << "读者补换卡已完成"
            << "NEW1";
    }
    void accountRowsFromWhatWasWritten() {
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(QString, meanwhile);
        QFETCH(QString, success);
        QFETCH(QString, remark);
        QFETCH(QString, done);
        QFETCH(QString, card);
        auto *desk = readerDesk(QStringLiteral("R1"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R1"));
        // Stays −1 unless the success box is shown, so a missing box fails the comparison below.
        int rowsAtSuccess = -1;
        QString remarkAtSuccess;
        bool readersAway = false;
        // Replaces init's recorder. It still appends to boxes, and at the success box it records
        // the desk's rows and remark, proving the row exists when the box says done.
        msgBox::setRecorder([&](const MsgBoxRecord &r) {
            boxes << r;
            // Only the success box acts. The box about the failed reload passes straight through.
            if (r.text != success)
                return;
            rowsAtSuccess = desk->ui.tableWidget->rowCount();
            if (rowsAtSuccess > 0)
                remarkAtSuccess = desk->ui.tableWidget->item(0, 6)->text();
            // The reload that follows cannot read the reader.
            lib->exec(QStringLiteral("RENAME TABLE tb_reader TO tb_reader_away"));
            readersAway = true;
        });
        dialogseam::setRunner([&](QDialog *d) {
            // Applied only once the dialog has read the reader, so the write meets values that
            // differ from what it loaded.
            if (!meanwhile.isEmpty())
                lib->exec(meanwhile);
            fillIn(d, typed);
            // Every account dialog here derives from w_inbox_reader_Frame, which is where OK is
            // pressed.
            dynamic_cast<w_inbox_reader_Frame *>(d)->uf_OKClicked();
            return d->result();
        });
        auto *tool = desk->findChild<QToolButton *>(button);
        QVERIFY(tool);
        QTest::mouseClick(tool, Qt::LeftButton);
        // Put back before the checks, because some of them read tb_reader.
        if (readersAway)
            lib->exec(QStringLiteral("RENAME TABLE tb_reader_away TO tb_reader"));
        QCOMPARE(rowsAtSuccess, 1);
        QCOMPARE(remarkAtSuccess, remark);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->text(), QStringLiteral("成功"));
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), card);
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(), remark);
        // The change is reported as done, then the card whose data could not be read, with the
        // instruction to press return in the card field.
        const QString words = done + QStringLiteral("，读者'") + card
                              + QStringLiteral("'的信息未能读取，请在读者编号栏按回车重新读取！");
        QVERIFY2(lastText().startsWith(words), qPrintable(lastText()));
        QCOMPARE(ctx->statusMessages.last(), words);
        // The reader is cleared because the reload failed, while the card field keeps the written
        // card so that return fetches it again.
        QCOMPARE(desk->curr_Readerid, QString());
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), card);
    }

    // A new reader registered at the desk with his card typed full width and
    // with an invisible character: he is written, told, logged, shown and
    // pictured under the folded card.
    void newReaderCardFolded() {
        // R2 is shown when registration begins, and the new reader replaces him.
        auto *desk = readerDesk(QStringLiteral("R2"));
        QImage red(60, 80, QImage::Format_RGB32);
        red.fill(Qt::red);
        dialogseam::setRunner([&](QDialog *d) {
            auto *rd = dynamic_cast<w_input_reader_Dialog *>(d);
            // A full-width n, a zero-width space and a full-width 1, which the save folds to N1.
            rd->ui.lineEdit_readerid->setText(QStringLiteral("ｎ\u200B１"));
            rd->ui.lineEdit_readername->setText(QStringLiteral("赵六"));
            // The photo is set and marked modified so that the save writes it under the folded
            // card.
            rd->readerPixmap = red;
            rd->readerPixmapModified = true;
            rd->uf_OKClicked();
            return d->result();
        });
        QTest::mouseClick(desk->ui.toolButton_new, Qt::LeftButton);
        QCOMPARE(lastText(), QStringLiteral("读者信息添加成功！"));
        // BINARY comparisons prove the reader and his photo are stored exactly as N1.
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_reader WHERE BINARY rd_id = 'N1'")), 1);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT COUNT(*) FROM tb_ReaderPhoto WHERE BINARY rd_id = 'N1'")), 1);
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), QStringLiteral("N1"));
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(), QStringLiteral("编号为N1的读者新增成功！"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("N1"));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("N1"));
    }

    // A reader whose card another client stored with an invisible character,
    // fetched by its plain spelling: the rows of his account operations (and
    // the account dialog's panel) quote the card as the key column does, the
    // character named, so that he is not taken for the reader of the plain
    // card and an override in the card does not turn the remark around.
    void deskRowsNameInvisibleCharacters_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("shown");
        // One row for each invisible character in vktest's list: the card is that character
        // followed by R7, and the expected text is its quoted name followed by R7.
        for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
            QTest::addRow("%s", q.name) << q.character + QStringLiteral("R7") << q.shown + QStringLiteral("R7");
    }
    void deskRowsNameInvisibleCharacters() {
        QFETCH(QString, card);
        QFETCH(QString, shown);
        lib->exec(QStringLiteral("INSERT INTO tb_reader (rd_id, rd_name, rd_state, rd_roleid, rd_mny, rd_over) "
                                 "VALUES (%s, '王五', 0, 1, 50.00, '2030-12-31 00:00:00')"),
                  {card});
        // Fetched by the plain spelling R7: the desk finds the card stored with the character.
        auto *desk = readerDesk(QStringLiteral("R7"));
        // curr_Readerid holds the stored card exactly, invisible character included.
        QCOMPARE(desk->curr_Readerid, card);
        QString panelCard;   // the card as the account dialog's panel shows it
        dialogseam::setRunner([&panelCard](QDialog *d) {
            if (auto *money = dynamic_cast<w_inbox_reader_Recharge *>(d)) {
                panelCard = money->win_inbox_reader->ui.lineEdit_readerid->text();
                money->ui.numberEntry_amount->setText(QStringLiteral("20"));
                money->uf_OKClicked();
            } else if (auto *state = dynamic_cast<w_inbox_reader_LossCard *>(d)) {
                state->uf_OKClicked();
            } else if (auto *newCard = dynamic_cast<w_inbox_reader_ResetCardID *>(d)) {
                newCard->ui.lineEdit_readerID->setText(QStringLiteral("NEW7"));
                newCard->uf_OKClicked();
            }
            return d->result();
        });
        // Row 0 is always the newest row.
        const auto remark = [desk] { return desk->ui.tableWidget->item(0, 6)->text(); };
        QTest::mouseClick(desk->ui.toolButton_refund, Qt::LeftButton);
        QCOMPARE(panelCard, shown);
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), shown);
        QCOMPARE(remark(), QStringLiteral("编号为") + shown
                               + QStringLiteral("的读者退款成功！退款了20.00元，退款前余额为50.00元，退款后余额为30.00元！"));
        QTest::mouseClick(desk->ui.toolButton_stop, Qt::LeftButton);
        QCOMPARE(remark(), QStringLiteral("编号为") + shown
                               + QStringLiteral("的读者停用成功，停用前的读者状态为正常，停用后的读者状态为停用"));
        // Enabling between the stop and the card replacement adds its own row. With the refund,
        // stop, enable and replacement rows, that makes four.
        QTest::mouseClick(desk->ui.toolButton_enable, Qt::LeftButton);
        QTest::mouseClick(desk->ui.toolButton_resetCardID, Qt::LeftButton);
        // After the replacement the desk follows the plain new card.
        QCOMPARE(desk->curr_Readerid, QStringLiteral("NEW7"));
        QCOMPARE(remark(), QStringLiteral("编号为NEW7的读者补换卡成功！补换卡前的读者编号为[") + shown
                               + QStringLiteral("]，补换卡后的读者编号为[NEW7]"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 4);
    }

    // With no reader shown nine buttons warn and open nothing; registration
    // needs no reader and opens the reader entry dialog in new mode.
    void deskWithoutReader_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("idFocused");
        // A null operation name means the button needs no reader and gets no warning; only
        // registration uses it.
        const auto row = [](const char *button, const char *what, bool focus) {
            QTest::newRow(button) << QString::fromLatin1(button)
                                  << (what ? QStringLiteral("没有检测到读者信息，请先获取到你需要%1的读者信息！")
                                                 .arg(QString::fromUtf8(what))
                                           : QString())
                                  << focus;
        };
        // Extension is the only button that also moves focus to the card field.
        row("toolButton_renew", "续期", true);
        row("toolButton_loss", "挂失", false);
        row("toolButton_stop", "停用", false);
        row("toolButton_enable", "启用", false);
        row("toolButton_new", nullptr, false);
        row("toolButton_modi", "修改", false);
        row("toolButton_recharge", "充值", false);
        row("toolButton_refund", "退款", false);
        row("toolButton_resetPwd", "重置密码", false);
        row("toolButton_resetCardID", "补换卡", false);
    }
    void deskWithoutReader() {
        QFETCH(QString, button);
        QFETCH(QString, warning);
        QFETCH(bool, idFocused);
        auto *desk = readerDesk();
        // The window is shown and exposed so that focus checks mean something.
        ctx->show();
        QVERIFY(QTest::qWaitForWindowExposed(ctx.get()));
        // Text in the card field with focus elsewhere, so that a move of focus and selection can
        // be seen.
        desk->ui.lineEdit_ReaderID->setText(QStringLiteral("typed"));
        desk->ui.lineEdit_barCodeIpt->setFocus();
        QList<QDialog *> opened;
        bool newMode = false, closesAfterInsert = false;
        dialogseam::setRunner([&](QDialog *d) {
            opened << d;
            if (auto *rd = dynamic_cast<w_input_reader_Dialog *>(d)) {
                // New mode is openType 1 with an editable card field.
                newMode = rd->openType == 1 && !rd->ui.lineEdit_readerid->isReadOnly();
                closesAfterInsert = rd->closeAfterInsertNewReader;
            }
            return int(QDialog::Rejected);
        });
        auto *tool = desk->findChild<QToolButton *>(button);
        QVERIFY(tool);
        QTest::mouseClick(tool, Qt::LeftButton);
        // The only row without a warning is registration, which opens one dialog and shows no box.
        if (warning.isEmpty()) {
            QCOMPARE(opened.size(), 1);
            QVERIFY(newMode);
            QVERIFY(closesAfterInsert);
            QVERIFY(boxes.isEmpty());
        } else {
            QCOMPARE(opened.size(), 0);
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].title, QStringLiteral("警告"));
            QCOMPARE(boxes[0].text, warning);
            // Only extension focuses the card field and selects the text typed there.
            QCOMPARE(QApplication::focusWidget() == desk->ui.lineEdit_ReaderID, idFocused);
            if (idFocused)
                QCOMPARE(desk->ui.lineEdit_ReaderID->selectedText(), QStringLiteral("typed"));
        }
        // No row, and no reader fetched, whatever the button.
        QCOMPARE(desk->ui.tableWidget->rowCount(), 0);
        QCOMPARE(desk->curr_Readerid, QString());
    }

    // Registration at the desk: the new reader (with the photo chosen in the
    // dialog) replaces the reader shown; modification reloads the reader shown.
    void deskRegistersAndModifies() {
        auto *desk = readerDesk(QStringLiteral("R2"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));
        // The colour at the centre of the photo label, which tells apart the red and green test
        // photos.
        const auto centre = [desk] {
            const QImage img = desk->ui.label_ReaderPhoto->pixmap().toImage();
            return img.pixelColor(img.width() / 2, img.height() / 2);
        };

        // Closed without saving: nothing changes.
        dialogseam::setRunner([](QDialog *d) { d->reject(); return int(QDialog::Rejected); });
        // Neither the new dialog nor the modify dialog writes a row when closed this way.
        QTest::mouseClick(desk->ui.toolButton_new, Qt::LeftButton);
        QTest::mouseClick(desk->ui.toolButton_modi, Qt::LeftButton);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 0);
        QCOMPARE(desk->curr_Readerid, QStringLiteral("R2"));

        // A refused save (no name) leaves the dialog unsaved: no row either.
        dialogseam::setRunner([](QDialog *d) {
            auto *rd = dynamic_cast<w_input_reader_Dialog *>(d);
            rd->ui.lineEdit_readerid->setText(QStringLiteral("N1"));
            rd->uf_OKClicked();
            return d->result();
        });
        QTest::mouseClick(desk->ui.toolButton_new, Qt::LeftButton);
        QCOMPARE(lastText(), QStringLiteral("请输入读者姓名！"));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 0);

        QImage red(60, 80, QImage::Format_RGB32);
        red.fill(Qt::red);
        int runs = 0;
        // Counts the dialogs opened, so that only one is seen for one click.
        dialogseam::setRunner([&](QDialog *d) {
            ++runs;
            auto *rd = dynamic_cast<w_input_reader_Dialog *>(d);
            rd->ui.lineEdit_readerid->setText(QStringLiteral("n1"));  // upper-cased by the dialog
            rd->ui.lineEdit_readername->setText(QStringLiteral("赵六"));
            rd->readerPixmap = red;
            rd->readerPixmapModified = true;
            rd->uf_OKClicked();
            return d->result();
        });
        QTest::mouseClick(desk->ui.toolButton_new, Qt::LeftButton);
        // One click opens one dialog.
        QCOMPARE(runs, 1);
        QCOMPARE(lastText(), QStringLiteral("读者信息添加成功！"));
        QCOMPARE(desk->curr_Readerid, QStringLiteral("N1"));
        QCOMPARE(desk->ui.lineEdit_ReaderID->text(), QStringLiteral("N1"));
        QCOMPARE(desk->ui.label_ReaderName->text(), QStringLiteral("赵六"));
        // The desk shows the photo chosen in the dialog.
        QCOMPARE(centre(), QColor(Qt::red));
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->text(), QStringLiteral("成功"));
        QCOMPARE(desk->ui.tableWidget->item(0, 2)->text(), QStringLiteral("读者操作"));
        QCOMPARE(desk->ui.tableWidget->item(0, 3)->text(), QStringLiteral("读者"));
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), QStringLiteral("N1"));
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(), QStringLiteral("编号为N1的读者新增成功！"));
        // The tooltip repeats the whole remark.
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->toolTip(), QStringLiteral("编号为N1的读者新增成功！"));

        // Modify the reader now shown: the new name and photo are reloaded.
        QImage green(60, 80, QImage::Format_RGB32);
        green.fill(Qt::green);
        QString openedFor;
        // Records which card the dialog opened for before editing name and photo.
        dialogseam::setRunner([&](QDialog *d) {
            auto *rd = dynamic_cast<w_input_reader_Dialog *>(d);
            openedFor = rd->ui.lineEdit_readerid->text();
            rd->ui.lineEdit_readername->setText(QStringLiteral("赵七"));
            rd->readerPixmap = green;
            rd->readerPixmapModified = true;
            rd->uf_OKClicked();
            return d->result();
        });
        QTest::mouseClick(desk->ui.toolButton_modi, Qt::LeftButton);
        QCOMPARE(openedFor, QStringLiteral("N1"));
        QCOMPARE(lastText(), QStringLiteral("读者信息修改成功！"));
        QCOMPARE(lib->text(QStringLiteral("SELECT rd_name FROM tb_reader WHERE rd_id = 'N1'")), QStringLiteral("赵七"));
        QCOMPARE(desk->ui.label_ReaderName->text(), QStringLiteral("赵七"));
        QCOMPARE(centre(), QColor(Qt::green));
        // Two rows now, with the modification on top.
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), QStringLiteral("N1"));
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(), QStringLiteral("编号为N1的读者修改成功！"));

        // The reader deleted meanwhile: the dialog cannot load it and closes
        // itself unsaved; the desk writes nothing.
        lib->exec(QStringLiteral("DELETE FROM tb_ReaderPhoto WHERE rd_id = 'N1'"));
        lib->exec(QStringLiteral("DELETE FROM tb_reader WHERE rd_id = 'N1'"));
        // This time the dialog really runs exec(). It cannot load the deleted reader and closes
        // itself unsaved.
        dialogseam::setRunner([](QDialog *d) { return d->exec(); });
        QTest::mouseClick(desk->ui.toolButton_modi, Qt::LeftButton);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 2);
        // The desk keeps the reader it showed, and no third row is written.
        QCOMPARE(desk->curr_Readerid, QStringLiteral("N1"));
    }

    // ---- what the clerk is told after a commit whose answer was lost -------

    // Every account write whose commit's answer is lost learns what the
    // server holds before it says anything: the server committed (also one
    // that was still committing when the check looked), rolled back (or the
    // check ended its session first), or could not be asked in time. The
    // dialog's box and the desk's row say the same: done, not done, or not
    // known with what to check; a write the database holds is never told as
    // failed.
    void lostCommitAnswerTold_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("fault");
        // When true, a held commit lands while the check is looking.
        QTest::addColumn<bool>("landsDuringCheck");
        QTest::addColumn<bool>("unreachable");   // no fresh connection for the check
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("row");         // the desk row's result, empty: no row
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("card");        // the desk row's card
        QTest::addColumn<QString>("storedSql");
        QTest::addColumn<QString>("stored");
        // The three ways the fake connection handles the commit: committed then answer lost,
        // rolled back then answer lost, or held open.
        const int committed = int(FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(FaultyConnection::Commit::LostAfterRollback);
        const int held = int(FaultyConnection::Commit::Held);
        const QString lost = QStringLiteral("Lost connection to MySQL server during query");
        // The not-done text, with %1 for the operation, followed by the server's error text.
        const QString notDone = QStringLiteral("数据库连接中断，经核对本次%1没有完成，可以重新操作！") + lost;
        // Joins the balance and the journal count, so 55.00/1 means a balance of 55.00 and one
        // journal row.
        const QString money = QStringLiteral("SELECT CONCAT(rd_mny, '/', (SELECT COUNT(*) FROM tb_account_manage)) "
                                             "FROM tb_reader WHERE rd_id = 'R1'");
        const QString recharged = QStringLiteral("编号为R1的读者充值成功！充值了5.00元，充值前余额为50.00元，充值后余额为55.00元！");
        const QString unknownRecharge =
            QStringLiteral("数据库连接中断，无法确认本次读者充值是否已完成，请查看该读者的余额和充值记录后再操作！") + lost;
        // Committed: 50.00 + 5 = 55.00 with one journal row, told as success with a success row.
        QTest::newRow("recharge committed") << "toolButton_recharge" << "5" << committed << false << false
                                            << "读者充值成功！" << "成功" << recharged << "R1" << money << "55.00/1";
        QTest::newRow("recharge rolled back") << "toolButton_recharge" << "5" << rolledBack << false << false
                                              << "读者充值失败！" + notDone.arg(QStringLiteral("读者充值")) << ""
                                              << "" << "" << money << "50.00/0";
        // A held commit that lands during the check counts as committed.
        QTest::newRow("recharge lands during check") << "toolButton_recharge" << "5" << held << true << false
                                                     << "读者充值成功！" << "成功" << recharged << "R1" << money
                                                     << "55.00/1";
        // A held commit that does not land is ended by the check and counts as rolled back.
        QTest::newRow("recharge ended by check") << "toolButton_recharge" << "5" << held << false << false
                                                 << "读者充值失败！" + notDone.arg(QStringLiteral("读者充值")) << ""
                                                 << "" << "" << money << "50.00/0";
        // The check cannot reach a server. The recharge is told as not known, with the amber row,
        // even though 55.00/1 is stored.
        QTest::newRow("recharge not known") << "toolButton_recharge" << "5" << committed << false << true
                                            << unknownRecharge << "未确认"
                                            << "编号为R1的读者充值5.00元：" + unknownRecharge << "R1" << money
                                            << "55.00/1";
        QTest::newRow("refund committed")
            << "toolButton_refund" << "20" << committed << false << false << "读者退款成功！" << "成功"
            << "编号为R1的读者退款成功！退款了20.00元，退款前余额为50.00元，退款后余额为30.00元！" << "R1" << money
            << "30.00/1";
        QTest::newRow("refund rolled back") << "toolButton_refund" << "20" << rolledBack << false << false
                                            << "读者退款失败！" + notDone.arg(QStringLiteral("读者退款")) << "" << ""
                                            << "" << money << "50.00/0";
        const QString state = QStringLiteral("SELECT rd_state FROM tb_reader WHERE rd_id = 'R1'");
        QTest::newRow("stop committed") << "toolButton_stop" << "" << committed << false << false << "读者停用成功！"
                                        << "成功" << "编号为R1的读者停用成功，停用前的读者状态为正常，停用后的读者状态为停用"
                                        << "R1" << state << "1";
        QTest::newRow("stop rolled back") << "toolButton_stop" << "" << rolledBack << false << false
                                          << "读者停用失败！" + notDone.arg(QStringLiteral("读者停用")) << "" << ""
                                          << "" << state << "0";
        const QString unknownStop =
            QStringLiteral("数据库连接中断，无法确认本次读者停用是否已完成，请查看该读者的状态后再操作！") + lost;
        // A stop told as not known while the server rolled back: the state stays 0.
        QTest::newRow("stop not known") << "toolButton_stop" << "" << rolledBack << false << true << unknownStop
                                        << "未确认" << "编号为R1的读者停用：" + unknownStop << "R1" << state << "0";
        const QString over = QStringLiteral("SELECT DATE(rd_over) FROM tb_reader WHERE rd_id = 'R1'");
        QTest::newRow("extension committed")
            << "toolButton_renew" << "" << committed << false << false << "读者续期成功！" << "成功"
            << "编号为R1的读者续期成功，续期前的有效期截止日期为2030-12-31，续期后的有效期截止日期为2031-03-31" << "R1"
            << over << "2031-03-31";
        QTest::newRow("extension rolled back") << "toolButton_renew" << "" << rolledBack << false << false
                                               << "读者续期失败！" + notDone.arg(QStringLiteral("读者续期")) << ""
                                               << "" << "" << over << "2030-12-31";
        const QString cards = QStringLiteral("SELECT GROUP_CONCAT(rd_id) FROM tb_reader WHERE rd_id IN ('R1', 'NEW1')");
        QTest::newRow("card committed")
            << "toolButton_resetCardID" << "NEW1" << committed << false << false << "读者补换卡成功！" << "成功"
            << "编号为NEW1的读者补换卡成功！补换卡前的读者编号为[R1]，补换卡后的读者编号为[NEW1]" << "NEW1" << cards
            << "NEW1";
        QTest::newRow("card rolled back") << "toolButton_resetCardID" << "NEW1" << rolledBack << false << false
                                          << "读者补换卡失败！" + notDone.arg(QStringLiteral("读者补换卡")) << ""
                                          << "" << "" << cards << "R1";
        // Gives 1 while the old marker stands and 0 once a reset replaced it.
        const QString password = QStringLiteral("SELECT rd_pwd = 'old-form' FROM tb_reader WHERE rd_id = 'R1'");
        QTest::newRow("password committed") << "toolButton_resetPwd" << "" << committed << false << false
                                            << "读者密码重置成功！" << "成功" << "编号为R1的读者重置密码成功！" << "R1"
                                            << password << "0";
        QTest::newRow("password rolled back") << "toolButton_resetPwd" << "" << rolledBack << false << false
                                              << "读者密码重置失败！" + notDone.arg(QStringLiteral("读者密码重置"))
                                              << "" << "" << "" << password << "1";
    }
    void lostCommitAnswerTold() {
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(int, fault);
        QFETCH(bool, landsDuringCheck);
        QFETCH(bool, unreachable);
        QFETCH(QString, box);
        QFETCH(QString, row);
        QFETCH(QString, remark);
        QFETCH(QString, card);
        QFETCH(QString, storedSql);
        QFETCH(QString, stored);
        // Marks the stored password with a known value so that the query above can tell a reset
        // happened.
        lib->exec(QStringLiteral("UPDATE tb_reader SET rd_pwd = 'old-form' WHERE rd_id = 'R1'"));
        auto *desk = readerDesk(QStringLiteral("R1"));
        std::shared_ptr<DbConnection> real;
        // Built before the runner changes ms, so it records the original port.
        LostCommitRestore restore{*ms, ms->port};
        int boxesBefore = -1;
        bool modified = false, unconfirmed = false;
        dialogseam::setRunner([&](QDialog *d) {
            fillIn(d, typed);
            // The dialog's write goes through a connection whose commit's
            // answer is lost.
            real = ms->GetConnect();
            vktest::loseCommitAnswer(*ms, real, FaultyConnection::Commit(fault), unreachable, landsDuringCheck);
            // Long connections make the dialog's write reuse the wrapped connection.
            ms->LongConnection = true;
            // The index before OK, so that the first box after it is the one the clerk reads.
            boxesBefore = int(boxes.size());
            auto *frame = dynamic_cast<w_inbox_reader_Frame *>(d);
            frame->uf_OKClicked();
            modified = frame->modified;
            unconfirmed = frame->unconfirmed;
            // The port is put back before returning, so the desk's work after the dialog runs with
            // the original port.
            restore.ms.port = restore.port;
            return d->result();
        });
        QTest::mouseClick(desk->findChild<QToolButton *>(button), Qt::LeftButton);
        // The connection may already be closed by the fault; any error from closing it again is
        // ignored.
        try {
            real->close();
        } catch (...) {
        }
        QVERIFY(boxesBefore >= 0);
        QVERIFY(boxes.size() > boxesBefore);
        const MsgBoxRecord &told = boxes.at(boxesBefore);
        QCOMPARE(told.text, box);
        // Only success rows count as done. Title, icon and modified follow from that.
        const bool done = row == QStringLiteral("成功");
        QCOMPARE(told.title, done ? QStringLiteral("提示") : QStringLiteral("警告"));
        QCOMPARE(told.icon, done ? QMessageBox::Information : QMessageBox::Warning);
        QCOMPARE(modified, done);
        QCOMPARE(unconfirmed, row == QStringLiteral("未确认"));
        // The database holds what the row claims.
        QCOMPARE(lib->text(storedSql), stored);
        QCOMPARE(desk->ui.tableWidget->rowCount(), row.isEmpty() ? 0 : 1);
        if (!row.isEmpty()) {
            QCOMPARE(desk->ui.tableWidget->item(0, 0)->text(), row);
            QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), card);
            QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(), remark);
            // Done or not known, the desk shows what the database holds.
            QCOMPARE(desk->curr_Readerid, card);
        }
    }

    // A write whose commit's answer was lost and whose outcome the check
    // could not learn (no server for it), from each account button and the
    // reader dialog: the dialog says that it cannot tell and what to check;
    // an account dialog closes, so that OK is not pressed again on a change
    // that may stand, while the reader dialog keeps its form (saving an edit
    // again writes the same values, and a new reader who stands meets the
    // duplicate check); the desk's day log has the amber row in the dialog's
    // words; and the desk reloads the reader, showing what the database holds
    // (here a balance that another desk changed while the dialog was open).
    void unknownOutcomeTold_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("card");   // the row's card, and the reader shown afterwards
        // The reader's balance that the database holds afterwards: another
        // desk's change stands, a recharge that landed adds to it, and no
        // other write puts back the balance the dialog was opened with.
        QTest::addColumn<QString>("balance");
        const int committed = int(FaultyConnection::Commit::LostAfterCommit);
        const int rolledBack = int(FaultyConnection::Commit::LostAfterRollback);
        // Builds the not-known text: the operation, what to check, then the server's error text.
        const auto unknown = [](const char *operation, const QString &check) {
            return QStringLiteral("数据库连接中断，无法确认本次") + QString::fromUtf8(operation)
                   + QStringLiteral("是否已完成，") + check + QStringLiteral("Lost connection to MySQL server during query");
        };
        const QString money = QStringLiteral("请查看该读者的余额和充值记录后再操作！");
        const QString state = QStringLiteral("请查看该读者的状态后再操作！");
        const QString recharge = unknown("读者充值", money);
        // Committed over the other desk's 77.70: 77.70 + 5 = 82.70.
        QTest::newRow("recharge") << "toolButton_recharge" << "5" << committed << true << recharge
                                  << "编号为R1的读者充值5.00元：" + recharge << "R1" << "82.70";
        const QString refund = unknown("读者退款", money);
        // A rolled-back refund leaves the other desk's 77.70.
        QTest::newRow("refund") << "toolButton_refund" << "20" << rolledBack << true << refund
                                << "编号为R1的读者退款20.00元：" + refund << "R1" << "77.70";
        const QString stop = unknown("读者停用", state);
        QTest::newRow("stop") << "toolButton_stop" << "" << committed << true << stop << "编号为R1的读者停用：" + stop
                              << "R1" << "77.70";
        const QString loss = unknown("读者挂失", state);
        QTest::newRow("report loss") << "toolButton_loss" << "" << rolledBack << true << loss
                                     << "编号为R1的读者挂失：" + loss << "R1" << "77.70";
        const QString extension = unknown("读者续期", QStringLiteral("请查看该读者的有效期截止日期后再操作！"));
        QTest::newRow("extension") << "toolButton_renew" << "" << committed << true << extension
                                   << "编号为R1的读者续期至2031-03-31：" + extension << "R1" << "77.70";
        const QString card = unknown("读者补换卡", QStringLiteral("请查看该读者现在的编号后再操作！"));
        QTest::newRow("card") << "toolButton_resetCardID" << "NEW1" << rolledBack << true << card
                              << "编号为R1的读者补换卡为[NEW1]：" + card << "R1" << "77.70";
        const QString password = unknown("读者密码重置", QStringLiteral("请重新重置该读者的密码！"));
        QTest::newRow("password") << "toolButton_resetPwd" << "" << committed << true << password
                                  << "编号为R1的读者重置密码：" + password << "R1" << "77.70";
        const QString added = unknown("读者新增", QStringLiteral("请先按读者编号N1查找该读者，没有找到再重新保存！"));
        // The reader dialog stays open, and the new reader N1 has a stored balance of 0.00.
        QTest::newRow("new reader") << "toolButton_new" << "n1" << committed << false << added
                                    << "编号为N1的读者新增：" + added << "N1" << "0.00";
        const QString edited = unknown("读者信息修改", QStringLiteral("可以稍后重新保存！"));
        QTest::newRow("reader edit") << "toolButton_modi" << "" << rolledBack << false << edited
                                     << "编号为R1的读者修改：" + edited << "R1" << "77.70";
        // A landed edit is told in the same words as a rolled-back one, since the check could not
        // tell which.
        QTest::newRow("reader edit landed") << "toolButton_modi" << "" << committed << false << edited
                                            << "编号为R1的读者修改：" + edited << "R1" << "77.70";
    }
    void unknownOutcomeTold() {
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(int, fault);
        QFETCH(bool, closes);
        QFETCH(QString, box);
        QFETCH(QString, remark);
        QFETCH(QString, card);
        QFETCH(QString, balance);
        auto *desk = readerDesk(QStringLiteral("R1"));
        QCOMPARE(desk->ui.label_RestMny->text(), QStringLiteral("50.00"));
        std::shared_ptr<DbConnection> real;
        LostCommitRestore restore{*ms, ms->port};
        int boxesBefore = -1;
        bool closed = false;
        dialogseam::setRunner([&](QDialog *d) {
            // Another desk changes the reader while the dialog is open.
            lib->exec(QStringLiteral("UPDATE tb_reader SET rd_mny = 77.70 WHERE rd_id = 'R1'"));
            // Shown so that isVisible afterwards tells whether OK closed the dialog.
            d->show();
            auto *frame = dynamic_cast<w_inbox_reader_Frame *>(d);
            auto *form = dynamic_cast<w_input_reader_Dialog *>(d);
            fillIn(d, typed);
            // For the reader dialog the typed text is the card, and a name is needed for the save
            // to go ahead.
            if (form && !typed.isEmpty()) {
                form->ui.lineEdit_readerid->setText(typed);
                form->ui.lineEdit_readername->setText(QStringLiteral("赵六"));
            }
            // The write's commit answer is lost and no server answers the check.
            real = ms->GetConnect();
            // No server answers the check, and nothing lands during it.
            vktest::loseCommitAnswer(*ms, real, FaultyConnection::Commit(fault), true, false);
            ms->LongConnection = true;
            boxesBefore = int(boxes.size());
            if (frame)
                frame->uf_OKClicked();
            else
                form->uf_OKClicked();
            // Read right after OK, before anything below can close the dialog.
            closed = !d->isVisible();
            restore.ms.port = restore.port;
            // The clerk closes the form that stayed open.
            if (!closed)
                d->reject();
            return d->result();
        });
        QTest::mouseClick(desk->findChild<QToolButton *>(button), Qt::LeftButton);
        try {
            real->close();
        } catch (...) {
        }
        QVERIFY(boxesBefore >= 0);
        QVERIFY(boxes.size() > boxesBefore);
        const MsgBoxRecord &told = boxes.at(boxesBefore);
        QCOMPARE(told.text, box);
        QCOMPARE(told.title, QStringLiteral("警告"));
        QCOMPARE(told.icon, QMessageBox::Warning);
        QCOMPARE(closed, closes);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
        QCOMPARE(desk->ui.tableWidget->item(0, 0)->text(), QStringLiteral("未确认"));
        const QColor colour = desk->ui.tableWidget->item(0, 0)->foreground().color();
        // Amber: neither the success green nor the failure red.
        QVERIFY(colour != QColor(93, 198, 42) && colour != QColor(255, 0, 0));
        QCOMPARE(desk->ui.tableWidget->item(0, 4)->text(), card);
        QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(), remark);
        // The reader as the database holds him now.
        QCOMPARE(desk->curr_Readerid, card);
        // The desk's balance label shows what is stored after the reload, not the 50.00 it showed
        // first.
        const QString stored = lib->text(QStringLiteral("SELECT rd_mny FROM tb_reader WHERE rd_id = %s"), {card});
        QCOMPARE(stored, balance);
        QCOMPARE(desk->ui.label_RestMny->text(), stored);
    }

    // After a lost commit answer a recharge is recognised by its own journal
    // row, never by an older row of the same reader, amount and operation;
    // and a cursor that fails to close after that commit is only logged: the
    // clerk reads what the check found and nothing else.
    void rechargeKnownByItsOwnJournalRow_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("stored");
        QTest::newRow("rolled back") << int(FaultyConnection::Commit::LostAfterRollback)
                                     << "读者充值失败！数据库连接中断，经核对本次读者充值没有完成，可以重新操作！Lost "
                                        "connection to MySQL server during query"
                                     << "50.00/1";
        // Committed: 50.00 + 5 = 55.00 and two journal rows.
        QTest::newRow("committed") << int(FaultyConnection::Commit::LostAfterCommit) << "读者充值成功！" << "55.00/2";
    }
    void rechargeKnownByItsOwnJournalRow() {
        QFETCH(int, fault);
        QFETCH(QString, box);
        QFETCH(QString, stored);
        // An older row with the same reader, amount and operation, which must not be taken for
        // this recharge's own row.
        lib->exec(QStringLiteral("INSERT INTO tb_account_manage (pay_way, pay_mny, rd_id, username) "
                                 "VALUES ('读者充值', 5.00, 'R1', 'desk')"));
        LostCommitRestore restore{*ms, ms->port};
        w_inbox_reader_Recharge dlg(true, QStringLiteral("R1"), ctx.get(), nullptr);
        dlg.ui.numberEntry_amount->setText(QStringLiteral("5"));
        const std::shared_ptr<DbConnection> real = ms->GetConnect();
        // The check can reach a server, and nothing lands during it.
        vktest::loseCommitAnswer(*ms, real, FaultyConnection::Commit(fault), false, false);
        // The cursor fails to close after the commit. That failure is only logged and adds no box.
        std::static_pointer_cast<FaultyConnection>(ms->connect)->cursorCloseFails = true;
        ms->LongConnection = true;
        // Cleared so that only the boxes from this OK are counted.
        boxes.clear();
        dlg.uf_OKClicked();
        try {
            real->close();
        } catch (...) {
        }
        QStringList texts;
        for (const MsgBoxRecord &b : boxes)
            texts << b.text;
        // Exactly one box: the check's finding and nothing else.
        QCOMPARE(texts, QStringList{box});
        QCOMPARE(lib->text(QStringLiteral("SELECT CONCAT(rd_mny, '/', (SELECT COUNT(*) FROM tb_account_manage)) "
                                          "FROM tb_reader WHERE rd_id = 'R1'")),
                 stored);
    }

    // The reader's row is locked from the state or expiry write's first
    // statement on, its read of what it replaces included: another session
    // cannot take it meanwhile (so that no other desk changes what the write
    // reports as replaced).
    void readerRowLockedThroughWrite_data() {
        QTest::addColumn<bool>("expiry");
        QTest::newRow("state") << false;
        QTest::newRow("expiry") << true;
    }
    void readerRowLockedThroughWrite() {
        QFETCH(bool, expiry);
        LostCommitRestore restore{*ms, ms->port};
        // A second session that tries to take R1 while the write runs.
        const std::shared_ptr<DbConnection> other = lib->db().openRaw();
        QList<bool> taken;   // after each statement of the write: another session took the row
        QStringList failures;
        const std::shared_ptr<DbConnection> real = ms->GetConnect();
        // Wraps the write's connection. The hook runs with each statement, and its text is
        // ignored; from the other session it tries to lock R1 without waiting.
        ms->connect = std::make_shared<vktest::HookedConnection>(real, nullptr, [&](const QString &) {
            auto cur = other->cursor();
            try {
                cur->execute(QStringLiteral("SELECT rd_id FROM tb_reader WHERE rd_id = 'R1' FOR UPDATE NOWAIT"));
                cur->fetchall();
                // True would mean that the write was not holding the row at that point.
                taken << true;
            } catch (const DbError &e) {
                taken << false;
                // A lock conflict is expected. Any other error is kept as a failure.
                if (!e.isLockConflict())
                    failures << e.text();
            }
            // Rolls back so that any lock the other session took is released before the write's
            // next statement.
            other->rollback();
        });
        // Long connections make setExpiry and setState use the hooked connection.
        ms->LongConnection = true;
        const Write w = expiry ? setExpiry(ms.get(), QStringLiteral("R1"), QDate(2032, 1, 1))
                               : setState(ms.get(), QStringLiteral("R1"), 1);
        ms->LongConnection = false;
        real->close();
        other->close();
        QCOMPARE(int(w.result), int(WriteResult::Done));
        QCOMPARE(failures, QStringList());
        // At least one statement went through the hook, so the list below is not trivially empty.
        QVERIFY(!taken.isEmpty());
        // Every attempt found the row locked.
        QCOMPARE(taken, QList<bool>(taken.size(), false));
        // The state write leaves the expiry as it was; the expiry write leaves state 0.
        QCOMPARE(lib->text(QStringLiteral("SELECT CONCAT(rd_state, '/', DATE(rd_over)) FROM tb_reader WHERE rd_id = 'R1'")),
                 expiry ? QStringLiteral("0/2032-01-01") : QStringLiteral("1/2030-12-31"));
    }

    // A check of the reader dialog or the card replacement that meets the
    // readers held by another session past the lock wait: the save is
    // refused as one held at its write is, in the same words, nothing written.
    void checkMeetsHeldReaders_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::newRow("reader edit") << "toolButton_modi" << "读者信息修改失败！该读者正被其他操作占用，请稍后重试！";
        QTest::newRow("new reader") << "toolButton_new" << "读者信息添加失败！该记录正被其他操作占用，请稍后重试！";
        QTest::newRow("card") << "toolButton_resetCardID" << "读者补换卡失败！该读者正被其他操作占用，请稍后重试！";
    }
    void checkMeetsHeldReaders() {
        QFETCH(QString, button);
        QFETCH(QString, box);
        auto *desk = readerDesk(QStringLiteral("R1"));
        // Every reader's card and name, compared again at the end to prove that nothing was
        // written.
        const QString before = lib->text(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(rd_id, rd_name) ORDER BY rd_id) FROM tb_reader"));
        // Puts the lock wait back at scope end, even when a QCOMPARE returns early.
        struct Wait {
            MSSQL &ms;
            ~Wait() { ms.lockWaitSeconds = kLockWaitSeconds; }
        } wait{*ms};
        // One second, so that the save gives up quickly against the held table.
        ms->lockWaitSeconds = 1;
        QList<MsgBoxRecord> told;
        dialogseam::setRunner([&](QDialog *d) {
            // Fills the card replacement dialog. The reader dialog gets a name below, and a card
            // only in new mode.
            fillIn(d, QStringLiteral("NEW1"));
            if (auto *form = dynamic_cast<w_input_reader_Dialog *>(d)) {
                form->ui.lineEdit_readername->setText(QStringLiteral("赵六"));
                if (form->openType == 1)
                    form->ui.lineEdit_readerid->setText(QStringLiteral("NEW1"));
            }
            // The table is held only around OK and released when the runner returns.
            ReadersHeld held(lib->db());
            const qsizetype from = boxes.size();
            if (auto *frame = dynamic_cast<w_inbox_reader_Frame *>(d))
                frame->uf_OKClicked();
            else
                dynamic_cast<w_input_reader_Dialog *>(d)->uf_OKClicked();
            // The boxes shown during OK alone.
            told = boxes.mid(from);
            return d->result();
        });
        QTest::mouseClick(desk->findChild<QToolButton *>(button), Qt::LeftButton);
        // Exactly one box, in the same words as a save held at its write.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().text, box);
        QCOMPARE(told.first().title, QStringLiteral("警告"));
        QCOMPARE(told.first().icon, QMessageBox::Warning);
        QCOMPARE(desk->ui.tableWidget->rowCount(), 0);
        // Every reader's card and name is as before.
        QCOMPARE(lib->text(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(rd_id, rd_name) ORDER BY rd_id) FROM tb_reader")),
                 before);
    }

    // Another desk changed the reader's state after the state dialog read it:
    // the rule is checked against the state stored, a change it no longer
    // allows is refused in its usual words with nothing written, and a change
    // it still allows names the state it replaced.
    void stateChangedByAnotherDesk_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("meanwhile");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("remark");
        // A reader stopped meanwhile can no longer be stopped; the usual refusal is shown and
        // state 1 is kept.
        QTest::newRow("stop, stopped meanwhile") << 1 << 1 << "读者当前处于停用状态，不能进行停用操作！" << 1 << "";
        QTest::newRow("report loss, lost meanwhile") << 2 << 2 << "读者当前处于挂失状态，无需进行挂失操作！" << 2 << "";
        QTest::newRow("report loss, stopped meanwhile") << 2 << 1 << "读者当前处于停用状态，不能进行挂失操作！" << 1 << "";
        // A reader lost meanwhile may still be stopped, and the remark names the lost state it
        // replaced.
        QTest::newRow("stop, lost meanwhile")
            << 1 << 2 << "读者停用成功！" << 1 << "编号为R1的读者停用成功，停用前的读者状态为挂失，停用后的读者状态为停用";
        // Enabling is still allowed from the lost state, and the remark names it.
        QTest::newRow("enable, lost instead of stopped")
            << 0 << 2 << "读者解挂失或启用成功！" << 0
            << "编号为R1的读者启用成功，启用前的读者状态为挂失，启用后的读者状态为正常";
    }
    void stateChangedByAnotherDesk() {
        QFETCH(int, mode);
        QFETCH(int, meanwhile);
        QFETCH(QString, box);
        QFETCH(int, stored);
        QFETCH(QString, remark);
        // Enabling needs a stopped reader when the dialog opens.
        if (mode == 0)
            lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = 1 WHERE rd_id = 'R1'"));
        auto *desk = readerDesk(QStringLiteral("R1"));
        QString panelState;
        dialogseam::setRunner([&](QDialog *d) {
            auto *dlg = dynamic_cast<w_inbox_reader_LossCard *>(d);
            // The state the panel read when the dialog opened, before another desk changes it.
            panelState = dlg->win_inbox_reader->stateName();
            // Another desk writes the state after the dialog read it and before OK.
            lib->exec(QStringLiteral("UPDATE tb_reader SET rd_state = %s WHERE rd_id = 'R1'"), {meanwhile});
            dlg->uf_OKClicked();
            return d->result();
        });
        QToolButton *tool = mode == 0 ? desk->ui.toolButton_enable
                            : mode == 1 ? desk->ui.toolButton_stop
                                        : desk->ui.toolButton_loss;
        QTest::mouseClick(tool, Qt::LeftButton);
        // The dialog read the state that held before the other desk's write.
        QCOMPARE(panelState, mode == 0 ? QStringLiteral("停用") : QStringLiteral("正常"));
        QCOMPARE(lastText(), box);
        QCOMPARE(lib->scalar(QStringLiteral("SELECT rd_state FROM tb_reader WHERE rd_id = 'R1'")), stored);
        // A refusal is shown under the title 提示 with a Critical icon, and no row is written.
        if (remark.isEmpty()) {
            QCOMPARE(boxes.last().title, QStringLiteral("提示"));
            QCOMPARE(boxes.last().icon, QMessageBox::Critical);
            QCOMPARE(desk->ui.tableWidget->rowCount(), 0);
        } else {
            QCOMPARE(desk->ui.tableWidget->rowCount(), 1);
            QCOMPARE(desk->ui.tableWidget->item(0, 6)->text(), remark);
        }
    }

    // The dialog goes on when its opener fails to record the change: the
    // change is committed, the clerk is told so and the dialog closes.
    void openerFailureDoesNotStopTheDialog() {
        w_inbox_reader_Recharge dlg(true, QStringLiteral("R1"), ctx.get(), nullptr);
        // The opener's record throws after the change is committed.
        dlg.onSaved = [] { throw std::runtime_error("the opener's record failed"); };
        dlg.ui.numberEntry_amount->setText(QStringLiteral("5"));
        dlg.show();
        // Pressed through the real button, so the click path itself has to survive the throw.
        QTest::mouseClick(dlg.ui.pushButton_ok, Qt::LeftButton);
        QCOMPARE(lastText(), QStringLiteral("读者充值成功！"));
        QVERIFY(dlg.modified);
        // Accepted despite the throw, with 50.00 + 5 = 55.00 stored.
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(money(QStringLiteral("R1")), QStringLiteral("55.00"));
    }
};

// Builds the application object and runs every private slot above as a case.
QTEST_MAIN(tst_reader_account)
#include "tst_reader_account.moc"
