/*
 * A dialog that adds copies to tb_bookstore (openType 1) or changes one stored copy found by its
 * barcode (openType 2), each copy tied to a tb_info record. The constructor takes the database
 * object from the main window's context, limits the fields, fills the location list and reads the
 * BookCollection config section; in modify mode it then loads the copy through uf_GetValue. In add
 * mode an ISBN look-up (runLookup) finds the record by its EAN value, fills the summary and cover,
 * and can propose a barcode and a call number; a repeated Enter on an ISBN that finds nothing
 * opens the record dialog instead. OK runs uf_OKClicked, which checks the input and the user's
 * rights before one of uf_InsertInfo, uf_InsertInfoMore or uf_ModifyInfo writes through
 * checkedWrite and reacts to each of its outcomes. m_stored remembers the loaded values, so stored
 * texts the clerk did not touch are written back as they were, and onClosing saves the batch and
 * the two auto flags in add mode.
 */
#include "holdings/w_input_bookCollection_Dialog.h"

#include "cataloguing/bookrecord.h"
#include "cataloguing/w_input_book_Dialog.h"
#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/decimal.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/pagelist_sql.h"
#include "commonpack/transaction.h"
#include "commonpack/workdate.h"
#include "holdings/barcode_reservation.h"
#include "holdings/callnumber.h"
#include "widgets/clickselects.h"
#include "widgets/dialogseam.h"
#include "widgets/entryfield.h"
#include "holdings/w_setini_kindSnMax_Dialog.h"
#include "holdings/w_setini_kindSnSuit_Dialog.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_select_Dialog.h"

#include <QAction>
#include <QTimer>

namespace {

// The cover label is held at this size for a loaded picture and for the placeholder alike, so the
// layout does not jump when the record changes.
const QSize kCoverSize(122, 139);

// Every message of this dialog goes through here: one OK button, which is also the default.
void box(const QString &title, const QString &text, QMessageBox::Icon icon)
{
    msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, icon);
}

// The database failure message, with the exception's failure text appended after the fixed
// wording.
void dbFailure(const std::exception &e)
{
    box(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Critical);
}

// A function-local static, so one opener serves every instance of this dialog; it starts as
// openRecordDialog and setRecordDialogOpener replaces it for all of them.
w_input_bookCollection_Dialog::RecordDialogOpener &recordOpener()
{
    static w_input_bookCollection_Dialog::RecordDialogOpener opener = &w_input_bookCollection_Dialog::openRecordDialog;
    return opener;
}

// The summary columns of tb_info, in the order fillSummary reads them.
const char *kSummaryColumns =
    "tb_info.bk_name, tb_info.bk_subname, tb_info.bk_seri, tb_info.bk_auth, tb_info.bk_class, tb_info.bk_kind, "
    "tb_info.prs_nme, tb_info.pub_plc, tb_info.pub_tme, tb_info.page_ct, tb_info.bk_size, tb_info.bk_pric, "
    "tb_info.bk_lang, tb_info.bk_type, tb_info.bk_print, tb_info.bk_edit, tb_info.bk_vol, tb_info.bk_share, "
    "tb_info.exp1, tb_info.exp2, tb_info.exp3, tb_info.bk_keyname, tb_info.bk_fz, tb_info.bk_oth, tb_info.lb_suit";
// Must equal the number of columns in kSummaryColumns (25, indexes 0 to 24): uf_GetValue reads the
// copy's own columns from this index on, so a column added to the list without raising this count
// shifts every copy value by one.
constexpr int kSummaryCount = 25;

// Caps a query at 100 rows in each dialect's way. On SQL Server, columns "id, caption" with rest
// "FROM tb_dc_gl" become "SELECT TOP 100 id, caption FROM tb_dc_gl"; on MySQL the same query ends
// in " LIMIT 100"; any other type, or a null object, gets no cap.
QString limited(const MSSQL *ms, const QString &columns, const QString &rest)
{
    if (ms && ms->DatabaseType == QLatin1String("MsSqlServer"))
        return QStringLiteral("SELECT TOP 100 ") + columns + QLatin1Char(' ') + rest;
    if (ms && ms->isMySql())
        return QStringLiteral("SELECT ") + columns + QLatin1Char(' ') + rest + QStringLiteral(" LIMIT 100");
    return QStringLiteral("SELECT ") + columns + QLatin1Char(' ') + rest;
}

// SQL Server takes TOP 1 after SELECT; every other case, a null object included, gets " LIMIT 1"
// appended at the end.
QString firstOnly(const MSSQL *ms, const QString &columns, const QString &rest)
{
    if (ms && ms->DatabaseType == QLatin1String("MsSqlServer"))
        return QStringLiteral("SELECT TOP 1 ") + columns + QLatin1Char(' ') + rest;
    return QStringLiteral("SELECT ") + columns + QLatin1Char(' ') + rest + QStringLiteral(" LIMIT 1");
}

}  // namespace

// An empty opener puts the default back, so this setter never leaves recordOpener holding an empty
// function.
void w_input_bookCollection_Dialog::setRecordDialogOpener(RecordDialogOpener opener)
{
    recordOpener() = opener ? std::move(opener) : RecordDialogOpener(&w_input_bookCollection_Dialog::openRecordDialog);
}

// Opens the record dialog modally. Modify mode (2) needs a book id: with a null one it returns
// false and opens nothing. The ISBN is passed on only in add mode (1). True when the record dialog
// reports a change or a commit it could not confirm, which tells the caller to look again.
bool w_input_bookCollection_Dialog::openRecordDialog(int openType, const QVariant &bookId, QWidget *mainParent,
                                                     QWidget *opener, bool closeAfterInsert, const QString &isbn)
{
    std::optional<qint64> id;
    if (openType == 2) {
        if (bookId.isNull())
            return false;
        id = bookId.toLongLong();
    }
    w_input_book_Dialog dlg(openType, id, mainParent, opener, closeAfterInsert, openType == 1 ? isbn : QString());
    dialogseam::run(&dlg);
    return dlg.modified || dlg.unconfirmed;
}

