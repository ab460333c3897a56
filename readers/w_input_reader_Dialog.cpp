/*
 * Lets a clerk register a new reader or edit an existing one's fields, photo and login alias. The
 * constructor builds the form, loads the role list, then either fills defaults for a new reader or
 * loads the stored row through `stored`, so untouched fields are saved back exactly as loaded.
 * Pressing OK trims, folds and checks the input, checks alias and card-number clashes, then
 * inserts or updates through ReaderStore. Each save outcome goes to `notSaved`, `unconfirmedEnd`
 * or `savedAs`. A chosen photo is held in `readerPixmap` and written after the reader row is
 * saved; the picked role is written to the config on closing.
 */
#include "readers/w_input_reader_Dialog.h"

#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/guf_dbcontrol.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/pinyin.h"
#include "commonpack/workdate.h"
#include "readers/w_reader_lists.h"
#include "widgets/dialogseam.h"
#include "widgets/entryfield.h"
#include "widgets/filechooser.h"
#include "widgets/process_status.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// Fixed size of the photo label; every picture shown is scaled to fit inside it, keeping its
// aspect ratio.
const QSize kPhotoBox(122, 139);

// Every message of the dialog goes through here with a single OK button; the icon defaults to
// Information.
void inform(const QString &title, const QString &text, QMessageBox::Icon icon = QMessageBox::Information)
{
    msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, icon);
}

// A save that did not happen, or may not have.
void warn(const QString &text)
{
    inform(QStringLiteral("警告"), text, QMessageBox::Warning);
}

// The failed clearing of the other readers' alias equal to the card number.
QString aliasClearFailedText(const ReaderStore::SaveOutcome &out)
{
    // A lock conflict gets the shared lock wording naming the readers with the same alias; any
    // other failure appends the store's own error text.
    if (out.lockConflict)
        return QStringLiteral("更新读者别名为空失败，") + lockConflictText(QStringLiteral("别名相同的读者"));
    return QStringLiteral("更新读者别名为空失败：") + out.error + u'！';
}

// A check before the save that failed for want of the database, in the
// connection's words: its connection is gone (lost, or ended after the server
// stopped answering), or none could be had (the server refuses or does not
// answer: the client library's own failures, MySQL's 2000-2999 and db-lib's
// 20000-20999). Nothing of the save is written then. Empty for a failure of
// the check's statement itself.
QString connectionFailureText(const std::exception &e)
{
    // The full error text is appended to either connection message, so the clerk still sees the
    // server's words.
    const QString text = dbErrorText(e);
    const auto *db = dynamic_cast<const DbError *>(&e);
    // A failure that is not a DbError gets code 0, so only the lost-connection text test can
    // classify it.
    const int code = db ? db->nativeCode() : 0;
    QString failure;
    // The text test runs first: a lost-connection text wins even when the code is in a range
    // below. A code of 20009 without such text gives the "connection failed" message; code 0 or
    // 3000 gives an empty string.
    if (dbConnectionLost(text))
        failure = QStringLiteral("数据库连接中断");
    else if ((code >= 2000 && code < 3000) || (code >= 20000 && code < 21000))
        failure = QStringLiteral("数据库连接失败");
    else
        return QString();
    return failure + QStringLiteral("，读者信息没有保存，请稍后重试！") + text;
}

}  // namespace

