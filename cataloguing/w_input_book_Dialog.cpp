/*
 * A modal dialog that enters a new bibliographic record (openType 1) or edits a stored one
 * (openType 2), together with its cover picture. fieldWidget maps each BookField to one widget, so
 * formRecord, setFormRecord and savedRecord move whole records between the form and BookInfoStore.
 * In edit mode, m_stored remembers what was loaded so that the save trims, checks and re-derives
 * only what the cataloguer changed. OK checks the required fields and the user's sub-right, then
 * inserts or updates, and a new record may also be uploaded to the remote service. The modified
 * and unconfirmed flags tell the opener what happened, and the three look-up boxes are read from
 * and written back to the WEBSERVICECONNECTSAVE config section.
 */
#include "cataloguing/w_input_book_Dialog.h"

#include "cataloguing/book_dictionaries.h"
#include "cataloguing/bookinfo_store.h"
#include "commonpack/config.h"
#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_lookups.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/inputguard.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/pinyin.h"
#include "widgets/clickselects.h"
#include "widgets/entryfield.h"
#include "widgets/filechooser.h"
#include "widgets/process_status.h"
#include "widgets/w_maincontext.h"
#include "widgets/w_setini_column_virtualName_Dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

// The cover label is fixed at 122×139, and pictures are scaled into it keeping their aspect ratio.
const QSize kCoverSize(122, 139);
// That is 2,097,152 bytes; a larger file is refused before it is loaded, which matches the 2MB in
// the message.
constexpr qint64 kMaxCoverBytes = 2 * 1024 * 1024;

void box(const QString &title, const QString &text, QMessageBox::Icon icon = QMessageBox::Information)
{
    msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, icon);
}

// Same pattern as the page's dialog runner: a shared static, and while it is empty the real file
// dialog opens.
w_input_book_Dialog::FileChooser &chooserSlot()
{
    static w_input_book_Dialog::FileChooser chooser;
    return chooser;
}

QString chooseCoverFile(QWidget *parent)
{
    if (chooserSlot())
        return chooserSlot()(parent);
    // An empty path means the choice was cancelled, and the caller then does nothing.
    return chooseOpenFileName(parent, QStringLiteral("选择书籍封面"), QString(),
                              QStringLiteral("Image Files (*.png *.jpg *.bmp);;All files (*)"),
                              QStringLiteral("Image Files (*.png *.jpg *.bmp)"),
                              QStringLiteral(":/resqss/themes/style01_light_normal.qss"));
}

// A missing key or a null value counts as ticked, so a fresh config starts with all three look-ups
// on. A string is false only when it is "false", "0" or "no" after trimming and lower-casing, so "
// No " gives false and "off" gives true; other types go through QVariant::toBool.
bool readBool(const QVariantMap &section, const QString &key)
{
    const QVariant v = section.value(key);
    if (!section.contains(key) || v.isNull())
        return true;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return !(s == QLatin1String("false") || s == QLatin1String("0") || s == QLatin1String("no"));
    }
    return v.toBool();
}

// Replaces a field's text only when it differs (no change signal otherwise).
void setLine(QLineEdit *e, const QString &text)
{
    // auto_upper and auto_upperFlh, connected to textChanged, write their own field back through
    // here; once the text is already upper case no further write happens, which ends that chain.
    if (e->text() != text)
        e->setText(text);
}

void setComboText(QComboBox *c, const QString &text)
{
    // An exact match with a listed entry selects it; any other text is set as the edit text
    // instead.
    const int index = c->findText(text);
    if (index >= 0)
        c->setCurrentIndex(index);
    else
        c->setEditText(text);
}

// Runs a handler of a signal: every failure is logged, none leaves the slot.
template <typename F>
void guarded(F &&f)
{
    // All handlers share one caption, so the log does not say which handler failed.
    try {
        f();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("书籍编目操作失败"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("书籍编目操作失败"));
    }
}

}  // namespace

// Replaces the shared chooser; an empty function brings back the real file dialog.
void w_input_book_Dialog::setCoverFileChooser(FileChooser chooser)
{
    chooserSlot() = std::move(chooser);
}

