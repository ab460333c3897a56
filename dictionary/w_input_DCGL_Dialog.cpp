/*
 * Adds or edits one row of tb_dc_gl, a caption and a remark. The constructor takes the connection
 * from the main window's context and, for any open type but 1, loads the row into m_stored so that
 * untouched fields are written back exactly as stored. OK trims the changed fields and requires a
 * caption. An add runs as a checked write that reads back the new id and verifies the row by that
 * id when the commit's answer is lost. An edit is one direct UPDATE. `modified` marks a save that
 * succeeded, and `unconfirmed` marks an add whose outcome could not be learnt.
 */
#include "dictionary/w_input_DCGL_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbsession.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "commonpack/transaction.h"
#include "dictionary/w_dictionary_pages.h"
#include "widgets/entryfield.h"
#include "widgets/w_maincontext.h"

namespace {

void tell(const QString &title, const QString &text, QMessageBox::Icon icon = QMessageBox::Information)
{
    msgBox(title, text, QMessageBox::Ok, QMessageBox::Ok, icon);
}

}  // namespace

w_input_DCGL_Dialog::w_input_DCGL_Dialog(int openType_, const QVariant &DcglID_, QWidget *mainParent_,
                                         QWidget *Parent, bool closeAfterInsertNewReader_)
{
    ui.setupUi(this);
    // Returning here skips the signal connections too, so OK and Cancel do nothing on such a form
    // and m_ms stays null.
    if (!Parent)
        return;
    modified = false;
    openType = openType_;
    DcglID = DcglID_;
    mainParent = mainParent_;
    Parent_Win = Parent;
    closeAfterInsertNewReader = closeAfterInsertNewReader_;
    auto *ctx = w_MainContext::of(mainParent);
    // With no context m_ms stays null: limitEntry gets a null connection, and a later edit fails
    // with "没有可用的数据库连接".
    if (ctx)
        m_ms = ctx->mainMs();

    setupFrame(ui.label_title, QStringLiteral("典藏归类信息"), QSize(549, 272));
    limitEntry(ui.lineEdit_DcglName, Columns::tb_dc_gl::caption, m_ms.get());
    limitEntry(ui.plainTextEdit_oth, Columns::tb_dc_gl::remark, m_ms.get());
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});

    const QString caption = ctx ? ctx->context_T_BookCollectionDCGL() : QStringLiteral("典藏归类");
    if (openType == 1) {
        ui.label_title->setText(QStringLiteral("新增") + caption);
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
    } else {
        ui.label_title->setText(QStringLiteral("修改") + caption);
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        // readRowOrClose may already have shown a failure box and queued the close; the title and
        // button are set before that.
        uf_GetValue(m_ms.get(), DcglID);
    }

    connect(ui.pushButton_ok, &QPushButton::clicked, this, [this] { uf_OKClicked(); });
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::close);
    ui.lineEdit_DcglName->setFocus();
}

void w_input_DCGL_Dialog::uf_GetValue(MSSQL *ms, const QVariant &id)
{
    const std::optional<DbRow> row = DictionaryPages::readRowOrClose(
        this, ms, QStringLiteral("SELECT tb_dc_gl.caption, tb_dc_gl.remark FROM tb_dc_gl WHERE tb_dc_gl.id = %s"),
        {id});
    if (!row)
        return;
    m_stored.show(ui.lineEdit_DcglName, row->value(0));
    m_stored.show(ui.plainTextEdit_oth, row->value(1));
}

QVariantList w_input_DCGL_Dialog::rowValues() const
{
    return {m_stored.text(ui.lineEdit_DcglName), m_stored.text(ui.plainTextEdit_oth)};
}

bool w_input_DCGL_Dialog::uf_OKClicked()
{
    // An exception escaping the steps below is only logged: no box is shown, and false is
    // returned.
    try {
        // What the clerk changed is trimmed; what he left stays as stored.
        m_stored.trimChanged(ui.lineEdit_DcglName);
        m_stored.trimChanged(ui.plainTextEdit_oth);
        // Tested after the trim, so a name typed as spaces alone counts as empty.
        if (ui.lineEdit_DcglName->text().isEmpty()) {
            tell(QStringLiteral("警告"), QStringLiteral("请输入标题名称！"));
            ui.lineEdit_DcglName->setFocus();
            return false;
        }
        if (openType == 1) {
            if (!uf_InsertInfo())
                return false;
            modified = true;
            // With the flag set, the dialog closes after one add; otherwise the form is cleared
            // for the next add and `modified` stays true.
            if (closeAfterInsertNewReader)
                close();
            else
                uf_ClearInfo();
            return true;
        }
        if (!uf_ModifyInfo())
            return false;
        modified = true;
        close();
        return true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("uf_OKClicked"), dbErrorText(e));
        return false;
    }
}

QString w_input_DCGL_Dialog::insertStatement(const QString &databaseType)
{
    // For example, "MsSqlServer" gives "INSERT INTO tb_dc_gl (caption, remark) OUTPUT INSERTED.id
    // VALUES (%s, %s)"; any other type string gives the same text without the OUTPUT clause.
    const QString output = databaseType == QLatin1String("MsSqlServer") ? QStringLiteral(" OUTPUT INSERTED.id")
                                                                        : QString();
    return QStringLiteral("INSERT INTO tb_dc_gl (caption, remark)") + output + QStringLiteral(" VALUES (%s, %s)");
}

