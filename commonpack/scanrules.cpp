#include "commonpack/scanrules.h"

#include "commonpack/keyfold.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QScopeGuard>
#include <QWidget>
#include <algorithm>

namespace {

constexpr qint64 kGapMs = BusyInputGuard::kScanKeyGapMs;

const QString kWindowScanNotice = QStringLiteral("本次扫描已忽略，请先处理本窗口，再重新扫描！");
const QString kWindowEnterNotice = QStringLiteral("紧随扫描的回车键已忽略，请再按一次回车键！");

QString windowHeadNotice(const QString &head)
{
    return QStringLiteral("本次扫描已忽略（先到输入框的“%1”已撤回），请先处理本窗口，再重新扫描！")
        .arg(visibleKeyText(head));
}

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

// The line edit that a key aimed at `widget` types into, if any.
QLineEdit *lineEditOf(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit;
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->lineEdit();
    return nullptr;
}

// Whether the keys at `a` and `b` are too far apart for one scan. Either may
// be the earlier: a key whose stamp is a little behind the one before it is
// still of the same scan, and a clock set back is a pause.
bool pauseBetween(qint64 a, qint64 b)
{
    return std::abs(b - a) > kGapMs;
}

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

}  // namespace

// What a key press is to the scan rules.
enum class ScanRules::Key {
    Code,       // a character of a code, as a scanner types it
    Enter,
    Modifier,   // types nothing by itself (a scanner's Shift before a capital, a clerk's Ctrl)
    Other,      // no scanner sends it: an arrow, Escape, Tab, Backspace
};

namespace {

ScanRules::Key kindOf(const QKeyEvent *key)
{
    using Key = ScanRules::Key;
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
    default: {
        // The first character typed, also one outside the BMP (two UTF-16 units).
        const QList<uint> typed = key->text().toUcs4();
        return !typed.isEmpty() && QChar::isPrint(char32_t(typed.front())) ? Key::Code : Key::Other;
    }
    }
}

}  // namespace

ScanRules::FieldState ScanRules::FieldState::of(const QLineEdit *edit)
{
    return {edit->text(), edit->cursorPosition(), edit->selectionStart(), int(edit->selectedText().size())};
}

void ScanRules::FieldState::putBack(QLineEdit *edit) const
{
    edit->setText(text);
    if (selectionStart >= 0 && selectionLength > 0)
        edit->setSelection(selectionStart, selectionLength);
    else
        edit->setCursorPosition(cursor);
}

ScanRules::ScanRules(QSet<int> &droppedKeys) : m_droppedKeys(droppedKeys)
{
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, [this] { settled(); });
}

void ScanRules::workBegan(const BusyInputGuard::ScanEntry &entry, const QList<QPointer<QWidget>> &windowsBefore)
{
    m_work = Work{entry.onDropped, windowsBefore};
    const qint64 now = InputClock::now();
    // Code keys that reached a line edit before the work: should the next key
    // come at a scanner's pace after them, they were the head of a scan that
    // meets the work.
    if (!m_run && m_typed && m_typed->field) {
        Run r;
        r.field = m_typed->field.data();
        r.headLeft = m_typed->field->text();
        r.firstAt = m_typed->firstAt;
        r.lastAt = m_typed->lastAt;
        r.tell = entry.onDropped;
        r.head = std::move(m_typed);
        m_run = std::move(r);
    }
    // A scan lost behind a window before the work, still open, is told as
    // the work tells.
    if (m_run && !m_run->tell)
        m_run->tell = entry.onDropped;
    m_typed.reset();
    if (entry.startedByEnter) {
        // From the Enter that started the work, when it is known: the GUI
        // thread may have come to it late.
        m_enterOwed = true;
        m_enterFrom = m_owedSince = m_passedEnter ? std::min(*m_passedEnter, now) : now;
    }
}

void ScanRules::windowShown(QWidget *window)
{
    if (m_work && window->isWindow() && !isAmong(m_work->windowsBefore, window)) {
        m_windowShownAt = InputClock::now();
        m_noKeySinceShown = true;
    }
}

void ScanRules::openedByTheWork(QWidget *window)
{
    if (m_work)
        m_work->windowsBefore.removeAll(window);
}

// Whether a key typed at `t` is the first since a window that the scan work
// opened appeared, while it was taking the focus or just after.
bool ScanRules::takingFocus(qint64 t) const
{
    return m_noKeySinceShown && m_windowShownAt && t - *m_windowShownAt >= -kGapMs
           && t - *m_windowShownAt <= BusyInputGuard::kTrailingEnterMs;
}

