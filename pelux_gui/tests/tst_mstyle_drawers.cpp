// The kit style's drawers, painted onto images and probed pixel by pixel.

#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/svg_icon.h"
#include "pelux_gui/style/input_drawers.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_test/test_main.h"
#include "style_test_widgets.h"

#include <QAbstractSpinBox>
#include <QCursor>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Returns the shared kit palette. Every expected colour in these tests is read from it rather than
// written as a fixed value, so the expectations follow whatever the palette holds.
MPalette* kit()
{
    return MPalette::global();
}

// The premultiplied ARGB image starts as one solid colour. After a drawer runs, any pixel that
// differs from that fill was touched by the drawer, and boundsOf depends on this.
QImage blankImage(int width, int height, QColor fill = Qt::white)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// This overload sets a device pixel ratio. The buffer is width × ratio by height × ratio device
// pixels, rounded. For example, 16 × 16 at ratio 2 gives a 32 × 32 buffer, while a painter on it
// still works in 16 × 16 logical coordinates.
QImage blankImage(int width, int height, qreal ratio, QColor fill)
{
    QImage image = blankImage(qRound(width * ratio), qRound(height * ratio), fill);
    image.setDevicePixelRatio(ratio);
    return image;
}

// The colour a translucent colour gives over an opaque background.
QColor over(const QColor& background, const QColor& color)
{
    return compositeColors({background, color});
}

// Compares each channel, alpha included, within a tolerance that defaults to 2, which absorbs
// rounding from blending. For example, (100, 100, 100, 255) matches (102, 98, 100, 255) but not
// (103, 100, 100, 255).
bool near(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
           && qAbs(actual.blue() - expected.blue()) <= tolerance && qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

// Formats the colour for the failure message of COMPARE_COLOR.
QString describe(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// Each argument is evaluated once into a local, so a pixelAt expression runs only once. The
// do/while(false) makes the macro one statement, so it works as the unbraced body of the for loops
// and if branches below.
#define COMPARE_COLOR(actual, expected)                                                                         \
    do {                                                                                                        \
        const QColor a_ = (actual);                                                                             \
        const QColor e_ = (expected);                                                                           \
        QVERIFY2(near(a_, e_), qPrintable(describe(a_) + QStringLiteral(" != ") + describe(e_)));                \
    } while (false)

// QImage::pixel gives the stored premultiplied value back as plain ARGB, so it compares directly
// with QColor expectations built by over().
QColor pixelAt(const QImage& image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

// Bounds of the pixels that differ from `background`, within `area`.
QRect boundsOf(const QImage& image, const QColor& background, QRect area = QRect())
{
    // A null area, the default, means the whole image. Otherwise the area is scanned including its
    // right and bottom edges.
    if (area.isNull())
        area = image.rect();
    // The result starts as a null rectangle. Uniting a null rectangle with another gives the
    // other, so the first differing pixel seeds it. If nothing differs, the result equals QRect(),
    // and tests compare against that to assert that nothing was painted.
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background.rgba())
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The darkest red channel within an area: text colour without anti-aliasing blur.
int darkest(const QImage& image, const QRect& area)
{
    // Starts at 255, so an area with no dark pixel at all reports 255.
    int result = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            result = std::min(result, qRed(image.pixel(x, y)));
    return result;
}

// Stops at the first pixel that passes the predicate. Tests use it both to require a colour, such
// as white text on the accent, and to forbid one, such as red leaking from a palette or an icon.
bool containsColor(const QImage& image, const std::function<bool(const QColor&)>& test)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(pixelAt(image, x, y)))
                return true;
    return false;
}

// Makes an opaque square of one colour, 16 × 16 by default. An icon built from it can be found on
// the image by that colour alone.
QPixmap solidPixmap(const QColor& color, int side = 16)
{
    QPixmap pixmap(side, side);
    pixmap.fill(color);
    return pixmap;
}

// Stands between the kit style and Fusion: records what the drawers hand to the
// platform style, and can give the combo box arrow area a fixed rectangle.
class RecordingStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the Fusion instance passed as its base style. A new one is
    // made for each test by init.
    RecordingStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    // Only the group box's text colour is recorded, just before the call goes on to Fusion, so the
    // test can see the colour the kit chose.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option))
            groupTextColor = group->textColor;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    // Element, rectangle and state go into three lists at the same index. A test finds an element
    // with controls.indexOf and reads its rectangle or state at that index. indexOf returns the
    // first match, so for an element drawn twice the first call's values are read.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        controls.append(element);
        controlRects.append(option->rect);
        controlStates.append(option->state);
        // Each check box or radio label overwrites this field, so it holds the palette of the last
        // label drawn.
        if (element == CE_CheckBoxLabel || element == CE_RadioButtonLabel)
            labelPalette = option->palette;
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Every forwarded primitive is recorded. Tests use the list to tell whether the kit drew an
    // element itself or handed it to the platform.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        primitives.append(element);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // While comboArrowArea is set, the combo arrow sub-control gets that fixed rectangle whatever
    // the option says. The arrow's expected position then depends only on the kit's own
    // arithmetic, not on Fusion's metrics.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override
    {
        if (control == CC_ComboBox && subControl == SC_ComboBoxArrow && comboArrowArea)
            return *comboArrowArea;
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }

    // Empties only the recording lists and leaves comboArrowArea, groupTextColor and labelPalette
    // alone. Tests call it before the paint they inspect, so calls from earlier paints in the same
    // test cannot satisfy a contains check.
    void clear()
    {
        controls.clear();
        controlRects.clear();
        controlStates.clear();
        primitives.clear();
    }

    // Unset means Fusion's own arrow rectangle. Because init builds a new RecordingStyle, a value
    // set in one test never reaches the next.
    std::optional<QRect> comboArrowArea;
    // These fields are mutable because the draw overrides are const but must still record.
    mutable QColor groupTextColor;
    mutable QPalette labelPalette;
    mutable QList<ControlElement> controls;
    mutable QList<QRect> controlRects;
    mutable QList<QStyle::State> controlStates;
    mutable QList<PrimitiveElement> primitives;
};

}  // namespace

// Each test builds a style option and paints one element through the kit style onto a blank image.
// It then checks pixels on the image or what the RecordingStyle saw reach the platform.
class TestMStyleDrawers : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, and before every data row.
    void init();
    // Runs after every test function and also checks that the platform style was destroyed.
    void cleanup();

    void checkMarkResource();

    // Each _data slot adds rows, and its test of the same name runs once per row, reading the
    // columns with QFETCH.
    void frameColour_data();
    void frameColour();

    void comboBoxFill_data();
    void comboBoxFill();
    void comboBoxArrowBox_data();
    void comboBoxArrowBox();
    void comboBoxLabelDropsFocus();

    void groupBoxTextColourAndFrame();

    void spinBoxButtons_data();
    void spinBoxButtons();
    void spinArrowHoverFollowsCursor();

    void radioButtonLayout_data();
    void radioButtonLayout();
    void radioIndicatorInMenuIsDotOnly();
    void checkBoxLabelDisabledColour();
    void checkIndicator_data();
    void checkIndicator();
    void checkIndicatorInMenuIsMarkOnly();
    void checkIndicatorAtRatio2();

    void lineEditPanel();
    void lineEditFrame_data();
    void lineEditFrame();

    void pushButtonIsPlatforms();

    void viewItemPanel_data();
    void viewItemPanel();
    void viewItemCheck();

    void headerSection_data();
    void headerSection();
    void headerLayout();
    void headerSortArrow_data();
    void headerSortArrow();

    void menuBarItem_data();
    void menuBarItem();
    void menuPanelAndFrame();
    void menuSeparator_data();
    void menuSeparator();
    void menuItemShortcutColumn();
    void menuItemCheckHidesIcon();
    void menuItemIconAndSubMenuArrow();
    void menuItemHeightsInMenu();

    void sliderValuePart_data();
    void sliderValuePart();
    void sliderHandle_data();
    void sliderHandle();
    void sliderTickMarks();

    void tabBarTab();
    void tabBarLabelRect_data();
    void tabBarLabelRect();
    void tabBarBase();
    void tabWidgetFrame();

    // A smoke test: every element the drawers take, painted with a default option of its own type
    // and no widget.
    void everyDrawerPaintsWithoutWidget();

private:
    // Non-owning access to the kit style under test. It is valid between init and cleanup.
    QStyle* style() const { return m_style.get(); }
    // The three helpers paint onto a fresh image of the given size and fill. By default there is
    // no widget and the fill is white.
    QImage paintPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option, QSize size,
                          const QWidget* widget = nullptr, QColor fill = Qt::white) const;
    QImage paintControl(QStyle::ControlElement element, const QStyleOption& option, QSize size,
                        const QWidget* widget = nullptr, QColor fill = Qt::white) const;
    QImage paintComplex(QStyle::ComplexControl control, const QStyleOptionComplex& option, QSize size,
                        const QWidget* widget = nullptr, QColor fill = Qt::white) const;

    // Owns the kit style, which init recreates for each test.
    std::unique_ptr<MStyle> m_style;
    // The QPointer turns null when the RecordingStyle is deleted. cleanup relies on this to see
    // that the kit style released it.
    QPointer<RecordingStyle> m_platform;
};

void TestMStyleDrawers::init()
{
    // A new recorder for each test, so the recorded lists and comboArrowArea always start empty.
    m_platform = new RecordingStyle;
    // The platform style goes to MStyle::create. Because cleanup requires the platform style to be
    // gone once m_style is reset, the kit style must own and delete it.
    m_style.reset(MStyle::create(m_platform));
}

void TestMStyleDrawers::cleanup()
{
    // The kit style must be destroyed first. The check below only passes if that also destroyed
    // the platform style, so a kit style that leaks it, or shares it elsewhere, fails every test
    // here.
    m_style.reset();
    QVERIFY(m_platform.isNull());
}

QImage TestMStyleDrawers::paintPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option, QSize size,
                                         const QWidget* widget, QColor fill) const
{
    // Each call gets its own image, so images from several calls in one test never share pixels.
    QImage image = blankImage(size.width(), size.height(), fill);
    QPainter painter(&image);
    style()->drawPrimitive(element, &option, &painter, widget);
    return image;
}

