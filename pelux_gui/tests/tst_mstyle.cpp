// The kit style's own figures: drawer registry, metrics, hints, sub-control and
// sub-element rectangles, standard icons, arrows, bevels and edge lines.

#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/style/input_drawers.h"
#include "pelux_gui/style/menu_tab_drawers.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_gui/style/mstyle_impl.h"
#include "pelux_test/test_main.h"
#include "style_test_widgets.h"

#include <QCommonStyle>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QWidget>

#include <memory>
#include <typeinfo>

using namespace mstyle_impl;

namespace {

// Builds a canvas sized in device pixels, width and height times the ratio rounded, while painters
// still work in logical units because the ratio is set on the image. For example, 40 x 16 at ratio
// 2 gives an 80 x 32 image drawn in 40 x 16 coordinates. The default fill is transparent, so any
// pixel with nonzero alpha counts as painted.
QImage blankImage(int width, int height, qreal ratio = 1.0, QColor fill = Qt::transparent)
{
    QImage image(qRound(width * ratio), qRound(height * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(fill);
    return image;
}

// The smallest rectangle that holds every painted pixel.
QRect paintedBounds(const QImage& image)
{
    // Starts as a null rectangle, and uniting with a null rectangle yields the other one, so the
    // first painted pixel seeds the bounds. A fully transparent image returns a null rectangle,
    // whose isValid() is false. The bounds are in device pixels because QImage::pixel indexes the
    // raw image.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Draws frame lines on chosen edges of itself, on a screen of the given ratio.
class EdgeLineWidget : public DpiWidget
{
public:
    // The ratio goes to DpiWidget together with 96. The edge mask is kept for paintEvent, which
    // draws with whatever painter QWidget::render sets up.
    EdgeLineWidget(const QColor& color, int edges, qreal ratio)
        : DpiWidget(96, ratio)
        , m_color(color)
        , m_edges(edges)
    {
        // No background is requested, so every pixel off the chosen lines stays transparent for
        // the alpha checks in edgeLines.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The edge mask is a bit set, and edgeLines checks it as follows: 1 is the top, 2 the
        // left, 4 the right and 8 the bottom line.
        drawEdgeLines(m_color, m_edges, &painter);
    }

private:
    // Colour every line is painted in; edgeLines compares pixels with its rgba exactly.
    QColor m_color;
    // Bit set of edges to draw; 0 draws nothing.
    int m_edges;
};

// Every slider in these tests runs from 0 to 100, with value and position both set to the given
// value. State_Horizontal is added only for horizontal sliders. sliderRects later overwrites
// sliderPosition to show that the handle follows sliderValue.
QStyleOptionSlider sliderOption(const QRect& rect, Qt::Orientation orientation = Qt::Horizontal,
                                QSlider::TickPosition ticks = QSlider::NoTicks, int value = 0)
{
    QStyleOptionSlider option;
    option.rect = rect;
    option.orientation = orientation;
    option.tickPosition = ticks;
    option.minimum = 0;
    option.maximum = 100;
    option.sliderValue = value;
    option.sliderPosition = value;
    option.state = QStyle::State_Enabled;
    if (orientation == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return option;
}

// A wrapped style that records which of its painting and geometry calls were made.
class RecordingStyle : public QCommonStyle
{
public:
    // Mutable because the overridden QStyle calls are const. Entries read "<kind> <enum number>",
    // the same format that drawersFollowANewBaseStyle_data builds its expected strings with.
    mutable QStringList calls;

    // Each override records first and then forwards to QCommonStyle, so the element is still
    // painted and the caller sees normal output.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        calls << QStringLiteral("primitive %1").arg(element);
        QCommonStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        calls << QStringLiteral("control %1").arg(element);
        QCommonStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        calls << QStringLiteral("complex %1").arg(control);
        QCommonStyle::drawComplexControl(control, option, painter, widget);
    }
    // Only the complex control is recorded, not which sub-control was asked for. A drawer that
    // merely measures a combo box still shows up as "rect <CC_ComboBox>".
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override
    {
        calls << QStringLiteral("rect %1").arg(control);
        return QCommonStyle::subControlRect(control, option, subControl, widget);
    }
};

// Paints one element of each kind that a drawer hands on to the wrapped style.
QImage paintHandedOnElement(const QStyle* style, const QString& element)
{
    // A 60 x 24 transparent canvas. Each branch builds the option that a registered drawer
    // handles, so painting goes through that drawer and on to whichever style it wraps. An element
    // name not listed here paints nothing and returns a blank image.
    QImage image = blankImage(60, 24);
    QPainter painter(&image);
    if (element == QLatin1String("push button")) {
        QStyleOptionButton option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        option.text = QStringLiteral("OK");
        style->drawControl(QStyle::CE_PushButton, &option, &painter);
    } else if (element == QLatin1String("combo box")) {
        QStyleOptionComboBox option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        option.subControls = QStyle::SC_All;
        style->drawComplexControl(QStyle::CC_ComboBox, &option, &painter);
    } else if (element == QLatin1String("group box")) {
        QStyleOptionGroupBox option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.text = QStringLiteral("Group");
        style->drawComplexControl(QStyle::CC_GroupBox, &option, &painter);
    } else if (element == QLatin1String("view item")) {
        QStyleOptionViewItem option;
        option.rect = image.rect();
        // The item is selected, with a blue highlight and showDecorationSelected on, so the panel
        // has something visible to paint. withoutAStyleTheDefaultStyleIsWrapped needs a non-blank
        // image to compare.
        option.state = QStyle::State_Enabled | QStyle::State_Selected;
        option.palette.setColor(QPalette::Highlight, Qt::blue);
        option.showDecorationSelected = true;
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter);
    }
    return image;
}

}  // namespace

// QtTest runs init before and cleanup after every slot, so each test gets a fresh kit style over a
// fresh wrapped style. Slots ending in _data supply rows that their paired slot reads with QFETCH.
class TestMStyle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void createWrapsTheGivenStyle();
    void drawerRegistry_data();
    void drawerRegistry();
    void unclaimedElementsHaveNoDrawer();

    void pixelMetrics_data();
    void pixelMetrics();
    void sliderSpaceAvailable_data();
    void sliderSpaceAvailable();
    void otherMetricsAreTheWrappedStyles();

    void menuItemSize_data();
    void menuItemSize();
    void sliderSizeFollowsControlThickness();

    void styleHints();
    void gridLineColourNeedsViewItemOption();

    void sliderRects_data();
    void sliderRects();
    void sliderRectsWithoutSliderOption();
    void sliderHitTest_data();
    void sliderHitTest();

    void tabRightButtonRect();

    void standardIconFromGlyph();
    void standardIconHighDpi();
    void otherStandardIconsAreTheWrappedStyles();

    void arrowIsCentredSquare();
    void arrowColourFollowsState_data();
    void arrowColourFollowsState();
    void arrowSwapsInRightToLeft();

    void bevelPanel();
    void drawersPaintAntialiasedAndRestorePainter();
    void drawersFollowANewBaseStyle_data();
    void drawersFollowANewBaseStyle();
    void withoutAStyleTheDefaultStyleIsWrapped_data();
    void withoutAStyleTheDefaultStyleIsWrapped();

    void edgeLines_data();
    void edgeLines();
    void edgeLinesFollowViewport_data();
    void edgeLinesFollowViewport();
    void widgetFramesReachTheLastDevicePixel_data();
    void widgetFramesReachTheLastDevicePixel();

private:
    // The style through QStyle, whose operations have default arguments.
    QStyle* kit() const { return m_style.get(); }
    // The static_cast holds only because MStyle::create returns an MStyleImpl, which
    // createWrapsTheGivenStyle checks with dynamic_cast.
    MStyleImpl* impl() const { return static_cast<MStyleImpl*>(m_style.get()); }

    // Owns the kit style, which in turn owns the style it wraps.
    std::unique_ptr<MStyle> m_style;
    // A guarded pointer, so it reads null once the proxy deletes the wrapped style. cleanup and
    // drawersFollowANewBaseStyle rely on this to see that the deletion happened.
    QPointer<QStyle> m_platform;
};

// The style is created by name through QStyleFactory and handed to MStyle::create. Both steps are
// verified, so a missing style fails here instead of in every test.
void TestMStyle::init()
{
    m_platform = QStyleFactory::create(QStringLiteral("Fusion"));
    QVERIFY(m_platform);
    m_style.reset(MStyle::create(m_platform));
    QVERIFY(m_style);
}

// Resetting the proxy must also delete the wrapped style. If the kit style ever stopped owning its
// base, the guarded pointer would stay set and this check would fail.
void TestMStyle::cleanup()
{
    m_style.reset();
    // The proxy owns the style it wraps.
    QVERIFY(m_platform.isNull());
}

// Checks three things: the base is the exact object given to create, the dynamic type is the
// implementation class, and the wrapped style's proxy points back at the kit style.
void TestMStyle::createWrapsTheGivenStyle()
{
    QCOMPARE(m_style->baseStyle(), m_platform.data());
    QVERIFY(dynamic_cast<MStyleImpl*>(m_style.get()));
    // Elements the wrapped style paints through its proxy come back to the kit style.
    QCOMPARE(m_platform->proxy(), m_style.get());
}

// The drawer column holds typeid names, so a row passes only for that exact drawer class and not
// for a base or sibling. Several elements share one drawer; for example, CC_ComboBox and
// CE_ComboBoxLabel both expect ComboBoxDrawer.
void TestMStyle::drawerRegistry_data()
{
    QTest::addColumn<int>("kind");  // 0 complex control, 1 control element, 2 primitive
    QTest::addColumn<int>("element");
    QTest::addColumn<QString>("drawer");

    auto add = [](const char* name, int kind, int element, const char* drawer) {
        QTest::newRow(name) << kind << element << QString::fromLatin1(drawer);
    };
    add("CC_ComboBox", 0, QStyle::CC_ComboBox, typeid(ComboBoxDrawer).name());
    add("CE_ComboBoxLabel", 1, QStyle::CE_ComboBoxLabel, typeid(ComboBoxDrawer).name());
    add("CC_GroupBox", 0, QStyle::CC_GroupBox, typeid(GroupBoxDrawer).name());
    add("PE_FrameGroupBox", 2, QStyle::PE_FrameGroupBox, typeid(GroupBoxDrawer).name());
    add("CC_SpinBox", 0, QStyle::CC_SpinBox, typeid(SpinBoxDrawer).name());
    add("PE_IndicatorSpinUp", 2, QStyle::PE_IndicatorSpinUp, typeid(SpinBoxDrawer).name());
    add("PE_IndicatorSpinDown", 2, QStyle::PE_IndicatorSpinDown, typeid(SpinBoxDrawer).name());
    add("CE_RadioButton", 1, QStyle::CE_RadioButton, typeid(RadioButtonDrawer).name());
    add("PE_IndicatorRadioButton", 2, QStyle::PE_IndicatorRadioButton, typeid(RadioButtonDrawer).name());
    add("PE_PanelLineEdit", 2, QStyle::PE_PanelLineEdit, typeid(LineEditDrawer).name());
    add("PE_FrameLineEdit", 2, QStyle::PE_FrameLineEdit, typeid(LineEditDrawer).name());
    add("CE_PushButton", 1, QStyle::CE_PushButton, typeid(PushButtonDrawer).name());
    add("CE_CheckBox", 1, QStyle::CE_CheckBox, typeid(CheckBoxDrawer).name());
    add("PE_IndicatorCheckBox", 2, QStyle::PE_IndicatorCheckBox, typeid(CheckBoxDrawer).name());
    add("CE_HeaderEmptyArea", 1, QStyle::CE_HeaderEmptyArea, typeid(HeaderDrawer).name());
    add("CE_Header", 1, QStyle::CE_Header, typeid(HeaderDrawer).name());
    add("CE_HeaderSection", 1, QStyle::CE_HeaderSection, typeid(HeaderDrawer).name());
    add("PE_IndicatorHeaderArrow", 2, QStyle::PE_IndicatorHeaderArrow, typeid(HeaderDrawer).name());
    add("CE_MenuBarEmptyArea", 1, QStyle::CE_MenuBarEmptyArea, typeid(MenuBarDrawer).name());
    add("CE_MenuBarItem", 1, QStyle::CE_MenuBarItem, typeid(MenuBarDrawer).name());
    add("CE_MenuItem", 1, QStyle::CE_MenuItem, typeid(MenuDrawer).name());
    add("CE_MenuEmptyArea", 1, QStyle::CE_MenuEmptyArea, typeid(MenuDrawer).name());
    add("PE_PanelMenu", 2, QStyle::PE_PanelMenu, typeid(MenuDrawer).name());
    add("PE_FrameMenu", 2, QStyle::PE_FrameMenu, typeid(MenuDrawer).name());
    add("CC_Slider", 0, QStyle::CC_Slider, typeid(SliderDrawer).name());
    add("PE_IndicatorItemViewItemCheck", 2, QStyle::PE_IndicatorItemViewItemCheck, typeid(ViewItemDrawer).name());
    add("PE_PanelItemViewItem", 2, QStyle::PE_PanelItemViewItem, typeid(ViewItemDrawer).name());
    add("PE_Frame", 2, QStyle::PE_Frame, typeid(FrameDrawer).name());
    add("CE_TabBarTab", 1, QStyle::CE_TabBarTab, typeid(TabBarDrawer).name());
    add("CE_TabBarTabLabel", 1, QStyle::CE_TabBarTabLabel, typeid(TabBarDrawer).name());
    add("PE_FrameTabBarBase", 2, QStyle::PE_FrameTabBarBase, typeid(TabBarDrawer).name());
    add("PE_FrameTabWidget", 2, QStyle::PE_FrameTabWidget, typeid(TabWidgetDrawer).name());
}

void TestMStyle::drawerRegistry()
{
    QFETCH(int, kind);
    QFETCH(int, element);
    QFETCH(QString, drawer);

    // Kind picks one of three separate lookups, because complex controls, control elements and
    // primitives are distinct enums whose numbers overlap.
    const StyleDrawer* found = kind == 0   ? impl()->drawerForComplexControl(element)
                               : kind == 1 ? impl()->drawerForControlElement(element)
                                           : impl()->drawerForPrimitiveElement(element);
    // Verifying first means a missing drawer is reported as a plain failure rather than reaching
    // typeid on a null pointer.
    QVERIFY(found);
    QCOMPARE(QString::fromLatin1(typeid(*found).name()), drawer);
}

// Arrows have no registered drawer, yet arrowIsCentredSquare shows the kit style still paints
// them, so the registry is not the only painting path. Label elements and the scroll bar also stay
// unclaimed.
void TestMStyle::unclaimedElementsHaveNoDrawer()
{
    QCOMPARE(impl()->drawerForPrimitiveElement(QStyle::PE_IndicatorSpinPlus), nullptr);
    QCOMPARE(impl()->drawerForPrimitiveElement(QStyle::PE_IndicatorArrowDown), nullptr);
    QCOMPARE(impl()->drawerForControlElement(QStyle::CE_CheckBoxLabel), nullptr);
    QCOMPARE(impl()->drawerForControlElement(QStyle::CE_RadioButtonLabel), nullptr);
    QCOMPARE(impl()->drawerForComplexControl(QStyle::CC_ScrollBar), nullptr);
    // A control element value is not mistaken for a primitive of the same number.
    QCOMPARE(impl()->drawerForComplexControl(QStyle::CC_ToolButton), nullptr);
}

void TestMStyle::pixelMetrics_data()
{
    QTest::addColumn<int>("dpi");  // 0: no widget
    QTest::addColumn<int>("sizeAttribute");
    QTest::addColumn<int>("metric");
    QTest::addColumn<int>("expected");

    const int none = 0;
    const int mini = Qt::WA_MacMiniSize;
    const int small = Qt::WA_MacSmallSize;
    QTest::newRow("thickness, no widget") << 0 << none << int(QStyle::PM_SliderThickness) << 4;
    QTest::newRow("control, no widget") << 0 << none << int(QStyle::PM_SliderControlThickness) << 21;
    QTest::newRow("length, no widget") << 0 << none << int(QStyle::PM_SliderLength) << 32;
    QTest::newRow("tick offset, no widget") << 0 << none << int(QStyle::PM_SliderTickmarkOffset) << 0;
    QTest::newRow("overlap, no widget") << 0 << none << int(QStyle::PM_SubMenuOverlap) << 2;
    QTest::newRow("space, no widget") << 0 << none << int(QStyle::PM_SliderSpaceAvailable) << 4;
    QTest::newRow("thickness, 144") << 144 << none << int(QStyle::PM_SliderThickness) << 6;
    QTest::newRow("control, 144") << 144 << none << int(QStyle::PM_SliderControlThickness) << 32;
    QTest::newRow("length, 144") << 144 << none << int(QStyle::PM_SliderLength) << 48;
    QTest::newRow("tick offset, 144") << 144 << none << int(QStyle::PM_SliderTickmarkOffset) << 0;
    QTest::newRow("overlap, 144") << 144 << none << int(QStyle::PM_SubMenuOverlap) << 3;
    QTest::newRow("space, 144") << 144 << none << int(QStyle::PM_SliderSpaceAvailable) << 6;
    QTest::newRow("thickness, mini") << 96 << mini << int(QStyle::PM_SliderThickness) << 3;
    QTest::newRow("control, mini") << 96 << mini << int(QStyle::PM_SliderControlThickness) << 14;
    QTest::newRow("thickness, small") << 96 << small << int(QStyle::PM_SliderThickness) << 4;
    QTest::newRow("control, small") << 96 << small << int(QStyle::PM_SliderControlThickness) << 17;
    QTest::newRow("control, normal widget") << 96 << none << int(QStyle::PM_SliderControlThickness) << 21;
}

// A widget is built only for nonzero dpi, and the size attribute is applied to it. The plain
// QStyleOption carries no slider data, so PM_SliderSpaceAvailable yields 4 and 6 here, the same as
// the groove thickness.
void TestMStyle::pixelMetrics()
{
    QFETCH(int, dpi);
    QFETCH(int, sizeAttribute);
    QFETCH(int, metric);
    QFETCH(int, expected);

    std::unique_ptr<DpiWidget> widget;
    if (dpi) {
        widget = std::make_unique<DpiWidget>(dpi);
        if (sizeAttribute)
            widget->setAttribute(Qt::WidgetAttribute(sizeAttribute));
    }
    QStyleOption plain;
    QCOMPARE(kit()->pixelMetric(QStyle::PixelMetric(metric), &plain, widget.get()), expected);
}

// The space is the slider's length along its orientation minus the handle: 200 - 21 = 179, and for
// a vertical slider 30 - 21 = 9 taken from the width. With ticks the handle is 9 wide, giving 200
// - 9 = 191, which matches the 9-wide handle in sliderRects_data.
void TestMStyle::sliderSpaceAvailable_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("expected");

