#pragma once
// Membership extension: a new expiry by periods of the reader's role or a date
// chosen freely.
#include "circulation/w_inbox_Reader.h"
#include "ui_w_inbox_Reader_AddDays_Dialog.h"

class w_inbox_reader_AddDays : public w_inbox_reader_Frame {
    Q_OBJECT
public:
    w_inbox_reader_AddDays(const QString &readerID, w_MainContext *mainParent, QWidget *opener);
    Ui_w_inbox_Reader_AddDays_Dialog ui;
    // Once saved (or unconfirmed): the expiry written, and the one it
    // replaced as stored (null when none was).
    QDate writtenExpiry;
    QDate replacedExpiry;

public slots:
    void uf_RadioButtonClicked();
    // Period mode: the proposal for the count typed.
    void proposeForCount();
    void uf_OKClicked() override;
    bool uf_ModifyInfo();
};