QString w_input_DCGL_Dialog::lastIdStatement(const QString &databaseType)
{
    return databaseType == QLatin1String("MsSqlServer") ? QString() : QStringLiteral("SELECT LAST_INSERT_ID()");
}

bool w_input_DCGL_Dialog::insertRecorded(DbCursor &look, qint64 id, const QVariantList &values)
{
    look.execute(QStringLiteral("SELECT id, caption, remark FROM tb_dc_gl WHERE id = %s"), {id});
    const DbRows rows = look.fetchall();
    // Exactly one row is required, and it must carry the same id. Zero rows, or an id that
    // differs, means the insert is not recorded.
    if (rows.size() != 1 || rows.first().value(0).toLongLong() != id)
        return false;
    return dbsession::storedAsWritten(rows.first().value(1), values.value(0))
           && dbsession::storedAsWritten(rows.first().value(2), values.value(1));
}

bool w_input_DCGL_Dialog::uf_InsertInfo()
{
    const QString failed = QStringLiteral("添加失败！");
    const w_MainContext *ctx = w_MainContext::of(mainParent);
    const QString caption = ctx ? ctx->context_T_BookCollectionDCGL() : QStringLiteral("典藏归类");
    const QVariantList values = rowValues();
    qint64 id = 0;
    const CheckedWrite w = checkedWrite(
        m_ms.get(), TransactionScope::OpenFailure::ToldByCaller,
        [&](TransactionScope &tx) {
            const QString type = m_ms->DatabaseType;
            // On SQL Server the insert's own result holds the id. Otherwise that result is
            // replaced by the LAST_INSERT_ID query run in the same transaction.
            DbRows idRows = tx.query(insertStatement(type), values);
            if (!lastIdStatement(type).isEmpty())
                idRows = tx.query(lastIdStatement(type));
            id = idRows.isEmpty() ? 0 : idRows.first().value(0).toLongLong();
            // A missing or non-positive id throws rather than leaving insertRecorded an id of 0 to
            // look for.
            if (id <= 0)
                throw DbError(QStringLiteral("新增记录的编号没有取到"));
            return qint64(1);
        },
        // The id this insert was given tells it from an older row of the
        // same caption, should the commit's answer be lost.
        [&](DbCursor &look) { return insertRecorded(look, id, values); });
    switch (w.result) {
    case CheckedWrite::Result::Done:
        break;
    case CheckedWrite::Result::NoConnection:
    case CheckedWrite::Result::Failed:
    case CheckedWrite::Result::NoRow:   // the insert is one row
        guf_function::logErr(QStringLiteral("典藏归类添加失败！"), w.error);
        // On a lock conflict the shared lock text replaces the server's error text in the box; the
        // log always gets the error.
        tell(QStringLiteral("警告"), failed + (w.lockConflict ? lockConflictText() : w.error));
        return false;
    case CheckedWrite::Result::Unknown:
    // Both cases are told through tellCommitNotDone. The hint asks the clerk to search by the
    // caption as visibleKeyText shows it before adding again.
    case CheckedWrite::Result::NotDone: {
        const CheckedWriteWords words{failed, QStringLiteral("该记录"), caption + QStringLiteral("信息没有保存"),
                                      caption + QStringLiteral("新增"),
                                      QStringLiteral("请先按标题名称") + visibleKeyText(values.value(0).toString())
                                          + QStringLiteral("查找，没有找到再重新新增！")};
        tellCommitNotDone(w, words);
        // Only Unknown closes the dialog; after NotDone nothing was saved, so the form stays open
        // for another try.
        if (w.result == CheckedWrite::Result::Unknown) {
            // It may stand: the dialog closes, so that OK does not add the
            // same classification a second time.
            unconfirmed = true;
            close();
        }
        return false;
    }
    }
    tell(QStringLiteral("提示"), QStringLiteral("添加成功！"));
    return true;
}

bool w_input_DCGL_Dialog::uf_ModifyInfo()
{
    qint64 rows = 0;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        // A single statement outside a checked write. The parameters fill the %s marks in order:
        // caption, remark, then DcglID in the WHERE.
        rows = m_ms->ExecNonQuery_AutoRows(
            QStringLiteral("UPDATE tb_dc_gl SET caption = %s, remark = %s WHERE tb_dc_gl.id = %s"),
            rowValues() << DcglID);
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("典藏归类修改失败！"), dbErrorText(e));
        tell(QStringLiteral("警告"), QStringLiteral("修改失败！") + dbFailureText(e));
        return false;
    }
    // A row count below 1 means no row had this id.
    if (rows < 1) {
        // Deleted by another client meanwhile: nothing was saved.
        guf_function::logErr(QStringLiteral("典藏归类修改失败！"), QStringLiteral("记录没找到"));
        tell(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        return false;
    }
    tell(QStringLiteral("提示"), QStringLiteral("修改成功！"));
    return true;
}

void w_input_DCGL_Dialog::uf_ClearInfo()
{
    ui.lineEdit_DcglName->clear();
    ui.plainTextEdit_oth->clear();
    ui.lineEdit_DcglName->setFocus();
}
