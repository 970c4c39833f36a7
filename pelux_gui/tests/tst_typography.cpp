/*
 * Tests font selection and handling in the typography module. It covers the fonts chosen when the
 * global instance is first used, loading of font files from a directory, emoji sizing and emoji
 * format ranges, and the point and pixel helpers. Checks that depend on process state run as
 * scenarios in child processes: the user id, the working directory, where the executable sits,
 * preloading before the application exists, or the command line. Each scenario reports by exit
 * code: 0 passes, a distinct nonzero code marks the failed check, and kSkipExitCode becomes a
 * QSKIP in the parent. The in-process tests share the Typography instance fetched in initTestCase,
 * and those that copy the DejaVu files skip when those files are absent.
 */
#include "pelux_gui/base/typography.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

// The DejaVu files serve as known good fonts with known family names, and the QSKIP checks below
// test these same paths.
const QString kDejaVuDir = QStringLiteral("/usr/share/fonts/truetype/dejavu");
const QString kSans = kDejaVuDir + QStringLiteral("/DejaVuSans.ttf");
const QString kSerif = kDejaVuDir + QStringLiteral("/DejaVuSerif.ttf");
const QString kMono = kDejaVuDir + QStringLiteral("/DejaVuSansMono.ttf");

// Returns true only when the file opened and every byte was written, so a short write fails the
// caller's QVERIFY.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Being a surrogate pair, it takes two QChar units, which is why each emoji in the range tables
// below has a length of 2.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x8A");  // U+1F60A, a surrogate pair

}  // namespace

// argv[1]: a directory of three fonts; the second in listing order cannot be opened.
PELUX_SCENARIO(unreadableFontStopsLoading)
{
    // Root opens any file; as an ordinary user the unreadable one stays unreadable.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return pelux_test::kSkipExitCode;
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Listed with the same filter and unsorted order the parent used when choosing which file to
    // strip, so files[1] here is that file.
    const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.ttf")},
                                                        QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                        QDir::Unsorted);
    // Exit code 10 means the directory was not as the parent set it up, which keeps it apart from
    // a loading fault: 11 for any message, 12 for a wrong count.
    if (files.size() != 3 || !files[0].isReadable() || files[1].isReadable())
        return 10;
    pelux_test::MessageCapture capture;
    // Loading must stop at the unreadable file without a message: only the file listed before it
    // gives an id, and the readable one after it adds none.
    const QList<int> ids = typography_impl::loadFontFiles(dir);
    if (!capture.messages().isEmpty())
        return 11;
    return ids.size() == 1 ? 0 : 12;
}

// Started from a copy of this executable that has a "fonts" directory beside it.
PELUX_SCENARIO(fontsBesideExecutable)
{
    QGuiApplication app(argc, argv);
    // The fonts directory is expected beside the running executable, which is why the parent runs
    // a copy placed in a temporary directory.
    const QString expected = QDir(QCoreApplication::applicationDirPath()).absolutePath() + QStringLiteral("/fonts");
    if (Typography::customFontsDir() != expected)
        return 10;
    // Calling global() triggers the loading; in a fresh process the first application font gets id
    // 0, so its families show whether the copied DejaVuSans.ttf was loaded.
    Typography::global();
    return QFontDatabase::applicationFontFamilies(0).contains(QStringLiteral("DejaVu Sans")) ? 0 : 11;
}

// argv[1]: "preload" reads the font configuration ahead (twice asked), "plain" does not.
// Prints the installed families and the chosen fonts.
PELUX_SCENARIO(fontsWithAndWithoutPreload)
{
    // Preloading is requested before any QGuiApplication exists, and a second request must do no
    // harm; the parent compares this run's output with the plain run's.
    if (argc > 1 && QByteArray(argv[1]) == "preload") {
        Typography::startPreloading();
        Typography::startPreloading();
    }
    QGuiApplication app(argc, argv);
    const Typography* typography = Typography::global();
    // Written to standard output so the parent can compare the two runs byte for byte.
    std::printf("families: %s\napplication: %s\nmonospaced: %s\n",
                qPrintable(QFontDatabase::families().join(QLatin1Char(','))),
                qPrintable(typography->applicationFont().toString()),
                qPrintable(typography->monospacedFont().toString()));
    return 0;
}

