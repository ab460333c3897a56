#pragma once
// The spellings in which a library moving to this client brings its keys:
// stored by an earlier client exactly as typed, beside or without the folded
// twin that this client would store.
//
//   for (const vktest::LegacyKey &k : vktest::legacyKeys(QStringLiteral("X"), QLatin1Char('5')))
//       QTest::addRow("%s", k.name) << k.legacy << k.plain;
#include <QList>
#include <QString>

namespace vktest {

struct LegacyKey {
    const char *name;
    QString legacy;   // as the earlier client stored it
    QString plain;    // its folded twin
};

// Keys of the stem and the digit: in full width, with a zero-width space,
// with a TAB, with a combining mark, with a ligature, led by a byte-order mark
// (U+FEFF, stored as EF BB BF, which Qt's text decoders QString::fromUtf8,
// fromUtf16 and fromUcs4 drop unless told to keep it, so that the key would
// read back as its plain twin).
inline QList<LegacyKey> legacyKeys(const QString &stem, QChar digit)
{
    QString fullWidth;
    for (const QChar c : stem + digit)
        fullWidth += QChar(c.unicode() - 0x20 + 0xFF00);
    return {
        {"full width", fullWidth, stem + digit},
        {"zero-width space", stem + QChar(0x200B) + digit, stem + digit},
        {"TAB", stem + QLatin1Char('\t') + digit, stem + digit},
        {"combining mark", stem + QStringLiteral("e\u0301") + digit, stem + QStringLiteral("\u00E9") + digit},
        {"ligature", stem + QStringLiteral("\uFB01") + digit, stem + QStringLiteral("fi") + digit},
        {"byte-order mark", QChar(0xFEFF) + stem + digit, stem + digit},
    };
}

// The invisible characters that a quoted key or name is tried with in the
// messages that quote it, each with the way a message names it: a byte-order
// mark and a zero-width space (which would make a key read as its plain twin)
// and a right-to-left override (which would turn the rest of a message
// around).
//
//   for (const vktest::QuotedInvisible &q : vktest::quotedInvisibles())
//       QTest::addRow("%s", q.name) << q.character << q.shown;
struct QuotedInvisible {
    const char *name;
    QString character;
    QString shown;
};

inline QList<QuotedInvisible> quotedInvisibles()
{
    return {
        {"byte-order mark", QStringLiteral("\uFEFF"), QStringLiteral("<U+FEFF>")},
        {"right-to-left override", QStringLiteral("\u202E"), QStringLiteral("<U+202E>")},
        {"zero-width space", QStringLiteral("\u200B"), QStringLiteral("<U+200B>")},
    };
}

}  // namespace vktest
