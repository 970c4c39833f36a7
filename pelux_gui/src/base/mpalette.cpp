/*
 * Derives a full colour set from one base colour into a flat array addressed by ColorIndex,
 * rebuilds a QPalette from that array, then emits changed. Widgets find their MPalette by walking
 * up the QObject parents for a named MPalettePointer child, falling back to one global instance.
 * MPaletteWatcher installs such a pointer on its widget and, on each change, reapplies the
 * QPalette and native frame theme and repaints.
 */
#include "pelux_gui/base/mpalette.h"

#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/window_frame_theme.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

// Slots of m_colors: one base colour, background levels from 1, text contrast levels from 11,
// single colours from 17 and system colours from 26. The level counts must fit these gaps, or the
// runs overlap.
enum ColorIndex {
    BaseIndex = 0,
    BackgroundIndex = 1,
    TextIndex = 11,
    AccentIndex = 17,
    AccentDarkerIndex = 18,
    GridLineIndex = 19,
    HairlineIndex = 20,
    LinkIndex = 21,
    LinkVisitedIndex = 22,
    FocusFrameIndex = 23,
    FrameColorIndex = 24,
    DimmerIndex = 25,
    SystemColorIndex = 26,
};

constexpr QRgb kSystemColors[MPalette::kSystemColorCount] = {
    0x007AFF, 0x34C759, 0x5856D6, 0xFF9500, 0xFF2D55, 0xAF52DE, 0xFF3B30, 0x5AC8FA,
    0xFFCC00, 0xFF00FF, 0x8E8E93, 0xAEAEB2, 0xC7C7CC, 0xD1D1D6, 0xE5E5EA, 0xF2F2F7,
};

// The mean of the three channels, as the fully desaturated colour shows it.
int greyLevel(const QColor& color)
{
    // For (30, 60, 90) the filter moves each channel fully to the mean, so this returns 60.
    return desaturatingFilter().filtered(color).red();
}

}  // namespace

MPalette::MPalette(QObject* parent) : QObject(parent)
{
    setBaseColor(QColor(0x808080));
}

MPalette* MPalette::global()
{
    static MPalette instance(nullptr);
    return &instance;
}

MPalette* MPalette::of(const QObject* object)
{
    // The nearest pointer up the parent chain wins; one that holds a null palette also ends the
    // search, and the global palette is used.
    const MPalettePointer* pointer = MPalettePointer::find(object);
    if (pointer && pointer->palette)
        return pointer->palette;
    return global();
}

QColor MPalette::backgroundLevel(int level, const QColor& base)
{
    // Level 0 lays opaque white over the base, so it is white whatever the base. Each further
    // level lets 12% more of the base through; level 1 has alpha 224, giving about 240 per channel
    // over 0x808080.
    const int alpha = roundHalfAwayFromZero(255.0 * std::pow(0.88, level));
    return compositeColors({base, QColor(255, 255, 255, alpha)});
}

QColor MPalette::stateColor(const QColor& color, bool enabled, bool hovered, bool pressed)
{
    const int grey = greyLevel(color);
    if (!enabled)
        return desaturatingFilter().filtered(color);
    // Dark colours (grey below 128) are lifted with white, others deepened with black; hover and
    // press each add the overlay once.
    const QColor overlay = grey < 128 ? QColor(255, 255, 255, 0x20) : QColor(0, 0, 0, 0x10);
    QColor result = color;
    if (hovered)
        result = compositeColors({result, overlay});
    if (pressed)
        result = compositeColors({result, overlay});
    return result;
}

void MPalette::setBaseColor(const QColor& color)
{
    m_colors[BaseIndex] = color;
    for (int level = 0; level < kBackgroundLevelCount; ++level)
        m_colors[BackgroundIndex + level] = backgroundLevel(level, color);
    double alpha = 255.0;
    for (int level = 0; level < kContrastLevelCount; ++level) {
        // Text is always black at falling alpha, each level two thirds of the one before: 255,
        // 170, 113, 76 and onward.
        m_colors[TextIndex + level] = QColor(0, 0, 0, roundHalfAwayFromZero(alpha));
        alpha = alpha * 2.0 / 3.0;
    }
    m_colors[AccentIndex] = QColor(0x419FD9);
    m_colors[AccentDarkerIndex] = m_colors[AccentIndex].darker(180);
    m_colors[GridLineIndex] = QColor(0, 0, 0, 0x20);
    m_colors[HairlineIndex] = QColor(0, 0, 0, 0x15);
    m_colors[LinkIndex] = QColor(0x168ACD);
    m_colors[LinkVisitedIndex] = QColor(0x6716CD);
    m_colors[FocusFrameIndex] = m_colors[AccentIndex];
    m_colors[FocusFrameIndex].setAlpha(76);
    // The frame colour is background level 6 pulled 40% of the way toward its grey, so it must
    // come after the backgrounds are filled.
    m_colors[FrameColorIndex] = ColorFilter(0, -40, 0).filtered(m_colors[BackgroundIndex + 6]);
    m_colors[DimmerIndex] = QColor(0, 0, 0, 0x80);
    for (int i = 0; i < kSystemColorCount; ++i)
        m_colors[SystemColorIndex + i] = QColor(kSystemColors[i]);

    // The QPalette is rebuilt before changed is emitted, so MPaletteWatcher::apply reads the new
    // one.
    updatePalette();
    emit changed();
}

