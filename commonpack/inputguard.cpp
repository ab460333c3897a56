#include "commonpack/inputguard.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

std::optional<qint64> &clockOverride()
{
    static std::optional<qint64> fixed;
    return fixed;
}

void clockMoved();

// An event taken now, to be delivered later.
struct Delayed {
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
};

// The window system's timestamps on InputClock. Their origin is the window
// system's own (X server time counts from the server's start and wraps after
// 2^32 ms): the offset between the two clocks is the smallest lag seen, the
// lag of a key delivered at once. A key that waited in the queue keeps its
// moment; a lag that grows beyond any wait (the server's clock started
// afresh) takes the lag anew.
class WindowSystemTime {
public:
    qint64 onInputClock(quint64 stamp, qint64 now)
    {
        const qint64 t = unwrapped(stamp);
        const qint64 lag = now - t;
        if (!m_offset || lag < *m_offset || lag - *m_offset > kLongestWaitMs)
            m_offset = lag;
        return t + *m_offset;
    }

private:
    static constexpr qint64 kLongestWaitMs = 60000;
    static constexpr qint64 kSpan32 = qint64(1) << 32;

    // A 32-bit time that went round counts on.
    qint64 unwrapped(quint64 stamp)
    {
        const qint64 raw = qint64(stamp & 0x7fffffffffffffffULL);
        if (m_seen && raw < kSpan32 && m_last < kSpan32) {
            if (m_last - raw > kSpan32 / 2) {   // went round
                m_epoch += kSpan32;
                m_last = raw;
                return raw + m_epoch;
            }
            if (raw - m_last > kSpan32 / 2)   // made before it went round, delivered after
                return raw + m_epoch - kSpan32;
        }
        m_seen = true;
        m_last = std::max(m_last, raw);
        return raw + m_epoch;
    }

    std::optional<qint64> m_offset;
    bool m_seen = false;
    qint64 m_last = 0;
    qint64 m_epoch = 0;
};

}  // namespace

qint64 InputClock::now()
{
    if (clockOverride())
        return *clockOverride();
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void InputClock::setOverride(qint64 ms)
{
    clockOverride() = ms;
    clockMoved();
}

void InputClock::clearOverride()
{
    clockOverride().reset();
}

qint64 InputClock::of(const QInputEvent &event)
{
    const qint64 delivered = now();
    if (event.timestamp() == 0)
        return delivered;
    static WindowSystemTime windowSystem;
    return windowSystem.onInputClock(event.timestamp(), delivered);
}

namespace {

using Teller = std::function<void(const BusyInputGuard::Dropped &)>;

}  // namespace

struct BusyInputGuard::Frame {
    QList<QPointer<QWidget>> windowsBefore;   // top-level windows when the work began
    bool draining = false;                     // the work is done: every input goes
    std::vector<Delayed> held;                 // releases of presses delivered before the work
    bool scan = false;                         // the work of a ScanEntry
    Teller tell;                               // its onDropped
};

namespace {

// The drain stops as soon as nothing is left to deliver; this only bounds it
// when events keep coming.
constexpr int kDrainLimitMs = 200;

const QString kScanNotice = QStringLiteral("本次扫描已忽略，请重新扫描！");
const QString kWindowScanNotice = QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！");
const QString kWindowEnterNotice = QStringLiteral("紧随扫描的回车键已忽略，请再按一次回车键！");

QString windowHeadNotice(const QString &head)
{
    return QStringLiteral("本次扫描已忽略（先到输入框的“%1”已撤回），请先处理本窗口，再重新扫描！").arg(head);
}

// Keyboard input: keys, the shortcuts they fire and what an input method
// composes.
bool isKeyInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool isUserInput(const QObject *target, const QEvent *event)
{
    if (isKeyInput(event))
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    case QEvent::Close:
        // The user closing a window through the window system. A close by
        // the program also reaches the platform window as a spontaneous
        // event, but the widget then gets a plain one.
        return event->spontaneous() && target->isWidgetType();
    default:
        return false;
    }
}

// What a key press is to the scan rules.
enum class Key {
    Code,       // a character of a code, as a scanner types it
    Enter,
    Modifier,   // types nothing by itself (a scanner's Shift before a capital, a clerk's Ctrl)
    Other,      // no scanner sends it: an arrow, Escape, Tab, Backspace
};

// The name of a key that edits a field or moves on from it, which the clerk
// misses when work drops it; empty for any other key.
QString editingKeyName(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Backspace:
        return QStringLiteral("退格键");
    case Qt::Key_Delete:
        return QStringLiteral("删除键");
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QStringLiteral("Tab键");
    default:
        return QString();
    }
}

