#include "controls.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonValue>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimerEvent>

#include <optional>

namespace {

std::optional<int> ToInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(int(number)))
        return std::nullopt;
    return int(number);
}

// What every control has: place and size, plain pixels in the owner's client area, and what
// assistive technology tells of it.
bool SetWidgetProperty(QWidget *widget, const QString &name, const QJsonValue &value)
{
    if (name == QLatin1String("AccessibleName") && value.isString()) {
        widget->setAccessibleName(value.toString());
        return true;
    }
    if (name == QLatin1String("AccessibleDescription") && value.isString()) {
        widget->setAccessibleDescription(value.toString());
        return true;
    }
    const std::optional<int> number = ToInt(value);
    if (!number)
        return false;
    QRect geometry = widget->geometry();
    if (name == QLatin1String("Left"))
        geometry.moveLeft(*number);
    else if (name == QLatin1String("Top"))
        geometry.moveTop(*number);
    else if (name == QLatin1String("Width"))
        geometry.setWidth(*number);
    else if (name == QLatin1String("Height"))
        geometry.setHeight(*number);
    else
        return false;
    widget->setGeometry(geometry);
    return true;
}

int StartSystemTimer(QObject *object, int interval)
{
    return object->startTimer(interval);
}

TTimer::TStartTimerFunction startTimerFunction = &StartSystemTimer;

} // namespace

TScrollBar::TScrollBar(QWidget *parent) : QScrollBar(Qt::Horizontal, parent)
{
    // The operator works the value from the keyboard as well as with the mouse.
    setFocusPolicy(Qt::StrongFocus);
}

bool TScrollBar::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1String("Kind")) {
        if (value == QLatin1String("sbHorizontal"))
            setOrientation(Qt::Horizontal);
        else if (value == QLatin1String("sbVertical"))
            setOrientation(Qt::Vertical);
        else
            return false;
        return true;
    }
    const std::optional<int> number = ToInt(value);
    if (!number)
        return SetWidgetProperty(this, name, value);
    if (name == QLatin1String("Min"))
        setMinimum(*number);
    else if (name == QLatin1String("Max"))
        setMaximum(*number);
    else if (name == QLatin1String("Position"))
        // Properties arrive in no particular order: a position set before its range would be
        // clamped to the default range.
        m_designPosition = *number;
    else if (name == QLatin1String("SmallChange"))
        setSingleStep(*number);
    else if (name == QLatin1String("LargeChange"))
        setPageStep(*number);
    else if (name == QLatin1String("PageSize"))
        return *number >= 0; // the thumb keeps the style's minimum size
    else
        return SetWidgetProperty(this, name, value);
    return true;
}

QString TScrollBar::Loaded()
{
    setValue(m_designPosition);
    return {};
}

void TScrollBar::keyPressEvent(QKeyEvent *event)
{
    // Qt's scroll bar runs its arrow and page keys the other way round for a horizontal bar;
    // here Right and Down always step up, Left and Up down, as on a desktop scroll bar.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_Left:
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    default: QScrollBar::keyPressEvent(event); return;
    }
    triggerAction(action);
    event->accept();
}

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] { Q_EMIT OnClick(this); });
}

bool TButton::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1String("Caption")) {
        if (!value.isString())
            return false;
        setText(value.toString());
        return true;
    }
    return SetWidgetProperty(this, name, value);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    // A focused button answers Enter as well as Space, as desktop users expect.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TMemoLines::Add(const QString &line)
{
    QTextDocument *document = m_memo->document();
    // A program-written line is not an edit of the operator's: Ctrl+Z must not take it back, and
    // a log that grows for weeks must not keep an undo record per line. Switching undo off
    // drops the records gathered so far.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // The last block holds text exactly when the text does not end with a line break; looking at
    // it alone keeps the cost of an append the same at any length of the log.
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.insertBlock();
    document->setUndoRedoEnabled(true);
    m_memo->setTextCursor(cursor);
    m_memo->ensureCursorVisible();
}

void TMemoLines::Clear()
{
    m_memo->clear();
}

