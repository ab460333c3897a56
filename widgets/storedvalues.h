#pragma once
// What a dialog loaded from a stored record, so that saving writes back, exactly
// as stored, every value the clerk did not change: NULL stays NULL, a stored
// time of day stays, nothing is trimmed that was not typed, and a text that the
// field's filter (widgets/entryfield.h) would have cleaned stays as it was.
//
//   StoredValues stored;                       // a member of the dialog
//   stored.show(ui.lineEdit_name, row.value(0));
//   stored.show(ui.dateEdit_birth, row.value(2));   // NULL: the field shows blank
//   ...
//   stored.trimChanged(ui.lineEdit_name);      // the Part's trimming, for typed text only
//   const QVariant name = stored.text(ui.lineEdit_name);
//   const QVariant birth = stored.date(ui.dateEdit_birth);
//
//   stored.show(ui.checkBox_share, row.value(3));   // a flag: checked when set
//   const QVariant share = stored.flag(ui.checkBox_share);
//
// A field counts as changed when it no longer shows what show() put there;
// putting the same text back makes it unchanged again. A field never shown
// through show() always counts as changed, so text() and date() give its own
// content; the class works for new records too.
//
// A date field that shows a NULL is blank (its minimum date under a blank
// special text). The first step or digit typed there, and the calendar pop-up,
// start from `blankStart` (today when none is given).
#include <QDate>
#include <QHash>
#include <QString>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QWidget;

class StoredValues {
public:
    StoredValues();
    ~StoredValues();
    StoredValues(const StoredValues &) = delete;
    StoredValues &operator=(const StoredValues &) = delete;

    // Shows the stored value (NULL: empty) and remembers it.
    void show(QLineEdit *edit, const QVariant &stored);
    void show(QPlainTextEdit *edit, const QVariant &stored);
    // An editable combo box: the stored text as its edit text.
    void show(QComboBox *box, const QVariant &stored);
    // The date part of a stored date or date-time; NULL shows blank. A date
    // before the field's minimum lowers the minimum to it.
    void show(QDateEdit *edit, const QVariant &stored, const QDate &blankStart = QDate());
    // A flag: checked when the stored value is set (not NULL, not 0).
    void show(QCheckBox *box, const QVariant &stored);

    bool changed(const QWidget *w) const;
    // The stored value a field was shown with (invalid when it was not).
    QVariant storedValue(const QWidget *w) const;

    // Trims the typed text of a changed field and shows the trimmed text.
    void trimChanged(QLineEdit *edit) const;
    // A key field (account or role name, ...): the stored text while
    // unchanged; else the typed text's folded spelling (foldedKey). What is
    // checked for uniqueness and stored; the field is left as it is.
    QString keyText(const QLineEdit *edit) const;
    // A changed key field shows what keyText gives; one left alone stays.
    void foldChanged(QLineEdit *edit) const;
    void trimChanged(QPlainTextEdit *edit) const;

    // What to write: the stored value while unchanged, else the field's text.
    QVariant text(const QLineEdit *edit) const;
    QVariant text(const QPlainTextEdit *edit) const;
    QVariant text(const QComboBox *box) const;
    // What to write: the stored value while unchanged (NULL, or the date with
    // its stored time of day), else the shown date at 00:00:00.
    QVariant date(const QDateEdit *edit) const;
    // What to write: the stored value while unchanged (NULL stays NULL), else 1 or 0.
    QVariant flag(const QCheckBox *box) const;
    // The date shown; a null date for a blank field.
    static QDate shownDate(const QDateEdit *edit);
    static bool isBlank(const QDateEdit *edit);

    // Forgets every field: a cleared form counts as typed.
    void clear();

private:
    struct Entry {
        QVariant stored;
        QString shownText;
        QDate shownDate;
        bool shownChecked = false;
    };
    const Entry *entry(const QObject *w) const;
    QHash<const QObject *, Entry> m_entries;
    QObject *m_blankHelper;
};
