#pragma once
// The classification settings: the caption of the classification field
// (through the caption dialog, caption table 102) and the per-computer switch
// BookCollection/DCGL_COPY (new copies inherit an existing copy's classification).
#include "ui_w_setini_dcgl_Dialog.h"
#include "widgets/w_FramelessDialog.h"

class w_setini_dcgl_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext); Parent: the opener, without
    // which only the form is built.
    explicit w_setini_dcgl_Dialog(QWidget *mainParent = nullptr, QWidget *Parent = nullptr);

    Ui_w_setini_dcgl_DialogClass ui;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    // Set once the field caption was changed through the link.
    bool modified = false;

public slots:
    void uf_OKClicked();

public:
    // Runs on a mouse release over the link (or Space / Enter on it).
    void on_label_setCaption();
    void uf_GetValue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCaptionLink();
};