int TMemoLines::Count() const
{
    const QTextDocument *document = m_memo->document();
    const bool endsWithLineBreak = document->lastBlock().length() <= 1;
    return document->blockCount() - (endsWithLineBreak ? 1 : 0);
}

QString TMemoLines::Strings(int index) const
{
    return m_memo->document()->findBlockByNumber(index).text();
}

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    // The only control of its window: Tab would otherwise be typed into the log.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ApplyScrollBars();
    KeepChromePalette(QApplication::palette(this));
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::FollowTextChange);
}

void TMemo::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    ApplyColors();
}

void TMemo::SetFontColor(TColor color)
{
    if (color == m_fontColor)
        return;
    m_fontColor = color;
    ApplyColors();
}

void TMemo::ApplyColors()
{
    // Resolve against the palette this class would have if nobody had coloured it, so that a
    // system colour always means the platform's own colour, never the last one set here. A
    // palette, not a style sheet: a style sheet re-polishes the widget at every flash step. The
    // whole text area's palette, not only its viewport's: the text is painted from the former.
    const QPalette standard = QApplication::palette(this);
    QPalette palette = standard;
    palette.setColor(QPalette::Base, ColorToQColor(m_color, standard, QPalette::Base));
    palette.setColor(QPalette::Text, ColorToQColor(m_fontColor, standard, QPalette::Text));
    KeepVisibleTextShaped();
    // The new colours show in the viewport alone, which repaints itself when the palette it
    // inherits changes. Repainting the whole text area as well would redraw its frame and
    // scroll bars, which look the same in any colours of the text, at every flash step.
    const bool updating = updatesEnabled();
    if (updating)
        setAttribute(Qt::WA_UpdatesDisabled, true);
    setPalette(palette);
    if (updating)
        setAttribute(Qt::WA_UpdatesDisabled, false);
}

void TMemo::KeepChromePalette(const QPalette &standard)
{
    // The scroll bars (in their containers) are drawn in the uncoloured text area's colours.
    // With these two roles of their own, a colour change of the text area no longer reaches
    // them: no palette change, no repaint of a scroll bar that looks just as it did.
    QPalette chrome;
    chrome.setColor(QPalette::Base, standard.color(QPalette::Base));
    chrome.setColor(QPalette::Text, standard.color(QPalette::Text));
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget != viewport())
            widget->setPalette(chrome);
    }
}

void TMemo::KeepVisibleTextShaped()
{
    // A text area lays its text out once but shapes it (glyphs and their places, the larger
    // part of painting it) anew at every paint, unless its lines keep their shaped text.
    // Recoloured, the visible lines look the same but for their colour: they keep it, and
    // lines that have left the view since the last colour change give it back, so that a log
    // of any length keeps it for no more lines than it shows. Finding the lines in view walks
    // the text's block tree, which costs more the longer the log: not again while nothing has
    // moved them.
    const TShapedView view{m_textChanges, verticalScrollBar()->value(), viewport()->size()};
    if (view == m_shapedView)
        return;
    m_shapedView = view;
    QList<int> visible;
    const int bottom = viewport()->height();
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > bottom)
            break;
        block.layout()->setCacheEnabled(true);
        visible.append(block.position());
    }
    QTextDocument *text = document();
    m_releasingShapedText = true;
    for (const int position : std::as_const(m_shapedBlocks)) {
        if (visible.contains(position))
            continue;
        const QTextBlock block = text->findBlock(position);
        if (!block.isValid() || block.position() != position)
            continue;
        block.layout()->setCacheEnabled(false);
        // Laid out again, the line drops what it kept; out of view, it is not repainted. One
        // character: a longer range would reach into the next block, and a change of more
        // than one block only clears their lines, keeping what they hold.
        text->markContentsDirty(position, 1);
    }
    m_releasingShapedText = false;
    m_shapedBlocks = visible;
}