    QTest::newRow("horizontal 200") << QRect(0, 0, 200, 30) << int(Qt::Horizontal) << int(QSlider::NoTicks) << 0 << 179;
    QTest::newRow("vertical uses width") << QRect(0, 0, 30, 200) << int(Qt::Vertical) << int(QSlider::NoTicks) << 0 << 9;
    QTest::newRow("ticks") << QRect(0, 0, 200, 30) << int(Qt::Horizontal) << int(QSlider::TicksBelow) << 0 << 191;
    QTest::newRow("widget at 96") << QRect(0, 0, 200, 30) << int(Qt::Horizontal) << int(QSlider::NoTicks) << 96 << 179;
    // 300 px at 144 dpi are 200 units; 200 - 21 = 179 units, scaled back: 268.5 -> 269.
    QTest::newRow("widget at 144") << QRect(0, 0, 300, 45) << int(Qt::Horizontal) << int(QSlider::NoTicks) << 144 << 269;
    // 21 - 21 = 0: not the "ask the platform" value.
    QTest::newRow("exactly the handle") << QRect(0, 0, 21, 30) << int(Qt::Horizontal) << int(QSlider::NoTicks) << 0 << 0;
}

// No value is passed, so these sliders sit at 0. Only the rectangle, orientation, ticks and widget
// density shape the result.
void TestMStyle::sliderSpaceAvailable()
{
    QFETCH(QRect, rect);
    QFETCH(int, orientation);
    QFETCH(int, ticks);
    QFETCH(int, dpi);
    QFETCH(int, expected);

    std::unique_ptr<DpiWidget> widget;
    if (dpi)
        widget = std::make_unique<DpiWidget>(dpi);
    const QStyleOptionSlider option =
        sliderOption(rect, Qt::Orientation(orientation), QSlider::TickPosition(ticks));
    QCOMPARE(kit()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, widget.get()), expected);
}

