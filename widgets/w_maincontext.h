#pragma once
// The main window as every page and dialog sees it: the shared state they read
// (and, where said, write) and the few services they call. The main window
// (shell/w_main) is the one implementation; pages and dialogs below the shell
// reach it only through this header, with w_MainContext::of(widget).
//
// Lifetime of the database object: `main_ms` is built anew when the user is
// switched or the server changed. A page or dialog uses the object that was
// current when it was built: it keeps its own copy of the shared pointer
// (mainMs()) and never a bare pointer beyond one call. The main window closes
// every page before it replaces the object, and keeps the old object alive
// until the last page built on it has been destroyed.
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class DbConnection;
class DbCursor;
class MSSQL;

// The circulation desk's operation log, as other windows write to it (the
// account buttons, the reader-loans dialog, a return from the current-loans
// list). One row goes on top: 结果 "成功" (green) or "失败" (red), 时间 the
// client's time, 操作类别 `operation`, 资料类型 `kindText`, 资料编号 `barcode`,
// 管理员 the login user, 备注 `note` (also the cell's tool tip).
class w_DeskLog {
public:
    virtual ~w_DeskLog() = default;
    virtual void uf_addOperationLog(bool success, const QString &operation, const QString &kindText,
                                    const QString &barcode, const QString &note) = 0;
    // A row for an action whose outcome could not be learnt: "未确认",
    // neither success nor failure.
    virtual void uf_addUnconfirmedLog(const QString &operation, const QString &kindText, const QString &barcode,
                                      const QString &note) = 0;
    // A row for a scan that the input guard dropped: "失败" (red), stamped
    // with the moment the scan came (`came`), not when the row is written.
    virtual void uf_addDroppedScanLog(const QString &operation, const QString &kindText, const QString &code,
                                      const QString &note, const QDateTime &came) = 0;
};

// A list page whose column captions follow the configurable captions (the
// reader list: the reader dialog calls it after the captions were changed).
class w_CaptionedPage {
public:
    virtual ~w_CaptionedPage() = default;
    virtual void ResetColumnCaption() = 0;
};

class w_MainContext {
public:
    virtual ~w_MainContext() = default;

    // The context of a page or dialog: the widget itself or its nearest
    // ancestor that is the main window; null when there is none (a dialog
    // run on its own in a test gets its context passed explicitly).
    static w_MainContext *of(QWidget *w) {
        for (; w; w = w->parentWidget())
            if (auto *ctx = dynamic_cast<w_MainContext *>(w))
                return ctx;
        return nullptr;
    }

    // ---- Database ---------------------------------------------------------
    // The shared database object (see the lifetime note above) and, in
    // long-connection mode, the connection the main window opened and the
    // cursor of its last menu click; the desk starts from them.
    std::shared_ptr<MSSQL> main_ms;
    std::shared_ptr<DbConnection> main_connector;
    std::shared_ptr<DbCursor> main_cursor;
    // A page's own copy of the object current now.
    std::shared_ptr<MSSQL> mainMs() const { return main_ms; }

    // ---- Login --------------------------------------------------------------
    // The login name as typed at login; passed to every rights test and
    // written into the rows that record a user.
    QString loginUserName;

    // ---- Configurable captions (loaded at the first menu click) -------------
    int TB_BOOKINFO_ID = 101;
    int TB_BOOKSTORE_ID = 102;
    int TB_READER_ID = 103;
    // Empty until loaded; each then holds the stored new name or the old name.
    QString T_readerName, T_Sex, T_readerIDK, T_Birth, T_Corp, T_ReaderDept, T_Grad, T_Occ,
        T_PostalCode, T_Address, T_readerTele, T_Email, T_Remarks, T_BookExp1, T_BookExp2,
        T_BookExp3, T_BookCollectionDCGL;
    bool Bl_Getvirtualfieldsname = false;

    // ---- Look ---------------------------------------------------------------
    int bigSizeFont = 13;
    int smallSizeFont = 11;

    // ---- Holdings settings --------------------------------------------------
    // New copies inherit the classification of an existing copy of the record
    // (settings BookCollection/DCGL_COPY; written by the classification
    // settings dialog).
    bool DCGL_COPY = false;
    int shelfMark_Type = 2;

    // ---- Cataloguing dictionaries (filled on first need) ---------------------
    // Class number -> class name; publisher ISBN prefix -> {name, place}.
    std::optional<QMap<QString, QString>> TypeDict;
    std::optional<QMap<QString, QStringList>> PressNameDict;

    // ---- Remote cataloguing service and outside catalogue -------------------
    QString VARNEK_DEFAULT_WSDL_URL_WEBSERVICE;
    QString gls_WebService_Username;
    QString gls_WebService_Password;
    bool glb_isWebservice_ValidUser = false;
    QString gls_geturl_for_internet_bookinfo;
    bool lb_EnabledLikeSql = false;

    // ---- Pages the menu created (null until first use, and after a switch) ---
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

    // The desk's log while the desk exists, else null.
    w_DeskLog *deskLog() const { return dynamic_cast<w_DeskLog *>(embedded_borrow.data()); }
    // Lets the reader list (when it exists) follow changed captions.
    void resetReaderListCaptions() const {
        if (auto *p = dynamic_cast<w_CaptionedPage *>(embedded_PageListReader.data()))
            p->ResetColumnCaption();
    }

    // ---- Services -----------------------------------------------------------
    // The database object in use now (a bare pointer for one call).
    virtual MSSQL *context_main_ms() { return main_ms.get(); }
    // Reloads the configurable captions (getAll_virtualFieldsName).
    virtual void context_getAll_virtualFieldsName(DbCursor *cursor, MSSQL *ms) = 0;
    // The current caption of the collection classification.
    virtual QString context_T_BookCollectionDCGL() const { return T_BookCollectionDCGL; }
    // Runs the collection-classification settings dialog modally over opener;
    // returns its modified flag.
    virtual bool context_runCollectionClassDialog(QWidget *opener) = 0;
    // Shows a text in the main window's status bar for `ms` milliseconds.
    virtual void context_showStatusMessage(const QString &text, int ms = 5000) = 0;
};
