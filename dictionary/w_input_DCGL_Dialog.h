#pragma once
// Adds (open type 1) or modifies (open type 2) one collection classification.
#include "ui_w_input_DCGL_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <QVariant>
#include <memory>

class DbCursor;
class MSSQL;

class w_input_DCGL_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    // mainParent: the main window (a w_MainContext); Parent: the opener, without
    // which only the form is built.
    w_input_DCGL_Dialog(int openType = 1, const QVariant &DcglID = QVariant(), QWidget *mainParent = nullptr,
                        QWidget *Parent = nullptr, bool closeAfterInsertNewReader = false);

    Ui_w_input_DCGL_DialogClass ui;
    int openType = 1;
    QVariant DcglID;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    bool closeAfterInsertNewReader = false;
    bool modified = false;
    // An add whose commit's answer was lost and whose outcome could not be
    // learnt: the classification may stand. The dialog told the clerk what
    // to look for and closed; the opener reads the list again.
    bool unconfirmed = false;

    // The insert of a classification (caption, remark); on SQL Server it hands
    // the new id back itself (OUTPUT), on MySQL lastIdStatement asks for it
    // (empty on SQL Server: nothing to ask).
    static QString insertStatement(const QString &databaseType);
    static QString lastIdStatement(const QString &databaseType);
    // Whether the server holds the classification as an add wrote it: the row
    // of the id that the add's own insert was given, read before the commit
    // (never an older row of the same caption), holding the values written.
    // Raises DbError.
    static bool insertRecorded(DbCursor &look, qint64 id, const QVariantList &values);

public slots:
    bool uf_OKClicked();

public:
    void uf_GetValue(MSSQL *mainParent_main_ms, const QVariant &id);
    bool uf_InsertInfo();
    bool uf_ModifyInfo();
    void uf_ClearInfo();

private:
    // Name and remark as stored, written back where the clerk left them.
    QVariantList rowValues() const;
    std::shared_ptr<MSSQL> m_ms;
    StoredValues m_stored;
};
