#pragma once
// The circulation desk: reader identification, lending, return and renewal by
// barcode, the reader's loans and reservations, the reader-account buttons and
// the operation log. The main window sets its mode (借出/归还/续借/读者操作).
#include "circulation/desk_action.h"
#include "circulation/desk_sql.h"
#include "commonpack/dbclient.h"
#include "commonpack/inputguard.h"
#include "ui_w_borrow.h"
#include "widgets/w_maincontext.h"

#include <QWidget>
#include <memory>

class QStatusBar;

class w_borrow : public QWidget, public w_DeskLog {
    Q_OBJECT
public:
    explicit w_borrow(QWidget *parent = nullptr);
    ~w_borrow() override;

    Ui_Form_borrow ui;

    w_MainContext *mainParent = nullptr;
    QString loginUserName;
    std::shared_ptr<MSSQL> main_ms;
    // The connection and cursor of the action in progress.
    std::shared_ptr<DbConnection> main_connector;
    std::shared_ptr<DbCursor> main_cursor;
    QString CirculationTitle;
    QString curr_Readerid;
    QString subTitle;
    QString T_readerName, T_readerIDK, T_readerTele, T_Corp, T_ReaderDept, T_Grad, T_Occ;

    void show_readerFrame(bool showway);

    // The operation log (w_DeskLog): one row on top.
    void uf_addOperationLog(bool success, const QString &operation, const QString &kindText,
                            const QString &barcode, const QString &note) override;
    void uf_addUnconfirmedLog(const QString &operation, const QString &kindText, const QString &barcode,
                              const QString &note) override;
    void uf_addDroppedScanLog(const QString &operation, const QString &kindText, const QString &code,
                              const QString &note, const QDateTime &came) override;
    // The row of a circulation action that did not succeed: "失败" (red), or,
    // when its outcome could not be learnt, "未确认" in a colour of its own.
    void uf_addFailedActionLog(const DeskActionOutcome &out, const QString &operation, const QString &kindText,
                               const QString &barcode);

    // The guard's entry for work that a scan may meet (the desk's own, the
    // reader-loans dialog's): each scan it drops leaves a red row in the log,
    // stamped when the scan came (操作类别 `operation`, 资料编号 what arrived
    // of it, 备注 `droppedNotice`, or the guard's own notice when a box or
    // window of the work was in the way) and the notice in the status line;
    // the keys typed by hand that it drops are told in the status line.
    BusyInputGuard::ScanEntry scanEntry(const QString &operation, const QString &droppedNotice);
    // The notice of a scan that met a circulation action.
    static inline const QString kActionScanNotice = QStringLiteral("上一本正在处理，本次扫描已忽略，请重新扫描！");

    // Reader identification.
    void Get_ReaderInfo(int IDType, const QString &readerid, bool Bool_fetchPhoto = true);
    void Clear_ReaderInfo(int IDType = 1, const QString &readerid = QString());
    void Clear_ReaderPhoto();
    // The reader of work that is done (a return's borrower, the reader of an
    // account operation), loaded by his stored card: a failure says that the
    // work stands (`done`, e.g. "本次归还已完成") and whose data (`whose`,
    // e.g. "借阅读者") could not be shown, and leaves his card in the card
    // field with no other reader shown.
    void loadReaderAfterWork(const QString &card, const QString &done,
                             const QString &whose = QStringLiteral("借阅读者"), bool fetchPhoto = true);

    // The material kind of the item panel: 1 book, 2 periodical, and its text.
    int currentKind() const;
    QString currentKindText() const;

    // Handlers, connected by the constructor (plain methods, so that the
    // form's automatic by-name connection does not connect them twice).
    void on_barCodeIpt_Return_Pressed();
    void on_ReaderID_Return_Pressed();
    void on_idk_Return_Pressed();
    void on_tele_Return_Pressed();
    void on_alias_Return_Pressed();
    void on_Complex_Return_Pressed();
    void on_pushButton_Refresh_clicked();
    void on_pushButton_ClearLog_clicked();
    void uf_SaveLogData();
    void uf_changeconfig();
    void on_pushButton_borrow_clicked();
    void on_pushButton_borrowpre_clicked();
    void on_label_help_clicked();
    // The reader-account buttons.
    void on_pushButton_renew_clicked();
    void on_pushButton_loss_clicked();
    void on_pushButton_stop_clicked();
    void on_pushButton_enable_clicked();
    void on_pushButton_new_clicked();
    void on_pushButton_modi_clicked();
    void on_pushButton_recharge_clicked();
    void on_pushButton_refund_clicked();
    void on_pushButton_resetPwd_clicked();
    void on_pushButton_resetCardID_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addLogRow(const QString &result, const QColor &colour, const QString &operation, const QString &kindText,
                   const QString &barcode, const QString &note, const QDateTime &at = QDateTime());
    void readOptions();
    void detectTestDatabase();
    desk_sql::ReaderCaptions captions() const;
    struct AfterWork {
        QString done;
        QString whose;
        QString notShown(const QString &card) const;
    };
    void lookUpReader(int IDType, const QString &readerid, bool fetchPhoto, const AfterWork *after);
    void fillReaderArea(const DbRow &row, DbCursor *cursor, bool fetchPhoto);
    void showReaderList(bool reservations);
    void showStatus(const QString &text);
    void runAction();
    void connectAccountButtons();
    bool needReader(const QString &warning, bool focusReaderId = false);
    void runStateDialog(int mode, const QString &warning, const QString &opName);
    void runMoneyDialog(bool recharge);
    void logAccountRow(const QString &card, const QString &note);
    // The row of an account write whose outcome could not be learnt ("未确认").
    void logUnconfirmedAccountRow(const QString &card, const QString &note);
    // After an account dialog: the reader reloaded when its change was saved
    // (done) or may have been (unconfirmed: the desk then shows what the
    // database holds, or nothing of him when it cannot be read).
    void reloadAfterAccountDialog(bool saved, bool unconfirmed, const QString &card, const QString &done,
                                  bool fetchPhoto = false);

    bool m_actionRunning = false;
};
