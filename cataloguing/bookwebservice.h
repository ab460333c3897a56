#pragma once
// The remote cataloguing service's four operations over SoapClient, and the
// program's sender of confirmed new records (one worker thread per upload;
// the program's exit waits for running uploads, which their time-out bounds).
#include "cataloguing/bookrecord.h"
#include "cataloguing/soapclient.h"

#include <QString>
#include <QStringList>

namespace bookws {

// Client version sent with the login.
inline const char *kClientVersion = "20220122";

// Time-outs of one exchange: look-ups and login 10 s, upload 5 s. Tests may
// shorten them.
int callTimeoutMs();
int uploadTimeoutMs();
void setTimeoutsForTest(int callMs, int uploadMs);   // 0, 0: the defaults

// A client for the service address (without "?wsdl"), its description read.
// Raises SoapError.
SoapClient connect(const QString &serviceUrl, int timeoutMs);

// ValidUser(user name, password, client version): zero or more = valid. The
// result is read as a 64-bit whole number; any other reply raises SoapError.
qint64 validUser(SoapClient &client, const QString &user, const QString &password);
// GetFieldsByIsbnForPreview_1(EAN value, 1): preview record strings.
QStringList previewByIsbn(SoapClient &client, const QString &ean);
// GetFieldsById_1(record id, user, password, table id): full record strings.
QStringList fieldsById(SoapClient &client, qint64 id, const QString &user, const QString &password, qint64 tableId);
// SetFieldsByInsert(record string, user, password).
void setFieldsByInsert(SoapClient &client, const QString &record, const QString &user, const QString &password);

// The body of one upload (runs on the upload's thread): failures are logged
// with "更新服务器编目时出错！" and nothing else.
void uf_async_call(const QString &record, const QString &serviceUrl, const QString &user,
                   const QString &password);

// Waits until every running upload has ended (at most timeoutMs); true when
// none is left.
bool waitForUploads(int timeoutMs);
int runningUploads();

}  // namespace bookws

// The program's sender: each upload on a thread of its own.
class SoapBookUploader : public BookUploader {
public:
    void upload(const QString &recordString, const QString &serviceUrl, const QString &userName,
                const QString &password) override;
};
