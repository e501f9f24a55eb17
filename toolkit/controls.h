#pragma once

#include "colors.h"
#include "component.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

/// A scroll bar whose position is an integer between Min and Max.
class TScrollBar : public QScrollBar, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TScrollBar(QWidget *parent);

    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;
    QString Loaded() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_designPosition = 0;
};

/// A push button that reports clicks as OnClick.
class TButton : public QPushButton, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TButton(QWidget *parent);

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;

Q_SIGNALS:
    void OnClick(TObject *Sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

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

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ApplyColors();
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
};

/// A non-visual component that reports OnTimer every Interval milliseconds while Enabled.
class TTimer : public QObject, public TLayoutComponent {
    Q_OBJECT
public:
    explicit TTimer(QObject *owner);

    int Interval() const { return m_interval; }
    bool Enabled() const { return m_enabled; }
    /// The id of the system timer behind it, 0 while none runs.
    int TimerId() const { return m_timerId; }
    /// Disables the timer and gives its system timer back: no tick is reported after this.
    void Stop();

    QObject *AsObject() override { return this; }
    bool SetLayoutProperty(const QString &name, const QJsonValue &value) override;
    QString Loaded() override;

    /// How system timers are obtained; tests replace it to play a system that has none left.
    using TStartTimerFunction = int (*)(QObject *object, int interval);
    static void SetStartTimerFunction(TStartTimerFunction start);

Q_SIGNALS:
    void OnTimer(TObject *Sender);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_interval = 1000;
    bool m_enabled = true;
    int m_timerId = 0;
};
