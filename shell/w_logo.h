#pragma once
// The splash window: shown at start-up while one test connection is made with
// the saved connection settings.
#include <QWidget>

#include "ui_w_logo.h"

class w_logo : public QWidget {
    Q_OBJECT
public:
    w_logo();

    bool lb_connect_suc = false;
    bool lb_connect_finished = false;
    int timer = 0;

    Ui_w_logo ui;

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
