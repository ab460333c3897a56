/*
 * Lets a clerk view and set a set's base call number and the set's next sub-number in
 * tb_tp_sn_suit, with a preview of the call numbers that follow. The constructor turns the series
 * title into its row key, loads both stored values or derives them from the opener's proposal
 * (uf_GetValue), draws the preview and puts an unlock button inside the base field. OK validates
 * the sub-number; uf_ModifyInfo inserts a row, or updates only the fields the clerk changed and
 * takes the rest from the row as it is now. On success rn_sqh is base, colon and sub-number, and
 * the dialog accepts.
 */
#include "holdings/w_setini_kindSnSuit_Dialog.h"

#include "commonpack/connecttype.h"
#include "commonpack/guf_def.h"
#include "commonpack/guf_son_cls.h"
#include "commonpack/keyfold.h"
#include "commonpack/lockconflict.h"
#include "holdings/holdings_numbering.h"
#include "holdings/w_holdings_common.h"
#include "widgets/entryfield.h"

#include <QAction>
#include <QTimer>

w_setini_kindSnSuit_Dialog::w_setini_kindSnSuit_Dialog(const QString &suitName, QWidget *mainParent_,
                                                       QWidget *Parent, const QString &tempSQH)
    : w_FramelessDialog(nullptr)
{
    ui.setupUi(this);
    // Without an opener only the form is built: m_rowKey stays empty, so OK only repeats the
    // blank-key warning.
    if (!Parent)
        return;
    ls_suitName = suitName;
    ls_tempSQH = tempSQH;
    mainParent = mainParent_;
    Parent_Win = Parent;
    m_ms = holdings_ui::mainDatabase(mainParent);

    setupFrame(ui.label_title, QStringLiteral("最大套装书复分号修改"), QSize(586, 453));
    setupChrome(ui.label_close, {});
    setMovesFromBackground(true);
    ui.label_3->setText(QStringLiteral("当前套装书对应的丛编题名是[") + visibleKeyText(ls_suitName) + QStringLiteral("]"));
    ui.label_msgtip->setText(QStringLiteral("\u3000\u3000当前套装书的最大索取复分号如下所显示，请为其设置一个新的"
                                            "最大索取复分号，以便和索取号一起组成套装图书的排架号："));
    ui.pushButton_ok->setText(QStringLiteral("确定"));
    // Base and sub-number take what their columns hold; the sub-number is
    // folded like a code (full-width digits as digits).
    limitEntry(ui.lineEdit_sqh, Columns::tb_tp_sn_suit::sn_sqh, m_ms.get());
    limitEntry(ui.lineEdit_kindSnName, Columns::tb_tp_sn_suit::sn_max, m_ms.get(), EntryKind::Key);

    uf_GetValue();
    // Drawn explicitly because the textChanged connection is made afterwards; only the sub-number
    // field is connected, so a changed base shows in the preview only after the next sub-number
    // edit.
    on_key_press();

    unlockAction = ui.lineEdit_sqh->addAction(QIcon(QStringLiteral(":/respic/icons/checked.png")),
                                              QLineEdit::TrailingPosition);
    unlockAction->setText(QStringLiteral("修改套装书的索取号"));
    unlockAction->setToolTip(QStringLiteral("修改套装书的索取号"));
    // The unlock action asks for confirmation before the base becomes editable.
    connect(unlockAction, &QAction::triggered, this, &w_setini_kindSnSuit_Dialog::on_lineEdit_sqh_button_action_clicked);
    connect(ui.pushButton_ok, &QPushButton::clicked, this, &w_setini_kindSnSuit_Dialog::uf_OKClicked);
    connect(ui.lineEdit_kindSnName, &QLineEdit::textChanged, this, &w_setini_kindSnSuit_Dialog::on_key_press);
}

bool w_setini_kindSnSuit_Dialog::baseLocked() const
{
    // The base counts as locked while its field is read-only; the unlock action is what clears
    // that flag.
    return ui.lineEdit_sqh->isReadOnly();
}

