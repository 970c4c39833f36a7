#include "pelux_gui/base/typography.h"

#include "pelux_core/prime/build_conventions.h"
#include "pelux_core/prime/standard_dirs.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/os_layer/font_config_preload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QStringList>
#include <QTextCharFormat>
#include <QWidget>
#include <QtDebug>


namespace {

// Conventions of builds the panel does not have: a package whose fonts are unpacked
// on start, and high-density screens with larger text.
constexpr bool kAndroid = false;
constexpr bool kMobileDensity = false;

// The platform's own font engine. The font families and the fonts directory follow
// prime::kWindowsConventions; this does not, as it is a fact of the OS rather than a
// convention the panel keeps: Windows draws text with its native engine, Qt on every
// other OS with FreeType, and answering "native" here would be untrue.
bool platformUsesFreeType()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

// The fonts that the installers of the development tree ship, when the program runs
// from a build inside that tree.
QString developmentTreeFontsDir()
{
    static const QStringList markers = {QStringLiteral("/kestal_server_gui/"), QStringLiteral("/_build/")};
    static const QString relativeFontsDir = QStringLiteral("/installers/common/client/fonts");
    const QString applicationDir = QCoreApplication::applicationDirPath();
    for (const QString& marker : markers) {
        const qsizetype position = applicationDir.indexOf(marker);
        if (position < 0)
            continue;
        const QString candidate = applicationDir.left(position) + relativeFontsDir;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// The first of the families that is installed, else the first one: the font matcher
// then substitutes the system's fallback for it.
QString firstInstalled(const QStringList& wanted, const QStringList& installed)
{
    for (const QString& family : wanted) {
        if (installed.contains(family))
            return family;
    }
    return wanted.value(0);
}

// The engine remembered for the process: -1 not decided yet, 0 native, 1 FreeType.
int g_fontEngine = -1;

}  // namespace

Typography* Typography::global()
{
    static Typography typography;
    return &typography;
}

void Typography::startPreloading()
{
    os_layer::startFontConfigPreload();
}

Typography::Typography()
{
    os_layer::waitForFontConfigPreload();
    loadCustomFontsFromDisk();
    updateApplicationFont();
    updateMonospacedFont();
    updateEmojiFont();
    const double size = m_fonts[ApplicationFont].pointSizeF();
    m_fonts[ActionFont] = m_fonts[ApplicationFont];
    m_fonts[ActionFont].setPointSizeF(size + 1);
    m_fonts[LightButtonFont] = m_fonts[ActionFont];
    m_fonts[ButtonFont] = m_fonts[ApplicationFont];
    m_fonts[ButtonFont].setPointSizeF(size + 1.5);
    m_fonts[LineEditFont] = m_fonts[ButtonFont];
}

const QFont& Typography::applicationFont() const { return m_fonts[ApplicationFont]; }
const QFont& Typography::monospacedFont() const { return m_fonts[MonospacedFont]; }
const QFont& Typography::emojiFont() const { return m_fonts[EmojiFont]; }
const QFont& Typography::actionFont() const { return m_fonts[ActionFont]; }
const QFont& Typography::buttonFont() const { return m_fonts[ButtonFont]; }
const QFont& Typography::lightButtonFont() const { return m_fonts[LightButtonFont]; }
const QFont& Typography::lineEditFont() const { return m_fonts[LineEditFont]; }

QString Typography::customFontsDir()
{
    if constexpr (kAndroid) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/fonts");
        QDir(dir).removeRecursively();
        StandardDirs::copyDirRecursively(QStringLiteral("assets:fonts"), dir);
        return dir;
    }
    const QString candidate = StandardDirs::resourcesDir().absolutePath() + QStringLiteral("/fonts");
    if (QFileInfo::exists(candidate))
        return candidate;
    return developmentTreeFontsDir();
}

void Typography::loadCustomFontsFromDisk()
{
    typography_impl::loadFontFiles(customFontsDir());
}

void Typography::updateApplicationFont()
{
    const QStringList installed = QFontDatabase::families();
    const QString systemFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QString family;
    double pointSize = 9;
    if constexpr (prime::kWindowsConventions) {
        family = installed.contains(QStringLiteral("Segoe UI")) ? QStringLiteral("Segoe UI") : systemFamily;
    } else {
        family = installed.contains(QStringLiteral("Roboto")) ? QStringLiteral("Roboto") : systemFamily;
        pointSize = kMobileDensity ? 15 : 10.5;
    }
    qDebug() << "Using Application font: " << family;
    QFont font(family);
    font.setPointSizeF(pointSize);
    m_fonts[ApplicationFont] = font;
}

void Typography::updateMonospacedFont()
{
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    if constexpr (!prime::kWindowsConventions) {
        if (QFontDatabase::families().contains(QStringLiteral("Roboto Mono")))
            family = QStringLiteral("Roboto Mono");
    }
    qDebug() << "Using Monospaced font: " << family;
    QFont font = m_fonts[ApplicationFont];
    font.setFamily(family);
    m_fonts[MonospacedFont] = font;
}

void Typography::updateEmojiFont()
{
    const QStringList installed = QFontDatabase::families();
    QString family;
    if constexpr (prime::kWindowsConventions) {
        if (isFreeTypeFontEngine() && installed.contains(QStringLiteral("JT Noto Color Emoji"))) {
            family = QStringLiteral("JT Noto Color Emoji");
        } else {
            // Where the Windows emoji family is missing, the system's own emoji font.
            family = firstInstalled({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")},
                                    installed);
        }
    } else {
        family = firstInstalled({QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji")},
                                installed);
    }
    qDebug() << "Using Emoji font: " << family;
    QFont font(family);
    font.setPointSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    m_fonts[EmojiFont] = font;
}

bool Typography::isFreeTypeFontEngine(int argc, char** argv)
{
    for (int i = 0; argv && i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") != 0)
            continue;
        if (QByteArray(argv[i + 1]).contains("fontengine=freetype"))
            g_fontEngine = 1;
        break;
    }
    if (g_fontEngine < 0)
        g_fontEngine = platformUsesFreeType() ? 1 : 0;
    return g_fontEngine == 1;
}

QFont Typography::fitEmojiFontSize(const QFont& reference) const
{
    double a = fontPointSizeF(reference);
    // A reference without any size gives the emoji font's own size to fit against.
    if (!(a > 0))
        a = m_fonts[EmojiFont].pointSizeF();
    QFont emoji = m_fonts[EmojiFont];
    emoji.setPointSizeF(a);
    const QFontMetrics metrics(emoji);
    const int h = metrics.boundingRect(QString::fromUtf8("\xF0\x9F\x98\x8A")).height();
    const double hPt = pixelsToPoints(h, metrics.fontDpi());
    emoji.setPointSizeF(typography_impl::fittedEmojiPointSize(a, hPt));
    return emoji.resolve(reference);
}

QList<QTextLayout::FormatRange> Typography::emojiFormatRanges(const QTextLayout& layout) const
{
    const QString text = layout.text();
    QList<int> positions;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).category() == QChar::Other_Surrogate)
            positions.append(i);
    }
    QList<QTextLayout::FormatRange> ranges;
    if (positions.isEmpty())
        return ranges;

