/*
 * Looks up a book in an outside library catalogue by ISBN and turns its result page into form
 * fields. lookup() fetches the search address built from the base address. uf_getInfoFromURL
 * decodes the page and checks that it names the catalogue's host. On a record it splits the text
 * at the title label: price and binding come from before it, the other fields from after it, all
 * cut out by fixed markers. A login page hands over to renew(), which adopts the form's action
 * address, saves its session code and retries once.
 */
#include "cataloguing/get_InfoFields_from_internet.h"

#include "commonpack/config.h"
#include "commonpack/guf_def.h"

#include <QDeadlineTimer>
#include <QStringDecoder>
#include <QUrl>

namespace {

const QString kTitleLabel = QStringLiteral("题名与责任");
const QString kFailExt = QStringLiteral("扩展服务器获取书籍信息时发生异常！");
const QString kFailRemote = QStringLiteral("远程服务器获取书籍信息时发生异常！");

// The port assumed when an address names none, so that an address with and without an explicit :80
// or :443 compare equal in renew().
int defaultPort(const QUrl &u)
{
    return u.scheme() == QLatin1String("https") ? 443 : 80;
}

}  // namespace

QPair<QString, qsizetype> uf_get_bookinfo_filed(const QString &text, const QString &start, const QString &end,
                                                qsizetype from)
{
    // On a missing start or end the position comes back unchanged, so the caller's next marker
    // search starts where it was.
    const qsizetype s = text.indexOf(start, from);
    if (s < 0)
        return {QString(), from};
    const qsizetype valueStart = s + start.size();
    const qsizetype e = text.indexOf(end, valueStart);
    if (e < 0)
        return {QString(), from};
    QString value = text.mid(valueStart, e - valueStart);
    value.remove(u'\r');
    value.remove(u'\n');
    value.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    value.replace(QStringLiteral("&rsquo;"), QStringLiteral("'"));
    // Example: text "a;'>Title&nbsp;x" with start ";'>" and end "&nbsp;" from 0 gives ("Title",
    // 15).
    return {value.trimmed(), e + end.size()};
}

void uf_getinfo_from_chinalib_only_price(OpacFields &fields, const QString &before)
{
    // Nothing is read unless the text has "FMT:"; the ISBN line is searched from there.
    const qsizetype fmt = before.indexOf(QStringLiteral("FMT:"));
    if (fmt < 0)
        return;
    const QString isbn = uf_get_bookinfo_filed(before, QStringLiteral("ISBN:"), QStringLiteral("TITLE:"), fmt).first;
    // Jg gets everything after the first blank (empty when there is none), and Zdbm gets the text
    // inside the first parentheses, to the end when they are unclosed. For example, "7-5 (pbk) 20"
    // gives Jg "(pbk) 20" and Zdbm "pbk".
    const qsizetype blank = isbn.indexOf(u' ');
    fields[BookField::Jg] = blank < 0 ? QString() : isbn.mid(blank + 1).trimmed();
    const qsizetype open = isbn.indexOf(u'(');
    if (open >= 0) {
        const qsizetype close = isbn.indexOf(u')', open + 1);
        fields[BookField::Zdbm] = close < 0 ? isbn.mid(open + 1) : isbn.mid(open + 1, close - open - 1);
    }
}

