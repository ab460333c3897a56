/*
 * Each show() overload puts a stored database value into a widget and records an Entry: the value
 * plus what the widget then shows (text, date, check state or list index). changed() compares the
 * widget with that Entry. text(), choice(), date(), flag(), number() and value() return the stored
 * QVariant while the field is unchanged, and the widget's content otherwise. Checkable table items
 * are kept in m_items and widgets in m_entries. BlankDateHelper, owned through m_blankHelper, lets
 * blank date edits start from a chosen date when a key is pressed or the calendar pops up.
 */
#include "widgets/storedvalues.h"

#include "commonpack/keyfold.h"
#include "commonpack/workdate.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableWidgetItem>

namespace {

// A single space, not empty text: isBlank() takes any non-empty special value text as the blank
// marker, and QDateEdit shows that text only at its minimum date.
const QString kBlank = QStringLiteral(" ");
// How a list box shows a stored NULL that it does not list.
const QString kNullItem = QStringLiteral("（空）");

bool isSet(const QVariant &flag)
{
    // NULL is never set; otherwise QVariant::toBool decides, so a stored 2 counts as set and 0
    // does not.
    return !flag.isNull() && flag.toBool();
}

QDate dateOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    // A date-time is cut to its date for display only; date() returns the stored value untouched
    // while the field is unchanged, so the time of day survives.
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return v.toDate();
}

// Blank date fields: the first step or digit, and the calendar pop-up, start
// from the field's blank start instead of the minimum date that stands for blank.
class BlankDateHelper : public QObject {
public:
    void watch(QDateEdit *edit, const QDate &start)
    {
        m_start.insert(edit, start);
        edit->installEventFilter(this);
        if (edit->calendarPopup() && edit->calendarWidget()) {
            // The calendar is watched separately because the move to the right page has to happen
            // on its Show event; m_calendars maps it back to its edit.
            m_calendars.insert(edit->calendarWidget(), edit);
            edit->calendarWidget()->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // Held as a QPointer, so an edit that is gone while its calendar still gets events
            // reads as null and the page is left alone.
            const QPointer<QDateEdit> edit = m_calendars.value(watched);
            if (edit && StoredValues::isBlank(edit)) {
                const QDate start = startOf(edit);
                // Only the visible page moves; the date stays at the minimum, so the field stays
                // blank until a day is picked.
                static_cast<QCalendarWidget *>(watched)->setCurrentPage(start.year(), start.month());
            }
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *edit = qobject_cast<QDateEdit *>(watched);
        if (!edit || edit->isReadOnly() || !StoredValues::isBlank(edit))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const int k = key->key();
        // A step key on a blank field would count from the minimum date. Instead the field jumps
        // to the start date and the key is consumed, so one press shows, for example, today and
        // not the minimum plus one.
        if (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown) {
            edit->setDate(startOf(edit));
            return true;
        }
        // A digit first sets the start date and selects the first section. The key then goes on
        // (false is returned), so the digit overwrites that section instead of editing the blank
        // minimum.
        if (!key->text().isEmpty() && key->text().at(0).isDigit()) {
            edit->setDate(startOf(edit));
            edit->setCurrentSectionIndex(0);
            edit->setSelectedSection(edit->sectionAt(0));
        }
        return false;
    }

private:
    QDate startOf(QDateEdit *edit) const
    {
        const QDate d = m_start.value(edit);
        // The default blankStart, an invalid QDate, means today as WorkDate gives it.
        return d.isValid() ? d : WorkDate::today();
    }

    QHash<const QObject *, QDate> m_start;
    QHash<const QObject *, QPointer<QDateEdit>> m_calendars;
};

}  // namespace

// The helper has no parent and is deleted in the destructor; copying is disabled in the header, so
// only one object ever deletes it.
StoredValues::StoredValues() : m_blankHelper(new BlankDateHelper) {}

StoredValues::~StoredValues()
{
    delete m_blankHelper;
}

const StoredValues::Entry *StoredValues::entry(const QObject *w) const
{
    const auto it = m_entries.constFind(w);
    // Returns a pointer into m_entries, which stays valid only until a later show() inserts into
    // the hash.
    return it == m_entries.constEnd() ? nullptr : &*it;
}

void StoredValues::show(QLineEdit *edit, const QVariant &stored, const QString &nullText)
{
    edit->setText(stored.isNull() ? nullText : stored.toString());
    // Remembers the text as it was set, not the stored value, so a NULL shown as nullText (such as
    // "6") counts as unchanged while that text stays.
    m_entries.insert(edit, {stored, edit->text(), {}});
}

void StoredValues::show(QPlainTextEdit *edit, const QVariant &stored)
{
    edit->setPlainText(stored.isNull() ? QString() : stored.toString());
    m_entries.insert(edit, {stored, edit->toPlainText(), {}});
}