w_input_book_Dialog::w_input_book_Dialog(int openType_, std::optional<qint64> bookID_, QWidget *mainParent_,
                                         QWidget *Parent, bool closeAfterInsertNewBook_, const QString &isbnString)
    : w_FramelessDialog(nullptr)
{
    // 1. The form; without an opener nothing more.
    ui.setupUi(this);
    // A scan that work without scan rules of its own drops here is told on
    // the message line, as the dialog's own work tells it.
    BusyInputGuard::tellDroppedAt(this, BusyInputGuard::ScanEntry::toldOn(ui.label_msg).onDropped);
    // Without Parent only the form exists: openType and the other state keep their defaults,
    // nothing is loaded, and onClosing later writes nothing, because it checks Parent_Win.
    if (!Parent)
        return;

    // 2. The title's font (its size comes with the frame).
    QFont titleFont = ui.label_title->font();
    titleFont.setBold(false);
    ui.label_title->setFont(titleFont);

    // 3. State.
    openType = openType_;
    bookID = bookID_;
    mainParent = mainParent_;
    Parent_Win = Parent;
    closeAfterInsertNewBook = closeAfterInsertNewBook_;
    modified = false;
    bookPixmap.reset();
    bookPixmapModified = false;
    mls_allfields.clear();
    if (w_MainContext *ctx = context())
        main_ms = ctx->mainMs();
    ui.pushButton_Read_idk->hide();
    // Only the label shows the placeholder; bookPixmap stays empty and unmodified, so the
    // placeholder is never saved as a cover.
    showCover(QPixmap(QStringLiteral(":/respic/icons/nopic.png")));

    // 4. Extension captions.
    GetAll_virtualFieldsNameToLabel();

    // 5. Look and size, the title strip and the close label.
    setupFrame(ui.label_title, QStringLiteral("书籍编目"), QSize(939, 604));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});

    // Each single-line field takes what its column holds, without control
    // characters (the notes field's column has no limit).
    for (int i = 0; i < kBookFieldCount; ++i) {
        const BookField f = BookField(i);
        if (auto *e = qobject_cast<QLineEdit *>(fieldWidget(f)))
            limitEntry(e, BookRecord::column(f), main_ms.get());
        else if (auto *c = qobject_cast<QComboBox *>(fieldWidget(f)))
            limitEntry(c, BookRecord::column(f), main_ms.get());
    }

    // 6. The look-up boxes as last left.
    QVariantMap section;
    try {
        // A failure is only logged; the section then stays empty and all three boxes come up
        // ticked through readBool.
        section = get_config().value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取配置文件失败"), e);
    }
    ui.checkBox_local->setChecked(readBool(section, QStringLiteral("LOCAL")));
    ui.checkBox_remote->setChecked(readBool(section, QStringLiteral("REMOTE")));
    ui.checkBox_internet->setChecked(readBool(section, QStringLiteral("REMOTEEXTEND")));

    // 7. The mode.
    if (openType == 1) {
        uf_getinfo_modeMsgText(ui.checkBox_local->isChecked(), ui.checkBox_remote->isChecked(),
                               ui.checkBox_internet->isChecked());
        // A null string means no ISBN was given; a given one is placed, focused and selected so
        // that typing replaces it.
        if (!isbnString.isNull()) {
            ui.lineEdit_isbn->setText(isbnString);
            ui.lineEdit_isbn->setFocus();
            ui.lineEdit_isbn->selectAll();
        }
        // Runs from the event loop after the dialog is up, on a timer owned by this dialog, and
        // inside guarded because no caller is there to catch a failure.
        QTimer::singleShot(500, this, [this] { guarded([this] { uf_connect_validwebservice(); }); });
        ui.label_title->setText(QStringLiteral("新增书籍信息"));
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
    } else {
        ui.label_title->setText(QStringLiteral("修改书籍信息"));
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        // closeLater is used because a close() here, before the opener's exec, would not keep the
        // dialog shut.
        if (bookID)
            uf_GetValue(main_ms.get(), *bookID);
        else
            closeLater();
        // In edit mode the boxes only show their state; onClosing still writes them back
        // unchanged.
        ui.checkBox_local->setEnabled(false);
        ui.checkBox_remote->setEnabled(false);
        ui.checkBox_internet->setEnabled(false);
        ui.label_msg->hide();
    }

    // 8. Enter walks through the form.
    for (QLineEdit *w : findChildren<QLineEdit *>())
        w->installEventFilter(this);
    for (QPlainTextEdit *w : findChildren<QPlainTextEdit *>())
        w->installEventFilter(this);
    for (QComboBox *w : findChildren<QComboBox *>())
        w->installEventFilter(this);

    // 9.
    ui.plainTextEdit_zy->setPlaceholderText(QStringLiteral("Shift+Enter换行"));
    // A click into the ISBN field selects the code shown there.
    selectWholeTextOnClick(ui.lineEdit_isbn);

    // 10. Connections.
    connect(ui.lineEdit_isbn, &QLineEdit::textChanged, this, &w_input_book_Dialog::auto_upper);
    // The class-name look-up is connected before the upper-casing, so typing "i" first looks up
    // "i", then the write of "I" looks up "I" again; the second upper-casing finds nothing to
    // change.
    connect(ui.lineEdit_flh, &QLineEdit::textChanged, this, &w_input_book_Dialog::uf_getTypeName);
    connect(ui.lineEdit_flh, &QLineEdit::textChanged, this, &w_input_book_Dialog::auto_upperFlh);
    for (QCheckBox *b : {ui.checkBox_local, ui.checkBox_remote, ui.checkBox_internet})
        connect(b, &QCheckBox::stateChanged, this, [this] {
            uf_getinfo_modeMsgText(ui.checkBox_local->isChecked(), ui.checkBox_remote->isChecked(),
                                   ui.checkBox_internet->isChecked());
        });
    // Only the two remote boxes trigger the web-service check; the local box changes just the mode
    // text.
    for (QCheckBox *b : {ui.checkBox_remote, ui.checkBox_internet})
        connect(b, &QCheckBox::stateChanged, this, [this] { guarded([this] { uf_connect_validwebservice(); }); });
    connect(ui.pushButton_ok, &QPushButton::clicked, this, [this] { guarded([this] { uf_OKClicked(); }); });
    // Cancel closes without touching modified, so the list is not reloaded.
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::close);
    // These labels act as buttons: eventFilter reacts to a left-button release on them.
    ui.label_uploadPic->installEventFilter(this);
    ui.label_clearPic->installEventFilter(this);
    ui.label_setCaption->installEventFilter(this);
}

