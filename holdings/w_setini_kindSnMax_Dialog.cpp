/*
 * Lets a clerk view and set the stored next sequence number of one class in tb_tp_sn, with a
 * preview of the call numbers that follow. The constructor turns the class part into its row key,
 * loads the stored number (uf_GetValue) and draws the preview; later edits redraw the preview
 * through on_key_press. On OK, uf_OKClicked checks the key and the entry. uf_ModifyInfo then
 * inserts or updates the row, or writes nothing when the shown number was left alone. The dialog
 * hands back rn_sqh (class part, slash, number) and accepts; a blank key or a failed read closes
 * it unaccepted.
 */
#include "holdings/w_setini_kindSnMax_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "holdings/holdings_numbering.h"
#include "holdings/w_holdings_common.h"
#include "widgets/entryfield.h"

#include <QTimer>

w_setini_kindSnMax_Dialog::w_setini_kindSnMax_Dialog(const QString &kindName, QWidget *mainParent_, QWidget *Parent)
    : w_FramelessDialog(nullptr)
{
    ui.setupUi(this);
    // Without an opener only the form is built: no connection, key or number is loaded, so
    // m_rowKey stays empty and OK only repeats the blank-key warning.
    if (!Parent)
        return;
    ls_kindName = kindName;
    mainParent = mainParent_;
    Parent_Win = Parent;
    m_ms = holdings_ui::mainDatabase(mainParent);

    setupFrame(ui.label_title, QStringLiteral("最大种次号修改"), QSize(586, 453));
    setupChrome(ui.label_close, {});
    setMovesFromBackground(true);
    ui.label_3->setText(QStringLiteral("当前对应的分类号是[") + visibleKeyText(ls_kindName) + QStringLiteral("]"));
    ui.label_msgtip->setText(QStringLiteral("\u3000\u3000当前分类号[") + visibleKeyText(ls_kindName) +
                             QStringLiteral("]的最大种次顺序号如下所显示，请为其设置一个新的最大种次号，"
                                            "以便和分类号一起组成图书排架号："));
    ui.pushButton_ok->setText(QStringLiteral("确定"));
    // The number takes what its column holds, folded like a code (full-width digits as digits).
    limitEntry(ui.lineEdit_kindSnName, Columns::tb_tp_sn::sn_max, m_ms.get(), EntryKind::Key);

    // Loading runs before the textChanged connection below, so filling the field does not redraw
    // the preview; the explicit on_key_press call draws it once.
    uf_GetValue();
    on_key_press();

    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_setini_kindSnMax_Dialog::uf_OKClicked);
    connect(ui.lineEdit_kindSnName, &QLineEdit::textChanged, this, &w_setini_kindSnMax_Dialog::on_key_press);
}

void w_setini_kindSnMax_Dialog::uf_GetValue()
{
    DbRows rows;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        // The key resolved here is the one used both for this read and for the later update or
        // insert in uf_ModifyInfo.
        m_rowKey = holdings_numbering::classKey(nullptr, m_ms.get(), ls_kindName);
        if (m_rowKey.isEmpty()) {
            refuseBlankKey();
            // The close is queued because this runs inside the constructor; the zero-delay timer
            // fires once the dialog's event loop is running.
            QTimer::singleShot(0, this, &QDialog::close);
            return;
        }
        rows = m_ms->ExecQuery_Auto(QStringLiteral("SELECT sn_max FROM tb_tp_sn WHERE tp_nme = %s"), {m_rowKey});
    } catch (const std::exception &e) {
        msgBox(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Critical);
        QTimer::singleShot(0, this, &QDialog::close);
        return;
    }
    // With no stored row, OK later inserts instead of updating, and the field proposes 1.
    lb_ExistKindSnName = !rows.isEmpty();
    if (lb_ExistKindSnName)
        m_stored.show(ui.lineEdit_kindSnName, rows.first().value(0));
    else
        ui.lineEdit_kindSnName->setText(QStringLiteral("1"));
    ui.lineEdit_kindSnName->setFocus();
    ui.lineEdit_kindSnName->selectAll();
}

void w_setini_kindSnMax_Dialog::on_key_press()
{
    try {
        // The prefix is the class part and a slash, the same form uf_OKClicked builds into rn_sqh;
        // a failing preview is only logged, so typing goes on.
        holdings_ui::showNextThree(ui.label_list1, ui.label_list2, ui.label_list3, ls_kindName + QLatin1Char('/'),
                                   ui.lineEdit_kindSnName->text().trimmed());
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_key_press"), e);
    }
}

// A class part with nothing left once filtered (blanks, control or invisible
// characters) names no class: no row is read or made for it.
void w_setini_kindSnMax_Dialog::refuseBlankKey()
{
    msgBox(QStringLiteral("警告"), QStringLiteral("没有对应的分类号可以设置种次号！"), QMessageBox::Ok, QMessageBox::Ok,
           QMessageBox::Information);
}

bool w_setini_kindSnMax_Dialog::uf_ModifyInfo()
{
    const QVariant value = m_stored.text(ui.lineEdit_kindSnName);
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        if (lb_ExistKindSnName && !m_stored.changed(ui.lineEdit_kindSnName)) {
            // The number shown is confirmed: nothing is written, so that a
            // number another desk moved on since the dialog opened stays; the
            // call number is the one the class holds now.
            const QString now = holdings_numbering::readTypeSN(nullptr, m_ms.get(), m_rowKey);
            // A null answer from the read falls back to the shown value, so a confirmed number
            // always yields some text to hand back.
            m_savedNumber = (now.isNull() ? value.toString() : now).trimmed();
            return true;
        }
        // A stored row is updated under its key; without one a row is inserted with the key and
        // the number.
        const bool ok =
            lb_ExistKindSnName
                ? m_ms->ExecNonQuery_Auto(QStringLiteral("UPDATE tb_tp_sn SET sn_max = %s WHERE tp_nme = %s"),
                                          {value, m_rowKey})
                : m_ms->ExecNonQuery_Auto(QStringLiteral("INSERT INTO tb_tp_sn (tp_nme, sn_max) VALUES (%s, %s)"),
                                          {m_rowKey, value});
        // The saved number is set even when the write reports false, but uf_OKClicked uses it only
        // after a true result.
        m_savedNumber = value.toString().trimmed();
        return ok;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("最大种次号修改失败！"), dbErrorText(e));
        msgBox(QStringLiteral("警告"), QStringLiteral("最大种次号修改失败！") + lockConflictNote(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Information);
        return false;
    }
}

void w_setini_kindSnMax_Dialog::uf_OKClicked()
{
    try {
        // Checked again here so that no read or write runs under an empty key, whether the opener
        // was missing or the class part was blank.
        if (m_rowKey.isEmpty()) {
            refuseBlankKey();
            return;
        }
        // A number the clerk typed is trimmed; the stored one is kept as it is.
        m_stored.trimChanged(ui.lineEdit_kindSnName);
        const QString value = ui.lineEdit_kindSnName->text().trimmed();
        // An entry made only of blanks is refused before anything is written, and focus returns to
        // the field.
        if (value.isEmpty()) {
            msgBox(QStringLiteral("警告"), QStringLiteral("请输入最大种次号！"), QMessageBox::Ok, QMessageBox::Ok,
                   QMessageBox::Information);
            ui.lineEdit_kindSnName->setFocus();
            return;
        }
        if (!uf_ModifyInfo())
            return;
        modified = true;
        // For example class part K and saved number 12 give K/12.
        rn_sqh = ls_kindName + QLatin1Char('/') + m_savedNumber;
        accept();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("最大种次号修改失败！"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("最大种次号修改失败！"));
    }
}