// Opening a dialog in edit mode loads the reader at once; a failure while opening queues a
// rejection instead of showing a half-filled form.
w_input_reader_Dialog::w_input_reader_Dialog(int openType_, const QString &readerID_, QWidget *mainParent_,
                                             QWidget *Parent, bool closeAfterInsert)
    : w_FramelessDialog(Parent)
{
    ui.setupUi(this);
    openType = openType_;
    readerID = readerID_;
    mainParent = mainParent_;
    Parent_Win = Parent;
    closeAfterInsertNewReader = closeAfterInsert;
    // The context comes from the main window when one is passed, otherwise from the parent's
    // chain; without either, captions stay at the form defaults and `main_ms` stays empty.
    ctx = dynamic_cast<w_MainContext *>(mainParent_);
    if (!ctx)
        ctx = w_MainContext::of(Parent);
    if (ctx)
        main_ms = ctx->mainMs();

    // Custom captions go on first, so the labels are right before any message box can appear.
    GetAll_virtualFieldsNameToLabel();
    // Reading identity cards needs a card reader this client does not drive.
    ui.pushButton_Read_idk->hide();

    setupFrame(ui.label_title, QStringLiteral("读者信息"));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});

    // Returning here also skips the signal connections below, so the buttons and the clickable
    // labels of a dialog that failed to open do nothing.
    if (!uf_GetReaderRoleList()) {
        failOpening();
        return;
    }
    // Balance is display only: a new reader starts at 0.00 with two decimals, and edits never
    // write it.
    readerlists::addStates(ui.comboBox_state);
    ui.numberEntry_balance->setReadOnly(true);
    ui.numberEntry_balance->setRule({QStringLiteral("充值余额"), QStringLiteral("元"), 2, std::nullopt, std::nullopt});
    ui.numberEntry_balance->setValue(Decimal::fromParts(0, 2));
    for (QDateEdit *d : {ui.dateEdit_birth, ui.dateEdit_reg, ui.dateEdit_over})
        d->setCalendarPopup(true);
    limitFields();

    // New reader: role from the config, birth 18 years back, registration today, and expiry
    // derived from the role's membership days. Computed here because the role signal is not yet
    // connected.
    if (openType != 2) {
        set_current_item();
        const qint64 days = ReaderStore::membershipDays(main_ms.get(), ui.comboBox_roleid->currentData().toLongLong());
        const QDate today = WorkDate::today();
        ui.dateEdit_birth->setDate(today.addYears(-18));
        ui.dateEdit_reg->setDate(today);
        ui.dateEdit_over->setDate(ReaderStore::newReaderExpiry(today, days));
        ui.label_title->setText(QStringLiteral("新增读者注册"));
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
    } else {
        // Editing: card number and both membership dates are fixed; the expiry can move only
        // through a role change.
        ui.lineEdit_readerid->setReadOnly(true);
        ui.dateEdit_reg->setReadOnly(true);
        ui.dateEdit_over->setReadOnly(true);
        ui.label_title->setText(QStringLiteral("修改读者信息"));
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        if (!uf_GetValue(readerID)) {
            failOpening();
            return;
        }
    }

    // Makes the three labels act as buttons; the clicks are handled in `eventFilter`.
    for (QWidget *w : {static_cast<QWidget *>(ui.label_clearPic), static_cast<QWidget *>(ui.label_uploadPic),
                       static_cast<QWidget *>(ui.label_setCaption)})
        w->installEventFilter(this);
    // Connected only after loading, so setting the loaded role in `uf_GetValue` or the saved role
    // in `set_current_item` does not recompute the expiry.
    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_reader_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.lineEdit_readerid, &QLineEdit::textChanged, this, &w_input_reader_Dialog::auto_upper);
    connect(ui.comboBox_roleid, &QComboBox::currentIndexChanged, this, &w_input_reader_Dialog::uf_SetNewOverdueDay);
}

// Caps each entry at its column's length in `tb_reader`; card number and alias are limited as
// keys.
void w_input_reader_Dialog::limitFields()
{
    MSSQL *ms = main_ms.get();
    limitEntry(ui.lineEdit_readerid, Columns::tb_reader::rd_id, ms, EntryKind::Key);
    limitEntry(ui.lineEdit_alias_name, Columns::tb_reader::alias_name, ms, EntryKind::Key);
    limitEntry(ui.lineEdit_readername, Columns::tb_reader::rd_name, ms);
    const QList<QPair<QLineEdit *, const ColumnLength &>> texts{
        {ui.lineEdit_idk, Columns::tb_reader::rd_idk},   {ui.lineEdit_corp, Columns::tb_reader::rd_corp},
        {ui.lineEdit_dpt, Columns::tb_reader::rd_dpt},   {ui.lineEdit_grad, Columns::tb_reader::rd_grad},
        {ui.lineEdit_occ, Columns::tb_reader::rd_occ},   {ui.lineEdit_tele, Columns::tb_reader::rd_tele},
        {ui.lineEdit_pst, Columns::tb_reader::rd_pst},   {ui.lineEdit_eml, Columns::tb_reader::rd_Eml},
        {ui.lineEdit_adr, Columns::tb_reader::rd_adr}};
    for (const auto &t : texts)
        limitEntry(t.first, t.second, ms);
}

// The rejection is queued on the event loop rather than done inside the constructor;
// `openingFailed` records the failure for whoever created the dialog.
void w_input_reader_Dialog::failOpening()
{
    openingFailed = true;
    QTimer::singleShot(0, this, [this] { reject(); });
}