w_input_book_Dialog::~w_input_book_Dialog() = default;

w_MainContext *w_input_book_Dialog::context() const
{
    // The context is found from mainParent, not from the dialog's own parent, and may be null;
    // every caller checks for that.
    return w_MainContext::of(mainParent);
}

QWidget *w_input_book_Dialog::fieldWidget(BookField f) const
{
    // The array is indexed by the enum's value, so its order must be the BookField order. Isbn is
    // entry 0, which is why uf_ClearInfo starts at Ztm to leave the ISBN to its keepIsbn flag.
    QWidget *const widgets[kBookFieldCount] = {
        ui.lineEdit_isbn, ui.lineEdit_ztm, ui.lineEdit_ftm,  ui.lineEdit_cbtm,  ui.lineEdit_bzz,
        ui.lineEdit_flh,  ui.lineEdit_flm, ui.lineEdit_cbs,  ui.lineEdit_cbd,   ui.lineEdit_cbrq,
        ui.lineEdit_ym,   ui.comboBox_kb,  ui.lineEdit_jg,   ui.comboBox_yz,    ui.comboBox_wxlb,
        ui.comboBox_zdbm, ui.lineEdit_bc,  ui.lineEdit_jch,  ui.lineEdit_fj,    ui.lineEdit_ztc,
        ui.lineEdit_fz,   ui.plainTextEdit_zy, ui.lineEdit_exp1, ui.lineEdit_exp2, ui.lineEdit_exp3};
    return widgets[int(f)];
}

QString w_input_book_Dialog::fieldText(BookField f) const
{
    QWidget *w = fieldWidget(f);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    return QString();
}

void w_input_book_Dialog::setFieldText(BookField f, const QString &text)
{
    // Each branch writes only when the text differs, so an unchanged field emits no change signal.
    QWidget *w = fieldWidget(f);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        setLine(e, text);
    else if (auto *c = qobject_cast<QComboBox *>(w))
        setComboText(c, text);
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w)) {
        if (p->toPlainText() != text)
            p->setPlainText(text);
    }
}

BookRecord w_input_book_Dialog::formRecord() const
{
    // Taken straight from the widgets, with the null flags left at their defaults; used for the
    // required-field check and the upload string.
    BookRecord r;
    for (int i = 0; i < kBookFieldCount; ++i)
        r.text[size_t(i)] = fieldText(BookField(i));
    r.suit = ui.checkBox_suit->isChecked();
    return r;
}

void w_input_book_Dialog::setFormRecord(const BookRecord &record)
{
    for (int i = 0; i < kBookFieldCount; ++i)
        setFieldText(BookField(i), record.text[size_t(i)]);
    ui.checkBox_suit->setChecked(record.suit);
}