// Each listed metric is compared with and without an option and widget. This covers the
// default-argument path through QStyle too.
void TestMStyle::otherMetricsAreTheWrappedStyles()
{
    DpiWidget widget(144);
    QStyleOption option;
    for (const auto metric : {QStyle::PM_ButtonMargin, QStyle::PM_DefaultFrameWidth, QStyle::PM_ScrollBarExtent,
                              QStyle::PM_IndicatorWidth, QStyle::PM_MenuHMargin}) {
        QCOMPARE(kit()->pixelMetric(metric, &option, &widget), m_platform->pixelMetric(metric, &option, &widget));
        QCOMPARE(kit()->pixelMetric(metric), m_platform->pixelMetric(metric));
    }
    // A slider option that leaves exactly -1 units gets the platform's figure.
    const QStyleOptionSlider narrow = sliderOption(QRect(0, 0, 20, 30));
    // A 20-wide rectangle leaves 20 - 21 = -1. The kit style treats that value as a reason to
    // defer rather than return its own figure; the row "exactly the handle" shows that 0 is not
    // treated this way.
    QCOMPARE(kit()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &narrow),
             m_platform->pixelMetric(QStyle::PM_SliderSpaceAvailable, &narrow));
}

// The kit style adds height to ordinary items only: 4 units unscaled, and 4 x 1.5 = 6 at 144 dpi.
// Separators and tear-offs get nothing extra.
void TestMStyle::menuItemSize_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("extra");

    QTest::newRow("normal") << int(QStyleOptionMenuItem::Normal) << 0 << 4;
    QTest::newRow("default") << int(QStyleOptionMenuItem::DefaultItem) << 0 << 4;
    QTest::newRow("sub-menu") << int(QStyleOptionMenuItem::SubMenu) << 0 << 4;
    QTest::newRow("separator") << int(QStyleOptionMenuItem::Separator) << 0 << 0;
    QTest::newRow("tear-off") << int(QStyleOptionMenuItem::TearOff) << 0 << 0;
    QTest::newRow("normal at 144") << int(QStyleOptionMenuItem::Normal) << 144 << 6;
}

