#pragma once
// Reading a record from an outside library catalogue (OPAC) by ISBN: one
// search page fetched over HTTP, recognised by its text, the catalogue's
// session renewed once when it has expired, and the record's fields taken out
// of the page by fixed text markers. Plain functions over the page text; the
// record dialog writes the fields they produce into its form.
#include "cataloguing/bookrecord.h"
#include "cataloguing/httpwait.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <functional>

// The fields a page set, by form field (only the fields the page names).
using OpacFields = QMap<BookField, QString>;

// The field reader: the text between the first `start` at or after `from` and
// the next `end` after it, line breaks removed, "&nbsp;" as a blank, "&rsquo;"
// as "'", trimmed; with the position just after `end`. Both markers missing
// or either: empty text and `from` unchanged.
QPair<QString, qsizetype> uf_get_bookinfo_filed(const QString &text, const QString &start, const QString &end,
                                                qsizetype from);

// Price (and binding) from the page text before the record table.
void uf_getinfo_from_chinalib_only_price(OpacFields &fields, const QString &beforeRecord);
// The other fields from the page text from "题名与责任" on; className gives the
// class name of a class number.
void uf_getinfo_from_chinalib(OpacFields &fields, const QString &record,
                              const std::function<QString(const QString &)> &className);

// The look-up against one catalogue. The base address (the catalogue's search
// address, holding the session code after "/F/") is the main window's and is
// replaced by a renewal; the session code is then saved under INTERNETURL of
// WEBSERVICECONNECTSAVE in the settings file.
class OpacLookup {
public:
    struct Result {
        int status = -1;     // 1 read, -1 failure, -10 server failure
        QString message;
    };

    // entryAddress: the catalogue's entry (an address whose path is "/F").
    OpacLookup(QString &baseAddress, const QString &entryAddress,
               std::function<QString(const QString &)> className, int timeoutMs = 6000);

    // uf_getBookInfoByISBN_Internet: found flag and message; fields read go
    // to `fields`.
    QPair<bool, QString> lookup(const QString &ean, OpacFields &fields, int depth = 0);
    // One fetch and its reading.
    Result uf_getInfoFromURL(const QString &address, const QString &ean, int depth, OpacFields &fields);

    // The search address for an EAN value (the value percent-encoded, "," kept).
    QString searchAddress(const QString &ean) const;
    // Whether a page comes from the catalogue (its host name in either form).
    bool isCataloguePage(const QString &text) const;

    static const HttpHeaders &headers();
    // The process-wide renewal counter.
    static int &gli_getfrom_internet_times();

private:
    Result renew(const QString &text, qsizetype loginPos, bool status200, const QString &ean, int depth,
                 OpacFields &fields);

    QString &m_base;
    QString m_entry;
    QStringList m_hostForms;
    std::function<QString(const QString &)> m_className;
    int m_timeoutMs;
};
