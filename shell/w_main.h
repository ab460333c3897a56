#pragma once
// The main window: title strip, menu tree, page area and status bar; the
// shared context of every page and dialog (database object, login user,
// captions, dictionaries, web-service and outside-catalogue settings).
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

#include "commonpack/connecttype.h"
#include "ui_w_main.h"
#include "widgets/w_maincontext.h"

class QLabel;
class QTreeWidgetItem;

class w_main : public QMainWindow, public w_MainContext {
    Q_OBJECT
public:
    explicit w_main(const QString &loginUserName);
    ~w_main() override;

    Ui_w_main ui;
    QLabel *label_time = nullptr;

    // Database access: the object in use and, in long-connection mode (or for
    // the duration of one menu click), the open connection and a cursor on it.
    std::shared_ptr<MSSQL> main_ms;
    std::shared_ptr<DbConnection> main_connector;
    std::shared_ptr<DbCursor> main_cursor;
    int main_ms_count = 0;   // short connections held open by the menu (0 or 1)

    QString loginUserName;

    // Caption tables and the configurable captions.
    int TB_BOOKINFO_ID = 101;
    int TB_BOOKSTORE_ID = 102;
    int TB_READER_ID = 103;
    QString T_readerName, T_Sex, T_readerIDK, T_Birth, T_Corp, T_ReaderDept, T_Grad, T_Occ,
        T_PostalCode, T_Address, T_readerTele, T_Email, T_Remarks, T_BookExp1, T_BookExp2,
        T_BookExp3, T_BookCollectionDCGL;
    bool Bl_Getvirtualfieldsname = false;

    int bigSizeFont = 13;
    int smallSizeFont = 11;

    bool DCGL_COPY = false;
    int shelfMark_Type = 2;
    // Filled by cataloguing on first need: class number -> class name, and
    // publisher ISBN prefix -> {publisher name, place}.
    std::optional<QMap<QString, QString>> TypeDict;
    std::optional<QMap<QString, QStringList>> PressNameDict;

    QString VARNEK_DEFAULT_WSDL_URL_WEBSERVICE;
    QString gls_WebService_Username;
    QString gls_WebService_Password;
    bool glb_isWebservice_ValidUser = false;
    QString gls_geturl_for_internet_bookinfo;
    bool lb_EnabledLikeSql = false;

    // Pages created by the menu (null until first use); the order is the
    // order of closing.
    QPointer<QWidget> embedded_borrow;
    QPointer<QWidget> embedded_PageListReader;
    QPointer<QWidget> embedded_PageListReaderRole;
    QPointer<QWidget> embedded_PageListUser;
    QPointer<QWidget> embedded_PageListUserRole;
    QPointer<QWidget> embedded_PageListBookInfo;
    QPointer<QWidget> embedded_PageListBookCollection;
    QPointer<QWidget> embedded_PageListDCGL;
    QPointer<QWidget> embedded_PageListGcdInfo;
    QPointer<QWidget> embedded_PageListAnalysisBorrow;
    QPointer<QWidget> embedded_PageListAnalysisBorrowed;
    // Stands in for the password change dialog until that dialog exists.
    QPointer<QWidget> pwdChangePlaceholder;

    // Non-zero when the window could not be built (the program then ends with
    // this code), or when the program was asked to end from inside it.
    int startupFailure = 0;
    bool exitRequested = false;
    int exitCode = 0;

    // Every page member above, in the order of closing.
    QList<QPointer<QWidget> *> pageMembers();
    void prepare_all_child_windows();
    void close_all_child_windows();
    void uf_GetAllSettings();
    void getAll_virtualFieldsName(DbCursor *db_Cursor, MSSQL *mainParent_main_ms);
    void setStatusText(const QString &locationName, const QString &userName);

    // What the shared dialogs use of the main window.
    MSSQL *context_main_ms() override { return main_ms.get(); }
    void context_getAll_virtualFieldsName(DbCursor *cursor, MSSQL *ms) override { getAll_virtualFieldsName(cursor, ms); }
    QString context_T_BookCollectionDCGL() const override { return T_BookCollectionDCGL; }
    // The collection-classification settings dialog comes with its own page;
    // until then nothing is changed.
    bool context_runCollectionClassDialog(QWidget *) override { return false; }

    // Settings helpers (plain functions of the settings map).
    static bool completeSettings(QVariantMap &config);
    static QString opacBaseAddress(const QVariantMap &config, const QString &defaultAddress);
    static QString statusText(const QString &locationName, const QString &userName, const QDateTime &when);

    // Menu leaves (see w_main_menu.cpp).
    void runUserSwitch();
    void runServerChange();
    void runUpdateCheck();
    void finishLoginChange(const QString &locationName, const QString &userName, bool serverChanged);
    void requestProgramExit(int code);

public slots:
    void on_treeWidget_menu_itemClicked(QTreeWidgetItem *item, int column = 0);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenuTree();
    void closeClickConnection();
    void runLeaf(const QString &caption);
    bool m_closeWithoutQuestion = false;
};