// Both styles get the same option, contents and widget. The width must match the platform exactly,
// and only the height grows by the row's extra amount.
void TestMStyle::menuItemSize()
{
    QFETCH(int, type);
    QFETCH(int, dpi);
    QFETCH(int, extra);

    std::unique_ptr<DpiWidget> widget;
    if (dpi)
        widget = std::make_unique<DpiWidget>(dpi);
    QStyleOptionMenuItem option;
    option.menuItemType = QStyleOptionMenuItem::MenuItemType(type);
    option.text = QStringLiteral("Open");
    option.fontMetrics = QFontMetrics(QFont());
    const QSize contents(60, 16);
    const QSize platform = m_platform->sizeFromContents(QStyle::CT_MenuItem, &option, contents, widget.get());
    const QSize kitSize = kit()->sizeFromContents(QStyle::CT_MenuItem, &option, contents, widget.get());
    QCOMPARE(kitSize, QSize(platform.width(), platform.height() + extra));
}

// With a slider widget, each side is raised to at least the control thickness of 21. The 10 in the
// first call and the 5 in the second become 21, while 100 and 40 stay as given.
void TestMStyle::sliderSizeFollowsControlThickness()
{
    QSlider slider(Qt::Horizontal);
    QStyleOptionSlider option = sliderOption(QRect(0, 0, 100, 10));
    QCOMPARE(kit()->sizeFromContents(QStyle::CT_Slider, &option, QSize(100, 10), &slider), QSize(100, 21));
    QCOMPARE(kit()->sizeFromContents(QStyle::CT_Slider, &option, QSize(5, 40), &slider), QSize(21, 40));
    // Without a slider widget the platform sizes it.
    QCOMPARE(kit()->sizeFromContents(QStyle::CT_Slider, &option, QSize(100, 10), nullptr),
             m_platform->sizeFromContents(QStyle::CT_Slider, &option, QSize(100, 10), nullptr));
}

// The two slider button hints are the kit style's own. The grid colour comes from the global
// palette when a view-item option is given with no widget. The sub-menu delay shows that other
// hints come from the wrapped style.
void TestMStyle::styleHints()
{
    QCOMPARE(kit()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons), int(Qt::LeftButton));
    QCOMPARE(kit()->styleHint(QStyle::SH_Slider_PageSetButtons), int(Qt::MiddleButton));
    QStyleOptionViewItem item;
    QCOMPARE(static_cast<QRgb>(kit()->styleHint(QStyle::SH_Table_GridLineColor, &item)),
             MPalette::global()->gridLine().rgba());
    QCOMPARE(kit()->styleHint(QStyle::SH_Menu_SubMenuPopupDelay),
             m_platform->styleHint(QStyle::SH_Menu_SubMenuPopupDelay));
}

// The palette comes first from the widget named in the option and then from the widget argument.
// Any option that is not a view-item option is passed to the platform unchanged.
void TestMStyle::gridLineColourNeedsViewItemOption()
{
    // A widget with a palette of its own: the option's widget decides first.
    MPalette own;
    own.setBaseColor(QColor(0x202020));
    QWidget withOwn;
    // Attaches the palette to this widget only; the plain widget keeps the global palette.
    MPalettePointer::install(&own, &withOwn);
    QWidget plain;

    QStyleOptionViewItem item;
    item.widget = &withOwn;
    QCOMPARE(static_cast<QRgb>(kit()->styleHint(QStyle::SH_Table_GridLineColor, &item, &plain)),
             own.gridLine().rgba());
    item.widget = nullptr;
    QCOMPARE(static_cast<QRgb>(kit()->styleHint(QStyle::SH_Table_GridLineColor, &item, &withOwn)),
             own.gridLine().rgba());

    QStyleOption notAnItem;
    QCOMPARE(kit()->styleHint(QStyle::SH_Table_GridLineColor, &notAnItem),
             m_platform->styleHint(QStyle::SH_Table_GridLineColor, &notAnItem));
}