// The base is built with a null parent; mainParent serves only to find the context, and Parent is
// only stored.
w_input_bookCollection_Dialog::w_input_bookCollection_Dialog(int openType_, const QString &barcode,
                                                             QWidget *mainParent_, QWidget *Parent,
                                                             bool closeAfterInsert)
    : w_FramelessDialog(nullptr)
{
    ui.setupUi(this);
    // A scan that work without scan rules of its own drops here is told on
    // the message line, as the dialog's own work tells it.
    BusyInputGuard::tellDroppedAt(this, BusyInputGuard::ScanEntry::toldOn(ui.label_msg).onDropped);
    openType = openType_;
    bookBarcodeID = barcode;
    mainParent = mainParent_;
    Parent_Win = Parent;
    closeAfterInsertNewBook = closeAfterInsert;
    w_MainContext *ctx = context();
    // Without a context the dialog stops here: no database object, field limits, location list,
    // config, loading or connections are set up.
    if (!ctx)
        return;
    m_ms = ctx->mainMs();
    setWindowModality(Qt::ApplicationModal);

    // The holding fields take what their columns hold; the barcode is a key,
    // folded as typed (a full-width Ｂ９ is B9). The two number fields refuse at
    // saving what they cannot take instead of cutting it.
    limitEntry(ui.lineEdit_isbn, Columns::tb_info::bk_isbn, m_ms.get());
    limitEntry(ui.lineEdit_barcode, Columns::tb_bookstore::barid, m_ms.get(), EntryKind::Key);
    limitEntry(ui.lineEdit_sqh, Columns::tb_bookstore::place, m_ms.get());
    limitEntry(ui.lineEdit_batch, Columns::tb_bookstore::batch, m_ms.get());
    // A click into the ISBN or barcode field selects the code shown there.
    selectWholeTextOnClick(ui.lineEdit_isbn);
    selectWholeTextOnClick(ui.lineEdit_barcode);
    // The copies field starts at 2 with bounds Decimal(2) and Decimal(99), the 2..99 range that
    // uf_InsertInfoMore relies on when it reads the count.
    ui.numberEntry_copies->setRule({QStringLiteral("复本量"), QStringLiteral("本"), 0, Decimal(2), Decimal(99)});
    ui.numberEntry_copies->setValue(Decimal(2));
    ui.numberEntry_rent->setRule(
        {QStringLiteral("日租金"), QStringLiteral("元"), 2, Decimal(0), Decimal::fromParts(9999, 2)});
    ui.numberEntry_rent->setValue(Decimal(0));

    // The three extra field labels take their names from the context, each followed by a colon.
    ui.label_t_exp1->setText(ctx->T_BookExp1 + QLatin1Char(':'));
    ui.label_t_exp2->setText(ctx->T_BookExp2 + QLatin1Char(':'));
    ui.label_t_exp3->setText(ctx->T_BookExp3 + QLatin1Char(':'));
    ui.checkBox_dcgl->setText(ctx->context_T_BookCollectionDCGL());
    // The edit-record label shows only once a record is loaded, and the extra rows start folded;
    // HideAndShowFields toggles them together with the dialog height.
    ui.label_modi->hide();
    for (QWidget *w : extraRows())
        w->hide();
    // 520 is the folded height, the same height HideAndShowFields returns to.
    setupFrame(ui.label_title, QStringLiteral("书籍典藏"), QSize(966, 520));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});
    // The dcgl text can be filled only from the pick list or from the stored copy, never typed.
    ui.lineEdit_dcgl->setReadOnly(true);

    // The location list is filled before uf_GetValue, so a stored location can be matched against
    // its entries.
    uf_GetGcdList();

    QVariantMap section;
    // A config that cannot be read is only logged: the section stays empty and both auto boxes
    // default to checked.
    try {
        section = get_config().value(QStringLiteral("BookCollection")).toMap();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
    ui.checkBox_autoid->setChecked(section.value(QStringLiteral("BOOKAUTOBARID"), true).toBool());
    ui.checkBox_autosqh->setChecked(section.value(QStringLiteral("BOOKAUTOPOS"), true).toBool());

    // openType 1 prepares an empty entry; any other value is treated as modifying the copy named
    // by bookBarcodeID.
    if (openType == 1) {
        ui.label_title->setText(QStringLiteral("图书典藏(新增）"));
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
        // The rent field is hidden in add mode, so currentValues does not set a rent for new
        // copies.
        ui.numberEntry_rent->hide();
        ui.lineEdit_dcgl->setVisible(ui.checkBox_dcgl->isChecked());
        ui.lineEdit_isbn->setFocus();
        ui.lineEdit_barcode->setPlaceholderText(QStringLiteral("请输入条码号"));
        // The batch defaults to today's work date as yyyyMMdd when the config holds none or only
        // blanks.
        const QString batch = section.value(QStringLiteral("BATCH")).toString().trimmed();
        ui.lineEdit_batch->setText(batch.isEmpty() ? WorkDate::today().toString(QStringLiteral("yyyyMMdd")) : batch);
    } else {
        ui.label_title->setText(QStringLiteral("图书典藏（修改）"));
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        ui.lineEdit_barcode->setPlaceholderText(QString());
        // Runs inside the constructor; when the copy cannot be loaded it queues a close instead of
        // closing here.
        uf_GetValue();
    }

    sqhAction = ui.lineEdit_sqh->addAction(QIcon(QStringLiteral(":/respic/icons/set_32_32.png")),
                                           QLineEdit::TrailingPosition);
    sqhAction->setToolTip(QStringLiteral("书次号相关设置"));
    dcglAction = ui.lineEdit_dcgl->addAction(QIcon(QStringLiteral(":/respic/icons/select_32_32.png")),
                                             QLineEdit::TrailingPosition);
    dcglAction->setToolTip(QStringLiteral("点击进行选择具体归类"));
    isbnAction = ui.lineEdit_isbn->addAction(QIcon(QStringLiteral(":/respic/icons/catalogue_add.png")),
                                             QLineEdit::TrailingPosition);
    isbnAction->setToolTip(QStringLiteral("按当前录入的ISBN码新增书目数据"));
    // Hidden until an ISBN is typed; a modified copy loads its ISBN into the disabled field.
    isbnAction->setVisible(false);

    // Connected only after uf_GetValue has run, so loading a copy's ISBN triggers neither
    // uppercasing nor a look-up.
    connect(ui.lineEdit_isbn, &QLineEdit::textChanged, this,
            &w_input_bookCollection_Dialog::auto_upperCaseAndCatalogVisible);
    // Enter always looks up; leaving the field looks up only when the text changed, which stops
    // the focus-out after an Enter from running the same look-up twice.
    connect(ui.lineEdit_isbn, &QLineEdit::returnPressed, this, [this] { uf_getDataByISBN(false); });
    connect(ui.lineEdit_isbn, &QLineEdit::editingFinished, this, [this] { uf_getDataByISBN(true); });
    connect(isbnAction, &QAction::triggered, this, &w_input_bookCollection_Dialog::uf_InsertNewBookByISBN);
    connect(sqhAction, &QAction::triggered, this, &w_input_bookCollection_Dialog::on_lineEdit_sqh_button_action_clicked);
    connect(dcglAction, &QAction::triggered, this,
            &w_input_bookCollection_Dialog::on_lineEdit_dcgl_button_action_clicked);
    connect(ui.lineEdit_barcode, &QLineEdit::returnPressed, this, [this] {
        // A scanned barcode: its second Enter reaches the emptied ISBN field.
        const BusyInputGuard oneAction(BusyInputGuard::ScanEntry::toldOn(ui.label_msg));
        uf_OKClicked();
    });
    connect(ui.pushButton_ok, &QPushButton::clicked, this, [this] { uf_OKClicked(); });
    // The three check boxes drive the copies field, the rent field and the dcgl field; in modify
    // mode the boxes are set before these connections exist, so uf_GetValue sets visibility
    // itself.
    connect(ui.checkBox_fuben, &QCheckBox::stateChanged, this,
            &w_input_bookCollection_Dialog::uf_fubenCheckBoxStateChanged);
    connect(ui.checkBox_rent, &QCheckBox::stateChanged, this,
            &w_input_bookCollection_Dialog::uf_numberEntry_rent_setvisible);
    connect(ui.checkBox_dcgl, &QCheckBox::stateChanged, this,
            &w_input_bookCollection_Dialog::uf_lineEdit_dcgl_setvisible);
    // Clicks on these labels are handled in eventFilter, since the labels have no clicked signal.
    for (QWidget *w : {static_cast<QWidget *>(ui.label_modi), static_cast<QWidget *>(ui.label_ShowMore),
                       static_cast<QWidget *>(ui.label_image)})
        w->installEventFilter(this);
}

w_input_bookCollection_Dialog::~w_input_bookCollection_Dialog()
{
    // Hiding the dialog below takes the focus from the ISBN field, which would
    // run a look-up on a dialog whose members are gone.
    disconnect(ui.lineEdit_isbn, nullptr, this, nullptr);
}

// Looked up afresh from mainParent on each call; callers must handle null.
w_MainContext *w_input_bookCollection_Dialog::context() const
{
    return w_MainContext::of(mainParent);
}

QString w_input_bookCollection_Dialog::loginUser() const
{
    w_MainContext *ctx = context();
    return ctx ? ctx->loginUserName : QString();
}

// The twelve widgets of the foldable extra rows, hidden at start and shown or hidden together.
QList<QWidget *> w_input_bookCollection_Dialog::extraRows() const
{
    return {ui.label_t_pst, ui.comboBox_yz,  ui.label_t_occ, ui.comboBox_wxlb, ui.label_9,     ui.comboBox_zdbm,
            ui.label_11,    ui.lineEdit_ztc, ui.label_t_adr, ui.lineEdit_fz,   ui.label_t_oth, ui.plainTextEdit_zy};
}

// ---- Location list --------------------------------------------------------

