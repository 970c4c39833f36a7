#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>

#include <array>

class QWidget;

// The kit's colour model: every colour of the kit derived from one base colour, the
// dark flag and the toolkit palette built from them.
class MPalette : public QObject
{
    Q_OBJECT

public:
    enum SystemColor {
        Blue,
        Green,
        Indigo,
        Orange,
        Pink,
        Purple,
        Red,
        Teal,
        Yellow,
        Magenta,
        Gray,
        Gray2,
        Gray3,
        Gray4,
        Gray5,
        Gray6,
    };
    Q_ENUM(SystemColor)

    static constexpr int kBackgroundLevelCount = 10;
    static constexpr int kContrastLevelCount = 6;
    static constexpr int kSystemColorCount = 16;
    static constexpr int kColorCount = 42;

    explicit MPalette(QObject* parent = nullptr);

    // The one process-wide palette, base colour 0x808080.
    static MPalette* global();
    // The palette of an object's subtree (an MPalettePointer up its parent chain),
    // otherwise the global one; also for a null object.
    static MPalette* of(const QObject* object);

    // The base with white of alpha 255 x 0.88^level composed on top.
    static QColor backgroundLevel(int level, const QColor& base);

    // The colour for a widget state: grey when disabled, one light or dark overlay
    // when hovered and one more when pressed.
    static QColor stateColor(const QColor& color, bool enabled, bool hovered, bool pressed);

    void setBaseColor(const QColor& color);

    const QColor& baseColor() const;
    const QColor& background(int level) const;   // 0..9
    const QColor& text(int contrastLevel) const;  // 0..5
    const QColor& accent() const;
    const QColor& accentDarker() const;
    const QColor& gridLine() const;
    const QColor& hairline() const;
    const QColor& link() const;
    const QColor& linkVisited() const;
    const QColor& focusFrame() const;
    const QColor& frameColor() const;
    const QColor& dimmer() const;
    const QColor& systemColor(SystemColor color) const;

    bool isDark() const;
    const QPalette& palette() const;

signals:
    void changed();

private:
    void updatePalette();

    std::array<QColor, kColorCount> m_colors;
    bool m_dark = false;
    QPalette m_palette;
};

// Opaque colour of the truncated means of the red, green and blue channels; invalid
// for an empty list.
QColor averageColor(const QList<QColor>& colors);
// Source-over composition from the first (bottom) colour to the last (top); invalid
// for an empty list.
QColor compositeColors(const QList<QColor>& colors);
// A grey, darker on a dark scheme and lighter otherwise.
QColor shadedColor(const QColor& color, bool onDark);
// Each 8-bit channel c becomes 255 - c; alpha stays; invalid stays invalid.
QColor invertedColor(const QColor& color);
// The colour's grey level (mean of its channels) is above 128.
bool isLightColor(const QColor& color);

// Gives an object's subtree another palette; lives as a direct child of that object.
class MPalettePointer : public QObject
{
    Q_OBJECT

public:
    MPalettePointer(MPalette* palette, QObject* parent);

    // A new pointer owned by the target.
    static MPalettePointer* install(MPalette* palette, QObject* target);
    // The first pointer that is a direct child of the object or of one of its
    // ancestors, nearest first; null when there is none.
    static MPalettePointer* find(const QObject* object);

    // Not owned; becomes null when the palette is destroyed.
    QPointer<MPalette> palette;
};

// Keeps a widget's QPalette, its children and its native window frame in step with
// a palette. A child of the widget it watches.
class MPaletteWatcher : public QObject
{
public:
    MPaletteWatcher(MPalette* palette, QWidget* widget);
    explicit MPaletteWatcher(QWidget* widget);

    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget = nullptr;
};
