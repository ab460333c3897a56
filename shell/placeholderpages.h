#pragma once
// Stand-ins for the pages of later modules, shown in the page area until the
// real page is wired into the menu table (w_main_menu.cpp).
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// An empty list page. It offers the pager hook that the menu calls on a revisit
// so that the menu's code is the same for the real pages.
class ShellPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit ShellPlaceholderPage(QWidget *parent) : QWidget(parent) {}

    struct Pager {
        int refreshCount = 0;
        void Pagelist_Rowcount_Refresh() { ++refreshCount; }
    };
    Pager pager;
    Pager *win_PageListBase = &pager;
};

// An empty circulation desk with the members that the menu sets per mode.
class ShellDeskPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit ShellDeskPlaceholder(QWidget *parent);

    QString CirculationTitle;
    void show_readerFrame(bool showway);

    struct Ui {
        QFrame *frame_rd = nullptr;
        QFrame *frame_ctl_reader = nullptr;
        QFrame *frame_ctl_book = nullptr;
        QLabel *label_CirculationTitle = nullptr;
        QPushButton *pushButton_Circulation = nullptr;
        QCheckBox *checkBox_lb_ShowMsg_WithPayment = nullptr;
        QCheckBox *checkBox_lb_ShowMsg_OverTime = nullptr;
        QLineEdit *lineEdit_barCodeIpt = nullptr;
        QLineEdit *lineEdit_ReaderID = nullptr;
        QComboBox *comboBox_kind = nullptr;
    } ui;
};