// Run with a working directory that holds a font file, and without a fonts directory.
PELUX_SCENARIO(noFontsDirectoryLoadsNothing)
{
    QGuiApplication app(argc, argv);
    // A fonts directory beside the executable would be found instead and defeat the check, so the
    // scenario skips.
    if (!Typography::customFontsDir().isEmpty())
        return pelux_test::kSkipExitCode;
    pelux_test::MessageCapture capture;
    Typography::loadCustomFontsFromDisk();
    // The warning quotes an empty name: an empty directory name must not be read as the working
    // directory, whose font file would otherwise load.
    if (capture.texts() != QStringList{QStringLiteral("Font directory not found:  \"\"")})
        return 10;
    // Id 0 would belong to the first application font loaded in this process; no families under it
    // means the file in the working directory stayed unloaded.
    return QFontDatabase::applicationFontFamilies(0).isEmpty() ? 0 : 11;
}

PELUX_SCENARIO(fontEngineFromArguments)
{
    // Writable char arrays are used for argv, which is char**; string literals cannot be passed
    // there.
    char program[] = "panel";
    char platform[] = "-platform";
    char plain[] = "offscreen";
    char freetype[] = "windows:fontengine=freetype";
    char* withoutEngine[] = {program, platform, plain};
    char* withEngine[] = {program, platform, freetype};
    // A trailing -platform with no value after it must give the same answer as no option at all.
    char* dangling[] = {program, platform};
#ifdef Q_OS_WIN
    // Without the engine option the answer is the platform default: false on Windows, true
    // elsewhere.
    const bool native = false;
#else
    const bool native = true;
#endif
    if (Typography::isFreeTypeFontEngine(2, dangling) != native)
        return 10;
    if (Typography::isFreeTypeFontEngine(3, withoutEngine) != native)
        return 11;
    // The windows platform argument carrying fontengine=freetype yields true on every platform; on
    // Windows this is the only true call, so the final no-argument query must report that call's
    // value.
    if (!Typography::isFreeTypeFontEngine(3, withEngine))
        return 12;
    // Remembered for the process.
    return Typography::isFreeTypeFontEngine() ? 0 : 13;
}

// All in-process tests share one Typography; its first use must happen in initTestCase so that the
// messages it logs then are captured.
class TypographyTest : public QObject
{
    Q_OBJECT

private slots:
    // The font set is decided on first use; this is the first use in this process.
    void initTestCase()
    {
        // The capture must exist before global() is first called, because fonts are chosen and
        // logged only on that first call.
        pelux_test::MessageCapture capture;
        m_typography = Typography::global();
        m_firstUseMessages = capture.messages();
    }

    // global() must return the same pointer on every call.
    void singleInstance()
    {
        QCOMPARE(Typography::global(), m_typography);
    }

    void chosenFamiliesAreLogged()
    {
        // Messages of other types from first use are filtered out; only the three debug lines are
        // pinned, in the order application, monospaced, emoji, each naming the family actually
        // chosen.
        QStringList debug;
        for (const auto& message : m_firstUseMessages) {
            if (message.type == QtDebugMsg)
                debug.append(message.text);
        }
        const auto quoted = [](const QString& family) { return QStringLiteral("\"%1\"").arg(family); };
        QCOMPARE(debug, (QStringList{
                            QStringLiteral("Using Application font:  ") + quoted(m_typography->applicationFont().family()),
                            QStringLiteral("Using Monospaced font:  ") + quoted(m_typography->monospacedFont().family()),
                            QStringLiteral("Using Emoji font:  ") + quoted(m_typography->emojiFont().family()),
                        }));
    }

    void applicationFont()
    {
        const QFont& font = m_typography->applicationFont();
        // Where Segoe UI is not installed, the system general font family is expected instead;
        // either way the size is 9 pt.
        const QString expected = QFontDatabase::families().contains(QStringLiteral("Segoe UI"))
            ? QStringLiteral("Segoe UI")
            : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        QCOMPARE(font.family(), expected);
        QCOMPARE(font.pointSizeF(), 9.0);
    }