// Horizontal 200 x 30: the groove sits at y = (30 - 4) / 2 = 13, and the 21-tall handle at y = 4,
// since 4.5 is truncated. At value 100 the handle is at x = 200 - 21 = 179. In the offset row the
// travel is 121 - 21 = 100, so value 50 puts the handle at x = 10 + 50 = 60, with y = 5 + 5 = 10
// and the groove at y = 5 + 13 = 18.
void TestMStyle::sliderRects_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("upsideDown");
    QTest::addColumn<QRect>("groove");
    QTest::addColumn<QRect>("handle");
    QTest::addColumn<QRect>("tickmarks");

    const int h = Qt::Horizontal;
    const int v = Qt::Vertical;
    QTest::newRow("horizontal") << QRect(0, 0, 200, 30) << h << int(QSlider::NoTicks) << 0 << false
                                << QRect(0, 13, 200, 4) << QRect(0, 4, 21, 21) << QRect(0, 4, 200, 22);
    QTest::newRow("horizontal ticks") << QRect(0, 0, 200, 30) << h << int(QSlider::TicksBothSides) << 0 << false
                                      << QRect(0, 13, 200, 4) << QRect(0, 4, 9, 21) << QRect(0, 4, 200, 22);
    QTest::newRow("horizontal max") << QRect(0, 0, 200, 30) << h << int(QSlider::NoTicks) << 100 << false
                                    << QRect(0, 13, 200, 4) << QRect(179, 4, 21, 21) << QRect(0, 4, 200, 22);
    QTest::newRow("horizontal half, offset") << QRect(10, 5, 121, 31) << h << int(QSlider::NoTicks) << 50 << false
                                             << QRect(10, 18, 121, 4) << QRect(60, 10, 21, 21)
                                             << QRect(10, 10, 121, 21);
    // With upsideDown the maximum value lands at the start, x 0, instead of x 179.
    QTest::newRow("upside down") << QRect(0, 0, 200, 30) << h << int(QSlider::NoTicks) << 100 << true
                                 << QRect(0, 13, 200, 4) << QRect(0, 4, 21, 21) << QRect(0, 4, 200, 22);
    QTest::newRow("vertical") << QRect(0, 0, 30, 200) << v << int(QSlider::NoTicks) << 100 << false
                              << QRect(13, 0, 4, 200) << QRect(4, 179, 21, 21) << QRect(4, 0, 22, 200);
    // With ticks the handle narrows to 9 along the slider: 9 x 21 when horizontal and 21 x 9 when
    // vertical.
    QTest::newRow("vertical ticks") << QRect(0, 0, 30, 200) << v << int(QSlider::TicksLeft) << 0 << false
                                    << QRect(13, 0, 4, 200) << QRect(4, 0, 21, 9) << QRect(4, 0, 22, 200);
}

// Each row fixes the groove, handle and tick rectangles for one option. The three sub-controls are
// queried separately.
void TestMStyle::sliderRects()
{
    QFETCH(QRect, rect);
    QFETCH(int, orientation);
    QFETCH(int, ticks);
    QFETCH(int, value);
    QFETCH(bool, upsideDown);
    QFETCH(QRect, groove);
    QFETCH(QRect, handle);
    QFETCH(QRect, tickmarks);

    QStyleOptionSlider option =
        sliderOption(rect, Qt::Orientation(orientation), QSlider::TickPosition(ticks), value);
    option.upsideDown = upsideDown;
    // The handle follows the value, not a position being dragged.
    option.sliderPosition = 37;
    QCOMPARE(kit()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove), groove);
    QCOMPARE(kit()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle), handle);
    QCOMPARE(kit()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderTickmarks), tickmarks);
}

// A complex option that is not a slider option yields empty rectangles for a slider and a hit test
// of SC_None. It does not fall back to the platform's slider layout.
void TestMStyle::sliderRectsWithoutSliderOption()
{
    QStyleOptionComplex plain;
    plain.rect = QRect(0, 0, 200, 30);
    QCOMPARE(kit()->subControlRect(QStyle::CC_Slider, &plain, QStyle::SC_SliderGroove), QRect());
    QCOMPARE(kit()->subControlRect(QStyle::CC_Slider, &plain, QStyle::SC_SliderHandle), QRect());
    QCOMPARE(kit()->hitTestComplexControl(QStyle::CC_Slider, &plain, QPoint(10, 15)), QStyle::SC_None);

    // Other controls are the platform's.
    QStyleOptionSpinBox spin;
    spin.rect = QRect(0, 0, 80, 24);
    spin.subControls = QStyle::SC_All;
    QCOMPARE(kit()->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxUp),
             m_platform->subControlRect(QStyle::CC_SpinBox, &spin, QStyle::SC_SpinBoxUp));
}

// The handle position is (200 - 21) x 50 / 100 = 89.5, rounded to x 90. Where the handle and
// groove overlap, the handle wins.
void TestMStyle::sliderHitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected");

    // Horizontal 200 x 30, value 50: handle (90, 4) 21 x 21, groove y 13..16, ticks y 4..25.
    QTest::newRow("handle over groove") << QPoint(100, 14) << int(QStyle::SC_SliderHandle);
    QTest::newRow("handle only") << QPoint(100, 5) << int(QStyle::SC_SliderHandle);
    QTest::newRow("groove") << QPoint(20, 14) << int(QStyle::SC_SliderGroove);
    // The tick area is reported even though the option has NoTicks, because the point lies inside
    // its 4..25 band and outside the groove.
    QTest::newRow("tick area") << QPoint(20, 6) << int(QStyle::SC_SliderTickmarks);
    QTest::newRow("outside") << QPoint(20, 1) << int(QStyle::SC_None);
}

// Every row tests the same 200 x 30 slider at value 50, so only the point varies between rows.
void TestMStyle::sliderHitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    const QStyleOptionSlider option = sliderOption(QRect(0, 0, 200, 30), Qt::Horizontal, QSlider::NoTicks, 50);
    QCOMPARE(int(kit()->hitTestComplexControl(QStyle::CC_Slider, &option, point)), expected);
}