void uf_getinfo_from_chinalib(OpacFields &fields, const QString &text,
                              const std::function<QString(const QString &)> &className)
{
    // p is the shared read position: each read starts at p and moves it past its end marker, so
    // fields must be read in page order; a missing marker leaves p where it was.
    qsizetype p = 0;
    auto read = [&](BookField f, const char *start, const char *end) {
        const auto r = uf_get_bookinfo_filed(text, QString::fromUtf8(start), QString::fromUtf8(end), p);
        fields[f] = r.first;
        p = r.second;
        return r.first;
    };
    // 1. Title.
    read(BookField::Ztm, ";'>", "&nbsp;");
    // 2. Author and subtitle.
    const QString window = text.mid(p, 200);
    // Only the 200 characters after the title decide the layout. "/&nbsp;" means Bzz follows a
    // slash, running up to "&nbsp;:&nbsp;" when one follows, with Ftm after it. Otherwise
    // ":&nbsp;" means Ftm then Bzz when ";;&nbsp;" is present, else Bzz alone.
    const qsizetype t = window.indexOf(QStringLiteral("/&nbsp;"));
    if (t >= 0) {
        if (window.indexOf(QStringLiteral("&nbsp;:&nbsp;"), t) >= 0) {
            read(BookField::Bzz, "/&nbsp;", "&nbsp;:&nbsp;");
            read(BookField::Ftm, ":&nbsp;", "</A>");
        } else {
            read(BookField::Bzz, "/&nbsp;", "</A>");
        }
    } else if (window.contains(QStringLiteral(":&nbsp;"))) {
        if (window.contains(QStringLiteral(";;&nbsp;"))) {
            read(BookField::Ftm, ":&nbsp;", "&nbsp;");
            read(BookField::Bzz, ";;&nbsp;", "</A>");
        } else {
            read(BookField::Bzz, ":&nbsp;", "</A>");
        }
    }
    // 3. The labelled sections, each searched from the current position.
    auto label = [&](const QString &name) {
        // Each label is searched from the current position, so a label standing before an
        // already-read section is not found and its fields stay unset; the label's position
        // becomes p for its reads.
        const qsizetype at = text.indexOf(name, p);
        if (at < 0)
            return false;
        p = at;
        return true;
    };
    if (label(QStringLiteral("版本项")))
        read(BookField::Bc, "left >", "</td>");
    if (label(QStringLiteral("出版项"))) {
        read(BookField::Cbd, ";'>", "&nbsp;");
        read(BookField::Cbs, ":&nbsp;", ",&nbsp;");
        read(BookField::Cbrq, ",&nbsp;", "</A>");
    }
    if (label(QStringLiteral("载体形态项"))) {
        const QString cell = uf_get_bookinfo_filed(text, QStringLiteral("left > "), QStringLiteral("</td>"), p).first;
        // Without ";" the whole cell is Ym and p stays at the label. With one, Ym is read up to
        // "&nbsp;", and the text after ";&nbsp;" is split at "+".
        if (!cell.contains(u';')) {
            fields[BookField::Ym] = cell;
        } else {
            read(BookField::Ym, "left > ", "&nbsp;");
            const auto s = uf_get_bookinfo_filed(text, QStringLiteral(";&nbsp;"), QStringLiteral("</td>"), p);
            p = s.second;
            const qsizetype k = s.first.indexOf(u'+');
            if (k >= 0) {
                // The character just before "+" is dropped from Kb and "+" starts Fj: "26cm + CD"
                // gives Kb "26cm" and Fj "+ CD". qMax keeps a "+" at index 0 from giving a
                // negative length.
                fields[BookField::Kb] = s.first.left(qMax<qsizetype>(0, k - 1));
                fields[BookField::Fj] = s.first.mid(k);
            } else {
                fields[BookField::Kb] = s.first;
            }
        }
        // Only the text after the first comma is kept, untrimmed: "xii, 300" becomes " 300".
        const QString pages = fields.value(BookField::Ym);
        const qsizetype comma = pages.indexOf(u',');
        if (comma >= 0)
            fields[BookField::Ym] = pages.mid(comma + 1);
    }
    if (label(QStringLiteral("丛编项")))
        read(BookField::Cbtm, ";'>", "</A>");
    if (label(QStringLiteral("语言")))
        read(BookField::Yz, "left > ", "</td>");
    if (label(QStringLiteral("一般附注")))
        read(BookField::Fz, "left > ", "</td>");
    if (label(QStringLiteral("内容提要")))
        read(BookField::Zy, "left >", "</td>");
    // Nothing is kept from this section; reading it only moves p past its link before the subject
    // label is searched.
    if (label(QStringLiteral("题名")))
        p = uf_get_bookinfo_filed(text, QStringLiteral(";'>"), QStringLiteral("</A>"), p).second;
    if (label(QStringLiteral("主题"))) {
        QString subject = read(BookField::Ztc, ";'>", "</A>");
        // Headings joined by "--" become a comma list: "A--B" gives "A,B".
        subject.replace(QStringLiteral("--"), QStringLiteral(","));
        fields[BookField::Ztc] = subject;
    }
    if (label(QStringLiteral("中图分类号"))) {
        const QString number = read(BookField::Flh, ";'>", "</A>");
        // Without a className function the class name is left empty.
        fields[BookField::Flm] = className ? className(number) : QString();
    }
}