QImage TestMStyleDrawers::paintControl(QStyle::ControlElement element, const QStyleOption& option, QSize size,
                                       const QWidget* widget, QColor fill) const
{
    QImage image = blankImage(size.width(), size.height(), fill);
    QPainter painter(&image);
    style()->drawControl(element, &option, &painter, widget);
    return image;
}

QImage TestMStyleDrawers::paintComplex(QStyle::ComplexControl control, const QStyleOptionComplex& option, QSize size,
                                       const QWidget* widget, QColor fill) const
{
    QImage image = blankImage(size.width(), size.height(), fill);
    QPainter painter(&image);
    style()->drawComplexControl(control, &option, &painter, widget);
    return image;
}

void TestMStyleDrawers::checkMarkResource()
{
    // The mark is read from the Qt resource system. The viewBox and path points checked below fix
    // the 16 × 16 geometry that later pixel probes rely on, such as the stroke near (6, 11).
    QFile file(QStringLiteral(":/mstyle_impl/check-mark.svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    QVERIFY(svg.contains("viewBox=\"0 0 16 16\""));
    QVERIFY(svg.contains("12.5,5.5 6.5,11.5 3.5,8.5"));

    // checkMarkIcon returns a reference. Comparing the addresses from two calls checks that the
    // same object comes back each time.
    const SvgIcon& mark = mstyle_impl::checkMarkIcon();
    QVERIFY(!mark.isNull());
    QCOMPARE(&mstyle_impl::checkMarkIcon(), &mark);
    const QImage image = mark.toImage(QSize(16, 16), Qt::KeepAspectRatio);
    // The rendered mark carries no hue, only grey levels and alpha.
    QVERIFY(image.isGrayscale());
    // On the stroke, and well away from it.
    QVERIFY(qAlpha(image.pixel(6, 11)) > 200);
    QVERIFY(qAlpha(image.pixel(9, 8)) > 100);
    QCOMPARE(qAlpha(image.pixel(12, 12)), 0);
    QCOMPARE(qAlpha(image.pixel(2, 2)), 0);
}

void TestMStyleDrawers::frameColour_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("color");

    // Focus switches the frame to focusFrame. The third row shows that read-only takes precedence
    // over focus and keeps the plain frame colour.
    QTest::newRow("plain") << int(QStyle::State_Enabled) << kit()->frameColor();
    QTest::newRow("focused") << int(QStyle::State_Enabled | QStyle::State_HasFocus) << kit()->focusFrame();
    QTest::newRow("focused read-only") << int(QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_ReadOnly)
                                       << kit()->frameColor();
}

void TestMStyleDrawers::frameColour()
{
    QFETCH(int, state);
    QFETCH(QColor, color);

    QStyleOption option;
    option.state = QStyle::State(state);
    option.rect = QRect(3, 3, 5, 5);  // the frame follows the viewport, not the option
    // The image is 20 × 10, much larger than the option rectangle, so the probes below show the
    // frame lies on the image's edges.
    const QImage image = paintPrimitive(QStyle::PE_Frame, option, QSize(20, 10));
    const QColor expected = over(Qt::white, color);
    // These points lie on the four edges, away from the corners, plus one point next to each of
    // two corners.
    for (const QPoint point : {QPoint(10, 0), QPoint(10, 9), QPoint(0, 5), QPoint(19, 5), QPoint(1, 0), QPoint(18, 9)})
        COMPARE_COLOR(pixelAt(image, point.x(), point.y()), expected);
    // Translucent lines overlap in the corners.
    for (const QPoint point : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 9), QPoint(19, 9)})
        QVERIFY(qRed(image.pixel(point)) <= expected.red());
    // The interior from (1, 1) to (18, 8) is untouched, so each line is exactly one pixel wide.
    QCOMPARE(boundsOf(image, Qt::white, QRect(1, 1, 18, 8)), QRect());
}

void TestMStyleDrawers::comboBoxFill_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");

    // Hover only counts while enabled. A disabled box uses the Disabled Base with or without
    // MouseOver, and an enabled hovered box expects focusFrame composited over white.
    const QPalette& pal = kit()->palette();
    QTest::newRow("enabled") << int(QStyle::State_Enabled) << pal.color(QPalette::Active, QPalette::Base);
    QTest::newRow("hovered") << int(QStyle::State_Enabled | QStyle::State_MouseOver)
                             << over(Qt::white, kit()->focusFrame());
    QTest::newRow("hovered, disabled") << int(QStyle::State_MouseOver) << pal.color(QPalette::Disabled, QPalette::Base);
    QTest::newRow("disabled") << int(QStyle::State_None) << pal.color(QPalette::Disabled, QPalette::Base);
}

void TestMStyleDrawers::comboBoxFill()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);

    QStyleOptionComboBox option;
    option.state = QStyle::State(state);
    option.rect = QRect(0, 0, 120, 30);
    option.subControls = QStyle::SC_All;
    const QImage image = paintComplex(QStyle::CC_ComboBox, option, QSize(120, 30));
    // (10, 15) lies inside the box, away from every frame line.
    COMPARE_COLOR(pixelAt(image, 10, 15), fill);
    // Frame lines on the edges.
    COMPARE_COLOR(pixelAt(image, 0, 15), over(fill, kit()->frameColor()));
    COMPARE_COLOR(pixelAt(image, 60, 29), over(fill, kit()->frameColor()));
}

void TestMStyleDrawers::comboBoxArrowBox_data()
{
    // The dpi column feeds the widget passed to the drawer. The data rows show the arrow box
    // growing from 8 to 12 pixels between 96 and 144 dpi.
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRect>("box");

    // An arrow area of 20 x 30 at (100, 0) gives the box (6, 11)-(13, 18) inside it,
    // apex at x 10; at 144 dpi the box is 12 x 12, (4, 9)-(15, 20), apex at x 10.
    QTest::newRow("96 dpi") << 96 << QRect(106, 11, 8, 8);
    QTest::newRow("144 dpi") << 144 << QRect(104, 9, 12, 12);
}

void TestMStyleDrawers::comboBoxArrowBox()
{
    QFETCH(int, dpi);
    QFETCH(QRect, box);

    // The widget is passed only so the drawer can read its dpi. Nothing is shown on screen.
    DpiWidget widget(dpi);
    // Places the arrow area at x 100 to 119, the last 20 columns of the 120-wide box, over its
    // full height.
    m_platform->comboArrowArea = QRect(100, 0, 20, 30);
    QStyleOptionComboBox option;
    option.state = QStyle::State_Enabled;
    option.rect = QRect(0, 0, 120, 30);
    const QImage image = paintComplex(QStyle::CC_ComboBox, option, QSize(120, 30), &widget);

    // Scans (101, 1) to (118, 28), which leaves out the box frame lines at column 119 and rows 0
    // and 29 that would otherwise widen the bounds.
    const QRect painted = boundsOf(image, Qt::white, QRect(101, 1, 18, 28));
    QVERIFY2(box.contains(painted), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(painted.x())
                                                   .arg(painted.y())
                                                   .arg(painted.width())
                                                   .arg(painted.height())));
    // Allows one pixel less than the box in each direction, so the triangle must nearly fill it
    // without needing its outermost row or column touched.
    QVERIFY(painted.width() >= box.width() - 1);
    QVERIFY(painted.height() >= box.height() - 1);
    // Full width at the top, narrowing to the apex at x 110 at the bottom.
    QVERIFY(qRed(image.pixel(box.left() + 1, box.top())) < 255);
    QVERIFY(qRed(image.pixel(box.right() - 1, box.top())) < 255);
    QCOMPARE(qRed(image.pixel(box.left() + 1, box.bottom() - 1)), 255);
    // Column 110 holds the apex, so it is still dark two rows above the box bottom.
    QVERIFY(qRed(image.pixel(110, box.bottom() - 2)) < 200);
    // Text level 2 where fully covered.
    COMPARE_COLOR(pixelAt(image, 110, box.top() + 1), over(Qt::white, kit()->text(2)));
}

// The kit forwards the combo label to the platform with State_HasFocus removed but State_Enabled
// kept. The state read is that of the first recorded label call.
void TestMStyleDrawers::comboBoxLabelDropsFocus()
{
    QStyleOptionComboBox option;
    option.state = QStyle::State_Enabled | QStyle::State_HasFocus;
    option.rect = QRect(0, 0, 120, 30);
    option.currentText = QStringLiteral("Item");
    paintControl(QStyle::CE_ComboBoxLabel, option, QSize(120, 30));
    QVERIFY(m_platform->controls.contains(QStyle::CE_ComboBoxLabel));
    const QStyle::State state = m_platform->controlStates.at(m_platform->controls.indexOf(QStyle::CE_ComboBoxLabel));
    QVERIFY(!(state & QStyle::State_HasFocus));
    QVERIFY(state & QStyle::State_Enabled);
}

// The option's own red text colour is replaced. The platform receives the kit palette's Text
// colour, from the Active group when enabled and the Disabled group when not.
void TestMStyleDrawers::groupBoxTextColourAndFrame()
{
    QStyleOptionGroupBox option;
    option.rect = QRect(0, 0, 100, 60);
    option.text = QStringLiteral("Group");
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.textColor = Qt::red;
    option.state = QStyle::State_Enabled;
    paintComplex(QStyle::CC_GroupBox, option, QSize(100, 60));
    QCOMPARE(m_platform->groupTextColor, kit()->palette().color(QPalette::Active, QPalette::Text));
    option.state = QStyle::State_None;
    paintComplex(QStyle::CC_GroupBox, option, QSize(100, 60));
    QCOMPARE(m_platform->groupTextColor, kit()->palette().color(QPalette::Disabled, QPalette::Text));

    // The frame is the kit's four lines on the option rectangle.
    QStyleOptionFrame frame;
    frame.rect = QRect(5, 10, 40, 20);
    frame.state = QStyle::State_Enabled;
    const QImage image = paintPrimitive(QStyle::PE_FrameGroupBox, frame, QSize(60, 40));
    // The painted bounds equal the option rectangle exactly, so the lines lie on its outer pixels
    // and nothing spills outside.
    QCOMPARE(boundsOf(image, Qt::white), frame.rect);
    COMPARE_COLOR(pixelAt(image, 5, 10), over(Qt::white, kit()->frameColor()));
    COMPARE_COLOR(pixelAt(image, 44, 29), over(Qt::white, kit()->frameColor()));
    COMPARE_COLOR(pixelAt(image, 20, 20), QColor(Qt::white));
}