    void monospacedFont()
    {
        const QFont& font = m_typography->monospacedFont();
        // The system fixed font is used, resized to the application font's size rather than
        // keeping its own.
        QCOMPARE(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QCOMPARE(font.pointSizeF(), m_typography->applicationFont().pointSizeF());
    }

    void emojiFont()
    {
        const QFont& font = m_typography->emojiFont();
        const QStringList installed = QFontDatabase::families();
        QString expected = QStringLiteral("Segoe UI Emoji");
        // Preference order: with FreeType and the JT Noto build installed, that build wins;
        // otherwise Segoe UI Emoji, unless it is missing and Noto Color Emoji is present. When
        // none of these is installed, the expected family stays Segoe UI Emoji.
        if (Typography::isFreeTypeFontEngine() && installed.contains(QStringLiteral("JT Noto Color Emoji")))
            expected = QStringLiteral("JT Noto Color Emoji");
        else if (!installed.contains(expected) && installed.contains(QStringLiteral("Noto Color Emoji")))
            expected = QStringLiteral("Noto Color Emoji");
        QCOMPARE(font.family(), expected);
        QCOMPARE(font.pointSizeF(), 14.0);
        // Hinting is turned off for the emoji font.
        QCOMPARE(font.hintingPreference(), QFont::PreferNoHinting);
    }

    void derivedSizes_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<double>("pointSize");
        // Sizes are fixed in points: action and light button at 10, button and line edit at 10.5,
        // all in the application family.
        QTest::newRow("action") << QStringLiteral("action") << 10.0;
        QTest::newRow("button") << QStringLiteral("button") << 10.5;
        QTest::newRow("lightButton") << QStringLiteral("lightButton") << 10.0;
        QTest::newRow("lineEdit") << QStringLiteral("lineEdit") << 10.5;
    }

    void derivedSizes()
    {
        QFETCH(QString, which);
        QFETCH(double, pointSize);
        // Any name other than the first three selects the line edit font, so a new row needs its
        // own branch here.
        const QFont& font = which == QLatin1String("action")        ? m_typography->actionFont()
                          : which == QLatin1String("button")        ? m_typography->buttonFont()
                          : which == QLatin1String("lightButton")   ? m_typography->lightButtonFont()
                                                                    : m_typography->lineEditFont();
        QCOMPARE(font.pointSizeF(), pointSize);
        QCOMPARE(font.family(), m_typography->applicationFont().family());
    }

    void loadFontFiles_data()
    {
        // An entry "name=source" copies source to name, a name without '=' becomes a garbage file,
        // and a name ending in '/' becomes a directory.
        QTest::addColumn<QStringList>("files");     // name=source, or name for garbage
        QTest::addColumn<QString>("warning");       // %1 is the directory, %2 the garbage file
        QTest::addColumn<QString>("families");
        QTest::newRow("two fonts") << QStringList{QStringLiteral("a.ttf=") + kSans, QStringLiteral("b.ttf=") + kMono}
                                   << QString() << QStringLiteral("DejaVu Sans,DejaVu Sans Mono");
        QTest::newRow("only otf") << QStringList{QStringLiteral("a.otf=") + kSans}
                                  << QStringLiteral("No *.ttf files found in  \"%1\"") << QString();
        // An empty directory and one holding only .otf files both give the "No *.ttf" warning and
        // no families.
        QTest::newRow("empty directory") << QStringList{} << QStringLiteral("No *.ttf files found in  \"%1\"") << QString();
        // Unlike an unreadable file, a corrupt one is reported and skipped, and loading carries on
        // to good.ttf.
        QTest::newRow("corrupt then good") << QStringList{QStringLiteral("broken.ttf"), QStringLiteral("good.ttf=") + kSerif}
                                           << QStringLiteral("Failed to load font:  \"%2\"") << QStringLiteral("DejaVu Serif");
        // A directory named like a font file is passed over without a message.
        QTest::newRow("subdirectory") << QStringList{QStringLiteral("sub.ttf/"), QStringLiteral("a.ttf=") + kSans}
                                      << QString() << QStringLiteral("DejaVu Sans");
    }

