// The record dialog's look-up of records by ISBN (the library's own
// catalogue, the remote cataloguing service, an outside catalogue) and its
// login to the remote cataloguing service.
#include "cataloguing/book_dictionaries.h"
#include "cataloguing/bookwebservice.h"
#include "cataloguing/get_InfoFields_from_internet.h"
#include "cataloguing/w_input_book_Dialog.h"
#include "commonpack/buildsettings.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "widgets/process_status.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_select_Dialog.h"

namespace {

// The pick-list seam lives in a function-local static, so it is built on first use and shared by
// every dialog. It stays empty until setPickList is called, and while it is empty pick() uses the
// select dialog.
w_input_book_Dialog::PickList &pickSlot()
{
    static w_input_book_Dialog::PickList pick;
    return pick;
}

// kNoData covers nothing found and a missing main context. kNotChosen covers a cancelled pick list
// and a chosen first cell that is not a whole number.
const QString kNoData = QStringLiteral("没有相关数据，请直接手工录入图书资料！");
const QString kNotChosen = QStringLiteral("没有选择相关数据！");

// Trims the cell, then parses a 64-bit whole number. For example, " 42 " gives 42, while "42a",
// "4.2" or an empty cell give nullopt, which the callers treat as no choice.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

}  // namespace

// The new function applies to every later pick() of every dialog. Passing an empty function
// restores the select dialog.
void w_input_book_Dialog::setPickList(PickList pick)
{
    pickSlot() = std::move(pick);
}

// With a seam installed, its answer is returned as it is. Otherwise the dialog runs modally, and a
// first returned cell that is invalid or null, as after a cancel, gives nullopt.
std::optional<QPair<QVariant, QVariant>> w_input_book_Dialog::pick(const QStringList &columns, const DbRows &rows,
                                                                   const QStringList &filterColumns,
                                                                   const QString &title)
{
    if (pickSlot())
        return pickSlot()(columns, rows, filterColumns, title);
    w_select_Dialog dlg(columns, rows, this, filterColumns, title, mainParent, std::nullopt, 2);
    dlg.exec();
    if (!dlg.ret_keywordID.isValid() || dlg.ret_keywordID.isNull())
        return std::nullopt;
    return QPair<QVariant, QVariant>(dlg.ret_keywordID, dlg.ret_keywordID2);
}