Key kindOf(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Key::Enter;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return Key::Modifier;
    default:
        return !key->text().isEmpty() && key->text().front().isPrint() ? Key::Code : Key::Other;
    }
}

// The top-level window an event is aimed at: a widget's window, the widget
// window behind a platform window, or the window of the nearest widget
// owning the object (a shortcut, an action).
QWidget *windowOf(QObject *target)
{
    if (target->isWidgetType())
        return static_cast<QWidget *>(target)->window();
    if (target->isWindowType()) {
        const auto *platformWindow = static_cast<QWindow *>(target);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == platformWindow)
                return top;
        return nullptr;
    }
    for (QObject *o = target->parent(); o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget *>(o)->window();
    return nullptr;
}

bool among(const QList<QPointer<QWidget>> &windows, const QWidget *window)
{
    return window
        && std::any_of(windows.cbegin(), windows.cend(), [window](const QPointer<QWidget> &w) { return w == window; });
}

// The line edit that a key aimed at `widget` types into, if any.
QLineEdit *lineEditOf(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit;
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->lineEdit();
    return nullptr;
}

// Whether the keys at `earlier` and `later` are too far apart for one scan
// (a clock set back counts as a pause).
bool pauseBetween(qint64 earlier, qint64 later)
{
    return later < earlier || later - earlier > BusyInputGuard::kScanKeyGapMs;
}

// What a line edit held, to be put back.
struct FieldState {
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;

    static FieldState of(const QLineEdit *edit)
    {
        return {edit->text(), edit->cursorPosition(), edit->selectionStart(), int(edit->selectedText().size())};
    }
    void putBack(QLineEdit *edit) const
    {
        edit->setText(text);
        if (selectionStart >= 0 && selectionLength > 0)
            edit->setSelection(selectionStart, selectionLength);
        else
            edit->setCursorPosition(cursor);
    }
};

// Code keys that went through to a line edit at a scanner's pace: the head of
// a scan that work may still meet.
struct Typed {
    QPointer<QLineEdit> field;
    FieldState before;   // the field before the first of them
    QString text;
    qint64 lastAt = 0;
};

// The keys of one scan (or of typing) that met scan work, some of them
// dropped, while more of it may come.
struct Run {
    QPointer<QWidget> field;              // the widget its first key was aimed at
    std::optional<Typed> head;            // its keys that went through before the work
    QString headLeft;                     // the field's text as the head left it
    QString dropped;                      // characters dropped
    bool lostAny = false;                 // a key of it was dropped
    qint64 lastAt = 0;
    QPointer<QWidget> openedWindow;       // a window the work opened where keys of it went
    Teller tell;

    // A run that begins with a key dropped at `field`.
    static Run lost(QWidget *field, const QString &dropped, qint64 t, const Teller &tell)
    {
        Run r;
        r.field = field;
        r.dropped = dropped;
        r.lostAny = true;
        r.lastAt = t;
        r.tell = tell;
        return r;
    }
};

// What a window that scan work opened shows when it dropped a scan or a
// trailing Enter: a message box below its text, a window with a status bar
// there; another one beeps.
void tellAtWindow(QWidget *window, const QString &notice)
{
    if (!window)
        return;
    if (auto *box = qobject_cast<QMessageBox *>(window))
        box->setInformativeText(notice);
    else if (auto *bar = window->findChild<QStatusBar *>())
        bar->showMessage(notice);
    else
        QApplication::beep();
}

