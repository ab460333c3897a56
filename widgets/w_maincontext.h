#pragma once
// What the shared dialogs of the foundation (caption dialog, record-selection
// dialog) use of the main window. The main window implements it; dialogs take
// the main window as a QWidget and reach these through dynamic_cast.
#include <QString>

class DbCursor;
class MSSQL;
class QWidget;

class w_MainContext {
public:
    virtual ~w_MainContext() = default;

    // The main window's database object main_ms.
    virtual MSSQL *context_main_ms() = 0;
    // Reloads the configurable captions (getAll_virtualFieldsName).
    virtual void context_getAll_virtualFieldsName(DbCursor *cursor, MSSQL *ms) = 0;
    // The current caption of the collection classification (T_BookCollectionDCGL).
    virtual QString context_T_BookCollectionDCGL() const = 0;
    // Runs the collection-classification settings dialog modally over opener;
    // returns its modified flag.
    virtual bool context_runCollectionClassDialog(QWidget *opener) = 0;
};