ScanRules::Told ScanRules::workEnded()
{
    m_windowShownAt.reset();
    m_noKeySinceShown = false;
    // A scan under way when the work began, of which no key met the work,
    // goes on as it was.
    if (m_run && !m_run->lostAny) {
        m_typed = std::move(m_run->head);
        m_run.reset();
    }
    if (m_enterOwed)
        m_enterFrom = InputClock::now();
    m_held.clear();
    m_heldDown.clear();
    m_work.reset();
    armSettle();
    Told told = std::exchange(m_toTell, {});
    if (!m_run && m_handKeys) {
        auto hand = *std::exchange(m_handKeys, std::nullopt);
        if (!hand.second)
            hand.second = tellerFor(hand.first.field);
        told.push_back(std::move(hand));
    }
    return told;
}

void ScanRules::clockMoved()
{
    if (m_run || !m_held.empty())
        m_settle.start(0);
}

void ScanRules::metTheWork(QWidget *window, const QKeyEvent *key, QWidget *opened)
{
    const Key kind = kindOf(key);
    const qint64 t = InputClock::of(*key);
    m_lastDeliveredAt = InputClock::now();
    m_passedEnter.reset();
    endRunAfterPause(t);
    const bool alone = pauseBetween(std::exchange(m_lastKeyAt, t), t);
    m_noKeySinceShown = false;
    if (m_run) {
        takeIntoRun(kind, key, t, opened);
        armSettle();
        return;
    }
    QWidget *field = window ? window->focusWidget() : nullptr;
    if (kind == Key::Code) {
        m_run = lostRun(field, key->text(), t, opened);
        armSettle();
    } else if (const QString name = editingKeyName(key); alone && !name.isEmpty()) {
        noteHandKey(name, field, t, m_work->tell);   // typed by hand: dropped alone, and told
    } else if (kind == Key::Enter) {
        // A scanner's second Enter, right after the one that started the work.
        if (m_enterOwed && !pauseBetween(m_lastEnterAt, t))
            m_enterOwed = false;
        m_lastEnterAt = t;
    }
}

bool ScanRules::takesRelease(QWidget *widget, const QKeyEvent *key)
{
    if (m_heldDown.remove(key->key())) {   // it goes as its press went
        hold(widget, key);
        return true;
    }
    return false;
}

ScanRules::Verdict ScanRules::weigh(QWidget *widget, const QKeyEvent *key)
{
    QWidget *window = widget->window();
    // The key's window, where scan work that runs opened it.
    QWidget *opened = m_work && !isAmong(m_work->windowsBefore, window) ? window : nullptr;
    const Key kind = kindOf(key);
    const qint64 t = InputClock::of(*key);
    m_lastDeliveredAt = InputClock::now();
    m_passedEnter.reset();
    endRunAfterPause(t);
    if (!m_held.empty() && pauseBetween(m_lastKeyAt, t))
        deliverHeld();   // the held keys were the clerk's
    m_lastKeyAt = t;
    const auto weighed = qScopeGuard([this] { m_noKeySinceShown = false; });
    const auto pass = [&] {
        deliverHeld();
        if (kind == Key::Enter)
            m_passedEnter = t;
        return Pass;
    };
    const auto drop = [&] {
        m_droppedKeys.insert(key->key());
        return Drop;
    };
    if (m_run) {   // the rest of a scan that met the work
        takeIntoRun(kind, key, t, opened);
        armSettle();
        return drop();
    }
    if (kind == Key::Enter && owesEnter(t)) {   // a scan's trailing Enter
        const bool scannersPace = !pauseBetween(m_lastEnterAt, t);
        m_enterOwed = false;
        m_lastEnterAt = t;
        if (opened && !scannersPace)
            tellAtWindow(opened, kWindowEnterNotice);
        return drop();
    }
    m_enterOwed = false;
    if (kind == Key::Enter)
        m_lastEnterAt = t;
    if (!opened) {
        typedThrough(widget, kind, key, t);
        return pass();
    }
    // At an opened window a code's characters wait, with the modifiers
    // among them, until a pause or an Enter shows what they are. A lone
    // Enter or modifier and a key that no scanner sends are the clerk's.
    if (kind == Key::Code || (kind == Key::Modifier && !m_held.empty())) {
        m_heldDown.insert(key->key());
        hold(widget, key, t);
        armSettle();
        return Hold;
    }
    if (kind == Key::Enter && m_held.empty() && takingFocus(t)) {
        // The Enter of a scan whose characters went to the window behind.
        tellAtWindow(opened, kWindowEnterNotice);
        owe(t);
        return drop();
    }
    if (kind != Key::Enter || m_held.empty()) {
        typedThrough(widget, kind, key, t);
        return pass();
    }
    // A code at a scanner's pace, ending in Enter.
    QString code;
    qint64 firstAt = t;
    for (const DelayedEvent &k : std::exchange(m_held, {}))
        if (k.event->type() == QEvent::KeyPress) {
            if (code.isEmpty())
                firstAt = k.typedAt;
            code += static_cast<const QKeyEvent *>(k.event.get())->text();
        }
    m_droppedKeys.unite(std::exchange(m_heldDown, {}));
    m_run = lostRun(widget, code, firstAt);
    m_run->lastAt = t;
    m_run->openedWindow = opened;
    m_run->atWindow = true;
    finishRun(true);
    owe(t);
    return drop();
}