// The tab's right edge is 10 + 100 - 1 = 109. Without a widget the margin is 5, so the button's
// right edge is 104 and x = 104 - 16 + 1 = 89, with y = (30 - 16) / 2 = 7. At 144 dpi the margin
// of 7.5 rounds to 8, giving a right edge of 101 and x = 86, while the button size is unchanged.
void TestMStyle::tabRightButtonRect()
{
    QStyleOptionTab tab;
    tab.rect = QRect(10, 0, 100, 30);
    tab.rightButtonSize = QSize(16, 16);
    // Right edge 5 inside the tab's right edge (109 - 5), centred vertically.
    QCOMPARE(kit()->subElementRect(QStyle::SE_TabBarTabRightButton, &tab), QRect(89, 7, 16, 16));

    DpiWidget widget(144);
    QCOMPARE(kit()->subElementRect(QStyle::SE_TabBarTabRightButton, &tab, &widget), QRect(86, 7, 16, 16));

    QStyleOption plain;
    plain.rect = tab.rect;
    // A plain option with no tab data, and the left button, are both handed to the platform.
    QCOMPARE(kit()->subElementRect(QStyle::SE_TabBarTabRightButton, &plain),
             m_platform->subElementRect(QStyle::SE_TabBarTabRightButton, &plain));
    QCOMPARE(kit()->subElementRect(QStyle::SE_TabBarTabLeftButton, &tab),
             m_platform->subElementRect(QStyle::SE_TabBarTabLeftButton, &tab));
}

// The icon varies by mode and state. Normal/Off is the glyph alone, tinted with text level 1. On
// adds a text level 5 wash behind the glyph. Active/Off uses the nearly opaque level 0.
// Disabled/On leaves the corner transparent, so no wash is drawn when disabled.
void TestMStyle::standardIconFromGlyph()
{
    const MPalette* palette = MPalette::global();
    const QIcon icon = kit()->standardIcon(QStyle::SP_ArrowLeft);
    QVERIFY(!icon.isNull());

    const QImage normalOff = icon.pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off).toImage();
    QCOMPARE(normalOff.size(), QSize(32, 32));
    // The glyph's shape in text level 1, nothing behind it.
    const QImage expected = ColorFilter(0, 0, 0, palette->text(1))
                                .filtered(Glyphs::arrowLeft().toImage(QSize(32, 32), Qt::KeepAspectRatio))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(normalOff.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    QCOMPARE(qAlpha(normalOff.pixel(0, 0)), 0);

    // On: accent glyph on the text level 5 wash.
    const QImage normalOn = icon.pixmap(QSize(32, 32), QIcon::Normal, QIcon::On).toImage();
    // The corner pixel lies outside the arrow glyph, so it shows only the wash, and both its
    // colour and its alpha must be level 5's.
    QCOMPARE(QColor(normalOn.pixel(0, 0)).rgb(), palette->text(5).rgb());
    QCOMPARE(qAlpha(normalOn.pixel(0, 0)), palette->text(5).alpha());

    // Active/Off in text level 0: the darkest glyph pixel is fully opaque black minus the tint's rounding.
    const QImage activeOff = icon.pixmap(QSize(32, 32), QIcon::Active, QIcon::Off).toImage();
    int maxAlpha = 0;
    for (int y = 0; y < activeOff.height(); ++y)
        for (int x = 0; x < activeOff.width(); ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(activeOff.pixel(x, y)));
    QVERIFY2(maxAlpha >= 250, qPrintable(QString::number(maxAlpha)));

    const QImage disabledOn = icon.pixmap(QSize(32, 32), QIcon::Disabled, QIcon::On).toImage();
    QCOMPARE(qAlpha(disabledOn.pixel(0, 0)), 0);

    QVERIFY(!kit()->standardIcon(QStyle::SP_ArrowRight).isNull());
    QVERIFY(!kit()->standardIcon(QStyle::SP_LineEditClearButton).isNull());
}

// Either 48 or 96 is accepted among the available sizes. The pixmap requested at 48 with ratio 2
// must still report a device-independent size of 48.
void TestMStyle::standardIconHighDpi()
{
    // 32 units at 144 dpi and ratio 2 are 96 device pixels.
    DpiWidget widget(144, 2.0);
    const QIcon icon = kit()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, &widget);
    const QList<QSize> sizes = icon.availableSizes();
    QVERIFY2(sizes.contains(QSize(48, 48)) || sizes.contains(QSize(96, 96)),
             qPrintable(QString::number(sizes.size())));
    const QPixmap pixmap = icon.pixmap(QSize(48, 48), 2.0);
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(48, 48));
}

// Compares both whether the icon is null and the rendered 16 x 16 image, so a different icon with
// the same nullness still fails.
void TestMStyle::otherStandardIconsAreTheWrappedStyles()
{
    const QIcon kitIcon = kit()->standardIcon(QStyle::SP_DirIcon);
    const QIcon platform = m_platform->standardIcon(QStyle::SP_DirIcon);
    QCOMPARE(kitIcon.isNull(), platform.isNull());
    QCOMPARE(kitIcon.pixmap(16, 16).toImage(), platform.pixmap(16, 16).toImage());
}

// The arrow is drawn in the largest centred square: min(40, 16) = 16, at x = (40 - 16) / 2 = 12,
// so from 12 to 27. The painted bounds must fall inside it and be wider than 8, so the arrow fills
// more than a sliver.
void TestMStyle::arrowIsCentredSquare()
{
    QStyleOption option;
    option.state = QStyle::State_Enabled;
    option.rect = QRect(0, 0, 40, 16);
    QImage image = blankImage(40, 16);
    {
        QPainter painter(&image);
        kit()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
    }
    // A 16 x 16 square centred at x 12..27.
    const QRect bounds = paintedBounds(image);
    QVERIFY(!bounds.isEmpty());
    QVERIFY2(QRect(12, 0, 16, 16).contains(bounds), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(bounds.x())
                                                                   .arg(bounds.y())
                                                                   .arg(bounds.width())
                                                                   .arg(bounds.height())));
    QVERIFY(bounds.width() > 8);
    // A down chevron: painted in its upper half more to the sides than at the bottom.
    QVERIFY(bounds.bottom() > 8);

    // The same at device pixel ratio 2: twice the pixels, same place.
    QImage sharp = blankImage(40, 16, 2.0);
    {
        QPainter painter(&sharp);
        kit()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
    }
    // The bounds are in device pixels, so at ratio 2 the same square is 24..55 by 0..31. A wider
    // painted area shows the arrow was drawn at the higher resolution rather than scaled up.
    const QRect sharpBounds = paintedBounds(sharp);
    QVERIFY(QRect(24, 0, 32, 32).contains(sharpBounds));
    QVERIFY(sharpBounds.width() > bounds.width());
}

// Hovering or pressing darkens the arrow to level 0. Being disabled gives level 5 whether or not
// the mouse is over it, so the disabled state takes precedence over hover.
void TestMStyle::arrowColourFollowsState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("level");

    QTest::newRow("enabled") << int(QStyle::State_Enabled) << 1;
    QTest::newRow("hovered") << int(QStyle::State_Enabled | QStyle::State_MouseOver) << 0;
    QTest::newRow("pressed") << int(QStyle::State_Enabled | QStyle::State_Sunken) << 0;
    QTest::newRow("disabled") << int(QStyle::State_None) << 5;
    QTest::newRow("disabled hovered") << int(QStyle::State_MouseOver) << 5;
}

