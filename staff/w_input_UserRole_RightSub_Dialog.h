#pragma once
// The sub-rights of one action for one staff role (lending, returning,
// renewing ... under 流通管理). Opening it adds the role's missing catalogue
// entries, allowed; "确认" writes every flag shown in one transaction: those
// the clerk set as 1 or 0, the others as they were loaded.
#include "ui_w_input_userRole_RightSub_Dialog.h"
#include "widgets/storedvalues.h"
#include "widgets/w_FramelessDialog.h"

#include <memory>

class MSSQL;
class TransactionScope;

class w_input_UserRole_RightSub_Dialog : public w_FramelessDialog {
    Q_OBJECT
public:
    w_input_UserRole_RightSub_Dialog(qint64 userRoleID, qint64 userRightID, QWidget *mainParent, QWidget *Parent,
                                     const QString &userSubRightName = QString());

    Ui_w_input_userRole_RightSub_DialogClass ui;
    qint64 userRoleID = 0;
    qint64 userRightID = 0;
    QWidget *mainParent = nullptr;
    QWidget *Parent_Win = nullptr;
    bool modified = false;

    bool uf_setuserrolesubright();
    bool uf_set_button_subright(qint64 li_rightid, qint64 li_roleid, qint64 li_rightid_sub, bool lb_allow,
                                const QString &ls_caption);
    bool uf_GetRightValue();
    bool uf_ModifyInfo();
    // The flag to write, as StoredValues::flag gives it.
    bool Save_UserRoleActionSubRight(TransactionScope &tx, qint64 SubRightID, const QVariant &RightValueSet);

public slots:
    bool uf_OKClicked();

private:
    std::shared_ptr<MSSQL> m_ms;
    bool m_held = false;   // the last save met a row held by another operation
    StoredValues m_stored;  // the allow flags as loaded
};
