/*
 * Implements the kit label on top of a QTextLayout it owns. Text, font and line options feed
 * layoutText, which runs lazily in paintEvent for the painted layout and on throwaway layouts for
 * size queries; invalidateLayout clears the layout flag and every cached size whenever something
 * they depend on changes. Emoji ranges are recomputed on each text or font change and applied as
 * formats on every layout. Painting chooses a colour from an explicit colour, the link colour or
 * the palette's contrast level, then draws the text, replacing the tail of a line that does not
 * fit with "..." when elision is on.
 */
#include "pelux_gui/widgets/mlabel.h"

#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mouse_click_watcher.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextLine>
#include <QTextOption>

#include <cmath>

namespace {

const QString& ellipsisText()
{
    static const QString text = QStringLiteral("...");
    return text;
}

}  // namespace

MLabel::MLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_layout(std::make_unique<QTextLayout>(text, font(), this))
{
    // The emoji ranges must exist before the first layout uses them.
    updateEmojiFormats();
    // paintColor reads the palette at paint time, so a palette change only needs a repaint.
    connect(MPalette::of(this), &MPalette::changed, this, qOverload<>(&QWidget::update));
}

MLabel::MLabel(QWidget* parent)
    : MLabel(QString(), parent)
{
}

MLabel::~MLabel() = default;

QString MLabel::text() const
{
    return m_layout->text();
}

void MLabel::setText(const QString& text)
{
    // Unchanged text causes no relayout and no textChanged.
    if (text == m_layout->text())
        return;
    m_layout->setText(text);
    updateEmojiFormats();
    invalidateLayout();
    emit textChanged();
}

void MLabel::clear()
{
    if (!m_layout->text().isEmpty())
        setText(QString());
}

QColor MLabel::textColor() const
{
    return m_textColor;
}

void MLabel::setTextColor(const QColor& textColor)
{
    if (textColor == m_textColor)
        return;
    m_textColor = textColor;
    update();
}

int MLabel::contrastLevel() const
{
    return m_contrastLevel;
}

void MLabel::setContrastLevel(int contrastLevel)
{
    // No equality test: every call repaints.
    m_contrastLevel = contrastLevel;
    update();
}

bool MLabel::isElideEnabled() const
{
    return m_elideEnabled;
}

void MLabel::setElideEnabled(bool enabled)
{
    if (enabled == m_elideEnabled)
        return;
    m_elideEnabled = enabled;
    invalidateLayout();
}

int MLabel::maxLines() const
{
    return m_maxLines;
}

void MLabel::setMaxLines(int maxLines)
{
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    invalidateLayout();
}

bool MLabel::isMultiLine() const
{
    return m_multiLine;
}

void MLabel::setMultiLine(bool multiLine)
{
    if (multiLine == m_multiLine)
        return;
    m_multiLine = multiLine;
    invalidateLayout();
}

bool MLabel::wordWrap() const
{
    return m_wordWrap;
}

void MLabel::setWordWrap(bool wordWrap)
{
    if (wordWrap == m_wordWrap)
        return;
    m_wordWrap = wordWrap;
    invalidateLayout();
}

MouseClickWatcher* MLabel::clickWatcher() const
{
    return m_clickWatcher;
}

void MLabel::setClickWatcher(MouseClickWatcher* watcher)
{
    if (watcher == m_clickWatcher)
        return;
    // Drops every connection from the old watcher to this label.
    if (m_clickWatcher)
        disconnect(m_clickWatcher, nullptr, this, nullptr);
    // m_clickWatcher is a QPointer, so a destroyed watcher reads as null and the label goes back
    // to its plain text colour.
    m_clickWatcher = watcher;
    if (watcher) {
        // The link colour follows the watcher's hover and press states.
        connect(watcher, &MouseClickWatcher::underMouseChanged, this, qOverload<>(&QWidget::update));
        connect(watcher, &MouseClickWatcher::leftButtonPressedChanged, this,
                qOverload<>(&QWidget::update));
    }
    update();
}

void MLabel::invalidateLayout()
{
    m_layoutValid = false;
    m_sizeHint = QSize();
    m_minimumSizeHint = QSize();
    // Resets entries to width and height -1; no lookup matches them because a hit needs a height
    // of 0 or more.
    m_heightForWidth.fill(WidthHeight());
    // Zero makes ellipsisWidth measure again on its next call.
    m_ellipsisWidth = 0;
    // Tells the parent layout that the size hints have changed.
    updateGeometry();
    update();
}

