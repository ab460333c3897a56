/*
 * Builds the read-only reader summary panel and the dialog frame that the reader account dialogs
 * derive from. Constructing w_inbox_Reader loads the role list and then the reader's row, and sets
 * `loaded` only when the row was found. setupFrame creates that panel, so a subclass must call it
 * after its own ui.setupUi() and must check `loaded` before acting. The OK button runs the
 * subclass's uf_OKClicked under a busy guard and notice. The frame also supplies the message boxes
 * and the outcome handlers that a subclass picks from after a write: saved, notDone or
 * unconfirmedEnd.
 */
#include "circulation/w_inbox_Reader.h"

#include "circulation/reader_account.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "readers/readerstore.h"
#include "readers/w_reader_lists.h"
#include "widgets/dialogseam.h"
#include "widgets/fixedsize.h"
#include "widgets/process_status.h"
#include "widgets/w_maincontext.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// Without a context there is no connection, so the role list and reader row are never read and
// `loaded` stays false.
w_inbox_Reader::w_inbox_Reader(const QString &id, w_MainContext *ctx, QDialog *parentWin)
    : QWidget(parentWin), readerID(id), mainParent(ctx), Parent_Win(parentWin) {
    ui.setupUi(this);
    QFont f = ui.label_title->font();
#if defined(Q_OS_MACOS)
    f.setPointSize(19);
#else
    f.setPointSize(16);
#endif
    ui.label_title->setFont(f);
    // The caption labels take their wording from the main context and only add a colon.
    if (mainParent) {
        ui.label_t_readername->setText(mainParent->T_readerName + QStringLiteral(":"));
        ui.label_t_idk->setText(mainParent->T_readerIDK + QStringLiteral(":"));
        ui.label_t_sex->setText(mainParent->T_Sex + QStringLiteral(":"));
        ui.label_t_birth->setText(mainParent->T_Birth + QStringLiteral(":"));
    }
    // The role list is filled before uf_GetValue runs, so the role combo already holds the roles
    // when the stored role is shown.
    std::shared_ptr<MSSQL> ms = mainParent ? mainParent->mainMs() : nullptr;
    if (ms)
        uf_GetReaderRoleList(ms.get());
    readerlists::addStates(ui.comboBox_state);
    for (QLineEdit *e : {ui.lineEdit_readerid, ui.lineEdit_readername, ui.lineEdit_idk})
        e->setReadOnly(true);
    for (QDateEdit *d : {ui.dateEdit_reg, ui.dateEdit_birth, ui.dateEdit_over})
        d->setReadOnly(true);
    ui.numberEntry_balance->setReadOnly(true);
    // Two decimal places; the two bounds are left empty here, whereas the renewal count field
    // fills them with 1 and 99999.
    ui.numberEntry_balance->setRule({QStringLiteral("充值余额"), QStringLiteral("元"), 2, std::nullopt, std::nullopt});
    // The combos are disabled rather than read-only, so nothing on the panel can be changed.
    for (QComboBox *c : {ui.comboBox_sex, ui.comboBox_roleid, ui.comboBox_state})
        c->setEnabled(false);
    if (ms) {
        // The notice lives only for this block, so it ends as soon as the query and display are
        // done.
        const SlowWorkNotice notice(QStringLiteral("正在获取读者信息，请稍候..."));
        loaded = uf_GetValue(ms.get(), readerID);
    }
    ui.label_close->installEventFilter(this);
}

