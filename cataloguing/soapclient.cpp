#include "cataloguing/soapclient.h"

#include "cataloguing/httpwait.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

#include <unicode/ucnv.h>

#include <memory>
#include <optional>

namespace {

const QString kSoapEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

QString localName(const QString &qname)
{
    const qsizetype colon = qname.indexOf(u':');
    return colon < 0 ? qname : qname.mid(colon + 1);
}

QString valueText(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.isNull() ? QString() : v.toString();
}

SoapError dtdRefusal(const QString &what)
{
    return SoapError(QStringLiteral("%1带有文档类型定义(DTD)，拒绝读取").arg(what));
}

// A decoder's name as decoders compare names: in capitals, without "-" and "_".
QString encodingKey(const QString &name)
{
    return name.toUpper().remove(u'-').remove(u'_');
}

// The encoding that the XML declaration at the start of a text names (empty
// when there is none or it names none).
QString declaredEncoding(QStringView text)
{
    if (!text.startsWith(QLatin1StringView("<?xml")))
        return QString();
    static const QRegularExpression encodingAttribute(QStringLiteral("\\sencoding\\s*=\\s*[\"']([^\"']*)"));
    const qsizetype end = text.indexOf(QLatin1StringView("?>"));
    return encodingAttribute.match(end < 0 ? text : text.first(end)).captured(1).trimmed();
}

// The Windows code pages (windows-1250 to windows-1258) give no byte a C1
// control (U+0080..U+009F): the bytes from 0x80 to 0x9F are characters there
// or undefined, and ICU reads an undefined one (81, 8D, 8F, 90 and 9D in
// windows-1252) as the C1 control of its value rather than stopping there.
bool windowsCodePage(const QString &key)
{
    return key.startsWith(QLatin1String("WINDOWS125")) || key.startsWith(QLatin1String("CP125"));
}

bool holdsC1Control(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
}

// The ICU converter for an encoding built on ASCII that a declaration names
// (its name compared as encodingKey gives it), or nothing for any other name.
// The names of the Chinese encodings are read as XML documents and web pages
// name them, GB2312 and its aliases (GB_2312-80, EUC-CN, csGB2312, iso-ir-58,
// chinese) as GBK, its superset, as browsers read them: a document that names
// GB2312 often holds characters that only GBK has. The converters chosen for
// GBK and Big5 are ICU's tables of them that define no character for a byte
// the encoding leaves unused (0xFF; 0x80 in Big5), where the Windows tables
// give such a byte a private-use character. Others are passed to ICU as
// named: the ISO-8859 and Windows code pages, Latin-1 and ASCII.
std::optional<QByteArray> asciiBasedConverter(const QString &name, const QString &key)
{
    static const QHash<QString, QByteArray> chinese = [] {
        QHash<QString, QByteArray> names;
        for (const char *k : {"GBK", "XGBK", "CP936", "MS936", "WINDOWS936", "GB2312", "GB231280", "CSGB2312",
                              "CSISO58GB231280", "ISOIR58", "CHINESE", "EUCCN", "XEUCCN"})
            names.insert(QString::fromLatin1(k), QByteArrayLiteral("ibm-1386_P100-2001"));
        names.insert(QStringLiteral("GB18030"), QByteArrayLiteral("gb18030"));
        for (const char *k : {"BIG5", "XBIG5", "XXBIG5", "CNBIG5", "CSBIG5", "CP950", "MS950", "WINDOWS950"})
            names.insert(QString::fromLatin1(k), QByteArrayLiteral("ibm-1373_P100-2002"));
        names.insert(QStringLiteral("BIG5HKSCS"), QByteArrayLiteral("ibm-1375_P100-2008"));
        return names;
    }();
    if (const auto it = chinese.constFind(key); it != chinese.cend())
        return *it;
    static const QStringList asciiNames = {QStringLiteral("USASCII"), QStringLiteral("ASCII"),
                                           QStringLiteral("LATIN1")};
    if (asciiNames.contains(key) || key.startsWith(QLatin1String("ISO8859"))
        || windowsCodePage(key))
        return name.toLatin1();
    return std::nullopt;
}

struct ConverterClose {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// ICU's converter of that name, or none when ICU has none.
Converter openConverter(const QByteArray &icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(icuName.constData(), &err));
    if (U_FAILURE(err))
        c.reset();
    return c;
}

// The bytes as text in the converter's encoding, or nothing when they hold a
// sequence the encoding does not define, a lone lead byte at the end
// included: ICU stops there rather than put U+FFFD in its place, as its
// default would (and as the converters behind QStringDecoder do without
// telling hasError()).
std::optional<QString> decodeExactly(UConverter *converter, QByteArrayView bytes)
{
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err))
        return std::nullopt;
    QString text(bytes.size() + 1, Qt::Uninitialized);
    const char *source = bytes.data();
    const char *const sourceEnd = source + bytes.size();
    qsizetype written = 0;
    for (;;) {
        auto *const start = reinterpret_cast<UChar *>(text.data());
        UChar *target = start + written;
        err = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, start + text.size(), &source, sourceEnd, nullptr, true, &err);
        written = target - start;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(text.size() * 2);
            continue;
        }
        if (U_FAILURE(err))
            return std::nullopt;
        text.resize(written);
        return text;
    }
}

