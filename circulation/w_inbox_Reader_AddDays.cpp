/*
 * Renews a reader's membership by writing a new expiry date. In period mode (radio a), the date is
 * proposed from the current expiry, today, the typed count and the role's period length, and the
 * date field is locked; in date mode, the clerk picks the date. OK validates the count, proposes
 * once more, and writes through reader_account::setExpiry, recording the new and replaced expiry
 * when done or unconfirmed.
 */
#include "circulation/w_inbox_Reader_AddDays.h"

#include "circulation/reader_account.h"
#include "commonpack/guf_def.h"
#include "commonpack/keyfold.h"
#include "commonpack/workdate.h"
#include "readers/readerstore.h"

#include <QRadioButton>

w_inbox_reader_AddDays::w_inbox_reader_AddDays(const QString &id, w_MainContext *ctx, QWidget *opener)
    : w_inbox_reader_Frame(id, ctx, opener) {
    ui.setupUi(this);
    setupFrame(ui.verticalLayout_main, ui.pushButton, ui.pushButton_ok, QStringLiteral("读者续期"),
               QStringLiteral("读者续期"), QStringLiteral("续期信息"));
    ui.pushButton_ok->setText(QStringLiteral("续期确认"));
    // Caps the editor at the largest four-digit-year date.
    ui.dateEdit_newOverday->setMaximumDate(QDate(9999, 12, 31));
    // A whole number from 1 to 99999, with zero decimal places.
    ui.numberEntry_periods->setRule({QStringLiteral("续期周期数"), QString(), 0, Decimal(1), Decimal(99999)});
    ui.numberEntry_periods->setValue(Decimal(1));
    // When the reader did not load, the radios and count field are never connected, and
    // uf_OKClicked returns at once.
    if (!win_inbox_reader->loaded)
        return;
    // A reader with no expiry leaves the date editor at its default.
    if (win_inbox_reader->OverDate.isValid())
        ui.dateEdit_newOverday->setDate(win_inbox_reader->OverDate);
    ui.label_tips->setText(QStringLiteral("注:当前读者角色'") + visibleKeyText(win_inbox_reader->roleName())
                           + QStringLiteral("'对应的每个有效周期为") + QString::number(win_inbox_reader->OverDays)
                           + QStringLiteral("天"));
    // Applies the enabled state and focus for whichever radio the form starts with checked.
    uf_RadioButtonClicked();
    connect(ui.radioButton_a, &QRadioButton::clicked, this, &w_inbox_reader_AddDays::uf_RadioButtonClicked);
    connect(ui.radioButton_b, &QRadioButton::clicked, this, &w_inbox_reader_AddDays::uf_RadioButtonClicked);
    connect(ui.numberEntry_periods, &QLineEdit::textChanged, this, &w_inbox_reader_AddDays::proposeForCount);
}

void w_inbox_reader_AddDays::proposeForCount() {
    // A count the field does not take proposes nothing; OK names the refusal.
    const NumberEntry::Reading count = ui.numberEntry_periods->read();
    if (!ui.radioButton_a->isChecked() || !count.ok || !count.number)
        return;
    // With zero decimal places, the mantissa is used as the whole count of periods.
    ui.dateEdit_newOverday->setDate(reader_account::proposeExtension(win_inbox_reader->OverDate, WorkDate::today(),
                                                                     int(count.number->mantissa()),
                                                                     win_inbox_reader->OverDays));
}

void w_inbox_reader_AddDays::uf_RadioButtonClicked() {
    const bool periods = ui.radioButton_a->isChecked();
    ui.numberEntry_periods->setEnabled(periods);
    ui.dateEdit_newOverday->setEnabled(!periods);
    if (periods) {
        ui.numberEntry_periods->setFocus();
        ui.numberEntry_periods->selectAll();
        proposeForCount();
    } else {
        ui.dateEdit_newOverday->setFocus();
        ui.dateEdit_newOverday->selectAll();
    }
}

void w_inbox_reader_AddDays::uf_OKClicked() {
    if (!win_inbox_reader->loaded)
        return;
    // The count is checked and the date re-proposed here, because textChanged proposals skip
    // counts that fail to read and today's date may have moved on since.
    if (ui.radioButton_a->isChecked()) {
        const NumberEntry::Reading count = ui.numberEntry_periods->read();
        if (!count.ok) {
            refuse(count.message);
            ui.numberEntry_periods->setFocus();
            ui.numberEntry_periods->selectAll();
            return;
        }
        proposeForCount();
    }
    if (uf_ModifyInfo())
        accept();
}

// An unconfirmed write also records both dates, since the change may already stand; any other
// result is reported as not done.
bool w_inbox_reader_AddDays::uf_ModifyInfo() {
    const QDate date = ui.dateEdit_newOverday->date();
    const reader_account::Write w = reader_account::setExpiry(m_ms.get(), readerID, date);
    switch (w.result) {
    case reader_account::WriteResult::Done:
        writtenExpiry = date;
        replacedExpiry = ReaderStore::readerDate(w.before);
        saved();
        success(QStringLiteral("读者续期成功！"));
        return true;
    case reader_account::WriteResult::Unconfirmed:
        writtenExpiry = date;
        replacedExpiry = ReaderStore::readerDate(w.before);
        unconfirmedEnd(QStringLiteral("读者续期"), QStringLiteral("请查看该读者的有效期截止日期后再操作！"), w);
        return false;
    default:
        notDone(QStringLiteral("读者续期失败！"), QStringLiteral("读者续期"), w);
        return false;
    }
}
