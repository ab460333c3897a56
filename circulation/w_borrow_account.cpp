// The desk's reader-account buttons: each runs its dialog for the reader shown.
// When the dialog's change is committed, before the dialog tells the clerk,
// the desk writes a green "读者操作" row built from what the dialog wrote and
// what it replaced as stored (the amount and the balances, the states, the
// dates, the cards); once the dialog has closed it reloads the reader, as work
// done after the change. A change whose commit went unanswered and whose
// outcome could not be learnt leaves an amber "未确认" row that says what the
// dialog said (what the clerk should check), and the reader is reloaded too.
#include "circulation/w_borrow.h"
#include "circulation/w_inbox_Reader_AddDays.h"
#include "circulation/w_inbox_Reader_LossCard.h"
#include "circulation/w_inbox_Reader_Recharge.h"
#include "circulation/w_inbox_Reader_ResetCardID.h"
#include "circulation/w_inbox_Reader_ResetPwd.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "readers/w_input_reader_Dialog.h"
#include "commonpack/guf_son_cls.h"
#include "widgets/dialogseam.h"

namespace {

const char *const kNoReader = "没有检测到读者信息，请先获取到你需要%1的读者信息！";

QString noReader(const char *what) { return QString::fromUtf8(kNoReader).arg(QString::fromUtf8(what)); }

// "编号为…的读者" with the card as the desk log writes keys (invisible characters named).
QString readerTag(const QString &card) { return QStringLiteral("编号为") + visibleKeyText(card) + QStringLiteral("的读者"); }

template <typename F>
void guarded(const char *where, F f) {
    try {
        f();
    } catch (const std::exception &e) {
        guf_function::logErr(QString::fromUtf8(where), e);
    } catch (...) {
        guf_function::logErr(QString::fromUtf8(where));
    }
}

}  // namespace

void w_borrow::connectAccountButtons() {
    connect(ui.toolButton_renew, &QToolButton::clicked, this, &w_borrow::on_pushButton_renew_clicked);
    connect(ui.toolButton_loss, &QToolButton::clicked, this, &w_borrow::on_pushButton_loss_clicked);
    connect(ui.toolButton_stop, &QToolButton::clicked, this, &w_borrow::on_pushButton_stop_clicked);
    connect(ui.toolButton_enable, &QToolButton::clicked, this, &w_borrow::on_pushButton_enable_clicked);
    connect(ui.toolButton_new, &QToolButton::clicked, this, &w_borrow::on_pushButton_new_clicked);
    connect(ui.toolButton_modi, &QToolButton::clicked, this, &w_borrow::on_pushButton_modi_clicked);
    connect(ui.toolButton_recharge, &QToolButton::clicked, this, &w_borrow::on_pushButton_recharge_clicked);
    connect(ui.toolButton_refund, &QToolButton::clicked, this, &w_borrow::on_pushButton_refund_clicked);
    connect(ui.toolButton_resetPwd, &QToolButton::clicked, this, &w_borrow::on_pushButton_resetPwd_clicked);
    connect(ui.toolButton_resetCardID, &QToolButton::clicked, this, &w_borrow::on_pushButton_resetCardID_clicked);
}