// An outside XML document's bytes as text, decoded once, before anything
// reads them. Its first bytes tell the encoding, as XML itself detects it: a
// byte-order mark, or the zero bytes around the first "<", show UTF-16 or
// UTF-32 and their byte order, the mark EF BB BF UTF-8; from first bytes
// without either, which are ASCII, the declaration (ASCII too) names the
// encoding of the rest, UTF-8 when it names none. A declaration that names
// another width or byte order than the first bytes show, or an encoding they
// cannot be in, is refused with the call's text for a document it cannot read
// (`unreadable`): a reader that followed it would read another document than
// the one decoded. Read are the Unicode encodings and those built on ASCII
// (asciiBasedConverter); others (UTF-7, EBCDIC, the 7-bit ISO-2022 forms)
// are no encoding of a SOAP service, and are refused. So are bytes that are
// no text in the encoding, in every encoding alike.
QString decodedXml(const QByteArray &xml, const QString &what, const QString &unreadable)
{
    auto refusal = [&](const QString &why) { return SoapError(unreadable + QStringLiteral(": ") + why); };
    auto otherEncoding = [&](const QString &name) {
        return refusal(QStringLiteral("声明的字符编码(%1)与文档开头的字节不符").arg(name));
    };
    auto unsupported = [&](const QString &name) {
        return SoapError(QStringLiteral("%1的字符编码(%2)不受支持").arg(what, name));
    };
    auto invalidBytes = [&](const QString &name) {
        return refusal(QStringLiteral("有不合字符编码(%1)的字节").arg(name));
    };
    const std::optional<QStringConverter::Encoding> shown = QStringDecoder::encodingForData(xml, u'<');
    const bool wide = shown && *shown != QStringConverter::Utf8;
    const bool markedUtf8 = shown == QStringConverter::Utf8;
    // The declaration, from the first bytes: in the width and byte order they
    // show, else in ASCII.
    const QByteArrayView head = QByteArrayView(xml).first(std::min<qsizetype>(xml.size(), 4096));
    QStringDecoder headDecoder(wide ? *shown : QStringConverter::Latin1);
    const QString name = declaredEncoding(QString(headDecoder(head.sliced(markedUtf8 ? 3 : 0))));
    const QString key = encodingKey(name);
    QStringDecoder decoder;
    if (wide) {
        // UTF-16 or UTF-32, named with the byte order shown or without one.
        const QString own = encodingKey(QString::fromLatin1(QStringConverter::nameForEncoding(*shown)));
        if (!key.isEmpty() && key != own && key != own.first(5))
            throw otherEncoding(name);
        const int width = own.startsWith(QLatin1String("UTF16")) ? 2 : 4;
        if (xml.size() % width != 0)
            throw refusal(QStringLiteral("字节数不是%1的倍数").arg(width));
        decoder = QStringDecoder(*shown, QStringConverter::Flag::Stateless);
    } else if (name.isEmpty() || key == QLatin1String("UTF8")) {
        decoder = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    } else if (markedUtf8 || key.startsWith(QLatin1String("UTF16")) || key.startsWith(QLatin1String("UTF32"))) {
        throw otherEncoding(name);
    } else {
        const std::optional<QByteArray> icuName = asciiBasedConverter(name, key);
        const Converter converter = icuName ? openConverter(*icuName) : Converter();
        if (!converter)
            throw unsupported(name);
        std::optional<QString> text = decodeExactly(converter.get(), xml);
        if (!text || (windowsCodePage(key) && holdsC1Control(*text)))
            throw invalidBytes(name);
        return *std::move(text);
    }
    QString text = decoder.decode(xml);
    // A lone surrogate is no UTF-16 text either, nor its UTF-32 counterpart.
    if (decoder.hasError() || !QStringView(text).isValidUtf16())
        throw invalidBytes(QLatin1StringView(decoder.name()));
    return text;
}