// Each role becomes an item with rolename as its text and roleid, as a 64-bit integer, as its
// data. An empty table only warns and leaves the combo empty, and a database exception is reported
// rather than thrown.
void w_inbox_Reader::uf_GetReaderRoleList(MSSQL *ms) {
    try {
        const DbRows rows = ms->ExecQuery_Auto(QStringLiteral("SELECT roleid,rolename FROM tb_ReaderRole"));
        if (rows.isEmpty()) {
            msgBox(QStringLiteral("警告"), QStringLiteral("当前系统没有设置读者角色，请联系管理员先设置读者角色！"),
                   QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return;
        }
        for (const DbRow &r : rows)
            ui.comboBox_roleid->addItem(r.value(1).toString(), r.value(0).toLongLong());
    } catch (const std::exception &e) {
        msgBox(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbErrorText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Critical);
    }
}

// The reject is queued to the event loop rather than called directly, because this runs while the
// panel, and so the dialog, is still being built.
void w_inbox_Reader::closeHostLater() {
    if (Parent_Win)
        QTimer::singleShot(0, Parent_Win, &QDialog::reject);
}

// The reader id is passed as a query parameter. The row's values are read by position 0 to 9 in
// the SELECT's order, so any change to the column list must shift the indexes below. Only the
// first row is used. On an exception or no row, the host dialog is closed and false is returned.
bool w_inbox_Reader::uf_GetValue(MSSQL *ms, const QString &ls_readerID) {
    DbRows rows;
    try {
        rows = ms->ExecQuery_Auto(QStringLiteral("SELECT rd_name, rd_sex, rd_birth, rd_idk, rd_id, rd_roleid, rd_state, "
                                                 "rd_reg, rd_over, rd_mny FROM tb_reader WHERE rd_id = %s"),
                                  {ls_readerID});
    } catch (const std::exception &e) {
        msgBox(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbErrorText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Critical);
        closeHostLater();
        return false;
    }
    if (rows.isEmpty()) {
        msgBox(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Ok, QMessageBox::Ok,
               QMessageBox::Warning);
        closeHostLater();
        return false;
    }
    const DbRow &r = rows.first();
    ui.lineEdit_readername->setText(r.value(0).toString());
    // The reader as stored: a sex, role or state that the boxes do not list
    // is shown by its own name (the state dialog decides by the name shown).
    shown.show(ui.comboBox_sex, r.value(1));
    shown.show(ui.dateEdit_birth, r.value(2));
    ui.lineEdit_idk->setText(r.value(3).toString());
    // Shown only (the frame works on the card it was opened for), as the desk log writes keys.
    ui.lineEdit_readerid->setText(visibleKeyText(r.value(4).toString()));
    readerlists::showRole(shown, ui.comboBox_roleid, r.value(5).toLongLong());
    readerlists::showState(shown, ui.comboBox_state, ms, r.value(6).toLongLong());
    shown.show(ui.dateEdit_reg, r.value(7));
    shown.show(ui.dateEdit_over, r.value(8));
    // Money is shown in one way everywhere: the decimal's own text, two places.
    balance = Decimal::fromValue(r.value(9));
    // A NULL balance is passed as an empty QVariant, so the field shows blank rather than 0.00.
    shown.show(ui.numberEntry_balance, balance ? QVariant(balance->toString(2)) : QVariant());
    // A return of 1 is taken to mean a photo was put on the label; it is then scaled once to
    // 122×139 with its aspect kept, instead of being stretched to fill.
    if (guf_DbControl::guf_getreader_Photo(nullptr, ls_readerID, ui.label_ReaderPhoto, ms) == 1) {
        ui.label_ReaderPhoto->setScaledContents(false);
        ui.label_ReaderPhoto->setFixedSize(122, 139);
        const QPixmap p = ui.label_ReaderPhoto->pixmap();
        if (!p.isNull())
            ui.label_ReaderPhoto->setPixmap(p.scaled(122, 139, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // Uses the role the combo now shows, so it depends on showRole having selected it; the default
    // of 90 stays only if the row is never loaded.
    OverDays = int(ReaderStore::membershipDays(ms, ui.comboBox_roleid->currentData().toLongLong()));
    OverDate = StoredValues::shownDate(ui.dateEdit_over);
    return true;
}

// Both names are the combos' shown text, so callers decide by name; LossCard's colour and state
// checks use stateName.
QString w_inbox_Reader::stateName() const { return ui.comboBox_state->currentText(); }
QString w_inbox_Reader::roleName() const { return ui.comboBox_roleid->currentText(); }

// The close label acts like a button: a press highlights it and a release clears the highlight and
// rejects the host. Both events are consumed, and other events go to the base filter.
bool w_inbox_Reader::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui.label_close) {
        if (event->type() == QEvent::MouseButtonPress) {
            ui.label_close->setStyleSheet(QStringLiteral("background-color: rgb(224, 219, 252);"));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            ui.label_close->setStyleSheet(QString());
            if (Parent_Win)
                Parent_Win->reject();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the frame ---------------------------------------------------------------------

w_inbox_reader_Frame::w_inbox_reader_Frame(const QString &id, w_MainContext *ctx, QWidget *opener)
    : QDialog(opener), Parent_Win(opener), mainParent(ctx), readerID(id) {
    // With no context, m_ms stays null and m_loginUserName stays empty.
    if (mainParent) {
        m_ms = mainParent->mainMs();
        m_loginUserName = mainParent->loginUserName;
    }
}

// A subclass calls this after its own ui.setupUi(), since it needs the form's layout and buttons;
// creating the panel here is what triggers the database load.
void w_inbox_reader_Frame::setupFrame(QVBoxLayout *verticalLayout_main, QPushButton *cancel, QPushButton *ok,
                                      const QString &windowTitle, const QString &panelTitle,
                                      const QString &sectionName) {
    win_inbox_reader = new w_inbox_Reader(readerID, mainParent, this);
    verticalLayout_main->addWidget(win_inbox_reader);
    guf_function::set_Qss_UI(this, QStringLiteral(":/resqss/themes/style01_light_Dialog.qss"));
    setFixedSize(653, 452);
    fitFixedSizeWhenShown(this);
    setWindowTitle(windowTitle);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    win_inbox_reader->ui.label_title->setText(panelTitle);
    // A "读者" prefix is dropped from the title, e.g. "读者续期" becomes "正在续期，请稍候...".
    m_busyText = QStringLiteral("正在")
                 + (panelTitle.startsWith(QStringLiteral("读者")) ? panelTitle.mid(2) : panelTitle)
                 + QStringLiteral("，请稍候...");
    win_inbox_reader->ui.label_msg->setText(sectionName);
    // Only OK is the default, so Enter confirms and never cancels.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    ok->setAutoDefault(true);
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The guard and notice are scoped to the lambda, so both end when uf_OKClicked returns or
    // throws. Exceptions are logged here so none escapes into Qt's signal dispatch.
    connect(ok, &QPushButton::clicked, this, [this] {
        const BusyInputGuard oneAction;
        // Work that keeps the clerk waiting shows what it does; the notice
        // steps aside for the dialog's boxes and ends with the work.
        const SlowWorkNotice notice(m_busyText);
        try {
            uf_OKClicked();
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("uf_OKClicked"), e);
        }
    });
}

// `modified` is set before onSaved runs, so the opener already sees the dialog as modified.
void w_inbox_reader_Frame::saved() {
    modified = true;
    dialogseam::tellSaved(onSaved);
}

bool w_inbox_reader_Frame::normalStateOk(const QString &operationName) {
    if (const auto refusal = reader_account::normalStateRefusal(win_inbox_reader->stateName(), operationName)) {
        refuse(*refusal);
        return false;
    }
    return true;
}

// Refusals default to a critical box; pass information=true for an information box.
void w_inbox_reader_Frame::refuse(const QString &text, bool information) {
    msgBox(QStringLiteral("提示"), text, QMessageBox::Ok, QMessageBox::Ok,
           information ? QMessageBox::Information : QMessageBox::Critical);
}

void w_inbox_reader_Frame::success(const QString &text) {
    msgBox(QStringLiteral("提示"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information);
}

void w_inbox_reader_Frame::failure(const QString &text) {
    msgBox(QStringLiteral("警告"), text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

// Always logs the error, then shows exactly one message: the lock-conflict text, the checked
// not-done text after a lost commit, or the plain failure text.
void w_inbox_reader_Frame::notDone(const QString &failed, const QString &operation,
                                   const reader_account::WriteReport &r) {
    guf_function::logErr(failed, r.error);
    if (r.lockConflict) {
        failure(failed + lockConflictText(QStringLiteral("该读者")));
        return;
    }
    if (r.commitLost) {
        failure(checkedNotDoneText(failed, operation + QStringLiteral("没有完成"), r.error));
        return;
    }
    failure(failed);
}

QString w_inbox_reader_Frame::unconfirmedText(const QString &operation, const QString &check,
                                              const reader_account::WriteReport &r) {
    // The :: qualifier reaches the free function of the same name; without it this member would
    // call itself.
    return ::unconfirmedText(operation, check, r.error);
}

void w_inbox_reader_Frame::unconfirmedEnd(const QString &operation, const QString &check,
                                          const reader_account::WriteReport &r) {
    const QString text = unconfirmedText(operation, check, r);
    guf_function::logErr(operation + QStringLiteral("结果未确认"), r.error);
    unconfirmed = true;
    dialogseam::tellUnconfirmed(onUnconfirmed, text);
    // The box is modal, so the dialog closes only after the clerk dismisses it.
    failure(text);
    reject();
}

// Because the window is frameless, a left press directly on the title strip or title label starts
// a system move. Presses on other children fall through to QDialog, and so does a press made
// before a window handle exists.
void w_inbox_reader_Frame::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && win_inbox_reader) {
        QWidget *target = childAt(event->position().toPoint());
        if ((target == win_inbox_reader->ui.frame_win_title || target == win_inbox_reader->ui.label_title)
            && windowHandle()) {
            windowHandle()->startSystemMove();
            return;
        }
    }
    QDialog::mousePressEvent(event);
}