const QColor& MPalette::baseColor() const
{
    return m_colors[BaseIndex];
}

const QColor& MPalette::background(int level) const
{
    // An out-of-range level is logged and clamped, so -3 reads level 0 instead of indexing outside
    // the array.
    if (level < 0 || level >= kBackgroundLevelCount) {
        qCritical() << "Wrong level arg, out of range.";
        level = std::clamp(level, 0, kBackgroundLevelCount - 1);
    }
    return m_colors[BackgroundIndex + level];
}

const QColor& MPalette::text(int contrastLevel) const
{
    if (contrastLevel < 0 || contrastLevel >= kContrastLevelCount) {
        qCritical() << "Wrong contrastLevel arg, out of range.";
        contrastLevel = std::clamp(contrastLevel, 0, kContrastLevelCount - 1);
    }
    return m_colors[TextIndex + contrastLevel];
}

const QColor& MPalette::accent() const
{
    return m_colors[AccentIndex];
}

const QColor& MPalette::accentDarker() const
{
    return m_colors[AccentDarkerIndex];
}

const QColor& MPalette::gridLine() const
{
    return m_colors[GridLineIndex];
}

const QColor& MPalette::hairline() const
{
    return m_colors[HairlineIndex];
}

const QColor& MPalette::link() const
{
    return m_colors[LinkIndex];
}

const QColor& MPalette::linkVisited() const
{
    return m_colors[LinkVisitedIndex];
}

const QColor& MPalette::focusFrame() const
{
    return m_colors[FocusFrameIndex];
}

const QColor& MPalette::frameColor() const
{
    return m_colors[FrameColorIndex];
}

const QColor& MPalette::dimmer() const
{
    return m_colors[DimmerIndex];
}

const QColor& MPalette::systemColor(SystemColor color) const
{
    int index = int(color);
    if (index < 0 || index >= kSystemColorCount) {
        qCritical() << "Wrong systemColor arg, out of range.";
        index = std::clamp(index, 0, kSystemColorCount - 1);
    }
    return m_colors[SystemColorIndex + index];
}

bool MPalette::isDark() const
{
    return m_dark;
}

const QPalette& MPalette::palette() const
{
    return m_palette;
}

