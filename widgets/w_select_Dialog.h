#pragma once
// The pick-one-row dialog over rows supplied by the caller, with
// filter-as-you-type. The caller runs it modally and reads ret_keywordID
// (column 0 of the confirmed row; null when none was confirmed).
#include "commonpack/dbclient.h"
#include "ui_w_select_Dialog.h"

#include <QDialog>
#include <QStringList>
#include <QVariant>
#include <optional>

class QStatusBar;

class w_select_Dialog : public QDialog {
    Q_OBJECT
public:
    // parent must be given (it is not made the window's parent); without it
    // only the form is built. li_MoreFunction given: the extra button is shown
    // (1 runs the collection-classification settings dialog through mainParent,
    // a w_MainContext). li_MoreReturn 2: ret_keywordID2 gets column 1 too.
    w_select_Dialog(const QStringList &columns, const DbRows &data, QWidget *parent,
                    const QStringList &filterColumns, const QString &ls_Title = QString(),
                    QWidget *mainParent = nullptr, std::optional<int> li_MoreFunction = std::nullopt,
                    std::optional<int> li_MoreReturn = std::nullopt);

    // The text a cell shows for a value under the given header.
    static QString cellText(const QString &header, const QVariant &value);
    static bool isHiddenColumn(const QString &header);

    Ui_w_select_Dialog ui;
    QVariant ret_keywordID;
    QVariant ret_keywordID2;
    bool modified = false;
    QStatusBar *statusBar = nullptr;

public slots:
    void uf_confirm();
    void uf_filtet_textChanged(const QString &curr_text);
    void on_pushButton_MoreFunction_clicked();
    void uf_setButtonText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollToPreviousVisibleRow();
    void scrollToNextVisibleRow();

    QStringList m_columns;
    QStringList m_filterColumns;
    QWidget *m_mainParent = nullptr;
    std::optional<int> m_moreFunction;
    std::optional<int> m_moreReturn;
};
