#pragma once
// Single-line entry fields that take no more than their column holds and no
// control characters.
//
//   limitEntry(ui.lineEdit_readername, Columns::tb_reader::rd_name, main_ms.get());
//   limitEntry(ui.lineEdit_readerid, Columns::tb_reader::rd_id, main_ms.get(), EntryKind::Key);
//
// The field then keeps within the column's length as the connected server
// counts it (characters on MySQL, UTF-16 code units on SQL Server; without a
// database object the stricter UTF-16 count): typing past the end adds
// nothing, and a paste keeps what fits of the pasted text (the text before
// and after the cursor stays). A column without a limit of its own lifts the
// line edit's default cut at 32767 characters. Control characters, the
// invisible format characters (zero-width space, joiners, soft hyphen,
// bidirectional controls), the line and paragraph separators and lone
// surrogates (half of a UTF-16 pair, which stands for no character) are
// dropped as they are typed or pasted (commonpack/keyfold.h); a Key field
// (barcode, card number, account or role name) is folded as typed (foldKey),
// so the field shows the spelling that is checked and stored; a LookupKey
// field drops only what no stored key can hold.
//
// Only typing and pasting are filtered: a text that a dialog puts into the
// field passes through the same filter, which is why dialogs that load a
// stored record show it through StoredValues (widgets/storedvalues.h), which
// writes the stored value back for a field the clerk did not change.
#include "commonpack/columnlengths.h"

#include <QValidator>

class MSSQL;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

enum class EntryKind {
    Text,        // names, codes, numbers: control and invisible characters dropped
    Key,         // barcodes, card numbers, account and role names: folded as well
    LookupKey,   // a key typed to be looked up (the desk's card, barcode and reader
                 // fields): kept as typed, so that a key stored by another client is
                 // found by its own spelling; only what no key holds is dropped
                 // (withoutUnkeyable)
};

class EntryValidator : public QValidator {
    Q_OBJECT
public:
    // limit < 0: no length limit. mysql: count characters, else UTF-16 units.
    EntryValidator(int limit, bool mysql, EntryKind kind, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

private:
    int m_limit;
    bool m_mysql;
    EntryKind m_kind;
};

// The column's limit as `ms`'s server counts it (-1: none).
int columnLimit(const ColumnLength &column, const MSSQL *ms);
// Whether the server of `ms` counts characters (MySQL) rather than UTF-16 units.
bool countsCharacters(const MSSQL *ms);

void limitEntry(QLineEdit *edit, const ColumnLength &column, const MSSQL *ms, EntryKind kind = EntryKind::Text);
// An editable combo box's edit text; a box that is not editable is left alone.
void limitEntry(QComboBox *box, const ColumnLength &column, const MSSQL *ms, EntryKind kind = EntryKind::Text);
// A limit that is not a column's (limit < 0: none).
void limitEntry(QLineEdit *edit, int limit, const MSSQL *ms, EntryKind kind = EntryKind::Text);
// A field where a key is typed to be looked up (EntryKind::LookupKey): kept
// within the line edit's own cut, not a column's, since a key longer than any
// stored one is simply not found, where one cut to a column could find another.
void lookupEntry(QLineEdit *edit);
// A multi-line field whose column has a limit (a remark of a fixed length):
// typing or pasting past the limit keeps what fits of the new text; line
// breaks count as one character each, as the server counts them. Only new
// text gives way, and nothing else is filtered: a stored text, which fits its
// column, comes back as it was.
void limitEntry(QPlainTextEdit *edit, const ColumnLength &column, const MSSQL *ms);