int MLabel::ellipsisWidth() const
{
    if (m_ellipsisWidth == 0)
        m_ellipsisWidth = fontMetrics().horizontalAdvance(ellipsisText());
    return m_ellipsisWidth;
}

void MLabel::updateEmojiFormats()
{
    m_emojiFormats = Typography::global()->emojiFormatRanges(*m_layout);
}

void MLabel::layoutText(QTextLayout& layout, bool wordWrap, qreal width,
                        const QList<QTextLayout::FormatRange>& formats) const
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));

    layout.setCacheEnabled(true);
    layout.setFormats(formats);

    QTextOption option(Qt::AlignLeft);
    // Without multi-line mode, line and paragraph separator characters are given space in the
    // line.
    if (!m_multiLine)
        option.setFlags(QTextOption::AddSpaceForLineAndParagraphSeparators);
    // Word wrap wins; multi-line without it uses WrapAnywhere, and each line is also cut at the
    // next break below; otherwise the text stays on one line.
    option.setWrapMode(wordWrap      ? QTextOption::WordWrap
                       : m_multiLine ? QTextOption::WrapAnywhere
                                     : QTextOption::NoWrap);
    layout.setTextOption(option);

    const QString text = layout.text();
    const int lineHeight = QFontMetrics(layout.font()).height();
    layout.beginLayout();
    // A maximum of 0 or less means no limit; the loop also ends when createLine returns an invalid
    // line after the end of the text.
    for (int index = 0; m_maxLines <= 0 || index < m_maxLines; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        const int start = line.textStart();
        int count = int(text.size()) - start;
        if (m_multiLine) {
            const QRegularExpressionMatch match = lineBreak.match(text, start);
            if (match.hasMatch())
                count = int(match.capturedEnd()) - start;
        }
        line.setNumColumns(count);
        // With word wrap and a positive width, a line wider than the width is narrowed to it so
        // the layout breaks it there and the rest starts the next line.
        if (count > 0 && wordWrap && width > 0 && line.naturalTextWidth() > width)
            line.setLineWidth(width);
        // Lines are stacked by the base font's height, whatever each line's own height. Example:
        // font height 16, line index 2 sits at y 32.
        line.setPosition(QPointF(0, qreal(index) * lineHeight));
    }
    layout.endLayout();
}

QRectF MLabel::laidOutBounds(bool wordWrap, qreal width) const
{
    // A temporary layout leaves the painted layout and its validity flag untouched, which lets the
    // size queries stay const.
    QTextLayout layout(m_layout->text(), m_layout->font(), this);
    layoutText(layout, wordWrap, width, m_emojiFormats);
    return layout.boundingRect();
}

int MLabel::widestWord() const
{
    // Splits at whitespace and non-word characters, so punctuation is not counted; the result is
    // the advance of the widest word.
    static const QRegularExpression separator(QStringLiteral("\\s|\\W"));
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    const QStringList words = m_layout->text().split(separator, Qt::SkipEmptyParts);
    for (const QString& word : words)
        widest = qMax(widest, metrics.horizontalAdvance(word));
    return widest;
}

QSize MLabel::sizeHint() const
{
    if (!m_sizeHint.isValid()) {
        // The width is that of the layout without word wrap (a multi-line label still breaks at
        // line breaks), rounded up; the height is always one font line.
        const int width =
            m_layout->text().isEmpty() ? 0 : int(std::ceil(laidOutBounds(false, -1).width()));
        m_sizeHint = QSize(width, fontMetrics().height());
    }
    return m_sizeHint;
}

QSize MLabel::minimumSizeHint() const
{
    if (!m_minimumSizeHint.isValid()) {
        // Minimum width in order of precedence: 0 for no text, the ellipsis when eliding, the
        // widest word when wrapping, else the full natural width.
        int width = 0;
        if (m_layout->text().isEmpty())
            width = 0;
        else if (m_elideEnabled)
            width = ellipsisWidth();
        else if (m_wordWrap)
            width = widestWord();
        else
            width = sizeHint().width();
        m_minimumSizeHint = QSize(width, fontMetrics().height());
    }
    return m_minimumSizeHint;
}