class InputSwallower : public QObject {
public:
    InputSwallower()
    {
        settle.setSingleShot(true);
        connect(&settle, &QTimer::timeout, this, [this] { settled(); });
        QCoreApplication::instance()->installEventFilter(this);
    }

    std::vector<BusyInputGuard::Frame *> frames;   // innermost last
    QTimer settle;   // looks at held keys and an open run once a pause may have ended them

    // The first guard of a piece of work began.
    void beginPeriod()
    {
        droppedKeys.clear();
        droppedButtons = {};
    }

    // The outermost frame of scan work, while it runs.
    const BusyInputGuard::Frame *scanFrame() const
    {
        for (const BusyInputGuard::Frame *f : frames)
            if (f->scan)
                return f;
        return nullptr;
    }

    void beginScanWork(BusyInputGuard::Frame &frame, const BusyInputGuard::ScanEntry &entry)
    {
        const bool first = !scanFrame();
        frame.scan = true;
        frame.tell = entry.onDropped;
        if (!first)
            return;
        const qint64 now = InputClock::now();
        // A scan under way in a line edit when work comes up on its own: what
        // of it reached the field is its head, should the rest meet the work.
        if (!run && typed && typed->field && !pauseBetween(typed->lastAt, now)) {
            Run r;
            r.field = typed->field.data();
            r.headLeft = typed->field->text();
            r.lastAt = typed->lastAt;
            r.tell = entry.onDropped;
            r.head = std::move(typed);
            run = std::move(r);
        }
        typed.reset();
        if (entry.startedByEnter) {
            enterOwed = true;
            enterFrom = owedSince = now;
        }
    }

    // The last frame of scan work ended. Returns what is to be told.
    std::vector<std::pair<BusyInputGuard::Dropped, Teller>> endScanWork()
    {
        // A scan under way when the work began, of which no key met the work,
        // goes on as it was.
        if (run && !run->lostAny) {
            typed = std::move(run->head);
            run.reset();
        }
        if (enterOwed)
            enterFrom = InputClock::now();
        held.clear();
        heldDown.clear();
        armSettle();
        return std::exchange(toTell, {});
    }

    void clockMoved()
    {
        if (run || !held.empty())
            settle.start(0);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event == replaying)
            return false;
        if (!frames.empty() && busy(watched, event))
            return true;
        return scanRules(watched, event);
    }

