/*
 * Runs a recharge or a refund of one reader's prepaid balance from a dialog whose labels and
 * button text follow the mode. The constructor sets the amount field's bounds and, for a refund,
 * presets the known balance. uf_OKClicked checks the panel's state and the typed amount, then
 * passes uf_ModifyInfo a signed amount: positive for a recharge, negative for a refund.
 * uf_ModifyInfo hands that amount to reader_account::changeBalance and branches on its result.
 * After a successful or unconfirmed write, the positive amount stays in writtenAmount for the
 * opener to read.
 */
#include "circulation/w_inbox_Reader_Recharge.h"

#include "circulation/reader_account.h"
#include "commonpack/columnlengths.h"
#include "commonpack/decimal.h"
#include "commonpack/guf_def.h"
#include "widgets/entryfield.h"

namespace {

// The amount field takes up to 99999.99 yuan, two places.
const Decimal kMaxAmount = Decimal::fromParts(9999999, 2);

}  // namespace

w_inbox_reader_Recharge::w_inbox_reader_Recharge(bool mode, const QString &id, w_MainContext *ctx, QWidget *opener)
    : w_inbox_reader_Frame(id, ctx, opener), RechargeMode(mode) {
    ui.setupUi(this);
    setupFrame(ui.verticalLayout_main, ui.pushButton, ui.pushButton_ok, QStringLiteral("读者操作"),
               mode ? QStringLiteral("读者充值") : QStringLiteral("读者退款"),
               mode ? QStringLiteral("充值信息") : QStringLiteral("退款信息"));
    ui.label_StatusMsg->setText(mode ? QStringLiteral("充值金额：") : QStringLiteral("退款金额："));
    ui.label->setText(mode ? QStringLiteral("充值备注：") : QStringLiteral("退款备注："));
    ui.pushButton_ok->setText(mode ? QStringLiteral("充值") : QStringLiteral("退款"));
    ui.numberEntry_amount->setRule({mode ? QStringLiteral("充值金额") : QStringLiteral("退款金额"), QStringLiteral("元"),
                                     2, std::nullopt, kMaxAmount});
    // Refund: the whole balance, as far as the field takes it.
    Decimal preset = Decimal::fromParts(0, 2);
    // A refund starts at the balance the panel loaded, capped at the field's limit: a balance of
    // 120000.00 presets 99999.99. An unknown or negative balance leaves 0.00.
    if (!mode && win_inbox_reader->balance && !win_inbox_reader->balance->isNegative())
        preset = std::min(*win_inbox_reader->balance, kMaxAmount);
    ui.numberEntry_amount->setValue(preset);
    limitEntry(ui.lineEdit_remark, Columns::tb_account_manage::remarks, m_ms.get());
    ui.numberEntry_amount->setFocus();
    ui.numberEntry_amount->selectAll();
}

QString w_inbox_reader_Recharge::operationName() const {
    return RechargeMode ? QStringLiteral("读者充值") : QStringLiteral("读者退款");
}

void w_inbox_reader_Recharge::uf_OKClicked() {
    // Returns without any message while no reader is loaded.
    if (!win_inbox_reader->loaded)
        return;
    if (!normalStateOk(operationName()))
        return;
    // The amount exactly as typed, or a refusal naming the field and its
    // limit: nothing is cut to fit.
    auto back = [this](const QString &text) {
        refuse(text);
        ui.numberEntry_amount->setFocus();
        ui.numberEntry_amount->selectAll();
    };
    const NumberEntry::Reading typed = ui.numberEntry_amount->read();
    if (!typed.ok) {
        back(typed.message);
        return;
    }
    // Rounded to two places before the checks, so the amount that is compared and written is the
    // rounded one.
    const Decimal amount = typed.number.value_or(Decimal()).rounded(2);
    // An unknown balance counts as 0.00, so every refund is then refused by the balance check
    // below.
    const Decimal balance = win_inbox_reader->balance.value_or(Decimal::fromParts(0, 2));
    if (amount.isZero() || amount.isNegative()) {
        back(RechargeMode ? QStringLiteral("充值金额必须是大于0的正数！") : QStringLiteral("退款金额必须是大于0的正数！"));
        return;
    }
    // Only a refund is bounded by the loaded balance: with 30.00 on the account, 30.00 passes and
    // 30.01 is refused. A recharge has no such check here.
    if (!RechargeMode && amount > balance) {
        back(QStringLiteral("退款金额不能大于当前余额！"));
        return;
    }
    // The dialog closes only when the write reports success; every other outcome leaves it open.
    if (uf_ModifyInfo(RechargeMode ? amount : -amount))
        accept();
}

// The Overdrawn case repeats the refusal from uf_OKClicked, because that check used the balance
// the panel loaded and here changeBalance reports the outcome itself.
bool w_inbox_reader_Recharge::uf_ModifyInfo(const Decimal &signedAmount) {
    const QString op = operationName();
    const reader_account::MoneyWrite w = reader_account::changeBalance(
        m_ms.get(), readerID, signedAmount, op, ui.lineEdit_remark->text(), m_loginUserName);
    switch (w.result) {
    case reader_account::MoneyResult::Done:
        // What was written, for the opener's log: the amount in the
        // decimal's own text, two places, and the balance it made.
        ui.numberEntry_amount->setValue(signedAmount.isNegative() ? -signedAmount : signedAmount);
        writtenAmount = signedAmount.isNegative() ? -signedAmount : signedAmount;
        balanceBefore = w.balanceBefore;
        balanceAfter = w.balanceAfter;
        saved();
        success(op + QStringLiteral("成功！"));
        return true;
    case reader_account::MoneyResult::Overdrawn:
        refuse(QStringLiteral("退款金额不能大于当前余额！"));
        ui.numberEntry_amount->setFocus();
        ui.numberEntry_amount->selectAll();
        return false;
    case reader_account::MoneyResult::Unconfirmed:
        // The amount is recorded before unconfirmedEnd, so the opener can still read what was
        // attempted.
        writtenAmount = signedAmount.isNegative() ? -signedAmount : signedAmount;
        unconfirmedEnd(op, QStringLiteral("请查看该读者的余额和充值记录后再操作！"), w);
        return false;
    case reader_account::MoneyResult::Failed:
        break;
    }
    // Reached only from the Failed case.
    notDone(op + QStringLiteral("失败！"), op, w);
    return false;
}
