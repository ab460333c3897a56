#pragma once
// The reader summary panel at the top of the desk's reader account dialogs,
// and the frame those dialogs share (frameless, fixed size, title strip that
// drags the window, close label, 取消 and an OK button that Enter presses).
#include "commonpack/decimal.h"
#include "ui_w_inbox_reader_Widget.h"
#include "widgets/storedvalues.h"

#include <QDate>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class MSSQL;
class QPushButton;
namespace reader_account {
struct WriteReport;
}
class QVBoxLayout;
class w_MainContext;

class w_inbox_Reader : public QWidget {
    Q_OBJECT
public:
    w_inbox_Reader(const QString &readerID, w_MainContext *mainParent, QDialog *parentWin);

    Ui_w_inbox_reader_Widget ui;
    QString readerID;
    w_MainContext *mainParent = nullptr;
    QDialog *Parent_Win = nullptr;
    QDate OverDate;             // null when the reader has no expiry
    int OverDays = 90;
    bool loaded = false;
    // The balance as stored (the panel shows its own text, two places); none
    // when the column is NULL.
    std::optional<Decimal> balance;

    void uf_GetReaderRoleList(MSSQL *ms);
    bool uf_GetValue(MSSQL *ms, const QString &ls_readerID);

    // The state name, role name and balance shown.
    QString stateName() const;
    QString roleName() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeHostLater();
    StoredValues shown;   // blank dates and balance for NULL
};

// The frame of the five reader account dialogs. A dialog builds its form, then
// calls setupFrame() with the form's parts.
class w_inbox_reader_Frame : public QDialog {
    Q_OBJECT
public:
    w_inbox_reader_Frame(const QString &readerID, w_MainContext *mainParent, QWidget *opener);

    bool modified = false;
    // Called once the dialog's change is committed, before the dialog tells
    // the clerk anything: the opener records the work then (the desk writes
    // its log row from what the dialog wrote).
    std::function<void()> onSaved;
    // A write whose outcome could not be learnt (its commit's answer was lost
    // and the server could not be asked in time): `unconfirmed` is set, the
    // opener is told with the box's text before the box (the desk writes its
    // unconfirmed row), and the dialog closes, so that OK is not pressed
    // again on a change that may stand.
    bool unconfirmed = false;
    std::function<void(const QString &)> onUnconfirmed;
    QWidget *Parent_Win = nullptr;
    w_MainContext *mainParent = nullptr;
    QString readerID;
    w_inbox_Reader *win_inbox_reader = nullptr;

protected:
    // Steps 2 to 5 and 7 of the frame: the panel in verticalLayout_main, the
    // style sheet, the fixed size, the window title and flags, 取消 and OK.
    void setupFrame(QVBoxLayout *verticalLayout_main, QPushButton *cancel, QPushButton *ok, const QString &windowTitle,
                    const QString &panelTitle, const QString &sectionName);
    // The change is committed: the dialog counts as modified and the opener
    // is told (onSaved).
    void saved();
    // The normal-state rule; shows the refusal and returns false.
    bool normalStateOk(const QString &operationName);
    // Message conventions of the account dialogs.
    static void refuse(const QString &text, bool information = false);
    static void success(const QString &text);
    static void failure(const QString &text);
    // A write that did not happen: `failed` (the dialog's "…失败！"), then
    // why: another operation's lock, or after a lost commit that the check
    // found nothing of it written (`operation` names it: "读者充值").
    static void notDone(const QString &failed, const QString &operation, const reader_account::WriteReport &r);
    // A write whose outcome could not be learnt: what the box says, then
    // `unconfirmed`, the opener told, the box, and the dialog closed. `check`
    // says what the clerk should look at ("请查看该读者的余额和充值记录后再操作！").
    void unconfirmedEnd(const QString &operation, const QString &check, const reader_account::WriteReport &r);
    // The box's text of unconfirmedEnd.
    static QString unconfirmedText(const QString &operation, const QString &check, const reader_account::WriteReport &r);
    std::shared_ptr<MSSQL> m_ms;
    QString m_loginUserName;
    QString m_busyText;   // the busy notice of the OK button's work

    void mousePressEvent(QMouseEvent *event) override;

public slots:
    virtual void uf_OKClicked() = 0;
};
