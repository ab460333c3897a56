#pragma once
// The next modal window of a type, handed to the test from inside its own
// event loop once it shows. A zero timer set before the action that opens it
// can come too early: when the action's database work turns slow, the wait
// behind the busy notice delivers posted events before the window is up.
//
//   vktest::NextModal<w_input_DCGL_Dialog> answer([](w_input_DCGL_Dialog *d) { d->reject(); });
//   QTest::mouseClick(page.ui.pushButton_new, Qt::LeftButton);
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace vktest {

template <typename D>
class NextModal : public QObject {
public:
    explicit NextModal(std::function<void(D *)> fn) : m_fn(std::move(fn)) { qApp->installEventFilter(this); }
    ~NextModal() override { qApp->removeEventFilter(this); }

    // Whether a D came up and was handed on.
    bool seen() const { return m_seen; }

    // Made with new: the watch deletes itself once it has handed the window on.
    static void once(std::function<void(D *)> fn)
    {
        auto *watch = new NextModal(std::move(fn));
        watch->m_deleteWhenRun = true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_shown || event->type() != QEvent::Show)
            return false;
        auto *window = qobject_cast<D *>(watched);
        if (!window || !window->isWindow() || !window->isModal())
            return false;
        m_shown = true;
        const QPointer<D> shown(window);
        // Posted now, delivered by the window's own event loop; a window that
        // ended itself first (a deferred close) is not handed on.
        QTimer::singleShot(0, this, [this, shown] {
            if (shown && shown->isVisible()) {
                m_seen = true;
                m_fn(shown);
            }
            if (m_deleteWhenRun)
                deleteLater();
        });
        return false;
    }

private:
    std::function<void(D *)> m_fn;
    bool m_shown = false;
    bool m_seen = false;
    bool m_deleteWhenRun = false;
};

}  // namespace vktest