int MLabel::heightForWidth(int width) const
{
    const int fontHeight = fontMetrics().height();
    if (m_layout->text().isEmpty())
        return fontHeight;

    // A three-entry most-recently-used cache; a hit moves to the front. Example: cache 100→40,
    // 200→20, 300→20; asking for 200 gives 200→20, 100→40, 300→20.
    for (size_t i = 0; i < m_heightForWidth.size(); ++i) {
        if (m_heightForWidth[i].width == width && m_heightForWidth[i].height >= 0) {
            const WidthHeight hit = m_heightForWidth[i];
            for (size_t j = i; j > 0; --j)
                m_heightForWidth[j] = m_heightForWidth[j - 1];
            m_heightForWidth[0] = hit;
            return hit.height;
        }
    }

    // On a miss the height is at least one font line; it goes to the front and the last, oldest
    // entry is dropped.
    const int height = qMax(int(std::ceil(laidOutBounds(m_wordWrap, width).height())), fontHeight);
    for (size_t j = m_heightForWidth.size() - 1; j > 0; --j)
        m_heightForWidth[j] = m_heightForWidth[j - 1];
    m_heightForWidth[0] = WidthHeight{width, height};
    return height;
}

bool MLabel::hasHeightForWidth() const
{
    // Only word wrap makes the height depend on the width.
    return m_wordWrap;
}

QColor MLabel::paintColor() const
{
    const MPalette* palette = MPalette::of(this);
    QColor color = m_textColor;
    // An explicit colour wins; otherwise a label with a watcher is a link and the others take the
    // palette's text colour for their contrast level.
    if (!color.isValid())
        color = m_clickWatcher ? palette->link() : palette->text(m_contrastLevel);
    // The watcher's hover and press states then shade whichever colour was chosen.
    if (m_clickWatcher) {
        color = MPalette::stateColor(color, isEnabled(), m_clickWatcher->isUnderMouse(),
                                     m_clickWatcher->isLeftButtonPressed());
    }
    // A disabled label is desaturated and drawn at alpha 96 of 255.
    if (!isEnabled()) {
        color = desaturatingFilter().filtered(color);
        color.setAlpha(96);
    }
    return color;
}

void MLabel::paintEvent(QPaintEvent* event)
{
    // The painted layout is built at the current width only when it is first needed.
    if (!m_layoutValid) {
        layoutText(*m_layout, m_wordWrap, width(), m_emojiFormats);
        m_layoutValid = true;
    }

    QPainter painter(this);
    QRegion clip = event->region();
    painter.setClipRegion(clip);
    painter.setPen(paintColor());

    // Each line wider than the label gets "..." at the character nearest the label width minus the
    // ellipsis width, and the rest of that line is cut out of the clip. Example: label 100,
    // ellipsis 12: the cut starts at the character position nearest x 88.
    if (m_elideEnabled) {
        const int labelWidth = width();
        for (int i = 0; i < m_layout->lineCount(); ++i) {
            const QTextLine line = m_layout->lineAt(i);
            if (line.naturalTextWidth() <= labelWidth)
                continue;
            // qMax keeps the start inside the label when it is narrower than the ellipsis.
            const int available = qMax(0, labelWidth - ellipsisWidth());
            const int cursor = line.xToCursor(available, QTextLine::CursorOnCharacter);
            const int x = roundHalfAwayFromZero(line.cursorToX(cursor));
            const int top = int(std::floor(line.y()));
            clip -= QRect(x, top, labelWidth - x, int(std::ceil(line.height())));
            painter.drawText(QPointF(x, top + line.ascent()), ellipsisText());
        }
    }

    // The clip is set again because the elided tails were subtracted after it was first applied.
    painter.setClipRegion(clip);
    m_layout->draw(&painter, QPointF(0, 0), {}, QRectF(0, 0, width(), height()));
}

void MLabel::resizeEvent(QResizeEvent* event)
{
    // Only wrapped text depends on the width, and only a width change matters; the size hints stay
    // because heightForWidth caches by width.
    if (m_wordWrap && event->size().width() != event->oldSize().width()) {
        m_layoutValid = false;
        update();
    }
}

bool MLabel::event(QEvent* event)
{
    // The owned layout copied the font when it was built, so it is given the new one; emoji
    // ranges, layout and sizes are rebuilt and the minimum height follows one line of the new
    // font.
    if (event->type() == QEvent::FontChange) {
        m_layout->setFont(font());
        updateEmojiFormats();
        invalidateLayout();
        setMinimumHeight(fontMetrics().height());
    }
    return QWidget::event(event);
}