// Refuses, before the stream reader sees them, the two things that would let
// one token of the reader grow without bound: a document type declaration
// (SOAP forbids one; its entities would expand inside a single text token)
// and a tag with more than kMaxXmlAttributes attributes (the reader compares
// every attribute of a tag with every other one). It looks at the text the
// reader is given. Comments, CDATA sections and processing instructions are
// passed over whole; a text ending inside one is left to the reader, which
// reports it.
void screenMarkup(QStringView xml, const QString &what)
{
    const qsizetype n = xml.size();
    auto skipPast = [&](qsizetype i, QLatin1StringView end) {
        const qsizetype at = xml.indexOf(end, i);
        return at < 0 ? n : at + end.size();
    };
    qsizetype i = 0;
    while (i < n) {
        if (xml.at(i) != u'<') {
            ++i;
            continue;
        }
        const QStringView rest = xml.sliced(i);
        if (rest.startsWith(QLatin1StringView("<!--"))) {
            i = skipPast(i + 4, QLatin1StringView("-->"));
        } else if (rest.startsWith(QLatin1StringView("<![CDATA["))) {
            i = skipPast(i + 9, QLatin1StringView("]]>"));
        } else if (rest.startsWith(QLatin1StringView("<!"))) {
            // "<!DOCTYPE" or a declaration that only a DTD may hold.
            throw dtdRefusal(what);
        } else if (rest.startsWith(QLatin1StringView("<?"))) {
            i = skipPast(i + 2, QLatin1StringView("?>"));
        } else {
            // A tag: its attributes are the "=" outside quoted values.
            int attributes = 0;
            QChar quote;
            for (++i; i < n; ++i) {
                const QChar c = xml.at(i);
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'=') {
                    if (++attributes > kMaxXmlAttributes)
                        throw SoapError(QStringLiteral("%1的元素属性超过%2个").arg(what).arg(kMaxXmlAttributes));
                } else if (c == u'>') {
                    ++i;
                    break;
                }
            }
        }
    }
}

// Reads an outside XML text token by token within the client's limits: the
// size cap, no document type declaration, kMaxXmlAttributes attributes per
// tag, kMaxXmlDepth levels of elements and the deadline, looked at after
// every token (no token can take long: nothing expands, and the longest one
// is a text within the cap). depth() is the number of elements open after
// the current token (a start element counts itself). Every limit raises
// SoapError; the texts say what was read.
class LimitedXmlReader {
public:
    // `unreadable`: the call's text for a document it cannot read.
    LimitedXmlReader(const QByteArray &xml, const QString &what, const QString &unreadable, QDeadlineTimer deadline)
        : m_what(what), m_deadline(deadline)
    {
        if (xml.size() > kReplyLimitBytes)
            throw SoapError(QStringLiteral("%1超过%2字节").arg(what).arg(kReplyLimitBytes));
        const QString text = decodedXml(xml, what, unreadable);
        screenMarkup(text, what);
        // Given as text, the document is read as it was decoded and screened:
        // the reader no longer decodes, whatever the declaration names.
        m_xml.addData(text);
    }

