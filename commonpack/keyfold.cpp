#include "commonpack/keyfold.h"

namespace {

bool isControlChar(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isInvisible(char32_t c)
{
    return isControlChar(c) || QChar::category(c) == QChar::Other_Format;
}

template <typename Drop>
QString without(const QString &text, Drop drop)
{
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size();) {
        const qsizetype start = i;
        char32_t c = view[i].unicode();
        ++i;
        if (QChar::isHighSurrogate(c) && i < view.size() && view[i].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(view[start], view[i]);
            ++i;
        }
        if (!drop(c))
            out.append(view.mid(start, i - start));
    }
    return out;
}

}  // namespace

QString withoutControlChars(const QString &text)
{
    for (const QChar ch : text)
        if (isControlChar(ch.unicode()))
            return without(text, isControlChar);
    return text;
}

QString foldKey(const QString &text)
{
    // Invisible characters go before and after composing: NFKC can turn a
    // compatibility character into one (rare), and one between a letter and
    // its combining mark would keep them apart.
    return without(without(text, isInvisible).normalized(QString::NormalizationForm_KC), isInvisible);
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
