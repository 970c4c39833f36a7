/*
 * Checks that each button style reports the right colours, metrics and fonts for each combination
 * of state, and that the style singletons stay separate. The data rows name expected colours in a
 * small palette vocabulary, and colorFor turns them into real colours from the button's own
 * palette, so the expectations follow whatever palette is in force. colorsByState sets the
 * button's state flags directly instead of driving it with events, then asks the style for each
 * colour. metrics reads the style alone and needs a button only for the font.
 */
#include "pelux_gui/widgets/mbutton_style.h"

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/widgets/mbutton.h"
#include "style_test_widgets.h"

#include "pelux_test/test_main.h"

#include <QTest>

namespace {

using paint_probes::describe;

// A colour named in palette terms: "textN", "white", "transparent", "accent",
// "accent110" (lightened by 110) or "bgN+K" (background level N under K state layers).
// The kit's palettes are always light (background level 0 is white), so the layers
// are black.
QColor colorFor(const QString& spec, const MPalette* palette)
{
    // The "text" prefix is tested first and the level follows it, so "text5" becomes
    // palette->text(5); none of the other specs starts with "text".
    if (spec.startsWith(QLatin1String("text")))
        return palette->text(spec.mid(4).toInt());
    if (spec == QLatin1String("white"))
        return QColor(Qt::white);
    if (spec == QLatin1String("transparent"))
        return QColor(0, 0, 0, 0);
    if (spec == QLatin1String("accent"))
        return palette->accent();
    // lighter(110) is Qt's ten percent lift in brightness; the data uses it for a checked light
    // button under the mouse.
    if (spec == QLatin1String("accent110"))
        return palette->accent().lighter(110);
    if (spec.startsWith(QLatin1String("bg"))) {
        // Worked: "bg2+3" splits into "2" and "3", giving the level 2 background with the 16-alpha
        // black layer composited onto it three times, once per active state.
        const QStringList parts = spec.mid(2).split(QLatin1Char('+'));
        QColor color = palette->background(parts.value(0).toInt());
        const QColor layer(0, 0, 0, 16);
        for (int i = 0; i < parts.value(1).toInt(); ++i)
            color = compositeColors({color, layer});
        return color;
    }
    // qFatal stops the run, so a misspelt spec in a data row fails at once instead of being
    // compared with a made-up colour.
    qFatal("unknown colour spec");
}

}  // namespace

class MButtonStyleTest : public QObject
{
    Q_OBJECT

private slots:
    // For base buttons each of checked, hovered and pressed adds one layer, so all three give
    // bg2+3. Hover alone also switches the text to level 0. Disabled overrides every other flag
    // with text5 over bg1. Light, info and title bar buttons keep a transparent fill until pressed
    // or checked.
    void colorsByState_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");

