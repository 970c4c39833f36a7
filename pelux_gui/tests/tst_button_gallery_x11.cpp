// A gallery of the kit's buttons, info button, check boxes and switches in every
// state, shown in a real X server and saved as screenshots at device pixel ratios 1
// and 2 (the second in a child run with QT_SCALE_FACTOR=2).

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_gui/widgets/info_button.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mbutton_style.h"
#include "pelux_gui/widgets/mcheck_box.h"

#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using paint_probes::countNear;
using paint_probes::distinctColours;

// Each state becomes one column of the button grid, in this order.
enum class State { Normal, Hovered, Pressed, Checked, CheckedHovered, Disabled, DisabledChecked };

// A function-local static is built once, on the first call, so the header row and every button row
// walk the same list in the same order.
const QList<QPair<State, QString>>& states()
{
    static const QList<QPair<State, QString>> all{
        {State::Normal, QStringLiteral("normal")},           {State::Hovered, QStringLiteral("hovered")},
        {State::Pressed, QStringLiteral("pressed")},         {State::Checked, QStringLiteral("checked")},
        {State::CheckedHovered, QStringLiteral("checked, hovered")},
        {State::Disabled, QStringLiteral("disabled")},       {State::DisabledChecked, QStringLiteral("disabled, checked")},
    };
    return all;
}

// The button is always checkable so that the checked states can show. Hover is faked by setting
// WA_UnderMouse instead of moving the mouse, and pressed by setDown. DisabledChecked sets both
// checked and disabled. The button has no parent until the grid adopts it.
MButton* styledButton(MButtonStyleBase* style, const SvgIcon& icon, const QString& text, State state)
{
    auto* button = new MButton(icon, text);
    button->setButtonStyle(style);
    button->setCheckable(true);
    button->setChecked(state == State::Checked || state == State::CheckedHovered || state == State::DisabledChecked);
    button->setAttribute(Qt::WA_UnderMouse, state == State::Hovered || state == State::CheckedHovered);
    button->setDown(state == State::Pressed);
    button->setEnabled(state != State::Disabled && state != State::DisabledChecked);
    return button;
}

QWidget* buildButtons()
{
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    // Column 0 holds the row names, so the state headers start at column 1, and so do the buttons
    // in each row.
    int column = 1;
    for (const auto& [state, name] : states())
        grid->addWidget(new QLabel(name), 0, column++, Qt::AlignCenter);

    // Six styles, each shown in every state. SvgIcon() gives a button with no icon, and an empty
    // text gives an icon-only button.
    const struct
    {
        const char* name;
        MButtonStyleBase* style;
        SvgIcon icon;
        const char* text;
    } rows[] = {
        {"base", MButtonStyleBase::global(), SvgIcon(), "Start"},
        {"base, icon", MButtonStyleBase::global(), Glyphs::saveFile(), "Save as..."},
        {"light", MButtonStyleLight::global(), Glyphs::broom(), "Clear log"},
        {"light, icon", MButtonStyleLight::global(), Glyphs::browseFiles(), ""},
        {"info", InfoButtonStyle::global(), Glyphs::information(), ""},
        {"title bar", MButtonStyleTitleBar::global(), Glyphs::windowClose(), ""},
    };
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(r.name)), row, 0);
        // Reset for each row, so the buttons line up under the state headers.
        column = 1;
        for (const auto& [state, name] : states())
            grid->addWidget(styledButton(r.style, r.icon, QString::fromLatin1(r.text), state), row, column++,
                            Qt::AlignCenter);
        ++row;
    }
    return panel;
}