// Only the highest alpha is compared, so the test checks the tint level and not the arrow's shape.
// With a level alpha of 255, for example, the expectation is 254, and the tolerance of 2 absorbs
// antialiasing.
void TestMStyle::arrowColourFollowsState()
{
    QFETCH(int, state);
    QFETCH(int, level);

    QStyleOption option;
    option.state = QStyle::State(state);
    option.rect = QRect(0, 0, 32, 32);
    QImage image = blankImage(32, 32);
    {
        QPainter painter(&image);
        kit()->drawPrimitive(QStyle::PE_IndicatorArrowUp, &option, &painter);
    }
    int maxAlpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(image.pixel(x, y)));
    // The tint scales the glyph's alpha by the colour's alpha / 256.
    const int expected = MPalette::global()->text(level).alpha() * 255 / 256;
    QVERIFY2(qAbs(maxAlpha - expected) <= 2, qPrintable(QStringLiteral("%1 vs %2").arg(maxAlpha).arg(expected)));
}

// Ending the painter inside the lambda means it is no longer active on the image when the image is
// returned.
void TestMStyle::arrowSwapsInRightToLeft()
{
    auto paint = [this](QStyle::PrimitiveElement element, Qt::LayoutDirection direction) {
        QStyleOption option;
        option.state = QStyle::State_Enabled;
        option.rect = QRect(0, 0, 24, 24);
        option.direction = direction;
        QImage image = blankImage(24, 24);
        QPainter painter(&image);
        kit()->drawPrimitive(element, &option, &painter);
        painter.end();
        return image;
    };
    const QImage leftInRtl = paint(QStyle::PE_IndicatorArrowLeft, Qt::RightToLeft);
    QCOMPARE(leftInRtl, paint(QStyle::PE_IndicatorArrowRight, Qt::LeftToRight));
    QCOMPARE(paint(QStyle::PE_IndicatorArrowRight, Qt::RightToLeft), paint(QStyle::PE_IndicatorArrowLeft, Qt::LeftToRight));
    // Left and right must differ in the same direction; otherwise the two swap comparisons above
    // would pass trivially.
    QVERIFY(leftInRtl != paint(QStyle::PE_IndicatorArrowLeft, Qt::LeftToRight));
    // Up and down do not mirror.
    QCOMPARE(paint(QStyle::PE_IndicatorArrowUp, Qt::RightToLeft), paint(QStyle::PE_IndicatorArrowUp, Qt::LeftToRight));
}

// Light and Dark are set to white and black, so any shade line would change a pixel away from the
// button colour. The painted bounds must equal the option rectangle, (2, 3) to (21, 12), and both
// corners and the middle must be the button colour.
void TestMStyle::bevelPanel()
{
    // A flat panel: line width 0 leaves no shade lines, raised or sunken.
    const QColor button(10, 200, 30);
    QStyleOption option;
    option.rect = QRect(2, 3, 20, 10);
    option.palette.setColor(QPalette::Button, button);
    option.palette.setColor(QPalette::Light, Qt::white);
    option.palette.setColor(QPalette::Dark, Qt::black);
    for (const auto state : {QStyle::State_None, QStyle::State_Sunken, QStyle::State_On}) {
        option.state = QStyle::State_Enabled | state;
        QImage image = blankImage(30, 20);
        {
            QPainter painter(&image);
            kit()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter);
        }
        QCOMPARE(paintedBounds(image), option.rect);
        QCOMPARE(QColor(image.pixel(2, 3)), button);
        QCOMPARE(QColor(image.pixel(21, 12)), button);
        QCOMPARE(QColor(image.pixel(10, 8)), button);
    }
}

// The caller's painter has antialiasing off and a green pen with a red brush. After the drawer
// runs, all three must be back as they were.
void TestMStyle::drawersPaintAntialiasedAndRestorePainter()
{
    QStyleOption option;
    option.rect = QRect(0, 0, 20, 20);
    option.state = QStyle::State_Enabled | QStyle::State_On;
    QImage image = blankImage(20, 20);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPen pen(Qt::green, 3);
    const QBrush brush(Qt::red);
    painter.setPen(pen);
    painter.setBrush(brush);
    kit()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &painter);
    QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
    QCOMPARE(painter.pen(), pen);
    QCOMPARE(painter.brush(), brush);
    painter.end();

    // The circle's rim is smoothed although the caller had antialiasing off.
    bool partial = false;
    for (int y = 0; y < image.height() && !partial; ++y)
        for (int x = 0; x < image.width() && !partial; ++x)
            partial = qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    // A pixel with partial alpha can only come from antialiasing. This shows the drawer switches
    // it on internally, even though the hint it restores was off.
    QVERIFY(partial);
}

// The expected strings use the same "<kind> <number>" format as RecordingStyle. The combo box row
// is detected by a subControlRect call rather than a paint call.
void TestMStyle::drawersFollowANewBaseStyle_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("call");   // what the drawer asks of the wrapped style
    QTest::newRow("push button") << "push button" << QStringLiteral("control %1").arg(QStyle::CE_PushButton);
    QTest::newRow("combo box") << "combo box" << QStringLiteral("rect %1").arg(QStyle::CC_ComboBox);
    QTest::newRow("group box") << "group box" << QStringLiteral("complex %1").arg(QStyle::CC_GroupBox);
    QTest::newRow("view item") << "view item" << QStringLiteral("primitive %1").arg(QStyle::PE_PanelItemViewItem);
}

// The proxy deletes the style it wrapped when it is given another one: the drawers
// must paint through the new one, never through the old.
void TestMStyle::drawersFollowANewBaseStyle()
{
    QFETCH(QString, element);
    QFETCH(QString, call);
    auto* recording = new RecordingStyle;
    m_style->setBaseStyle(recording);
    // Flushes deferred deletions so the old wrapped style is really gone before its guarded
    // pointer is checked. The recording style is now owned by the proxy, and cleanup's null check
    // still passes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_platform.isNull());
    QCOMPARE(m_style->baseStyle(), recording);

    // Painting any claimed element must reach the recording style. A drawer that had kept a
    // pointer to the deleted base would not record the call.
    paintHandedOnElement(kit(), element);
    QVERIFY2(recording->calls.contains(call), qPrintable(recording->calls.join(QStringLiteral(", "))));
}

void TestMStyle::withoutAStyleTheDefaultStyleIsWrapped_data()
{
    // Reuses the same four elements; only the element column is read.
    drawersFollowANewBaseStyle_data();
}

