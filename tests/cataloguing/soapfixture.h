/*
 * Builds a fake document-style SOAP cataloguing service for the tests. wsdl() writes a description
 * of four operations whose address names another host, and the envelope helpers build the response
 * bodies a test stores in Service::answers. Service wraps a fakehttp::Server: every GET gets the
 * description, and every other request is answered by the operation named at the end of its
 * SOAPAction header. For a request that is not a GET, onPost sees the operation first, then the
 * hang list, then the stored answer, with a fault standing in for a missing one.
 */
#pragma once
// A fake remote cataloguing service (asmx style: inline request types, the
// endpoint in its description pointing elsewhere) on the in-process HTTP
// server, with answers the test sets per operation.
#include "fakehttp.h"

#include <QMap>
#include <QString>
#include <functional>

namespace soaptest {

inline QByteArray wsdl()
{
    // Builds one operation's schema: a request element holding each argument as an optional
    // element, and a "<name>Response" element holding one "<name>Result" of the given type. For
    // example, op("ValidUser", …, "s:int") gives ValidUser and ValidUserResponse/ValidUserResult
    // typed s:int.
    auto op = [](const char *name, QList<QPair<const char *, const char *>> args, const char *result) {
        QByteArray s = QByteArray("<s:element name=\"") + name + "\"><s:complexType><s:sequence>";
        // n is the argument's element name and t its XML Schema type without a prefix; the "s:"
        // prefix is added here, while the result type is passed with its own prefix.
        for (const auto &[n, t] : args)
            s += QByteArray("<s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"") + n + "\" type=\"s:" + t + "\"/>";
        s += QByteArray("</s:sequence></s:complexType></s:element><s:element name=\"") + name
             + "Response\"><s:complexType><s:sequence><s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"" + name
             + "Result\" type=\"" + result + "\"/></s:sequence></s:complexType></s:element>";
        return s;
    };
    QByteArray types = op("ValidUser", {{"ls_user", "string"}, {"ls_pwd", "string"}, {"ls_ver", "string"}}, "s:int")
                       + op("GetFieldsByIsbnForPreview_1", {{"ls_isbn", "string"}, {"li_type", "int"}},
                            "tns:ArrayOfString")
                       + op("GetFieldsById_1",
                            {{"li_id", "int"}, {"ls_user", "string"}, {"ls_pwd", "string"}, {"li_tbid", "int"}},
                            "tns:ArrayOfString")
                       + op("SetFieldsByInsert", {{"ls_fields", "string"}, {"ls_user", "string"}, {"ls_pwd", "string"}},
                            "s:int");
    // ArrayOfString is the shape listResult fills: any number of nillable "string" elements.
    types += "<s:complexType name=\"ArrayOfString\"><s:sequence><s:element minOccurs=\"0\" maxOccurs=\"unbounded\" "
             "name=\"string\" nillable=\"true\" type=\"s:string\"/></s:sequence></s:complexType>";
    QByteArray messages, portOps, bindOps;
    // Same four names as the types above. Each gets an In/Out message pair, a port-type operation
    // and a binding operation whose soapAction ends in "/<name>", which is the part the handler in
    // Service takes as the operation.
    for (const char *name : {"ValidUser", "GetFieldsByIsbnForPreview_1", "GetFieldsById_1", "SetFieldsByInsert"}) {
        const QByteArray n(name);
        messages += "<wsdl:message name=\"" + n + "SoapIn\"><wsdl:part name=\"parameters\" element=\"tns:" + n
                    + "\"/></wsdl:message><wsdl:message name=\"" + n
                    + "SoapOut\"><wsdl:part name=\"parameters\" element=\"tns:" + n + "Response\"/></wsdl:message>";
        portOps += "<wsdl:operation name=\"" + n + "\"><wsdl:input message=\"tns:" + n
                   + "SoapIn\"/><wsdl:output message=\"tns:" + n + "SoapOut\"/></wsdl:operation>";
        bindOps += "<wsdl:operation name=\"" + n + "\"><soap:operation soapAction=\"http://tempuri.org/" + n
                   + "\" style=\"document\"/><wsdl:input><soap:body use=\"literal\"/></wsdl:input><wsdl:output>"
                     "<soap:body use=\"literal\"/></wsdl:output></wsdl:operation>";
    }
    // The soap:address names a host other than the fake server. A client that takes its endpoint
    // from the description instead of the URL it was given would not reach this server.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><wsdl:definitions "
           "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:s=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:tns=\"http://tempuri.org/\" xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
           "targetNamespace=\"http://tempuri.org/\"><wsdl:types><s:schema elementFormDefault=\"qualified\" "
           "targetNamespace=\"http://tempuri.org/\">"
           + types + "</s:schema></wsdl:types>" + messages + "<wsdl:portType name=\"BookWebServiceSoap\">" + portOps
           + "</wsdl:portType><wsdl:binding name=\"BookWebServiceSoap\" type=\"tns:BookWebServiceSoap\">"
             "<soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\"/>"
           + bindOps
           + "</wsdl:binding><wsdl:service name=\"BookWebService\"><wsdl:port name=\"BookWebServiceSoap\" "
             "binding=\"tns:BookWebServiceSoap\"><soap:address location=\"http://elsewhere.example.invalid/"
             "bookwebservice/bookwebservice.asmx\"/></wsdl:port></wsdl:service></wsdl:definitions>";
}

// Wraps an inner fragment in a SOAP 1.1 Envelope and Body. Every other helper here goes through
// it.
inline QByteArray envelope(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>"
           + inner + "</soap:Body></soap:Envelope>";
}

inline QByteArray valueResult(const QByteArray &op, const QByteArray &value)
{
    return envelope("<" + op + "Response xmlns=\"http://tempuri.org/\"><" + op + "Result>" + value + "</" + op
                    + "Result></" + op + "Response>");
}

inline QByteArray intResult(const QByteArray &op, qint64 value)
{
    return valueResult(op, QByteArray::number(value));
}

// Each item is HTML-escaped and UTF-8 encoded into its own <string> element. An empty list gives
// an empty Result element.
inline QByteArray listResult(const QByteArray &op, const QStringList &items)
{
    QByteArray inner;
    for (const QString &i : items)
        inner += "<string>" + i.toHtmlEscaped().toUtf8() + "</string>";
    return envelope("<" + op + "Response xmlns=\"http://tempuri.org/\"><" + op + "Result>" + inner + "</" + op
                    + "Result></" + op + "Response>");
}

// The text goes in unescaped. The body contains "Fault>", which makes the Service handler answer
// it with status 500.
inline QByteArray fault(const QByteArray &text)
{
    return envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + text
                    + "</faultstring><detail/></soap:Fault>");
}

// The service: GET ?wsdl gives the description; a POST is answered from
// `answers` by its operation (SOAPAction), status 500 for a fault, after
// `onPost` (when set) has seen the operation.
class Service {
public:
    // The handler runs on each complete request the server parses, after the request has been
    // added to server.requests.
    Service()
        : server([this](const fakehttp::Request &r) {
              fakehttp::Response out;
              if (r.method == "GET") {
                  out.body = wsdl();
                  return out;
              }
              // The header name is looked up in lower case because fakehttp stores header names
              // that way. A missing header gives an empty operation, which matches no answer and
              // gets the default fault.
              QByteArray op = r.headers.value("soapaction");
              op = op.mid(op.lastIndexOf('/') + 1);
              op.replace('"', "");
              // Called before the hang check and the answer lookup. A test therefore also sees
              // operations that will hang, and can change answers for this very request.
              if (onPost)
                  onPost(QString::fromLatin1(op));
              if (hang.contains(QString::fromLatin1(op))) {
                  out.hang = true;
                  return out;
              }
              // An operation with no stored answer gets a fault saying no answer is set, rather
              // than an empty body.
              out.body = answers.value(QString::fromLatin1(op), fault("no answer set"));
              // A substring test, so any stored body containing "Fault>" is sent with status 500,
              // not only those built by fault().
              if (out.body.contains("Fault>"))
                  out.status = 500;
              return out;
          })
    {
    }
    // Same path as in the description, but on the local server's own port.
    QString url() const { return server.url(QStringLiteral("/bookwebservice/bookwebservice.asmx")); }
    // Only the POSTs of server.requests, in arrival order; the GETs for the description are left
    // out.
    QList<fakehttp::Request> posts() const
    {
        QList<fakehttp::Request> out;
        for (const auto &r : server.requests)
            if (r.method == "POST")
                out << r;
        return out;
    }
    // Keyed by operation name, for example "ValidUser"; the value is sent as the whole response
    // body.
    QMap<QString, QByteArray> answers;
    // Operations listed here get no answer at all; the connection stays open.
    QStringList hang;
    std::function<void(const QString &op)> onPost;
    // Declared last, so it is constructed after the members its handler reads and destroyed before
    // them.
    fakehttp::Server server;
};

}  // namespace soaptest