    QXmlStreamReader &xml() { return m_xml; }
    int depth() const { return m_depth; }
    bool atEnd() const { return m_xml.atEnd(); }

    QXmlStreamReader::TokenType next()
    {
        if (m_deadline.hasExpired())
            throw SoapError(QStringLiteral("%1读取超时").arg(m_what), true);
        const QXmlStreamReader::TokenType t = m_xml.readNext();
        if (t == QXmlStreamReader::DTD) {
            // Seen by the screening already; the reader reports a DTD before
            // it expands any of its entities.
            throw dtdRefusal(m_what);
        } else if (t == QXmlStreamReader::StartElement) {
            if (++m_depth > kMaxXmlDepth)
                throw SoapError(QStringLiteral("%1嵌套超过%2层").arg(m_what).arg(kMaxXmlDepth));
        } else if (t == QXmlStreamReader::EndElement) {
            --m_depth;
        }
        return t;
    }

    // On a start element: the text of that element with its children's text,
    // in document order; the reader then stands on the element's end.
    QString elementText()
    {
        const int own = m_depth;
        QString text;
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::Characters)
                text += m_xml.text();
            else if (t == QXmlStreamReader::EndElement && m_depth < own)
                break;
        }
        return text;
    }

    // On a start element: moves to the element's end.
    void skipElement()
    {
        const int own = m_depth;
        while (!m_xml.atEnd())
            if (next() == QXmlStreamReader::EndElement && m_depth < own)
                break;
    }

private:
    QXmlStreamReader m_xml;
    QString m_what;
    QDeadlineTimer m_deadline;
    int m_depth = 0;
};

}  // namespace

SoapClient::SoapClient(const QString &serviceUrl, int timeoutMs) : m_url(serviceUrl), m_timeoutMs(timeoutMs) {}

void SoapClient::loadDescription()
{
    const QUrl url(m_url + QStringLiteral("?wsdl"));
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        throw SoapError(QStringLiteral("服务地址无效: ") + m_url);
    const QDeadlineTimer deadline(m_timeoutMs);
    const HttpResult r = httpExchange(url, {}, m_timeoutMs);
    if (!r.ok)
        throw SoapError(QStringLiteral("读取服务描述失败(%1): %2").arg(url.toString(), r.error), r.timedOut);
    if (r.status != 200)
        throw SoapError(QStringLiteral("读取服务描述失败(%1): HTTP %2").arg(url.toString()).arg(r.status));
    readDescription(r.body, deadline);
}