// As for QProxyStyle, no style to wrap means the application's default style.
void TestMStyle::withoutAStyleTheDefaultStyleIsWrapped()
{
    QFETCH(QString, element);
    // A second proxy wraps a fresh style created from the first base's name. Matching pixels show
    // that the nullptr case wrapped the style of that name.
    const std::unique_ptr<MStyle> style(MStyle::create(nullptr));
    const QStyle* wrapped = style->baseStyle();
    QVERIFY(wrapped);
    const std::unique_ptr<MStyle> named(MStyle::create(QStyleFactory::create(wrapped->name())));
    QVERIFY(named->baseStyle());

    const QImage painted = paintHandedOnElement(style.get(), element);
    // A blank image would make the comparison below pass trivially, so at least one pixel must be
    // painted.
    QVERIFY(paintedBounds(painted).isValid());
    QCOMPARE(painted, paintHandedOnElement(named.get(), element));
}

// Each mask is tried at ratios 1 and 2: 15 is all four edges, 12 is right and bottom, 1, 2, 4 and
// 8 are the single edges, 0 is none, and 5 is top and right.
void TestMStyle::edgeLines_data()
{
    QTest::addColumn<int>("edges");
    QTest::addColumn<qreal>("ratio");

    for (const qreal ratio : {1.0, 2.0}) {
        for (const int edges : {15, 12, 1, 2, 4, 8, 0, 5}) {
            QTest::addRow("edges %d at %g", edges, ratio) << edges << ratio;
        }
    }
}

// The 20 x 10 widget renders into a 20 x 10 logical image, which is 40 x 20 device pixels at ratio
// 2.
void TestMStyle::edgeLines()
{
    QFETCH(int, edges);
    QFETCH(qreal, ratio);

    // Painted the way a widget paints: the painter's viewport is the widget's rectangle.
    const QColor color(200, 20, 40);
    EdgeLineWidget widget(color, edges, ratio);
    widget.resize(20, 10);
    QImage image = blankImage(20, 10, ratio);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    // Exactly one device pixel on each chosen edge, nothing elsewhere.
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool onLine = ((edges & 1) && y == 0) || ((edges & 2) && x == 0) || ((edges & 4) && x == w - 1)
                                || ((edges & 8) && y == h - 1);
            const QRgb pixel = image.pixel(x, y);
            if (onLine)
                QVERIFY2(pixel == color.rgba(), qPrintable(QStringLiteral("missing at %1,%2").arg(x).arg(y)));
            else
                QVERIFY2(qAlpha(pixel) == 0, qPrintable(QStringLiteral("stray at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestMStyle::edgeLinesFollowViewport_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
}

// The window 0..30 is mapped onto the viewport (5, 6, 10, 8), and the lines must follow the
// viewport, not the window. At ratio 2 the bounds become (10, 12, 20, 16), with corners at (10,
// 12) and (29, 27).
void TestMStyle::edgeLinesFollowViewport()
{
    QFETCH(qreal, ratio);

    const QColor color(0, 0, 255);
    QImage image = blankImage(30, 30, ratio);
    {
        QPainter painter(&image);
        painter.setWindow(0, 0, 30, 30);
        painter.setViewport(QRect(5, 6, 10, 8));
        // Drawn without an edge mask; the checks below expect lines on the whole viewport
        // rectangle.
        drawEdgeLines(color, &painter);
        // The painter comes back as it was.
        QCOMPARE(painter.viewport(), QRect(5, 6, 10, 8));
        QVERIFY(painter.viewTransformEnabled());
        QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
    }
    const int r = qRound(ratio);
    QCOMPARE(paintedBounds(image), QRect(5 * r, 6 * r, 10 * r, 8 * r));
    // One device pixel wide: the pixel just inside each line is empty.
    QCOMPARE(image.pixel(5 * r, 6 * r), color.rgba());
    QCOMPARE(image.pixel(15 * r - 1, 14 * r - 1), color.rgba());
    QCOMPARE(qAlpha(image.pixel(5 * r + 1, 6 * r + 1)), 0);
    QCOMPARE(qAlpha(image.pixel(15 * r - 2, 14 * r - 2)), 0);
}

// Each widget is tried at ratios 1 and 2, rendered either straight into the image or through a
// caller's painter.
void TestMStyle::widgetFramesReachTheLastDevicePixel_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("throughPainter");

    for (const char* widget : {"frame", "line edit"}) {
        for (const qreal ratio : {1.0, 2.0}) {
            QTest::addRow("%s at %g", widget, ratio) << QString::fromLatin1(widget) << ratio << false;
            // As the rounded-box effect renders a section into its image.
            QTest::addRow("%s at %g, through a painter", widget, ratio) << QString::fromLatin1(widget) << ratio << true;
        }
    }
}

// Both a styled-panel frame and a line edit use the kit style at a 40 x 20 logical size. The image
// is pre-filled green, so the frame lines show as pixels that differ from the widget's centre.
void TestMStyle::widgetFramesReachTheLastDevicePixel()
{
    QFETCH(QString, widget);
    QFETCH(qreal, ratio);
    QFETCH(bool, throughPainter);

    // The frame's callers paint widgets, whose painter's viewport is the widget's
    // rectangle at any ratio: the right and bottom lines stay on the image.
    std::unique_ptr<QWidget> framed;
    if (widget == QLatin1String("frame")) {
        auto* frame = new DpiReporting<QFrame>(kScreenDpi, ratio);
        frame->setFrameShape(QFrame::StyledPanel);
        framed.reset(frame);
    } else {
        framed = std::make_unique<DpiReporting<QLineEdit>>(kScreenDpi, ratio);
    }
    framed->setStyle(kit());
    framed->resize(40, 20);

    const QColor background(0, 200, 0);
    QImage image = blankImage(40, 20, ratio, background);
    if (throughPainter) {
        QPainter painter(&image);
        framed->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    } else {
        framed->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    }

    const int w = image.width();
    const int h = image.height();
    // Inside the frame: the background, or the line edit's base.
    const QRgb inside = image.pixel(w / 2, h / 2);
    const auto isLine = [&](int x, int y) { return image.pixel(x, y) != inside; };
    // The middle of each edge, including the last column and row in device pixels, must hold a
    // line. The neighbour one device pixel inward must not.
    for (const QPoint& p : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1)})
        QVERIFY2(isLine(p.x(), p.y()), qPrintable(QStringLiteral("no line at %1,%2").arg(p.x()).arg(p.y())));
    // One device pixel wide.
    for (const QPoint& p : {QPoint(w / 2, 1), QPoint(1, h / 2), QPoint(w - 2, h / 2), QPoint(w / 2, h - 2)})
        QVERIFY2(!isLine(p.x(), p.y()), qPrintable(QStringLiteral("line at %1,%2").arg(p.x()).arg(p.y())));
    // Destroys the widget that uses the kit style here at the end of the test, before cleanup
    // deletes that style.
    framed.reset();
}

PELUX_TEST_MAIN(TestMStyle)

#include "tst_mstyle.moc"