// A caption left empty in the context keeps the form's own label text; a set one gets a colon
// appended.
void w_input_reader_Dialog::GetAll_virtualFieldsNameToLabel()
{
    if (!ctx)
        return;
    const QList<QPair<QLabel *, QString>> captions{
        {ui.label_readername, ctx->T_readerName}, {ui.label_sex, ctx->T_Sex},      {ui.label_birth, ctx->T_Birth},
        {ui.label_idk, ctx->T_readerIDK},         {ui.label_corp, ctx->T_Corp},    {ui.label_dpt, ctx->T_ReaderDept},
        {ui.label_tele, ctx->T_readerTele},       {ui.label_grad, ctx->T_Grad},    {ui.label_pst, ctx->T_PostalCode},
        {ui.label_occ, ctx->T_Occ},               {ui.label_eml, ctx->T_Email},    {ui.label_adr, ctx->T_Address},
        {ui.label_oth, ctx->T_Remarks}};
    for (const auto &c : captions)
        if (!c.second.isEmpty())
            c.first->setText(c.second + u':');
}

// A missing connection is reported as a failed query; an empty role table also refuses opening,
// since a reader needs a role.
bool w_input_reader_Dialog::uf_GetReaderRoleList()
{
    DbRows rows;
    try {
        if (!main_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        rows = ReaderStore::readerRoles(main_ms.get());
    } catch (const std::exception &e) {
        inform(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Critical);
        return false;
    }
    if (rows.isEmpty()) {
        inform(QStringLiteral("警告"), QStringLiteral("当前系统没有设置读者角色，请联系管理员先设置读者角色！"),
               QMessageBox::Warning);
        return false;
    }
    for (const DbRow &r : rows)
        ui.comboBox_roleid->addItem(r.value(1).toString(), r.value(0).toLongLong());
    return true;
}

// A config read failure is only logged, and the first role then stays current. A stored role id
// that is no longer listed falls back to the first item.
void w_input_reader_Dialog::set_current_item()
{
    QVariant stored;
    try {
        stored = get_config().value(QStringLiteral("ReaderInputSetting")).toMap().value(QStringLiteral("ReaderRoleID"));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
    if (stored.isValid() && !stored.isNull() && !stored.toString().isEmpty()) {
        const int i = ui.comboBox_roleid->findData(stored.toLongLong());
        ui.comboBox_roleid->setCurrentIndex(i >= 0 ? i : 0);
    }
    // Selects the state whose data is 0; when none has it, `findData` gives -1 and the box is left
    // blank.
    ui.comboBox_state->setCurrentIndex(ui.comboBox_state->findData(0));
}

// Returns false, with a message, when the query fails or no row has this card number; the
// constructor then abandons opening.
bool w_input_reader_Dialog::uf_GetValue(const QString &cardNumber)
{
    std::optional<ReaderFields> r;
    try {
        if (!main_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        r = ReaderStore::loadReader(main_ms.get(), cardNumber);
    } catch (const std::exception &e) {
        inform(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Critical);
        return false;
    }
    if (!r) {
        inform(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        return false;
    }
    // Every field shows the value as stored and, left alone, saves it back
    // unchanged: a NULL stays NULL, a stored time of day stays.
    stored.show(ui.lineEdit_readername, r->rd_name);
    // The list boxes show a stored value that they do not list (a sex of
    // another spelling or NULL, a role whose row is gone, a state another
    // client added) as it is, and keep it unless the clerk picks another.
    stored.show(ui.comboBox_sex, r->rd_sex);
    const QDate today = WorkDate::today();
    // Passes the same default as a new reader's birth date, 18 years before today.
    stored.show(ui.dateEdit_birth, r->rd_birth, today.addYears(-18));
    stored.show(ui.lineEdit_idk, r->rd_idk);
    stored.show(ui.lineEdit_corp, r->rd_corp);
    stored.show(ui.lineEdit_dpt, r->rd_dpt);
    stored.show(ui.lineEdit_grad, r->rd_grad);
    stored.show(ui.lineEdit_occ, r->rd_occ);
    stored.show(ui.lineEdit_tele, r->rd_tele);
    stored.show(ui.lineEdit_pst, r->rd_pst);
    stored.show(ui.lineEdit_eml, r->rd_Eml);
    stored.show(ui.lineEdit_adr, r->rd_adr);
    stored.show(ui.plainTextEdit_oth, r->rd_oth);
    stored.show(ui.lineEdit_readerid, r->rd_id);
    readerlists::showRole(stored, ui.comboBox_roleid, r->rd_roleid);
    readerlists::showState(stored, ui.comboBox_state, main_ms.get(), r->rd_state);
    stored.show(ui.dateEdit_reg, r->rd_reg, today);
    stored.show(ui.dateEdit_over, r->rd_over, today);
    stored.show(ui.numberEntry_balance, r->rd_mny.isNull() ? QVariant() : QVariant(r->rd_mny));
    stored.show(ui.lineEdit_alias_name, r->alias_name);

    // The photo is loaded into a throwaway label; a result of 1 means one was found, and its
    // pixmap is rescaled into the form's box.
    QLabel probe;
    if (guf_DbControl::guf_getreader_Photo(nullptr, cardNumber, &probe, main_ms.get()) == 1)
        showPhoto(probe.pixmap());
    // The role's days and the loaded expiry are kept so every later role change shifts from the
    // loaded expiry, not from an earlier shift. Picking two roles in turn still starts from the
    // original date.
    OverDays = ReaderStore::membershipDays(main_ms.get(), r->rd_roleid);
    OverDate = StoredValues::shownDate(ui.dateEdit_over);
    return true;
}

// The label is resized on each call; a null picture empties it rather than leaving the previous
// photo.
void w_input_reader_Dialog::showPhoto(const QPixmap &picture)
{
    ui.label_ReaderPhoto->setFixedSize(kPhotoBox);
    if (picture.isNull()) {
        ui.label_ReaderPhoto->setPixmap(QPixmap());
        return;
    }
    ui.label_ReaderPhoto->setPixmap(picture.scaled(kPhotoBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Setting the text re-emits `textChanged`, but the second call finds it already upper case, so
// there is no loop. The cursor is restored because `setText` moves it to the end.
void w_input_reader_Dialog::auto_upper(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper != text) {
        const int pos = ui.lineEdit_readerid->cursorPosition();
        ui.lineEdit_readerid->setText(upper);
        ui.lineEdit_readerid->setCursorPosition(pos);
    }
}

// Any failure is only logged and the shown expiry stays as it was.
void w_input_reader_Dialog::uf_SetNewOverdueDay(int)
{
    try {
        const qint64 days = ReaderStore::membershipDays(main_ms.get(), ui.comboBox_roleid->currentData().toLongLong());
        if (openType == 2) {
            // A reader without an expiry keeps none: there is no date to move.
            if (OverDate.isValid())
                ui.dateEdit_over->setDate(ReaderStore::editedReaderExpiry(OverDate, OverDays, days));
        } else {
            ui.dateEdit_over->setDate(ReaderStore::newReaderExpiry(ui.dateEdit_reg->date(), days));
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("计算有效期限失败"), e);
    }
}

// Returns false after telling the clerk and focusing the offending date. Example: a loaded reader
// whose stored expiry already precedes registration passes when neither date was touched, but
// fails once the expiry is edited.
bool w_input_reader_Dialog::datesInOrder()
{
    // Checked where a date was typed (a new reader's, or an edited one): a
    // stored pair left alone is saved as it is.
    const QDate reg = StoredValues::shownDate(ui.dateEdit_reg);
    const QDate over = StoredValues::shownDate(ui.dateEdit_over);
    const QDate birth = StoredValues::shownDate(ui.dateEdit_birth);
    const bool regTyped = stored.changed(ui.dateEdit_reg);
    // An unset date, shown as invalid, skips its comparison.
    if (reg.isValid() && over.isValid() && over < reg && (regTyped || stored.changed(ui.dateEdit_over))) {
        inform(QStringLiteral("警告"), QStringLiteral("有效期限不能早于注册日期！"));
        ui.dateEdit_over->setFocus();
        return false;
    }
    if (reg.isValid() && birth.isValid() && birth > reg && (regTyped || stored.changed(ui.dateEdit_birth))) {
        // The message uses the custom birth caption when one is set.
        const QString caption = ctx && !ctx->T_Birth.isEmpty() ? ctx->T_Birth : QStringLiteral("出生日期");
        inform(QStringLiteral("警告"), caption + QStringLiteral("不能晚于注册日期！"));
        ui.dateEdit_birth->setFocus();
        return false;
    }
    return true;
}

QString w_input_reader_Dialog::get_first_pinyin(const QString &name) const
{
    return pinyinInitials(name);
}

// Untouched fields come back as stored, including NULLs, through `stored`. The card number is read
// straight from the edit, and the balance is a fixed 0.00 that only an insert uses.
ReaderFields w_input_reader_Dialog::formFields() const
{
    ReaderFields r;
    r.rd_id = ui.lineEdit_readerid->text();
    r.rd_name = stored.text(ui.lineEdit_readername);
    r.rd_sex = stored.choice(ui.comboBox_sex);
    r.rd_birth = stored.date(ui.dateEdit_birth);
    r.rd_reg = stored.date(ui.dateEdit_reg);
    r.rd_over = stored.date(ui.dateEdit_over);
    r.rd_state = stored.choice(ui.comboBox_state).toLongLong();
    r.rd_roleid = stored.choice(ui.comboBox_roleid).toLongLong();
    r.rd_mny = QStringLiteral("0.00");   // a new reader's; an edit leaves the balance alone
    r.rd_corp = stored.text(ui.lineEdit_corp);
    r.rd_dpt = stored.text(ui.lineEdit_dpt);
    r.rd_grad = stored.text(ui.lineEdit_grad);
    r.rd_occ = stored.text(ui.lineEdit_occ);
    r.rd_adr = stored.text(ui.lineEdit_adr);
    r.rd_pst = stored.text(ui.lineEdit_pst);
    r.rd_tele = stored.text(ui.lineEdit_tele);
    r.rd_idk = stored.text(ui.lineEdit_idk);
    r.rd_Eml = stored.text(ui.lineEdit_eml);
    r.rd_oth = stored.text(ui.plainTextEdit_oth);
    r.alias_name = stored.text(ui.lineEdit_alias_name);
    return r;
}

// Order matters: trimming and folding come first so every check sees the text that will be saved.
// Then come the required fields, the dates, the alias, and the card-as-alias clash before anything
// is written. Any exception ends with a warning.
void w_input_reader_Dialog::uf_OKClicked()
{
    // A save that keeps the clerk waiting says what it does.
    const DbWorkWords words(QStringLiteral("正在保存读者信息，请稍候..."));
    try {
        // Typed text loses the blanks around it; what was loaded and left
        // alone is saved as stored.
        for (QLineEdit *e : {ui.lineEdit_readerid, ui.lineEdit_readername, ui.lineEdit_idk, ui.lineEdit_corp,
                             ui.lineEdit_dpt, ui.lineEdit_tele, ui.lineEdit_grad, ui.lineEdit_pst, ui.lineEdit_occ,
                             ui.lineEdit_eml, ui.lineEdit_alias_name, ui.lineEdit_adr})
            stored.trimChanged(e);
        // Only changed fields are trimmed, so loaded text with its blanks is written back
        // unchanged.
        stored.trimChanged(ui.plainTextEdit_oth);
        // A card number is one spelling whatever was typed or pasted: folded and upper case.
        if (stored.changed(ui.lineEdit_readerid))
            ui.lineEdit_readerid->setText(foldedKey(ui.lineEdit_readerid->text()).toUpper());

        // Editing: the card number is the stored one the dialog was opened with.
        const QString card = openType == 2 ? readerID : ui.lineEdit_readerid->text();
        // Read after trimming, so an alias of blanks alone counts as empty and skips the check
        // below.
        const QString alias = stored.text(ui.lineEdit_alias_name).toString();
        // A name is required where one is typed; an older reader's missing
        // name left alone does not stop the save of his other fields.
        if (stored.changed(ui.lineEdit_readername) && ui.lineEdit_readername->text().isEmpty()) {
            inform(QStringLiteral("警告"), QStringLiteral("请输入读者姓名！"));
            ui.lineEdit_readername->setFocus();
            return;
        }
        if (card.isEmpty()) {
            inform(QStringLiteral("警告"), QStringLiteral("请输入读者编号！"));
            ui.lineEdit_readerid->setFocus();
            return;
        }
        // So are a role and a state where one is picked; a stored one left
        // alone is kept, also where another client left its name empty.
        if (stored.changed(ui.comboBox_roleid) && ui.comboBox_roleid->currentText().isEmpty()) {
            inform(QStringLiteral("警告"), QStringLiteral("请输入读者角色！"));
            ui.comboBox_roleid->setFocus();
            return;
        }
        if (stored.changed(ui.comboBox_state) && ui.comboBox_state->currentText().isEmpty()) {
            inform(QStringLiteral("警告"), QStringLiteral("请输入读者状态！"));
            ui.comboBox_state->setFocus();
            return;
        }
        if (!datesInOrder())
            return;
        // Thrown to the outer catch, which warns that nothing was saved.
        if (!main_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        // The check is given the card number along with the alias. A failed check goes through
        // `checkFailed` and stops the save.
        if (!alias.isEmpty()) {
            bool used = false;
            try {
                used = ReaderStore::aliasInUse(main_ms.get(), card, alias);
            } catch (const std::exception &e) {
                checkFailed(e, QStringLiteral("检测当前读者别名失败：") + dbErrorText(e) + u'！');
                return;
            }
            if (used) {
                inform(QStringLiteral("警告"), QStringLiteral("检测到当前所输入的读者登录别名") + visibleKeyText(alias)
                                                   + QStringLiteral("已被使用，请更换其他名称！"));
                ui.lineEdit_alias_name->setFocus();
                return;
            }
        }
        // Also checked when editing. A yes answer is passed to the save, which then clears the
        // other readers' matching alias; a no returns to the card number.
        bool clearOthersAlias = false;
        try {
            clearOthersAlias = ReaderStore::cardNumberIsOthersAlias(main_ms.get(), card);
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("读者登录别名重复检测失败"), dbErrorText(e));
            checkFailed(e, QStringLiteral("读者“登录别名”重复检测失败！"));
            return;
        }
        if (clearOthersAlias) {
            const auto answer = askQuestion(
                this, QStringLiteral("提示"),
                QStringLiteral("检测到当前所输入的读者编号与库中已有的其他读者“登录别名”重复，继续录入会导致对应的其他读者同名的“登录别名”失效，是否继续？"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
            if (answer != QMessageBox::Yes) {
                ui.lineEdit_readerid->setFocus();
                return;
            }
        }
        // Initials are taken from the name as shown; `uf_ModifyInfo` uses them only when the name
        // was changed.
        ReaderPinyin_SP = get_first_pinyin(ui.lineEdit_readername->text());
        if (openType == 2)
            uf_ModifyInfo(clearOthersAlias);
        else
            uf_InsertInfo(clearOthersAlias);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读者信息保存失败"), dbErrorText(e));
        warn(QStringLiteral("数据库执行或连接失败！") + dbFailureText(e));
    } catch (...) {
        warn(QStringLiteral("数据库执行或连接失败！"));
    }
}

// Checks the folded card number for a duplicate first; a failed check or a duplicate writes
// nothing.
void w_input_reader_Dialog::uf_InsertInfo(bool clearOthersAlias)
{
    const ReaderFields r = formFields();
    bool exists = false;
    try {
        exists = ReaderStore::cardNumberExists(main_ms.get(), r.rd_id);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检测读者编号是否重复出错"), dbErrorText(e));
        checkFailed(e, QStringLiteral("读者信息添加失败，检测输入的读者编号是否重复时出错！"));
        return;
    }
    if (exists) {
        inform(QStringLiteral("提示"), QStringLiteral("检测到当前所输入的读者编号与库中已有的数据重复，请重输！"));
        ui.lineEdit_readerid->setFocus();
        return;
    }
    const ReaderStore::SaveOutcome out =
        ReaderStore::insertReader(main_ms.get(), r, ReaderPinyin_SP, ctx ? ctx->loginUserName : QString(), clearOthersAlias);
    // Outcomes are tested in this order: alias clearing failed, unconfirmed, then any other
    // failure; only a clean save goes on.
    if (out.step == ReaderStore::SaveStep::AliasClearFailed) {
        warn(aliasClearFailedText(out));
        return;
    }
    if (out.step == ReaderStore::SaveStep::Unconfirmed) {
        // The form keeps what was typed: a second save of a reader who stands
        // meets the duplicate check.
        unconfirmedEnd(QStringLiteral("读者新增"),
                       QStringLiteral("请先按读者编号") + visibleKeyText(foldedKey(r.rd_id))
                           + QStringLiteral("查找该读者，没有找到再重新保存！"),
                       foldedKey(r.rd_id), out);
        return;
    }
    if (!out.ok()) {
        notSaved(out);
        return;
    }
    // The card as written (folded, as every new key): the picture goes to his row.
    savedAs(foldedKey(r.rd_id));
    // The photo is written only after the row exists and only when a picture was chosen; a cleared
    // photo on a new reader writes nothing.
    if (readerPixmapModified && !readerPixmap.isNull())
        uf_SetReaderPhoto(savedCard, readerPixmap);
    inform(QStringLiteral("提示"), QStringLiteral("读者信息添加成功！"));
    // Without closing, the form is emptied for the next reader; role, sex and the dates stay as
    // they were.
    if (closeAfterInsertNewReader) {
        accept();
        return;
    }
    uf_ClearInfo();
}

// Passes `readerPixmapModified` to the update along with the form, and writes the photo separately
// afterwards.
void w_input_reader_Dialog::uf_ModifyInfo(bool clearOthersAlias)
{
    // The initials follow a changed name; those of a name left alone stay as stored.
    const std::optional<QString> pinyin =
        stored.changed(ui.lineEdit_readername) ? std::optional<QString>(ReaderPinyin_SP) : std::nullopt;
    // Updates by the card number the dialog was opened with.
    const ReaderStore::SaveOutcome out = ReaderStore::updateReader(main_ms.get(), readerID, formFields(), pinyin,
                                                                   clearOthersAlias, readerPixmapModified);
    if (out.step == ReaderStore::SaveStep::AliasClearFailed) {
        warn(aliasClearFailedText(out));
        return;
    }
    // The row was gone when the update ran; nothing was written.
    if (out.step == ReaderStore::SaveStep::NotFound) {
        warn(QStringLiteral("记录没找到，请重试！"));
        return;
    }
    if (out.step == ReaderStore::SaveStep::Unconfirmed) {
        // Saving the same values again is harmless either way.
        unconfirmedEnd(QStringLiteral("读者信息修改"), QStringLiteral("可以稍后重新保存！"), readerID, out);
        return;
    }
    if (!out.ok()) {
        notSaved(out);
        return;
    }
    savedAs(readerID);
    // A cleared photo is passed as a null image, and then no busy notice is shown while it is
    // saved.
    if (readerPixmapModified)
        uf_SetReaderPhoto(readerID, readerPixmap);
    inform(QStringLiteral("提示"), QStringLiteral("读者信息修改成功！"));
    accept();
}

// Shared by the failure paths to name the operation that did not happen.
QString w_input_reader_Dialog::saveFailedText() const
{
    return openType == 2 ? QStringLiteral("读者信息修改失败！") : QStringLiteral("读者信息添加失败！");
}

QString w_input_reader_Dialog::heldSubject() const
{
    return openType == 2 ? QStringLiteral("该读者") : QStringLiteral("该记录");
}

// Three cases: a lock held past the wait refuses the save; a connection failure reconnects and
// shows the connection message; any other failure shows the caller's text.
void w_input_reader_Dialog::checkFailed(const std::exception &e, const QString &failed)
{
    if (dbLockConflict(e)) {
        // What the check reads is held elsewhere past the lock wait: the
        // save is refused as one held at its write is, nothing written.
        warn(saveFailedText() + lockConflictText(heldSubject()));
        return;
    }
    const QString connection = connectionFailureText(e);
    if (connection.isEmpty()) {
        warn(failed);
        return;
    }
    // A long connection that is gone stays gone: the next save opens a
    // connection of its own.
    guf_DbControl::uf_Onerror_db_reconnect(e, main_ms.get());
    warn(connection);
}

// Distinguishes a commit whose answer was lost, but which was checked to have left nothing, from
// an ordinary failure with an optional lock note.
void w_input_reader_Dialog::notSaved(const ReaderStore::SaveOutcome &out)
{
    const QString failed = saveFailedText();
    if (out.commitLost && !out.lockConflict) {
        // The commit's answer was lost and the server was found to hold
        // nothing of the save.
        guf_function::logErr(failed, out.error);
        warn(checkedNotDoneText(failed, QStringLiteral("读者信息没有保存"), out.error));
        return;
    }
    warn(failed + lockConflictNote(out.lockConflict, heldSubject()));
}

// Records that the outcome is unknown and which card to look up, notifies `onUnconfirmed`, then
// tells the clerk how to check.
void w_input_reader_Dialog::unconfirmedEnd(const QString &operation, const QString &check, const QString &card,
                                           const ReaderStore::SaveOutcome &out)
{
    const QString text = unconfirmedText(operation, check, out.error);
    guf_function::logErr(operation + QStringLiteral("结果未确认"), out.error);
    unconfirmed = true;
    unconfirmedCard = card;
    dialogseam::tellUnconfirmed(onUnconfirmed, text);
    warn(text);
}

// `modified` and `savedCard` record the save for the dialog's owner before `onSaved` is notified.
void w_input_reader_Dialog::savedAs(const QString &card)
{
    savedCard = card;
    modified = true;
    dialogseam::tellSaved(onSaved);
}

// The busy notice lives only inside the lambda, so it is gone before any message box appears. A
// picture the store scaled down gets a note with the size it was stored at.
void w_input_reader_Dialog::uf_SetReaderPhoto(const QString &cardNumber, const QImage &picture)
{
    const PictureStore::Outcome out = [&] {
        const BusyNoticeScope busy(QStringLiteral("正在保存读者照片..."), !picture.isNull());
        return ReaderStore::saveReaderPhoto(main_ms.get(), cardNumber, picture);
    }();
    if (!out.ok()) {
        guf_function::logErr(out.error);
        inform(QStringLiteral("警告"), out.error);
    } else if (out.scaledTo.isValid()) {
        inform(QStringLiteral("提示"), PictureStore::scaledNote(QStringLiteral("读者照片"), out.scaledTo));
    }
}

// Clearing the photo also marks it modified with a null image, so the next new reader gets no
// picture unless one is chosen.
void w_input_reader_Dialog::uf_ClearInfo()
{
    for (QLineEdit *e : {ui.lineEdit_readerid, ui.lineEdit_readername, ui.lineEdit_idk, ui.lineEdit_corp,
                         ui.lineEdit_dpt, ui.lineEdit_tele, ui.lineEdit_grad, ui.lineEdit_pst, ui.lineEdit_occ,
                         ui.lineEdit_eml, ui.lineEdit_adr, ui.lineEdit_alias_name})
        e->clear();
    ui.numberEntry_balance->setValue(Decimal::fromParts(0, 2));
    ui.plainTextEdit_oth->clear();
    ui.comboBox_state->setCurrentIndex(ui.comboBox_state->findData(0));
    Clear_ReaderPhoto();
}

// The two refusals are reported with the file name; on success the picture is shown, held, and
// marked to be written at the next save. Exceptions are only logged.
void w_input_reader_Dialog::uf_openReaderPhotoFile()
{
    try {
        const QString path = chooseOpenFileName(this, QStringLiteral("选择读者照片"), QString(),
                                                QStringLiteral("Image Files (*.png *.jpg *.bmp);;All files (*)"),
                                                QStringLiteral("Image Files (*.png *.jpg *.bmp)"),
                                                QStringLiteral(":/resqss/themes/style01_light_normal.qss"));
        if (path.isEmpty())
            return;
        const QString name = QFileInfo(path).fileName();
        QImage image;
        switch (ReaderStore::readPhotoFile(path, &image)) {
        case ReaderStore::PhotoFile::TooLarge:
            inform(QStringLiteral("错误"),
                   QStringLiteral("文件") + visibleKeyText(name) + QStringLiteral("大小超过2MB，请选择其他小于2MB的图片文件！"),
                   QMessageBox::Warning);
            return;
        case ReaderStore::PhotoFile::NotPicture:
            inform(QStringLiteral("错误"),
                   QStringLiteral("加载文件") + visibleKeyText(name) + QStringLiteral("失败，请确保加载了正确的图片文件！"),
                   QMessageBox::Warning);
            return;
        case ReaderStore::PhotoFile::Ok:
            break;
        }
        showPhoto(QPixmap::fromImage(image));
        readerPixmap = image;
        readerPixmapModified = true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("加载读者照片失败"), e);
    }
}

// Shows the placeholder image but holds a null picture, so a save never writes the placeholder
// itself.
void w_input_reader_Dialog::Clear_ReaderPhoto()
{
    showPhoto(QPixmap(QStringLiteral(":/respic/icons/nophoto.png")));
    readerPixmap = QImage();
    readerPixmapModified = true;
}

// Opens the modal caption editor for the reader table; when it reports changes, this form's labels
// and the reader list's captions are refreshed.
void w_input_reader_Dialog::on_label_setCaption()
{
    try {
        if (!ctx)
            return;
        w_setini_column_virtualName_Dialog dlg(ctx->TB_READER_ID, mainParent, this,
                                               QStringLiteral("读者属性名称自定义"));
        dlg.exec();
        if (dlg.modified) {
            GetAll_virtualFieldsNameToLabel();
            ctx->resetReaderListCaptions();
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("自定义属性失败"), e);
    }
}

// `roleIdSaved` keeps the config write to one per dialog. A dialog with no roles skips it, and the
// role shown when editing is saved as well. Failures are only logged.
void w_input_reader_Dialog::onClosing()
{
    if (!roleIdSaved && ui.comboBox_roleid->count() > 0) {
        roleIdSaved = true;
        try {
            QVariantMap config = get_config();
            QVariantMap section = config.value(QStringLiteral("ReaderInputSetting")).toMap();
            section.insert(QStringLiteral("ReaderRoleID"), ui.comboBox_roleid->currentData().toLongLong());
            config.insert(QStringLiteral("ReaderInputSetting"), section);
            set_config(config);
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("配置文件修改失败"), e);
        }
    }
}

// Only a mouse button release on one of the three labels is acted on and consumed; everything else
// goes to the base filter.
bool w_input_reader_Dialog::eventFilter(QObject *watched, QEvent *event)
{
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (release && watched == ui.label_uploadPic) {
        uf_openReaderPhotoFile();
        return true;
    }
    if (release && watched == ui.label_clearPic) {
        Clear_ReaderPhoto();
        return true;
    }
    if (release && watched == ui.label_setCaption) {
        on_label_setCaption();
        return true;
    }
    return w_FramelessDialog::eventFilter(watched, event);
}
