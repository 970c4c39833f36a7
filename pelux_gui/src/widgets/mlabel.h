#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <array>
#include <memory>

class MouseClickWatcher;

// The kit's text label. It lays its text out itself, draws emoji in the kit's emoji
// font, takes its colour from the palette's text contrast levels unless a colour is
// set, and can end text that does not fit in "...".
class MLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged DESIGNABLE true SCRIPTABLE true)

public:
    explicit MLabel(const QString& text, QWidget* parent = nullptr);
    explicit MLabel(QWidget* parent = nullptr);
    ~MLabel() override;

    QString text() const;

    QColor textColor() const;
    int contrastLevel() const;
    // Repaints; a level outside 0..5 is reported by the palette when painting.
    void setContrastLevel(int contrastLevel);

    bool isElideEnabled() const;
    void setElideEnabled(bool enabled);

    // Line options; the label keeps to one unwrapped line unless they are set.
    int maxLines() const;
    void setMaxLines(int maxLines);  // 0 or less: no limit
    bool isMultiLine() const;
    void setMultiLine(bool multiLine);  // lines end at line breaks
    bool wordWrap() const;
    void setWordWrap(bool wordWrap);  // lines wrap at the label's width

    // With a click watcher the label is drawn as a link that follows the watcher's
    // hover and press states. Not owned.
    MouseClickWatcher* clickWatcher() const;
    void setClickWatcher(MouseClickWatcher* watcher);

    // Drops the laid-out text and every cached size.
    void invalidateLayout();
    // The advance of "..." in the widget's font.
    int ellipsisWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override;

signals:
    void textChanged();
    void clicked();

public slots:
    void setText(const QString& text);
    void setTextColor(const QColor& textColor);
    void clear();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct WidthHeight
    {
        int width = -1;
        int height = -1;
    };

    void layoutText(QTextLayout& layout, bool wordWrap, qreal width,
                    const QList<QTextLayout::FormatRange>& formats) const;
    // The bounding rectangle of the text laid out on a temporary layout.
    QRectF laidOutBounds(bool wordWrap, qreal width) const;
    int widestWord() const;
    void updateEmojiFormats();
    QColor paintColor() const;

    std::unique_ptr<QTextLayout> m_layout;
    QColor m_textColor;
    int m_contrastLevel = 0;
    int m_maxLines = 0;
    bool m_multiLine = false;
    bool m_wordWrap = false;
    bool m_elideEnabled = false;
    QPointer<MouseClickWatcher> m_clickWatcher;
    QList<QTextLayout::FormatRange> m_emojiFormats;
    bool m_layoutValid = false;

    mutable QSize m_sizeHint;
    mutable QSize m_minimumSizeHint;
    mutable std::array<WidthHeight, 3> m_heightForWidth;
    mutable int m_ellipsisWidth = 0;
};
