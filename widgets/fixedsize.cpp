/*
 * Attaches to a window an event filter, owned as its child, that on every Show of that window
 * grows a fixed size to what the layout and the title bar need, capped by the screen's free area.
 * Looking up the fitter's own type keeps a second call from adding a second filter.
 */
#include "widgets/fixedsize.h"

#include "commonpack/titlebar.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace {

// Q_OBJECT gives the fitter a type of its own, by which findChild tells it
// from the window's other children.
class FixedSizeFitter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched == parent())
            fit(static_cast<QWidget *>(watched));
        // Returning false lets the Show go on to the window.
        return false;
    }

private:
    static void fit(QWidget *w) {
        // Only a top-level window with a layout and equal minimum and maximum sizes counts as
        // fixed; any other is left alone.
        if (!w->isWindow() || !w->layout() || w->minimumSize() != w->maximumSize())
            return;
        QLayout *layout = w->layout();
        layout->activate();
        QSize want = layout->totalMinimumSize();
        want.setWidth(qMax(want.width(), titleBarWidth(w)));
        if (layout->hasHeightForWidth())
            want.setHeight(qMax(want.height(), layout->totalHeightForWidth(qMax(want.width(), w->width()))));
        if (QScreen *screen = w->screen())
            want = want.boundedTo(screen->availableGeometry().size());
        // expandedTo keeps the given size as a floor, so the window only grows.
        const QSize need = w->size().expandedTo(want);
        if (need != w->size())
            w->setFixedSize(need);
    }
};

}  // namespace

void fitFixedSizeWhenShown(QWidget *window) {
    if (!window || window->findChild<FixedSizeFitter *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    window->installEventFilter(new FixedSizeFitter(window));
}

#include "fixedsize.moc"
