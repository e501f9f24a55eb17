#pragma once

#include "accessibility.h"
#include "colors.h"
#include "component.h"

#include <QList>
#include <QPlainTextEdit>
#include <QSize>

class TMemo;

/// The line list of a text area.
class TMemoLines {
public:
    explicit TMemoLines(TMemo *memo) : m_memo(memo) {}

    /// Appends `line` as a line of its own at the very end, caret and view following it.
    void Add(const QString &line);
    void Clear();
    /// Lines in the text; a final line break does not start a line of its own.
    int Count() const;
    QString Strings(int index) const;

private:
    TMemo *m_memo;
};

/// A multi-line plain-text area with a background and a text colour of its own.
class TMemo : public QPlainTextEdit, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent);

    TMemoLines *Lines() { return &m_lines; }

    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor color);
    /// How each line the program adds is announced to a screen reader.
    TAnnouncement AddedLineAnnouncement() const { return m_announcement; }

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class TSchemeWatcher;

    void ApplyColors();
    void FollowSystemColors();
    void KeepChromePalette(const QPalette &standard);
    void KeepVisibleTextShaped();
    void FollowTextChange(int position, int charsRemoved, int charsAdded);
    void ApplyScrollBars();

    TMemoLines m_lines{this};
    TColor m_color = clDefault;
    TColor m_fontColor = clDefault;
    /// Where the blocks start whose shaped text is kept for the next repaint in new colours.
    QList<int> m_shapedBlocks;
    bool m_releasingShapedText = false;
    /// What decided which lines are in view when they were last found.
    struct TShapedView {
        quint64 textChanges = 0;
        int top = -1;
        QSize size;
        bool operator==(const TShapedView &) const = default;
    };
    TShapedView m_shapedView;
    quint64 m_textChanges = 0;
    QString m_scrollBars = QStringLiteral("ssNone");
    TAnnouncement m_announcement = TAnnouncement::None;
};