void w_setini_kindSnSuit_Dialog::uf_GetValue()
{
    DbRows rows;
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        // The same key serves this read, the later update or insert, and the re-read in storedRow.
        m_rowKey = holdings_numbering::setKey(nullptr, m_ms.get(), ls_suitName);
        if (m_rowKey.isEmpty()) {
            refuseBlankKey();
            // Queued because this runs inside the constructor; the zero-delay timer fires once the
            // event loop is running.
            QTimer::singleShot(0, this, &QDialog::close);
            return;
        }
        // storedRow is shared with uf_ModifyInfo, which re-reads the row after an update.
        rows = storedRow();
    } catch (const std::exception &e) {
        msgBox(QStringLiteral("错误"), QStringLiteral("数据库执行或连接失败！") + dbFailureText(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Critical);
        QTimer::singleShot(0, this, &QDialog::close);
        return;
    }
    lb_ExistKindSnName = !rows.isEmpty();
    if (lb_ExistKindSnName) {
        // Both fields are recorded as stored so that uf_ModifyInfo can tell which of them the
        // clerk changed.
        m_stored.show(ui.lineEdit_sqh, rows.first().value(0));
        m_stored.show(ui.lineEdit_kindSnName, rows.first().value(1));
    } else {
        // The proposal of a set without a row ends in ":1"; the rest is the base.
        ui.lineEdit_sqh->setText(ls_tempSQH.size() >= 2 ? ls_tempSQH.chopped(2) : QString());
        ui.lineEdit_kindSnName->setText(QStringLiteral("1"));
    }
    ui.lineEdit_kindSnName->setFocus();
    ui.lineEdit_kindSnName->selectAll();
}

void w_setini_kindSnSuit_Dialog::on_key_press()
{
    try {
        // The preview prefix is the base and a colon, the same form rn_sqh is built with.
        holdings_ui::showNextThree(ui.label_list1, ui.label_list2, ui.label_list3,
                                   ui.lineEdit_sqh->text().trimmed() + QLatin1Char(':'),
                                   ui.lineEdit_kindSnName->text().trimmed());
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_key_press"), e);
    }
}

void w_setini_kindSnSuit_Dialog::on_lineEdit_sqh_button_action_clicked()
{
    try {
        // Unlocking needs an Ok answer; once the field is editable, later clicks only focus it and
        // select its text.
        if (baseLocked()) {
            // "确定" / "取消" as the question's yes and no.
            const auto answer = askQuestion(
                this, QStringLiteral("警告"),
                QStringLiteral("请尽量不要修改套装书的索取号，否则有可能导致同一套书放在不同位置，是否继续？"),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Warning);
            if (answer != QMessageBox::Ok)
                return;
            // Strong focus lets the now-editable field take focus by Tab as well as by click.
            ui.lineEdit_sqh->setReadOnly(false);
            ui.lineEdit_sqh->setFocusPolicy(Qt::StrongFocus);
        }
        ui.lineEdit_sqh->setFocus();
        ui.lineEdit_sqh->selectAll();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("on_lineEdit_sqh_button_action_clicked"), e);
    }
}

// A series title with nothing left once filtered (blanks, control or
// invisible characters) names no set: no row is read or made for it.
void w_setini_kindSnSuit_Dialog::refuseBlankKey()
{
    msgBox(QStringLiteral("警告"), QStringLiteral("没有对应的套装书丛编题名！"), QMessageBox::Ok, QMessageBox::Ok,
           QMessageBox::Information);
}

DbRows w_setini_kindSnSuit_Dialog::storedRow() const
{
    return m_ms->ExecQuery_Auto(QStringLiteral("SELECT sn_sqh, sn_max FROM tb_tp_sn_suit WHERE suit_nme = %s"),
                                {m_rowKey});
}

