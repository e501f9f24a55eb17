#include "memo.h"

#include "controlproperties.h"
#include "perapplication.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonValue>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

void TMemoLines::Add(const QString &line)
{
    QTextDocument *document = m_memo->document();
    // A program-written line is not an edit of the operator's: Ctrl+Z must not take it back, and
    // a text that grows by a line a second for weeks must not keep an undo record per line.
    // Switching undo off drops the records gathered so far.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // The last block holds text exactly when the text does not end with a line break; looking at
    // it alone keeps the cost of an append the same at any length of the text.
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.insertBlock();
    document->setUndoRedoEnabled(true);
    m_memo->setTextCursor(cursor);
    m_memo->ensureCursorVisible();
    // A screen reader speaks a change of text only where the focus is, and a text area the
    // program writes to is rarely where the operator works.
    toolkit::Announce(m_memo, line, m_memo->AddedLineAnnouncement());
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

// A new colour scheme of the desktop (a platform theme's new palette, Windows' new system
// colours) is told to the application object alone; a widget hears of it only as a change of
// its own palette, which a text area whose colours stand for every role the scheme changed
// does not have. One watcher for all text areas, so that not every event of the application
// passes through one filter per text area.
class TMemo::TSchemeWatcher : public QObject {
public:
    static void Install()
    {
        if (TSchemeWatcher *watcher = toolkit::NewPerApplication<TSchemeWatcher>())
            QCoreApplication::instance()->installEventFilter(watcher);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance()
            && event->type() == QEvent::ApplicationPaletteChange) {
            for (QWidget *widget : QApplication::allWidgets()) {
                if (auto *memo = qobject_cast<TMemo *>(widget))
                    memo->FollowSystemColors();
            }
        }
        return false;
    }
};

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    // Tab moves the focus, as between any other controls, instead of being typed into the text.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ApplyScrollBars();
    KeepChromePalette(QApplication::palette(this));
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::FollowTextChange);
    TSchemeWatcher::Install();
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
    // setUpdatesEnabled cannot hold that back: it switches the children's updates too, so the
    // viewport would miss its own repaint, and switching back updates the text area and every
    // child, frame and scroll bars included. Qt itself sets this attribute on the widget alone
    // in the same way while it sends a widget's pending move and resize events; only while the
    // text area's updates are on, so that off they stay off.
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
        if (!widget || widget == viewport())
            continue;
        widget->setPalette(chrome);
        // A style that leaves the scroll bar's groove to what lies behind it (Breeze) would
        // show there the text area's own background, which a colour change repaints only in
        // the viewport: the containers fill it in the uncoloured colour themselves.
        widget->setBackgroundRole(QPalette::Base);
        widget->setAutoFillBackground(true);
    }
}

void TMemo::KeepVisibleTextShaped()
{
    // A text area lays its text out once but shapes it (glyphs and their places, the larger
    // part of painting it) anew at every paint, unless its lines keep their shaped text.
    // Recoloured, the visible lines look the same but for their colour: they keep it, and
    // lines that have left the view since the last colour change give it back, so that a text
    // of any length keeps it for no more lines than it shows. Finding the lines in view walks
    // the text's block tree, which costs more the longer the text: not again while nothing has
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
        FollowSystemColors();
    }
}

void TMemo::FollowSystemColors()
{
    // The colours pinned on the scroll bars and resolved for the text are the old scheme's:
    // all of them anew, and the whole area repainted, frame and scroll bars too. What the
    // program set stays set.
    KeepChromePalette(QApplication::palette(this));
    if (m_color != clDefault || m_fontColor != clDefault)
        ApplyColors();
    update();
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    // Tab reaches the text area only when it had nowhere to move the focus to, alone in its
    // window, and Qt would then type it, over a selection of the whole text too. It stays a key
    // of the focus navigation: the focus stays here.
    if (tabChangesFocus() && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        event->ignore();
        return;
    }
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
    if (name == QLatin1StringView("Lines")) {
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
    if (name == QLatin1StringView("ScrollBars")) {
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
    if (name == QLatin1StringView("Announce"))
        return value.isString() && toolkit::AnnouncementFromName(value.toString(), &m_announcement);
    if (name == QLatin1StringView("WordWrap")) {
        if (!value.isBool())
            return false;
        setLineWrapMode(value.toBool() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        ApplyScrollBars();
        return true;
    }
    return toolkit::SetWidgetProperty(this, name, value);
}

void TMemo::ApplyScrollBars()
{
    auto policy = [this](QLatin1StringView axis) {
        if (m_scrollBars == QLatin1StringView("ssBoth")
            || m_scrollBars == QLatin1StringView("ss") + axis)
            return Qt::ScrollBarAlwaysOn;
        if (m_scrollBars == QLatin1StringView("ssAutoBoth")
            || m_scrollBars == QLatin1StringView("ssAuto") + axis)
            return Qt::ScrollBarAsNeeded;
        return Qt::ScrollBarAlwaysOff;
    };
    setVerticalScrollBarPolicy(policy(QLatin1StringView("Vertical")));
    // Wrapped lines never reach past the right edge, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(lineWrapMode() == QPlainTextEdit::NoWrap
                                     ? policy(QLatin1StringView("Horizontal"))
                                     : Qt::ScrollBarAlwaysOff);
}