void TestMStyleDrawers::spinBoxButtons_data()
{
    QTest::addColumn<int>("symbols");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<int>("upElement");

    // In the rows, separator says whether the line left of the buttons appears, and upElement
    // names the primitive the platform should get for the up button, with -1 when there are no
    // buttons.
    QTest::newRow("arrows") << int(QAbstractSpinBox::UpDownArrows) << true << int(QStyle::PE_IndicatorSpinUp);
    QTest::newRow("plus and minus") << int(QAbstractSpinBox::PlusMinus) << true << int(QStyle::PE_IndicatorSpinPlus);
    QTest::newRow("no buttons") << int(QAbstractSpinBox::NoButtons) << false << -1;
}

void TestMStyleDrawers::spinBoxButtons()
{
    QFETCH(int, symbols);
    QFETCH(bool, separator);
    QFETCH(int, upElement);

    QStyleOptionSpinBox option;
    option.rect = QRect(0, 0, 100, 30);
    option.state = QStyle::State_Enabled;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = QAbstractSpinBox::ButtonSymbols(symbols);
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    // The up rectangle is always taken from an up/down-arrow copy of the option. That gives every
    // row, including the no-buttons row, the same place to probe.
    QStyleOptionSpinBox withArrows(option);
    withArrows.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    // The qualified call skips RecordingStyle's override and goes straight to Fusion, so the kit
    // plays no part in locating the button.
    const QRect up =
        m_platform->QProxyStyle::subControlRect(QStyle::CC_SpinBox, &withArrows, QStyle::SC_SpinBoxUp, nullptr);
    QVERIFY(up.isValid());
    // Clearing here means the primitive checks below see only the spin box paint.
    m_platform->clear();
    const QImage image = paintComplex(QStyle::CC_SpinBox, option, QSize(100, 30));

    // The separator: one frame line down the buttons' left edge.
    const QColor line = over(Qt::white, kit()->frameColor());
    if (separator) {
        // The separator runs down column up.left(), from row 1 to at least mid-height.
        COMPARE_COLOR(pixelAt(image, up.left(), 15), line);
        COMPARE_COLOR(pixelAt(image, up.left(), 1), line);
    } else {
        COMPARE_COLOR(pixelAt(image, up.left(), 15), QColor(Qt::white));
    }
    if (upElement < 0) {
        QVERIFY(!m_platform->primitives.contains(QStyle::PE_IndicatorSpinUp));
        QVERIFY(!m_platform->primitives.contains(QStyle::PE_IndicatorSpinPlus));
        // The up button's interior, shrunk by one pixel to leave out the frame and separator, must
        // stay white when there are no buttons.
        QCOMPARE(boundsOf(image, Qt::white, up.adjusted(1, 1, -1, -1)), QRect());
    } else {
        // Plus and minus reach the platform; the kit's own triangles do not.
        QCOMPARE(m_platform->primitives.contains(QStyle::PE_IndicatorSpinPlus),
                 upElement == QStyle::PE_IndicatorSpinPlus);
        QVERIFY(!m_platform->primitives.contains(QStyle::PE_IndicatorSpinUp));
        QVERIFY(!boundsOf(image, Qt::white, up.adjusted(1, 1, -1, -1)).isEmpty());
    }
}

void TestMStyleDrawers::spinArrowHoverFollowsCursor()
{
    QWidget widget;
    // Geometry (200, 200, 40, 40) makes global (205, 205) map to widget (5, 5) and global (235,
    // 235) map to (35, 35).
    widget.setGeometry(200, 200, 40, 40);
    QStyleOption option;
    option.rect = QRect(0, 0, 20, 10);
    option.state = QStyle::State_Enabled | QStyle::State_MouseOver;  // the state does not decide

    QCursor::setPos(205, 205);
    // When the platform cannot move the cursor, the mapping does not land on (5, 5) and the test
    // is skipped rather than failed.
    if (widget.mapFromGlobal(QCursor::pos()) != QPoint(5, 5))
        QSKIP("This platform cannot place the cursor");
    const QImage hovered = paintPrimitive(QStyle::PE_IndicatorSpinUp, option, QSize(20, 10), &widget);
    // The cursor at widget point (5, 5) falls inside the 20 × 10 option rectangle, so the up
    // indicator gets the hover wash.
    COMPARE_COLOR(pixelAt(hovered, 1, 1), over(Qt::white, kit()->focusFrame()));

    // Widget point (35, 35) is still inside the widget but outside the option rectangle, so hover
    // is judged against the option rectangle.
    QCursor::setPos(235, 235);
    const QImage away = paintPrimitive(QStyle::PE_IndicatorSpinUp, option, QSize(20, 10), &widget);
    COMPARE_COLOR(pixelAt(away, 1, 1), kit()->palette().color(QPalette::Active, QPalette::Base));

    // Without a widget the cursor counts as outside.
    QCursor::setPos(5, 5);
    const QImage noWidget = paintPrimitive(QStyle::PE_IndicatorSpinUp, option, QSize(20, 10));
    COMPARE_COLOR(pixelAt(noWidget, 1, 1), kit()->palette().color(QPalette::Active, QPalette::Base));

    // The up triangle points up: a 7 x 4 box centred in 20 x 10 moves the sides in by
    // 6 and 3, (6, 3)-(13, 6), apex at x 10.
    const QRect painted = boundsOf(noWidget, pixelAt(noWidget, 1, 1));
    QVERIFY2(QRect(6, 3, 8, 4).contains(painted), qPrintable(QString::number(painted.x())));
    // The apex at (10, 3) and the lower-left point (7, 5) are painted, while (7, 3) on the top
    // row, left of the apex, is not, so the triangle narrows upward.
    QVERIFY(qRed(noWidget.pixel(10, 3)) < 255);
    QVERIFY(qRed(noWidget.pixel(7, 5)) < 255);
    QCOMPARE(qRed(noWidget.pixel(7, 3)), 255);
}

void TestMStyleDrawers::radioButtonLayout_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRect>("indicator");
    QTest::addColumn<int>("labelLeft");

    // 14 x 14 at (0, 8), label from 14 + 4; at 144 dpi 21 x 21 at (0, 4), label from 21 + 6.
    QTest::newRow("no widget") << 0 << QRect(0, 8, 14, 14) << 18;
    QTest::newRow("144 dpi") << 144 << QRect(0, 4, 21, 21) << 27;
}

void TestMStyleDrawers::radioButtonLayout()
{
    QFETCH(int, dpi);
    QFETCH(QRect, indicator);
    QFETCH(int, labelLeft);

    // A DpiWidget is built only for a nonzero dpi. With 0, the drawer gets a null widget and uses
    // its default sizes.
    std::unique_ptr<DpiWidget> widget;
    if (dpi)
        widget = std::make_unique<DpiWidget>(dpi);
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 100, 30);
    option.state = QStyle::State_Enabled | QStyle::State_On;
    option.text = QStringLiteral("Radio");
    option.fontMetrics = QFontMetrics(QFont());
    const QImage image = paintControl(QStyle::CE_RadioButton, option, QSize(100, 30), widget.get());

    // The indicator, with the dot in its middle.
    QCOMPARE(boundsOf(image, Qt::white, QRect(0, 0, labelLeft - 2, 30)), indicator);
    const QPoint centre = indicator.center();
    // The centre is dark because the dot is there. Two pixels in from the left edge, between the
    // ring and the dot, is still white.
    QVERIFY(qRed(image.pixel(centre)) < 40);
    COMPARE_COLOR(pixelAt(image, indicator.left() + 2, centre.y()), QColor(Qt::white));
    QVERIFY(m_platform->controls.contains(QStyle::CE_RadioButtonLabel));
    // The label rectangle the platform receives runs from labelLeft to the right edge at full
    // height. For example, with no widget it is QRect(18, 0, 82, 30).
    const QRect label = m_platform->controlRects.at(m_platform->controls.indexOf(QStyle::CE_RadioButtonLabel));
    QCOMPARE(label, QRect(labelLeft, 0, 100 - labelLeft, 30));
    QVERIFY(boundsOf(image, Qt::white, label).isValid());
}

void TestMStyleDrawers::radioIndicatorInMenuIsDotOnly()
{
    QMenu menu;
    QStyleOption option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = QStyle::State_Enabled | QStyle::State_On | QStyle::State_MouseOver;
    // Inside a QMenu on a transparent image, any non-transparent pixel comes from the drawer, so
    // the bounds show exactly what it painted.
    const QImage image = paintPrimitive(QStyle::PE_IndicatorRadioButton, option, QSize(16, 16), &menu, Qt::transparent);
    const QRect dot = boundsOf(image, Qt::transparent);
    // Checked shows only a dot inside (3, 3) to (12, 12), with no ring and no hover fill, even
    // though MouseOver is set.
    QVERIFY(QRect(3, 3, 10, 10).contains(dot));
    QVERIFY(dot.isValid());

    // With State_On cleared, the menu indicator paints nothing at all.
    option.state &= ~QStyle::State_On;
    QCOMPARE(boundsOf(paintPrimitive(QStyle::PE_IndicatorRadioButton, option, QSize(16, 16), &menu, Qt::transparent),
                      Qt::transparent),
             QRect());
}

void TestMStyleDrawers::checkBoxLabelDisabledColour()
{
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 120, 30);
    option.text = QStringLiteral("Label");
    option.fontMetrics = QFontMetrics(QFont());
    option.palette.setColor(QPalette::WindowText, Qt::red);  // replaced by the kit's palette

    option.state = QStyle::State_Enabled;
    const QImage enabled = paintControl(QStyle::CE_CheckBox, option, QSize(120, 30));
    option.state = QStyle::State_None;
    const QImage disabled = paintControl(QStyle::CE_CheckBox, option, QSize(120, 30));

    // The label starts at x 18, 14 for the indicator plus 4, and runs to the right edge.
    const QRect label(18, 0, 102, 30);
    QVERIFY(darkest(enabled, label) < 60);
    // Grey 0x80 text: anti-aliasing never gets darker than that.
    QVERIFY2(qAbs(darkest(disabled, label) - 0x80) <= 8, qPrintable(QString::number(darkest(disabled, label))));
    // The palette handed to the platform label has grey 0x808080 as WindowText in all three
    // groups, so whichever group the platform picks, it gets the same grey.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(m_platform->labelPalette.color(group, QPalette::WindowText), QColor(0x808080));
    // No reddish pixel appears, so the option's red WindowText reaches no part of the disabled
    // paint.
    QVERIFY(!containsColor(disabled, [](const QColor& c) { return c.red() > c.green() + 30; }));
}

