#pragma once
// The reader entry dialog: registers new readers (one after another, or one
// for the circulation desk) and edits an existing reader, with the reader's
// photo and an optional login alias.
#include "readers/readerstore.h"
#include "ui_w_input_reader_Dialog.h"

#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QImage>
#include <exception>
#include <functional>
#include <memory>

class MSSQL;
class w_MainContext;

class w_input_reader_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // openType 1 registers, 2 edits readerID. mainParent: the main window (a
    // w_MainContext); Parent: the opener. closeAfterInsertNewReader: close after
    // the first registration (the card number stays in ui.lineEdit_readerid).
    explicit w_input_reader_Dialog(int openType = 1, const QString &readerID = QString(),
                                   QWidget *mainParent = nullptr, QWidget *Parent = nullptr,
                                   bool closeAfterInsertNewReader = false);

    Ui_w_input_reader_DialogClass ui;
    int openType = 1;
    QString readerID;
    bool closeAfterInsertNewReader = false;
    bool modified = false;
    // Once a reader is saved: his card number as written; onSaved is called
    // then, before his picture is stored and before any box (the desk writes
    // its log row).
    QString savedCard;
    std::function<void()> onSaved;
    // A save whose commit's answer was lost and whose outcome could not be
    // learnt: `unconfirmed` is set, `unconfirmedCard` names the reader it
    // wrote or may have written, and the opener is told with the box's text
    // before the box (the desk writes its unconfirmed row). The form stays
    // open with what was typed: saving an edit again writes the same values,
    // and a new reader who stands meets the duplicate check.
    bool unconfirmed = false;
    QString unconfirmedCard;
    std::function<void(const QString &)> onUnconfirmed;
    bool readerPixmapModified = false;
    QImage readerPixmap;        // the chosen picture; null after a clear
    qint64 OverDays = 90;       // edit: the loaded role's membership period
    QDate OverDate;             // edit: the expiry as loaded
    QString ReaderPinyin_SP;
    QWidget *Parent_Win = nullptr;
    QWidget *mainParent = nullptr;
    std::shared_ptr<MSSQL> main_ms;
    bool openingFailed = false;  // the dialog closes itself as soon as it runs

public slots:
    void uf_OKClicked();
    void auto_upper(const QString &text);
    void uf_SetNewOverdueDay(int index);
    void uf_openReaderPhotoFile();
    void Clear_ReaderPhoto();

public:
    // Runs on a mouse release over the caption link (a plain method: the form's
    // by-name connection has no signal for it).
    void on_label_setCaption();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The role shown is proposed for the next new reader.
    void onClosing() override;

private:
    void GetAll_virtualFieldsNameToLabel();
    bool uf_GetReaderRoleList();
    void set_current_item();
    bool uf_GetValue(const QString &cardNumber);
    QString get_first_pinyin(const QString &name) const;
    void uf_InsertInfo(bool clearOthersAlias);
    void uf_ModifyInfo(bool clearOthersAlias);
    void uf_SetReaderPhoto(const QString &cardNumber, const QImage &picture);
    void savedAs(const QString &card);
    // A save that was not done: failed (saveFailedText), with the lock's
    // words when a row was held (heldSubject), or, after a commit whose
    // answer was lost, that the check found nothing of it saved and the
    // clerk may save again.
    void notSaved(const ReaderStore::SaveOutcome &out);
    // A save whose commit's outcome could not be learnt: the opener told
    // (onUnconfirmed), then the clerk, with what to check first; the form
    // keeps what was typed.
    void unconfirmedEnd(const QString &operation, const QString &check, const QString &card,
                        const ReaderStore::SaveOutcome &out);
    // A check before the save failed: told as the connection's failure when
    // the connection failed, as the reader in use when a lock held elsewhere
    // refused it, else as `failed`.
    void checkFailed(const std::exception &e, const QString &failed);
    // The save's own failure ("读者信息添加失败！", "读者信息修改失败！") and
    // what a lock held elsewhere is said to hold ("该记录", "该读者").
    QString saveFailedText() const;
    QString heldSubject() const;
    void uf_ClearInfo();
    void showPhoto(const QPixmap &picture);
    ReaderFields formFields() const;
    void failOpening();
    void limitFields();
    // The expiry not before the registration date, the birth not after it.
    bool datesInOrder();

    w_MainContext *ctx = nullptr;
    bool roleIdSaved = false;
    StoredValues stored;   // the loaded reader, saved back unchanged where not edited
};
