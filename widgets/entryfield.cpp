#include "widgets/entryfield.h"

#include "commonpack/connecttype.h"
#include "commonpack/keyfold.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>
#include <memory>

EntryValidator::EntryValidator(int limit, bool mysql, EntryKind kind, QObject *parent)
    : QValidator(parent), m_limit(limit), m_mysql(mysql), m_kind(kind)
{
}

QValidator::State EntryValidator::validate(QString &input, int &pos) const
{
    const auto clean = [this](const QString &s) {
        switch (m_kind) {
        case EntryKind::Key:
            return foldKey(s);
        case EntryKind::LookupKey:
            return withoutUnkeyable(s);
        case EntryKind::Text:
            break;
        }
        return withoutControlChars(s);
    };
    pos = qBound(0, pos, int(input.size()));
    // A cursor between the halves of a pair must not make them two lone
    // surrogates, which the cleaning drops.
    if (pos > 0 && pos < input.size() && input[pos - 1].isHighSurrogate() && input[pos].isLowSurrogate())
        ++pos;
    QString before = clean(input.left(pos));
    QString after = clean(input.mid(pos));
    if (m_kind == EntryKind::Key) {
        // Composing the whole may join a mark after the cursor to the letter before it.
        const QString whole = foldKey(before + after);
        if (whole != before + after) {
            before = whole.left(qMin(before.size(), whole.size()));
            after = whole.mid(before.size());
        }
    }
    if (m_limit >= 0) {
        const int room = m_limit - serverLength(after, m_mysql);
        if (room >= 0) {
            // What was just typed or pasted lies before the cursor: it gives way.
            before = leftWithin(before, room, m_mysql);
        } else {
            before.clear();
            after = leftWithin(after, m_limit, m_mysql);
        }
    }
    input = before + after;
    pos = int(before.size());
    return Acceptable;
}

bool countsCharacters(const MSSQL *ms)
{
    return ms && ms->isMySql();
}

int columnLimit(const ColumnLength &column, const MSSQL *ms)
{
    if (!ms)
        return column.mssql < 0 || column.mysql < 0 ? qMax(column.mssql, column.mysql) : qMin(column.mssql, column.mysql);
    return ms->isMySql() ? column.mysql : column.mssql;
}

void limitEntry(QLineEdit *edit, int limit, const MSSQL *ms, EntryKind kind)
{
    if (!edit)
        return;
    edit->setValidator(new EntryValidator(limit, countsCharacters(ms), kind, edit));
    // The line edit's own cut (32767 by default) never decides: the validator does.
    edit->setMaxLength(std::numeric_limits<int>::max());
}

void lookupEntry(QLineEdit *edit)
{
    if (edit)
        edit->setValidator(new EntryValidator(-1, false, EntryKind::LookupKey, edit));
}

void limitEntry(QLineEdit *edit, const ColumnLength &column, const MSSQL *ms, EntryKind kind)
{
    limitEntry(edit, columnLimit(column, ms), ms, kind);
}

void limitEntry(QComboBox *box, const ColumnLength &column, const MSSQL *ms, EntryKind kind)
{
    if (box && box->lineEdit())
        limitEntry(box->lineEdit(), column, ms, kind);
}

void limitEntry(QPlainTextEdit *edit, const ColumnLength &column, const MSSQL *ms)
{
    const int limit = columnLimit(column, ms);
    if (!edit || limit < 0)
        return;
    const bool mysql = countsCharacters(ms);
    struct Change {
        int position = 0;
        int added = 0;
        bool cutting = false;
    };
    auto change = std::make_shared<Change>();
    QObject::connect(edit->document(), &QTextDocument::contentsChange, edit,
                     [change](int position, int, int added) {
                         if (!change->cutting)
                             *change = {position, added, false};
                     });
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, change, limit, mysql] {
        if (change->cutting)
            return;
        // Document positions and the plain text's indexes agree: a line
        // break is one character in both.
        const QString text = edit->toPlainText();
        const int position = qBound(0, change->position, int(text.size()));
        const int added = qBound(0, change->added, int(text.size()) - position);
        if (serverLength(text, mysql) <= limit)
            return;
        const QString inserted = text.mid(position, added);
        const int room = limit - serverLength(text.left(position) + text.mid(position + added), mysql);
        const QString kept = room > 0 ? leftWithin(inserted, room, mysql) : QString();
        if (kept == inserted)
            return;   // over-long before this change already: what was there stays
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        change->cutting = true;
        // One step with the typing or paste it cuts: Ctrl+Z takes back both.
        cursor.joinPreviousEditBlock();
        cursor.insertText(kept);
        cursor.endEditBlock();
        change->cutting = false;
        edit->setTextCursor(cursor);
    });
}
