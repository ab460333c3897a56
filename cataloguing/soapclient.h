#pragma once
// A small SOAP 1.1 client (document/literal) over Qt Network: it reads the
// service description, maps positional arguments to the element names that
// the description gives for each operation, always posts to the address it
// was built with (whatever endpoint the description names), and turns SOAP
// faults and transport failures into SoapError. http and https alike.
//
// Error texts never carry the request body (which holds the account's
// password): only the operation, the address and the peer's own fault text.
//
// Replies are outside input: each exchange, its reading and its parsing
// together keep to the client's time-out, which holds within every token of
// the reply as between them. A description or answer is decoded once, by its
// first bytes (and for ASCII ones by their declaration), and everything reads
// that text; it is refused when its declaration names another width or byte
// order than those bytes show, when it is larger than the reply cap
// (kReplyLimitBytes), carries a document type declaration (SOAP forbids one,
// and its entities could make a small reply expand to gigabytes of text), has
// a tag with more than kMaxXmlAttributes attributes or nests deeper than
// kMaxXmlDepth elements. Nothing is read by recursion and nothing expands,
// so the text held stays within a small multiple of the reply's own size,
// whatever its shape.
#include <QDeadlineTimer>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

class SoapError : public std::runtime_error {
public:
    explicit SoapError(const QString &text, bool timedOut = false)
        : std::runtime_error(text.toStdString()), m_text(text), m_timedOut(timedOut) {}
    QString text() const { return m_text; }
    bool timedOut() const { return m_timedOut; }

private:
    QString m_text;
    bool m_timedOut;
};

// Deeper than any real description or answer (a service description nests
// about a dozen levels, an answer five).
inline constexpr int kMaxXmlDepth = 100;
// More attributes than any real tag has (the widest, a description's root,
// declares about a dozen namespaces).
inline constexpr int kMaxXmlAttributes = 256;

struct SoapOperation {
    QString name;
    QString action;          // SOAPAction of the binding (may be empty)
    QStringList argNames;    // element names of the request's children, in order
};

class SoapClient {
public:
    // serviceUrl: the endpoint, without "?wsdl". timeoutMs bounds each exchange.
    SoapClient(const QString &serviceUrl, int timeoutMs);

    // Reads serviceUrl + "?wsdl". Raises SoapError.
    void loadDescription();
    // The same from a description text (for tests and for loadDescription).
    void readDescription(const QByteArray &wsdl, QDeadlineTimer deadline = QDeadlineTimer::Forever);

    // Calls an operation with positional arguments (QString, whole numbers,
    // bool). Returns the texts of the result: the text of each string element
    // inside the result element (an array), or its own text when it has no
    // child elements; empty when the result is absent or nil. Raises SoapError
    // (a SOAP fault: its faultstring).
    QStringList call(const QString &operation, const QVariantList &args);

    QString targetNamespace() const { return m_namespace; }
    QMap<QString, SoapOperation> operations() const { return m_operations; }
    QString lastRequest() const { return m_lastRequest; }

    // The envelope of a call (exposed for tests).
    QByteArray envelope(const SoapOperation &op, const QVariantList &args) const;
    // The result texts of a response envelope; raises SoapError on a fault,
    // on a reply that cannot be read within the limits above, and (timed out)
    // when the deadline passes while it is read.
    static QStringList parseResponse(const QByteArray &xml, const QString &operation,
                                     QDeadlineTimer deadline = QDeadlineTimer::Forever);

private:
    QString m_url;
    int m_timeoutMs;
    QString m_namespace;
    QMap<QString, SoapOperation> m_operations;
    QString m_lastRequest;
};