void w_input_bookCollection_Dialog::uf_GetGcdList()
{
    // Fills the location list with each tb_place name as text and its id as item data. A database
    // error or an empty table shows a message and leaves the list empty.
    DbRows rows;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        rows = m_ms->ExecQuery_Auto(QStringLiteral("SELECT id, gcd FROM tb_place"));
    } catch (const std::exception &e) {
        dbFailure(e);
        return;
    }
    if (rows.isEmpty()) {
        box(QStringLiteral("警告"), QStringLiteral("当前系统没有设置馆藏地，请联系管理员先设置馆藏地！"),
            QMessageBox::Warning);
        return;
    }
    for (const DbRow &r : rows)
        ui.comboBox_gcd->addItem(r.value(1).toString(), r.value(0).toString());
    // Preselects the database object's current location, or the first entry when that code is not
    // listed.
    set_current_item(m_ms->CurrentGcdID);
}

void w_input_bookCollection_Dialog::set_current_item(const QVariant &code)
{
    // Codes compare as the server compares them: a code stored in another
    // letter case is the same location.
    const int i = code.isNull() ? -1 : ui.comboBox_gcd->findData(code.toString(), Qt::UserRole, Qt::MatchFixedString);
    ui.comboBox_gcd->setCurrentIndex(i >= 0 ? i : 0);
}

QString w_input_bookCollection_Dialog::storeCode() const
{
    // In modify mode the location comes from m_stored, so an untouched stored location, one the
    // list lacks included, is written back as stored; in add mode it is the selected item's id.
    return openType == 2 ? m_stored.choice(ui.comboBox_gcd).toString() : ui.comboBox_gcd->currentData().toString();
}

// ---- Record summary and cover ---------------------------------------------

void w_input_bookCollection_Dialog::fillSummary(const QVariantList &r)
{
    // Reads by position in the order of kSummaryColumns; an index past the row's end gives an
    // empty text.
    const auto text = [&r](int i) { return r.value(i).toString(); };
    ui.lineEdit_ztm->setText(text(0));
    ui.lineEdit_ftm->setText(text(1));
    ui.lineEdit_cbtm->setText(text(2));
    ui.lineEdit_bzz->setText(text(3));
    ui.lineEdit_flh->setText(text(4));
    ui.lineEdit_flm->setText(text(5));
    ui.lineEdit_cbs->setText(text(6));
    ui.lineEdit_cbd->setText(text(7));
    ui.lineEdit_cbrq->setText(text(8));
    ui.lineEdit_ym->setText(text(9));
    ui.comboBox_kb->setEditText(text(10));
    ui.lineEdit_jg->setText(text(11));
    ui.comboBox_yz->setEditText(text(12));
    ui.comboBox_wxlb->setEditText(text(13));
    ui.comboBox_zdbm->setEditText(text(14));
    ui.lineEdit_bc->setText(text(15));
    ui.lineEdit_jch->setText(text(16));
    ui.lineEdit_fj->setText(text(17));
    ui.lineEdit_exp1->setText(text(18));
    ui.lineEdit_exp2->setText(text(19));
    ui.lineEdit_exp3->setText(text(20));
    ui.lineEdit_ztc->setText(text(21));
    ui.lineEdit_fz->setText(text(22));
    ui.plainTextEdit_zy->setPlainText(text(23));
    // The set flag is ticked only for a non-null, nonzero value; a null counts as not a set.
    ui.checkBox_suit->setChecked(!r.value(24).isNull() && r.value(24).toLongLong() != 0);
}

void w_input_bookCollection_Dialog::showCover(qint64 id)
{
    // Only a result of 1 counts as a loaded photo; anything else shows the placeholder. The
    // picture is scaled into 122x139 keeping its aspect ratio, so a 244x200 image shrinks by the
    // smaller factor 0.5 to 122x100.
    if (guf_DbControl::guf_getbook_Photo(nullptr, id, ui.label_ReaderPhoto, m_ms.get()) == 1) {
        const QPixmap pic = ui.label_ReaderPhoto->pixmap();
        ui.label_ReaderPhoto->setScaledContents(false);
        ui.label_ReaderPhoto->setFixedSize(kCoverSize);
        ui.label_ReaderPhoto->setPixmap(pic.isNull() ? pic : pic.scaled(kCoverSize, Qt::KeepAspectRatio,
                                                                            Qt::SmoothTransformation));
        return;
    }
    Clear_BookPhoto();
}