void TestMStyleDrawers::checkIndicator_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<bool>("mark");

    const QPalette& pal = kit()->palette();
    // The wash is focusFrame over white, the fill expected for a hovered, enabled indicator.
    const QColor wash = over(Qt::white, kit()->focusFrame());
    QTest::newRow("off") << int(QStyle::State_Enabled | QStyle::State_Off) << pal.color(QPalette::Active, QPalette::Base)
                         << false;
    QTest::newRow("on") << int(QStyle::State_Enabled | QStyle::State_On) << pal.color(QPalette::Active, QPalette::Base)
                        << true;
    // The partial state fills like the others but draws no mark.
    QTest::newRow("partial") << int(QStyle::State_Enabled | QStyle::State_NoChange)
                             << pal.color(QPalette::Active, QPalette::Base) << false;
    QTest::newRow("hovered") << int(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_On) << wash << true;
    // When disabled, hover is ignored and the fill is the Disabled Base, but the mark is still
    // drawn, only lighter.
    QTest::newRow("hovered, disabled") << int(QStyle::State_MouseOver | QStyle::State_On)
                                       << pal.color(QPalette::Disabled, QPalette::Base) << true;
}

void TestMStyleDrawers::checkIndicator()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);
    QFETCH(bool, mark);

    QStyleOption option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = QStyle::State(state);
    const QImage image = paintPrimitive(QStyle::PE_IndicatorCheckBox, option, QSize(16, 16));
    // The corner pixel carries the frame line over the fill. (2, 2) is past the frame and shows
    // the bare fill.
    COMPARE_COLOR(pixelAt(image, 0, 0), over(fill, kit()->frameColor()));
    COMPARE_COLOR(pixelAt(image, 2, 2), fill);
    // The mark's stroke passes (6, 11).
    if (mark) {
        // An enabled mark must be near black, red below 60. A disabled mark only needs red below
        // 200 and at least 20 under the fill's red.
        const bool enabled = state & QStyle::State_Enabled;
        QVERIFY(qRed(image.pixel(6, 11)) < (enabled ? 60 : 200));
        QVERIFY(qRed(image.pixel(6, 11)) < qRed(fill.rgb()) - 20);
    } else {
        // Without a mark, the probe point on the mark's path shows plain fill.
        COMPARE_COLOR(pixelAt(image, 6, 11), fill);
    }
}

void TestMStyleDrawers::checkIndicatorInMenuIsMarkOnly()
{
    QMenu menu;
    QStyleOption option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = QStyle::State_Enabled | QStyle::State_On | QStyle::State_MouseOver;
    // In a menu, the indicator is painted on a transparent image, so any frame or fill would show
    // up as alpha.
    const QImage image = paintPrimitive(QStyle::PE_IndicatorCheckBox, option, QSize(16, 16), &menu, Qt::transparent);
    // The corner (0, 0), where a frame would be, and (15, 8), where a fill would be, stay
    // transparent, while the stroke at (6, 11) is nearly opaque and the image has no hue.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(15, 8)), 0);
    QVERIFY(qAlpha(image.pixel(6, 11)) > 200);
    QVERIFY(image.isGrayscale());
}

void TestMStyleDrawers::checkIndicatorAtRatio2()
{
    // A 16 x 16 indicator on a ratio-2 screen: 32 x 32 device pixels, one-pixel frame
    // lines and the mark drawn sharp at full size.
    DpiWidget widget(96, 2.0);
    QStyleOption option;
    option.rect = QRect(0, 0, 16, 16);
    option.state = QStyle::State_Enabled | QStyle::State_On;
    QImage image = blankImage(16, 16, 2.0, Qt::white);
    {
        QPainter painter(&image);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &widget);
    }
    const QColor base = kit()->palette().color(QPalette::Active, QPalette::Base);
    const QColor line = over(base, kit()->frameColor());
    // These are the midpoints of the four edges in device pixels. A line there, with base one
    // device pixel inside it at (16, 1), (1, 16), (30, 8) and (8, 30), means the frame is one
    // device pixel wide, not two.
    for (const QPoint p : {QPoint(16, 0), QPoint(0, 16), QPoint(31, 16), QPoint(16, 31)})
        COMPARE_COLOR(pixelAt(image, p.x(), p.y()), line);
    for (const QPoint p : {QPoint(16, 1), QPoint(1, 16), QPoint(30, 8), QPoint(8, 30)})
        COMPARE_COLOR(pixelAt(image, p.x(), p.y()), base);

    // The mark's stroke passes (6, 11) and (12.5, 5.5) of its 16 x 16 box.
    QVERIFY(qRed(image.pixel(12, 22)) < 60);
    QVERIFY(qRed(image.pixel(24, 11)) < 100);
    COMPARE_COLOR(pixelAt(image, 24, 24), base);
}

void TestMStyleDrawers::lineEditPanel()
{
    QStyleOptionFrame option;
    option.rect = QRect(0, 0, 60, 20);
    option.state = QStyle::State_Enabled;
    option.lineWidth = 1;
    // The option's green Base is set as well, to show that the widget's palette wins when there is
    // a widget.
    option.palette.setColor(QPalette::Base, QColor(0, 200, 0));

    // The widget's own palette decides.
    QWidget widget;
    QPalette own = widget.palette();
    // Only the Active group is set, and a widget that is not shown paints from it.
    own.setColor(QPalette::Active, QPalette::Base, QColor(200, 0, 0));
    widget.setPalette(own);
    const QImage withWidget = paintPrimitive(QStyle::PE_PanelLineEdit, option, QSize(60, 20), &widget);
    COMPARE_COLOR(pixelAt(withWidget, 30, 10), QColor(200, 0, 0));
    // The frame line at the left edge is composited over the red panel fill, so the fill runs
    // under the frame.
    COMPARE_COLOR(pixelAt(withWidget, 0, 10), over(QColor(200, 0, 0), kit()->frameColor()));

    // Without a widget the option's palette stands in for it.
    const QImage withoutWidget = paintPrimitive(QStyle::PE_PanelLineEdit, option, QSize(60, 20));
    COMPARE_COLOR(pixelAt(withoutWidget, 30, 10), QColor(0, 200, 0));
    COMPARE_COLOR(pixelAt(withoutWidget, 59, 19), over(QColor(0, 200, 0), kit()->frameColor()));
}

void TestMStyleDrawers::lineEditFrame_data()
{
    QTest::addColumn<int>("lineWidth");
    QTest::addColumn<int>("state");
    // In the data rows, an invalid colour marks the frameless case.
    QTest::addColumn<QColor>("color");  // invalid: no frame

    QTest::newRow("plain") << 1 << int(QStyle::State_Enabled) << kit()->frameColor();
    QTest::newRow("focused") << 1 << int(QStyle::State_Enabled | QStyle::State_HasFocus) << kit()->focusFrame();
    QTest::newRow("focused read-only") << 1 << int(QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_ReadOnly)
                                       << kit()->frameColor();
    // A line width of 0 suppresses the frame even with focus.
    QTest::newRow("frameless") << 0 << int(QStyle::State_Enabled | QStyle::State_HasFocus) << QColor();
}

void TestMStyleDrawers::lineEditFrame()
{
    QFETCH(int, lineWidth);
    QFETCH(int, state);
    QFETCH(QColor, color);

    QStyleOptionFrame option;
    option.rect = QRect(0, 0, 60, 20);
    option.state = QStyle::State(state);
    option.lineWidth = lineWidth;
    const QImage image = paintPrimitive(QStyle::PE_FrameLineEdit, option, QSize(60, 20));
    // The frameless row checks that nothing is painted and ends, skipping the plain-option check.
    if (!color.isValid()) {
        QCOMPARE(boundsOf(image, Qt::white), QRect());
        return;
    }
    // These probes sample the top and right edges of the frame.
    COMPARE_COLOR(pixelAt(image, 30, 0), over(Qt::white, color));
    COMPARE_COLOR(pixelAt(image, 59, 10), over(Qt::white, color));

    // A plain option is no frame option: nothing is drawn.
    QStyleOption plain;
    plain.rect = option.rect;
    plain.state = option.state;
    // The rectangle and state are the same as above, so only the option's type differs from the
    // case that painted.
    QCOMPARE(boundsOf(paintPrimitive(QStyle::PE_FrameLineEdit, plain, QSize(60, 20)), Qt::white), QRect());
}

// Push buttons go to the platform. The test only checks that the platform recorded the call.
void TestMStyleDrawers::pushButtonIsPlatforms()
{
    QStyleOptionButton option;
    option.rect = QRect(0, 0, 80, 30);
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    option.text = QStringLiteral("Push");
    paintControl(QStyle::CE_PushButton, option, QSize(80, 30));
    QVERIFY(m_platform->controls.contains(QStyle::CE_PushButton));
}

void TestMStyleDrawers::viewItemPanel_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");  // invalid: the platform paints

    // The selected fill is the accent at alpha 152. The hovered-and-selected row expects the same
    // fill, so selection wins over hover.
    QColor selected = kit()->accent();
    selected.setAlpha(152);
    QTest::newRow("list, hovered") << "list" << int(QStyle::State_Enabled | QStyle::State_MouseOver)
                                   << over(Qt::white, kit()->focusFrame());
    QTest::newRow("list, selected") << "list" << int(QStyle::State_Enabled | QStyle::State_Selected)
                                    << over(Qt::white, selected);
    QTest::newRow("list, hovered and selected")
        << "list" << int(QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_MouseOver)
        << over(Qt::white, selected);
    // A disabled hover, an enabled item without hover or selection, and a hovered item in a tree
    // view all go to the platform.
    QTest::newRow("list, disabled hovered") << "list" << int(QStyle::State_MouseOver) << QColor();
    QTest::newRow("list, plain") << "list" << int(QStyle::State_Enabled) << QColor();
    QTest::newRow("tree, hovered") << "tree" << int(QStyle::State_Enabled | QStyle::State_MouseOver) << QColor();
}