void SoapClient::readDescription(const QByteArray &wsdl, QDeadlineTimer deadline)
{
    // What is needed of the description: the schema's request elements and
    // named complex types (name -> child element names in order), the messages
    // (name -> element of their part), the port type's operations (name ->
    // input message) and the binding's SOAP actions.
    QMap<QString, QStringList> elementChildren;   // top-level element -> inline sequence
    QMap<QString, QString> elementType;           // top-level element -> its type's name
    QMap<QString, QStringList> typeChildren;      // top-level complexType -> sequence
    QMap<QString, QString> messageElement;
    QMap<QString, QString> operationInput;
    QMap<QString, QString> operationAction;
    QString ns;

    const QString unreadable = QStringLiteral("服务描述无法解析");
    LimitedXmlReader reader(wsdl, QStringLiteral("服务描述"), unreadable, deadline);
    QXmlStreamReader &xml = reader.xml();
    int schemaDepth = 0;
    QString owner;          // the top-level element or type being read
    bool ownerIsType = false;
    QList<int> elementStack; // depths of open element declarations below the owner
    QString currentMessage;
    QString currentOperation;
    bool inPortType = false;
    bool inBinding = false;
    while (!reader.atEnd()) {
        reader.next();
        const int depth = reader.depth();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            const auto attr = xml.attributes();
            const QString nameAttr = attr.value(QLatin1String("name")).toString();
            if (schemaDepth > 0) {
                if (depth == schemaDepth + 1 && (name == QLatin1String("element") || name == QLatin1String("complexType"))) {
                    owner = nameAttr;
                    ownerIsType = name == QLatin1String("complexType");
                    elementStack.clear();
                    if (ownerIsType) {
                        typeChildren.insert(owner, {});
                    } else {
                        elementChildren.insert(owner, {});
                        if (attr.hasAttribute(QLatin1String("type")))
                            elementType.insert(owner, localName(attr.value(QLatin1String("type")).toString()));
                    }
                } else if (name == QLatin1String("element") && !owner.isEmpty()) {
                    if (elementStack.isEmpty() && !nameAttr.isEmpty())
                        (ownerIsType ? typeChildren[owner] : elementChildren[owner]).append(nameAttr);
                    elementStack.append(depth);
                }
            } else if (name == QLatin1String("definitions")) {
                ns = attr.value(QLatin1String("targetNamespace")).toString();
            } else if (name == QLatin1String("schema")) {
                schemaDepth = depth;
            } else if (name == QLatin1String("message")) {
                currentMessage = nameAttr;
            } else if (name == QLatin1String("part") && !currentMessage.isEmpty()) {
                messageElement.insert(currentMessage, localName(attr.value(QLatin1String("element")).toString()));
            } else if (name == QLatin1String("portType")) {
                inPortType = true;
            } else if (name == QLatin1String("binding") && depth == 2) {
                inBinding = true;
            } else if (name == QLatin1String("operation") && (inPortType || inBinding) && !nameAttr.isEmpty()) {
                currentOperation = nameAttr;
            } else if (name == QLatin1String("input") && inPortType && !currentOperation.isEmpty()) {
                operationInput.insert(currentOperation, localName(attr.value(QLatin1String("message")).toString()));
            } else if (name == QLatin1String("operation") && inBinding && attr.hasAttribute(QLatin1String("soapAction"))) {
                operationAction.insert(currentOperation, attr.value(QLatin1String("soapAction")).toString());
            }
        } else if (xml.isEndElement()) {
            // The depth the element had while it was open.
            const int closed = depth + 1;
            const QString name = xml.name().toString();
            if (schemaDepth > 0) {
                if (closed == schemaDepth) {
                    schemaDepth = 0;
                    owner.clear();
                } else if (closed == schemaDepth + 1) {
                    owner.clear();
                } else if (!elementStack.isEmpty() && elementStack.last() == closed) {
                    elementStack.removeLast();
                }
            } else if (name == QLatin1String("message")) {
                currentMessage.clear();
            } else if (name == QLatin1String("portType")) {
                inPortType = false;
            } else if (name == QLatin1String("binding") && closed == 2) {
                inBinding = false;
            }
        }
    }
    if (xml.hasError())
        throw SoapError(unreadable + QStringLiteral(": ") + xml.errorString());
    if (ns.isEmpty() || operationInput.isEmpty())
        throw SoapError(QStringLiteral("服务描述中没有可调用的操作"));
    m_namespace = ns;
    m_operations.clear();
    for (auto it = operationInput.constBegin(); it != operationInput.constEnd(); ++it) {
        SoapOperation op;
        op.name = it.key();
        op.action = operationAction.value(it.key());
        const QString element = messageElement.value(it.value(), it.key());
        op.argNames = elementChildren.value(element);
        if (op.argNames.isEmpty() && elementType.contains(element))
            op.argNames = typeChildren.value(elementType.value(element));
        m_operations.insert(op.name, op);
    }
}