// The placeholder is scaled the same way, so the label keeps one size in every case.
void w_input_bookCollection_Dialog::Clear_BookPhoto()
{
    ui.label_ReaderPhoto->setScaledContents(false);
    ui.label_ReaderPhoto->setFixedSize(kCoverSize);
    ui.label_ReaderPhoto->setPixmap(QPixmap(QStringLiteral(":/respic/icons/nopic.png"))
                                        .scaled(kCoverSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Fills the summary and cover of one record by id; false, with a message shown, on a database
// error or when the record is gone. The ISBN look-up ignores the result; the edit-record click
// uses it to reload after a change.
bool w_input_bookCollection_Dialog::uf_GetValueBybookID(const QVariant &id)
{
    DbRows rows;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        rows = m_ms->ExecQuery_Auto(QStringLiteral("SELECT %1 FROM tb_info WHERE tb_info.bk_id = %s")
                                        .arg(QLatin1String(kSummaryColumns)),
                                    {id.toLongLong()});
    } catch (const std::exception &e) {
        dbFailure(e);
        return false;
    }
    if (rows.isEmpty()) {
        box(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        return false;
    }
    fillSummary(rows.first());
    showCover(id.toLongLong());
    return true;
}

// ---- Loading a copy (open type 2) -----------------------------------------

void w_input_bookCollection_Dialog::uf_GetValue()
{
    // Loads the copy named by bookBarcodeID with its record in one joined query. After the 25
    // summary columns come, in order: bk_id, place, store, status, state, zj_mny, batch, dcgl_id,
    // the dcgl caption, the location name and the ISBN, read below as c to c + 10.
    DbRows rows;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        rows = m_ms->ExecQuery_Auto(
            QStringLiteral("SELECT %1, tb_bookstore.bk_id, tb_bookstore.place, tb_bookstore.store, "
                           "tb_bookstore.status, tb_bookstore.state, tb_bookstore.zj_mny, tb_bookstore.batch, "
                           "tb_bookstore.dcgl_id, (SELECT tb_dc_gl.caption FROM tb_dc_gl WHERE tb_dc_gl.id = "
                           "tb_bookstore.dcgl_id), (SELECT tb_place.gcd FROM tb_place WHERE tb_place.id = "
                           "tb_bookstore.store), tb_info.bk_isbn FROM tb_info, tb_bookstore "
                           "WHERE tb_info.bk_id = tb_bookstore.bk_id AND tb_bookstore.barid = %s")
                .arg(QLatin1String(kSummaryColumns)),
            {bookBarcodeID});
    } catch (const std::exception &e) {
        dbFailure(e);
        // The close is queued because this runs inside the constructor, before the dialog is
        // shown; it takes effect once an event loop runs.
        QTimer::singleShot(0, this, &QDialog::close);
        return;
    }
    if (rows.isEmpty()) {
        box(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        QTimer::singleShot(0, this, &QDialog::close);
        return;
    }
    const DbRow r = rows.first();
    const int c = kSummaryCount;
    ui.label_modi->show();
    fillSummary(r);
    // Set while textChanged is still unconnected, so the loaded ISBN is shown as stored, without
    // uppercasing.
    ui.lineEdit_isbn->setText(r.value(c + 10).toString());
    bookID = r.value(c).toLongLong();
    // m_stored keeps each loaded value, so currentValues and uf_OKClicked can tell an untouched
    // field from an edited one.
    m_stored.show(ui.lineEdit_sqh, r.value(c + 1));
    // The copy's location as stored, also one that the list does not hold
    // (shown by its code); a code in another letter case is the same location.
    const QVariant store = r.value(c + 2);
    m_stored.show(ui.comboBox_gcd, store, StoredValues::keptName(r.value(c + 9).toString(), QString(), store),
                  Qt::MatchFixedString);

    // Only a copy without a rent of its own follows the role's default rent;
    // an own rent of 0.00 is shown as such, and any stored rent (150.00 or
    // -2.00 from older data) as it is, written back unless the clerk changes it.
    const QVariant rent = r.value(c + 5);
    // A null rent ticks the follow-default box and hides the field; since currentValues reads the
    // rent only from a visible field, the copy keeps having no rent of its own.
    ui.checkBox_rent->setChecked(rent.isNull());
    ui.numberEntry_rent->setVisible(!rent.isNull());
    if (!rent.isNull())
        m_stored.show(ui.numberEntry_rent, rent);

    // Kept so a state the clerk cannot change is written back unchanged. State 0 leaves the lend
    // box clear; only states 0 and 2 let it be changed, and a status of 0 locks it in every case.
    // A loaded state 1 shows ticked, locked, and is saved as 1.
    loadedState = r.value(c + 4);
    const qint64 state = loadedState.toLongLong();
    ui.checkBox_lend->setChecked(state != 0);
    ui.checkBox_lend->setEnabled(state == 0 || state == 2);
    if (r.value(c + 3).toLongLong() == 0)
        ui.checkBox_lend->setEnabled(false);

    // A stored dcgl id ticks the box and shows its caption; with none the field is cleared and
    // hidden, and dcglID keeps whatever it held.
    if (!r.value(c + 7).isNull()) {
        ui.checkBox_dcgl->setChecked(true);
        ui.lineEdit_dcgl->show();
        ui.lineEdit_dcgl->setText(r.value(c + 8).toString());
        dcglID = r.value(c + 7).toLongLong();
    } else {
        ui.checkBox_dcgl->setChecked(false);
        ui.lineEdit_dcgl->hide();
        ui.lineEdit_dcgl->clear();
    }
    m_stored.show(ui.lineEdit_batch, r.value(c + 6));
    // In modify mode the copy count, the auto options, the location and the ISBN are fixed; only
    // the barcode and the remaining copy fields are editable.
    for (QWidget *w : {static_cast<QWidget *>(ui.checkBox_fuben), static_cast<QWidget *>(ui.numberEntry_copies),
                       static_cast<QWidget *>(ui.checkBox_autoid), static_cast<QWidget *>(ui.checkBox_autosqh),
                       static_cast<QWidget *>(ui.comboBox_gcd), static_cast<QWidget *>(ui.lineEdit_isbn)})
        w->setEnabled(false);
    // The barcode goes through m_stored so currentValues can keep the loaded form unless the clerk
    // edits it.
    m_stored.show(ui.lineEdit_barcode, bookBarcodeID);
    ui.lineEdit_barcode->setFocus();
    ui.lineEdit_barcode->selectAll();
    showCover(bookID.toLongLong());
}

// ---- ISBN look-up -----------------------------------------------------------

void w_input_bookCollection_Dialog::auto_upperCaseAndCatalogVisible(const QString &text)
{
    try {
        // setText emits textChanged again with text that is already uppercase, so the second pass
        // changes nothing; the cursor is put back so typing in the middle of the field goes on
        // where it was.
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = ui.lineEdit_isbn->cursorPosition();
            ui.lineEdit_isbn->setText(upper);
            ui.lineEdit_isbn->setCursorPosition(pos);
        }
        // Guarded because textChanged can fire before the action exists; the catalogue action
        // shows only for a non-blank ISBN.
        if (isbnAction)
            isbnAction->setVisible(!upper.trimmed().isEmpty());
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("auto_upperCaseAndCatalogVisible"), e);
    }
}

void w_input_bookCollection_Dialog::uf_getDataByISBN(bool skip)
{
    // Everything is caught here, so nothing thrown by a look-up or by the record dialog leaves
    // this slot into Qt's event handling.
    try {
        // The record dialog opens once the look-up is done: it is a window of
        // its own, where the clerk types and scans, not a question of the look-up.
        if (runLookup(skip))
            uf_InsertNewBookByISBN();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getDataByISBN"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("uf_getDataByISBN"));
    }
}

// Returns true only when the ISBN finds no record and the same text missed on the previous
// look-up: the first Enter on an unknown ISBN shows the catalogue hint, and a second Enter on the
// same text opens the record dialog.
bool w_input_bookCollection_Dialog::runLookup(bool skip)
{
    if (openType == 2 || !context())
        return false;
    const QString text = ui.lineEdit_isbn->text();
    // Leaving the field runs a look-up only when its text changed since the last one.
    if (skip && text == m_lastLookupText)
        return false;
    // Enter: a scanned ISBN, whose second Enter would save the copy.
    const BusyInputGuard oneAction =
        skip ? BusyInputGuard() : BusyInputGuard(BusyInputGuard::ScanEntry::toldOn(ui.label_msg));
    // The trimmed text only decides whether the field is empty; the look-up key is built from the
    // field text below.
    ISBN = text.trimmed();
    m_lastLookupText = text;
    if (ISBN.isEmpty()) {
        uf_ClearInfo();
        ui.label_msg->setText(QStringLiteral("请输入书籍的ISBN码"));
        return false;
    }
    const QString field = bookrules::normaliseSeparators(text);
    // When normalising rewrites the field, the remembered text follows it, so the focus-out that
    // comes next does not count the rewrite as a change.
    if (field != text) {
        ui.lineEdit_isbn->setText(field);
        m_lastLookupText = ui.lineEdit_isbn->text();
    }
    const QString key = bookrules::eanValue(field);

    // The message is shown in each case: hit, miss, cancelled pick or database error.
    const auto [id, message] = uf_getBookIDByISBN(key);
    ui.label_msg->setText(message);
    if (id.isNull()) {
        uf_ClearInfo();
        const QString now = ui.lineEdit_isbn->text();
        // oldISBN starts null and is cleared (made null) on every hit or database error, so only
        // two misses in a row on the same text reach the record dialog.
        if (!oldISBN.isNull() && oldISBN == now)
            return true;
        oldISBN = now;
        return false;
    }

    // The result of the record load is not checked; if it fails, the record's message has been
    // shown and the fields keep their earlier content.
    bookID = id;
    uf_GetValueBybookID(bookID);
    ui.label_modi->show();
    // The record's first class part, kept for the call-number proposal here and for
    // advanceAfterSave after the save.
    fixed_flh = callnumber::firstClassPart(ui.lineEdit_flh->text());
    ui.label_msg->clear();

    w_MainContext *ctx = context();
    // Copies the dcgl from an existing copy of the same record only when the context's DCGL_COPY
    // is set and APP_VERTYPE() is at least FUC_DCGL(); a record without such a copy clears the box
    // and the field.
    if (ctx->DCGL_COPY && guf_function::APP_VERTYPE() >= guf_function::FUC_DCGL()) {
        const auto [dcgl, caption] = uf_getSameDCGL(bookID);
        if (!dcgl.isNull()) {
            dcglID = dcgl;
            ui.checkBox_dcgl->setChecked(true);
            ui.lineEdit_dcgl->show();
            ui.lineEdit_dcgl->setText(caption);
        } else {
            dcglID = QVariant();
            ui.checkBox_dcgl->setChecked(false);
            ui.lineEdit_dcgl->hide();
            ui.lineEdit_dcgl->clear();
        }
    }
    // With auto barcodes on, the next barcode for the logged-in user is proposed and selected,
    // ready to be overwritten or confirmed by Enter.
    if (ui.checkBox_autoid->isChecked())
        ui.lineEdit_barcode->setText(guf_DbControl::GetAutoID(nullptr, loginUser(), 1, m_ms.get()));
    ui.lineEdit_barcode->setFocus();
    ui.lineEdit_barcode->selectAll();

    // With auto call numbers on, the proposal is built from the shelf-mark type and the record
    // fields just loaded; when it reuses the number of an existing copy, the message line says so.
    if (ui.checkBox_autosqh->isChecked()) {
        callnumber::Inputs in;
        in.shelfMarkType = ctx->shelfMark_Type;
        in.bookID = bookID.toLongLong();
        in.fixedFlh = fixed_flh;
        in.isSet = ui.checkBox_suit->isChecked();
        in.seriesTitle = ui.lineEdit_cbtm->text();
        in.volume = ui.lineEdit_jch->text();
        in.author = ui.lineEdit_bzz->text();
        in.title = ui.lineEdit_ztm->text();
        const callnumber::Proposal p = callnumber::propose(in, m_ms.get());
        ui.lineEdit_sqh->setText(p.callNumber);
        if (p.reused)
            ui.label_msg->setText(QStringLiteral("成功获取复本索取号！"));
    }
    // A found record never opens the record dialog.
    return false;
}

std::pair<QVariant, QString> w_input_bookCollection_Dialog::uf_getBookIDByISBN(const QString &key)
{
    w_MainContext *ctx = context();
    // A 13-character key with the context's lb_EnabledLikeSql set is matched as a substring of
    // bk_ean13, with LIKE wildcards in the key escaped by '!'; every other key must equal
    // bk_ean13.
    const bool pattern = key.size() == 13 && ctx && ctx->lb_EnabledLikeSql;
    const QString columns = QStringLiteral("bk_id, bk_name, bk_isbn, bk_auth, bk_class, pub_tme, bk_pric, bk_edit, "
                                           "bk_vol, bk_py");
    DbRows rows;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        rows = pattern ? m_ms->ExecQuery_Auto(limited(m_ms.get(), columns,
                                                      QStringLiteral("FROM tb_info WHERE bk_ean13 LIKE %s ESCAPE '!'")),
                                              {QLatin1Char('%') + PageListSql::escapeLike(key) + QLatin1Char('%')})
                       : m_ms->ExecQuery_Auto(limited(m_ms.get(), columns, QStringLiteral("FROM tb_info WHERE bk_ean13 = %s")),
                                              {key});
    } catch (const std::exception &e) {
        // Cleared on error so the next miss is not taken for a repeat.
        oldISBN.clear();
        guf_function::logErr(QStringLiteral("查询书籍ID时出错！"), dbErrorText(e));
        return {QVariant(), QStringLiteral("查询书籍ID时出错！")};
    }
    // No hit leaves oldISBN as it is, which lets runLookup recognise a second miss on the same
    // text.
    if (rows.isEmpty())
        return {QVariant(), QStringLiteral("没有相关数据，请先编目相关数据(按回车键编目)！")};
    oldISBN.clear();
    // A single row is taken without asking; two to 100 rows open a pick list with ten columns,
    // five of them searchable.
    if (rows.size() == 1)
        return {rows.first().value(0).toLongLong(), QStringLiteral("成功获取数据！")};

    w_select_Dialog pick({QStringLiteral("书籍ID"), QStringLiteral("正题名"), QStringLiteral("ISBN"),
                          QStringLiteral("编著者"), QStringLiteral("分类号"), QStringLiteral("出版日期"),
                          QStringLiteral("价格"), QStringLiteral("版次"), QStringLiteral("卷册号"),
                          QStringLiteral("书籍首拼")},
                         rows, mainParent ? mainParent : this,
                         {QStringLiteral("正题名"), QStringLiteral("ISBN"), QStringLiteral("编著者"),
                          QStringLiteral("分类号"), QStringLiteral("书籍首拼")});
    dialogseam::run(&pick);
    // A cancelled pick, or one that returns an empty id, leaves no record chosen.
    if (pick.ret_keywordID.isNull() || pick.ret_keywordID.toString().isEmpty())
        return {QVariant(), QStringLiteral("没有选择相关数据！")};
    return {pick.ret_keywordID.toLongLong(), QStringLiteral("成功获取数据！")};
}

