#pragma once
// The connection dialog: enter, test and save the connection to the library
// database; optionally create the database first; upgrade and seed it after
// saving.
#include <QDialog>

#include "ui_w_conn.h"

class w_conn : public QDialog {
    Q_OBJECT
public:
    w_conn();

    bool lb_connect_suc = false;
    QString SqlServerCreateFileSourcePath;
    QString MySqlCreateFileSourcePath;
    QString MySqlLowVersionCreateFileSourcePath;

    Ui_w_conn ui;

    bool uf_create_sqlserverdb();
    bool uf_create_mysqldb();
    void uf_Update_dataBase();

    static QStringList versionItems(const QString &dbType);
    static QString defaultVersion(const QString &dbType);

public slots:
    void accept() override;
    void reject() override;
    void uf_set_create_dbPrepare(int state);
    void uf_dbtype_changed(int index);
    void uf_set_test_constr();
    void uf_show_msg();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool createDatabase();
    void fitToFont();
    void loadSection(const QVariantMap &config, const QString &dbType, bool onlyNonEmpty,
                     bool withPassword);
};