void TestMStyleDrawers::viewItemPanel()
{
    QFETCH(QString, view);
    QFETCH(int, state);
    QFETCH(QColor, fill);

    QListWidget list;
    QTreeView tree;
    // Both views are built in every row, and the row's name picks which one the drawer sees.
    const QWidget* widget = view == QLatin1String("list") ? static_cast<QWidget*>(&list) : &tree;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 50, 20);
    option.state = QStyle::State(state);
    // The widget is set on the option and also passed to the drawer.
    option.widget = widget;
    m_platform->clear();
    const QImage image = paintPrimitive(QStyle::PE_PanelItemViewItem, option, QSize(50, 20), widget);
    if (fill.isValid()) {
        COMPARE_COLOR(pixelAt(image, 25, 10), fill);
        // When the kit paints the panel, it must not also forward it to the platform.
        QVERIFY(!m_platform->primitives.contains(QStyle::PE_PanelItemViewItem));
    } else {
        QVERIFY(m_platform->primitives.contains(QStyle::PE_PanelItemViewItem));
    }
}

void TestMStyleDrawers::viewItemCheck()
{
    QStyleOptionViewItem option;
    // The rectangle starts at (2, 2), so the mark's stroke point (6, 11) lands at (8, 13) on the
    // image.
    option.rect = QRect(2, 2, 16, 16);
    option.palette.setColor(QPalette::Text, QColor(200, 0, 0));
    option.palette.setColor(QPalette::HighlightedText, QColor(0, 0, 200));

    option.state = QStyle::State_Enabled | QStyle::State_On;
    const QImage on = paintPrimitive(QStyle::PE_IndicatorItemViewItemCheck, option, QSize(20, 20));
    QVERIFY(boundsOf(on, Qt::white).isValid());
    // Everything painted lies inside the option rectangle.
    QVERIFY(option.rect.contains(boundsOf(on, Qt::white)));
    // The stroke, at (6, 11) in the mark, in the text colour.
    COMPARE_COLOR(pixelAt(on, 8, 13), QColor(200, 0, 0));

    // Selected switches the mark from the Text colour to HighlightedText.
    option.state |= QStyle::State_Selected;
    const QImage selected = paintPrimitive(QStyle::PE_IndicatorItemViewItemCheck, option, QSize(20, 20));
    COMPARE_COLOR(pixelAt(selected, 8, 13), QColor(0, 0, 200));

    // Off and partial both paint nothing.
    for (const auto state : {QStyle::State_Off, QStyle::State_NoChange}) {
        option.state = QStyle::State_Enabled | state;
        QCOMPARE(boundsOf(paintPrimitive(QStyle::PE_IndicatorItemViewItemCheck, option, QSize(20, 20)), Qt::white),
                 QRect());
    }

    // The painter's clipping is back as it was.
    QImage image = blankImage(20, 20);
    QPainter painter(&image);
    // A clip is set before the call. Any clip the drawer sets must be undone before it returns, or
    // the checks below fail.
    painter.setClipRect(QRect(0, 0, 10, 10));
    option.state = QStyle::State_Enabled | QStyle::State_On;
    style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, &painter);
    QVERIFY(painter.hasClipping());
    QCOMPARE(painter.clipBoundingRect(), QRectF(0, 0, 10, 10));
}

void TestMStyleDrawers::headerSection_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<bool>("lines");

    // The image background is near-black while the option's Base is white. The plain row therefore
    // shows Base, while hovered and pressed composite focusFrame, or focusFrame made darker by
    // factor 200, straight over the dark background. Only the plain row draws grid lines.
    QTest::newRow("plain") << int(QStyle::State_Enabled) << QColor(Qt::white) << true;
    QTest::newRow("hovered") << int(QStyle::State_Enabled | QStyle::State_MouseOver)
                             << over(QColor(10, 10, 10), kit()->focusFrame()) << false;
    QTest::newRow("pressed") << int(QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver)
                             << over(QColor(10, 10, 10), kit()->focusFrame().darker(200)) << false;
}

void TestMStyleDrawers::headerSection()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);
    QFETCH(bool, lines);

    QStyleOptionHeader option;
    option.rect = QRect(0, 0, 60, 20);
    option.state = QStyle::State(state);
    option.palette.setColor(QPalette::Base, Qt::white);
    const QImage image = paintControl(QStyle::CE_HeaderSection, option, QSize(60, 20), nullptr, QColor(10, 10, 10));
    COMPARE_COLOR(pixelAt(image, 30, 10), fill);
    // Grid lines appear only on the right column and the bottom row, composited over the fill. The
    // left column and top row never get one.
    const QColor edge = lines ? over(fill, kit()->gridLine()) : fill;
    COMPARE_COLOR(pixelAt(image, 59, 10), edge);
    COMPARE_COLOR(pixelAt(image, 30, 19), edge);
    COMPARE_COLOR(pixelAt(image, 0, 10), fill);
    COMPARE_COLOR(pixelAt(image, 30, 0), fill);
}

void TestMStyleDrawers::headerLayout()
{
    QStyleOptionHeader option;
    option.rect = QRect(0, 0, 100, 24);
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.text = QStringLiteral("Name");
    option.orientation = Qt::Horizontal;
    option.sortIndicator = QStyleOptionHeader::SortDown;
    option.palette.setColor(QPalette::Base, Qt::white);

    QImage image = blankImage(100, 24, QColor(10, 10, 10));
    {
        QPainter painter(&image);
        // The caller clips to the left half, so the painter's clip can be checked after the call.
        painter.setClipRect(QRect(0, 0, 50, 24));
        style()->drawControl(QStyle::CE_Header, &option, &painter);
        // The caller's clip is back unchanged once the header is drawn.
        QCOMPARE(painter.clipBoundingRect(), QRectF(0, 0, 50, 24));
    }
    // The kit paints the section itself and forwards only the label, whose rectangle is the one
    // Fusion computes for SE_HeaderLabel with this option.
    QVERIFY(m_platform->controls.contains(QStyle::CE_HeaderLabel));
    QVERIFY(!m_platform->controls.contains(QStyle::CE_Header));
    QCOMPARE(m_platform->controlRects.at(m_platform->controls.indexOf(QStyle::CE_HeaderLabel)),
             m_platform->QProxyStyle::subElementRect(QStyle::SE_HeaderLabel, &option, nullptr));
    // The section fills its whole rectangle, clipped to it.
    COMPARE_COLOR(pixelAt(image, 99, 5), over(Qt::white, kit()->gridLine()));

    // Vertical headers are the platform's.
    m_platform->clear();
    // The same option turned vertical is forwarded to the platform whole.
    option.orientation = Qt::Vertical;
    paintControl(QStyle::CE_Header, option, QSize(100, 24));
    QVERIFY(m_platform->controls.contains(QStyle::CE_Header));
}

void TestMStyleDrawers::headerSortArrow_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QList<QPoint>>("outer");
    QTest::addColumn<QList<QPoint>>("inner");

    // B = 7, half = 3, E = 2 at 96 dpi, in a 20 x 20 rectangle.
    QTest::newRow("up") << int(QStyleOptionHeader::SortUp)
                        << QList<QPoint>{{6, 2}, {7, 3}, {9, 5}, {11, 3}, {12, 2}}
                        << QList<QPoint>{{7, 2}, {9, 4}, {11, 2}};
    QTest::newRow("down") << int(QStyleOptionHeader::SortDown)
                          << QList<QPoint>{{6, 5}, {7, 4}, {9, 2}, {11, 4}, {12, 5}}
                          << QList<QPoint>{{7, 5}, {9, 3}, {11, 5}};
    QTest::newRow("none") << int(QStyleOptionHeader::None) << QList<QPoint>() << QList<QPoint>();
}

void TestMStyleDrawers::headerSortArrow()
{
    QFETCH(int, sort);
    QFETCH(QList<QPoint>, outer);
    QFETCH(QList<QPoint>, inner);

    QStyleOptionHeader option;
    option.rect = QRect(0, 0, 20, 20);
    option.orientation = Qt::Horizontal;
    option.state = QStyle::State_Enabled;
    option.sortIndicator = QStyleOptionHeader::SortIndicator(sort);
    QImage image = blankImage(20, 20);
    {
        QPainter painter(&image);
        // A thick green pen and antialiasing are set first, so the drawer's own pen and hints can
        // be checked for being undone.
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPen pen(Qt::green, 3);
        painter.setPen(pen);
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter);
        // Pen and antialiasing come back.
        QCOMPARE(painter.pen(), pen);
        QVERIFY(painter.testRenderHint(QPainter::Antialiasing));
    }
    // Outer points carry text(1) and inner points text(2), both over white.
    for (const QPoint& p : outer)
        COMPARE_COLOR(pixelAt(image, p.x(), p.y()), over(Qt::white, kit()->text(1)));
    for (const QPoint& p : inner)
        COMPARE_COLOR(pixelAt(image, p.x(), p.y()), over(Qt::white, kit()->text(2)));
    QRect expected;
    for (const QPoint& p : outer + inner)
        expected |= QRect(p, QSize(1, 1));
    // The bounds must equal the listed points exactly, so nothing else is painted, and for None
    // they are empty.
    QCOMPARE(boundsOf(image, Qt::white), expected);
}

void TestMStyleDrawers::menuBarItem_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<int>("textGrey");  // darkest text pixel

    // The expected plain fill is a grey at the red level of the palette's Base.
    const int base = kit()->palette().color(QPalette::Base).red();
    // In textGrey, 0 means near-black text. -1 means check for white text on the accent instead.
    // The disabled row expects 255 minus text(3)'s alpha: for example, an alpha of 97 expects the
    // darkest red to be 158.
    QTest::newRow("plain") << int(QStyle::State_Enabled) << QColor(base, base, base) << 0;
    QTest::newRow("hot") << int(QStyle::State_Enabled | QStyle::State_Selected) << kit()->accent() << -1;
    QTest::newRow("hovered") << int(QStyle::State_Enabled | QStyle::State_MouseOver) << kit()->accent() << -1;
    QTest::newRow("disabled hovered") << int(QStyle::State_MouseOver) << QColor(base, base, base)
                                      << 255 - kit()->text(3).alpha();
}