// The dcgl id and caption of one stored copy of the record. No copy, a null id or a database error
// (logged only) gives an empty pair, whose null first value makes the caller clear the dcgl.
std::pair<QVariant, QString> w_input_bookCollection_Dialog::uf_getSameDCGL(const QVariant &id)
{
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        const DbRows rows = m_ms->ExecQuery_Auto(
            firstOnly(m_ms.get(),
                      QStringLiteral("dcgl_id, (SELECT tb_dc_gl.caption FROM tb_dc_gl WHERE tb_dc_gl.id = "
                                     "tb_bookstore.dcgl_id)"),
                      QStringLiteral("FROM tb_bookstore WHERE bk_id = %s")),
            {id.toLongLong()});
        if (rows.isEmpty() || rows.first().value(0).isNull())
            return {};
        return {rows.first().value(0).toLongLong(), rows.first().value(1).toString()};
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getSameDCGL"), dbErrorText(e));
        return {};
    }
}

// Empties the record summary and resets the four combo texts to their defaults, then drops bookID,
// the class part, barcode and call number, so OK refuses until another look-up finds a record. The
// ISBN text stays, selected for retyping.
void w_input_bookCollection_Dialog::uf_ClearInfo()
{
    for (QLineEdit *e : {ui.lineEdit_ztm, ui.lineEdit_ftm, ui.lineEdit_cbtm, ui.lineEdit_bzz, ui.lineEdit_flh,
                         ui.lineEdit_flm, ui.lineEdit_cbs, ui.lineEdit_cbd, ui.lineEdit_cbrq, ui.lineEdit_ym,
                         ui.lineEdit_jg, ui.lineEdit_bc, ui.lineEdit_jch, ui.lineEdit_fj, ui.lineEdit_exp1,
                         ui.lineEdit_exp2, ui.lineEdit_exp3, ui.lineEdit_ztc, ui.lineEdit_fz})
        e->clear();
    ui.plainTextEdit_zy->clear();
    ui.comboBox_kb->setEditText(QStringLiteral("32开"));
    ui.comboBox_yz->setEditText(QStringLiteral("中文版"));
    ui.comboBox_wxlb->setEditText(QStringLiteral("普通图书"));
    ui.comboBox_zdbm->setEditText(QStringLiteral("平装"));
    Clear_BookPhoto();
    bookID = QVariant();
    fixed_flh.clear();
    ui.lineEdit_barcode->clear();
    ui.lineEdit_sqh->clear();
    ui.lineEdit_isbn->setFocus();
    ui.lineEdit_isbn->selectAll();
    ui.label_modi->hide();
}

// ---- Record dialog, classification pick, sequence dialogs ------------------

void w_input_bookCollection_Dialog::uf_InsertNewBookByISBN()
{
    // Opens the record dialog in add mode for the typed ISBN, asking it to close after its insert;
    // when it reports a change, the look-up runs again as after an Enter, and oldISBN is then
    // cleared.
    try {
        const QString isbn = ui.lineEdit_isbn->text().trimmed();
        if (isbn.isEmpty()) {
            ui.lineEdit_isbn->setFocus();
            box(QStringLiteral("警告"), QStringLiteral("请先输入ISBN号!"), QMessageBox::Warning);
            return;
        }
        // The opener is checked before the call as well.
        if (!recordOpener())
            return;
        if (recordOpener()(1, QVariant(), mainParent, this, true, isbn)) {
            uf_getDataByISBN(false);
            oldISBN.clear();
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_InsertNewBookByISBN"), e);
    }
}

void w_input_bookCollection_Dialog::uf_label_modi_mouseReleaseEvent()
{
    try {
        // Needs a loaded record; the record dialog opens in modify mode and, when it reports a
        // change, the summary and cover are read again.
        if (bookID.isNull() || !recordOpener())
            return;
        if (recordOpener()(2, bookID, mainParent, this, false, QString()))
            uf_GetValueBybookID(bookID);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_label_modi_mouseReleaseEvent"), e);
    }
}

void w_input_bookCollection_Dialog::on_lineEdit_dcgl_button_action_clicked()
{
    try {
        uf_getDCGLID();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getDCGLID"), e);
    }
}

// Offers up to 100 rows of tb_dc_gl in a pick list titled with the context's dcgl name. An empty
// table stops with a warning; a database error is only logged.
void w_input_bookCollection_Dialog::uf_getDCGLID()
{
    DbRows rows;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        rows = m_ms->ExecQuery_Auto(limited(m_ms.get(), QStringLiteral("id, caption, remark"),
                                            QStringLiteral("FROM tb_dc_gl")));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_getDCGLID"), dbErrorText(e));
        return;
    }
    if (rows.isEmpty()) {
        box(QStringLiteral("警告"),
            QStringLiteral("当前系统没有设置任何归类信息，请先在数据字典中添加相关信息记录！"), QMessageBox::Warning);
        return;
    }
    w_MainContext *ctx = context();
    w_select_Dialog pick({QStringLiteral("归类ID"), QStringLiteral("标题名称"), QStringLiteral("备注")}, rows, this,
                         {QStringLiteral("标题名称"), QStringLiteral("备注")},
                         ctx ? ctx->context_T_BookCollectionDCGL() : QString(), mainParent, 1);
    dialogseam::run(&pick);
    // The pick dialog may report the name as changed, so the check box label is read again from
    // the context.
    if (pick.modified && ctx)
        ui.checkBox_dcgl->setText(ctx->context_T_BookCollectionDCGL());
    if (pick.ret_keywordID.isNull())
        return;
    // The picked id is matched as text against the rows read here; no match leaves dcglID and the
    // field as they were.
    for (const DbRow &r : rows) {
        if (r.value(0).toString() == pick.ret_keywordID.toString()) {
            dcglID = r.value(0).toLongLong();
            ui.lineEdit_dcgl->setText(r.value(1).toString());
            return;
        }
    }
}