private:
    enum Verdict { Pass, Hold, Drop };

    QEvent *replaying = nullptr;   // a held key on its way
    // Presses that were dropped: their releases go with them.
    QSet<int> droppedKeys;
    Qt::MouseButtons droppedButtons;

    // The scan state.
    std::optional<Typed> typed;    // keys that went through, at a scanner's pace
    std::optional<Run> run;        // a scan (or typing) that met the work, still open
    std::vector<Delayed> held;     // keys held at an opened window, presses and releases in order
    QSet<int> heldDown;            // held presses whose releases are still to come
    bool enterOwed = false;        // a scan's trailing Enter may still come ...
    qint64 enterFrom = 0;          // ... within kTrailingEnterMs from then
    qint64 owedSince = 0;          // ... and not before this
    qint64 lastEnterAt = 0;        // the last Enter, when typed
    qint64 lastKeyAt = 0;          // the last key press, when typed
    std::vector<std::pair<BusyInputGuard::Dropped, Teller>> toTell;   // once the scan work is done

    bool busy(QObject *watched, QEvent *event)
    {
        if (!isUserInput(watched, event))
            return false;
        BusyInputGuard::Frame &frame = *frames.back();
        if (!frame.draining && !among(frame.windowsBefore, windowOf(watched)))
            return false;   // a window the work opened: a question, a pick list, a box
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<const QKeyEvent *>(event);
            droppedKeys.insert(key->key());
            if (scanFrame() && event->spontaneous())
                metTheWork(watched, key);
            break;
        }
        case QEvent::KeyRelease:
            if (!droppedKeys.remove(static_cast<const QKeyEvent *>(event)->key()))
                frame.held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            droppedButtons |= static_cast<const QMouseEvent *>(event)->button();
            break;
        case QEvent::MouseButtonRelease: {
            const Qt::MouseButton button = static_cast<const QMouseEvent *>(event)->button();
            if (droppedButtons & button)
                droppedButtons &= ~Qt::MouseButtons(button);
            else
                frame.held.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
            break;
        }
        default:
            break;
        }
        // Taken: an accepted shortcut override keeps the key from firing a
        // shortcut; a refused close leaves the window open.
        if (event->type() == QEvent::Close)
            event->ignore();
        else
            event->accept();
        return true;
    }

    // A key press that met scan work at a window it began with: dropped in
    // any case, and weighed.
    void metTheWork(QObject *watched, const QKeyEvent *key)
    {
        const Key kind = kindOf(key);
        const qint64 t = InputClock::of(*key);
        endRunAfterPause(t);
        const bool alone = pauseBetween(std::exchange(lastKeyAt, t), t);
        if (run) {
            takeIntoRun(kind, key, t, nullptr);
            return;
        }
        const QWidget *window = windowOf(watched);
        QWidget *field = window ? window->focusWidget() : nullptr;
        if (kind == Key::Code) {
            run = Run::lost(field, key->text(), t, scanFrame()->tell);
        } else if (const QString name = editingKeyName(key); alone && !name.isEmpty()) {
            // Typed by hand: dropped alone, and told.
            BusyInputGuard::Dropped dropped;
            dropped.arrived = name;
            dropped.scan = false;
            dropped.field = field;
            toTell.emplace_back(std::move(dropped), scanFrame()->tell);
        } else if (kind == Key::Enter) {
            // A scanner's second Enter, right after the one that started the work.
            if (enterOwed && !pauseBetween(lastEnterAt, t))
                enterOwed = false;
            lastEnterAt = t;
        }
    }

    // At a window that scan work opened, or at any window outside scan work.
    bool scanRules(QObject *watched, QEvent *event)
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress) {
            deliverHeld();
            clicked();
            return false;
        }
        // The window system's event reaches the platform window first; the
        // widget it is handed on to decides. A key goes to the window's focus
        // widget and then up to its parents while they ignore it: it is
        // weighed where it arrives.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous()
            || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (type == QEvent::KeyRelease) {
            if (heldDown.remove(key->key())) {   // it goes as its press went
                hold(widget, key);
                return true;
            }
            if (!droppedKeys.remove(key->key()))
                return false;
            event->accept();
            return true;
        }
        QWidget *window = widget->window();
        QWidget *focus = window->focusWidget();
        if (widget != (focus ? focus : window))
            return false;
        const BusyInputGuard::Frame *work = scanFrame();
        switch (weigh(widget, key, work && !among(work->windowsBefore, window) ? window : nullptr)) {
        case Pass:
            deliverHeld();
            return false;
        case Hold:
            armSettle();
            return true;
        case Drop:
            droppedKeys.insert(key->key());
            break;
        }
        event->accept();
        return true;
    }

    // `opened`: the window of the key, where scan work that runs opened it.
    Verdict weigh(QWidget *widget, const QKeyEvent *key, QWidget *opened)
    {
        const Key kind = kindOf(key);
        const qint64 t = InputClock::of(*key);
        endRunAfterPause(t);
        if (!held.empty() && pauseBetween(lastKeyAt, t))
            deliverHeld();   // the held keys were the clerk's
        lastKeyAt = t;
        if (run) {   // the rest of a scan that met the work
            takeIntoRun(kind, key, t, opened);
            return Drop;
        }
        if (kind == Key::Enter && owesEnter(t)) {   // a scan's trailing Enter
            const bool scannersPace = !pauseBetween(lastEnterAt, t);
            enterOwed = false;
            lastEnterAt = t;
            if (opened && !scannersPace)
                tellAtWindow(opened, kWindowEnterNotice);
            return Drop;
        }
        enterOwed = false;
        if (kind == Key::Enter)
            lastEnterAt = t;
        if (!opened) {
            typedThrough(widget, kind, key, t);
            return Pass;
        }
        // At an opened window a code's characters wait, with the modifiers
        // among them, until a pause or an Enter shows what they are. A lone
        // Enter or modifier and a key that no scanner sends are the clerk's.
        if (kind == Key::Code || (kind == Key::Modifier && !held.empty())) {
            heldDown.insert(key->key());
            hold(widget, key);
            return Hold;
        }
        if (kind != Key::Enter || held.empty()) {
            typedThrough(widget, kind, key, t);
            return Pass;
        }
        // A code at a scanner's pace, ending in Enter.
        QString code;
        for (const Delayed &k : std::exchange(held, {}))
            if (k.event->type() == QEvent::KeyPress)
                code += static_cast<const QKeyEvent *>(k.event.get())->text();
        droppedKeys.unite(std::exchange(heldDown, {}));
        run = Run::lost(widget, code, t, scanFrame()->tell);
        run->openedWindow = opened;
        finishRun(true);
        owe(t);
        return Drop;
    }

    // A key that belongs to the open run: dropped with it.
    void takeIntoRun(Key kind, const QKeyEvent *key, qint64 t, QWidget *opened)
    {
        run->lastAt = t;
        run->lostAny = true;
        if (opened)
            run->openedWindow = opened;
        if (kind == Key::Code) {
            run->dropped += key->text();
        } else if (kind == Key::Enter) {
            finishRun(true);
            owe(t);
        }
    }

    void endRunAfterPause(qint64 t)
    {
        if (run && pauseBetween(run->lastAt, t))
            finishRun(false);
    }

    // The open run is over: by its Enter, or by a pause or a click. Keys at a
    // scanner's pace were a scan, a lone key was typed by hand.
    void finishRun(bool byEnter)
    {
        Run r = std::move(*run);
        run.reset();
        if (!r.lostAny)
            return;
        const QString head = r.head ? r.head->text : QString();
        BusyInputGuard::Dropped dropped;
        dropped.arrived = head + r.dropped;
        // Two characters or more came at a scanner's pace.
        dropped.scan = byEnter || dropped.arrived.toUcs4().size() >= 2;
        dropped.field = r.field;
        bool headTakenBack = false;
        if (dropped.scan && r.head && r.head->field && r.head->field->text() == r.headLeft) {
            r.head->before.putBack(r.head->field);
            headTakenBack = true;
        }
        if (dropped.scan && r.openedWindow && r.openedWindow->isVisible())
            tellAtWindow(r.openedWindow, headTakenBack ? windowHeadNotice(head) : kWindowScanNotice);
        if (scanFrame())
            toTell.emplace_back(std::move(dropped), std::move(r.tell));
        else if (r.tell)
            r.tell(dropped);
    }

    void owe(qint64 t)
    {
        enterOwed = true;
        enterFrom = owedSince = lastEnterAt = t;
    }

    bool owesEnter(qint64 t) const
    {
        return enterOwed && t >= owedSince && t - enterFrom <= BusyInputGuard::kTrailingEnterMs;
    }

    void clicked()
    {
        if (run)
            finishRun(false);
        typed.reset();
        enterOwed = false;
    }

    // A key press that went through: code keys at a scanner's pace into one
    // line edit may be the head of a scan.
    void typedThrough(QWidget *widget, Key kind, const QKeyEvent *key, qint64 t)
    {
        if (kind == Key::Modifier)
            return;
        QLineEdit *edit = kind == Key::Code ? lineEditOf(widget) : nullptr;
        if (!edit) {
            typed.reset();
            return;
        }
        if (typed && typed->field == edit && !pauseBetween(typed->lastAt, t)) {
            typed->text += key->text();
            typed->lastAt = t;
            return;
        }
        typed = Typed{edit, FieldState::of(edit), key->text(), t};
    }

    void hold(QWidget *target, const QKeyEvent *key)
    {
        held.push_back({target, std::unique_ptr<QEvent>(key->clone())});
    }

    // The held keys are the clerk's: delivered in the order they came.
    void deliverHeld()
    {
        heldDown.clear();
        if (held.empty())
            return;
        typed.reset();
        for (const Delayed &k : std::exchange(held, {})) {
            if (!k.target)
                continue;
            QEvent *const outer = std::exchange(replaying, k.event.get());
            QCoreApplication::sendEvent(k.target, k.event.get());
            replaying = outer;
        }
        armSettle();
    }

    // Looks again once the pause after the last key may have ended the held
    // keys or the open run.
    void armSettle()
    {
        if (!run && held.empty()) {
            settle.stop();
            return;
        }
        const qint64 last = run ? run->lastAt : lastKeyAt;
        const qint64 due = last + BusyInputGuard::kScanKeyGapMs + 1 - InputClock::now();
        settle.start(int(std::clamp<qint64>(due, 0, BusyInputGuard::kScanKeyGapMs + 1)));
    }

    void settled()
    {
        // Keys that waited in the queue while the GUI thread was busy were
        // typed before this moment: they are weighed first.
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        const qint64 now = InputClock::now();
        if (run && pauseBetween(run->lastAt, now))
            finishRun(false);
        if (!held.empty() && pauseBetween(lastKeyAt, now))
            deliverHeld();
        armSettle();
    }
};

