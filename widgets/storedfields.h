#pragma once
// What an editing dialog loaded into its fields, so that a save writes back
// exactly what was stored wherever the clerk left a field as loaded: NULL stays
// NULL, blanks around a value stay, a flag keeps its stored value; only what he
// changed is taken from the form (and trimmed or checked by the dialog's rules).
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>

class QWidget;

class StoredFields {
public:
    // Shows `stored` in field (a QLineEdit, QPlainTextEdit, editable QComboBox
    // or check box; NULL as empty text, a check box ticked for a value other
    // than 0) and remembers it.
    void load(QWidget *field, const QVariant &stored);
    // Whether field still shows what it was loaded with (false when it was
    // never loaded, as in a dialog that adds).
    bool unchanged(const QWidget *field) const;
    // The stored value while field is unchanged, else `typed`.
    QVariant valueOr(const QWidget *field, const QVariant &typed) const;
    // Writes trim(text) back into each text field the clerk changed (every
    // field when nothing was loaded); a field left as loaded is not touched.
    void trimChanged(std::initializer_list<QWidget *> fields,
                     const std::function<QString(const QString &)> &trim) const;
    // The field's text as it stands (a check box: "1" ticked, "0" not).
    static QString shown(const QWidget *field);

private:
    struct Loaded {
        QVariant stored;
        QString shown;
    };
    QHash<const QWidget *, Loaded> m_loaded;
};
