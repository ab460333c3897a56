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

    // The shared state of pages and dialogs (database object, login user,
    // captions, dictionaries, web-service and outside-catalogue settings, the
    // page members) lives in w_MainContext.
    int main_ms_count = 0;   // short connections held open by the menu (0 or 1)

    // Non-zero when the window could not be built (the program then ends with
    // this code), or when the program was asked to end from inside it.
    int startupFailure = 0;
    bool exitRequested = false;
    int exitCode = 0;

    // Every page member above, in the order of closing.
    QList<QPointer<QWidget> *> pageMembers();
    void prepare_all_child_windows();
    // Closes and forgets every page. The pages' database object (by default
    // the one in use) lives on until the last of them has been destroyed.
    void close_all_child_windows(const std::shared_ptr<MSSQL> &pagesDatabase = nullptr);
    void uf_GetAllSettings();
    void getAll_virtualFieldsName(DbCursor *db_Cursor, MSSQL *mainParent_main_ms);
    void setStatusText(const QString &locationName, const QString &userName);

    // What pages and dialogs call on the main window.
    void context_getAll_virtualFieldsName(DbCursor *cursor, MSSQL *ms) override { getAll_virtualFieldsName(cursor, ms); }
    // Runs the collection-classification settings dialog (w_main_menu.cpp).
    bool context_runCollectionClassDialog(QWidget *opener) override;
    void context_showStatusMessage(const QString &text, int ms) override;

    // Settings helpers (plain functions of the settings map).
    static bool completeSettings(QVariantMap &config);
    static QString opacBaseAddress(const QVariantMap &config, const QString &defaultAddress);
    static QString statusText(const QString &locationName, const QString &userName, const QDateTime &when);
    // The size the window opens with: the designed size where the screen's
    // free area (panels left out, and room for the window frame's title bar
    // of titleBar pixels) allows, else as much of it as that area holds.
    static QSize openingSize(const QSize &designed, const QRect &available, int titleBar);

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
