// What one stored line costs a bare Qt text area, without RV93 around it: a QPlainTextEdit of
// the warnings log's size, shown (offscreen by default), fills with lines of the log's shape,
// and the growth of the heap (mallinfo2) and of resident memory (/proc/self/statm) is divided
// by the number of lines. It tells a fault of the Qt release at hand from one of the program.
//
// Each variant tries one thing that Qt offers against the cost of a line:
//   plain        the lines appended, nothing else
//   clear-layout QTextLayout::clearLayout() on each block once it has left the view
//   no-cache     QTextLayout::setCacheEnabled(false) on every block
//   mark-dirty   QTextDocument::markContentsDirty() on each block once it has left the view,
//                so that it is laid out afresh
//   no-shaping   the font with QFont::PreferNoShaping (Latin text then skips HarfBuzz, and
//                with it the font's own kerning and ligatures: it looks different)
//   new-layout   the lines appended, then the document layout replaced by a new
//                QPlainTextDocumentLayout (which deletes every block's layout) and the text
//                area given its document again; says what that does to the scroll bar's range
//                and what a screen reader would be sent
//   layouts      no text area: laid-out QTextLayouts of the same lines, each kept, which is
//                what a text area keeps per block
//
//   textarea_memory [--lines=N] [--variant=NAME]   (default 100000 lines, plain)
//
// One variant per process, so that what an earlier one left in the heap does not count.

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextLine>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct TMemoryUse {
    double resident = 0;
    double heap = 0;
};

TMemoryUse MemoryNow()
{
    TMemoryUse use;
    long pages = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    use.resident = double(resident) * double(sysconf(_SC_PAGESIZE));
    const struct mallinfo2 heap = mallinfo2();
    use.heap = double(heap.uordblks) + double(heap.hblkhd);
    return use;
}

void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The shape and length of the log's event lines.
QString Line(int number)
{
    return QString::number(number) + QLatin1StringView(": Warning seen at 21/12/2012 ")
        + QStringLiteral("%1:%2:%3").arg(number / 3600 % 24, 2, 10, QLatin1Char('0'))
              .arg(number / 60 % 60, 2, 10, QLatin1Char('0'))
              .arg(number % 60, 2, 10, QLatin1Char('0'))
        + QLatin1StringView(" Scrollbar Position: 45");
}

void Report(const char *variant, int lines, const TMemoryUse &before, const TMemoryUse &after)
{
    std::printf("Qt %s, %s, %d lines: %.0f B of heap per line, %.0f B resident per line\n",
                qVersion(), variant, lines, (after.heap - before.heap) / lines,
                (after.resident - before.resident) / lines);
}

qsizetype charsInserted = 0;

// What a screen reader would hear of: the text the accessibility layer says was inserted.
void CountInsertedText(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::TextInserted)
        charsInserted += static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().size();
}

int Layouts(int lines)
{
    const QFont font = QApplication::font();
    std::vector<std::unique_ptr<QTextLayout>> kept;
    kept.reserve(std::size_t(lines));
    malloc_trim(0);
    const TMemoryUse before = MemoryNow();
    for (int number = 1; number <= lines; ++number) {
        auto layout = std::make_unique<QTextLayout>(Line(number), font);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
            line.setLineWidth(300);
        layout->endLayout();
        kept.push_back(std::move(layout));
    }
    Report("layouts", lines, before, MemoryNow());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int lines = 100000;
    const char *variant = "plain";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--lines=", 8) == 0) {
            lines = std::atoi(argv[i] + 8);
        } else if (std::strncmp(argv[i], "--variant=", 10) == 0) {
            variant = argv[i] + 10;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (lines <= 0)
        return 2;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const QLatin1StringView kind(variant);
    if (kind == QLatin1StringView("layouts"))
        return Layouts(lines);
    const bool clearLayout = kind == QLatin1StringView("clear-layout");
    const bool noCache = kind == QLatin1StringView("no-cache");
    const bool markDirty = kind == QLatin1StringView("mark-dirty");
    const bool noShaping = kind == QLatin1StringView("no-shaping");
    const bool newLayout = kind == QLatin1StringView("new-layout");
    const bool plain = kind == QLatin1StringView("plain");
    if (!plain && !clearLayout && !noCache && !markDirty && !noShaping && !newLayout) {
        std::fprintf(stderr, "unknown variant %s\n", variant);
        return 2;
    }

    // The warnings log's window and text area.
    QWidget window;
    window.resize(349, 110);
    auto *text = new QPlainTextEdit(&window);
    text->setGeometry(8, 8, 314, 94);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (noShaping) {
        QFont font = text->font();
        font.setStyleStrategy(QFont::PreferNoShaping);
        text->setFont(font);
    }
    QTextDocument *document = text->document();
    document->setUndoRedoEnabled(false);
    window.show();
    Settle();

    // A block this far behind the last one is out of view in a text area of this height.
    constexpr int kOutOfView = 20;
    QTextCursor cursor(document);
    malloc_trim(0);
    const TMemoryUse before = MemoryNow();
    for (int number = 1; number <= lines; ++number) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(Line(number));
        cursor.insertBlock();
        text->setTextCursor(cursor);
        text->ensureCursorVisible();
        if (noCache)
            cursor.block().previous().layout()->setCacheEnabled(false);
        if (number > kOutOfView && (clearLayout || markDirty)) {
            const QTextBlock old = document->findBlockByNumber(number - kOutOfView);
            if (clearLayout)
                old.layout()->clearLayout();
            else
                document->markContentsDirty(old.position(), 1);
        }
        // Painted between lines, as the running program's event loop does.
        if (number % 100 == 0)
            Settle();
    }
    Settle();
    if (newLayout) {
        const int rowsBefore = text->verticalScrollBar()->maximum();
        QAccessible::installUpdateHandler(&CountInsertedText);
        QAccessible::setActive(true);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        text->setDocument(document);
        Settle();
        QAccessible::installUpdateHandler(nullptr);
        std::printf("Qt %s, new-layout: scroll bar range %d rows before, %d after; %lld characters"
                    " inserted, as a screen reader is told\n",
                    qVersion(), rowsBefore, text->verticalScrollBar()->maximum(),
                    static_cast<long long>(charsInserted));
    }
    Report(variant, lines, before, MemoryNow());
    return document->blockCount() == lines + 1 ? 0 : 1;
}