void w_input_bookCollection_Dialog::on_lineEdit_sqh_button_action_clicked()
{
    try {
        // A set goes to the set dialog; otherwise only shelf-mark type 2 opens the kind dialog,
        // and any other type does nothing.
        if (ui.checkBox_suit->isChecked())
            ue_sn_suitname();
        else if (context() && context()->shelfMark_Type == 2)
            ue_sn_typename();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_lineEdit_sqh_button_action_clicked"), e);
    }
}

// Needs the class part of the current class field; the dialog's result replaces the call number
// only when it reports a change.
void w_input_bookCollection_Dialog::ue_sn_typename()
{
    const QString part = callnumber::firstClassPart(ui.lineEdit_flh->text());
    if (part.isEmpty()) {
        box(QStringLiteral("警告"), QStringLiteral("没有对应的分类号可以设置种次号！"), QMessageBox::Information);
        return;
    }
    w_setini_kindSnMax_Dialog dlg(part, mainParent, this);
    dialogseam::run(&dlg);
    if (dlg.modified)
        ui.lineEdit_sqh->setText(dlg.rn_sqh);
}

// Needs both a series title and a class part. The set number is proposed with ":" as separator,
// the volume text and, without a context, shelf-mark type 2; the dialog can accept or change it.
void w_input_bookCollection_Dialog::ue_sn_suitname()
{
    const QString series = ui.lineEdit_cbtm->text().trimmed();
    if (series.isEmpty()) {
        box(QStringLiteral("警告"), QStringLiteral("没有对应的套装书丛编题名！"), QMessageBox::Information);
        return;
    }
    const QString part = callnumber::firstClassPart(ui.lineEdit_flh->text());
    if (part.isEmpty()) {
        box(QStringLiteral("警告"), QStringLiteral("没有对应的分类号可以设置种次号！"), QMessageBox::Information);
        return;
    }
    w_MainContext *ctx = context();
    const QString proposal = callnumber::uf_getSuitSN(
        nullptr, series, part, QStringLiteral(":"), ui.lineEdit_jch->text().trimmed(), m_ms.get(),
        ctx ? ctx->shelfMark_Type : 2, ui.lineEdit_bzz->text(), ui.lineEdit_ztm->text());
    w_setini_kindSnSuit_Dialog dlg(series, mainParent, this, proposal);
    dialogseam::run(&dlg);
    if (dlg.modified)
        ui.lineEdit_sqh->setText(dlg.rn_sqh);
}

// ---- Small handlers ---------------------------------------------------------

void w_input_bookCollection_Dialog::uf_fubenCheckBoxStateChanged(int state)
{
    // A partly checked box counts as checked here, as in the two handlers below.
    ui.numberEntry_copies->setEnabled(state != Qt::Unchecked);
    if (state != Qt::Unchecked) {
        ui.numberEntry_copies->setFocus();
        ui.numberEntry_copies->selectAll();
    }
}

void w_input_bookCollection_Dialog::uf_numberEntry_rent_setvisible(int state)
{
    // The reverse of the other boxes: unticking "follow the default" shows the field so an own
    // rent can be typed.
    ui.numberEntry_rent->setVisible(state == Qt::Unchecked);
    if (state == Qt::Unchecked) {
        ui.numberEntry_rent->setFocus();
        ui.numberEntry_rent->selectAll();
    }
}

void w_input_bookCollection_Dialog::uf_lineEdit_dcgl_setvisible(int state)
{
    ui.lineEdit_dcgl->setVisible(state != Qt::Unchecked);
    if (state != Qt::Unchecked) {
        ui.lineEdit_dcgl->setFocus();
        ui.lineEdit_dcgl->selectAll();
    }
}

// Toggles the extra rows together with the icon, the label text and the height (680 unfolded, 520
// folded), all taken from the one flag.
void w_input_bookCollection_Dialog::HideAndShowFields()
{
    m_extraShown = !m_extraShown;
    for (QWidget *w : extraRows())
        w->setVisible(m_extraShown);
    ui.label_image->setPixmap(QPixmap(m_extraShown ? QStringLiteral(":/respic/icons/showless.png")
                                                   : QStringLiteral(":/respic/icons/showmore.png")));
    ui.label_ShowMore->setText(m_extraShown ? QStringLiteral("隐藏更多信息...") : QStringLiteral("显示更多信息..."));
    setFixedSize(966, m_extraShown ? 680 : 520);
}

bool w_input_bookCollection_Dialog::eventFilter(QObject *watched, QEvent *event)
{
    try {
        // Mouse releases on the three watched labels are consumed here; every other event goes on
        // to the frame's own filter.
        if (event->type() == QEvent::MouseButtonRelease) {
            if (watched == ui.label_modi) {
                uf_label_modi_mouseReleaseEvent();
                return true;
            }
            if (watched == ui.label_ShowMore || watched == ui.label_image) {
                HideAndShowFields();
                return true;
            }
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("eventFilter"), e);
    }
    return w_FramelessDialog::eventFilter(watched, event);
}

void w_input_bookCollection_Dialog::onClosing()
{
    try {
        if (openType == 1 && context()) {
            QVariantMap config = get_config();
            QVariantMap section = config.value(QStringLiteral("BookCollection")).toMap();
            section.insert(QStringLiteral("BATCH"), ui.lineEdit_batch->text().trimmed());
            section.insert(QStringLiteral("BOOKAUTOBARID"), ui.checkBox_autoid->isChecked());
            section.insert(QStringLiteral("BOOKAUTOPOS"), ui.checkBox_autosqh->isChecked());
            config.insert(QStringLiteral("BookCollection"), section);
            set_config(config);
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("配置文件修改失败"), e);
    }
}

// ---- Saving -----------------------------------------------------------------

bookcollection_save::CopyValues w_input_bookCollection_Dialog::currentValues() const
{
    bookcollection_save::CopyValues v;
    v.bookID = bookID.toLongLong();
    // A barcode the clerk typed is folded as it is stored; the loaded one stays.
    v.barcode = m_stored.keyText(ui.lineEdit_barcode);
    v.place = m_stored.text(ui.lineEdit_sqh).toString();
    v.store = storeCode();
    if (ui.checkBox_lend->isEnabled() && ui.checkBox_lend->isVisibleTo(this))
        v.state = ui.checkBox_lend->isChecked() ? 2 : 0;
    else
        v.state = loadedState.toLongLong();
    // A hidden rent field means the copy follows the default, so no rent is taken from it.
    if (ui.numberEntry_rent->isVisibleTo(this))
        v.rent = m_stored.number(ui.numberEntry_rent).value;   // checked by the save
    // An unticked box saves no dcgl even when dcglID still holds one.
    v.dcglId = ui.checkBox_dcgl->isChecked() ? dcglID : QVariant();
    v.batch = m_stored.text(ui.lineEdit_batch);
    v.user = loginUser();
    return v;
}

