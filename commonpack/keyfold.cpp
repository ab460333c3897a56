#include "commonpack/keyfold.h"

#include <QStringList>

namespace {

// What no key holds (see withoutUnkeyable): the control characters but TAB,
// the line and paragraph separators, and a surrogate without its partner
// (forEachChar gives a pair as one character): it stands for no character,
// and the servers would store it as '?' or refuse it.
bool isUnkeyable(char32_t c)
{
    if (c != u'\t' && (c < 0x20 || (c >= 0x7F && c <= 0x9F)))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// What no single-line text keeps: the above, TAB, and the format characters
// (which include the bidirectional controls).
bool isInvisible(char32_t c)
{
    return c == u'\t' || isUnkeyable(c) || QChar::category(c) == QChar::Other_Format;
}

constexpr QChar kIdeographicSpace(u'\u3000');

// Calls f(start, end, c) for each character (a surrogate pair is one).
template <typename F>
void forEachChar(QStringView view, F f)
{
    for (qsizetype i = 0; i < view.size();) {
        const qsizetype start = i;
        char32_t c = view[i].unicode();
        ++i;
        if (QChar::isHighSurrogate(c) && i < view.size() && view[i].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(view[start], view[i]);
            ++i;
        }
        f(start, i, c);
    }
}

// The text without the characters that `drop` names.
template <typename Drop>
QString without(const QString &text, Drop drop)
{
    bool clean = true;
    forEachChar(QStringView(text), [&](qsizetype, qsizetype, char32_t c) { clean = clean && !drop(c); });
    if (clean)
        return text;
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    forEachChar(view, [&](qsizetype start, qsizetype end, char32_t c) {
        if (!drop(c))
            out.append(view.mid(start, end - start));
    });
    return out;
}

QString withoutInvisible(const QString &text)
{
    return without(text, isInvisible);
}

// NFKC that leaves U+3000 as it is: the pieces between are composed apart.
QString composedKeepingIdeographicSpace(const QString &text)
{
    if (!text.contains(kIdeographicSpace))
        return text.normalized(QString::NormalizationForm_KC);
    QStringList pieces = text.split(kIdeographicSpace);
    for (QString &piece : pieces)
        piece = piece.normalized(QString::NormalizationForm_KC);
    return pieces.join(kIdeographicSpace);
}

}  // namespace

QString withoutControlChars(const QString &text)
{
    return withoutInvisible(text);
}

QString withoutUnkeyable(const QString &text)
{
    return without(text, isUnkeyable);
}

QString foldKey(const QString &text)
{
    // Invisible characters go before and after composing: NFKC can turn a
    // compatibility character into one (rare), and one between a letter and
    // its combining mark would keep them apart.
    return withoutInvisible(composedKeepingIdeographicSpace(withoutInvisible(text)));
}

QString foldedKey(const QString &typed)
{
    return foldKey(typed).trimmed();
}

QString visibleKeyText(const QString &key)
{
    QString out;
    const QStringView view(key);
    forEachChar(view, [&](qsizetype start, qsizetype end, char32_t c) {
        if (isInvisible(c))
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out.append(view.mid(start, end - start));
    });
    return out;
}

int serverLength(const QString &text, bool mysql)
{
    if (!mysql)
        return int(text.size());
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text[i].isLowSurrogate() || i == 0 || !text[i - 1].isHighSurrogate())
            ++n;
    return n;
}

QString leftWithin(const QString &text, int limit, bool mysql)
{
    if (limit < 0 || serverLength(text, mysql) <= limit)
        return text;
    qsizetype i = 0;
    for (int counted = 0; i < text.size() && counted < limit; ++counted) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair && !mysql && counted + 2 > limit)
            break;
        i += pair ? 2 : 1;
        if (pair && !mysql)
            ++counted;
    }
    return text.left(i);
}
