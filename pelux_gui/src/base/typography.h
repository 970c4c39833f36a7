#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <array>

class QWidget;

// The process-wide font set, decided once: fonts shipped in the fonts directory, the
// application, monospaced and emoji fonts, and the larger variants that buttons, action
// rows and line edits use.
class Typography
{
public:
    static Typography* global();
    // Starts reading the system's font configuration on a thread of its own, for
    // global() to find it read; the earlier in the start, the less it waits.
    static void startPreloading();

    const QFont& applicationFont() const;
    const QFont& monospacedFont() const;
    const QFont& emojiFont() const;
    const QFont& actionFont() const;
    const QFont& buttonFont() const;
    const QFont& lightButtonFont() const;
    const QFont& lineEditFont() const;

    // Loads every "*.ttf" of customFontsDir() into the application font database.
    static void loadCustomFontsFromDisk();
    // The directory of the shipped fonts; empty when there is none.
    static QString customFontsDir();

    void updateApplicationFont();
    void updateMonospacedFont();
    void updateEmojiFont();

    // Whether text is drawn with the FreeType font engine: a "-platform" argument with
    // "fontengine=freetype" says so, otherwise the platform's own engine. Remembered for
    // the process.
    static bool isFreeTypeFontEngine(int argc = 0, char** argv = nullptr);

    // The emoji font sized to sit in text of the reference font.
    QFont fitEmojiFontSize(const QFont& reference) const;
    // Ranges that draw every stretch of supplementary-plane characters of the layout's
    // text in the fitted emoji font.
    QList<QTextLayout::FormatRange> emojiFormatRanges(const QTextLayout& layout) const;

    Typography(const Typography&) = delete;
    Typography& operator=(const Typography&) = delete;

private:
    Typography();

    enum FontIndex {
        ApplicationFont,
        MonospacedFont,
        EmojiFont,
        ActionFont,
        ButtonFont,
        LightButtonFont,
        LineEditFont,
        FontCount
    };

    std::array<QFont, FontCount> m_fonts;
};

// A copy of `font` whose family list is its own families followed by the fallback's.
QFont fontWithFallbackFamilies(const QFont& font, const QFont& fallback);
// The font's size in points, also for a pixel-sized font; -1 when it has neither.
double fontPointSizeF(const QFont& font);
double pixelsToPoints(int pixels, double dpi);
// Scales the widget's font by the factor, in pixels or in points as it is set.
void scaleWidgetFont(double factor, QWidget* widget);

namespace typography_impl {

// Loads the "*.ttf" files of one directory; the ids of the fonts that were added.
QList<int> loadFontFiles(const QString& dir);

// The emoji point size that makes an emoji of `emojiHeightPt` at `referencePt` sit in
// the reference text; always positive.
double fittedEmojiPointSize(double referencePt, double emojiHeightPt);

}  // namespace typography_impl
