/*
 * Gives a reader a new card number. The constructor limits the field to the length of the
 * reader-ID column and connects auto_upper, which turns text into upper case as it is typed.
 * uf_OKClicked folds the typed number into one spelling, writes it back into the field and refuses
 * an empty number or one equal to the current readerID. uf_ModifyInfo then reads the field and
 * calls reader_account::replaceCard. The new number ends up in writtenId after a successful or
 * unconfirmed write.
 */
#include "circulation/w_inbox_Reader_ResetCardID.h"

#include "circulation/reader_account.h"
#include "commonpack/columnlengths.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "widgets/entryfield.h"

#include <QSignalBlocker>

w_inbox_reader_ResetCardID::w_inbox_reader_ResetCardID(const QString &id, w_MainContext *ctx, QWidget *opener)
    : w_inbox_reader_Frame(id, ctx, opener) {
    ui.setupUi(this);
    setupFrame(ui.verticalLayout_main, ui.pushButton, ui.pushButton_ok, QStringLiteral("读者操作"),
               QStringLiteral("读者补换卡"), QStringLiteral("新卡编号信息"));
    ui.label_newid->setText(QStringLiteral("读者新编号："));
    ui.pushButton_ok->setText(QStringLiteral("确定"));
    limitEntry(ui.lineEdit_readerID, Columns::tb_reader::rd_id, m_ms.get(), EntryKind::Key);
    ui.lineEdit_readerID->setFocus();
    ui.lineEdit_readerID->selectAll();
    connect(ui.lineEdit_readerID, &QLineEdit::textChanged, this, &w_inbox_reader_ResetCardID::auto_upper);
}

// Returns early when the text is already upper case, so only a real change causes a rewrite.
void w_inbox_reader_ResetCardID::auto_upper(const QString &text) {
    const QString upper = text.toUpper();
    if (upper == text)
        return;
    // setText moves the cursor to the end, so the position is saved first and restored afterwards.
    // The signal blocker keeps setText from firing textChanged and calling this slot again.
    const int pos = ui.lineEdit_readerID->cursorPosition();
    const QSignalBlocker block(ui.lineEdit_readerID);
    ui.lineEdit_readerID->setText(upper);
    ui.lineEdit_readerID->setCursorPosition(pos);
}

void w_inbox_reader_ResetCardID::backToField() {
    ui.lineEdit_readerID->setFocus();
    ui.lineEdit_readerID->selectAll();
}

void w_inbox_reader_ResetCardID::uf_OKClicked() {
    if (!win_inbox_reader->loaded)
        return;
    if (!normalStateOk(QStringLiteral("读者补换卡")))
        return;
    // One spelling of a card number, whatever was typed or pasted.
    const QString newId = foldedKey(ui.lineEdit_readerID->text()).toUpper();
    // The folded value has to be written back before uf_ModifyInfo, because it reads the number
    // from the field and not from this local. The write raises textChanged, but auto_upper finds
    // the text already upper case and returns.
    ui.lineEdit_readerID->setText(newId);
    if (newId.isEmpty()) {
        refuse(QStringLiteral("请输入新卡编号信息！"));
        backToField();
        return;
    }
    // The comparison uses the folded form, so typing "ab01" for a reader "AB01" is refused.
    if (newId == readerID) {
        refuse(QStringLiteral("新卡编号不能与旧卡编号相同，如果新旧卡编号确实相同，则无需进行当前补换卡操作！"));
        backToField();
        return;
    }
    if (uf_ModifyInfo())
        accept();
}

bool w_inbox_reader_ResetCardID::uf_ModifyInfo() {
    const QString newId = ui.lineEdit_readerID->text();
    const reader_account::CardWrite w = reader_account::replaceCard(m_ms.get(), readerID, newId);
    switch (w.result) {
    case reader_account::CardResult::Done:
        writtenId = w.newId;
        saved();
        success(QStringLiteral("读者补换卡成功！"));
        return true;
    case reader_account::CardResult::Duplicate:
        refuse(QStringLiteral("检测到当前所输入的新读者编号与库中已有的数据重复，请重输！"), true);
        backToField();
        return false;
    case reader_account::CardResult::CheckFailed:
        // Readers held elsewhere past the lock wait: in use, as at the write.
        if (w.lockConflict)
            break;
        // A check failure that is not a lock conflict is logged with the driver's error and
        // reported here. The notDone path below is not used for it.
        guf_function::logErr(QStringLiteral("检测输入的新读者编号是否重复时出错！"), w.error);
        failure(QStringLiteral("读者补换卡失败，检测输入的读者编号是否重复时出错！"));
        return false;
    case reader_account::CardResult::Unconfirmed:
        writtenId = w.newId;
        unconfirmedEnd(QStringLiteral("读者补换卡"), QStringLiteral("请查看该读者现在的编号后再操作！"), w);
        return false;
    case reader_account::CardResult::Failed:
        break;
    }
    notDone(QStringLiteral("读者补换卡失败！"), QStringLiteral("读者补换卡"), w);
    return false;
}
