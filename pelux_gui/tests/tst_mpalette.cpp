/*
 * Checks MPalette, which derives background levels, text levels and fixed accent and system
 * colours from one base colour and fills a QPalette from them, along with the free colour helpers
 * it uses. It also covers how a palette is found for an object: MPalettePointer children placed on
 * objects are searched up the parent chain, and MPalette::global() is the fallback.
 * MPaletteWatcher applies a palette to a widget and applies it again on changes. The native
 * window-frame theme is tested against RecordingFrameThemeApi, a fake installed through
 * FrameThemeApiGuard; its call log and the captured messages are compared with the expected
 * sequence. Most comparisons go through describe so that colours compare as plain channel values.
 */
#include "pelux_gui/base/mpalette.h"

#include "pelux_gui/base/window_frame_theme.h"
#include "pelux_gui/os_layer/native_frame_theme_api.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// Turns a colour into its four channels as text, so QCOMPARE prints readable values on failure and
// two colours match whenever their channels match, whatever spec each was built with; every
// invalid colour becomes "invalid".
QString describe(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("invalid");
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QColor grey(int g, int alpha = 255)
{
    return QColor(g, g, g, alpha);
}

// QColor built from a QRgb is opaque, so the alpha is set afterwards.
QColor withAlpha(QRgb rgb, int alpha)
{
    QColor color(rgb);
    color.setAlpha(alpha);
    return color;
}

using os_layer::NativeFrameThemeApi;

// Records every call the frame-theme code makes into the window system, and answers
// as configured.
class RecordingFrameThemeApi final : public NativeFrameThemeApi
{
public:
    // The default answers describe Windows 10 build 19045, which takes the composition-attribute
    // path, with both entry points present and the window at handle 0x1234 being the active one.
    QOperatingSystemVersion os{QOperatingSystemVersion::Windows, 10, 0, 19045};
    bool hasComposition = true;
    bool hasDwm = true;
    WindowHandle handle = 0x1234;
    WindowHandle active = 0x1234;
    // A row sets this to 0 to make the call fail; error then decides whether a message is logged.
    int compositionResult = 1;
    // Each dwmSetWindowAttribute call takes the next queued result; once the list is empty every
    // call returns 0.
    QList<qint32> dwmResults;  // one per call, then 0
    int propertyResult = 1;
    // Returned by lastError; a failing call with 0 here is not reported.
    quint32 error = 0;
    // Compared whole by the tests; handles are written in hex, so 0x1234 shows as 1234.
    QStringList calls;

    QOperatingSystemVersion operatingSystem() const override { return os; }
    // Logged so tests can count how often entry points are resolved.
    void resolveEntryPoints() override { calls << QStringLiteral("resolve"); }
    bool hasSetWindowCompositionAttribute() const override { return hasComposition; }
    bool hasDwmSetWindowAttribute() const override { return hasDwm; }
    WindowHandle nativeHandle(QWindow*) override { return handle; }
    int setWindowCompositionAttribute(WindowHandle hwnd, int attribute, qint32 value) override
    {
        calls << QStringLiteral("composition %1 %2 %3").arg(hwnd, 0, 16).arg(attribute).arg(value);
        return compositionResult;
    }
    qint32 dwmSetWindowAttribute(WindowHandle hwnd, int attribute, qint32 value) override
    {
        calls << QStringLiteral("dwm %1 %2 %3").arg(hwnd, 0, 16).arg(attribute).arg(value);
        return dwmResults.isEmpty() ? 0 : dwmResults.takeFirst();
    }
    int setWindowProperty(WindowHandle hwnd, const QString& name, qint32 value) override
    {
        calls << QStringLiteral("property %1 %2 %3").arg(hwnd, 0, 16).arg(name).arg(value);
        return propertyResult;
    }
    quint32 lastError() const override { return error; }
    // Compared with the window's handle to choose the repaint order: a match gives ncactivate 0
    // then 1, ending active, and a mismatch gives 1 then 0.
    WindowHandle activeWindow() const override { return active; }
    void sendNcActivate(WindowHandle hwnd, bool wParam) override
    {
        calls << QStringLiteral("ncactivate %1 %2").arg(hwnd, 0, 16).arg(int(wParam));
    }
    // Hex formatting explains the numbers in the expected messages: error 87 prints as "system
    // error 57", and the result 0x80004001 as "system error 80004001".
    QString systemErrorText(quint32 code) const override
    {
        return QStringLiteral("system error %1").arg(code, 0, 16);
    }
};

// Puts a fake layer in place for the lifetime of the guard.
struct FrameThemeApiGuard
{
    // Installs the fake as the layer the frame-theme code calls. The guard must be declared after
    // the fake so it is destroyed first.
    explicit FrameThemeApiGuard(NativeFrameThemeApi* api)
    {
        os_layer::setNativeFrameThemeApi(api);
    }
    // Passing null on destruction drops the fake, so later tests never reach a destroyed object.
    ~FrameThemeApiGuard() { os_layer::setNativeFrameThemeApi(nullptr); }
};

}  // namespace