OpacLookup::OpacLookup(QString &baseAddress, const QString &entryAddress,
                       std::function<QString(const QString &)> className, int timeoutMs)
    : m_base(baseAddress), m_entry(entryAddress), m_className(std::move(className)), m_timeoutMs(timeoutMs)
{
    const QString host = QUrl(entryAddress).host();
    if (!host.isEmpty()) {
        m_hostForms << host;
        m_hostForms << (host.startsWith(QLatin1String("www.")) ? host.mid(4) : QStringLiteral("www.") + host);
    }
}

const HttpHeaders &OpacLookup::headers()
{
    static const HttpHeaders h = {
        {QByteArrayLiteral("User-Agent"),
         QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                           "Chrome/91.0.4472.124 Safari/537.36")},
        {QByteArrayLiteral("Accept-Language"), QByteArrayLiteral("zh-CN,zh;q=0.9")}};
    return h;
}

// Shared by every OpacLookup in the process, not per instance; a successful read resets it to
// zero, and so does renew() when it gives up.
int &OpacLookup::gli_getfrom_internet_times()
{
    static int counter = 0;
    return counter;
}

QString OpacLookup::searchAddress(const QString &ean) const
{
    // The value is percent-encoded so that it cannot add or change query
    // parameters; "," (the separator of several codes) stays as it is. Every
    // ISBN or list of ISBNs is sent byte for byte as typed.
    const QByteArray value = QUrl::toPercentEncoding(ean, QByteArrayLiteral(","));
    return m_base + QStringLiteral("?func=find-b&find_code=ISB&request=") + QString::fromLatin1(value)
           + QStringLiteral("&local_base=NLC01");
}

bool OpacLookup::isCataloguePage(const QString &text) const
{
    for (const QString &form : m_hostForms)
        if (text.contains(form))
            return true;
    return false;
}

QPair<bool, QString> OpacLookup::lookup(const QString &ean, OpacFields &fields, int depth)
{
    // A -10 (server failure) on the search address falls back once to the entry address; a second
    // -10 is reported as the extension server's failure, and any other status becomes the found
    // flag with its message.
    Result r = uf_getInfoFromURL(searchAddress(ean), ean, depth, fields);
    if (r.status == -10) {
        r = uf_getInfoFromURL(m_entry, ean, depth, fields);
        if (r.status == -10)
            return {false, kFailExt};
    }
    return {r.status == 1, r.message};
}

