/*
 * Tests MComboBox's popup list and item painting. The popup view must use MScrollBar in both
 * orientations and an MComboBoxDelegate owned by the combo. The delegate must paint items in the
 * kit palette's text colour rather than in the palette passed to it, and must draw a focus
 * rectangle only while the draw-focus flag is set. The helpers paint row 0 through the delegate
 * onto a white image and measure its pixels, so each check compares images rather than widget
 * state.
 */
#include "pelux_gui/widgets/mcombo_box.h"

#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/widgets/mscroll_bar.h"

#include "pelux_test/test_main.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

namespace {

// Clears m_drawFocus in its constructor, which gives the focus test a combo whose delegate must
// ignore State_HasFocus.
class NoFocusComboBox : public MComboBox
{
public:
    NoFocusComboBox() { m_drawFocus = false; }
};

// One item of the combo box's list painted by its delegate onto white.
QImage paintItem(MComboBox& combo, const QPalette& viewPalette, QStyle::State state)
{
    QStyleOptionViewItem option;
    option.initFrom(combo.view());
    // A fixed 160 by 24 rectangle, so the image size and the pixel counts do not depend on the
    // view's current geometry.
    option.rect = QRect(0, 0, 160, 24);
    option.palette = viewPalette;
    // Enabled and Active are always set and the caller's flag is added on top, so two calls that
    // differ only in State_HasFocus differ only in what that flag paints.
    option.state = QStyle::State_Enabled | QStyle::State_Active | state;
    option.font = combo.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;

    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Paints row 0, so the caller must add an item first; the image starts white, so every
    // non-white pixel comes from the delegate.
    combo.itemDelegate()->paint(&painter, option, combo.model()->index(0, 0));
    painter.end();
    return image;
}

bool hasReddishPixel(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as reddish when red exceeds both green and blue by more than 60; for
            // example (255,0,0) passes and (128,128,128) does not.
            if (c.red() - c.green() > 60 && c.red() - c.blue() > 60)
                return true;
        }
    }
    return false;
}

int darkPixels(const QImage& image)
{
    int count = 0;
    // Counts pixels whose qGray is below 128, which on the white background are glyph pixels.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++count;
    return count;
}

}  // namespace

class TestMComboBox : public QObject
{
    Q_OBJECT

private slots:
    void listScrollsWithTheThinBars()
    {
        MComboBox combo;
        QAbstractItemView* list = combo.view();
        // dynamic_cast yields null unless the view's bars are MScrollBar, so the QVERIFYs below
        // fail for plain QScrollBar.
        auto* vertical = dynamic_cast<MScrollBar*>(list->verticalScrollBar());
        auto* horizontal = dynamic_cast<MScrollBar*>(list->horizontalScrollBar());
        QVERIFY(vertical);
        QVERIFY(horizontal);
        QCOMPARE(vertical->orientation(), Qt::Vertical);
        QCOMPARE(horizontal->orientation(), Qt::Horizontal);
        QVERIFY(dynamic_cast<MComboBoxDelegate*>(combo.itemDelegate()));
        // The delegate's QObject parent must be the combo itself, so it is destroyed along with
        // the combo.
        QCOMPARE(combo.itemDelegate()->parent(), &combo);
    }

    void itemsArePaintedInTheKitsColours()
    {
        MComboBox combo;
        combo.addItem(QStringLiteral("WWWW 127.0.0.1"));
        // Text is pure red here, so if the delegate painted with this palette, hasReddishPixel
        // would find its glyphs.
        QPalette red;
        red.setColor(QPalette::Text, QColor(255, 0, 0));
        red.setColor(QPalette::WindowText, QColor(255, 0, 0));
        red.setColor(QPalette::Base, Qt::white);

        const QImage image = paintItem(combo, red, {});
        // The kit text colour must be dark, otherwise the dark-pixel count below could not show
        // that text was drawn.
        const QColor kitText = MPalette::of(&combo)->palette().color(QPalette::Text);
        QVERIFY2(!isLightColor(kitText), qPrintable(kitText.name()));
        // More than 20 dark pixels shows that the text was painted at all, not merely that nothing
        // red was painted.
        QVERIFY(darkPixels(image) > 20);
        QVERIFY(!hasReddishPixel(image));
    }

    void focusRectangleFollowsTheDrawFocusFlag_data()
    {
        QTest::addColumn<bool>("drawFocus");
        QTest::newRow("drawn") << true;
        QTest::newRow("not drawn") << false;
    }

    void focusRectangleFollowsTheDrawFocusFlag()
    {
        QFETCH(bool, drawFocus);
        // The row picks a plain MComboBox or the subclass with the flag off; the unique_ptr of the
        // base type deletes either one.
        std::unique_ptr<MComboBox> combo(drawFocus ? new MComboBox : new NoFocusComboBox);
        combo->addItem(QStringLiteral("0.0.0.0"));
        const QPalette palette = MPalette::of(combo.get())->palette();

        const QImage plain = paintItem(*combo, palette, {});
        const QImage focused = paintItem(*combo, palette, QStyle::State_HasFocus);
        // The images must differ exactly when focus is drawn; with the flag off, State_HasFocus
        // must change no pixel.
        QCOMPARE(focused != plain, drawFocus);
    }
};

PELUX_TEST_MAIN(TestMComboBox)

#include "tst_mcombo_box.moc"
