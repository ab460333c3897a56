/*
 * Adds or edits one row of tb_place: code (id), name (gcd), share flag and remark (oth). An edit
 * may change the code itself: its UPDATE sets id and matches the code the dialog was opened with.
 * Before either write, codeInUse asks KeyLookup whether the code is taken. Both writes then go
 * through written(), which runs checkedWrite, turns each outcome into the clerk's boxes, and uses
 * placeRecorded to check the server when a commit's answer is lost. `modified` is set and the
 * dialog closes only after a save that succeeded.
 */
#include "dictionary/w_input_GcdInfo_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/dbbound.h"
#include "commonpack/dbsession.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/keylookup.h"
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

w_input_GcdInfo_Dialog::w_input_GcdInfo_Dialog(int openType_, const QString &gcdID, QWidget *mainParent_,
                                               QWidget *Parent)
{
    ui.setupUi(this);
    if (!Parent)
        return;
    modified = false;
    Parent_Win = Parent;
    mainParent = mainParent_;
    ls_gcdID = gcdID;
    openType = openType_;
    if (auto *ctx = w_MainContext::of(mainParent))
        m_ms = ctx->mainMs();

    // The box is hidden below that version type, but rowValues still sends the share flag as
    // m_stored holds it.
    ui.checkBox_TJTH->setVisible(guf_function::APP_VERTYPE() >= guf_function::FUC_TJTH());
    // Code and name take what their columns hold; the code is a key, folded as typed.
    limitEntry(ui.lineEdit_gcdID, Columns::tb_place::id, m_ms.get(), EntryKind::Key);
    limitEntry(ui.lineEdit_gcdName, Columns::tb_place::gcd, m_ms.get());
    setupFrame(ui.label_title, QStringLiteral("馆藏地信息"), QSize(570, 329));
    setupChrome(ui.label_close, {ui.frame_win_title, ui.label_title});

    if (openType == 1) {
        ui.label_title->setText(QStringLiteral("新增馆藏地"));
        ui.pushButton_ok->setText(QStringLiteral("新增确认"));
    } else {
        ui.label_title->setText(QStringLiteral("修改馆藏地"));
        ui.pushButton_ok->setText(QStringLiteral("保存信息"));
        uf_GetValue(m_ms.get(), ls_gcdID);
        oldGcdID = ls_gcdID;
    }

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_input_GcdInfo_Dialog::uf_OKClicked);
    connect(ui.pushButton_cancel, &QPushButton::clicked, this, &QDialog::close);
    ui.lineEdit_gcdID->setFocus();
}

void w_input_GcdInfo_Dialog::uf_GetValue(MSSQL *ms, const QString &gcdID)
{
    const std::optional<DbRow> found = DictionaryPages::readRowOrClose(
        this, ms,
        QStringLiteral("SELECT tb_place.id, tb_place.gcd, tb_place.share, tb_place.oth FROM tb_place "
                       "WHERE tb_place.id = %s"),
        {gcdID});
    if (!found)
        return;
    const DbRow &row = *found;
    // The order here (code, name, share, remark) matches rowValues, and the INSERT and UPDATE
    // parameter lists rely on that order.
    m_stored.show(ui.lineEdit_gcdID, row.value(0));
    m_stored.show(ui.lineEdit_gcdName, row.value(1));
    m_stored.show(ui.checkBox_TJTH, row.value(2));
    m_stored.show(ui.plainTextEdit_oth, row.value(3));
}

QVariantList w_input_GcdInfo_Dialog::rowValues() const
{
    return {m_stored.keyText(ui.lineEdit_gcdID),
            m_stored.text(ui.lineEdit_gcdName),
            m_stored.flag(ui.checkBox_TJTH),
            m_stored.text(ui.plainTextEdit_oth)};
}

