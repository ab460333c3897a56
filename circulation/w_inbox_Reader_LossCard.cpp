/*
 * Changes a reader's card state to the status passed in, using wording that reader_account gives
 * for that status. A status outside 0 to 2 is treated as 0. The panel's shown state name colours
 * the message and is first checked against the transition rule. The write may still be refused on
 * the stored state, finish, stay unconfirmed or fail.
 */
#include "circulation/w_inbox_Reader_LossCard.h"

#include "circulation/reader_account.h"
#include "commonpack/guf_def.h"

w_inbox_reader_LossCard::w_inbox_reader_LossCard(int status, const QString &id, w_MainContext *ctx, QWidget *opener)
    : w_inbox_reader_Frame(id, ctx, opener), readerStatus(status >= 0 && status <= 2 ? status : 0) {
    ui.setupUi(this);
    setupFrame(ui.verticalLayout_main, ui.pushButton, ui.pushButton_ok, QStringLiteral("读者操作"),
               reader_account::statePanelTitle(readerStatus), QStringLiteral("状态信息"));
    ui.pushButton_ok->setText(reader_account::stateOkCaption(readerStatus));
    const QString state = win_inbox_reader->stateName();
    ui.label_StatusMsg->setText(QStringLiteral("读者当前处于") + state + QStringLiteral("状态"));
    // Green by default, red for "停用", amber for "挂失".
    QString colour = QStringLiteral("green");
    if (state == QStringLiteral("停用"))
        colour = QStringLiteral("red");
    else if (state == QStringLiteral("挂失"))
        colour = QStringLiteral("rgb(215, 156, 29)");
    ui.label_StatusMsg->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

void w_inbox_reader_LossCard::uf_OKClicked() {
    if (!win_inbox_reader->loaded)
        return;
    // Checked against the state name shown on the panel, before any write is attempted.
    if (const auto refusal = reader_account::stateTransitionRefusal(readerStatus, win_inbox_reader->stateName())) {
        refuse(*refusal);
        return;
    }
    if (uf_ModifyInfo())
        accept();
}

bool w_inbox_reader_LossCard::uf_ModifyInfo() {
    const QString op = reader_account::stateOperationName(readerStatus);
    const reader_account::Write w = reader_account::setState(m_ms.get(), readerID, readerStatus);
    switch (w.result) {
    case reader_account::WriteResult::Done:
        // Keeps the state name replaced, as read by the write itself, for done and unconfirmed
        // results.
        replacedState = w.beforeName;
        saved();
        success(QStringLiteral("读者") + op + QStringLiteral("成功！"));
        return true;
    case reader_account::WriteResult::Refused:
        // The state stored (another desk changed it after the panel read
        // it) does not allow the change: the rule's own words.
        refuse(w.refusal);
        return false;
    case reader_account::WriteResult::Unconfirmed:
        replacedState = w.beforeName;
        unconfirmedEnd(QStringLiteral("读者") + op, QStringLiteral("请查看该读者的状态后再操作！"), w);
        return false;
    default:
        notDone(QStringLiteral("读者") + op + QStringLiteral("失败！"), QStringLiteral("读者") + op, w);
        return false;
    }
}