void TMemo::FollowTextChange(int position, int charsRemoved, int charsAdded)
{
    if (m_releasingShapedText)
        return;
    ++m_textChanges;
    // A block that starts inside removed text has gone (merged into the one before it);
    // blocks after the change have moved.
    QList<int> moved;
    for (const int start : std::as_const(m_shapedBlocks)) {
        if (start <= position)
            moved.append(start);
        else if (start >= position + charsRemoved)
            moved.append(start + charsAdded - charsRemoved);
    }
    m_shapedBlocks = moved;
}

void TMemo::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_shapedView = {}; // other line heights: other lines in view
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ThemeChange) {
        m_shapedView = {};
        KeepChromePalette(QApplication::palette(this));
        if (m_color != clDefault || m_fontColor != clDefault)
            ApplyColors();
    }
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    // Qt types a line separator (U+2028) for Shift+Enter: a break on screen that leaves the
    // line unended, so the next appended line would get a break of its own and an empty line
    // above it. Both keys are a line break to the operator; both end the line.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->nativeScanCode(), event->nativeVirtualKey(),
                        event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                        quint16(event->count()), event->device());
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TMemo::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1String("Lines")) {
        if (!value.isArray())
            return false;
        QStringList lines;
        for (const QJsonValue &line : value.toArray()) {
            if (!line.isString())
                return false;
            lines.append(line.toString());
        }
        setPlainText(lines.join(QLatin1Char('\n')));
        return true;
    }
    if (name == QLatin1String("ScrollBars")) {
        static const QStringList kinds = {
            QStringLiteral("ssNone"),         QStringLiteral("ssHorizontal"),
            QStringLiteral("ssVertical"),     QStringLiteral("ssBoth"),
            QStringLiteral("ssAutoHorizontal"), QStringLiteral("ssAutoVertical"),
            QStringLiteral("ssAutoBoth")};
        if (!kinds.contains(value.toString()))
            return false;
        m_scrollBars = value.toString();
        ApplyScrollBars();
        return true;
    }
    if (name == QLatin1String("WordWrap")) {
        if (!value.isBool())
            return false;
        setLineWrapMode(value.toBool() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        ApplyScrollBars();
        return true;
    }
    return SetWidgetProperty(this, name, value);
}

void TMemo::ApplyScrollBars()
{
    auto policy = [this](QLatin1StringView axis) {
        if (m_scrollBars == QLatin1String("ssBoth") || m_scrollBars == QLatin1String("ss") + axis)
            return Qt::ScrollBarAlwaysOn;
        if (m_scrollBars == QLatin1String("ssAutoBoth")
            || m_scrollBars == QLatin1String("ssAuto") + axis)
            return Qt::ScrollBarAsNeeded;
        return Qt::ScrollBarAlwaysOff;
    };
    setVerticalScrollBarPolicy(policy(QLatin1StringView("Vertical")));
    // Wrapped lines never reach past the right edge, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(lineWrapMode() == QPlainTextEdit::NoWrap
                                     ? policy(QLatin1StringView("Horizontal"))
                                     : Qt::ScrollBarAlwaysOff);
}

TTimer::TTimer(QObject *owner) : QObject(owner) {}

bool TTimer::SetLayoutProperty(const QString &name, const QJsonValue &value)
{
    if (name == QLatin1String("Enabled") && value.isBool()) {
        m_enabled = value.toBool();
        return true;
    }
    if (name == QLatin1String("Interval")) {
        const std::optional<int> interval = ToInt(value);
        if (!interval || *interval < 0)
            return false;
        m_interval = *interval;
        return true;
    }
    return false;
}

QString TTimer::Loaded()
{
    if (!m_enabled || m_interval == 0)
        return {};
    m_timerId = startTimerFunction(this, m_interval);
    if (m_timerId == 0)
        return QStringLiteral("the system could not provide the timer %1").arg(objectName());
    return {};
}

void TTimer::Stop()
{
    m_enabled = false;
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void TTimer::SetStartTimerFunction(TStartTimerFunction start)
{
    startTimerFunction = start ? start : &StartSystemTimer;
}

void TTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    Q_EMIT OnTimer(this);
}