// Checks run in a fixed order, and the first failure shows its message, moves the focus and
// returns false: record, barcode, location, dcgl, number fields, location right, then the add or
// modify right. True only after a save that was stored.
bool w_input_bookCollection_Dialog::uf_OKClicked()
{
    // The save's look-ups (the barcode's twins, the record) are the save's work.
    const DbWorkWords words(QStringLiteral("正在保存馆藏信息，请稍候..."));
    try {
        // What the clerk typed is trimmed; a copy's stored texts stay as they are.
        for (QLineEdit *e : {ui.lineEdit_isbn, ui.lineEdit_barcode, ui.lineEdit_sqh, ui.lineEdit_batch})
            m_stored.trimChanged(e);
        w_MainContext *ctx = context();
        if (!ctx)
            return false;

        // Returns false every time, so each check is one return statement.
        const auto refuse = [](QWidget *focus, const QString &text, QMessageBox::Icon icon) {
            box(QStringLiteral("警告"), text, icon);
            if (focus)
                focus->setFocus();
            return false;
        };
        if (bookID.isNull())
            return refuse(ui.lineEdit_isbn, QStringLiteral("图书资料不能为空！"), QMessageBox::Information);
        if (ui.lineEdit_barcode->text().isEmpty())
            return refuse(ui.lineEdit_barcode, QStringLiteral("编号不能为空！"), QMessageBox::Information);
        // A stored copy's location is kept as stored, also one whose name
        // another client left empty: only a location picked here must have one.
        if (m_stored.changed(ui.comboBox_gcd) && ui.comboBox_gcd->currentText().isEmpty())
            return refuse(ui.comboBox_gcd, QStringLiteral("馆藏地不能为空！"), QMessageBox::Information);
        if (ui.checkBox_dcgl->isChecked() && ui.lineEdit_dcgl->text().isEmpty())
            return refuse(ui.lineEdit_dcgl, ctx->context_T_BookCollectionDCGL() + QStringLiteral("不能为空！"),
                          QMessageBox::Information);
        // The number fields as typed, or refused with their limits.
        QList<NumberEntry *> numbers;
        // Only the fields that will be saved are read: a visible rent, and the copy count in add
        // mode with the copies box ticked.
        if (ui.numberEntry_rent->isVisibleTo(this))
            numbers << ui.numberEntry_rent;
        if (openType == 1 && ui.checkBox_fuben->isChecked())
            numbers << ui.numberEntry_copies;
        for (NumberEntry *n : numbers) {
            const NumberEntry::Reading r = m_stored.number(n);
            if (!r.ok) {
                n->selectAll();
                return refuse(n, r.message, QMessageBox::Information);
            }
        }
        const QString user = loginUser();
        const QString store = storeCode();
        try {
            // The location right is tested on storeCode, so in modify mode it is the stored
            // location that must be allowed.
            if (!guf_DbControl::guf_getright(nullptr, user, store, std::nullopt, m_ms.get()))
                return refuse(nullptr,
                              QStringLiteral("因当前用户") + visibleKeyText(user) + QStringLiteral("的馆藏地权限范围限制，不能对馆藏地") +
                                  visibleKeyText(ui.comboBox_gcd->currentText()) + QStringLiteral(" 的资料进行任何操作！"),
                              QMessageBox::Warning);
            const bool add = openType == 1;
            // The sub-right code depends on the mode: 2010 when adding, 2020 when modifying.
            if (!guf_DbControl::guf_getright_sub(nullptr, user, 1020, add ? 2010 : 2020, m_ms.get()))
                return refuse(nullptr,
                              add ? QStringLiteral("当前用户没有新增编目信息的权限，请与管理员联系！")
                                  : QStringLiteral("当前用户没有修改当前编目信息的权限，请与管理员联系！"),
                              QMessageBox::Warning);
        } catch (const std::exception &e) {
            guf_function::logErr(QStringLiteral("uf_OKClicked"), dbErrorText(e));
            dbFailure(e);
            return false;
        }

        // In add mode a success sets modified. The dialog either closes or empties the record
        // fields and the ISBN for the next scan.
        if (openType == 1) {
            const bool ok = ui.checkBox_fuben->isChecked() ? uf_InsertInfoMore() : uf_InsertInfo();
            if (!ok)
                return false;
            modified = true;
            if (closeAfterInsertNewBook) {
                close();
            } else {
                uf_ClearInfo();
                ui.lineEdit_isbn->clear();
                ui.lineEdit_isbn->setFocus();
            }
            return true;
        }
        // A successful change closes the dialog after its success message.
        if (!uf_ModifyInfo())
            return false;
        modified = true;
        close();
        return true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_OKClicked"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("uf_OKClicked"));
    }
    return false;
}

namespace {

// The duplicate test of the barcodes to be saved (a batch's all at once; a
// stored copy's by its barcode as loaded); false when the save must stop (shown).
bool barcodeFree(MSSQL *ms, QLineEdit *field, const QStringList &barcodes, const QString &storedBarcode = QString())
{
    try {
        // Returns the first barcode in the list that is already stored; a stored copy's own loaded
        // barcode does not count as taken when it is passed.
        const std::optional<QString> taken = bookcollection_save::firstTakenBarcode(ms, barcodes, storedBarcode);
        if (!taken)
            return true;
        box(QStringLiteral("提示"),
            QStringLiteral("检测到当前所输入的编号") + visibleKeyText(*taken) + QStringLiteral("与库中已有的数据重复，请重输！"),
            QMessageBox::Information);
        field->setFocus();
        field->selectAll();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检测输入的编号是否重复时出错！"), dbErrorText(e));
        box(QStringLiteral("警告"), QStringLiteral("信息添加失败，检测输入的编号是否重复时出错！"),
            QMessageBox::Information);
    }
    return false;
}

}  // namespace

// Given the last barcode of the batch, so the auto barcode counter continues after the whole
// batch. The call number is advanced from the same inputs that runLookup proposed from, plus the
// call number actually saved.
void w_input_bookCollection_Dialog::afterInsert(const QString &lastBarcode)
{
    // Each runs on its own after the copies are committed; failures are logged.
    if (ui.checkBox_autoid->isChecked())
        guf_DbControl::SetAutoID(nullptr, loginUser(), QString(), lastBarcode, 1, 3, m_ms.get());
    w_MainContext *ctx = context();
    callnumber::Inputs in;
    in.shelfMarkType = ctx ? ctx->shelfMark_Type : 2;
    in.bookID = bookID.toLongLong();
    in.fixedFlh = fixed_flh;
    in.isSet = ui.checkBox_suit->isChecked();
    in.seriesTitle = ui.lineEdit_cbtm->text();
    in.volume = ui.lineEdit_jch->text();
    in.author = ui.lineEdit_bzz->text();
    in.title = ui.lineEdit_ztm->text();
    callnumber::advanceAfterSave(in, ui.lineEdit_sqh->text(), ui.checkBox_autosqh->isChecked(), m_ms.get());
}

// One copy: duplicate test, then the write; a success shows only on the message line.
bool w_input_bookCollection_Dialog::uf_InsertInfo()
{
    const bookcollection_save::CopyValues v = currentValues();
    if (!barcodeFree(m_ms.get(), ui.lineEdit_barcode, {v.barcode}))
        return false;
    if (!addCopies(v, {v.barcode}))
        return false;
    ui.label_msg->setText(QStringLiteral("典藏成功！"));
    return true;
}

