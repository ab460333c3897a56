#pragma once
// What a dialog loaded from a stored record, so that saving writes back, exactly
// as stored, every value the clerk did not change: NULL stays NULL, a stored
// time of day stays, nothing is trimmed that was not typed, and a text that the
// field's filter (widgets/entryfield.h) would have cleaned stays as it was.
// Every dialog that loads a stored row and saves it keeps its values here,
// whatever holds them: line edits, plain text edits, combo boxes, date edits,
// number entries (widgets/numberentry.h), check boxes, checkable table items
// and the editors or widgets of table cells.
//
//   StoredValues stored;                       // a member of the dialog
//   stored.show(ui.lineEdit_name, row.value(0));
//   stored.show(ui.dateEdit_birth, row.value(2));   // NULL: the field shows blank
//   ...
//   stored.trimChanged(ui.lineEdit_name);      // typed text is trimmed, stored text is not
//   const QVariant name = stored.text(ui.lineEdit_name);
//   const QVariant birth = stored.date(ui.dateEdit_birth);
//
//   stored.show(ui.checkBox_share, row.value(3));   // a flag: checked when set
//   const QVariant share = stored.flag(ui.checkBox_share);
//   stored.show(allowItem, row.value(4));            // the same in a checkable table item
//
//   stored.show(ui.numberEntry_rent, row.value(5));  // a number, shown by its own text
//   const NumberEntry::Reading rent = stored.number(ui.numberEntry_rent);
//   if (!rent.ok) { refuse(rent.message); return; }   // only typed numbers are read
//
//   // A table cell: the editor (or widget) that holds its value; a NULL limit
//   // shows as the 6 it counts as, and is written back as NULL.
//   stored.show(editorOfCell, row.value(4), QStringLiteral("6"));
//   if (stored.changed(editorOfCell)) ...
//
//   // A list box: items carry their value as item data (a role id, a state
//   // code) or, without data, as their text ("男", "女"). A stored value that
//   // no item carries is kept as an item of its own, shown by the name the
//   // database has for it (or by the stored text), until the clerk picks
//   // another item.
//   stored.show(ui.comboBox_state, row.value(6), stateNameOf(row.value(6)));
//   const QVariant state = stored.choice(ui.comboBox_state);
//
//   // A form walked field by field, whatever kind each field is:
//   stored.show(fieldWidget(f), value);
//   const QVariant v = stored.value(fieldWidget(f));
//
// A field counts as changed when it no longer shows what show() put there;
// putting the same text back makes it unchanged again. A field never shown
// through show() always counts as changed, so text(), date(), flag(), number()
// and value() give its own content; the class works for new records too.
//
// A date field that shows a NULL is blank (its minimum date under a blank
// special text). The first step or digit typed there, and the calendar pop-up,
// start from `blankStart` (today when none is given).
#include "widgets/numberentry.h"

#include <QDate>
#include <QHash>
#include <Qt>
#include <QString>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QTableWidgetItem;
class QWidget;

class StoredValues {
public:
    StoredValues();
    ~StoredValues();
    StoredValues(const StoredValues &) = delete;
    StoredValues &operator=(const StoredValues &) = delete;

    // Shows the stored value (NULL: `nullText`, empty unless given) and
    // remembers it. A number entry shows a number by its own text (150.00).
    void show(QLineEdit *edit, const QVariant &stored, const QString &nullText = QString());
    void show(QPlainTextEdit *edit, const QVariant &stored);
    // An editable combo box: the item with the stored text selected, else the
    // stored text as its edit text.
    // A list box (not editable): the item that carries the stored value
    // selected: as its data where the items carry data (compared by `match`,
    // Qt::MatchFixedString for codes that the server compares without regard
    // to case), else as its text. A stored value that no item carries (NULL,
    // a code another client added, a role whose row is gone) becomes an item
    // of its own at the end, shown as `keptName`, or as the stored text when
    // no name is given (NULL: "（空）"), in italics in the pop-up, with a tool
    // tip that says it is not in the list; it stays there while the dialog
    // lives, so that picking it again puts the stored value back.
    void show(QComboBox *box, const QVariant &stored, const QString &keptName = QString(),
              Qt::MatchFlags match = Qt::MatchExactly);
    // The date part of a stored date or date-time; NULL shows blank. A date
    // before the field's minimum lowers the minimum to it.
    void show(QDateEdit *edit, const QVariant &stored, const QDate &blankStart = QDate());
    // A flag: checked when the stored value is set (not NULL, not 0).
    void show(QCheckBox *box, const QVariant &stored);
    // The same in a checkable table item (its check state).
    void show(QTableWidgetItem *item, const QVariant &stored);
    // Any of the fields above, by its kind.
    void show(QWidget *field, const QVariant &stored);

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
    // A list box: the stored value while unchanged, else the picked item's
    // data (its text where the items carry no data).
    QVariant choice(const QComboBox *box) const;
    // The index of the kept item of a list box (-1 when the stored value is listed).
    int keptIndex(const QComboBox *box) const;
    // What to write: the stored value while unchanged (NULL, or the date with
    // its stored time of day), else the shown date at 00:00:00.
    QVariant date(const QDateEdit *edit) const;
    // What to write: the stored value while unchanged (NULL stays NULL, a
    // value such as 2 stays), else 1 or 0.
    QVariant flag(const QCheckBox *box) const;
    QVariant flag(const QTableWidgetItem *item) const;
    // A number field: the stored value while unchanged (read as ok, whatever it
    // holds), else the typed text read against the field's rule.
    NumberEntry::Reading number(const NumberEntry *field) const;
    // What to write of any field above but a number entry, by its kind:
    // text(), choice(), date() or flag().
    QVariant value(const QWidget *field) const;
    // How a list box names a stored code that it does not list: the name the
    // database has for it, else, its row being gone (a role id, a state
    // without a row), "角色7（已不存在）".
    static QString keptName(const QString &name, const QString &kind, const QVariant &code);
    // The date shown; a null date for a blank field.
    static QDate shownDate(const QDateEdit *edit);
    static bool isBlank(const QDateEdit *edit);

private:
    struct Entry {
        QVariant stored;
        QString shownText;
        QDate shownDate;
        bool shownChecked = false;
        bool list = false;     // a list box: its value is the picked item
        int shownIndex = -1;   // a list box: the item shown
        int keptIndex = -1;    // a list box: the item added for a stored value it does not list
    };
    const Entry *entry(const QObject *w) const;
    QHash<const QObject *, Entry> m_entries;
    QHash<const QTableWidgetItem *, Entry> m_items;   // checkable table items
    QObject *m_blankHelper;
};