InputSwallower *&swallowerSlot()
{
    static InputSwallower *s = nullptr;
    return s;
}

// The swallower watches every key from the start: a scan under way when work
// comes up is known by the keys that went before it.
InputSwallower *swallower()
{
    InputSwallower *&s = swallowerSlot();
    if (!s) {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        s = new InputSwallower;
    }
    return s;
}

void watchFromTheStart()
{
    swallower();
}

void clockMoved()
{
    if (InputSwallower *s = swallowerSlot())
        s->clockMoved();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watchFromTheStart)

QString BusyInputGuard::Dropped::notice() const
{
    return scan ? kScanNotice : QStringLiteral("处理中键入的“%1”已忽略，请重新输入！").arg(arrived);
}

BusyInputGuard::ScanEntry BusyInputGuard::ScanEntry::toldOn(QLabel *messageLine)
{
    const QPointer<QLabel> line(messageLine);
    return {[line](const Dropped &dropped) {
        const QString notice = dropped.notice();
        if (line && !line->text().endsWith(notice))
            line->setText(line->text() + notice);
    }};
}

BusyInputGuard::BusyInputGuard()
{
    begin(std::nullopt);
}

BusyInputGuard::BusyInputGuard(ScanEntry scan)
{
    begin(std::move(scan));
}