void TestMStyleDrawers::menuBarItem()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);
    QFETCH(int, textGrey);

    QStyleOptionMenuItem option;
    // The item starts at x 10 on a 100-wide dark image, so probes at x 5 and x 80 fall outside it.
    option.rect = QRect(10, 0, 60, 24);
    option.state = QStyle::State(state);
    option.text = QStringLiteral("F&ile");
    option.menuItemType = QStyleOptionMenuItem::Normal;
    const QImage image = paintControl(QStyle::CE_MenuBarItem, option, QSize(100, 24), nullptr, QColor(10, 10, 10));
    COMPARE_COLOR(pixelAt(image, 12, 2), fill);
    // The bar's bottom hairline, clipped to the item.
    COMPARE_COLOR(pixelAt(image, 12, 23), over(fill, kit()->hairline()));
    // The hairline stops at the item's left edge, and (80, 5) shows that nothing is painted to its
    // right.
    COMPARE_COLOR(pixelAt(image, 5, 23), QColor(10, 10, 10));
    COMPARE_COLOR(pixelAt(image, 80, 5), QColor(10, 10, 10));
    if (textGrey >= 0) {
        QVERIFY2(qAbs(darkest(image, QRect(11, 1, 58, 21)) - textGrey) <= 10,
                 qPrintable(QString::number(darkest(image, QRect(11, 1, 58, 21)))));
    } else {
        // White text on the accent.
        QVERIFY(containsColor(image, [](const QColor& c) { return c.red() > 250 && c.blue() > 250; }));
    }

    // The empty bar area fills with Base and carries the same bottom hairline on row 23.
    QStyleOption empty;
    empty.rect = QRect(0, 0, 100, 24);
    const QImage area = paintControl(QStyle::CE_MenuBarEmptyArea, empty, QSize(100, 24), nullptr, QColor(10, 10, 10));
    COMPARE_COLOR(pixelAt(area, 50, 10), kit()->palette().color(QPalette::Base));
    COMPARE_COLOR(pixelAt(area, 50, 23), over(kit()->palette().color(QPalette::Base), kit()->hairline()));
}

void TestMStyleDrawers::menuPanelAndFrame()
{
    QStyleOption option;
    option.rect = QRect(0, 0, 40, 30);
    const QImage panel = paintPrimitive(QStyle::PE_PanelMenu, option, QSize(40, 30), nullptr, QColor(10, 10, 10));
    // The menu panel fills with Window right into the corners.
    COMPARE_COLOR(pixelAt(panel, 0, 0), kit()->palette().color(QPalette::Window));
    COMPARE_COLOR(pixelAt(panel, 39, 29), kit()->palette().color(QPalette::Window));

    const QImage frame = paintPrimitive(QStyle::PE_FrameMenu, option, QSize(40, 30));
    const QColor line = over(Qt::white, kit()->hairline());
    COMPARE_COLOR(pixelAt(frame, 20, 0), line);
    COMPARE_COLOR(pixelAt(frame, 0, 15), line);
    COMPARE_COLOR(pixelAt(frame, 39, 15), line);
    COMPARE_COLOR(pixelAt(frame, 20, 29), line);
    // The frame is a hairline on the four edge rows and columns only.
    QCOMPARE(boundsOf(frame, Qt::white, QRect(1, 1, 38, 28)), QRect());

    // The empty area of a menu paints nothing.
    QCOMPARE(boundsOf(paintControl(QStyle::CE_MenuEmptyArea, option, QSize(40, 30)), Qt::white), QRect());
}

void TestMStyleDrawers::menuSeparator_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
}

void TestMStyleDrawers::menuSeparator()
{
    QFETCH(qreal, ratio);

    // One device pixel high, at y = (0 + 8) / 2, from the item's left to its right
    // (x 99, the last logical pixel's left edge at ratio 2).
    DpiWidget widget(96, ratio);
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 100, 9);
    option.menuItemType = QStyleOptionMenuItem::Separator;
    option.state = QStyle::State_Enabled;
    QImage image = blankImage(100, 9, ratio, Qt::white);
    {
        QPainter painter(&image);
        style()->drawControl(QStyle::CE_MenuItem, &option, &painter, &widget);
    }
    // The ratio is 1 or 2 here, so r converts logical positions to device pixels.
    const int r = qRound(ratio);
    const QRect line = boundsOf(image, Qt::white);
    QCOMPARE(line.left(), 0);
    // At ratio 1 the line covers device 0 to 99, 100 pixels. At ratio 2 it covers 0 to 198, 199
    // pixels.
    QCOMPARE(line.width(), 99 * r + 1);
    QCOMPARE(line.height(), 1);
    // The line lies within logical row 4: device row 4 at ratio 1, and row 8 or 9 at ratio 2.
    QVERIFY2(line.top() >= 4 * r && line.top() < 5 * r, qPrintable(QString::number(line.top())));
    COMPARE_COLOR(pixelAt(image, 50 * r, line.top()), over(Qt::white, kit()->gridLine()));
}

void TestMStyleDrawers::menuItemShortcutColumn()
{
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 240, 24);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.state = QStyle::State_Enabled;
    option.fontMetrics = QFontMetrics(QFont());

    option.text = QStringLiteral("Open\tCtrl+O");
    const QImage withShortcut = paintControl(QStyle::CE_MenuItem, option, QSize(240, 24));
    // Label from 1 + 16 + 8 = 25, shortcut ending at the right of the contents.
    const QRect left = boundsOf(withShortcut, Qt::white, QRect(0, 0, 120, 24));
    const QRect right = boundsOf(withShortcut, Qt::white, QRect(120, 0, 120, 24));
    QVERIFY(left.isValid());
    QVERIFY2(left.left() >= 25 && left.left() <= 27, qPrintable(QString::number(left.left())));
    QVERIFY(right.isValid());
    QVERIFY2(right.right() >= 234 && right.right() <= 238, qPrintable(QString::number(right.right())));

    option.text = QStringLiteral("Open");
    const QImage plain = paintControl(QStyle::CE_MenuItem, option, QSize(240, 24));
    // Without a tab, the right half stays empty.
    QCOMPARE(boundsOf(plain, Qt::white, QRect(120, 0, 120, 24)), QRect());
    // The item's whole paint lies in the left half, so this requires the plain label to sit within
    // the bounds the label had when the shortcut was present.
    QCOMPARE(boundsOf(plain, Qt::white, QRect(0, 0, 120, 24)), left.intersected(boundsOf(plain, Qt::white)));
}

void TestMStyleDrawers::menuItemCheckHidesIcon()
{
    QMenu menu;
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 120, 24);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.state = QStyle::State_Enabled;
    option.fontMetrics = QFontMetrics(QFont());
    option.icon = QIcon(solidPixmap(Qt::red));
    option.checkType = QStyleOptionMenuItem::NonExclusive;
    option.checked = true;
    // A strong red with little green is the only colour the icon brings, so finding it means the
    // icon was drawn.
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 80; };

    const QImage checked = paintControl(QStyle::CE_MenuItem, option, QSize(120, 24), &menu);
    // A checkable item never shows its icon, whether checked or not.
    QVERIFY(!containsColor(checked, isRed));
    // The mark in the 16 x 16 box at (3, 4), no frame around it.
    const QRect mark = boundsOf(checked, Qt::white, QRect(0, 0, 24, 24));
    // The check mark sits inside the 16 × 16 box at (3, 4), and that box's corner stays white, so
    // no frame is drawn around it.
    QVERIFY(QRect(3, 4, 16, 16).contains(mark));
    QVERIFY(mark.isValid());
    COMPARE_COLOR(pixelAt(checked, 3, 4), QColor(Qt::white));

    option.checked = false;
    const QImage unchecked = paintControl(QStyle::CE_MenuItem, option, QSize(120, 24), &menu);
    QVERIFY(!containsColor(unchecked, isRed));
    // An unchecked item paints nothing in its first 24 columns.
    QCOMPARE(boundsOf(unchecked, Qt::white, QRect(0, 0, 24, 24)), QRect());

    option.checkType = QStyleOptionMenuItem::Exclusive;
    option.checked = true;
    const QImage radio = paintControl(QStyle::CE_MenuItem, option, QSize(120, 24), &menu);
    QVERIFY(QRect(3, 4, 16, 16).contains(boundsOf(radio, Qt::white, QRect(0, 0, 24, 24))));
    // The exclusive type draws a dot, dark at (11, 12), the centre of the box.
    QVERIFY(qRed(radio.pixel(11, 12)) < 60);
}

void TestMStyleDrawers::menuItemIconAndSubMenuArrow()
{
    QStyleOptionMenuItem option;
    option.rect = QRect(0, 0, 200, 24);
    option.menuItemType = QStyleOptionMenuItem::SubMenu;
    option.state = QStyle::State_Enabled;
    option.fontMetrics = QFontMetrics(QFont());
    option.icon = QIcon(solidPixmap(Qt::red));
    option.text = QStringLiteral("More");

    const QImage image = paintControl(QStyle::CE_MenuItem, option, QSize(200, 24));
    // The icon fills the mark box (3, 4)-(18, 19).
    COMPARE_COLOR(pixelAt(image, 3, 4), QColor(Qt::red));
    COMPARE_COLOR(pixelAt(image, 18, 19), QColor(Qt::red));
    // The arrow box: 4 x 7, right edge at 197, rows 8..14; pointing right.
    const QRect arrow = boundsOf(image, Qt::white, QRect(150, 0, 50, 24));
    QVERIFY2(QRect(193, 8, 5, 7).contains(arrow), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(arrow.x())
                                                                  .arg(arrow.y())
                                                                  .arg(arrow.width())
                                                                  .arg(arrow.height())));
    // (194, 11) lies inside the arrow and is painted dark.
    QVERIFY(qRed(image.pixel(194, 11)) < 100);

    // Right to left: the arrow points left, at the left side.
    option.direction = Qt::RightToLeft;
    const QImage mirrored = paintControl(QStyle::CE_MenuItem, option, QSize(200, 24));
    const QRect mirroredArrow = boundsOf(mirrored, Qt::white, QRect(0, 0, 10, 24));
    // Right to left, the arrow moves to columns 2 to 6, and the icon box mirrors to columns 181 to
    // 196, so (196, 4) is red.
    QVERIFY(QRect(2, 8, 5, 7).contains(mirroredArrow));
    COMPARE_COLOR(pixelAt(mirrored, 196, 4), QColor(Qt::red));

    // Hot: the highlight fill, the icon in selected mode.
    option.direction = Qt::LeftToRight;
    option.state |= QStyle::State_Selected;
    const QImage hot = paintControl(QStyle::CE_MenuItem, option, QSize(200, 24));
    // The selected item fills with the palette's Highlight, probed at row 1.
    COMPARE_COLOR(pixelAt(hot, 100, 1), kit()->palette().color(QPalette::Highlight));
}

