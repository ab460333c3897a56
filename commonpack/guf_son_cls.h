#pragma once
// The notice box msgBox and the question box used for every question, each with
// a seam through which tests record and answer them without a display.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

struct MsgBoxRecord {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonCaptions;                  // captions of the box's buttons, in order
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// The notice box: built, shown application-modally and discarded inside its
// constructor; it gives no answer back.
class msgBox : public QMessageBox {
    Q_OBJECT
public:
    msgBox(const QString &title, const QString &text,
           QMessageBox::StandardButtons buttonlist = QMessageBox::Ok,
           QMessageBox::StandardButton defaultbutton = QMessageBox::Ok,
           QMessageBox::Icon icon = QMessageBox::Information);

    // Chinese caption of a standard button (empty for those that keep Qt's own).
    static QString buttonCaption(QMessageBox::StandardButton button);
    // Gives each standard button of box its Chinese caption.
    static void applyCaptions(QMessageBox *box);

    // Test seam: while a recorder is set, boxes are recorded instead of shown
    // (the box is still fully built, so its captions are real).
    using Recorder = std::function<void(const MsgBoxRecord &)>;
    static void setRecorder(Recorder recorder);
    static void clearRecorder();
};

// A question: a message box built in place, run modally, returning the pressed
// button (NoButton when it was closed without one). Yes/No read "是"/"否",
// Ok/Cancel "确定"/"取消". themefile is the style sheet applied to the box; an
// empty text leaves Qt's default look.
QMessageBox::StandardButton askQuestion(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        QMessageBox::Icon icon = QMessageBox::Question,
                                        const QString &themefile = QStringLiteral(":/resqss/themes/style01_light.qss"));

// Test seam for questions: while set, the answerer is called instead of showing
// the box and its answer is returned.
using QuestionAnswerer = std::function<QMessageBox::StandardButton(const MsgBoxRecord &)>;
void setQuestionAnswerer(QuestionAnswerer answerer);
void clearQuestionAnswerer();