void w_input_GcdInfo_Dialog::uf_OKClicked()
{
    try {
        // What the clerk changed is trimmed (the code folded too); what he left stays as stored.
        m_stored.foldChanged(ui.lineEdit_gcdID);
        m_stored.trimChanged(ui.lineEdit_gcdName);
        m_stored.trimChanged(ui.plainTextEdit_oth);
        // The code is checked before the name, so focus lands on the first empty one.
        if (ui.lineEdit_gcdID->text().isEmpty()) {
            tell(QStringLiteral("警告"), QStringLiteral("请输入馆藏地代码！"));
            ui.lineEdit_gcdID->setFocus();
            return;
        }
        if (ui.lineEdit_gcdName->text().isEmpty()) {
            tell(QStringLiteral("警告"), QStringLiteral("请输入馆藏地名称！"));
            ui.lineEdit_gcdName->setFocus();
            return;
        }
        // The look-up of the code is part of the save: a slow one says so.
        const DbWorkWords words(QStringLiteral("正在保存馆藏地信息，请稍候..."));
        // The dialog closes only on success. A save with an unknown outcome has already closed it
        // inside written().
        const bool saved = openType == 1 ? uf_InsertInfo() : uf_ModifyInfo();
        if (!saved)
            return;
        modified = true;
        close();
    } catch (const std::exception &e) {
        // Only logged. Failures of the look-up and of the write have already been told inside the
        // save.
        guf_function::logErr(QStringLiteral("uf_OKClicked"), dbErrorText(e));
    }
}

std::optional<bool> w_input_GcdInfo_Dialog::codeInUse(const QString &code, const QString &storedCode)
{
    try {
        // Taken by another location's code with the same folded spelling, or
        // one the server takes for it; a code left as stored is not tested.
        return !KeyLookup(m_ms.get()).takenBy(keyplace::locations(), code, storedCode).isEmpty();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("检测当前馆藏地代码是否重复失败！"), dbErrorText(e));
        tell(QStringLiteral("警告"),
             QStringLiteral("检测当前馆藏地代码是否重复失败！") + dbErrorText(e) + QStringLiteral("！"));
        // Callers return false on nullopt without a second box.
        return std::nullopt;
    }
}

bool w_input_GcdInfo_Dialog::uf_InsertInfo()
{
    const QVariantList values = rowValues();
    const QString code = values.first().toString();
    // A null storedCode marks a new row, so every code is tested.
    const auto inUse = codeInUse(code, QString());
    if (!inUse)
        return false;
    if (*inUse) {
        tell(QStringLiteral("警告"), QStringLiteral("检测到当前所输入的馆藏地代码") + visibleKeyText(code)
                                         + QStringLiteral("已被使用，请更换其它馆藏地代码！"));
        ui.lineEdit_gcdID->setFocus();
        return false;
    }
    const std::optional<qint64> rows = written(
        {QStringLiteral("馆藏地添加失败！"), QStringLiteral("该记录"), QStringLiteral("馆藏地信息没有保存"),
         QStringLiteral("馆藏地新增"),
         QStringLiteral("请先按馆藏地代码") + visibleKeyText(code) + QStringLiteral("查找该馆藏地，没有找到再重新新增！")},
        [&](TransactionScope &tx) {
            tx.exec(QStringLiteral("INSERT INTO tb_place (id, gcd, share, oth) VALUES (%s, %s, %s, %s)"), values);
            // The rows the INSERT reports go back as the checked write's row count.
            return tx.cursor()->rowcount();
        },
        [&](DbCursor &look) { return placeRecorded(look, values); });
    if (!rows)
        return false;
    tell(QStringLiteral("提示"), QStringLiteral("馆藏地添加成功！"));
    return true;
}

bool w_input_GcdInfo_Dialog::uf_ModifyInfo()
{
    const QVariantList values = rowValues();
    const QString code = values.first().toString();
    // The code as loaded is passed, so keeping the location's own code is not reported as taken.
    const auto inUse = codeInUse(code, m_stored.storedValue(ui.lineEdit_gcdID).toString());
    if (!inUse)
        return false;
    if (*inUse) {
        tell(QStringLiteral("警告"), QStringLiteral("检测到当前所输入的馆藏地代码") + visibleKeyText(code)
                                         + QStringLiteral("已被使用，请更换其他馆藏地代码！"));
        ui.lineEdit_gcdID->setFocus();
        return false;
    }
    const std::optional<qint64> rows = written(
        {QStringLiteral("馆藏地信息修改失败！"), QStringLiteral("该馆藏地"), QStringLiteral("馆藏地信息没有保存"),
         QStringLiteral("馆藏地信息修改"),
         QStringLiteral("请按馆藏地代码") + visibleKeyText(code) + QStringLiteral("查看该馆藏地现在的信息后再操作！")},
        [&](TransactionScope &tx) {
            // Five parameters: the four new values, then ls_gcdID for the WHERE. For example, a
            // location opened as "A1" and renamed "B2" runs SET id = 'B2' … WHERE id = 'A1'.
            tx.exec(QStringLiteral("UPDATE tb_place SET id = %s, gcd = %s, share = %s, oth = %s WHERE tb_place.id = %s"),
                    values + QVariantList{ls_gcdID});
            return tx.cursor()->rowcount();
        },
        [&](DbCursor &look) { return placeRecorded(look, values, ls_gcdID); });
    if (!rows)
        return false;
    // A NoRow result reaches this test with 0 from written(): no row had the old code.
    if (*rows < 1) {
        // Deleted by another client meanwhile: nothing was saved.
        guf_function::logErr(QStringLiteral("馆藏地信息修改失败！"), QStringLiteral("记录没找到"));
        tell(QStringLiteral("警告"), QStringLiteral("记录没找到，请重试！"), QMessageBox::Warning);
        return false;
    }
    tell(QStringLiteral("提示"), QStringLiteral("馆藏地信息修改成功！"));
    return true;
}

