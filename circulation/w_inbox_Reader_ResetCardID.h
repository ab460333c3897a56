#pragma once
// Card replacement: the reader gets a new card number; loans, reservations,
// log, photo and both payment journals follow it.
#include "circulation/w_inbox_Reader.h"
#include "ui_w_inbox_Reader_ResetCardID_Dialog.h"

class w_inbox_reader_ResetCardID : public w_inbox_reader_Frame {
    Q_OBJECT
public:
    w_inbox_reader_ResetCardID(const QString &readerID, w_MainContext *mainParent, QWidget *opener);
    Ui_w_inbox_Reader_ResetCardID_Dialog ui;
    QString writtenId;   // once saved: the new card number as written

public slots:
    void auto_upper(const QString &text);
    void uf_OKClicked() override;
    bool uf_ModifyInfo();

private:
    void backToField();
};