// Five modes, one per row, and four columns per row: enabled off, enabled on, disabled off,
// disabled on.
QWidget* buildCheckBoxes()
{
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    grid->setHorizontalSpacing(12);
    const QList<QPair<MCheckBox::Mode, QString>> modes{
        {MCheckBox::CheckBox, QStringLiteral("Check box")},
        {MCheckBox::RadioButton, QStringLiteral("Radio button")},
        {MCheckBox::ToggleSwitch, QStringLiteral("Toggle switch")},
        {MCheckBox::RotarySwitch, QStringLiteral("Rotary switch")},
        {MCheckBox::UpDownSwitch, QStringLiteral("Up/down switch")},
    };
    int row = 0;
    for (const auto& [mode, name] : modes) {
        int column = 0;
        for (const bool enabled : {true, false}) {
            for (const bool checked : {false, true}) {
                // Each in a holder of its own, so that radio buttons do not uncheck
                // each other.
                auto* holder = new QWidget;
                auto* layout = new QHBoxLayout(holder);
                layout->setContentsMargins(0, 0, 0, 0);
                // For example, a checked, disabled radio button reads "Radio button on, disabled".
                const QString text = name + (checked ? QStringLiteral(" on") : QStringLiteral(" off"))
                    + (enabled ? QString() : QStringLiteral(", disabled"));
                auto* box = new MCheckBox(mode, text, holder);
                box->setChecked(checked);
                box->setEnabled(enabled);
                layout->addWidget(box);
                grid->addWidget(holder, row, column++);
            }
        }
        ++row;
    }
    return panel;
}

// The window is owned through the unique_ptr. info and focused point to widgets the window owns,
// so they stay valid only while the window lives.
struct Gallery
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    InfoButton* info = nullptr;
    MButton* focused = nullptr;
};

std::unique_ptr<Gallery> buildGallery()
{
    auto gallery = std::make_unique<Gallery>();
    QWidget* window = gallery->window.get();
    window->setWindowTitle(QStringLiteral("Kit button gallery"));
    new MPaletteWatcher(window);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(buildButtons());
    column->addWidget(buildCheckBoxes());

    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(new QLabel(QStringLiteral("Listen host")));
    // The text is what the info button shows when clicked; showAndShoot opens it, and
    // galleryAtRatio1 counts its tool-tip-coloured area.
    gallery->info = new InfoButton(QStringLiteral("The address the server listens on. 127.0.0.1 accepts "
                                                  "clients of this computer only; 0.0.0.0 accepts clients of "
                                                  "every network the computer is connected to."));
    infoRow->addWidget(gallery->info);
    infoRow->addSpacing(40);
    // StrongFocus lets setFocus take effect, so the button paints the focus frame that
    // galleryAtRatio1 looks for.
    gallery->focused = new MButton(SvgIcon(), QStringLiteral("Focused"));
    gallery->focused->setFocusPolicy(Qt::StrongFocus);
    infoRow->addWidget(gallery->focused);
    infoRow->addStretch();
    column->addLayout(infoRow);
    // The final stretch keeps the content packed at the top when the window is taller than it
    // needs.
    column->addStretch();
    return gallery;
}

// Shows the gallery with the info overlay open and returns the screenshot.
QImage showAndShoot(Gallery& gallery)
{
    // Returns a null image when the window is not exposed or not activated in time; every caller
    // treats a null image as failure.
    QWidget* window = gallery.window.get();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return QImage();
    // The window is activated before focus is given, because the test reads the focus frame in the
    // Active colour group.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return QImage();
    gallery.focused->setFocus();
    // Clicking the info button opens its overlay. The event processing and the 100 ms wait let the
    // overlay appear and paint before the grab.
    QTest::mouseClick(gallery.info, Qt::LeftButton);
    QCoreApplication::processEvents();
    QTest::qWait(100);
    // grab() covers the child widgets at the window's device pixel ratio, so at ratio 2 the image
    // has twice the pixels each way. RGB32 drops alpha, so countNear compares opaque colours only.
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Both the test process and the child scenario call this, since the child is a separate process
// with its own QApplication.
void useKitStyle()
{
    QApplication::setStyle(MStyle::create(QApplication::style()));
    QApplication::setFont(Typography::global()->applicationFont());
}

}  // namespace

// The gallery at twice the pixels: argv[1] is the screenshot's path.
PELUX_SCENARIO(galleryAtRatio2)
{
    // Runs in the child process started by galleryAtRatio2, with QT_SCALE_FACTOR=2 in its
    // environment. Any failure, including a missing path argument, exits with 1.
    QApplication app(argc, argv);
    useKitStyle();
    const auto gallery = buildGallery();
    const QImage shot = showAndShoot(*gallery);
    if (shot.isNull() || argc < 2 || !shot.save(QString::fromLocal8Bit(argv[1])))
        return 1;
    // With %g, a ratio of 2.0 prints as "2", which is what the parent's "ratio 2 " match expects.
    std::printf("ratio %g logical %dx%d\n", gallery->window->devicePixelRatioF(), gallery->window->width(),
                gallery->window->height());
    return 0;
}

class ButtonGalleryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The whole test fails at once when it is not running on the X11 (xcb) platform.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        useKitStyle();
    }

    void galleryAtRatio1()
    {
        const auto gallery = buildGallery();
        const QImage shot = showAndShoot(*gallery);
        QVERIFY(!shot.isNull());
        const QString path = pelux_test::screenshotPath(QStringLiteral("button_gallery.png"));
        QVERIFY2(shot.save(path), qPrintable(path));
        QCOMPARE(shot.size(), gallery->window->size());

        // More than 40 distinct colours on the sampled grid rules out a blank or single-colour
        // shot.
        QVERIFY2(distinctColours(shot) > 40, qPrintable(QString::number(distinctColours(shot))));
        const MPalette* palette = MPalette::global();
        // Checked light buttons, checked figures and the toggle tracks in the accent.
        const int accent = countNear(shot, palette->accent(), 3);
        QVERIFY2(accent > 1500, qPrintable(QString::number(accent)));
        // The disabled check boxes' fill.
        QVERIFY(countNear(shot, QColor(219, 219, 224), 1) > 200);
        // The open info overlay's tool-tip yellow.
        const int toolTip = countNear(shot, palette->palette().color(QPalette::ToolTipBase), 2);
        QVERIFY2(toolTip > 4000, qPrintable(QString::number(toolTip)));
        // The focused button's 2 px frame in the highlight colour.
        QVERIFY(gallery->focused->hasFocus());
        // The focused button sits in a layout of the window itself, so its geometry is in window
        // coordinates, which at ratio 1 are also the screenshot's pixel coordinates.
        const QRect frame = gallery->focused->geometry();
        const QColor highlight = gallery->focused->palette().color(QPalette::Active, QPalette::Highlight);
        const QColor left = shot.pixelColor(frame.left(), frame.center().y());
        QVERIFY2(paint_probes::near(left, highlight, 3), qPrintable(paint_probes::describe(left)));
        // Kept for galleryAtRatio2, which depends on QTest running the slots in the order they are
        // declared.
        m_accentAtRatio1 = accent;
        m_size = gallery->window->size();
    }

    void galleryAtRatio2()
    {
        // Stops at once if galleryAtRatio1 did not run first or found no accent pixels.
        QVERIFY(m_accentAtRatio1 > 0);
        const QString path = pelux_test::screenshotPath(QStringLiteral("button_gallery_ratio2.png"));
        pelux_test::ChildOptions options;
        options.arguments = {path};
        options.environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("galleryAtRatio2"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        // The trailing space makes a ratio such as 2.5 fail to match.
        QVERIFY2(result.standardOutput.contains("ratio 2 "), result.standardOutput.constData());

        const QImage shot(path);
        QVERIFY(!shot.isNull());
        // The same layout in twice the pixels each way, the same colours four times
        // as often (text measures a little differently at twice the size).
        const QSize doubled = 2 * m_size;
        // Allows 2 % either way: a window 800 px wide at ratio 1 must be 1600 ± 32 px wide here.
        QVERIFY2(std::abs(shot.width() - doubled.width()) <= doubled.width() / 50
                     && std::abs(shot.height() - doubled.height()) <= doubled.height() / 50,
                 qPrintable(QStringLiteral("%1 x %2").arg(shot.width()).arg(shot.height())));
        const int accent = countNear(shot, MPalette::global()->accent(), 3);
        // The area grows by four; with 2000 accent pixels at ratio 1, anything between 6000 and
        // 10000 passes.
        QVERIFY2(accent > 3 * m_accentAtRatio1 && accent < 5 * m_accentAtRatio1,
                 qPrintable(QStringLiteral("%1 at ratio 2, %2 at ratio 1").arg(accent).arg(m_accentAtRatio1)));
    }

private:
    // QTest runs every slot on one object, so these fields carry the ratio-1 results to the next
    // slot.
    int m_accentAtRatio1 = 0;
    QSize m_size;
};

PELUX_TEST_MAIN(ButtonGalleryTest)

#include "tst_button_gallery_x11.moc"