QByteArray SoapClient::envelope(const SoapOperation &op, const QVariantList &args) const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(kSoapEnv, QStringLiteral("soap"));
    w.writeStartElement(kSoapEnv, QStringLiteral("Envelope"));
    w.writeStartElement(kSoapEnv, QStringLiteral("Body"));
    // The operation element declares the service's namespace as the default
    // one, which its argument elements inherit (document/literal, qualified).
    w.writeStartElement(op.name);
    w.writeDefaultNamespace(m_namespace);
    for (qsizetype i = 0; i < args.size() && i < op.argNames.size(); ++i)
        w.writeTextElement(op.argNames.at(i), valueText(args.at(i)));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QStringList SoapClient::parseResponse(const QByteArray &body, const QString &operation, QDeadlineTimer deadline)
{
    // Body / <operation>Response / <result> / [items]
    const QString unreadable = QStringLiteral("服务应答无法解析(%1)").arg(operation);
    LimitedXmlReader reader(body, QStringLiteral("服务应答(%1)").arg(operation), unreadable, deadline);
    QXmlStreamReader &xml = reader.xml();
    QStringList texts;
    int bodyDepth = -1;
    int resultDepth = -1;
    bool resultDone = false;
    bool resultHasChildren = false;
    QString resultOwnText;
    bool sawBody = false;
    bool sawFault = false;
    QString faultString;
    while (!reader.atEnd()) {
        reader.next();
        const int depth = reader.depth();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (!sawBody && name == QLatin1String("Body") && xml.namespaceUri() == kSoapEnv) {
                bodyDepth = depth;
                sawBody = true;
            } else if (bodyDepth > 0 && depth == bodyDepth + 1 && name == QLatin1String("Fault")) {
                sawFault = true;
            } else if (sawFault && name == QLatin1String("faultstring")) {
                faultString = reader.elementText();
            } else if (!sawFault && !resultDone && bodyDepth > 0 && depth == bodyDepth + 2) {
                const bool nil = xml.attributes().value(kXsi, QLatin1String("nil")) == QLatin1String("true");
                resultDepth = nil ? -1 : depth;
                resultDone = nil;
                resultHasChildren = false;
                resultOwnText.clear();
            } else if (resultDepth > 0 && depth == resultDepth + 1) {
                resultHasChildren = true;
                if (xml.attributes().value(kXsi, QLatin1String("nil")) != QLatin1String("true"))
                    texts << reader.elementText();
                else
                    reader.skipElement();
            }
        } else if (xml.isCharacters()) {
            if (resultDepth > 0 && depth == resultDepth)
                resultOwnText += xml.text();
        } else if (xml.isEndElement()) {
            if (resultDepth > 0 && depth + 1 == resultDepth) {
                if (!resultHasChildren && !resultOwnText.isEmpty())
                    texts << resultOwnText;
                resultDepth = -1;
                resultDone = true;
            }
        }
    }
    if (sawFault)
        throw SoapError(QStringLiteral("服务返回错误(%1): %2").arg(operation, faultString.trimmed()));
    if (xml.hasError() || !sawBody)
        throw SoapError(unreadable);
    return texts;
}

QStringList SoapClient::call(const QString &operation, const QVariantList &args)
{
    if (!m_operations.contains(operation))
        throw SoapError(QStringLiteral("服务描述中没有操作%1").arg(operation));
    const SoapOperation op = m_operations.value(operation);
    const QByteArray request = envelope(op, args);
    m_lastRequest = QString::fromUtf8(request);
    const HttpHeaders headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=utf-8")},
        {QByteArrayLiteral("SOAPAction"), '"' + op.action.toUtf8() + '"'}};
    const QDeadlineTimer deadline(m_timeoutMs);
    const HttpResult r = httpExchange(QUrl(m_url), headers, m_timeoutMs, request);
    if (!r.ok)
        throw SoapError(QStringLiteral("调用%1失败(%2): %3").arg(operation, m_url, r.error), r.timedOut);
    if (r.status != 200 && r.status != 500)
        throw SoapError(QStringLiteral("调用%1失败(%2): HTTP %3").arg(operation, m_url).arg(r.status));
    return parseResponse(r.body, operation, deadline);
}