        //                                  style    disab. check. hover  press  text      background
        QTest::newRow("base plain")      << "base" << false << false << false << false << "text1" << "bg2+0";
        QTest::newRow("base hovered")    << "base" << false << false << true << false << "text0" << "bg2+1";
        QTest::newRow("base checked")    << "base" << false << true << false << false << "text1" << "bg2+1";
        QTest::newRow("base pressed")    << "base" << false << false << false << true << "text1" << "bg2+1";
        QTest::newRow("base all three")  << "base" << false << true << true << true << "text0" << "bg2+3";
        QTest::newRow("base disabled")   << "base" << true << false << false << false << "text5" << "bg1+0";
        QTest::newRow("base disabled, checked, hovered")
                                         << "base" << true << true << true << false << "text5" << "bg1+0";
        QTest::newRow("light plain")     << "light" << false << false << false << false << "text1" << "transparent";
        QTest::newRow("light hovered")   << "light" << false << false << true << false << "text0" << "transparent";
        QTest::newRow("light pressed")   << "light" << false << false << false << true << "text1" << "text5";
        // A checked light button fills with the accent and white text; hover lifts the accent, and
        // a press replaces it with text5.
        QTest::newRow("light checked")   << "light" << false << true << false << false << "white" << "accent";
        QTest::newRow("light checked, hovered")
                                         << "light" << false << true << true << false << "white" << "accent110";
        QTest::newRow("light checked, pressed")
                                         << "light" << false << true << false << true << "white" << "text5";
        QTest::newRow("light disabled, pressed")
                                         << "light" << true << false << false << true << "text5" << "transparent";
        // Disabled keeps the accent fill of a checked light button but drops its text to level 5.
        QTest::newRow("light disabled, checked")
                                         << "light" << true << true << false << false << "text5" << "accent";
        QTest::newRow("info hovered")    << "info" << false << false << true << false << "text0" << "transparent";
        QTest::newRow("info pressed")    << "info" << false << false << false << true << "text1" << "text5";
        QTest::newRow("title bar checked")
                                         << "titleBar" << false << true << false << false << "white" << "accent";
    }

    void colorsByState()
    {
        QFETCH(QString, style);
        QFETCH(bool, disabled);
        QFETCH(bool, checked);
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(QString, text);
        QFETCH(QString, background);

        QWidget parent;
        MButton button(SvgIcon(), QStringLiteral("Start"), &parent);
        const MPalette* palette = MPalette::of(&button);
        MButtonStyleBase* s = styleNamed(style);
        button.setButtonStyle(s);
        // QAbstractButton ignores setChecked on a button that is not checkable, so setCheckable
        // must come first or the checked rows would test an unchecked button.
        button.setCheckable(true);
        button.setChecked(checked);
        // setDown and WA_UnderMouse set the pressed and hovered states without sending mouse
        // events, so each row gets exactly its own flags and nothing else.
        button.setDown(pressed);
        button.setAttribute(Qt::WA_UnderMouse, hovered);
        button.setEnabled(!disabled);

        const QColor expectedText = colorFor(text, palette);
        QCOMPARE(describe(s->textColor(&button)), describe(expectedText));
        QCOMPARE(describe(s->backgroundColor(&button)), describe(colorFor(background, palette)));
        // The frame is the text colour, half as opaque while enabled.
        QColor expectedBorder = expectedText;
        // The alpha is halved by integer division and so rounds down; a disabled frame keeps the
        // text alpha unchanged.
        if (!disabled)
            expectedBorder.setAlpha(expectedText.alpha() / 2);
        QCOMPARE(describe(s->borderColor(&button)), describe(expectedBorder));
        // No style in the table sets an icon colour; each one is expected to return an invalid
        // QColor.
        QVERIFY(!s->iconColor(&button).isValid());
    }

    void borderOfPlainButtons()
    {
        // Concrete values: an enabled hovered base button has a frame of level 0 at
        // half its alpha; a disabled one keeps level 5's own alpha.
        QWidget parent;
        MButton button(SvgIcon(), QStringLiteral("Start"), &parent);
        button.setAttribute(Qt::WA_UnderMouse, true);
        QCOMPARE(describe(MButtonStyleBase::global()->borderColor(&button)), QStringLiteral("rgba(0, 0, 0, 127)"));
        button.setEnabled(false);
        QCOMPARE(describe(MButtonStyleBase::global()->borderColor(&button)), QStringLiteral("rgba(0, 0, 0, 34)"));
    }

    void metrics_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QSize>("iconSize");
        QTest::addColumn<QSize>("minimumSize");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<double>("borderWidth");
        QTest::addColumn<double>("cornerRadius");
        QTest::addColumn<bool>("lightFont");

        // Only the base style has a frame (2/3 px wide) and a minimum size larger than its icon.
        // In the other three rows the minimum size equals the icon size and the frame width is
        // zero.
        QTest::newRow("base") << "base" << QSize(16, 16) << QSize(48, 28) << QMargins(14, 2, 14, 2) << 2.0 / 3.0
                              << 6.0 << false;
        QTest::newRow("light") << "light" << QSize(16, 16) << QSize(16, 16) << QMargins(4, 4, 4, 4) << 0.0 << 6.0
                               << true;
        QTest::newRow("info") << "info" << QSize(16, 16) << QSize(16, 16) << QMargins(2, 2, 2, 2) << 0.0 << 16.0
                              << true;
        QTest::newRow("title bar") << "titleBar" << QSize(24, 24) << QSize(24, 24) << QMargins(4, 4, 4, 4) << 0.0
                                   << 0.0 << true;
    }

    void metrics()
    {
        QFETCH(QString, style);
        QFETCH(QSize, iconSize);
        QFETCH(QSize, minimumSize);
        QFETCH(QMargins, margins);
        QFETCH(double, borderWidth);
        QFETCH(double, cornerRadius);
        QFETCH(bool, lightFont);

        const MButtonStyleBase* s = styleNamed(style);
        QCOMPARE(s->iconSize(), iconSize);
        QCOMPARE(s->minimumSize(), minimumSize);
        QCOMPARE(s->contentsMargins(), margins);
        QCOMPARE(s->borderWidth(), borderWidth);
        // The frame width handed in changes nothing.
        QCOMPARE(s->cornerRadius(0.0), cornerRadius);
        QCOMPARE(s->cornerRadius(2.0), cornerRadius);
        QVERIFY(!s->isIconAboveText());
        // Every style except base is expected to use the light button font.
        const QFont expectedFont = lightFont ? Typography::global()->lightButtonFont()
                                             : Typography::global()->buttonFont();
        MButton button;
        QCOMPARE(s->font(&button), expectedFont);
    }

    void globalsAreSingleAndDistinct()
    {
        // Two calls return the same pointer, so global() hands out one shared instance per style
        // class.
        QCOMPARE(MButtonStyleBase::global(), MButtonStyleBase::global());
        QCOMPARE(InfoButtonStyle::global(), InfoButtonStyle::global());
        const QList<const QObject*> all{MButtonStyleBase::global(), MButtonStyleLight::global(),
                                        InfoButtonStyle::global(), MButtonStyleTitleBar::global()};
        for (int i = 0; i < all.size(); ++i) {
            // With no QObject parent, the singletons are never deleted along with a widget tree.
            QCOMPARE(all[i]->parent(), nullptr);
            for (int j = i + 1; j < all.size(); ++j)
                QVERIFY(all[i] != all[j]);
        }
    }

};

PELUX_TEST_MAIN(MButtonStyleTest)

#include "tst_mbutton_style.moc"