OpacLookup::Result OpacLookup::uf_getInfoFromURL(const QString &address, const QString &ean, int depth,
                                                 OpacFields &fields)
{
    // One deadline for the fetch and the reading of its page (the page is
    // bounded by the reply cap, so reading it takes a moment at most).
    const QDeadlineTimer deadline(m_timeoutMs);
    // StrictMode parsing leaves an address with invalid characters invalid instead of correcting
    // it.
    const HttpResult http = httpExchange(QUrl(address, QUrl::StrictMode), headers(), m_timeoutMs);
    if (!http.ok) {
        guf_function::logErr(QStringLiteral("访问异常: ") + http.error);
        return {-1, kFailExt};
    }
    // Stateless: a page that ends inside a character is an error too, where a
    // decoder that waits for more would drop the cut character unseen.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(http.body);
    if (decoder.hasError())
        return {-1, QStringLiteral("扩展服务器返回的页面编码无法识别，请直接手工录入图书资料！")};
    // The deadline covers the fetch and the decoding together; past it the page is dropped even
    // though it arrived whole.
    if (deadline.hasExpired()) {
        guf_function::logErr(QStringLiteral("访问异常: ") + QStringLiteral("连接超时"));
        return {-1, kFailExt};
    }
    // For a 200 reply, a page from another site gives -10 so that lookup() tries the entry
    // address. A 200 page with the title label is a record. A 200 page with "login-->" past
    // position 0 in its first 300 characters renews. Any other 200 page means no record (-1). A
    // non-200 reply renews only for a catalogue page without a title that shows the login marker;
    // every other one is -10.
    const bool catalogue = isCataloguePage(text);
    const bool ok200 = http.status == 200;
    const qsizetype titleAt = text.indexOf(kTitleLabel);
    const qsizetype loginAt = text.left(300).indexOf(QStringLiteral("login-->"));
    if (ok200) {
        if (!catalogue)
            return {-10, QStringLiteral("远程服务器获取图书信息失败")};
        if (titleAt >= 0) {
            // A read resets the renewal counter, so a later session expiry may be renewed again.
            gli_getfrom_internet_times() = 0;
            // Fields are read into a fresh map and then copied over, so keys the page does not
            // name keep their values in `fields`.
            OpacFields read;
            uf_getinfo_from_chinalib_only_price(read, text.left(titleAt));
            uf_getinfo_from_chinalib(read, text.mid(titleAt), m_className);
            for (auto it = read.constBegin(); it != read.constEnd(); ++it)
                fields[it.key()] = it.value();
            return {1, QStringLiteral("成功获取远程数据！")};
        }
        if (loginAt > 0)
            return renew(text, loginAt, true, ean, depth, fields);
        return {-1, QStringLiteral("远程服务器没有相关数据，请直接手工录入图书资料！")};
    }
    if (!catalogue || titleAt >= 0)
        return {-10, kFailRemote};
    if (loginAt > 0)
        return renew(text, loginAt, false, ean, depth, fields);
    return {-10, kFailRemote};
}

OpacLookup::Result OpacLookup::renew(const QString &text, qsizetype loginPos, bool status200, const QString &ean,
                                     int depth, OpacFields &fields)
{
    // A 200 login page may be renewed once and a non-200 one twice, counted across calls since the
    // last successful read; beyond that the counter is reset and the look-up fails.
    int &counter = gli_getfrom_internet_times();
    ++counter;
    if (counter > (status200 ? 1 : 2)) {
        counter = 0;
        return {-1, status200 ? kFailExt : kFailRemote};
    }
    // When the action cannot be used, a 200 page counts as failure (-1) and a non-200 page as
    // server failure (-10), which still lets lookup() try the entry address.
    const Result unusable{status200 ? -1 : -10, kFailRemote};
    const QString action = uf_get_bookinfo_filed(text, QStringLiteral("action=\""), QStringLiteral("\">"), loginPos).first;
    if (!action.startsWith(QLatin1String("http:")) && !action.startsWith(QLatin1String("https:")))
        return unusable;
    // Only an address of the configured catalogue itself may become the base
    // address: a page cannot send later look-ups to another host.
    const QUrl actionUrl(action);
    const QUrl entryUrl(m_entry);
    if (!actionUrl.isValid() || actionUrl.host().compare(entryUrl.host(), Qt::CaseInsensitive) != 0
        || actionUrl.port(defaultPort(actionUrl)) != entryUrl.port(defaultPort(entryUrl))
        || actionUrl.scheme() != entryUrl.scheme())
        return unusable;
    const qsizetype f = action.toUpper().indexOf(QStringLiteral("/F/"));
    if (f <= 0)
        return unusable;
    // m_base refers to the caller's string, so the new base address outlives this lookup object.
    m_base = action;
    // A failed settings write is only logged; the renewed base address is still used.
    try {
        QVariantMap config = get_config();
        QVariantMap section = config.value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap();
        section.insert(QStringLiteral("INTERNETURL"), action.mid(f + 3));
        config.insert(QStringLiteral("WEBSERVICECONNECTSAVE"), section);
        set_config(config);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("配置文件修改失败"), e);
    }
    // Only the first look-up retries with the new address; a retry that meets another login page
    // ends here instead of looping.
    if (depth == 0) {
        const auto again = lookup(ean, fields, 1);
        return {again.first ? 1 : -1, again.second};
    }
    return {-1, QStringLiteral("获取数据失败，请手工录入图书资料！")};
}