BookRecord w_input_book_Dialog::savedRecord() const
{
    // Built through m_stored, which gives each field's value for the save; a null QVariant marks a
    // NULL column, and its text is then empty. The raw suit flag is kept in suitStored, while suit
    // counts as false when the stored flag is null.
    BookRecord r;
    for (int i = 0; i < kBookFieldCount; ++i) {
        const QVariant v = m_stored.value(fieldWidget(BookField(i)));
        r.text[size_t(i)] = v.toString();
        r.null[size_t(i)] = v.isNull();
    }
    const QVariant suit = m_stored.flag(ui.checkBox_suit);
    r.suit = !suit.isNull() && suit.toBool();
    r.suitStored = suit;
    return r;
}

void w_input_book_Dialog::showCover(const QPixmap &picture)
{
    ui.label_ReaderPhoto->setFixedSize(kCoverSize);
    ui.label_ReaderPhoto->setScaledContents(false);
    ui.label_ReaderPhoto->setPixmap(
        picture.isNull() ? picture : picture.scaled(kCoverSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void w_input_book_Dialog::closeLater()
{
    // A zero-delay timer owned by the dialog, so closing happens after the current handler returns
    // and after exec has started.
    QTimer::singleShot(0, this, &QDialog::close);
}

bool w_input_book_Dialog::uf_GetValue(MSSQL *ms, qint64 id)
{
    // A database error and a missing record both show a message, schedule the close and return
    // false, so the opener gets an empty dialog that shuts at once.
    std::optional<BookRecord> record;
    try {
        record = BookInfoStore(ms).load(id);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("读取书籍信息失败"), dbErrorText(e));
        box(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Critical);
        closeLater();
        return false;
    }
    if (!record) {
        box(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        closeLater();
        return false;
    }
    // The class number first: its fill-in runs, then the stored class name
    // wins. Modify mode keeps what it shows for the save.
    for (int i = 0; i < kBookFieldCount; ++i) {
        const size_t f = size_t(i);
        // Edit mode shows values through m_stored, which keeps the loaded value (NULL included)
        // for comparing and saving later; other modes just fill the widgets.
        if (openType == 2)
            m_stored.show(fieldWidget(BookField(i)), record->null[f] ? QVariant() : QVariant(record->text[f]));
        else
            setFieldText(BookField(i), record->text[f]);
    }
    if (openType == 2)
        m_stored.show(ui.checkBox_suit, record->suitStored.value_or(QVariant()));
    else
        ui.checkBox_suit->setChecked(record->suit);

    // A temporary label that is never shown; the photo call fills it and returns 1 when a picture
    // was found. bookPixmap is not set here, so an unchanged cover is not written again on save.
    QLabel probe;
    if (guf_DbControl::guf_getbook_Photo(nullptr, id, &probe, ms) == 1)
        showCover(probe.pixmap());
    return true;
}

bool w_input_book_Dialog::uf_ClearInfo(bool keepIsbn)
{
    // After an insert the form is reset for the next record: fields from Ztm onwards are emptied,
    // and the four combos are set back to fixed defaults instead.
    if (!keepIsbn)
        ui.lineEdit_isbn->clear();
    for (int i = int(BookField::Ztm); i < kBookFieldCount; ++i) {
        const BookField f = BookField(i);
        if (f == BookField::Kb || f == BookField::Yz || f == BookField::Wxlb || f == BookField::Zdbm)
            continue;
        setFieldText(f, QString());
    }
    setComboText(ui.comboBox_kb, QStringLiteral("32开"));
    setComboText(ui.comboBox_yz, QStringLiteral("中文版"));
    setComboText(ui.comboBox_wxlb, QStringLiteral("普通图书"));
    setComboText(ui.comboBox_zdbm, QStringLiteral("平装"));
    // Also marks the cover as changed, so a following insert passes a Clear change for its cover.
    Clear_BookPhoto();
    if (!keepIsbn)
        ui.lineEdit_isbn->setFocus();
    return true;
}

void w_input_book_Dialog::auto_upper()
{
    const QString upper = ui.lineEdit_isbn->text().toUpper();
    setLine(ui.lineEdit_isbn, upper);
    // The hint appears only when the remote box is ticked: with an empty ISBN it asks for one,
    // otherwise it says Enter fetches the remote data.
    if (ui.checkBox_remote->isChecked())
        ui.label_msg->setText(upper.trimmed().isEmpty() ? QStringLiteral("请输入ISBN号!")
                                                        : QStringLiteral("按“回车键(Enter)”获取远程数据！"));
    else
        ui.label_msg->clear();
}

void w_input_book_Dialog::auto_upperFlh()
{
    setLine(ui.lineEdit_flh, ui.lineEdit_flh->text().toUpper());
}

void w_input_book_Dialog::uf_getTypeName()
{
    // When the look-up fails, the failure is logged and the class name shown stays as it was.
    try {
        ui.lineEdit_flm->setText(guf_DbControl::classNameFor(context(), ui.lineEdit_flh->text()));
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("获取分类名失败"), e);
    }
}

void w_input_book_Dialog::uf_getinfo_modeMsgText(bool local, bool remote, bool internet)
{
    // The internet box counts as remote, which gives four texts: local then remote, local only,
    // remote only, or manual entry.
    const bool remoteSide = remote || internet;
    QString text;
    if (local && remoteSide)
        text = QStringLiteral("当前模式为：先获取本地数据，若本地没有或不选择，则远程获取！");
    else if (local)
        text = QStringLiteral("当前模式为：仅获取本地数据（即本系统已经录入好的数据）！");
    else if (remoteSide)
        text = QStringLiteral("当前模式为：远程获取对应的数据！");
    else
        text = QStringLiteral("当前模式为：直接手工录入图书资料！");
    ui.label_msg->setText(text);
}

void w_input_book_Dialog::GetAll_virtualFieldsNameToLabel()
{
    w_MainContext *ctx = context();
    // Without a context the captions from the form's design stay.
    if (!ctx)
        return;
    ui.label_t_exp1->setText(ctx->T_BookExp1 + QStringLiteral(":"));
    ui.label_t_exp2->setText(ctx->T_BookExp2 + QStringLiteral(":"));
    ui.label_t_exp3->setText(ctx->T_BookExp3 + QStringLiteral(":"));
}

void w_input_book_Dialog::on_label_setCaption()
{
    w_MainContext *ctx = context();
    if (!ctx)
        return;
    w_setini_column_virtualName_Dialog dlg(ctx->TB_BOOKINFO_ID, mainParent, this,
                                           QStringLiteral("书籍扩展属性自定义设置"));
    dlg.exec();
    // Captions are read again only when the settings dialog reports a change.
    if (dlg.modified)
        GetAll_virtualFieldsNameToLabel();
}

QString w_input_book_Dialog::get_first_pinyin(const QString &text)
{
    return pinyinInitials(text);
}

// Has side effects the caller relies on: it sets the initials, rewrites the ISBN field with
// normalised separators and sets the EAN value from it, then builds the record string with the
// web-service user name.
QString w_input_book_Dialog::uf_getstring_for_all_fields()
{
    bookPinyin_SP = get_first_pinyin(ui.lineEdit_ztm->text());
    setLine(ui.lineEdit_isbn, bookrules::normaliseSeparators(ui.lineEdit_isbn->text()));
    bookEAN13 = bookrules::eanValue(ui.lineEdit_isbn->text());
    w_MainContext *ctx = context();
    return bookrules::recordString(formRecord(), ctx ? ctx->gls_WebService_Username : QString());
}

bool w_input_book_Dialog::uf_OKClicked()
{
    // The save's look-ups (the ISBN's twins, the class) are the save's work.
    const DbWorkWords words(QStringLiteral("正在保存书籍信息，请稍候..."));
    // 1. Trim every field the clerk changed, in form order (change handlers
    // run as typed); a field left as loaded keeps its stored text.
    for (int i = 0; i < kBookFieldCount; ++i) {
        const BookField f = BookField(i);
        if (!m_stored.changed(fieldWidget(f)))
            continue;
        setFieldText(f, bookrules::trimAll(fieldText(f)));
    }
    // 2. Required fields; in modify mode an older record's empty field that
    // the cataloguer left alone is saved as it is.
    const auto leftAsStored = [this](BookField f) {
        if (openType != 2)
            return false;
        if (f == BookField::Cbtm && m_stored.changed(ui.checkBox_suit))
            return false;
        return !m_stored.changed(fieldWidget(f));
    };
    // The first missing field's message is shown and that field takes focus; nothing is saved.
    if (const auto missing = bookrules::firstMissingRequired(formRecord(), leftAsStored)) {
        box(QStringLiteral("警告"), missing->message);
        fieldWidget(missing->field)->setFocus();
        return false;
    }
    // 3.-5. Separators, EAN value, initials. A stored ISBN left alone keeps
    // its own separators.
    if (m_stored.changed(ui.lineEdit_isbn))
        setLine(ui.lineEdit_isbn, bookrules::normaliseSeparators(ui.lineEdit_isbn->text()));
    // Derived on every save, but uf_ModifyInfo passes them on only when the ISBN or title changed.
    bookEAN13 = bookrules::eanValue(ui.lineEdit_isbn->text());
    bookPinyin_SP = get_first_pinyin(ui.lineEdit_ztm->text());

    w_MainContext *ctx = context();
    const QString user = ctx ? ctx->loginUserName : QString();
    const bool insertMode = openType == 1;

    // 6.1 / 7.1 The sub-right, before anything is written.
    bool allowed = false;
    try {
        // Insert and edit need different sub-rights; a database error here stops the save before
        // anything is written.
        allowed = guf_DbControl::guf_getright_sub(nullptr, user, 1010, insertMode ? 1010 : 1020, main_ms.get());
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检查编目权限失败"), dbErrorText(e));
        box(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Critical);
        return false;
    }
    if (!allowed) {
        box(QStringLiteral("警告"),
            insertMode ? QStringLiteral("当前用户没有新增编目信息的权限，请与管理员联系！")
                       : QStringLiteral("当前用户没有修改当前编目信息的权限，请与管理员联系！"),
            QMessageBox::Warning);
        return false;
    }

    // In insert mode the record is taken before the form is cleared.
    const BookRecord record = savedRecord();
    if (insertMode) {
        // The record string as it stands now, before the form is cleared.
        const QString recordNow = uf_getstring_for_all_fields();
        if (!uf_InsertInfo(record))
            return false;
        // Sent to the remote service only once it is stored here.
        if (ctx && bookrules::shouldUpload(ui.checkBox_remote->isChecked(), ui.checkBox_internet->isChecked(),
                                           ctx->glb_isWebservice_ValidUser, recordNow, mls_allfields)) {
            QString address = ctx->VARNEK_DEFAULT_WSDL_URL_WEBSERVICE;
            // A trailing ?wsdl in any case is cut off, which is five characters.
            if (address.endsWith(QLatin1String("?wsdl"), Qt::CaseInsensitive))
                address.chop(5);
            bookUploader()->upload(recordNow, address, ctx->gls_WebService_Username, ctx->gls_WebService_Password);
        }
        // modified is set only after the record is stored. The dialog then closes, or clears the
        // form for the next record with the ISBN focused.
        modified = true;
        if (closeAfterInsertNewBook)
            close();
        else
            uf_ClearInfo();
        return true;
    }
    // On failure the dialog stays open with the cataloguer's edits; on success it closes.
    if (!uf_ModifyInfo(record))
        return false;
    modified = true;
    close();
    return true;
}

namespace {
CoverChange coverChangeOf(bool changed, const std::optional<QPixmap> &picture)
{
    CoverChange c;
    // An unchanged cover returns a default CoverChange; a change with no picture, or a null one,
    // becomes Clear, and a real picture becomes Set with a QImage of it.
    if (!changed)
        return c;
    if (!picture || picture->isNull()) {
        c.kind = CoverChange::Kind::Clear;
        return c;
    }
    c.kind = CoverChange::Kind::Set;
    c.picture = picture->toImage();
    return c;
}
}  // namespace

void w_input_book_Dialog::reportCover(const PictureStore::Outcome &cover)
{
    // A failure is logged and shown, but the caller still counts the record as saved; a valid
    // scaledTo means the stored picture was scaled down, and the user is told so.
    if (!cover.ok()) {
        guf_function::logErr(cover.error);
        box(QStringLiteral("警告"), cover.error);
    } else if (cover.scaledTo.isValid()) {
        box(QStringLiteral("提示"), PictureStore::scaledNote(QStringLiteral("书籍封面"), cover.scaledTo));
    }
}

bool w_input_book_Dialog::uf_InsertInfo(const BookRecord &record)
{
    w_MainContext *ctx = context();
    BookSaved saved;
    try {
        // The busy notice shows only while a new picture is being stored.
        const BusyNoticeScope busy(QStringLiteral("正在保存书籍封面..."), bookPixmapModified && bookPixmap);
        saved = BookInfoStore(main_ms.get()).insert(record, bookEAN13, bookPinyin_SP,
                                                    ctx ? ctx->loginUserName : QString(),
                                                    coverChangeOf(bookPixmapModified, bookPixmap));
    } catch (const BookSaveError &e) {
        guf_function::logErr(QStringLiteral("书籍信息添加失败"), e.message(), e.detail());
        // Two failure texts: one when the commit was checked and found not saved, the other with a
        // note when a lock conflict caused it.
        if (e.checkedNotSaved()) {
            // The commit's answer was lost and the server holds nothing of it.
            box(QStringLiteral("警告"),
                checkedNotDoneText(QStringLiteral("书籍信息添加失败！"), QStringLiteral("书籍信息没有保存"), e.detail()));
            return false;
        }
        box(QStringLiteral("警告"), QStringLiteral("书籍信息添加失败！") + lockConflictNote(e.lockConflict()));
        return false;
    }
    if (saved.unconfirmed) {
        // The record may stand: the dialog closes, so that OK does not add
        // the same record a second time.
        guf_function::logErr(QStringLiteral("书籍信息新增结果未确认"), saved.error);
        // Returning false stops uf_OKClicked before the upload and before modified is set;
        // runDialog still reports a change through unconfirmed, so the list is reloaded.
        unconfirmed = true;
        box(QStringLiteral("警告"),
            unconfirmedText(QStringLiteral("书籍信息新增"),
                            QStringLiteral("请先按ISBN") + visibleKeyText(record[BookField::Isbn])
                                + QStringLiteral("查找该书籍，没有找到再重新录入！"),
                            saved.error),
            QMessageBox::Warning);
        close();
        return false;
    }
    // The record counts as saved even when its cover failed.
    reportCover(saved.cover);
    box(QStringLiteral("提示"), QStringLiteral("书籍信息添加成功！"));
    return true;
}

bool w_input_book_Dialog::uf_ModifyInfo(const BookRecord &record)
{
    w_MainContext *ctx = context();
    BookSaved saved;
    try {
        const BusyNoticeScope busy(QStringLiteral("正在保存书籍封面..."), bookPixmapModified && bookPixmap);
        // The EAN value and the initials follow a changed ISBN or title; those
        // of fields left alone stay as stored.
        const auto derived = [this](QWidget *source, const QString &value) {
            return m_stored.changed(source) ? std::optional<QString>(value) : std::nullopt;
        };
        // An absent id is passed as 0; edit mode without an id has already been closed by the
        // constructor. An untouched ISBN or title passes nullopt, so the stored EAN value and
        // initials stay.
        saved = BookInfoStore(main_ms.get()).update(bookID.value_or(0), record, derived(ui.lineEdit_isbn, bookEAN13),
                                                    derived(ui.lineEdit_ztm, bookPinyin_SP),
                                                    ctx ? ctx->loginUserName : QString(),
                                                    coverChangeOf(bookPixmapModified, bookPixmap));
    } catch (const BookSaveError &e) {
        guf_function::logErr(QStringLiteral("书籍信息修改失败"), e.message(), e.detail());
        // Record-not-found is recognised by its message text and shown on its own; any other
        // failure gets the generic text and the lock note.
        if (e.message() == QStringLiteral("记录没找到，请重试！")) {
            box(QStringLiteral("警告"), e.message(), QMessageBox::Warning);
            return false;
        }
        box(QStringLiteral("警告"), QStringLiteral("书籍信息修改失败！") + lockConflictNote(e.lockConflict()));
        return false;
    }
    reportCover(saved.cover);
    box(QStringLiteral("提示"), QStringLiteral("书籍信息修改成功！"));
    return true;
}

void w_input_book_Dialog::uf_openReaderPhotoFile()
{
    const QString path = chooseCoverFile(this);
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    // The size is checked before loading, so a 3 MB file is refused unread; a path that cannot be
    // read gives size 0 and then fails in load.
    if (QFileInfo(path).size() > kMaxCoverBytes) {
        box(QStringLiteral("错误"),
            QStringLiteral("文件%1大小超过2MB，请选择其他小于2MB的图片文件！").arg(visibleKeyText(name)), QMessageBox::Warning);
        return;
    }
    QPixmap picture;
    if (!picture.load(path) || picture.isNull()) {
        box(QStringLiteral("错误"), QStringLiteral("加载文件%1失败，请确保加载了正确的图片文件！").arg(visibleKeyText(name)),
            QMessageBox::Warning);
        return;
    }
    // Shown and kept at once, but stored only when OK saves.
    showCover(picture);
    bookPixmap = picture;
    bookPixmapModified = true;
}

void w_input_book_Dialog::Clear_BookPhoto()
{
    // The placeholder is shown while bookPixmap stays empty and is marked changed, so the next
    // save clears the stored cover.
    showCover(QPixmap(QStringLiteral(":/respic/icons/nopic.png")));
    bookPixmap.reset();
    bookPixmapModified = true;
}

// Enter moves on as Tab does, once the key's handling is done. A call, not a
// Tab key posted: the input hold of the work that the Enter began (a look-up
// that turned slow) drops the keys it finds queued when it ends, as typed
// while it ran.
void w_input_book_Dialog::moveOnLater()
{
    // Queued, so the focus moves only after the current key event and its look-up have finished.
    QMetaObject::invokeMethod(this, [this] { focusNextChild(); }, Qt::QueuedConnection);
}

bool w_input_book_Dialog::eventFilter(QObject *obj, QEvent *event)
{
    try {
        const QEvent::Type type = event->type();
        // Only a left-button release on one of the three labels acts and is consumed; presses and
        // other buttons go to the base class.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            const bool press = type == QEvent::MouseButtonPress;
            if (!press && me->button() == Qt::LeftButton) {
                if (obj == ui.label_uploadPic) {
                    uf_openReaderPhotoFile();
                    return true;
                }
                if (obj == ui.label_clearPic) {
                    Clear_BookPhoto();
                    return true;
                }
                if (obj == ui.label_setCaption) {
                    on_label_setCaption();
                    return true;
                }
            }
            return w_FramelessDialog::eventFilter(obj, event);
        }
        if (type != QEvent::KeyPress)
            return w_FramelessDialog::eventFilter(obj, event);
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter)
            return w_FramelessDialog::eventFilter(obj, event);
        // Only in insert mode; in edit mode Enter in the ISBN field just moves on like any other
        // field.
        if (obj == ui.lineEdit_isbn && openType == 1) {
            {
                // A second Enter or a click on 新增确认 meanwhile is dropped;
                // an ISBN looked up is a scan, whose trailing Enter goes too.
                const bool scanned = !ui.lineEdit_isbn->text().trimmed().isEmpty();
                const BusyInputGuard oneAction =
                    scanned ? BusyInputGuard(BusyInputGuard::ScanEntry::toldOn(ui.label_msg)) : BusyInputGuard();
                // With an empty ISBN no input guard is held and no look-up runs, but the press
                // fill still runs.
                if (scanned)
                    runLookupChain();
                uf_getPressNameFromIsbn();
            }
            // Consumed here: passed on, the dialog would also press its
            // default button (确认) with a half-filled form.
            moveOnLater();
            return true;
        }
        if (qobject_cast<QLineEdit *>(obj) || qobject_cast<QPlainTextEdit *>(obj) || qobject_cast<QComboBox *>(obj)) {
            // Shift+Enter is left to the widget, which gives a new line in the notes field, as its
            // placeholder says.
            if (key->modifiers() & Qt::ShiftModifier)
                return false;
            moveOnLater();
            return true;
        }
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("处理按键失败"), e);
        // A failure while handling a key is logged, and the event is passed on instead of
        // consumed.
        return false;
    } catch (...) {
        guf_function::logErr(QStringLiteral("处理按键失败"));
        return false;
    }
    // Enter on any other watched object goes to the base class.
    return w_FramelessDialog::eventFilter(obj, event);
}