void BusyInputGuard::begin(std::optional<ScanEntry> scan)
{
    InputSwallower *s = swallower();
    if (!s || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    m_frame = new Frame;
    for (QWidget *w : QApplication::topLevelWidgets())
        m_frame->windowsBefore << w;
    if (s->frames.empty())
        s->beginPeriod();
    if (scan)
        s->beginScanWork(*m_frame, *scan);
    s->frames.push_back(m_frame);
}

BusyInputGuard::~BusyInputGuard()
{
    if (!m_frame)
        return;
    if (!QCoreApplication::instance()) {   // the program is ending
        delete m_frame;
        return;
    }
    // What arrived while the work ran is delivered now, to be swallowed:
    // the posted events first (a nested event loop does not always reach
    // those posted before it started), then what the window system queued.
    // Timers and sockets wait for the event loop, as they would have without
    // the drain.
    m_frame->draining = true;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers,
                                    kDrainLimitMs);
    InputSwallower &s = *swallowerSlot();
    s.frames.erase(std::remove(s.frames.begin(), s.frames.end(), m_frame), s.frames.end());
    std::vector<std::pair<Dropped, Teller>> told;
    if (m_frame->scan && !s.scanFrame())
        told = s.endScanWork();
    // The releases go through the queue, after the press that may still be
    // on its way to its widget (work started from a focus change).
    for (Delayed &h : m_frame->held)
        if (h.target)
            QCoreApplication::postEvent(h.target, h.event.release());
    delete m_frame;
    for (const auto &[dropped, tell] : told)
        if (tell)
            tell(dropped);
}

bool BusyInputGuard::active()
{
    return swallowerSlot() && !swallowerSlot()->frames.empty();
}