    void loadFontFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, warning);
        QFETCH(QString, families);
        if (!QFile::exists(kSans) || !QFile::exists(kSerif) || !QFile::exists(kMono))
            QSKIP("the DejaVu fonts are not installed");
        QTemporaryDir dir;
        QString garbage;
        for (const QString& entry : files) {
            // Section 0 to 0 takes the text before the first '=' and section 1 the rest, which is
            // empty when there is no '='; for example, "broken.ttf" gives the name broken.ttf and
            // an empty source.
            const QString name = entry.section(QLatin1Char('='), 0, 0);
            const QString source = entry.section(QLatin1Char('='), 1);
            const QString path = dir.filePath(name);
            if (name.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(path));
            else if (source.isEmpty())
                QVERIFY(writeFile(garbage = path, "this is no font at all"));
            else
                QVERIFY(QFile::copy(source, path));
        }
        pelux_test::MessageCapture capture;
        const QList<int> ids = typography_impl::loadFontFiles(dir.path());
        QStringList loaded;
        for (const int id : ids)
            loaded += QFontDatabase::applicationFontFamilies(id);
        // Sorted because the ids carry no pinned order, while each expected list is alphabetical.
        loaded.sort();
        QCOMPARE(loaded.join(QLatin1Char(',')), families);
        // Placeholders are filled with the temporary directory and the garbage path; an empty
        // warning column means no message at all.
        const QStringList expected = warning.isEmpty() ? QStringList()
            : QStringList{QString(warning).replace(QLatin1String("%1"), dir.path()).replace(QLatin1String("%2"), garbage)};
        QVERIFY2(capture.texts() == expected, qPrintable(capture.texts().join(QLatin1Char('\n'))));
        // Every captured message, not only the text compared above, must be a warning.
        for (const auto& message : capture.messages())
            QCOMPARE(message.type, QtWarningMsg);
    }

    void missingDirectory()
    {
        QTemporaryDir dir;
        // The path lies inside a fresh temporary directory, so nothing exists there.
        const QString missing = dir.filePath(QStringLiteral("fonts"));
        pelux_test::MessageCapture capture;
        QVERIFY(typography_impl::loadFontFiles(missing).isEmpty());
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("Font directory not found:  \"%1\"").arg(missing)});
        QCOMPARE(capture.messages().first().type, QtWarningMsg);
    }

    // An empty directory name is no directory, not the current one.
    void emptyDirectoryIsNotWorkingDirectory()
    {
        if (!QFile::exists(kSans))
            QSKIP("the DejaVu fonts are not installed");
        QTemporaryDir dir;
        QVERIFY(QFile::copy(kSans, dir.filePath(QStringLiteral("stray.ttf"))));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        pelux_test::MessageCapture capture;
        const QList<int> ids = typography_impl::loadFontFiles(QString());
        // The working directory is restored before any check, since a failing QVERIFY returns at
        // once and would leave later tests in the temporary directory.
        QDir::setCurrent(previous);
        QVERIFY(ids.isEmpty());
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("Font directory not found:  \"\"")});

        pelux_test::ChildOptions options;
        options.workingDirectory = dir.path();
        // The child, started in the same directory, checks the public loadCustomFontsFromDisk path
        // as well.
        const auto result = pelux_test::runScenario(QStringLiteral("noFontsDirectoryLoadsNothing"), options);
        if (result.exitedWith(pelux_test::kSkipExitCode))
            QSKIP("this build tree has a fonts directory of its own");
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void unreadableFileStopsLoading()
    {
        if (!QFile::exists(kSans))
            QSKIP("the DejaVu fonts are not installed");
        // Created under the temp path; the permissions set next let the child still enter and list
        // it after dropping root.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/typography-XXXXXX"));
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                     | QFile::ExeGroup));
        for (const char* name : {"a.ttf", "b.ttf", "c.ttf"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QVERIFY(QFile::copy(kSans, path));
            // Each copy is read-only for everyone, so only the file stripped below becomes
            // unreadable.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup));
        }
        const QFileInfoList listed = QDir(dir.path()).entryInfoList({QStringLiteral("*.ttf")},
                                                                    QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                                                    QDir::Unsorted);
        QCOMPARE(listed.size(), 3);
        // The file at index 1 of this unsorted listing is the middle one the child meets, with one
        // readable file before it and one after.
        QVERIFY(QFile::setPermissions(listed[1].absoluteFilePath(), QFile::Permissions()));

        pelux_test::ChildOptions options;
        options.arguments = QStringList{dir.path()};
        const auto result = pelux_test::runScenario(QStringLiteral("unreadableFontStopsLoading"), options);
        // The child skips when it runs as root and cannot switch to an ordinary user.
        if (result.exitedWith(pelux_test::kSkipExitCode))
            QSKIP("cannot run the check as an ordinary user");
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void fontsDirectoryBesideExecutable()
    {
        if (!QFile::exists(kSans))
            QSKIP("the DejaVu fonts are not installed");
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("panel"));
        // The copy keeps only owner read and execute, and a fonts directory holding one DejaVu
        // file is placed beside it.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("fonts")));
        QVERIFY(QFile::copy(kSans, dir.filePath(QStringLiteral("fonts/DejaVuSans.ttf"))));
        pelux_test::ChildOptions options;
        // The scenario option and name select the scenario inside the copied binary, which
        // runProgram starts directly.
        options.arguments = QStringList{QString::fromLatin1(pelux_test::kScenarioOption),
                                        QStringLiteral("fontsBesideExecutable")};
        const auto result = pelux_test::runProgram(program, options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void preloadedFontConfigurationGivesTheSameFonts()
    {
        pelux_test::ChildOptions preload;
        preload.arguments = {QStringLiteral("preload")};
        const auto preloaded = pelux_test::runScenario(QStringLiteral("fontsWithAndWithoutPreload"), preload);
        pelux_test::ChildOptions plain;
        plain.arguments = {QStringLiteral("plain")};
        const auto unloaded = pelux_test::runScenario(QStringLiteral("fontsWithAndWithoutPreload"), plain);
        QVERIFY2(preloaded.exitedWith(0), qPrintable(preloaded.describe()));
        QVERIFY2(unloaded.exitedWith(0), qPrintable(unloaded.describe()));
        // A "families: " line followed at once by a newline would mean an empty family list; the
        // list must be filled before the two runs are compared.
        QVERIFY2(preloaded.standardOutput.contains("families: ") && !preloaded.standardOutput.contains("families: \n"),
                 qPrintable(preloaded.describe()));
        // The whole outputs must match: families, application font and monospaced font come out
        // the same whether or not preloading ran.
        QCOMPARE(preloaded.standardOutput, unloaded.standardOutput);
    }

    void fontEngine()
    {
        const auto result = pelux_test::runScenario(QStringLiteral("fontEngineFromArguments"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void fittedEmojiPointSize_data()
    {
        QTest::addColumn<double>("reference");
        QTest::addColumn<double>("emojiHeight");
        QTest::addColumn<double>("fitted");
        // Every row agrees with 2.36 × reference − height: for example, 2.36 × 10 − 15 = 8.6 and
        // 2.36 × 9 − 12 = 9.24.
        QTest::newRow("10 pt, 15 pt high") << 10.0 << 15.0 << 8.6;
        QTest::newRow("10 pt, 10 pt high") << 10.0 << 10.0 << 13.6;
        QTest::newRow("9 pt, 12 pt high") << 9.0 << 12.0 << 9.24;
        // Too tall an emoji glyph would give zero or less: the text's own size stays.
        QTest::newRow("zero") << 10.0 << 23.6 << 10.0;
        // 2.36 × 10 − 40 is negative, and a 0.5 reference with height 3 gives 1.18 − 3; both fall
        // back to the reference size.
        QTest::newRow("negative") << 10.0 << 40.0 << 10.0;
        QTest::newRow("tiny reference") << 0.5 << 3.0 << 0.5;
    }

    void fittedEmojiPointSize()
    {
        QFETCH(double, reference);
        QFETCH(double, emojiHeight);
        QFETCH(double, fitted);
        // Compared with a tolerance, since values such as 8.6 and 9.24 are not exact in binary
        // floating point.
        QVERIFY(qAbs(typography_impl::fittedEmojiPointSize(reference, emojiHeight) - fitted) < 1e-9);
    }

    void fitEmojiFontSize_data()
    {
        QTest::addColumn<QFont>("reference");
        QTest::addColumn<double>("points");
        // Italic, bold and underline are set so the test can see which attributes the fitted font
        // takes from the reference.
        QFont points(QStringLiteral("DejaVu Serif"));
        points.setPointSizeF(10);
        points.setItalic(true);
        points.setWeight(QFont::Bold);
        QFont pixels(QStringLiteral("DejaVu Sans"));
        pixels.setPixelSize(16);
        pixels.setUnderline(true);
        QTest::newRow("10 pt") << points << 10.0;
        // A 16 px font at 96 dpi is 16 × 72 / 96 = 12 pt.
        QTest::newRow("16 px") << pixels << 12.0;
    }

    void fitEmojiFontSize()
    {
        QFETCH(QFont, reference);
        QFETCH(double, points);
        // fontPointSizeF converts pixel sizes, so the reference is always handled in points.
        QCOMPARE(::fontPointSizeF(reference), points);
        const QFont fitted = m_typography->fitEmojiFontSize(reference);

        QFont sized = m_typography->emojiFont();
        sized.setPointSizeF(points);
        const QFontMetrics metrics(sized);
        // The emoji's bounding height in pixels, measured at the reference's point size, is
        // converted to points at the font's own dpi; this is the height that fittedEmojiPointSize
        // receives.
        const double heightPt = ::pixelsToPoints(metrics.boundingRect(kEmoji).height(), metrics.fontDpi());
        QCOMPARE(fitted.pointSizeF(), typography_impl::fittedEmojiPointSize(points, heightPt));
        QVERIFY(fitted.pointSizeF() > 0);
        // Family, size and hinting are the emoji font's; the rest follows the text.
        QCOMPARE(fitted.families(), m_typography->emojiFont().families());
        QCOMPARE(fitted.hintingPreference(), QFont::PreferNoHinting);
        QCOMPARE(fitted.italic(), reference.italic());
        QCOMPARE(fitted.weight(), reference.weight());
        QCOMPARE(fitted.underline(), reference.underline());
    }

    void emojiFormatRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ranges");  // start, length, ...
        // Offsets count UTF-16 units: the emoji after "a" starts at 1 and spans 2.
        QTest::newRow("letter emoji letter") << (QStringLiteral("a") + kEmoji + QStringLiteral("b")) << QList<int>{1, 2};
        QTest::newRow("two emoji") << (kEmoji + kEmoji) << QList<int>{0, 4};
        // Adjacent emoji merge into one range: the pair after "xy" starts at 4 with length 4,
        // while "xy" splits the text into two stretches.
        QTest::newRow("two stretches") << (kEmoji + QStringLiteral("xy") + kEmoji + kEmoji)
                                       << QList<int>{0, 2, 4, 4};
        // Accented letters and symbols outside the surrogate range get no range.
        QTest::newRow("plain text") << QStringLiteral("plain text, \u00e9 \u263a") << QList<int>{};
        QTest::newRow("empty") << QString() << QList<int>{};
    }

    void emojiFormatRanges()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, ranges);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(11);
        const QTextLayout layout(text, font);
        const QList<QTextLayout::FormatRange> result = m_typography->emojiFormatRanges(layout);
        QList<int> flat;
        for (const auto& range : result) {
            flat << range.start << range.length;
            // Each range carries the emoji font fitted to the layout's font.
            QCOMPARE(range.format.font(), m_typography->fitEmojiFontSize(font));
        }
        QCOMPARE(flat, ranges);
    }

    void fontWithFallbackFamilies_data()
    {
        QTest::addColumn<QStringList>("fontFamilies");
        QTest::addColumn<QStringList>("fallbackFamilies");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("single and single") << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("E")}
                                           << QStringList{QStringLiteral("A"), QStringLiteral("E")};
        QTest::newRow("lists") << QStringList{QStringLiteral("A"), QStringLiteral("B")}
                               << QStringList{QStringLiteral("E"), QStringLiteral("F")}
                               << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("F")};
    }

    void fontWithFallbackFamilies()
    {
        QFETCH(QStringList, fontFamilies);
        QFETCH(QStringList, fallbackFamilies);
        QFETCH(QStringList, expected);
        QFont font;
        font.setFamilies(fontFamilies);
        font.setPointSizeF(10.5);
        QFont fallback;
        fallback.setFamilies(fallbackFamilies);
        fallback.setPointSize(20);
        // The families are the font's followed by the fallback's, and the size stays the font's
        // 10.5 rather than the fallback's 20.
        const QFont result = ::fontWithFallbackFamilies(font, fallback);
        QCOMPARE(result.families(), expected);
        QCOMPARE(result.pointSizeF(), 10.5);

        // A font built from one family name contributes that name.
        QCOMPARE(::fontWithFallbackFamilies(QFont(QStringLiteral("Single")), fallback).families().first(),
                 QStringLiteral("Single"));
    }

    void fontPointSizeF_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<double>("points");
        QFont pointSized;
        pointSized.setPointSizeF(9.5);
        QFont pixelSized;
        pixelSized.setPixelSize(16);
        QFont pixelSizedSmall;
        pixelSizedSmall.setPixelSize(12);
        QTest::newRow("9.5 pt") << pointSized << 9.5;
        QTest::newRow("16 px") << pixelSized << 12.0;
        QTest::newRow("12 px") << pixelSizedSmall << 9.0;
    }

    void fontPointSizeF()
    {
        QFETCH(QFont, font);
        QFETCH(double, points);
        // The conversion depends on dpi, so 96 is checked first; for example, 12 px × 72 / 96 = 9
        // pt.
        QCOMPARE(QFontMetricsF(font).fontDpi(), 96.0);
        QCOMPARE(::fontPointSizeF(font), points);
    }

    void pixelsToPoints_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("points");
        // points = pixels × 72 / dpi; for example, 10 × 72 / 120 = 6.
        QTest::newRow("20 px at 96") << 20 << 96.0 << 15.0;
        QTest::newRow("16 px at 96") << 16 << 96.0 << 12.0;
        QTest::newRow("10 px at 120") << 10 << 120.0 << 6.0;
        QTest::newRow("24 px at 144") << 24 << 144.0 << 12.0;
    }

    void pixelsToPoints()
    {
        QFETCH(int, pixels);
        QFETCH(double, dpi);
        QFETCH(double, points);
        QCOMPARE(::pixelsToPoints(pixels, dpi), points);
    }

    void scaleWidgetFont_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("expectedPixels");
        QTest::addColumn<double>("expectedPoints");
        // Pixel sizes are rounded: 10 × 1.25 = 12.5 becomes 13 and 9 × 1.25 = 11.25 becomes 11,
        // while point sizes stay fractional.
        QTest::newRow("10 px") << 10 << -1.0 << 1.25 << 13 << -1.0;   // 12.5 away from zero
        QTest::newRow("9 px") << 9 << -1.0 << 1.25 << 11 << -1.0;     // 11.25
        QTest::newRow("9 pt") << -1 << 9.0 << 1.25 << -1 << 11.25;
        QTest::newRow("10 pt halved") << -1 << 10.0 << 0.5 << -1 << 5.0;
    }

    void scaleWidgetFont()
    {
        QFETCH(int, pixelSize);
        QFETCH(double, pointSize);
        QFETCH(double, factor);
        QFETCH(int, expectedPixels);
        QFETCH(double, expectedPoints);
        QWidget widget;
        QFont font = widget.font();
        // A row uses pixels when pixelSize is positive and points otherwise; -1 marks the unit
        // that is not used.
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        else
            font.setPointSizeF(pointSize);
        widget.setFont(font);
        ::scaleWidgetFont(factor, &widget);
        if (expectedPixels > 0)
            QCOMPARE(widget.font().pixelSize(), expectedPixels);
        else
            QCOMPARE(widget.font().pointSizeF(), expectedPoints);
    }

private:
    // Set once in initTestCase and used by the font tests that follow.
    Typography* m_typography = nullptr;
    // Messages logged during the first global() call, read later by chosenFamiliesAreLogged.
    QList<pelux_test::CapturedMessage> m_firstUseMessages;
};

// The scenarios above run only in child processes started through runScenario or runProgram, and
// most of them build their own QGuiApplication from the child's arguments.
PELUX_TEST_MAIN(TypographyTest)
#include "tst_typography.moc"