void w_input_book_Dialog::uf_getPressNameFromIsbn()
{
    // The pair holds the press name and the press place. Each fills its field only while that
    // field is empty after trimming, so text typed by the cataloguer or filled by the look-up
    // chain stays.
    const auto press = guf_DbControl::pressFor(context(), ui.lineEdit_isbn->text());
    if (ui.lineEdit_cbs->text().trimmed().isEmpty())
        setLine(ui.lineEdit_cbs, press.first);
    if (ui.lineEdit_cbd->text().trimmed().isEmpty())
        setLine(ui.lineEdit_cbd, press.second);
}

void w_input_book_Dialog::onClosing()
{
    // A dialog built without Parent writes nothing.
    if (!Parent_Win)
        return;
    try {
        // The whole config is read and written back with only the three keys of this section
        // replaced, so other sections and keys are kept; a failure is only logged.
        QVariantMap config = get_config();
        QVariantMap section = config.value(QStringLiteral("WEBSERVICECONNECTSAVE")).toMap();
        section.insert(QStringLiteral("LOCAL"), ui.checkBox_local->isChecked());
        section.insert(QStringLiteral("REMOTE"), ui.checkBox_remote->isChecked());
        section.insert(QStringLiteral("REMOTEEXTEND"), ui.checkBox_internet->isChecked());
        config.insert(QStringLiteral("WEBSERVICECONNECTSAVE"), section);
        set_config(config);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("配置文件修改失败"), e);
    }
}