void ScanRules::addTeller(QWidget *scope, Teller tell, bool dayLog)
{
    m_tellers.erase(std::remove_if(m_tellers.begin(), m_tellers.end(),
                                   [scope](const ScopeTeller &t) { return !t.scope || t.scope == scope; }),
                    m_tellers.end());
    m_tellers.push_back({scope, std::move(tell), dayLog});
}

ScanRules::Teller ScanRules::tellerFor(QWidget *field)
{
    m_tellers.erase(std::remove_if(m_tellers.begin(), m_tellers.end(), [](const ScopeTeller &t) { return !t.scope; }),
                    m_tellers.end());
    for (QWidget *w = field; w; w = w->parentWidget())
        for (const ScopeTeller &t : m_tellers)
            if (t.scope == w)
                return t.tell;
    for (auto t = m_tellers.rbegin(); t != m_tellers.rend(); ++t)
        if (t->dayLog)
            return t->tell;
    return [](const BusyInputGuard::Dropped &) { QApplication::beep(); };
}

ScanRules::Run ScanRules::lostRun(QWidget *field, const QString &dropped, qint64 t, QWidget *opened)
{
    Run r;
    r.field = field;
    r.dropped = dropped;
    r.lostAny = true;
    r.firstAt = r.lastAt = t;
    r.openedWindow = opened;
    r.atWindow = opened != nullptr;
    r.tell = m_work ? m_work->tell : Teller();
    return r;
}

void ScanRules::lostBehind(QWidget *window, QWidget *blocker, const QKeyEvent *key)
{
    if (m_work) {
        metTheWork(window, key, blocker && !isAmong(m_work->windowsBefore, blocker) ? blocker : nullptr);
        return;
    }
    const Key kind = kindOf(key);
    const qint64 t = InputClock::of(*key);
    m_lastDeliveredAt = InputClock::now();
    m_passedEnter.reset();
    endRunAfterPause(t);
    const bool paced = !pauseBetween(std::exchange(m_lastKeyAt, t), t);
    if (m_run) {
        takeIntoRun(kind, key, t, blocker);
        armSettle();
        return;
    }
    if (kind != Key::Code && kind != Key::Enter)
        return;
    // A scan begins here, or goes on from its head in a field.
    const bool fromHead = m_typed && m_typed->field && paced && !pauseBetween(m_typed->lastAt, t);
    if (kind == Key::Enter && !fromHead)
        return;   // the clerk's, or a scan's whose characters were lost too
    QWidget *field = window->focusWidget();
    m_run = lostRun(fromHead ? m_typed->field.data() : field, QString(), t, blocker);
    if (fromHead) {
        m_run->headLeft = m_typed->field->text();
        m_run->firstAt = m_typed->firstAt;
        m_run->head = std::move(m_typed);
    }
    m_typed.reset();
    takeIntoRun(kind, key, t, blocker);
    armSettle();
}

// A key that belongs to the open run: dropped with it.
void ScanRules::takeIntoRun(Key kind, const QKeyEvent *key, qint64 t, QWidget *opened)
{
    m_run->lastAt = t;
    m_run->lostAny = true;
    if (opened) {
        m_run->openedWindow = opened;
        m_run->atWindow = true;
    }
    if (kind == Key::Code) {
        m_run->dropped += key->text();
    } else if (kind == Key::Enter) {
        finishRun(true);
        owe(t);
    }
}

void ScanRules::endRunAfterPause(qint64 t)
{
    // Keys of a scan under way that went to a window blocked behind one the
    // work opened are lost: the gap they leave is no pause.
    const bool lostBehind = m_run && takingFocus(t) && m_run->lastAt <= *m_windowShownAt
                            && *m_windowShownAt - m_run->lastAt <= BusyInputGuard::kTrailingEnterMs;
    if (m_run && pauseBetween(m_run->lastAt, t) && !lostBehind)
        finishRun(false);
}

