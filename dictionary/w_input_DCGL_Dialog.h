#pragma once
// Adds (open type 1) or modifies (open type 2) one collection classification.
#include "ui_w_input_DCGL_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QVariant>
#include <memory>

class MSSQL;

class w_input_DCGL_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext); Parent: the opener, without
    // which only the form is built.
    w_input_DCGL_Dialog(int openType = 1, const QVariant &DcglID = QVariant(), QWidget *mainParent = nullptr,
                        QWidget *Parent = nullptr, bool closeAfterInsertNewReader = false);

    Ui_w_input_DCGL_DialogClass ui;
    int openType = 1;
    QVariant DcglID;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    bool closeAfterInsertNewReader = false;
    bool modified = false;

public slots:
    bool uf_OKClicked();

public:
    void uf_GetValue(MSSQL *mainParent_main_ms, const QVariant &id);
    bool uf_InsertInfo();
    bool uf_ModifyInfo();
    void uf_ClearInfo();

private:
    // Name and remark as stored, written back where the clerk left them.
    QVariantList rowValues() const;
    std::shared_ptr<MSSQL> m_ms;
    StoredValues m_stored;
};
