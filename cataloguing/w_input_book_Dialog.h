#pragma once
// The bibliographic record dialog: staff enter a new record (insert mode,
// openType 1) or edit a stored one (modify mode, openType 2), with its cover.
// The saving rules live in bookrecord / bookinfo_store; the ISBN look-up
// chain in the look-up sources that the dialog asks on Enter in the ISBN field.
#include "cataloguing/bookrecord.h"
#include "commonpack/dbclient.h"
#include "commonpack/picturestore.h"
#include "ui_w_input_book_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QPixmap>
#include <functional>
#include <memory>
#include <optional>

class MSSQL;
class w_MainContext;

class w_input_book_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext). Parent: the opener; without
    // it only the form is built. isbnString: an ISBN handed over by the opener
    // (insert mode only), put into the ISBN field unchanged.
    w_input_book_Dialog(int openType = 1, std::optional<qint64> bookID = std::nullopt,
                        QWidget *mainParent = nullptr, QWidget *Parent = nullptr,
                        bool closeAfterInsertNewBook = false, const QString &isbnString = QString());
    ~w_input_book_Dialog() override;

    Ui_w_input_book_DialogClass ui;

    int openType = 1;
    std::optional<qint64> bookID;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    bool closeAfterInsertNewBook = false;
    bool modified = false;
    // A new record whose save could not be confirmed (its commit's answer was
    // lost and the server could not be asked in time): the clerk is told what
    // to check, and the dialog closes. The opener shows what is stored.
    bool unconfirmed = false;
    std::optional<QPixmap> bookPixmap;
    bool bookPixmapModified = false;
    QString mls_allfields;
    QString bookEAN13;
    QString bookPinyin_SP;

    // Loads the record into the form; false after a reported failure (the
    // dialog then closes itself once control is back in the event loop).
    bool uf_GetValue(MSSQL *ms, qint64 id);
    // Clears the form (the ISBN too unless keepIsbn); always true.
    bool uf_ClearInfo(bool keepIsbn = false);
    void GetAll_virtualFieldsNameToLabel();
    // Runs the caption dialog for the extension captions.
    void on_label_setCaption();
    // The save; true when the record was written.
    bool uf_OKClicked();
    static QString get_first_pinyin(const QString &text);

    // The form's record as it stands / filling the form from a record.
    BookRecord formRecord() const;
    void setFormRecord(const BookRecord &record);
    // The record string of the form for the remote cataloguing service;
    // normalises the ISBN field's separators and sets bookEAN13 and
    // bookPinyin_SP on the way.
    QString uf_getstring_for_all_fields();

    // The field widget of a record field (a QLineEdit, QComboBox or
    // QPlainTextEdit).
    QWidget *fieldWidget(BookField f) const;

    // Test seam: the cover file choice (default: a file dialog). Returns the
    // chosen path, empty when cancelled.
    using FileChooser = std::function<QString(QWidget *parent)>;
    static void setCoverFileChooser(FileChooser chooser);

    // Test seam: the pick list (default: w_select_Dialog run modally). Gets the
    // column captions, the rows, the filter columns and the title (null for the
    // dialog's own); returns the chosen row's first two cells, nullopt when
    // cancelled.
    using PickList = std::function<std::optional<QPair<QVariant, QVariant>>(
        const QStringList &columns, const DbRows &rows, const QStringList &filterColumns, const QString &title)>;
    static void setPickList(PickList pick);

    // The look-ups of the chain (found flag or id, and the message).
    QPair<std::optional<qint64>, QString> uf_getBookIDByISBN(const QString &ean);
    QPair<bool, QString> uf_getBookInfoByISBN_Local(const QString &ean);
    QPair<bool, QString> uf_getBookInfoByISBN_Remote(const QString &ean);
    QPair<bool, QString> uf_getBookInfoByISBN_Internet(const QString &ean, int depth = 0);

public slots:
    void auto_upper();
    void auto_upperFlh();
    void uf_getTypeName();
    void uf_getinfo_modeMsgText(bool local, bool remote, bool internet);
    void uf_openReaderPhotoFile();
    void Clear_BookPhoto();
    // Publisher and place from the ISBN prefix, into empty fields only.
    void uf_getPressNameFromIsbn();
    // The remote cataloguing service's login check (insert mode, a remote box
    // ticked, not yet logged in).
    void uf_connect_validwebservice();

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;
    void moveOnLater();
    // The look-up boxes are remembered for the next dialog.
    void onClosing() override;

private:
    w_MainContext *context() const;
    void showCover(const QPixmap &picture);
    bool uf_InsertInfo(const BookRecord &record);
    // Tells the user what became of a cover change: its failure, or the
    // smaller size it was stored at.
    void reportCover(const PictureStore::Outcome &cover);
    bool uf_ModifyInfo(const BookRecord &record);
    void setFieldText(BookField f, const QString &text);
    QString fieldText(BookField f) const;
    void closeLater();
    // The ISBN look-up chain behind Enter in the ISBN field (insert mode).
    void runLookupChain();
    std::optional<QPair<QVariant, QVariant>> pick(const QStringList &columns, const DbRows &rows,
                                                  const QStringList &filterColumns, const QString &title);

    // The record to write: the form's fields, those the clerk left alone as
    // stored (modify mode).
    BookRecord savedRecord() const;

    std::shared_ptr<MSSQL> main_ms;
    // Modify mode: the record as loaded; what the clerk leaves untouched is
    // written back as stored.
    StoredValues m_stored;
};