// Returns without asking when there is no main context, outside insert mode, when neither the
// remote nor the internet box is ticked, or once the shared login flag is set. One successful
// login therefore stops the question for every later dialog.
void w_input_book_Dialog::uf_connect_validwebservice()
{
    w_MainContext *ctx = context();
    if (!ctx || (!ui.checkBox_remote->isChecked() && !ui.checkBox_internet->isChecked()) || openType != 1
        || ctx->glb_isWebservice_ValidUser)
        return;
    // The question comes up half a second after the dialog opens, often
    // while the clerk scans (the copy dialog opens this dialog for an ISBN
    // scanned there): it is answered by the clerk, never by a scan, and a
    // scan that meets it is told on the message line.
    BusyInputGuard::ScanEntry asked = BusyInputGuard::ScanEntry::toldOn(ui.label_msg);
    asked.startedByEnter = false;
    const BusyInputGuard oneAction(std::move(asked));
    // Yes is preselected. Any other answer, including closing the box, leaves the flag and the
    // message line untouched.
    if (askQuestion(this, QStringLiteral("提示"),
                    QStringLiteral("检测到当前编目状态为“远程获取图书信息”状态，但是系统尚未连接远程编目服务器，是否马上连接?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        != QMessageBox::Yes)
        return;
    // The result starts at −1 and is reset to −1 on any exception, so only a non-negative
    // validUser answer counts as a login. The message and the log prefer SoapError's own text over
    // what().
    qint64 result = -1;
    try {
        const BusyNoticeScope busy(QStringLiteral("连接服务器..."));
        SoapClient client = bookws::connect(ctx->VARNEK_DEFAULT_WSDL_URL_WEBSERVICE, bookws::callTimeoutMs());
        result = bookws::validUser(client, ctx->gls_WebService_Username, ctx->gls_WebService_Password);
    } catch (const std::exception &e) {
        const QString detail = dynamic_cast<const SoapError *>(&e) ? static_cast<const SoapError &>(e).text()
                                                                  : QString::fromUtf8(e.what());
        msgBox(QStringLiteral("警告"), QStringLiteral("验证用户信息时出错！") + detail, QMessageBox::Ok, QMessageBox::Ok,
               QMessageBox::Warning);
        guf_function::logErr(QStringLiteral("验证用户信息时出错！"), detail);
        result = -1;
    }
    // runLookupChain reads this shared context flag before trying the remote service or the
    // outside catalogue.
    if (result >= 0) {
        ctx->glb_isWebservice_ValidUser = true;
        ui.label_msg->setText(QStringLiteral("连接服务器并验证用户信息成功！"));
    } else {
        ui.label_msg->setText(QStringLiteral("验证用户信息失败！"));
    }
}

// A 13-character key with LIKE search enabled is matched as a substring wrapped in %. Any other
// key is matched by equality on bk_ean13. At most 100 rows are read, using TOP on SQL Server and
// LIMIT otherwise. One row gives its id directly, and several rows go through the pick list.
QPair<std::optional<qint64>, QString> w_input_book_Dialog::uf_getBookIDByISBN(const QString &ean)
{
    w_MainContext *ctx = context();
    const bool like = ean.size() == 13 && ctx && ctx->lb_EnabledLikeSql;
    const bool mssql = main_ms && main_ms->DatabaseType == QLatin1String("MsSqlServer");
    const QString fields = QStringLiteral("bk_id, bk_name, bk_isbn, bk_auth, bk_class, pub_tme, bk_pric, bk_edit, "
                                          "bk_vol, bk_py");
    const QString where = like ? QStringLiteral(" FROM tb_info WHERE tb_info.bk_ean13 LIKE %s")
                               : QStringLiteral(" FROM tb_info WHERE tb_info.bk_ean13 = %s");
    const QString sql = mssql ? QStringLiteral("SELECT top 100 ") + fields + where
                              : QStringLiteral("SELECT ") + fields + where + QStringLiteral(" LIMIT 100");
    DbRows rows;
    try {
        // Without a database object, the failure takes the same logged path as a query error, so
        // the caller gets the query-error message and no id.
        if (!main_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        rows = main_ms->ExecQuery_Auto(sql, {like ? QStringLiteral("%") + ean + QStringLiteral("%") : ean});
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("查询书籍ID时出错！"), dbErrorText(e));
        return {std::nullopt, QStringLiteral("查询书籍ID时出错！")};
    }
    const QString success = QStringLiteral("成功获取数据(此数据为本地获取，若无误则无需重复录入)！");
    if (rows.isEmpty())
        return {std::nullopt, kNoData};
    if (rows.size() == 1)
        return {rows.first().value(0).toLongLong(), success};
    // The ten captions line up with the ten selected columns. A title is passed only for a LIKE
    // search; otherwise the select dialog uses its own title.
    const auto chosen = pick({QStringLiteral("书籍ID"), QStringLiteral("正题名"), QStringLiteral("ISBN"),
                              QStringLiteral("编著者"), QStringLiteral("分类号"), QStringLiteral("出版日期"),
                              QStringLiteral("价格"), QStringLiteral("版次"), QStringLiteral("卷册号"),
                              QStringLiteral("书籍首拼")},
                             rows,
                             {QStringLiteral("正题名"), QStringLiteral("ISBN"), QStringLiteral("编著者"),
                              QStringLiteral("分类号"), QStringLiteral("书籍首拼")},
                             like ? QStringLiteral("请选择本地库书籍！") : QString());
    if (!chosen)
        return {std::nullopt, kNotChosen};
    const auto id = wholeNumber(chosen->first.toString());
    if (!id)
        return {std::nullopt, kNotChosen};
    return {*id, success};
}

// bookID takes the look-up's result even on failure, so a failed local search clears any earlier
// id. On success, uf_GetValue loads the whole record into the form through the dialog's database
// object.
QPair<bool, QString> w_input_book_Dialog::uf_getBookInfoByISBN_Local(const QString &ean)
{
    const auto found = uf_getBookIDByISBN(ean);
    bookID = found.first;
    if (!found.first)
        return {false, found.second};
    uf_GetValue(main_ms.get(), *found.first);
    return {true, found.second};
}

// Makes two calls on one client. previewByIsbn lists the candidate records, the clerk picks one,
// then fieldsById fetches its fields using the chosen record id and table id along with the stored
// service login.
QPair<bool, QString> w_input_book_Dialog::uf_getBookInfoByISBN_Remote(const QString &ean)
{
    w_MainContext *ctx = context();
    if (!ctx)
        return {false, kNoData};
    std::optional<SoapClient> client;
    QStringList previews;
    try {
        const BusyNoticeScope busy(QStringLiteral("正在获取远程数据..."));
        client.emplace(bookws::connect(ctx->VARNEK_DEFAULT_WSDL_URL_WEBSERVICE, bookws::callTimeoutMs()));
        previews = bookws::previewByIsbn(*client, ean);
    } catch (const std::exception &e) {
        const auto *soap = dynamic_cast<const SoapError *>(&e);
        guf_function::logErr(QStringLiteral("远程预览查询ISBN为") + visibleKeyText(ean) + QStringLiteral("的书籍信息时出错！"),
                             soap ? soap->text() : QString::fromUtf8(e.what()));
        return {false, QStringLiteral("不能连接到远程服务器,可能服务器正在升级，请与供应商联系，或请稍后再试！")};
    }
    if (previews.isEmpty())
        return {false, kNoData};
    DbRows rows;
    // Each preview record becomes a row of seven cells in caption order. pick() returns the first
    // two: the record id ("000") and the table id ("tbid").
    for (const QString &p : previews) {
        DbRow row;
        for (const char *key : {"000", "tbid", "ztm", "isbn", "bzz", "cbs", "flh"})
            row << bookrules::recordValue(p, QString::fromLatin1(key));
        rows << row;
    }
    const auto chosen = pick({QStringLiteral("书籍ID"), QStringLiteral("表ID"), QStringLiteral("正题名"),
                              QStringLiteral("ISBN"), QStringLiteral("编著者"), QStringLiteral("出版社"),
                              QStringLiteral("分类号")},
                             rows,
                             {QStringLiteral("正题名"), QStringLiteral("ISBN"), QStringLiteral("编著者"),
                              QStringLiteral("出版社"), QStringLiteral("分类号")},
                             QString());
    if (!chosen)
        return {false, kNotChosen};
    const auto id = wholeNumber(chosen->first.toString());
    const auto table = wholeNumber(chosen->second.toString());
    // Both ids must be whole numbers, or nothing is fetched and the clerk is told to enter the
    // record by hand.
    if (!id || !table)
        return {false, QStringLiteral("远程数据的编号不正确，请直接手工录入图书资料！")};
    try {
        QStringList records;
        {
            const BusyNoticeScope busy(QStringLiteral("正在获取远程数据..."));
            records = bookws::fieldsById(*client, *id, ctx->gls_WebService_Username, ctx->gls_WebService_Password,
                                         *table);
        }
        if (records.isEmpty())
            return {false, kNoData};
        const QString record = records.first();
        // A non-empty msg value in the first record is the service's refusal. It is passed on as
        // the message, and nothing is written into the form.
        const QString msg = bookrules::recordValue(record, QStringLiteral("msg"));
        if (!msg.isEmpty())
            return {false, msg};
        // Only the keys listed by bookrules::fetchedKeys are copied into their fields, and the
        // other fields keep what they hold. Several records give the remote success message; one
        // record gives the plain one.
        for (const bookrules::RecordKey &k : bookrules::fetchedKeys())
            setFieldText(k.field, bookrules::recordValue(record, QString::fromLatin1(k.key)));
        return {true, records.size() > 1 ? QStringLiteral("成功获取远程数据！") : QStringLiteral("成功获取数据！")};
    } catch (const std::exception &e) {
        const auto *soap = dynamic_cast<const SoapError *>(&e);
        guf_function::logErr(QStringLiteral("获取书籍信息时发生异常！"),
                             soap ? soap->text() : QString::fromUtf8(e.what()));
        return {false, QStringLiteral("获取书籍信息时发生异常,请稍后再试！")};
    }
}

// The entry address comes from the build settings, with any trailing slash removed. The context's
// look-up address becomes that entry plus one slash only when it is empty, so a value already set
// is kept. depth is passed on unchanged.
QPair<bool, QString> w_input_book_Dialog::uf_getBookInfoByISBN_Internet(const QString &ean, int depth)
{
    w_MainContext *ctx = context();
    if (!ctx)
        return {false, QStringLiteral("扩展服务器获取书籍信息时发生异常！")};
    QString entry = buildsettings::VK_OPAC_URL();
    if (entry.endsWith(u'/'))
        entry.chop(1);
    if (ctx->gls_geturl_for_internet_bookinfo.isEmpty())
        ctx->gls_geturl_for_internet_bookinfo = entry + QStringLiteral("/");
    OpacLookup opac(ctx->gls_geturl_for_internet_bookinfo, entry,
                    [ctx](const QString &number) { return guf_DbControl::classNameFor(ctx, number); });
    OpacFields fields;
    QPair<bool, QString> result;
    {
        const BusyNoticeScope busy(QStringLiteral("正在获取远程数据..."));
        result = opac.lookup(ean, fields, depth);
    }
    // Every field the look-up filled is written into the form, even when the look-up reports
    // failure.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        setFieldText(it.key(), it.value());
    // The class number's own fill-in ran as it was written; the page's class
    // name for it is the one that stays.
    if (fields.contains(BookField::Flm))
        setFieldText(BookField::Flm, fields.value(BookField::Flm));
    return result;
}

// The local catalogue is tried first when its box is ticked. If nothing is found and the login is
// valid, the remote service is tried when its box is ticked, then the outside catalogue when the
// remote found nothing and its box is ticked. Without a valid login, neither later step runs.
void w_input_book_Dialog::runLookupChain()
{
    w_MainContext *ctx = context();
    ui.label_msg->setText(QStringLiteral("正在建立连接，请稍候..."));
    bool found = false;
    QString message;
    const QString ean = bookrules::eanValue(ui.lineEdit_isbn->text());
    if (ui.checkBox_local->isChecked()) {
        const auto r = uf_getBookInfoByISBN_Local(ean);
        found = r.first;
        message = r.second;
        ui.label_msg->setText(message);
    }
    if (!found) {
        if (ctx && ctx->glb_isWebservice_ValidUser) {
            bool remoteFound = false;
            if (ui.checkBox_remote->isChecked()) {
                const auto r = uf_getBookInfoByISBN_Remote(ean);
                remoteFound = found = r.first;
                message = r.second;
                // mls_allfields is refreshed only after a remote find, from the form as it was
                // just filled.
                if (remoteFound)
                    mls_allfields = uf_getstring_for_all_fields();
            }
            if (!remoteFound && ui.checkBox_internet->isChecked()) {
                const auto r = uf_getBookInfoByISBN_Internet(ean);
                found = r.first;
                message = r.second;
            }
        } else {
            message = QStringLiteral("没有连接远程服务器，不能远程获取书目数据!");
        }
    }
    // After a find, "<br>" in the abstract becomes a newline. After no find, the form is cleared
    // with the ISBN kept, but only if some look-up box is ticked. The last message is shown either
    // way.
    if (found) {
        const QString abstract = ui.plainTextEdit_zy->toPlainText();
        if (abstract.contains(QStringLiteral("<br>"))) {
            QString replaced = abstract;
            replaced.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
            ui.plainTextEdit_zy->setPlainText(replaced);
        }
        ui.label_msg->setText(message);
    } else {
        if (ui.checkBox_local->isChecked() || ui.checkBox_remote->isChecked() || ui.checkBox_internet->isChecked())
            uf_ClearInfo(true);
        ui.label_msg->setText(message);
    }
}