bool w_borrow::needReader(const QString &warning, bool focusReaderId) {
    if (!curr_Readerid.isEmpty())
        return true;
    msgBox(QStringLiteral("警告"), warning, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
    if (focusReaderId) {
        ui.lineEdit_ReaderID->selectAll();
        ui.lineEdit_ReaderID->setFocus();
    }
    return false;
}

void w_borrow::logAccountRow(const QString &card, const QString &note) {
    uf_addOperationLog(true, CirculationTitle, QStringLiteral("读者"), card, note);
}

void w_borrow::logUnconfirmedAccountRow(const QString &card, const QString &note) {
    uf_addUnconfirmedLog(CirculationTitle, QStringLiteral("读者"), card, note);
}

void w_borrow::reloadAfterAccountDialog(bool saved, bool unconfirmed, const QString &card, const QString &done,
                                        bool fetchPhoto) {
    if (saved)
        loadReaderAfterWork(card, done, QStringLiteral("读者"), fetchPhoto);
    else if (unconfirmed)
        loadReaderAfterWork(card, QString(), QStringLiteral("读者"), fetchPhoto);
}

void w_borrow::on_pushButton_renew_clicked() {
    guarded("on_pushButton_renew_clicked", [this] {
        if (!needReader(noReader("续期"), true))
            return;
        const QString id = curr_Readerid;
        w_inbox_reader_AddDays dlg(id, mainParent, this);
        // The expiry before is the one the write replaced, as stored.
        dlg.onSaved = [&] {
            const QString before = dlg.replacedExpiry.isValid()
                                       ? QStringLiteral("续期前的有效期截止日期为")
                                             + dlg.replacedExpiry.toString(QStringLiteral("yyyy-MM-dd"))
                                       : QStringLiteral("续期前没有有效期截止日期");
            logAccountRow(id, readerTag(id) + QStringLiteral("续期成功，") + before
                                  + QStringLiteral("，续期后的有效期截止日期为")
                                  + dlg.writtenExpiry.toString(QStringLiteral("yyyy-MM-dd")));
        };
        dlg.onUnconfirmed = [&](const QString &text) {
            logUnconfirmedAccountRow(id, readerTag(id) + QStringLiteral("续期至")
                                             + dlg.writtenExpiry.toString(QStringLiteral("yyyy-MM-dd"))
                                             + QStringLiteral("：") + text);
        };
        dialogseam::run(&dlg);
        reloadAfterAccountDialog(dlg.modified, dlg.unconfirmed, id, QStringLiteral("读者续期已完成"));
    });
}

void w_borrow::runStateDialog(int mode, const QString &warning, const QString &opName) {
    if (!needReader(warning))
        return;
    const QString id = curr_Readerid;
    w_inbox_reader_LossCard dlg(mode, id, mainParent, this);
    // The state before is the one the write replaced, as stored.
    dlg.onSaved = [&] {
        logAccountRow(id, readerTag(id) + opName + QStringLiteral("成功，") + opName
                              + QStringLiteral("前的读者状态为") + dlg.replacedState
                              + QStringLiteral("，") + opName + QStringLiteral("后的读者状态为")
                              + desk_sql::readerStateText(qint64(dlg.readerStatus)));
    };
    dlg.onUnconfirmed = [&](const QString &text) {
        logUnconfirmedAccountRow(id, readerTag(id) + opName + QStringLiteral("：") + text);
    };
    dialogseam::run(&dlg);
    reloadAfterAccountDialog(dlg.modified, dlg.unconfirmed, id, QStringLiteral("读者") + opName + QStringLiteral("已完成"));
}

void w_borrow::on_pushButton_loss_clicked() {
    guarded("on_pushButton_loss_clicked", [this] { runStateDialog(2, noReader("挂失"), QStringLiteral("挂失")); });
}

void w_borrow::on_pushButton_stop_clicked() {
    guarded("on_pushButton_stop_clicked", [this] { runStateDialog(1, noReader("停用"), QStringLiteral("停用")); });
}

void w_borrow::on_pushButton_enable_clicked() {
    guarded("on_pushButton_enable_clicked", [this] { runStateDialog(0, noReader("启用"), QStringLiteral("启用")); });
}

// Registration needs no reader shown: the new reader replaces whichever was
// shown, photo included. A save whose outcome could not be learnt leaves its
// unconfirmed row under the card it wrote, and the desk then looks that card
// up: the reader is shown when he stands, and his absence is told when not.
void w_borrow::on_pushButton_new_clicked() {
    guarded("on_pushButton_new_clicked", [this] {
        w_input_reader_Dialog dlg(1, QString(), dynamic_cast<QWidget *>(mainParent), this, true);
        dlg.onSaved = [&] { logAccountRow(dlg.savedCard, readerTag(dlg.savedCard) + QStringLiteral("新增成功！")); };
        dlg.onUnconfirmed = [&](const QString &text) {
            logUnconfirmedAccountRow(dlg.unconfirmedCard,
                                     readerTag(dlg.unconfirmedCard) + QStringLiteral("新增：") + text);
        };
        dialogseam::run(&dlg);
        reloadAfterAccountDialog(dlg.modified, dlg.unconfirmed, dlg.modified ? dlg.savedCard : dlg.unconfirmedCard,
                                 QStringLiteral("读者新增已完成"), true);
    });
}

void w_borrow::on_pushButton_modi_clicked() {
    guarded("on_pushButton_modi_clicked", [this] {
        if (!needReader(noReader("修改")))
            return;
        const QString id = curr_Readerid;
        w_input_reader_Dialog dlg(2, id, dynamic_cast<QWidget *>(mainParent), this);
        dlg.onSaved = [&] { logAccountRow(id, readerTag(id) + QStringLiteral("修改成功！")); };
        dlg.onUnconfirmed = [&](const QString &text) {
            logUnconfirmedAccountRow(id, readerTag(id) + QStringLiteral("修改：") + text);
        };
        dialogseam::run(&dlg);
        reloadAfterAccountDialog(dlg.modified, dlg.unconfirmed, id, QStringLiteral("读者修改已完成"), true);
    });
}

void w_borrow::runMoneyDialog(bool recharge) {
    if (!needReader(noReader(recharge ? "充值" : "退款")))
        return;
    const QString id = curr_Readerid;
    const QString op = recharge ? QStringLiteral("充值") : QStringLiteral("退款");
    w_inbox_reader_Recharge dlg(recharge, id, mainParent, this);
    // The amounts as the write found and left them: the balance before is
    // the one it changed, the balance after the one it wrote.
    dlg.onSaved = [&] {
        logAccountRow(id, readerTag(id) + op + QStringLiteral("成功！") + op + QStringLiteral("了")
                              + dlg.writtenAmount.toString(2) + QStringLiteral("元，") + op
                              + QStringLiteral("前余额为") + dlg.balanceBefore.toString(2) + QStringLiteral("元，")
                              + op + QStringLiteral("后余额为") + dlg.balanceAfter.toString(2)
                              + QStringLiteral("元！"));
    };
    dlg.onUnconfirmed = [&](const QString &text) {
        logUnconfirmedAccountRow(id, readerTag(id) + op + dlg.writtenAmount.toString(2) + QStringLiteral("元：") + text);
    };
    dialogseam::run(&dlg);
    reloadAfterAccountDialog(dlg.modified, dlg.unconfirmed, id, QStringLiteral("读者") + op + QStringLiteral("已完成"));
}

void w_borrow::on_pushButton_recharge_clicked() {
    guarded("on_pushButton_recharge_clicked", [this] { runMoneyDialog(true); });
}

void w_borrow::on_pushButton_refund_clicked() {
    guarded("on_pushButton_refund_clicked", [this] { runMoneyDialog(false); });
}

void w_borrow::on_pushButton_resetPwd_clicked() {
    guarded("on_pushButton_resetPwd_clicked", [this] {
        if (!needReader(noReader("重置密码")))
            return;
        const QString id = curr_Readerid;
        w_inbox_reader_ResetPwd dlg(id, mainParent, this);
        dlg.onSaved = [&] { logAccountRow(id, readerTag(id) + QStringLiteral("重置密码成功！")); };
        dlg.onUnconfirmed = [&](const QString &text) {
            logUnconfirmedAccountRow(id, readerTag(id) + QStringLiteral("重置密码：") + text);
        };
        dialogseam::run(&dlg);
        reloadAfterAccountDialog(dlg.modified, dlg.unconfirmed, id, QStringLiteral("读者重置密码已完成"));
    });
}

void w_borrow::on_pushButton_resetCardID_clicked() {
    guarded("on_pushButton_resetCardID_clicked", [this] {
        if (!needReader(noReader("补换卡")))
            return;
        const QString oldId = curr_Readerid;
        w_inbox_reader_ResetCardID dlg(oldId, mainParent, this);
        dlg.onSaved = [&] {
            const QString newId = dlg.writtenId;
            logAccountRow(newId, readerTag(newId) + QStringLiteral("补换卡成功！")
                                     + QStringLiteral("补换卡前的读者编号为[") + visibleKeyText(oldId)
                                     + QStringLiteral("]，补换卡后的读者编号为[") + visibleKeyText(newId)
                                     + QStringLiteral("]"));
        };
        // Unconfirmed: the row stands under the card shown, and names the new one.
        dlg.onUnconfirmed = [&](const QString &text) {
            logUnconfirmedAccountRow(oldId, readerTag(oldId) + QStringLiteral("补换卡为[") + visibleKeyText(dlg.writtenId)
                                                + QStringLiteral("]：") + text);
        };
        dialogseam::run(&dlg);
        reloadAfterAccountDialog(dlg.modified, dlg.unconfirmed, dlg.modified ? dlg.writtenId : oldId,
                                 QStringLiteral("读者补换卡已完成"));
    });
}
