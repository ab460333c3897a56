/*
 * Keeps, for each field a dialog loaded, the stored value and the text the field showed right
 * after loading, so that a save can tell untouched fields from edited ones. load() shows the value
 * and takes that snapshot; unchanged() compares the field's current shown() text with it.
 * valueOr() and trimChanged() both rest on unchanged(): the first returns the stored value for an
 * untouched field, the second rewrites only edited text. Check boxes compare as "1" or "0".
 */
#include "widgets/storedfields.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QString textOf(const QVariant &v)
{
    // NULL and an empty string both show as empty text, but the stored QVariant is kept, so an
    // untouched field still gives NULL back.
    return v.isNull() ? QString() : v.toString();
}

// Replaces a text field's text (only when it differs: no change signal else).
void setShown(QWidget *field, const QString &text)
{
    if (StoredFields::shown(field) == text)
        return;
    if (auto *e = qobject_cast<QLineEdit *>(field))
        e->setText(text);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(field))
        p->setPlainText(text);
    else if (auto *c = qobject_cast<QComboBox *>(field))
        c->setEditText(text);
}

}  // namespace

QString StoredFields::shown(const QWidget *field)
{
    if (auto *e = qobject_cast<const QLineEdit *>(field))
        return e->text();
    if (auto *p = qobject_cast<const QPlainTextEdit *>(field))
        return p->toPlainText();
    if (auto *c = qobject_cast<const QComboBox *>(field))
        return c->currentText();
    if (auto *b = qobject_cast<const QAbstractButton *>(field))
        return b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

void StoredFields::load(QWidget *field, const QVariant &stored)
{
    if (auto *b = qobject_cast<QAbstractButton *>(field))
        b->setChecked(!stored.isNull() && stored.toLongLong() != 0);
    else
        setShown(field, textOf(stored));
    // The snapshot is taken after showing, so it holds what the widget really shows; a check box
    // loaded with 2 snapshots "1", and unticking then ticking it again makes it unchanged.
    m_loaded.insert(field, Loaded{stored, shown(field)});
}

void StoredFields::trimChanged(std::initializer_list<QWidget *> fields,
                               const std::function<QString(const QString &)> &trim) const
{
    for (QWidget *field : fields)
        if (!unchanged(field))
            setShown(field, trim(shown(field)));
}

bool StoredFields::unchanged(const QWidget *field) const
{
    const auto it = m_loaded.constFind(field);
    // A field missing from m_loaded counts as changed, so valueOr() returns the typed value when a
    // dialog adds a record.
    return it != m_loaded.constEnd() && shown(field) == it->shown;
}

QVariant StoredFields::valueOr(const QWidget *field, const QVariant &typed) const
{
    return unchanged(field) ? m_loaded.value(field).stored : typed;
}