bool w_input_bookCollection_Dialog::uf_InsertInfoMore()
{
    const bookcollection_save::CopyValues v = currentValues();
    // Already checked as 2..99 by uf_OKClicked; a count of 3 from barcode B9 gives
    // batchBarcodes(B9, 3), and only the last of the three is tested against the column length,
    // since the barcodes of a batch are taken to grow from first to last.
    const int n = int(ui.numberEntry_copies->read().number.value_or(Decimal(0)).rounded(0).mantissa());   // 2..99, checked
    // Barcodes that would outgrow their column are refused before anything starts.
    const QStringList barcodes = bookcollection_save::batchBarcodes(v.barcode, n);
    const QString last = barcodes.last();
    // A negative column limit skips the length test; serverLength counts characters or bytes as
    // the server does.
    const int limit = columnLimit(Columns::tb_bookstore::barid, m_ms.get());
    if (limit >= 0 && serverLength(last, countsCharacters(m_ms.get())) > limit) {
        box(QStringLiteral("警告"),
            QStringLiteral("本批最后一本复本的条码号") + visibleKeyText(last) + QStringLiteral("超过了") + QString::number(limit) +
                QStringLiteral("个字符，条码号不能再长，请减少复本量或更换起始条码号！"),
            QMessageBox::Information);
        ui.lineEdit_barcode->setFocus();
        ui.lineEdit_barcode->selectAll();
        return false;
    }
    // Every barcode of the batch is tested before anything is written.
    if (!barcodeFree(m_ms.get(), ui.lineEdit_barcode, barcodes))
        return false;
    if (!addCopies(v, barcodes))
        return false;
    box(QStringLiteral("信息"), QStringLiteral("共成功新增了") + QString::number(n) + QStringLiteral("本图书!"),
        QMessageBox::Information);
    ui.label_msg->setText(QStringLiteral("共") + QString::number(n) + QStringLiteral("本图书典藏成功！"));
    return true;
}

// v is a copy, so the loop can set each barcode in turn. A batch is any list of more than one
// barcode, and the connection mode is read before the write because the NoConnection branch
// depends on it.
bool w_input_bookCollection_Dialog::addCopies(bookcollection_save::CopyValues v, const QStringList &barcodes)
{
    const bool batch = barcodes.size() > 1;
    const QString failed = QStringLiteral("典藏错误!");
    const bool wasLong = m_ms->LongConnection;
    bookcollection_save::CopiesWritten written;
    written.values = v;
    written.barcodes = barcodes;
    QString failedBarcode;   // the copy whose insert failed
    // A batch's short connection that cannot be had is shown by the scope
    // itself; everything else is told here, with every lock released.
    const CheckedWrite w = checkedWrite(
        m_ms.get(), batch ? TransactionScope::OpenFailure::Shown : TransactionScope::OpenFailure::ToldByCaller,
        [&](TransactionScope &tx) {
            for (const QString &barcode : barcodes) {
                // Set before each insert and cleared after the last one, so after a failure a
                // non-empty value names the barcode whose insert threw.
                failedBarcode = barcode;
                v.barcode = barcode;
                bookcollection_save::insertOnCursor(tx.cursor(), v);
            }
            failedBarcode.clear();
            // The times the server stamped on the copies tell them, with their
            // barcodes, from any stored under the same barcodes by another desk
            // should the commit's answer be lost.
            written.stamps = bookcollection_save::stampsOf(tx.cursor(), barcodes);
            // The number of copies written.
            return qint64(barcodes.size());
        },
        [&written](DbCursor &look) { return bookcollection_save::copiesRecorded(look, written); });
    // The search hint names the barcode, or the first and last barcodes of a batch, to look up
    // before entering the copies again.
    const QString which = batch ? visibleKeyText(barcodes.first()) + QStringLiteral("至") +
                                      visibleKeyText(barcodes.last()) + QStringLiteral("查找这些复本")
                                : visibleKeyText(barcodes.first()) + QStringLiteral("查找该复本");
    const CheckedWriteWords words{failed, QStringLiteral("该记录"), QStringLiteral("典藏信息没有保存"),
                                  QStringLiteral("图书典藏"),
                                  QStringLiteral("请先按条码号") + which + QStringLiteral("，没有找到再重新典藏！")};
    switch (w.result) {
    // Only a confirmed commit runs the counter and call-number updates.
    case CheckedWrite::Result::Done:
        afterInsert(barcodes.last());
        return true;
    case CheckedWrite::Result::NoConnection:
        // A single copy logs and shows the failure; a batch shows it only when it ran on a long
        // connection, since the scope has already shown the failure to open a short one.
        if (!batch) {
            guf_function::logErr(failed, w.error);
            box(QStringLiteral("警告"), failed, QMessageBox::Information);
        } else if (wasLong) {
            box(QStringLiteral("警告"), QStringLiteral("数据库连接失败，请重试！") + w.error, QMessageBox::Warning);
        }
        return false;
    case CheckedWrite::Result::Failed:
        // A batch failure with a known barcode names that copy and says whether a locked row or a
        // likely duplicate is the cause; any other failure gives the general message with the lock
        // note.
        if (batch && !failedBarcode.isEmpty()) {
            const QString which = QStringLiteral("添加至书籍编号为'") + visibleKeyText(failedBarcode);
            guf_function::logErr(which + QStringLiteral("'复本时发生错误!"), w.error);
            // A row that another operation holds (the record's, a copy's) is
            // no duplicate barcode: the clerk is told what it is.
            box(QStringLiteral("警告"),
                which + (w.lockConflict ? QStringLiteral("'复本时发生错误，") + lockConflictText()
                                        : QStringLiteral("'复本时发生错误，请核对录入的书籍编号是否跟系统中已有数据重复!")),
                QMessageBox::Information);
        } else {
            guf_function::logErr(failed, w.error);
            box(QStringLiteral("警告"), failed + lockConflictNote(w.lockConflict), QMessageBox::Information);
        }
        return false;
    case CheckedWrite::Result::Unknown:
        // The copies may stand: the dialog closes, so that OK does not store
        // them a second time; the clerk looks for them first.
        unconfirmed = true;
        tellCommitNotDone(w, words);
        close();
        return false;
    case CheckedWrite::Result::NotDone:
    case CheckedWrite::Result::NoRow:   // every copy is an insert
        tellCommitNotDone(w, words);
        return false;
    }
    return false;
}

// Changes the stored copy keyed by its loaded barcode. The duplicate test passes bookBarcodeID as
// the copy's own stored barcode; updateRecorded is the check when the commit's answer is lost.
bool w_input_bookCollection_Dialog::uf_ModifyInfo()
{
    const bookcollection_save::CopyValues v = currentValues();
    if (!barcodeFree(m_ms.get(), ui.lineEdit_barcode, {v.barcode}, bookBarcodeID))
        return false;
    const QString failed = QStringLiteral("书籍典藏信息修改失败！");
    const CheckedWrite w = checkedWrite(
        m_ms.get(), TransactionScope::OpenFailure::ToldByCaller,
        [&](TransactionScope &tx) { return bookcollection_save::updateCopy(tx, bookBarcodeID, v); },
        [&](DbCursor &look) { return bookcollection_save::updateRecorded(look, bookBarcodeID, v); });
    const CheckedWriteWords words{failed, QStringLiteral("该复本"), QStringLiteral("书籍典藏信息没有保存"),
                                  QStringLiteral("书籍典藏信息修改"),
                                  QStringLiteral("请按条码号") + visibleKeyText(v.barcode) +
                                      QStringLiteral("查看该复本现在的信息后再操作！")};
    switch (w.result) {
    case CheckedWrite::Result::Done:
        box(QStringLiteral("提示"), QStringLiteral("书籍典藏信息修改成功！"), QMessageBox::Information);
        return true;
    // No row was updated: the copy no longer exists under its loaded barcode.
    case CheckedWrite::Result::NoRow:
        // Deleted by another workstation since it was loaded.
        box(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        return false;
    case CheckedWrite::Result::NoConnection:
        guf_function::logErr(failed, w.error);
        box(QStringLiteral("警告"), failed, QMessageBox::Information);
        return false;
    case CheckedWrite::Result::Failed:
        // The lock note names the copy when another operation holds its row.
        guf_function::logErr(failed, w.error);
        box(QStringLiteral("警告"), failed + lockConflictNote(w.lockConflict, QStringLiteral("该复本")),
            QMessageBox::Information);
        return false;
    case CheckedWrite::Result::Unknown:
        // The change may stand: the dialog closes, so that OK is not pressed
        // again on a copy that may carry its new barcode already.
        unconfirmed = true;
        tellCommitNotDone(w, words);
        close();
        return false;
    case CheckedWrite::Result::NotDone:
        tellCommitNotDone(w, words);
        return false;
    }
    return false;
}