    QTextCharFormat format;
    format.setFont(fitEmojiFontSize(layout.font()), QTextCharFormat::FontPropertiesAll);
    for (int i = 0; i < positions.size();) {
        int j = i + 1;
        while (j < positions.size() && positions[j] == positions[j - 1] + 1)
            ++j;
        QTextLayout::FormatRange range;
        range.start = positions[i];
        range.length = j - i;
        range.format = format;
        ranges.append(range);
        i = j;
    }
    return ranges;
}

QFont fontWithFallbackFamilies(const QFont& font, const QFont& fallback)
{
    const auto familiesOf = [](const QFont& f) {
        const QStringList families = f.families();
        return families.isEmpty() ? QStringList{f.family()} : families;
    };
    QFont result = font;
    result.setFamilies(familiesOf(font) + familiesOf(fallback));
    return result;
}

double fontPointSizeF(const QFont& font)
{
    if (font.pointSizeF() != -1)
        return font.pointSizeF();
    if (font.pointSize() != -1)
        return font.pointSize();
    if (font.pixelSize() != -1)
        return font.pixelSize() * 72.0 / QFontMetricsF(font).fontDpi();
    return -1;
}

double pixelsToPoints(int pixels, double dpi)
{
    return pixels * 72.0 / dpi;
}

void scaleWidgetFont(double factor, QWidget* widget)
{
    QFont font = widget->font();
    if (font.pixelSize() != -1)
        font.setPixelSize(roundHalfAwayFromZero(font.pixelSize() * factor));
    else if (font.pointSizeF() != -1)
        font.setPointSizeF(font.pointSizeF() * factor);
    widget->setFont(font);
}

namespace typography_impl {

QList<int> loadFontFiles(const QString& dir)
{
    QList<int> ids;
    // An empty name would mean the current directory, and with it every font file of
    // wherever the program was started from.
    if (dir.isEmpty() || !QDir(dir).exists()) {
        qWarning() << "Font directory not found: " << dir;
        return ids;
    }
    const QFileInfoList files = QDir(dir).entryInfoList(
        {QStringLiteral("*.ttf")}, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (files.isEmpty()) {
        qWarning() << "No *.ttf files found in " << dir;
        return ids;
    }
    for (const QFileInfo& info : files) {
        const QString path = info.absoluteFilePath();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            break;
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        if (id == -1) {
            qWarning() << "Failed to load font: " << path;
            continue;
        }
        ids.append(id);
    }
    return ids;
}

double fittedEmojiPointSize(double referencePt, double emojiHeightPt)
{
    // Meant to lift a small emoji glyph to the text's height; an emoji glyph far taller
    // than its font size would drive the size to zero or below, so it keeps the text's.
    const double fitted = 1.36 * referencePt - (emojiHeightPt - referencePt);
    if (fitted > 0)
        return fitted;
    return referencePt > 0 ? referencePt : 1.0;
}

}  // namespace typography_impl
