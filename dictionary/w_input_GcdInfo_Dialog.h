#pragma once
// Adds (open type 1) or modifies (open type 2) one collection location.
#include "commonpack/transaction.h"
#include "ui_w_input_GcdInfo_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class DbCursor;
class MSSQL;

class w_input_GcdInfo_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext); Parent: the opener, without
    // which only the form is built.
    w_input_GcdInfo_Dialog(int openType = 1, const QString &ls_gcdID = QString(), QWidget *mainParent = nullptr,
                           QWidget *Parent = nullptr);

    Ui_w_input_GcdInfo_DialogClass ui;
    int openType = 1;
    QString ls_gcdID;
    QString oldGcdID;
    QWidget *Parent_Win = nullptr;
    QWidget *mainParent = nullptr;
    bool modified = false;
    // A save whose commit's answer was lost and whose outcome could not be
    // learnt: the location may stand. The dialog told the clerk what to look
    // for and closed; the opener reads the list again.
    bool unconfirmed = false;

    // Whether the server holds the location as a save wrote it: under its
    // code as written (compared as stored, not as the server's collation
    // compares) with the values written, and, when the save changed the code
    // from renamedFrom, none left under that code. Raises DbError.
    static bool placeRecorded(DbCursor &look, const QVariantList &values, const QString &renamedFrom = QString());

public slots:
    void uf_OKClicked();

public:
    void uf_GetValue(MSSQL *mainParent_main_ms, const QString &gcdID);
    bool uf_InsertInfo();
    bool uf_ModifyInfo();

private:
    // Is the code taken for the row stored as storedCode (null: a new row)?
    // nullopt after the failure was reported.
    std::optional<bool> codeInUse(const QString &code, const QString &storedCode);
    // The row's values as stored, written back where the clerk left them.
    QVariantList rowValues() const;
    // Runs write (which gives the rows it matched) as a checked write of its
    // own (checkedWrite); 0 rows matched rolls back. Every outcome but a
    // commit and 0 rows is told here in words' terms (not done, or not
    // known: `unconfirmed`, and the dialog closed), which gives nullopt.
    std::optional<qint64> written(const CheckedWriteWords &words, const std::function<qint64(TransactionScope &)> &write,
                                  const std::function<bool(DbCursor &)> &recorded);
    std::shared_ptr<MSSQL> m_ms;
    StoredValues m_stored;
};