void TestMStyleDrawers::menuItemHeightsInMenu()
{
    // Both menus get the same three items, so row heights can be compared item by item.
    QMenu kitMenu;
    kitMenu.setStyle(style());
    // fusion is declared before fusionMenu, so it is destroyed after it. setStyle does not take
    // ownership, and the menu must not outlive its style.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QMenu fusionMenu;
    fusionMenu.setStyle(fusion.get());
    for (QMenu* menu : {&kitMenu, &fusionMenu}) {
        menu->addAction(QStringLiteral("Open"));
        menu->addSeparator();
        menu->addMenu(QStringLiteral("Recent"));
    }
    // Both menus are polished before their action geometry is read.
    kitMenu.ensurePolished();
    fusionMenu.ensurePolished();
    const QList<QAction*> kitActions = kitMenu.actions();
    const QList<QAction*> fusionActions = fusionMenu.actions();
    // Normal items and submenu items are 4 pixels taller than Fusion's, while separators keep
    // Fusion's height.
    QCOMPARE(kitMenu.actionGeometry(kitActions.at(0)).height(),
             fusionMenu.actionGeometry(fusionActions.at(0)).height() + 4);
    QCOMPARE(kitMenu.actionGeometry(kitActions.at(1)).height(), fusionMenu.actionGeometry(fusionActions.at(1)).height());
    QCOMPARE(kitMenu.actionGeometry(kitActions.at(2)).height(),
             fusionMenu.actionGeometry(fusionActions.at(2)).height() + 4);
}

void TestMStyleDrawers::sliderValuePart_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("upsideDown");
    QTest::addColumn<bool>("accentLeft");
    QTest::addColumn<bool>("accentRight");

    // Accent fills the track from the minimum to the handle, on the right when the slider is
    // upside down, nowhere at value 0, and not at all when ticks are shown.
    QTest::newRow("half") << 50 << int(QSlider::NoTicks) << false << true << false;
    QTest::newRow("half, upside down") << 50 << int(QSlider::NoTicks) << true << false << true;
    QTest::newRow("at minimum") << 0 << int(QSlider::NoTicks) << false << false << false;
    QTest::newRow("with ticks") << 50 << int(QSlider::TicksBelow) << false << false << false;
}

void TestMStyleDrawers::sliderValuePart()
{
    QFETCH(int, value);
    QFETCH(int, ticks);
    QFETCH(bool, upsideDown);
    QFETCH(bool, accentLeft);
    QFETCH(bool, accentRight);

    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 200, 30);
    option.orientation = Qt::Horizontal;
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    // The logical value is mirrored when upside down, while the position stays value. In the rows
    // here, both are 50 except at the minimum.
    option.sliderValue = upsideDown ? 100 - value : value;
    option.sliderPosition = value;
    option.upsideDown = upsideDown;
    option.tickPosition = QSlider::TickPosition(ticks);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QImage image = paintComplex(QStyle::CC_Slider, option, QSize(200, 30));

    // Strong blue with little red counts as accent.
    const auto isAccent = [](const QColor& c) { return c.blue() > 200 && c.red() < 60; };
    // Track rows 13..16, middle row 14 carries the gradient's second stop.
    QCOMPARE(isAccent(pixelAt(image, 40, 14)), accentLeft);
    QCOMPARE(isAccent(pixelAt(image, 160, 14)), accentRight);
    // Rows 14 and 15 straddle the gradient's middle stop.
    if (accentLeft) {
        // At 40 the accent must match one fixed colour within 4 on rows 14 and 15.
        QVERIFY(near(pixelAt(image, 40, 14), QColor(27, 133, 251), 4));
        QVERIFY(near(pixelAt(image, 40, 15), QColor(27, 133, 251), 4));
    }
    // Where there is no accent, the track is black at alpha 34 over white.
    if (!accentRight)
        QVERIFY(near(pixelAt(image, 160, 15), over(Qt::white, QColor(0, 0, 0, 34)), 4));
    // The track is shortened by 2 at both ends (the handle sits on the left end at 0).
    if (option.sliderValue != 0)
        COMPARE_COLOR(pixelAt(image, 0, 15), QColor(Qt::white));
    // The last column stays white at every value because the track stops before it.
    COMPARE_COLOR(pixelAt(image, 199, 15), QColor(Qt::white));
}

void TestMStyleDrawers::sliderHandle_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QColor>("color");

    // Hover does not change the handle colour. Pressing, meaning Sunken with the handle active,
    // gives (240, 240, 240). Sunken while another part is active stays white. Disabled uses
    // shadedColor of white.
    QTest::newRow("plain") << int(QStyle::State_Enabled) << false << QColor(Qt::white);
    QTest::newRow("hovered") << int(QStyle::State_Enabled | QStyle::State_MouseOver) << true << QColor(Qt::white);
    QTest::newRow("pressed") << int(QStyle::State_Enabled | QStyle::State_Sunken) << true << QColor(240, 240, 240);
    QTest::newRow("sunken, other part") << int(QStyle::State_Enabled | QStyle::State_Sunken) << false << QColor(Qt::white);
    QTest::newRow("disabled") << int(QStyle::State_None) << false << shadedColor(Qt::white, false);
}

void TestMStyleDrawers::sliderHandle()
{
    QFETCH(int, state);
    QFETCH(bool, active);
    QFETCH(QColor, color);

    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 200, 30);
    option.orientation = Qt::Horizontal;
    option.state = QStyle::State(state) | QStyle::State_Horizontal;
    option.maximum = 100;
    option.sliderValue = option.sliderPosition = 50;
    option.activeSubControls = active ? QStyle::SC_SliderHandle : QStyle::SC_None;
    // The dark background makes the handle's round outline visible: the corner of its box at (90,
    // 4) keeps the background.
    const QImage image = paintComplex(QStyle::CC_Slider, option, QSize(200, 30), nullptr, QColor(10, 10, 10));
    // Handle (90, 4) 21 x 21: a disc with a faint rim.
    COMPARE_COLOR(pixelAt(image, 100, 14), color);
    COMPARE_COLOR(pixelAt(image, 100, 8), color);
    COMPARE_COLOR(pixelAt(image, 90, 4), QColor(10, 10, 10));
    // The top row of the disc is darker than two rows in, which shows the rim.
    QVERIFY(qRed(image.pixel(100, 4)) < qRed(image.pixel(100, 6)));
}

void TestMStyleDrawers::sliderTickMarks()
{
    // Interval 10 over 0..100 and a span of 200: nine inner ticks and the two ends.
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 209, 30);
    option.orientation = Qt::Horizontal;
    option.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    option.maximum = 100;
    option.tickInterval = 10;
    option.tickPosition = QSlider::TicksBothSides;
    option.sliderValue = option.sliderPosition = 55;  // handle at 110..118, between two ticks
    const QImage image = paintComplex(QStyle::CC_Slider, option, QSize(209, 30));

    // Ticks run from y 11 to 19, beyond the track (13..16); count them on row 12.
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, nullptr);
    // The handle covers columns 110 to 118, between the ticks at 106 and 126.
    QCOMPARE(handle, QRect(110, 4, 9, 21));
    int ticks = 0;
    bool inTick = false;
    // Counts rising edges of painted runs on row 12, so a 2-pixel tick counts once. Runs that
    // begin under the handle are skipped.
    for (int x = 0; x < image.width(); ++x) {
        const bool painted = qRed(image.pixel(x, 12)) < 250;
        if (painted && !inTick && (x < handle.left() || x > handle.right()))
            ++ticks;
        inTick = painted;
    }
    // 11 is the 9 inner ticks plus the 2 ends.
    QCOMPARE(ticks, 11);
    // First inner tick at int(4.5 + 2 + 20) = 26 (a 2-pixel pen: 25 and 26), the ends at
    // int(2 + 1) = 3 and int(207 - 1) = 206.
    QVERIFY(qRed(image.pixel(25, 12)) < 250);
    QVERIFY(qRed(image.pixel(2, 12)) < 250);
    QVERIFY(qRed(image.pixel(205, 12)) < 250);
    // Column 36 lies midway between the ticks at 26 and 46, so it stays blank.
    QCOMPARE(qRed(image.pixel(36, 12)), 255);
}

void TestMStyleDrawers::tabBarTab()
{
    QStyleOptionTab option;
    option.rect = QRect(0, 0, 100, 30);
    // A selected, active tab fills with Highlight and carries a hairline on its right column and
    // bottom row, but none on the left.
    option.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
    option.palette = kit()->palette();
    option.icon = QIcon(solidPixmap(QColor(0, 200, 0)));
    option.iconSize = QSize(16, 16);
    const QImage image = paintControl(QStyle::CE_TabBarTab, option, QSize(100, 30), nullptr, QColor(10, 10, 10));
    const QColor highlight = kit()->palette().color(QPalette::Active, QPalette::Highlight);
    COMPARE_COLOR(pixelAt(image, 50, 2), highlight);
    COMPARE_COLOR(pixelAt(image, 99, 10), over(highlight, kit()->hairline()));
    COMPARE_COLOR(pixelAt(image, 50, 29), over(highlight, kit()->hairline()));
    COMPARE_COLOR(pixelAt(image, 0, 2), highlight);
    // Icon at (0, 7).
    const auto isGreen = [](QRgb p) { return qGreen(p) > 180 && qRed(p) < 40 && qBlue(p) < 40; };
    // The icon covers exactly (0, 7) to (15, 22): 7 is (30 - 16) / 2, centring it vertically, and
    // it sits at the left edge with no margin.
    QVERIFY(isGreen(image.pixel(0, 7)));
    QVERIFY(isGreen(image.pixel(15, 22)));
    QVERIFY(!isGreen(image.pixel(0, 6)));
    QVERIFY(!isGreen(image.pixel(16, 22)));

    option.state = QStyle::State_Enabled | QStyle::State_Active;
    const QImage plain = paintControl(QStyle::CE_TabBarTab, option, QSize(100, 30), nullptr, QColor(10, 10, 10));
    // An unselected tab fills with Base.
    COMPARE_COLOR(pixelAt(plain, 50, 2), kit()->palette().color(QPalette::Active, QPalette::Base));
}