bool w_setini_kindSnSuit_Dialog::uf_ModifyInfo()
{
    // The saved parts start as the values to write, trimmed; below, a field the clerk left as
    // stored takes its value from the row instead.
    const QVariant base = m_stored.text(ui.lineEdit_sqh);
    const QVariant sub = m_stored.text(ui.lineEdit_kindSnName);
    m_savedBase = base.toString().trimmed();
    m_savedSub = sub.toString().trimmed();
    try {
        if (!m_ms)
            throw DbError(QStringLiteral("没有打开的数据库连接"));
        // Without a stored row both values are inserted as they stand, whether changed or not.
        if (!lb_ExistKindSnName)
            return m_ms->ExecNonQuery_Auto(
                QStringLiteral("INSERT INTO tb_tp_sn_suit (suit_nme, sn_max, sn_sqh) VALUES (%s, %s, %s)"),
                {m_rowKey, sub, base});
        // Only what the clerk changed is written: a number that another desk
        // moved on since the dialog opened stays, and the call number handed
        // back takes what the row holds now where the clerk left the field.
        QStringList sets;
        QVariantList values;
        const bool baseChanged = m_stored.changed(ui.lineEdit_sqh);
        const bool subChanged = m_stored.changed(ui.lineEdit_kindSnName);
        // Assignments and values are built in the same order, so each placeholder meets its value;
        // for example, only a changed sub-number gives SET sn_max = %s with values sub, then the
        // key.
        if (baseChanged) {
            sets << QStringLiteral("sn_sqh = %s");
            values << base;
        }
        if (subChanged) {
            sets << QStringLiteral("sn_max = %s");
            values << sub;
        }
        // The key is appended only when an update actually runs, because of the short circuit;
        // with nothing changed no statement is sent.
        if (!sets.isEmpty()
            && !m_ms->ExecNonQuery_Auto(QStringLiteral("UPDATE tb_tp_sn_suit SET ") + sets.join(QStringLiteral(", "))
                                            + QStringLiteral(" WHERE suit_nme = %s"),
                                        values << m_rowKey))
            return false;
        // With both fields written, the handed-back parts are already the values stored.
        if (baseChanged && subChanged)
            return true;
        // Otherwise the row is read again so that an unchanged field hands back what is stored
        // now; if the row is gone, the shown values stay.
        const DbRows rows = storedRow();
        if (!rows.isEmpty()) {
            if (!baseChanged)
                m_savedBase = rows.first().value(0).toString().trimmed();
            if (!subChanged)
                m_savedSub = rows.first().value(1).toString().trimmed();
        }
        return true;
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("最大套装书复分号修改失败！"), dbErrorText(e));
        msgBox(QStringLiteral("警告"), QStringLiteral("最大套装书复分号修改失败！") + lockConflictNote(e), QMessageBox::Ok,
               QMessageBox::Ok, QMessageBox::Information);
        return false;
    }
}

void w_setini_kindSnSuit_Dialog::uf_OKClicked()
{
    try {
        // Keeps every read and write from running under an empty key.
        if (m_rowKey.isEmpty()) {
            refuseBlankKey();
            return;
        }
        // A sub-number the clerk typed is trimmed; the stored one is kept as it is.
        m_stored.trimChanged(ui.lineEdit_kindSnName);
        const QString sub = ui.lineEdit_kindSnName->text().trimmed();
        // Only the sub-number is required here; the base is written as it stands.
        if (sub.isEmpty()) {
            msgBox(QStringLiteral("警告"), QStringLiteral("请输入当前最大套装书复分号！"), QMessageBox::Ok,
                   QMessageBox::Ok, QMessageBox::Information);
            ui.lineEdit_kindSnName->setFocus();
            return;
        }
        if (!uf_ModifyInfo())
            return;
        modified = true;
        // For example base ABC and sub-number 3 give ABC:3.
        rn_sqh = m_savedBase + QLatin1Char(':') + m_savedSub;
        accept();
    } catch (const std::exception &e) {
        guf_function::logErr(QStringLiteral("最大套装书复分号修改失败！"), e);
    } catch (...) {
        guf_function::logErr(QStringLiteral("最大套装书复分号修改失败！"));
    }
}
