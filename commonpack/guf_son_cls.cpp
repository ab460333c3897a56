/*
 * Builds Qt message boxes with Chinese button captions and a spacer as wide as the title bar. It
 * then either shows each box modally or hands a MsgBoxRecord of the finished box to a test hook.
 * Notices (msgBox) are shown from inside the constructor and return nothing; askQuestion returns
 * the pressed standard button. The recorder and the answerer live in function-local statics, so
 * every box shares them until they are cleared. A box is fully styled and captioned before a hook
 * sees it.
 */
#include "commonpack/guf_son_cls.h"

#include "commonpack/guf_def.h"
#include "commonpack/titlebar.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>

#include <utility>

namespace {

msgBox::Recorder &recorderSlot() {
    // An empty std::function means boxes are shown; setRecorder fills it and clearRecorder empties
    // it again.
    static msgBox::Recorder recorder;
    return recorder;
}

QuestionAnswerer &answererSlot() {
    static QuestionAnswerer answerer;
    return answerer;
}

// The record captures what the box would show, after the captions were applied; defaultButton
// stays NoButton when the box has no default.
MsgBoxRecord recordOf(QMessageBox *box) {
    MsgBoxRecord rec;
    rec.title = box->windowTitle();
    rec.text = box->text();
    rec.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        rec.buttonCaptions.append(b->text());
    if (QPushButton *def = box->defaultButton())
        rec.defaultButton = box->standardButton(def);
    return rec;
}

// A box sizes itself to its title as Qt writes it, not as the window system
// shows it with the program's name after it: a row of the box's own width
// keeps the whole title readable ("错误 — Varnek图书馆自动化管理系统").
void fitTitle(QMessageBox *box) {
    // Only a QGridLayout gets the extra row; any other layout leaves the box as it is.
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid)
        return;
    const QMargins m = grid->contentsMargins();
    // For example, a title bar 420 wide with left and right margins of 11 gives a spacer 398 wide.
    const int width = titleBarWidth(box) - m.left() - m.right();
    // The spacer sits in a new last row spanning every column, so the grid grows to at least that
    // width without gaining height.
    if (width > 0)
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

msgBox::msgBox(const QString &title, const QString &text, QMessageBox::StandardButtons buttonlist,
               QMessageBox::StandardButton defaultbutton, QMessageBox::Icon icon)
    : QMessageBox(nullptr) {
    guf_function::set_Qss_UI(this);
    setWindowModality(Qt::ApplicationModal);
    setIcon(icon);
    setWindowTitle(title);
    setText(text);
    setStandardButtons(buttonlist);
    setDefaultButton(defaultbutton);
    // Captions are applied after setStandardButtons, because the buttons exist only from then on.
    applyCaptions(this);
    fitTitle(this);

    // While a recorder is set, the box is recorded and never shown.
    if (recorderSlot()) {
        recorderSlot()(recordOf(this));
        return;
    }
    // exec blocks in a local event loop until the box closes, so the constructor does not return
    // until then.
    exec();
}

QString msgBox::buttonCaption(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok: return QStringLiteral("确定");
    case QMessageBox::Yes: return QStringLiteral("是");
    case QMessageBox::No: return QStringLiteral("否");
    case QMessageBox::Cancel: return QStringLiteral("取消");
    case QMessageBox::Retry: return QStringLiteral("重试");
    case QMessageBox::Ignore: return QStringLiteral("忽略");
    case QMessageBox::Abort: return QStringLiteral("中止");
    case QMessageBox::Close: return QStringLiteral("关闭");
    case QMessageBox::Help: return QStringLiteral("帮助");
    case QMessageBox::Save: return QStringLiteral("保存");
    case QMessageBox::Apply: return QStringLiteral("应用");
    case QMessageBox::RestoreDefaults: return QStringLiteral("恢复默认");
    case QMessageBox::SaveAll: return QStringLiteral("保存全部");
    case QMessageBox::Discard: return QStringLiteral("丢弃");
    default: return QString(); // Open, Reset, YesToAll, NoToAll keep Qt's captions
    }
}

void msgBox::applyCaptions(QMessageBox *box) {
    if (!box)
        return;
    for (QAbstractButton *b : box->buttons()) {
        const QString caption = buttonCaption(box->standardButton(b));
        // An empty caption keeps Qt's own text, so buttons without a Chinese caption are not
        // blanked.
        if (!caption.isEmpty())
            b->setText(caption);
    }
}

void msgBox::setRecorder(Recorder recorder) { recorderSlot() = std::move(recorder); }

void msgBox::clearRecorder() { recorderSlot() = nullptr; }

QMessageBox::StandardButton askQuestion(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        QMessageBox::Icon icon, const QString &themefile) {
    QMessageBox box(parent);
    // An empty themefile skips styling and leaves Qt's default look.
    if (!themefile.isEmpty())
        guf_function::set_Qss_UI(&box, themefile);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    box.setStandardButtons(buttons);
    box.setDefaultButton(defaultButton);
    msgBox::applyCaptions(&box);
    fitTitle(&box);

    // The answerer's result is returned as it is, and the box is never run.
    if (answererSlot())
        return answererSlot()(recordOf(&box));

    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    // When no button was clicked, the result is NoButton.
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

void setQuestionAnswerer(QuestionAnswerer answerer) { answererSlot() = std::move(answerer); }

void clearQuestionAnswerer() { answererSlot() = nullptr; }