// The open run is over: by its Enter, or by a pause or a click. Keys at a
// scanner's pace were a scan, a lone key was typed by hand.
void ScanRules::finishRun(bool byEnter)
{
    Run r = std::move(*m_run);
    m_run.reset();
    if (!r.lostAny)
        return;
    const QString head = r.head ? r.head->text : QString();
    BusyInputGuard::Dropped dropped;
    dropped.arrived = head + r.dropped;
    // Two characters or more came at a scanner's pace.
    dropped.scan = byEnter || dropped.arrived.toUcs4().size() >= 2;
    dropped.field = r.field;
    dropped.typedAt = r.head ? r.head->firstAt : r.firstAt;
    dropped.atWindow = r.atWindow;
    if (!dropped.scan) {
        noteHandKey(dropped.arrived, r.field, dropped.typedAt, r.tell);
        tellHandKeysWhenDone();
        return;
    }
    bool headTakenBack = false;
    if (r.head && r.head->field && r.head->field->text() == r.headLeft) {
        r.head->before.putBack(r.head->field);
        headTakenBack = true;
    }
    if (r.openedWindow && r.openedWindow->isVisible())
        tellAtWindow(r.openedWindow, headTakenBack ? windowHeadNotice(head) : kWindowScanNotice);
    // A scan that a pause ended may still send its Enter.
    if (!byEnter)
        owe(r.lastAt);
    tellLater(std::move(dropped), r.tell);
    tellHandKeysWhenDone();
}

// Keys typed by hand are told together, once the work is done.
void ScanRules::noteHandKey(const QString &key, QWidget *field, qint64 at, const Teller &tell)
{
    if (!m_handKeys) {
        BusyInputGuard::Dropped dropped;
        dropped.scan = false;
        dropped.field = field;
        dropped.typedAt = at;
        m_handKeys.emplace(std::move(dropped), tell);
    }
    m_handKeys->first.keys << key;
}

void ScanRules::tellHandKeysWhenDone()
{
    if (!m_work && !m_run && m_handKeys) {
        const auto [dropped, tell] = *std::exchange(m_handKeys, std::nullopt);
        if (const Teller t = tell ? tell : tellerFor(dropped.field))
            t(dropped);
    }
}

void ScanRules::tellLater(BusyInputGuard::Dropped dropped, const Teller &tell)
{
    // Dropped outside scan work: told where the field is.
    const Teller t = tell ? tell : tellerFor(dropped.field);
    if (m_work)
        m_toTell.emplace_back(std::move(dropped), t);
    else
        t(dropped);
}

void ScanRules::owe(qint64 t)
{
    m_enterOwed = true;
    m_enterFrom = m_owedSince = m_lastEnterAt = t;
}

bool ScanRules::owesEnter(qint64 t) const
{
    return m_enterOwed && t >= m_owedSince && t - m_enterFrom <= BusyInputGuard::kTrailingEnterMs;
}

void ScanRules::clicked()
{
    deliverHeld();
    if (m_run)
        finishRun(false);
    m_typed.reset();
    m_enterOwed = false;
    m_passedEnter.reset();
}

// A key press that went through: code keys at a scanner's pace into one line
// edit may be the head of a scan.
void ScanRules::typedThrough(QWidget *widget, Key kind, const QKeyEvent *key, qint64 t)
{
    if (kind == Key::Modifier)
        return;
    QLineEdit *edit = kind == Key::Code ? lineEditOf(widget) : nullptr;
    if (!edit) {
        m_typed.reset();
        return;
    }
    if (m_typed && m_typed->field == edit && !pauseBetween(m_typed->lastAt, t)) {
        m_typed->text += key->text();
        m_typed->lastAt = t;
        return;
    }
    m_typed = Typed{edit, FieldState::of(edit), key->text(), t, t};
}

void ScanRules::hold(QWidget *target, const QKeyEvent *key, qint64 typedAt)
{
    m_held.push_back({target, std::unique_ptr<QEvent>(key->clone()), typedAt});
}

// The held keys are the clerk's: delivered in the order they came.
void ScanRules::deliverHeld()
{
    m_heldDown.clear();
    if (m_held.empty())
        return;
    m_typed.reset();
    for (const DelayedEvent &k : std::exchange(m_held, {})) {
        if (!k.target)
            continue;
        QEvent *const outer = std::exchange(m_replaying, k.event.get());
        QCoreApplication::sendEvent(k.target, k.event.get());
        m_replaying = outer;
    }
    armSettle();
}

// Looks again once the pause after the last key may have ended the held keys
// or the open run.
void ScanRules::armSettle()
{
    if (!m_run && m_held.empty()) {
        m_settle.stop();
        return;
    }
    const qint64 due = m_lastDeliveredAt + kGapMs + 1 - InputClock::now();
    m_settle.start(int(std::clamp<qint64>(due, 0, kGapMs + 1)));
}

void ScanRules::settled()
{
    // Keys that waited in the queue while the GUI thread was busy were typed
    // before this moment: they are weighed first. Then, when no key came for
    // longer than a scanner leaves between two, none was typed meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    if (pauseBetween(m_lastDeliveredAt, InputClock::now())) {
        if (m_run)
            finishRun(false);
        if (!m_held.empty())
            deliverHeld();
    }
    armSettle();
}
