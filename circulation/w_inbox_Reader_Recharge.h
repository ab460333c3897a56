#pragma once
// Recharge (true) or refund (false) of the reader's prepaid balance, with its
// journal row.
#include "circulation/w_inbox_Reader.h"
#include "ui_w_inbox_Reader_Recharge_Dialog.h"

class Decimal;

class w_inbox_reader_Recharge : public w_inbox_reader_Frame {
    Q_OBJECT
public:
    w_inbox_reader_Recharge(bool RechargeMode, const QString &readerID, w_MainContext *mainParent, QWidget *opener);
    Ui_w_inbox_Reader_Recharge_Dialog ui;
    bool RechargeMode = true;
    // Once saved: the amount (positive also for a refund; also once
    // unconfirmed), and the balance before and after as the write found and
    // left it.
    Decimal writtenAmount;
    Decimal balanceBefore;
    Decimal balanceAfter;

    QString operationName() const;

public slots:
    void uf_OKClicked() override;
    bool uf_ModifyInfo(const Decimal &signedAmount);
};