std::optional<qint64> w_input_GcdInfo_Dialog::written(const CheckedWriteWords &words,
                                                      const std::function<qint64(TransactionScope &)> &write,
                                                      const std::function<bool(DbCursor &)> &recorded)
{
    const CheckedWrite w = checkedWrite(m_ms.get(), TransactionScope::OpenFailure::ToldByCaller, write, recorded);
    switch (w.result) {
    // Done and NoRow both hand back the row count; the caller decides what a count below 1 means.
    case CheckedWrite::Result::Done:
    case CheckedWrite::Result::NoRow:
        return w.rows;
    case CheckedWrite::Result::NoConnection:
        guf_function::logErr(words.failed, w.error);
        // Only the generic failure text is shown here; the connection error goes to the log.
        tell(QStringLiteral("警告"), words.failed);
        return std::nullopt;
    case CheckedWrite::Result::Failed:
        guf_function::logErr(words.failed, w.error);
        // lockConflictNote adds text about the held subject when the failure was a lock conflict.
        tell(QStringLiteral("警告"), words.failed + lockConflictNote(w.lockConflict, words.heldSubject));
        return std::nullopt;
    case CheckedWrite::Result::Unknown:
        // The location may stand: the dialog closes, so that OK is not
        // pressed again on a save that may be in the database.
        unconfirmed = true;
        tellCommitNotDone(w, words);
        close();
        return std::nullopt;
    case CheckedWrite::Result::NotDone:
        tellCommitNotDone(w, words);
        return std::nullopt;
    }
    // Reached only for a result value outside the cases listed above.
    return std::nullopt;
}

bool w_input_GcdInfo_Dialog::placeRecorded(DbCursor &look, const QVariantList &values, const QString &renamedFrom)
{
    // A NULL turns into an empty string, so a NULL code or id compares equal to "".
    const auto textOf = [](const QVariant &v) { return v.isNull() ? QString() : v.toString(); };
    const QString code = textOf(values.value(0));
    const QString select = QStringLiteral("SELECT id, gcd, share, oth FROM tb_place WHERE id = %s");
    look.execute(select, {code});
    bool found = false;
    for (const DbRow &row : look.fetchall()) {
        // Rows that the server's collation matched but that are spelt differently are skipped. For
        // example, a code written as "a1" skips a returned "A1" row.
        if (textOf(row.value(0)) != code)
            continue;
        // Columns 1 to 3 (gcd, share, oth) are compared with values 1 to 3. One mismatch on an
        // exactly matching row makes the whole check false.
        for (int i = 1; i < 4; ++i)
            if (!dbsession::storedAsWritten(row.value(i), values.value(i)))
                return false;
        found = true;
    }
    // The second query runs only for an edit whose code changed and whose new row was found. An
    // add passes a null renamedFrom, so it returns here.
    if (!found || renamedFrom.isNull() || renamedFrom == code)
        return found;
    look.execute(select, {renamedFrom});
    // Any row still spelt exactly as the old code means the rename did not happen. For a rename
    // from "A1" to "a1", a returned "a1" row does not count.
    for (const DbRow &row : look.fetchall())
        if (textOf(row.value(0)) == renamedFrom)
            return false;
    return true;
}