void TestMStyleDrawers::tabBarLabelRect_data()
{
    QTest::addColumn<bool>("icon");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");

    // left and right are the ends of the label rectangle the text should be centred in. An icon
    // moves the left end to 20, and a 16-pixel button pulls the right end in by 16.
    QTest::newRow("icon") << true << 0 << 20 << 99;
    QTest::newRow("icon and button") << true << 16 << 20 << 83;
    QTest::newRow("plain") << false << 0 << 0 << 95;
    QTest::newRow("plain with button") << false << 16 << 0 << 79;
}

void TestMStyleDrawers::tabBarLabelRect()
{
    QFETCH(bool, icon);
    QFETCH(int, button);
    QFETCH(int, left);
    QFETCH(int, right);

    QStyleOptionTab option;
    option.rect = QRect(0, 0, 100, 30);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.palette = kit()->palette();
    option.text = QStringLiteral("WWWW");
    if (icon) {
        option.icon = QIcon(solidPixmap(QColor(0, 200, 0)));
        option.iconSize = QSize(16, 16);
    }
    if (button)
        option.rightButtonSize = QSize(button, button);
    const QImage image = paintControl(QStyle::CE_TabBarTab, option, QSize(100, 30));

    // The text is centred in the label rectangle.
    const QRect text = boundsOf(image, kit()->palette().color(QPalette::Base), QRect(icon ? 17 : 0, 0, 80, 28));
    QVERIFY(text.isValid());
    const double centre = (text.left() + text.right()) / 2.0;
    // The text's centre must be within 1.5 of the rectangle's centre. For example, the icon row
    // expects (20 + 99) / 2 = 59.5.
    QVERIFY2(qAbs(centre - (left + right) / 2.0) <= 1.5,
             qPrintable(QStringLiteral("%1 vs %2").arg(centre).arg((left + right) / 2.0)));
}

void TestMStyleDrawers::tabBarBase()
{
    QStyleOptionTabBarBase option;
    option.rect = QRect(5, 5, 50, 20);
    option.palette.setColor(QPalette::Base, QColor(0, 200, 0));

    // Without a widget the option's rectangle stands in for the widget's.
    const QImage withoutWidget = paintPrimitive(QStyle::PE_FrameTabBarBase, option, QSize(70, 40), nullptr,
                                                QColor(10, 10, 10));
    // Without a widget, the painted area is exactly the option rectangle, with the hairline on its
    // last row, 5 + 20 - 1 = 24.
    QCOMPARE(boundsOf(withoutWidget, QColor(10, 10, 10)), option.rect);
    COMPARE_COLOR(pixelAt(withoutWidget, 30, 10), QColor(0, 200, 0));
    COMPARE_COLOR(pixelAt(withoutWidget, 30, 24), over(QColor(0, 200, 0), kit()->hairline()));

    // With one, the whole widget.
    QTabBar bar;
    bar.resize(70, 40);
    // With a widget, the base covers the whole 70 × 40 widget: the hairline lands on row 39, and
    // row 38 is still Base.
    const QImage withWidget = paintPrimitive(QStyle::PE_FrameTabBarBase, option, QSize(70, 40), &bar,
                                             QColor(10, 10, 10));
    COMPARE_COLOR(pixelAt(withWidget, 1, 1), QColor(0, 200, 0));
    COMPARE_COLOR(pixelAt(withWidget, 60, 39), over(QColor(0, 200, 0), kit()->hairline()));
    COMPARE_COLOR(pixelAt(withWidget, 60, 38), QColor(0, 200, 0));
}

void TestMStyleDrawers::tabWidgetFrame()
{
    QStyleOptionTabWidgetFrame option;
    option.rect = QRect(5, 6, 30, 20);
    option.palette.setColor(QPalette::Window, QColor(0, 0, 200));
    const QImage image = paintPrimitive(QStyle::PE_FrameTabWidget, option, QSize(50, 40), nullptr, QColor(10, 10, 10));
    // The frame covers exactly the option rectangle, filled with Window, with a hairline over that
    // fill on all four edges.
    QCOMPARE(boundsOf(image, QColor(10, 10, 10)), option.rect);
    const QColor line = over(QColor(0, 0, 200), kit()->hairline());
    COMPARE_COLOR(pixelAt(image, 15, 6), line);
    COMPARE_COLOR(pixelAt(image, 5, 15), line);
    COMPARE_COLOR(pixelAt(image, 34, 15), line);
    COMPARE_COLOR(pixelAt(image, 20, 25), line);
    COMPARE_COLOR(pixelAt(image, 20, 15), QColor(0, 0, 200));
    COMPARE_COLOR(pixelAt(image, 6, 7), QColor(0, 0, 200));
}

void TestMStyleDrawers::everyDrawerPaintsWithoutWidget()
{
    // Each element the drawers take, with an option of its own type and no widget.
    QStyleOptionComboBox combo;
    QStyleOptionGroupBox group;
    QStyleOptionSpinBox spin;
    QStyleOptionSlider slider;
    // Each complex option is enabled and hovered with all sub-controls. Only finishing without a
    // crash is required here.
    for (QStyleOptionComplex* option : std::initializer_list<QStyleOptionComplex*>{&combo, &group, &spin, &slider}) {
        option->rect = QRect(0, 0, 80, 30);
        option->state = QStyle::State_Enabled | QStyle::State_MouseOver;
        option->subControls = QStyle::SC_All;
    }
    paintComplex(QStyle::CC_ComboBox, combo, QSize(80, 30));
    paintComplex(QStyle::CC_GroupBox, group, QSize(80, 30));
    paintComplex(QStyle::CC_SpinBox, spin, QSize(80, 30));
    paintComplex(QStyle::CC_Slider, slider, QSize(80, 30));

    QStyleOptionButton button;
    QStyleOptionHeader header;
    QStyleOptionMenuItem item;
    QStyleOptionTab tab;
    QStyleOptionFrame frame;
    QStyleOptionViewItem viewItem;
    QStyleOptionTabBarBase tabBase;
    QStyleOptionTabWidgetFrame tabFrame;
    for (QStyleOption* option : std::initializer_list<QStyleOption*>{&button, &header, &item, &tab, &frame, &viewItem,
                                                                     &tabBase, &tabFrame}) {
        option->rect = QRect(0, 0, 80, 30);
        option->state = QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_On;
    }
    header.sortIndicator = QStyleOptionHeader::SortUp;
    item.menuItemType = QStyleOptionMenuItem::SubMenu;
    item.checkType = QStyleOptionMenuItem::NonExclusive;
    // One button option serves the combo label, radio, push button and check box. One frame option
    // serves every primitive in the list below.
    for (const auto element : {QStyle::CE_ComboBoxLabel, QStyle::CE_RadioButton, QStyle::CE_PushButton,
                               QStyle::CE_CheckBox})
        paintControl(element, button, QSize(80, 30));
    for (const auto element : {QStyle::CE_Header, QStyle::CE_HeaderSection, QStyle::CE_HeaderEmptyArea})
        paintControl(element, header, QSize(80, 30));
    for (const auto element : {QStyle::CE_MenuBarItem, QStyle::CE_MenuBarEmptyArea, QStyle::CE_MenuItem,
                               QStyle::CE_MenuEmptyArea})
        paintControl(element, item, QSize(80, 30));
    paintControl(QStyle::CE_TabBarTab, tab, QSize(80, 30));
    paintControl(QStyle::CE_TabBarTabLabel, tab, QSize(80, 30));

    for (const auto element : {QStyle::PE_FrameGroupBox, QStyle::PE_IndicatorSpinUp, QStyle::PE_IndicatorSpinDown,
                               QStyle::PE_IndicatorRadioButton, QStyle::PE_PanelLineEdit, QStyle::PE_FrameLineEdit,
                               QStyle::PE_IndicatorCheckBox, QStyle::PE_PanelMenu, QStyle::PE_FrameMenu,
                               QStyle::PE_Frame})
        paintPrimitive(element, frame, QSize(80, 30));
    paintPrimitive(QStyle::PE_IndicatorHeaderArrow, header, QSize(80, 30));
    paintPrimitive(QStyle::PE_IndicatorItemViewItemCheck, viewItem, QSize(80, 30));
    paintPrimitive(QStyle::PE_PanelItemViewItem, viewItem, QSize(80, 30));
    paintPrimitive(QStyle::PE_FrameTabBarBase, tabBase, QSize(80, 30));
    paintPrimitive(QStyle::PE_FrameTabWidget, tabFrame, QSize(80, 30));

    // Options of the wrong type paint nothing.
    QStyleOption plain;
    plain.rect = QRect(0, 0, 80, 30);
    plain.state = QStyle::State_Enabled;
    for (const auto element : {QStyle::CE_Header, QStyle::CE_MenuItem, QStyle::CE_TabBarTab, QStyle::CE_CheckBox})
        QCOMPARE(boundsOf(paintControl(element, plain, QSize(80, 30)), Qt::white), QRect());
    // A base QStyleOptionComplex is the wrong type for these three controls, so each must paint
    // nothing.
    QStyleOptionComplex complexPlain;
    complexPlain.rect = plain.rect;
    for (const auto control : {QStyle::CC_Slider, QStyle::CC_SpinBox, QStyle::CC_GroupBox})
        QCOMPARE(boundsOf(paintComplex(control, complexPlain, QSize(80, 30)), Qt::white), QRect());
}

PELUX_TEST_MAIN(TestMStyleDrawers)

#include "tst_mstyle_drawers.moc"