void StoredValues::show(QComboBox *box, const QVariant &stored, const QString &keptName, Qt::MatchFlags match)
{
    // A box shown again loses the item kept for the value it showed before.
    if (const Entry *before = entry(box); before && before->keptIndex >= 0 && before->keptIndex < box->count())
        box->removeItem(before->keptIndex);
    const QString text = stored.isNull() ? QString() : stored.toString();
    if (box->isEditable()) {
        // An editable box matches the text with default flags and never gets a kept item; an
        // unlisted stored text simply stands as its edit text.
        const int item = box->findText(text);
        if (item >= 0)
            box->setCurrentIndex(item);
        else
            box->setEditText(text);
        m_entries.insert(box, {stored, box->currentText(), {}});
        return;
    }
    // If any item carries UserRole data, lookup for the whole box goes by data.
    bool itemsCarryData = false;
    for (int i = 0; i < box->count() && !itemsCarryData; ++i)
        itemsCarryData = box->itemData(i).isValid();
    int item = -1;
    if (!stored.isNull())
        item = itemsCarryData ? box->findData(stored, Qt::UserRole, match)
                              : box->findText(text, match | Qt::MatchCaseSensitive);
    int kept = -1;
    if (item < 0) {
        // The kept item goes at the end, so its index is the old count; a box of three items gets
        // the kept item at index 3.
        kept = box->count();
        const QString label = !keptName.isEmpty() ? keptName : stored.isNull() ? kNullItem : text;
        // It carries the stored value as data when the items do, so picking it again after another
        // choice makes choice() return that value.
        box->addItem(label, itemsCarryData ? stored : QVariant());
        QFont italic = box->font();
        italic.setItalic(true);
        box->setItemData(kept, italic, Qt::FontRole);
        box->setItemData(kept, QStringLiteral("库中所存的值，不在可选列表中；不另选即原样保存"), Qt::ToolTipRole);
        item = kept;
    }
    box->setCurrentIndex(item);
    Entry e{stored, box->currentText(), {}};
    // For a list box the index is recorded as well, because the kept item and a listed item can
    // share the same text.
    e.list = true;
    e.shownIndex = item;
    e.keptIndex = kept;
    m_entries.insert(box, e);
}

void StoredValues::show(QDateEdit *edit, const QVariant &stored, const QDate &blankStart)
{
    const QDate d = dateOf(stored);
    if (d.isValid()) {
        edit->setSpecialValueText(QString());
        // Widening the range keeps setDate from clamping a stored date that lies outside it, which
        // would show a date other than the stored one.
        if (d < edit->minimumDate())
            edit->setMinimumDate(d);
        if (d > edit->maximumDate())
            edit->setMaximumDate(d);
        edit->setDate(d);
    } else {
        edit->setSpecialValueText(kBlank);
        edit->setDate(edit->minimumDate());
        static_cast<BlankDateHelper *>(m_blankHelper)->watch(edit, blankStart);
    }
    // For a blank field shownDate is the minimum date, so picking any real day counts as a change
    // and leaving it blank does not.
    m_entries.insert(edit, {stored, QString(), edit->date()});
}

void StoredValues::show(QCheckBox *box, const QVariant &stored)
{
    box->setChecked(isSet(stored));
    m_entries.insert(box, {stored, QString(), QDate(), box->isChecked()});
}

void StoredValues::show(QTableWidgetItem *item, const QVariant &stored)
{
    item->setCheckState(isSet(stored) ? Qt::Checked : Qt::Unchecked);
    // Table items are keyed apart from widgets because QTableWidgetItem is not a QObject;
    // flag(item) reads m_items directly.
    m_items.insert(item, {stored, QString(), QDate(), isSet(stored)});
}

// The other arguments take their defaults (no kept name, exact matching, no blank start); a widget
// of any other kind is neither shown nor recorded.
void StoredValues::show(QWidget *field, const QVariant &stored)
{
    if (auto *l = qobject_cast<QLineEdit *>(field))
        show(l, stored);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(field))
        show(p, stored);
    else if (auto *c = qobject_cast<QComboBox *>(field))
        show(c, stored);
    else if (auto *d = qobject_cast<QDateEdit *>(field))
        show(d, stored);
    else if (auto *b = qobject_cast<QCheckBox *>(field))
        show(b, stored);
}