using ApiSetup = std::function<void(RecordingFrameThemeApi&)>;
// Registers the std::function type so it can sit in a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(ApiSetup)

class MPaletteTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows are computed when this data function runs, from the shared global palette, so they
    // reflect its default base 0x808080.
    void colours_data()
    {
        QTest::addColumn<QColor>("actual");
        QTest::addColumn<QColor>("expected");

        const MPalette& p = *MPalette::global();
        QTest::newRow("base") << p.baseColor() << QColor(0x808080);
        // Background level n is white of alpha 255 x 0.88^n over the grey base: level 1 gives 128
        // + 127 x 224 / 255, about 239.6, hence 240.
        const int greys[] = {255, 240, 226, 215, 204, 195, 187, 180, 174, 168};
        for (int level = 0; level < 10; ++level)
            QTest::addRow("background %d", level) << p.background(level) << grey(greys[level]);
        // Text level n is black of alpha 255 x (2/3)^n, rounded: 170, 113.3 to 113, 75.6 to 76,
        // 50.4 to 50, and 33.6 to 34.
        const int alphas[] = {255, 170, 113, 76, 50, 34};
        for (int level = 0; level < 6; ++level)
            QTest::addRow("text %d", level) << p.text(level) << QColor(0, 0, 0, alphas[level]);
        QTest::newRow("accent") << p.accent() << QColor(0x419FD9);
        QTest::newRow("accentDarker") << p.accentDarker() << QColor(0x245879);
        QTest::newRow("gridLine") << p.gridLine() << QColor(0, 0, 0, 0x20);
        QTest::newRow("hairline") << p.hairline() << QColor(0, 0, 0, 0x15);
        QTest::newRow("link") << p.link() << QColor(0x168ACD);
        QTest::newRow("linkVisited") << p.linkVisited() << QColor(0x6716CD);
        QTest::newRow("focusFrame") << p.focusFrame() << withAlpha(0x419FD9, 76);
        // With a grey base the frame colour equals background level 6, 187.
        QTest::newRow("frameColor") << p.frameColor() << grey(187);
        QTest::newRow("dimmer") << p.dimmer() << QColor(0, 0, 0, 0x80);

        // The system colours are fixed and do not depend on the base.
        const struct
        {
            MPalette::SystemColor color;
            const char* name;
            QRgb rgb;
        } system[] = {
            {MPalette::Blue, "blue", 0x007AFF},     {MPalette::Green, "green", 0x34C759},
            {MPalette::Indigo, "indigo", 0x5856D6}, {MPalette::Orange, "orange", 0xFF9500},
            {MPalette::Pink, "pink", 0xFF2D55},     {MPalette::Purple, "purple", 0xAF52DE},
            {MPalette::Red, "red", 0xFF3B30},       {MPalette::Teal, "teal", 0x5AC8FA},
            {MPalette::Yellow, "yellow", 0xFFCC00}, {MPalette::Magenta, "magenta", 0xFF00FF},
            {MPalette::Gray, "gray", 0x8E8E93},     {MPalette::Gray2, "gray2", 0xAEAEB2},
            {MPalette::Gray3, "gray3", 0xC7C7CC},   {MPalette::Gray4, "gray4", 0xD1D1D6},
            {MPalette::Gray5, "gray5", 0xE5E5EA},   {MPalette::Gray6, "gray6", 0xF2F2F7},
        };
        for (const auto& entry : system)
            QTest::addRow("system %s", entry.name)
                << p.systemColor(entry.color) << QColor(entry.rgb);
    }

    void colours()
    {
        QFETCH(QColor, actual);
        QFETCH(QColor, expected);
        QCOMPARE(describe(actual), describe(expected));
    }

    // global() must return the same object on every call, have no parent, be exactly an MPalette
    // and be light with its default base.
    void globalIsOneLightPalette()
    {
        QCOMPARE(MPalette::global(), MPalette::global());
        QVERIFY(MPalette::global()->parent() == nullptr);
        QCOMPARE(QString::fromLatin1(MPalette::global()->metaObject()->className()),
                 QStringLiteral("MPalette"));
        QVERIFY(!MPalette::global()->isDark());
    }

    // The white over the base has alpha 255 x 0.88^level; over a transparent base the
    // composition shows that alpha itself.
    void backgroundLevelAlphas_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("alpha");
        // 255 x 0.88^n, rounded: 224.4 gives 224, 197.5 gives 197, 173.8 gives 174, down to 80.7,
        // which gives 81 at level 9.
        const int alphas[] = {255, 224, 197, 174, 153, 135, 118, 104, 92, 81};
        for (int level = 0; level < 10; ++level)
            QTest::addRow("level %d", level) << level << alphas[level];
    }

    void backgroundLevelAlphas()
    {
        QFETCH(int, level);
        QFETCH(int, alpha);
        // backgroundLevel is static and takes the base as an argument; a fully transparent base
        // leaves the white layer's own alpha visible in the result.
        const QColor color = MPalette::backgroundLevel(level, QColor(0, 0, 0, 0));
        QCOMPARE(describe(color), describe(QColor(255, 255, 255, alpha)));
    }

    // Levels below 0 clamp to 0 and levels above 5 clamp to 5, down to the int minimum. Each
    // out-of-range call logs one critical message, and valid levels log nothing.
    void textLevelOutOfRange_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("used");
        QTest::addColumn<bool>("reported");
        QTest::newRow("-1") << -1 << 0 << true;
        QTest::newRow("min int") << std::numeric_limits<int>::min() << 0 << true;
        for (int level = 0; level < 6; ++level)
            QTest::addRow("%d", level) << level << level << false;
        QTest::newRow("6") << 6 << 5 << true;
        QTest::newRow("100") << 100 << 5 << true;
    }

    void textLevelOutOfRange()
    {
        QFETCH(int, level);
        QFETCH(int, used);
        QFETCH(bool, reported);
        const MPalette palette;
        pelux_test::MessageCapture capture;
        // text returns a reference, so equal addresses prove that the out-of-range level resolves
        // to the very same stored colour as the clamped one.
        QCOMPARE(&palette.text(level), &palette.text(used));
        // The two calls just made may both have logged; clearing leaves only the single call below
        // to count.
        capture.clear();
        palette.text(level);
        if (reported) {
            QCOMPARE(capture.count(), 1);
            const pelux_test::CapturedMessage message = capture.messages().first();
            QCOMPARE(message.type, QtCriticalMsg);
            QCOMPARE(message.category, QStringLiteral("default"));
            QCOMPARE(message.text, QStringLiteral("Wrong contrastLevel arg, out of range."));
        } else {
            QCOMPARE(capture.count(), 0);
        }
    }

    // Background levels clamp the same way, to 0 and 9, and each out-of-range call logs one
    // critical message, so two in all here.
    void backgroundLevelOutOfRangeIsClamped()
    {
        const MPalette palette;
        pelux_test::MessageCapture capture;
        QCOMPARE(describe(palette.background(-1)), describe(palette.background(0)));
        QCOMPARE(describe(palette.background(10)), describe(palette.background(9)));
        QCOMPARE(capture.messagesOfType(QtCriticalMsg).size(), 2);
    }

    // Expected values reuse the background levels from colours_data: Window and Button are level 1
    // (240), Base is level 0 and level 1 when disabled, Mid is level 4 (204), Dark is level 9
    // (168) and disabled Highlight is level 3 (215). Midlight and AlternateBase are 247, the
    // truncated average of 255 and 240, and disabled text roles use the base 0x808080.
    void roles_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("expected");

        const QColor black(0, 0, 0);
        const QColor white(255, 255, 255);
        const QColor middle(0x808080);
        const QColor accent(0x419FD9);
        struct Row
        {
            const char* name;
            QPalette::ColorRole role;
            QColor active;
            QColor inactive;
            QColor disabled;
        };
        const Row rows[] = {
            {"Window", QPalette::Window, grey(240), grey(240), grey(240)},
            {"WindowText", QPalette::WindowText, black, black, middle},
            {"Base", QPalette::Base, grey(255), grey(255), grey(240)},
            {"Text", QPalette::Text, black, black, middle},
            {"Button", QPalette::Button, grey(240), grey(240), grey(240)},
            {"ButtonText", QPalette::ButtonText, black, black, middle},
            {"Highlight", QPalette::Highlight, accent, accent, grey(215)},
            {"HighlightedText", QPalette::HighlightedText, white, white, middle},
            {"Link", QPalette::Link, QColor(0x168ACD), QColor(0x168ACD), QColor(0x168ACD)},
            {"LinkVisited", QPalette::LinkVisited, QColor(0x6716CD), QColor(0x6716CD),
             QColor(0x6716CD)},
            {"PlaceholderText", QPalette::PlaceholderText, QColor(0, 0, 0, 0x80),
             QColor(0, 0, 0, 0x80), QColor(0, 0, 0, 0x80)},
            {"ToolTipBase", QPalette::ToolTipBase, QColor(0xFFFFE0), QColor(0xFFFFE0),
             QColor(0xFFFFE0)},
            {"ToolTipText", QPalette::ToolTipText, black, black, black},
            {"Light", QPalette::Light, grey(255), grey(255), grey(255)},
            {"Midlight", QPalette::Midlight, grey(247), grey(247), grey(247)},
            {"Mid", QPalette::Mid, grey(204), grey(204), grey(204)},
            {"Dark", QPalette::Dark, grey(168), grey(168), grey(168)},
            {"Shadow", QPalette::Shadow, black, black, black},
            {"BrightText", QPalette::BrightText, white, white, white},
            {"AlternateBase", QPalette::AlternateBase, grey(247), grey(247), grey(247)},
        };
        for (const Row& row : rows) {
            QTest::addRow("%s active", row.name)
                << int(QPalette::Active) << int(row.role) << row.active;
            QTest::addRow("%s inactive", row.name)
                << int(QPalette::Inactive) << int(row.role) << row.inactive;
            QTest::addRow("%s disabled", row.name)
                << int(QPalette::Disabled) << int(row.role) << row.disabled;
        }
    }

    void roles()
    {
        QFETCH(int, group);
        QFETCH(int, role);
        QFETCH(QColor, expected);
        const QPalette& palette = MPalette::global()->palette();
        // Every role must be a solid brush that was explicitly set for that group rather than left
        // at a default.
        const QBrush& brush = palette.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role));
        QCOMPARE(brush.style(), Qt::SolidPattern);
        QCOMPARE(describe(brush.color()), describe(expected));
        QVERIFY(palette.isBrushSet(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    }

    // setBaseColor emits changed once and recomputes every derived colour together with the
    // QPalette.
    void setBaseColorRefillsAndAnnounces()
    {
        MPalette palette;
        QSignalSpy changed(&palette, &MPalette::changed);
        palette.setBaseColor(QColor(0, 0, 0));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(describe(palette.baseColor()), describe(QColor(0, 0, 0)));
        // Black with white of alpha 224 on top.
        QCOMPARE(describe(palette.background(1)), describe(grey(224)));
        QCOMPARE(describe(palette.background(9)), describe(grey(81)));
        // Window follows background level 1 and Dark follows level 9, now composed over black.
        QCOMPARE(describe(palette.palette().color(QPalette::Window)), describe(grey(224)));
        QCOMPARE(describe(palette.palette().color(QPalette::Dark)), describe(grey(81)));
        // Level 0 is always white, so the ten levels add up to at least 1533: light.
        QVERIFY(!palette.isDark());
        // The fixed colours do not follow the base.
        QCOMPARE(describe(palette.accent()), describe(QColor(0x419FD9)));
        QCOMPARE(describe(palette.text(1)), describe(QColor(0, 0, 0, 170)));
    }

    // Each channel is composed on its own, and the frame colour is background level 6
    // losing 40 % of its saturation, which a grey base cannot show.
    void colouredBaseIsComposedPerChannel()
    {
        // With a red base the red channel stays 255 at every level, while green and blue start at
        // 0 and so take the white layer's alpha, making level 6 (255, 118, 118).
        MPalette palette;
        palette.setBaseColor(QColor(255, 0, 0));
        QCOMPARE(describe(palette.background(0)), describe(QColor(255, 255, 255)));
        QCOMPARE(describe(palette.background(1)), describe(QColor(255, 224, 224)));
        QCOMPARE(describe(palette.background(6)), describe(QColor(255, 118, 118)));
        QCOMPARE(describe(palette.background(9)), describe(QColor(255, 81, 81)));
        QCOMPARE(describe(palette.frameColor()), describe(QColor(219, 136, 136)));
        QCOMPARE(describe(palette.palette().color(QPalette::Mid)), describe(QColor(255, 152, 152)));
        QVERIFY(!palette.isDark());
    }

    // An empty list gives an invalid colour. Channels are averaged with integer truncation and the
    // result is opaque whatever the inputs' alpha: (0 + 255) / 2 = 127, and red, green and blue
    // together give 255 / 3 = 85 in each channel.
    void averageColor_data()
    {
        QTest::addColumn<QList<QColor>>("colors");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("empty") << QList<QColor>{} << QColor();
        QTest::newRow("one") << QList<QColor>{QColor(1, 2, 3)} << QColor(1, 2, 3);
        QTest::newRow("247.5 truncated") << QList<QColor>{grey(255), grey(240)} << grey(247);
        QTest::newRow("alpha not averaged")
            << QList<QColor>{QColor(0, 0, 0, 0), QColor(255, 255, 255, 0)} << grey(127);
        QTest::newRow("three")
            << QList<QColor>{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)} << grey(85);
    }

    void averageColor()
    {
        QFETCH(QList<QColor>, colors);
        QFETCH(QColor, expected);
        QCOMPARE(describe(::averageColor(colors)), describe(expected));
    }

    // Each later colour is painted over the ones before it, and an empty list gives an invalid
    // colour. Half blue over red gives red 255 x 127 / 255 = 127 and blue 128. Half over half
    // gives alpha 128 + 128 x 127 / 255, about 192, then red 63.75 / 0.752, about 85, and blue 128
    // x 255 / 192 = 170. In the three-layer row, white of alpha 32 over black gives 32, and the
    // second layer gives 32 + 223 x 32 / 255, about 60.
    void compositeColors_data()
    {
        QTest::addColumn<QList<QColor>>("colors");
        QTest::addColumn<QColor>("expected");
        const QColor red(255, 0, 0);
        QTest::newRow("empty") << QList<QColor>{} << QColor();
        QTest::newRow("one") << QList<QColor>{QColor(1, 2, 3, 4)} << QColor(1, 2, 3, 4);
        QTest::newRow("transparent on top") << QList<QColor>{red, QColor(0, 0, 255, 0)} << red;
        QTest::newRow("opaque on top")
            << QList<QColor>{red, QColor(0, 0, 255)} << QColor(0, 0, 255);
        QTest::newRow("half blue over red")
            << QList<QColor>{red, QColor(0, 0, 255, 128)} << QColor(127, 0, 128);
        QTest::newRow("half over half")
            << QList<QColor>{QColor(255, 0, 0, 128), QColor(0, 0, 255, 128)}
            << QColor(85, 0, 170, 192);
        QTest::newRow("over transparent")
            << QList<QColor>{QColor(0, 0, 0, 0), QColor(10, 20, 30, 100)} << QColor(10, 20, 30, 100);
        QTest::newRow("three layers")
            << QList<QColor>{grey(0), QColor(255, 255, 255, 0x20), QColor(255, 255, 255, 0x20)}
            << grey(60);
    }

    void compositeColors()
    {
        QFETCH(QList<QColor>, colors);
        QFETCH(QColor, expected);
        QCOMPARE(describe(::compositeColors(colors)), describe(expected));
    }

    // invertedColor subtracts each colour channel from 255 and keeps the alpha; an invalid colour
    // stays invalid.
    void shadedAndInvertedColours()
    {
        QCOMPARE(describe(shadedColor(QColor(0x419FD9), false)), describe(grey(169)));
        QCOMPARE(describe(shadedColor(QColor(0x419FD9), true)), describe(grey(98)));
        QCOMPARE(describe(shadedColor(QColor(Qt::white), false)), describe(grey(204)));
        QCOMPARE(describe(invertedColor(QColor(10, 20, 30, 40))),
                 describe(QColor(245, 235, 225, 40)));
        QCOMPARE(describe(invertedColor(QColor(0, 0, 0))), describe(QColor(255, 255, 255)));
        QVERIFY(!invertedColor(QColor()).isValid());
    }

    // A colour counts as light when its channel average is above 128: 0x80 is not and 0x81 is; red
    // averages 85, yellow 170, and the accent (65 + 159 + 217) / 3 = 147.
    void isLightColor_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("light");
        QTest::newRow("grey 128") << QColor(0x808080) << false;
        QTest::newRow("grey 129") << QColor(0x818181) << true;
        QTest::newRow("red") << QColor(255, 0, 0) << false;
        QTest::newRow("yellow") << QColor(255, 255, 0) << true;
        QTest::newRow("accent") << QColor(0x419FD9) << true;
        QTest::newRow("white") << QColor(Qt::white) << true;
        QTest::newRow("black") << QColor(Qt::black) << false;
    }

    void isLightColor()
    {
        QFETCH(QColor, color);
        QFETCH(bool, light);
        QCOMPARE(::isLightColor(color), light);
    }

    // An enabled colour stays unchanged unless hovered or pressed; each of those adds one overlay.
    // Colours of grey level 128 and above get black of alpha 16, darker ones get white of alpha
    // 32. A disabled colour ignores hover and press and becomes the grey of its channel average:
    // 147 for the accent, 85 for red.
    void stateColor_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("expected");

        const QColor accent(0x419FD9);  // grey level 147: black overlay
        const QColor darkOverlay(0, 0, 0, 0x10);
        const QColor lightOverlay(255, 255, 255, 0x20);
        QTest::newRow("accent plain") << accent << true << false << false << accent;
        QTest::newRow("accent hovered") << accent << true << true << false
                                        << ::compositeColors({accent, darkOverlay});
        // Pins the compositing helper itself: 65 x 239 / 255 is about 61, 159 gives 149 and 217
        // gives 203.
        QTest::newRow("accent hovered, exact")
            << accent << true << true << false << QColor(61, 149, 203);
        QTest::newRow("accent pressed") << accent << true << false << true
                                        << ::compositeColors({accent, darkOverlay});
        QTest::newRow("accent hovered and pressed")
            << accent << true << true << true
            << ::compositeColors({accent, darkOverlay, darkOverlay});
        // Black takes the white overlay, and alpha 32 over 0 gives 32.
        QTest::newRow("black hovered") << QColor(Qt::black) << true << true << false << grey(32);
        QTest::newRow("black hovered, overlay")
            << QColor(Qt::black) << true << true << false
            << ::compositeColors({QColor(Qt::black), lightOverlay});
        QTest::newRow("grey 128 takes the dark overlay")
            << grey(128) << true << true << false << ::compositeColors({grey(128), darkOverlay});
        QTest::newRow("grey 127 takes the light overlay")
            << grey(127) << true << true << false << ::compositeColors({grey(127), lightOverlay});
        QTest::newRow("accent disabled") << accent << false << true << true << grey(147);
        QTest::newRow("red disabled") << QColor(255, 0, 0) << false << false << false << grey(85);
    }

    void stateColor()
    {
        QFETCH(QColor, color);
        QFETCH(bool, enabled);
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(QColor, expected);
        QCOMPARE(describe(MPalette::stateColor(color, enabled, hovered, pressed)),
                 describe(expected));
    }

    // find looks only at the direct children of the given object and then of each ancestor, never
    // deeper; of falls back to the global palette when nothing is found, including for null.
    void pointerIsFoundOnDirectChildrenUpTheChain()
    {
        QObject root;
        QObject* child = new QObject(&root);
        QObject* grandchild = new QObject(child);
        QObject* greatGrandchild = new QObject(grandchild);

        QCOMPARE(MPalettePointer::find(&root), nullptr);
        QCOMPARE(MPalette::of(&root), MPalette::global());
        QCOMPARE(MPalette::of(nullptr), MPalette::global());
        QCOMPARE(MPalettePointer::find(nullptr), nullptr);

        MPalette onGrandchild;
        // install creates the pointer as a child of the target object, named and typed so that
        // find recognises it.
        MPalettePointer* deep = MPalettePointer::install(&onGrandchild, grandchild);
        QCOMPARE(deep->parent(), grandchild);
        QCOMPARE(deep->objectName(), QStringLiteral("MPalettePointer"));
        QCOMPARE(QString::fromLatin1(deep->metaObject()->className()),
                 QStringLiteral("MPalettePointer"));
        // Only direct children are searched at each step up the chain.
        QCOMPARE(MPalettePointer::find(&root), nullptr);
        QCOMPARE(MPalette::of(child), MPalette::global());
        QCOMPARE(MPalettePointer::find(grandchild), deep);
        QCOMPARE(MPalette::of(greatGrandchild), &onGrandchild);

        MPalette onRoot;
        MPalettePointer::install(&onRoot, &root);
        QCOMPARE(MPalette::of(child), &onRoot);
        // The nearest pointer wins.
        QCOMPARE(MPalette::of(greatGrandchild), &onGrandchild);
    }

    // A child matches only if it is an MPalettePointer named "MPalettePointer"; renaming it hides
    // it, and restoring the name makes it found again.
    void pointerNeedsItsNameAndType()
    {
        QObject root;
        QObject* impostor = new QObject(&root);
        impostor->setObjectName(QStringLiteral("MPalettePointer"));
        QCOMPARE(MPalettePointer::find(&root), nullptr);

        MPalette other;
        MPalettePointer* renamed = MPalettePointer::install(&other, &root);
        renamed->setObjectName(QStringLiteral("somethingElse"));
        QCOMPARE(MPalettePointer::find(&root), nullptr);
        QCOMPARE(MPalette::of(&root), MPalette::global());
        renamed->setObjectName(QStringLiteral("MPalettePointer"));
        QCOMPARE(MPalette::of(&root), &other);
    }

    // The pointer holds the palette through a guarded pointer that reads null once the palette is
    // destroyed, so of falls back to global rather than returning a stale address.
    void destroyedPaletteFallsBackToGlobal()
    {
        QObject root;
        auto palette = std::make_unique<MPalette>();
        MPalettePointer* pointer = MPalettePointer::install(palette.get(), &root);
        QCOMPARE(MPalette::of(&root), palette.get());
        palette.reset();
        QCOMPARE(pointer->palette.data(), nullptr);
        QCOMPARE(MPalette::of(&root), MPalette::global());
    }

    // With an explicit palette, the watcher becomes a child of the widget, makes the palette
    // findable from the widget and its children, and applies its QPalette. A later setBaseColor
    // reaches the widget with no further calls.
    void watcherAppliesPaletteAndFollowsChanges()
    {
        MPalette palette;
        palette.setBaseColor(QColor(0, 0, 0));
        QWidget widget;
        QWidget* child = new QWidget(&widget);

        auto* watcher = new MPaletteWatcher(&palette, &widget);
        QCOMPARE(watcher->parent(), &widget);
        QCOMPARE(MPalette::of(&widget), &palette);
        QCOMPARE(MPalette::of(child), &palette);
        QCOMPARE(describe(widget.palette().color(QPalette::Window)), describe(grey(224)));
        QCOMPARE(describe(child->palette().color(QPalette::Window)), describe(grey(224)));

        palette.setBaseColor(QColor(0x808080));
        QCOMPARE(describe(widget.palette().color(QPalette::Window)), describe(grey(240)));
        QCOMPARE(describe(widget.palette().color(QPalette::Disabled, QPalette::Text)),
                 describe(QColor(0x808080)));
    }

    // Given only the widget, the watcher takes the palette found for it, here the one on its
    // parent, and installs its own pointer on the widget.
    void watcherTakesTheWidgetsPalette()
    {
        MPalette palette;
        palette.setBaseColor(QColor(0, 0, 0));
        QWidget parent;
        MPalettePointer::install(&palette, &parent);
        QWidget* widget = new QWidget(&parent);
        new MPaletteWatcher(widget);
        QCOMPARE(describe(widget->palette().color(QPalette::Window)), describe(grey(224)));
        QVERIFY(MPalettePointer::find(widget)->parent() == widget);
        // The watcher follows the palette it was given.
        palette.setBaseColor(QColor(0x808080));
        QCOMPARE(describe(widget->palette().color(QPalette::Window)), describe(grey(240)));
    }

    // The frame theme needs a native window, so nothing is called before show. Every show applies
    // it again, while entry points are resolved only once. The fake reports build 19045 and the
    // global palette is light, so attribute 26 is set to 0, and the active window then gets the
    // ncactivate pair.
    void watcherSetsFrameThemeOnEveryShow()
    {
        RecordingFrameThemeApi api;
        FrameThemeApiGuard guard(&api);
        QWidget widget;
        new MPaletteWatcher(&widget);
        // No window handle before the first show.
        QCOMPARE(api.calls, QStringList());

        widget.show();
        QVERIFY(widget.windowHandle());
        const QStringList once = {"composition 1234 26 0", "ncactivate 1234 0",
                                  "ncactivate 1234 1"};
        QCOMPARE(api.calls, QStringList{"resolve"} + once);

        widget.hide();
        widget.show();
        QCOMPARE(api.calls, QStringList{"resolve"} + once + once);

        // A palette change re-applies it too, now that a window exists.
        api.calls.clear();
        // 0x808080 is already the global base, so later tests see the same colours, yet the log
        // shows the theme applied once more.
        MPalette::global()->setBaseColor(QColor(0x808080));
        QCOMPARE(api.calls, once);
    }

    // Non-Windows systems and builds below 17763 do nothing, not even resolve. Builds 17763 to
    // 18361 set the UseImmersiveDarkModeColors property. From 18362, attribute 26 is used when the
    // composition entry point exists, otherwise DWM attribute 20, retried as 19 after a 0x80070057
    // result. Success ends with the ncactivate pair; a reported failure logs one critical message
    // and skips it.
    void frameTheme_data()
    {
        QTest::addColumn<ApiSetup>("setup");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("messages");

        const QStringList none;
        const QStringList repaintActive = {"ncactivate 1234 0", "ncactivate 1234 1"};
        const QStringList repaintInactive = {"ncactivate 1234 1", "ncactivate 1234 0"};
        auto windows = [](int major, int minor, int build) {
            return QOperatingSystemVersion(QOperatingSystemVersion::Windows, major, minor, build);
        };

        QTest::newRow("not Windows")
            << ApiSetup([](RecordingFrameThemeApi& api) {
                   api.os = QOperatingSystemVersion(QOperatingSystemVersion::Unknown, 6, 1);
               })
            << true << none << none;
        QTest::newRow("Windows 7") << ApiSetup([=](RecordingFrameThemeApi& api) {
            api.os = windows(6, 1, 7601);
        }) << true << none << none;
        QTest::newRow("build 17134") << ApiSetup([=](RecordingFrameThemeApi& api) {
            api.os = windows(10, 0, 17134);
        }) << true << none << none;
        QTest::newRow("build 17763, property")
            << ApiSetup([=](RecordingFrameThemeApi& api) { api.os = windows(10, 0, 17763); })
            << true
            << QStringList{"resolve", "property 1234 UseImmersiveDarkModeColors 1"} + repaintActive
            << none;
        QTest::newRow("build 18000, property, light")
            << ApiSetup([=](RecordingFrameThemeApi& api) { api.os = windows(10, 0, 18000); })
            << false
            << QStringList{"resolve", "property 1234 UseImmersiveDarkModeColors 0"} + repaintActive
            << none;
        QTest::newRow("build 18361, property, inactive window")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.os = windows(10, 0, 18361);
                   api.active = 0x999;
               })
            << true
            << QStringList{"resolve", "property 1234 UseImmersiveDarkModeColors 1"}
                   + repaintInactive
            << none;
        QTest::newRow("build 18361, property fails")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.os = windows(10, 0, 18361);
                   api.propertyResult = 0;
                   api.error = 5;
               })
            << true << QStringList{"resolve", "property 1234 UseImmersiveDarkModeColors 1"}
            << QStringList{"\"system error 5\""};
        QTest::newRow("build 18362, composition")
            << ApiSetup([=](RecordingFrameThemeApi& api) { api.os = windows(10, 0, 18362); })
            << true << QStringList{"resolve", "composition 1234 26 1"} + repaintActive << none;
        QTest::newRow("build 19045, composition, light")
            << ApiSetup([=](RecordingFrameThemeApi&) {}) << false
            << QStringList{"resolve", "composition 1234 26 0"} + repaintActive << none;
        QTest::newRow("Windows 11, composition")
            << ApiSetup([=](RecordingFrameThemeApi& api) { api.os = windows(10, 0, 22631); })
            << true << QStringList{"resolve", "composition 1234 26 1"} + repaintActive << none;
        QTest::newRow("composition fails")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.compositionResult = 0;
                   api.error = 87;
               })
            << true << QStringList{"resolve", "composition 1234 26 1"}
            << QStringList{"\"system error 57\""};
        // A failed composition call with lastError 0 is not reported, and the frame is still
        // repainted.
        QTest::newRow("composition fails without an error code")
            << ApiSetup([=](RecordingFrameThemeApi& api) { api.compositionResult = 0; }) << true
            << QStringList{"resolve", "composition 1234 26 1"} + repaintActive << none;
        QTest::newRow("dwm attribute 20")
            << ApiSetup([=](RecordingFrameThemeApi& api) { api.hasComposition = false; }) << true
            << QStringList{"resolve", "dwm 1234 20 1"} + repaintActive << none;
        QTest::newRow("dwm falls back to attribute 19")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.hasComposition = false;
                   api.dwmResults = {qint32(0x80070057)};
               })
            << true << QStringList{"resolve", "dwm 1234 20 1", "dwm 1234 19 1"} + repaintActive
            << none;
        // A positive DWM result counts as failure and is itself the code shown in the message; no
        // retry with attribute 19 follows.
        QTest::newRow("dwm positive result is an error")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.hasComposition = false;
                   api.dwmResults = {1};
               })
            << true << QStringList{"resolve", "dwm 1234 20 1"} << QStringList{"\"system error 1\""};
        // Both attempts fail, and the message carries the second result.
        QTest::newRow("dwm fails twice")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.hasComposition = false;
                   api.dwmResults = {qint32(0x80070057), qint32(0x80004001)};
               })
            << false << QStringList{"resolve", "dwm 1234 20 0", "dwm 1234 19 0"}
            << QStringList{"\"system error 80004001\""};
        // On a build that needs them, having neither entry point logs a message after resolving.
        QTest::newRow("no entry point")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.hasComposition = false;
                   api.hasDwm = false;
               })
            << true << QStringList{"resolve"}
            << QStringList{"Do not know how to set window frame theme"};
        // Builds on the property path do not check the entry points.
        QTest::newRow("old build needs no entry point")
            << ApiSetup([=](RecordingFrameThemeApi& api) {
                   api.os = windows(10, 0, 18000);
                   api.hasComposition = false;
                   api.hasDwm = false;
               })
            << true
            << QStringList{"resolve", "property 1234 UseImmersiveDarkModeColors 1"} + repaintActive
            << none;
        // A zero native handle stops right after resolving, with one message.
        QTest::newRow("no native handle")
            << ApiSetup([=](RecordingFrameThemeApi& api) { api.handle = 0; }) << true
            << QStringList{"resolve"} << QStringList{"Native window is NULL"};
    }

    void frameTheme()
    {
        QFETCH(ApiSetup, setup);
        QFETCH(bool, dark);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, messages);

        RecordingFrameThemeApi api;
        // Setup runs before the guard installs the fake, and the guard is declared after it, so
        // the fake outlives its installation.
        setup(api);
        FrameThemeApiGuard guard(&api);
        QWindow window;
        pelux_test::MessageCapture capture;
        setNativeWindowFrameTheme(&window, dark);
        QCOMPARE(api.calls, calls);
        QCOMPARE(capture.texts(), messages);
        // Messages must be critical, in the default category, and carry no file, function or line.
        for (const pelux_test::CapturedMessage& message : capture.messages()) {
            QCOMPARE(message.type, QtCriticalMsg);
            QCOMPARE(message.category, QStringLiteral("default"));
            QCOMPARE(message.file, QString());
            QCOMPARE(message.function, QString());
            QCOMPARE(message.line, 0);
        }
    }

    // A null window logs one critical message and makes no call, not even resolve.
    void frameThemeNullWindow()
    {
        RecordingFrameThemeApi api;
        FrameThemeApiGuard guard(&api);
        pelux_test::MessageCapture capture;
        setNativeWindowFrameTheme(nullptr, true);
        QCOMPARE(api.calls, QStringList());
        QCOMPARE(capture.texts(), QStringList{"window argument in NULL"});
        QCOMPARE(capture.messages().first().type, QtCriticalMsg);
        QCOMPARE(capture.messages().first().line, 0);
        QCOMPARE(capture.messages().first().file, QString());
    }

    // Resolving happens once per installed layer, while each call still sets the attribute with
    // its own dark value.
    void frameThemeResolvesEntryPointsOnce()
    {
        RecordingFrameThemeApi api;
        FrameThemeApiGuard guard(&api);
        QWindow window;
        setNativeWindowFrameTheme(&window, true);
        setNativeWindowFrameTheme(&window, false);
        QCOMPARE(api.calls.count(QStringLiteral("resolve")), 1);
        QCOMPARE(api.calls.count(QStringLiteral("composition 1234 26 1")), 1);
        QCOMPARE(api.calls.count(QStringLiteral("composition 1234 26 0")), 1);
    }

    // This OS has no native frame theme: the platform layer says so and nothing is
    // called or logged.
    void frameThemeDoesNothingOnThisSystem()
    {
        // The real layer of the system running the tests is expected not to be Windows: it reports
        // no entry points and a nonzero last error that has some text.
        NativeFrameThemeApi& api = os_layer::nativeFrameThemeApi();
        QVERIFY(api.operatingSystem().type() != QOperatingSystemVersion::Windows);
        QVERIFY(!api.hasSetWindowCompositionAttribute());
        QVERIFY(!api.hasDwmSetWindowAttribute());
        QVERIFY(api.lastError() != 0);
        QVERIFY(!api.systemErrorText(api.lastError()).isEmpty());

        QWidget widget;
        new MPaletteWatcher(&widget);
        pelux_test::MessageCapture capture;
        widget.show();
        // Neither showing a watched widget nor a direct call logs anything on this system.
        setNativeWindowFrameTheme(widget.windowHandle(), true);
        QCOMPARE(capture.texts(), QStringList());
    }
};

PELUX_TEST_MAIN(MPaletteTest)

#include "tst_mpalette.moc"