void MPalette::updatePalette()
{
    int greySum = 0;
    for (int level = 0; level < kBackgroundLevelCount; ++level)
        greySum += greyLevel(m_colors[BackgroundIndex + level]);
    // 1280 is 128 per level over the ten background slots, so the palette counts as dark when the
    // backgrounds' mean grey is below 128.
    m_dark = greySum < 1280;

    const bool dark = m_dark;
    auto bg = [this](int level) { return m_colors[BackgroundIndex + level]; };
    auto tx = [this](int level) { return m_colors[TextIndex + level]; };
    const QColor disabledText(0x808080);

    QPalette p;
    // all sets a role in every colour group and one overrides a single group, so each one call
    // must come after the all call for its role.
    auto all = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setBrush(QPalette::All, role, QBrush(color));
    };
    auto one = [&p](QPalette::ColorGroup group, QPalette::ColorRole role, const QColor& color) {
        p.setBrush(group, role, QBrush(color));
    };

    all(QPalette::Window, dark ? bg(2) : bg(1));
    all(QPalette::WindowText, tx(0));
    one(QPalette::Disabled, QPalette::WindowText, disabledText);
    all(QPalette::Base, dark ? bg(1) : bg(0));
    one(QPalette::Disabled, QPalette::Base, dark ? bg(2) : bg(1));
    all(QPalette::Text, tx(0));
    one(QPalette::Disabled, QPalette::Text, disabledText);
    all(QPalette::Button, bg(1));
    all(QPalette::ButtonText, tx(0));
    one(QPalette::Disabled, QPalette::ButtonText, disabledText);
    all(QPalette::Highlight, accent());
    one(QPalette::Disabled, QPalette::Highlight, dark ? bg(4) : bg(3));
    one(QPalette::Inactive, QPalette::Highlight, accent());
    all(QPalette::HighlightedText, Qt::white);
    one(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    one(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    all(QPalette::Link, link());
    all(QPalette::LinkVisited, linkVisited());
    all(QPalette::PlaceholderText, dark ? QColor(255, 255, 255, 0x80) : QColor(0, 0, 0, 0x80));
    all(QPalette::ToolTipBase, dark ? bg(3) : QColor(0xFFFFE0));
    all(QPalette::ToolTipText, dark ? tx(1) : averageColor({tx(0), tx(1)}));
    all(QPalette::Light, bg(0));
    all(QPalette::Midlight, averageColor({bg(0), bg(1)}));
    all(QPalette::Mid, averageColor({bg(1), bg(9)}));
    all(QPalette::Dark, bg(9));
    all(QPalette::Shadow, dark ? QColor(Qt::white) : QColor(Qt::black));
    all(QPalette::BrightText, invertedColor(tx(0)));
    all(QPalette::AlternateBase, averageColor({bg(0), bg(1)}));

    m_palette = p;
}

// A plain per-channel mean, truncated, with alpha dropped: black and white give (127, 127, 127).
// An empty list gives an invalid colour.
QColor averageColor(const QList<QColor>& colors)
{
    if (colors.isEmpty())
        return QColor();
    qint64 r = 0, g = 0, b = 0;
    for (const QColor& c : colors) {
        r += c.red();
        g += c.green();
        b += c.blue();
    }
    const qint64 n = colors.size();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Paints each later colour over the result so far, with the first colour at the bottom; a
// transparent layer is skipped and an opaque one replaces everything beneath it.
QColor compositeColors(const QList<QColor>& colors)
{
    if (colors.isEmpty())
        return QColor();
    QColor result = colors.first();
    for (qsizetype i = 1; i < colors.size(); ++i) {
        const QColor& p = colors[i];
        const double f = p.alphaF();
        if (f == 0.0)
            continue;
        if (f == 1.0) {
            result = p;
            continue;
        }
        const double h = result.alphaF();
        const double c = 1.0 - f;
        // d is the combined alpha, and each channel is the two layers' weighted sum divided by it.
        // Black at alpha 16 over black at alpha 16 gives alpha about 31 and stays black.
        const double d = c * h + f;
        auto channel = [&](double below, double above) {
            return d == 0.0 ? 0.0 : (below * h * c + above * f) / d;
        };
        result = QColor::fromRgbF(float(channel(result.redF(), p.redF())),
                                  float(channel(result.greenF(), p.greenF())),
                                  float(channel(result.blueF(), p.blueF())), float(d));
    }
    return result;
}

QColor shadedColor(const QColor& color, bool onDark)
{
    // Filters apply lightness before saturation. On a light background, (100, 100, 100) is
    // lightened to 193 and stays grey; the second pass then darkens it by 20% to 155.
    const QColor grey = ColorFilter(0, -100, onDark ? -60 : 60).filtered(color);
    return ColorFilter(0, 0, onDark ? 20 : -20).filtered(grey);
}

QColor invertedColor(const QColor& color)
{
    if (!color.isValid())
        return QColor();
    return QColor(std::clamp(255 - color.red(), 0, 255), std::clamp(255 - color.green(), 0, 255),
                  std::clamp(255 - color.blue(), 0, 255), color.alpha());
}

bool isLightColor(const QColor& color)
{
    return greyLevel(color) > 128;
}

MPalettePointer::MPalettePointer(MPalette* palette, QObject* parent)
    : QObject(parent), palette(palette)
{
    // find looks the pointer up by this object name among direct children, so the two names must
    // match.
    setObjectName(QStringLiteral("MPalettePointer"));
}

MPalettePointer* MPalettePointer::install(MPalette* palette, QObject* target)
{
    return new MPalettePointer(palette, target);
}

MPalettePointer* MPalettePointer::find(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent()) {
        if (auto* pointer = o->findChild<MPalettePointer*>(QStringLiteral("MPalettePointer"),
                                                           Qt::FindDirectChildrenOnly))
            return pointer;
    }
    return nullptr;
}

MPaletteWatcher::MPaletteWatcher(MPalette* palette, QWidget* widget)
    : QObject(widget), m_widget(widget)
{
    // A null widget leaves the watcher without a parent, filter, pointer or connection.
    if (!widget) {
        qCritical() << "widget argument is NULL";
        return;
    }
    widget->installEventFilter(this);
    // Installed even when palette is null; MPalette::of then gives the global palette for this
    // widget and its children.
    MPalettePointer::install(palette, widget);
    if (palette)
        connect(palette, &MPalette::changed, this, &MPaletteWatcher::apply);
    apply();
}

// Pins the palette the widget currently inherits onto the widget itself.
MPaletteWatcher::MPaletteWatcher(QWidget* widget) : MPaletteWatcher(MPalette::of(widget), widget)
{
}

void MPaletteWatcher::apply()
{
    if (!m_widget)
        return;
    // Looked up again rather than stored, and found through the pointer installed on m_widget
    // itself.
    const MPalette* palette = MPalette::of(m_widget);
    m_widget->setPalette(palette->palette());
    // A widget may not have a native window yet; the Show filter below covers that case.
    if (QWindow* window = m_widget->windowHandle())
        setNativeWindowFrameTheme(window, palette->isDark());
    const QList<QWidget*> descendants = m_widget->findChildren<QWidget*>();
    for (QWidget* child : descendants)
        child->update();
}

bool MPaletteWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Applies the frame theme again on Show, when a window handle may exist that did not at
    // construction; returning false lets the show go on.
    if (watched == m_widget && event->type() == QEvent::Show) {
        if (QWindow* window = m_widget->windowHandle())
            setNativeWindowFrameTheme(window, MPalette::of(m_widget)->isDark());
    }
    return false;
}
