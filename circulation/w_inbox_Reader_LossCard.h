#pragma once
// Reader state: enable (0), stop (1) or report the card lost (2).
#include "circulation/w_inbox_Reader.h"
#include "ui_w_inbox_Reader_LossCard_Dialog.h"

class w_inbox_reader_LossCard : public w_inbox_reader_Frame {
    Q_OBJECT
public:
    w_inbox_reader_LossCard(int readerStatus, const QString &readerID, w_MainContext *mainParent, QWidget *opener);
    Ui_w_inbox_Reader_LossCard_Dialog ui;
    int readerStatus = 0;
    // Once saved (or unconfirmed): the state the write replaced, as stored,
    // by the name the panel gives it.
    QString replacedState;

public slots:
    void uf_OKClicked() override;
    bool uf_ModifyInfo();
};
