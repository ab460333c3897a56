#pragma once
// Adds (open type 1) or modifies (open type 2) one collection location.
#include "ui_w_input_GcdInfo_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QVariant>
#include <memory>
#include <optional>

class MSSQL;

class w_input_GcdInfo_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext); Parent: the opener, without
    // which only the form is built.
    w_input_GcdInfo_Dialog(int openType = 1, const QString &ls_gcdID = QString(), QWidget *mainParent = nullptr,
                           QWidget *Parent = nullptr);

    Ui_w_input_GcdInfo_DialogClass ui;
    int openType = 1;
    QString ls_gcdID;
    QString oldGcdID;
    QWidget *Parent_Win = nullptr;
    QWidget *mainParent = nullptr;
    bool modified = false;

public slots:
    void uf_OKClicked();

public:
    void uf_GetValue(MSSQL *mainParent_main_ms, const QString &gcdID);
    bool uf_InsertInfo();
    bool uf_ModifyInfo();

private:
    // Is the code taken for the row stored as storedCode (null: a new row)?
    // nullopt after the failure was reported.
    std::optional<bool> codeInUse(const QString &code, const QString &storedCode);
    // The row's values as stored, written back where the clerk left them.
    QVariantList rowValues() const;
    std::shared_ptr<MSSQL> m_ms;
    StoredValues m_stored;
};