bool StoredValues::changed(const QWidget *w) const
{
    const Entry *e = entry(w);
    // Never shown means changed, so the getters return the widget's own content.
    if (!e)
        return true;
    if (const auto *l = qobject_cast<const QLineEdit *>(w))
        return l->text() != e->shownText;
    if (const auto *p = qobject_cast<const QPlainTextEdit *>(w))
        return p->toPlainText() != e->shownText;
    if (const auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText() != e->shownText || (e->list && c->currentIndex() != e->shownIndex);
    if (const auto *d = qobject_cast<const QDateEdit *>(w))
        return d->date() != e->shownDate;
    if (const auto *b = qobject_cast<const QCheckBox *>(w))
        return b->isChecked() != e->shownChecked;
    return true;
}

QVariant StoredValues::storedValue(const QWidget *w) const
{
    const Entry *e = entry(w);
    return e ? e->stored : QVariant();
}

void StoredValues::trimChanged(QLineEdit *edit) const
{
    if (changed(edit))
        edit->setText(edit->text().trimmed());
}

void StoredValues::trimChanged(QPlainTextEdit *edit) const
{
    if (changed(edit))
        edit->setPlainText(edit->toPlainText().trimmed());
}

QString StoredValues::keyText(const QLineEdit *edit) const
{
    // entry() is used only when changed() is false, which requires an entry; a stored NULL gives
    // an empty QString here.
    return changed(edit) ? foldedKey(edit->text()) : entry(edit)->stored.toString();
}

void StoredValues::foldChanged(QLineEdit *edit) const
{
    if (changed(edit))
        edit->setText(keyText(edit));
}

QVariant StoredValues::text(const QLineEdit *edit) const
{
    return changed(edit) ? QVariant(edit->text()) : entry(edit)->stored;
}

QVariant StoredValues::text(const QPlainTextEdit *edit) const
{
    return changed(edit) ? QVariant(edit->toPlainText()) : entry(edit)->stored;
}

QVariant StoredValues::text(const QComboBox *box) const
{
    return changed(box) ? QVariant(box->currentText()) : entry(box)->stored;
}

QVariant StoredValues::choice(const QComboBox *box) const
{
    if (!changed(box))
        return entry(box)->stored;
    const QVariant data = box->currentData();
    // When the picked item has no data, as in a text-only list, its text is returned.
    return data.isValid() ? data : QVariant(box->currentText());
}

int StoredValues::keptIndex(const QComboBox *box) const
{
    const Entry *e = entry(box);
    return e ? e->keptIndex : -1;
}

QVariant StoredValues::date(const QDateEdit *edit) const
{
    if (!changed(edit))
        return entry(edit)->stored;
    const QDate d = shownDate(edit);
    // A changed date is written at 00:00. A field returned to blank gives an invalid QVariant.
    return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant();
}

QVariant StoredValues::flag(const QCheckBox *box) const
{
    // A change gives 1 or 0 as qint64; an untouched stored 2 or NULL is returned as it was.
    return changed(box) ? QVariant(qint64(box->isChecked() ? 1 : 0)) : entry(box)->stored;
}

QVariant StoredValues::flag(const QTableWidgetItem *item) const
{
    const bool checked = item->checkState() == Qt::Checked;
    const auto it = m_items.constFind(item);
    // An item that was never shown always counts as changed; otherwise only the check state is
    // compared.
    if (it == m_items.constEnd() || checked != it->shownChecked)
        return qint64(checked ? 1 : 0);
    return it->stored;
}

NumberEntry::Reading StoredValues::number(const NumberEntry *field) const
{
    if (changed(field))
        return field->read();
    // An unchanged value is reported ok without the field's rule. Its number is parsed from the
    // trimmed stored text, and a NULL leaves number at its default.
    NumberEntry::Reading r;
    r.ok = true;
    r.value = entry(field)->stored;
    if (!r.value.isNull())
        r.number = Decimal::parse(r.value.toString().trimmed());
    return r;
}

QVariant StoredValues::value(const QWidget *field) const
{
    if (const auto *l = qobject_cast<const QLineEdit *>(field))
        return text(l);
    if (const auto *p = qobject_cast<const QPlainTextEdit *>(field))
        return text(p);
    if (const auto *c = qobject_cast<const QComboBox *>(field)) {
        const Entry *e = entry(c);
        // A box that was shown follows how it was shown (as a list or not); a box never shown
        // decides by whether it is editable.
        return (e ? e->list : !c->isEditable()) ? choice(c) : text(c);
    }
    if (const auto *d = qobject_cast<const QDateEdit *>(field))
        return date(d);
    if (const auto *b = qobject_cast<const QCheckBox *>(field))
        return flag(b);
    return {};
}

QString StoredValues::keptName(const QString &name, const QString &kind, const QVariant &code)
{
    if (!name.isEmpty())
        return name;
    // A null code puts nothing between kind and the suffix.
    return kind + (code.isNull() ? QString() : code.toString()) + QStringLiteral("（已不存在）");
}

QDate StoredValues::shownDate(const QDateEdit *edit)
{
    return isBlank(edit) ? QDate() : edit->date();
}

bool StoredValues::isBlank(const QDateEdit *edit)
{
    // Both tests are needed: once show() has cleared the special text for a real date, that date
    // is not blank even if it equals the minimum.
    return !edit->specialValueText().isEmpty() && edit->date() == edit->minimumDate();
}
