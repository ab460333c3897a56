#pragma once
// Reader password reset: the typed password, or the default one when the
// field is empty, stored in its one-way form.
#include "circulation/w_inbox_Reader.h"
#include "ui_w_inbox_Reader_ResetPwd_Dialog.h"

class w_inbox_reader_ResetPwd : public w_inbox_reader_Frame {
    Q_OBJECT
public:
    w_inbox_reader_ResetPwd(const QString &readerID, w_MainContext *mainParent, QWidget *opener);
    Ui_w_inbox_Reader_ResetPwd_Dialog ui;

public slots:
    void uf_OKClicked() override;
    bool uf_ModifyInfo(const QString &password);

private:
    QString m_defaultPassword;
};
