#pragma once
// The login dialog: user name, password and working location; remembers the
// login and can log in by itself shortly after it opens.
#include <QDialog>
#include <QTimer>

#include "ui_w_login.h"

class w_login : public QDialog {
    Q_OBJECT
public:
    explicit w_login(bool lb_LoginType = true);

    bool loginFlag = false;
    QString loginUserName;
    QString CurrentGcdID;      // the working location's name

    Ui_Dialog ui;
    QTimer autoLoginTimer;
    bool inputChanged = false;

    void uf_GetGcdList();
    void set_current_item(const QVariant &gcdId);
    bool login();

public slots:
    void accept() override;
    void reject() override;
    void uf_changeconfig();
    void uf_StateChanged();

private:
    bool m_firstLogin;
};
