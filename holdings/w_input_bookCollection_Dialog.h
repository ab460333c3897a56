#pragma once
// The copy registration dialog: opened to add (open type 1) it finds the
// record for a typed or scanned ISBN, proposes barcode and call number and
// saves one copy or a batch; opened to modify (open type 2) it loads one copy
// by its barcode and saves its holding fields.
#include "holdings/bookcollection_save.h"
#include "ui_w_input_bookCollection_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QVariant>
#include <functional>
#include <memory>

class MSSQL;
class QAction;
class w_MainContext;

class w_input_bookCollection_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext); Parent: the opener. The
    // dialog has no Qt parent and is application-modal.
    explicit w_input_bookCollection_Dialog(int openType = 1, const QString &bookBarcodeID = QString(),
                                           QWidget *mainParent = nullptr, QWidget *Parent = nullptr,
                                           bool closeAfterInsertNewBook = false);
    ~w_input_bookCollection_Dialog() override;

    Ui_w_input_bookCollection_DialogClass ui;

    int openType = 1;
    QString bookBarcodeID;          // open type 2: the key of the copy
    QVariant bookID;                // the loaded record (null: none)
    QString fixed_flh;              // its first class part
    QVariant dcglID;                // the classification picked or inherited
    QString ISBN;                   // trimmed text of the last look-up
    QString oldISBN;                // field text of the last look-up without a record
    bool modified = false;
    // A save whose commit's answer was lost and whose outcome could not be
    // learnt: the copies or the change may stand. The dialog told the clerk
    // what to look for and closed; the opener reads the list again.
    bool unconfirmed = false;
    bool closeAfterInsertNewBook = false;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    QVariant loadedState;           // open type 2: the copy's state as loaded

    QAction *isbnAction = nullptr;  // new record for the typed ISBN
    QAction *sqhAction = nullptr;   // sequence dialogs
    QAction *dcglAction = nullptr;  // classification pick

    // How the bibliographic record dialog is opened: openType 1 new (with the
    // ISBN prefilled, closing after its first insert), 2 edit bookId. Returns
    // whether it may have saved: its modified flag, or a new record whose
    // outcome it could not learn (the copy dialog then looks the ISBN up
    // again, to show what the database holds). By default the cataloguing
    // dialog w_input_book_Dialog runs modally (through dialogseam::run); tests
    // may put a stand-in here, and an empty opener restores the default.
    using RecordDialogOpener = std::function<bool(int openType, const QVariant &bookId, QWidget *mainParent,
                                                  QWidget *opener, bool closeAfterInsert, const QString &isbn)>;
    static void setRecordDialogOpener(RecordDialogOpener opener);
    static bool openRecordDialog(int openType, const QVariant &bookId, QWidget *mainParent, QWidget *opener,
                                 bool closeAfterInsert, const QString &isbn);

    // Operations (public for the list page and tests).
    void uf_GetGcdList();
    void set_current_item(const QVariant &code);
    // The location the copy is saved at: the loaded copy's own code (the box
    // cannot change it), else the one chosen.
    QString storeCode() const;
    void uf_GetValue();
    bool uf_GetValueBybookID(const QVariant &id);
    std::pair<QVariant, QString> uf_getBookIDByISBN(const QString &key);
    std::pair<QVariant, QString> uf_getSameDCGL(const QVariant &id);
    void uf_getDCGLID();
    void uf_ClearInfo();
    void Clear_BookPhoto();
    void ue_sn_typename();
    void ue_sn_suitname();
    bool uf_InsertInfo();
    bool uf_InsertInfoMore();
    bool uf_ModifyInfo();
    // The icon buttons inside the call-number and classification fields.
    void on_lineEdit_sqh_button_action_clicked();
    void on_lineEdit_dcgl_button_action_clicked();

public slots:
    void auto_upperCaseAndCatalogVisible(const QString &text);
    void uf_getDataByISBN(bool skip = false);
    void uf_InsertNewBookByISBN();
    bool uf_OKClicked();
    void uf_fubenCheckBoxStateChanged(int state);
    void uf_numberEntry_rent_setvisible(int state);
    void uf_lineEdit_dcgl_setvisible(int state);
    void uf_label_modi_mouseReleaseEvent();
    void HideAndShowFields();

protected:
    // Open type 1 remembers the batch label and the two automatic boxes.
    void onClosing() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    w_MainContext *context() const;
    QString loginUser() const;
    void fillSummary(const QVariantList &row);
    void showCover(qint64 id);
    // Returns whether a new record is to be catalogued for the ISBN.
    bool runLookup(bool skip);
    bookcollection_save::CopyValues currentValues() const;
    void afterInsert(const QString &lastBarcode);
    // Adds the copies of one save (one copy, or a batch whose copies differ in
    // their barcodes only) in one transaction, and tells the clerk of every
    // outcome but success: true once the database holds them all (a commit
    // whose answer was lost is checked first), then the reservation and the
    // class number have moved on.
    bool addCopies(bookcollection_save::CopyValues v, const QStringList &barcodes);
    QList<QWidget *> extraRows() const;

    std::shared_ptr<MSSQL> m_ms;
    // Open type 2: the copy's barcode, call number and batch as stored.
    StoredValues m_stored;
    QString m_lastLookupText;   // the field's text when the last look-up ran
    bool m_extraShown = false;
};
