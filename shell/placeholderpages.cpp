#include "shell/placeholderpages.h"

#include <QVBoxLayout>

ShellDeskPlaceholder::ShellDeskPlaceholder(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    ui.label_CirculationTitle = new QLabel(this);
    ui.label_CirculationTitle->setObjectName(QStringLiteral("label_CirculationTitle"));
    ui.frame_rd = new QFrame(this);
    ui.frame_rd->setObjectName(QStringLiteral("frame_rd"));
    auto *rdLayout = new QVBoxLayout(ui.frame_rd);
    ui.lineEdit_ReaderID = new QLineEdit(ui.frame_rd);
    ui.lineEdit_ReaderID->setObjectName(QStringLiteral("lineEdit_ReaderID"));
    rdLayout->addWidget(ui.lineEdit_ReaderID);
    ui.frame_ctl_book = new QFrame(this);
    ui.frame_ctl_book->setObjectName(QStringLiteral("frame_ctl_book"));
    auto *bookLayout = new QHBoxLayout(ui.frame_ctl_book);
    ui.comboBox_kind = new QComboBox(ui.frame_ctl_book);
    ui.comboBox_kind->setObjectName(QStringLiteral("comboBox_kind"));
    // The kind box is created and laid out but starts hidden.
    ui.comboBox_kind->hide();
    ui.lineEdit_barCodeIpt = new QLineEdit(ui.frame_ctl_book);
    ui.lineEdit_barCodeIpt->setObjectName(QStringLiteral("lineEdit_barCodeIpt"));
    ui.pushButton_Circulation = new QPushButton(ui.frame_ctl_book);
    ui.pushButton_Circulation->setObjectName(QStringLiteral("pushButton_Circulation"));
    bookLayout->addWidget(ui.comboBox_kind);
    bookLayout->addWidget(ui.lineEdit_barCodeIpt);
    bookLayout->addWidget(ui.pushButton_Circulation);
    ui.frame_ctl_reader = new QFrame(this);
    ui.frame_ctl_reader->setObjectName(QStringLiteral("frame_ctl_reader"));
    // The two check boxes sit directly on the page, outside any frame, so switching frames never
    // hides them.
    ui.checkBox_lb_ShowMsg_WithPayment = new QCheckBox(this);
    ui.checkBox_lb_ShowMsg_OverTime = new QCheckBox(this);
    layout->addWidget(ui.label_CirculationTitle);
    layout->addWidget(ui.frame_rd);
    layout->addWidget(ui.frame_ctl_book);
    layout->addWidget(ui.frame_ctl_reader);
    layout->addWidget(ui.checkBox_lb_ShowMsg_WithPayment);
    layout->addWidget(ui.checkBox_lb_ShowMsg_OverTime);
    layout->addStretch();
}

void ShellDeskPlaceholder::show_readerFrame(bool showway) {
    // The two frames are set opposite ways: true shows the reader frame and hides the book
    // controls, false the reverse.
    ui.frame_ctl_reader->setVisible(showway);
    ui.frame_ctl_book->setVisible(!showway);
}
