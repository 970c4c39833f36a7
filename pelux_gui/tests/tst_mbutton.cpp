/*
 * Tests MButton and its styles: the textToImage helper, the size hint per style, the icon's
 * colour, the focus frame, rounded corners and centring, the pointing cursor of borderless styles,
 * the content image cache kept per state and what empties it, keyboard clicks in dialogs and plain
 * windows, hit testing on rounded corners, and mirroring an attached MAction. Painting is checked
 * by rendering over transparency with paint_probes and comparing pixels with near, whose tolerance
 * can be given, and describe for messages. styleNamed picks a style by name and DpiReporting makes
 * a widget report a chosen pixel ratio.
 */
#include "pelux_gui/widgets/mbutton.h"

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/widgets/maction.h"
#include "pelux_gui/widgets/mbutton_style.h"
#include "style_test_widgets.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

using paint_probes::describe;
using paint_probes::near;

// Builds the key event by hand so the autorepeat flag can be set; sendEvent delivers it before
// returning.
void sendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    // Only Space carries text; Return and Enter go without.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &event);
}

}  // namespace

class MButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void textImageHasTheTextsExtentAndItsDescentAtTheBottom_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 1.5") << 1.5;
        QTest::newRow("ratio 2") << 2.0;
    }

    void textImageHasTheTextsExtentAndItsDescentAtTheBottom()
    {
        QFETCH(double, ratio);
        QFont font;
        font.setPixelSize(20);
        const QString text = QStringLiteral("HHH");
        const QImage image = textToImage(text, font, Qt::black, ratio);
        const QFontMetricsF metrics(font);
        const QRectF bounds = metrics.boundingRect(text);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(image.devicePixelRatio(), ratio);
        // The width is the text's bounds scaled by the ratio plus a quarter of the average
        // character width, rounded by adding 0.5 and truncating: bounds 40, ratio 2 and average 10
        // give int(2.5 + 80 + 0.5) = 83.
        QCOMPARE(image.width(), int(metrics.averageCharWidth() * 0.25 + bounds.width() * ratio + 0.5));
        // The height is the scaled bounds height, rounded the same way.
        QCOMPARE(image.height(), int(bounds.height() * ratio + 0.5));

        // Capitals sit on the baseline: ink above it, nothing in the descent below it.
        const int baseline = int(std::floor(image.height() - metrics.descent() * ratio));
        int lowestInk = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Only pixels above half alpha count as ink, so anti-aliased fringes do not lower
                // the result.
                if (qAlpha(image.pixel(x, y)) > 128)
                    lowestInk = y;
            }
        }
        // Allows one row either way around the row just above the baseline.
        QVERIFY2(std::abs(lowestInk - (baseline - 1)) <= 1,
                 qPrintable(QStringLiteral("lowest ink row %1, baseline %2").arg(lowestInk).arg(baseline)));
    }

    void textImageOfNoTextIsNull()
    {
        // Null or empty text, or a ratio of 0, gives a null image.
        QVERIFY(textToImage(QString(), QFont(), Qt::black, 1.0).isNull());
        QVERIFY(textToImage(QStringLiteral(""), QFont(), Qt::black, 2.0).isNull());
        QVERIFY(textToImage(QStringLiteral("x"), QFont(), Qt::black, 0.0).isNull());
    }

    void sizeHint_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("fixed");  // when the hint does not depend on the font

        // Sizes fixed by the style: base at least 48×28, light its icon size, info a 20 px circle,
        // title bar a 32 px square.
        QTest::newRow("base, nothing: minimum") << "base" << false << "" << QSize(48, 28);
        QTest::newRow("base, icon: minimum") << "base" << true << "" << QSize(48, 28);
        QTest::newRow("base, short text") << "base" << false << "Ok" << QSize();
        QTest::newRow("base, long text") << "base" << false << "Copy to Clipboard" << QSize();
        QTest::newRow("base, icon and text") << "base" << true << "Save as..." << QSize();
        QTest::newRow("light, nothing: icon size") << "light" << false << "" << QSize(16, 16);
        QTest::newRow("light, icon") << "light" << true << "" << QSize(24, 24);
        QTest::newRow("light, icon and text") << "light" << true << "Clear log" << QSize();
        QTest::newRow("info: a 20 px circle") << "info" << true << "" << QSize(20, 20);
        QTest::newRow("title bar: a 32 px square") << "titleBar" << true << "" << QSize(32, 32);
    }

    void sizeHint()
    {
        QFETCH(QString, style);
        QFETCH(bool, icon);
        QFETCH(QString, text);
        QFETCH(QSize, fixed);

        QWidget parent;
        MButton button(icon ? Glyphs::settings() : SvgIcon(), text, &parent);
        MButtonStyleBase* s = styleNamed(style);
        button.setButtonStyle(s);
        // Every style gives the same minimum hint as hint.
        QCOMPARE(button.minimumSizeHint(), button.sizeHint());
        if (fixed.isValid()) {
            QCOMPARE(button.sizeHint(), fixed);
            return;
        }

        // Icon, a gap of half the text height, then the text; margins around.
        const QImage textImage = textToImage(text, s->font(&button), Qt::black, 1.0);
        const int iconSide = icon ? s->iconSize().width() : 0;
        // No icon means no gap, so a text-only button is just the text plus margins.
        const int gap = icon ? textImage.height() / 2 : 0;
        const QMargins m = s->contentsMargins();
        const QSize content(iconSide + gap + textImage.width(), std::max(iconSide, textImage.height()));
        // Each side is at least the style's minimum size, so a short text still gets the base
        // style's 28 px height.
        const QSize expected(std::max(s->minimumSize().width(), content.width() + m.left() + m.right()),
                             std::max(s->minimumSize().height(), content.height() + m.top() + m.bottom()));
        QCOMPARE(button.sizeHint(), expected);
        // The content image is just icon, gap and text, without the margins.
        QCOMPARE(button.contentImage().size(), content);
        if (style == QLatin1String("base"))
            QCOMPARE(button.sizeHint().height(), std::max(28, textImage.height() + 4));
    }

    void iconTakesTheTextColour()
    {
        QWidget parent;
        MButton button(Glyphs::settings(), &parent);
        button.setButtonStyle(MButtonStyleLight::global());
        button.setCheckable(true);
        button.setChecked(true);  // white text on accent
        const QImage content = button.contentImage();
        // The content of an icon-only light button is its 16×16 icon.
        QCOMPARE(content.size(), QSize(16, 16));
        int inked = 0;
        for (int y = 0; y < content.height(); ++y) {
            for (int x = 0; x < content.width(); ++x) {
                const QColor c = content.pixelColor(x, y);
                // Only near-opaque pixels are checked; edge pixels are blends.
                if (c.alpha() > 200) {
                    ++inked;
                    QVERIFY2(c.red() == 255 && c.green() == 255 && c.blue() == 255, qPrintable(describe(c)));
                }
            }
        }
        // Makes sure the icon was drawn at all, so the colour check is not empty.
        QVERIFY(inked > 10);
    }

    void focusFrameIsTwoPixelsOfHighlight()
    {
        QDialog dialog;
        auto* layout = new QHBoxLayout(&dialog);
        auto* other = new QLineEdit(&dialog);
        auto* button = new MButton(SvgIcon(), QStringLiteral("Start"), &dialog);
        layout->addWidget(other);
        layout->addWidget(button);
        dialog.show();
        dialog.activateWindow();
        // Focus can only be given once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        other->setFocus();
        QVERIFY(!button->hasFocus());

        const int mid = button->height() / 2;
        // The fill colour the style gives this button.
        const QColor background = MButtonStyleBase::global()->backgroundColor(button);
        const QImage plain = paint_probes::renderOverTransparency(button);
        // Two thirds of a pixel of frame: a blend at the edge, the fill right after it.
        QVERIFY2(near(plain.pixelColor(1, mid), background), qPrintable(describe(plain.pixelColor(1, mid))));
        // The edge pixel differs from the fill by more than the tolerance of 4...
        QVERIFY2(!near(plain.pixelColor(0, mid), background, 4), qPrintable(describe(plain.pixelColor(0, mid))));
        // ...but is not the highlight, so without focus there is no focus frame.
        QVERIFY(!near(plain.pixelColor(0, mid), button->palette().color(QPalette::Highlight), 30));

        button->setFocus();
        QVERIFY(button->hasFocus());
        const QImage focused = paint_probes::renderOverTransparency(button);
        // The Active group, since the dialog has focus.
        const QColor highlight = button->palette().color(QPalette::Active, QPalette::Highlight);
        // The outer two columns on each side are highlight.
        for (const int x : {0, 1, button->width() - 2, button->width() - 1})
            QVERIFY2(near(focused.pixelColor(x, mid), highlight), qPrintable(describe(focused.pixelColor(x, mid))));
        // The third column is the fill again.
        QVERIFY2(near(focused.pixelColor(2, mid), background), qPrintable(describe(focused.pixelColor(2, mid))));
    }

    void cornerRadiusNeverExceedsHalfTheSmallerSide()
    {
        // The info style asks for 16 on a 20 px high button: a pill with round ends.
        QWidget parent;
        MButton button(SvgIcon(), &parent);
        button.setButtonStyle(InfoButtonStyle::global());
        button.setCheckable(true);
        button.setChecked(true);  // accent fill
        // At 20 px high the radius is limited to 10, half the height.
        button.resize(80, 20);
        const QImage image = paint_probes::renderOverTransparency(&button);
        const QColor accent = MPalette::global()->accent();
        // Straight edges start half the height in; beyond the round ends' reach the
        // corners stay empty.
        QVERIFY2(near(image.pixelColor(40, 0), accent, 60), qPrintable(describe(image.pixelColor(40, 0))));
        QVERIFY2(near(image.pixelColor(12, 0), accent, 60), qPrintable(describe(image.pixelColor(12, 0))));
        QVERIFY2(near(image.pixelColor(0, 10), accent, 60), qPrintable(describe(image.pixelColor(0, 10))));
        // (1, 2) lies inside a corner of radius 6 but outside one of radius 10.
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
        QCOMPARE(qAlpha(image.pixel(1, 2)), 0);
        // The end is a half circle: the diagonal point of radius 10 is on its rim.
        QVERIFY(qAlpha(image.pixel(4, 4)) > 0);
    }

    void contentIsCentred()
    {
        QWidget parent;
        MButton button(Glyphs::settings(), &parent);
        button.setButtonStyle(MButtonStyleLight::global());
        button.resize(60, 40);
        const QImage image = paint_probes::renderOverTransparency(&button);
        // Finds the bounding box of all pixels with any alpha; -1 means none yet.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        // The 16 px icon lies in the 16 px square at (22, 12).
        QVERIFY2(left >= 22 && right <= 37 && top >= 12 && bottom <= 27,
                 qPrintable(QStringLiteral("%1..%2 x %3..%4").arg(left).arg(right).arg(top).arg(bottom)));
        // The box is more than 8 px each way, so an empty image cannot pass.
        QVERIFY(right - left > 8 && bottom - top > 8);
    }

    void borderlessButtonsShowThePointingHand_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("pointing");
        QTest::newRow("base keeps its cursor") << "base" << false;
        QTest::newRow("light") << "light" << true;
        QTest::newRow("info") << "info" << true;
    }

    void borderlessButtonsShowThePointingHand()
    {
        QFETCH(QString, style);
        QFETCH(bool, pointing);
        QWidget parent;
        MButton button(SvgIcon(), QStringLiteral("Browse"), &parent);
        button.setButtonStyle(styleNamed(style));
        // Two rounds check that entering again after leaving behaves the same.
        for (int round = 0; round < 2; ++round) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(&button, &enter);
            // Only pointing styles set their own cursor on enter.
            QCOMPARE(button.testAttribute(Qt::WA_SetCursor), pointing);
            if (pointing)
                QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&button, &leave);
            // After leaving, every style shows the arrow.
            QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        }
    }

    void eachStateIsRenderedOnce()
    {
        QWidget parent;
        MButton button(Glyphs::settings(), QStringLiteral("Settings"), &parent);
        button.resize(button.sizeHint());
        QMap<bool, qint64> imageOfHover;
        for (int round = 0; round < 2; ++round) {
            for (const bool hovered : {true, false}) {
                button.setAttribute(Qt::WA_UnderMouse, hovered);
                paint_probes::renderOverTransparency(&button);
                // An image's cacheKey is the same for shared copies, so an equal key means the
                // cached image was reused, not redrawn.
                const qint64 key = button.cachedContentImage().cacheKey();
                if (round == 0)
                    imageOfHover.insert(hovered, key);
                else
                    QCOMPARE(key, imageOfHover.value(hovered));
            }
        }
        // The base style colours text by hover: two renderings.
        QVERIFY(imageOfHover.value(true) != imageOfHover.value(false));
        // Two states, two images.
        QCOMPARE(button.imageCacheSize(), 2);
    }

    void statesThatLookAlikeShareOneImage()
    {
        QWidget parent;
        MButton button(SvgIcon(), QStringLiteral("Start"), &parent);
        // The first call renders and caches the plain state's image.
        const qint64 plain = button.cachedContentImage().cacheKey();
        // The base style's text ignores pressing: the pressed state joins the plain one.
        button.setDown(true);
        button.cachedContentImage();
        // Pressing adds no image, since it looks the same.
        QCOMPARE(button.imageCacheSize(), 1);
        QCOMPARE(button.cachedContentImage().cacheKey(), plain);
        button.setDown(false);
        QCOMPARE(button.cachedContentImage().cacheKey(), plain);
        // Hovering changes the text colour: a second image.
        button.setAttribute(Qt::WA_UnderMouse, true);
        QVERIFY(button.cachedContentImage().cacheKey() != plain);
        QCOMPARE(button.imageCacheSize(), 2);
    }

    void cacheKeyBits()
    {
        QWidget parent;
        MButton button(SvgIcon(), QStringLiteral("Start"), &parent);
        // The key packs state bits: 1 when enabled, 2 when checked, 8 when under the mouse and 16
        // when down, as the expected values show.
        QCOMPARE(button.imageCacheKey(), 1);
        button.setCheckable(true);
        button.setChecked(true);
        QCOMPARE(button.imageCacheKey(), 1 | 2);
        button.setAttribute(Qt::WA_UnderMouse, true);
        button.setDown(true);
        QCOMPARE(button.imageCacheKey(), 1 | 2 | 8 | 16);
        button.setFocus();  // takes no focus in an inactive window
        button.setEnabled(false);  // which also lets go of the press
        // Disabled and no longer down: 2 | 8 = 10.
        QCOMPARE(button.imageCacheKey(), 2 | 8);
    }

    void textAndPaletteChangesDropTheImages()
    {
        QWidget parent;
        MPalette palette;
        MPalettePointer::install(&palette, &parent);
        MButton button(SvgIcon(), QStringLiteral("Start"), &parent);
        const QSize startHint = button.sizeHint();
        // Computing the hint in the constructor rendered one image.
        QCOMPARE(button.imageCacheSize(), 1);

        button.setText(QStringLiteral("Stop the server"));
        // A new text empties the cache.
        QCOMPARE(button.imageCacheSize(), 0);
        QVERIFY(button.sizeHint().width() > startHint.width());

        // The sizeHint call above rendered the new text again.
        QCOMPARE(button.imageCacheSize(), 1);
        palette.setBaseColor(QColor(0x707070));
        // A change of the button's own palette empties the cache.
        QCOMPARE(button.imageCacheSize(), 0);

        button.cachedContentImage();
        button.setSvgIcon(Glyphs::quit());
        // A new icon empties it too.
        QCOMPARE(button.imageCacheSize(), 0);
        button.cachedContentImage();
        button.setButtonStyle(MButtonStyleLight::global());
        // So does a new style.
        QCOMPARE(button.imageCacheSize(), 0);
    }

    void imagesOfAnotherPixelRatioAreNotServed()
    {
        QWidget parent;
        // As when the button's window moves to another screen.
        DpiReporting<MButton> button(kScreenDpi, 1.0, Glyphs::settings(), QStringLiteral("Settings"), &parent);
        const QImage atOne = button.cachedContentImage();
        QCOMPARE(atOne.devicePixelRatio(), 1.0);
        const QSize hint = button.sizeHint();

        button.setDevicePixelRatio(2.0);
        const QImage atTwo = button.cachedContentImage();
        QCOMPARE(atTwo.devicePixelRatio(), 2.0);
        // At twice the ratio the image is about twice as wide; 2 px allows for rounding.
        QVERIFY2(std::abs(atTwo.width() - 2 * atOne.width()) <= 2,
                 qPrintable(QStringLiteral("%1 at ratio 2, %2 at ratio 1").arg(atTwo.width()).arg(atOne.width())));
        // The hint stays in logical pixels, so it barely changes.
        QVERIFY(std::abs(button.sizeHint().width() - hint.width()) <= 1);
        // The image for ratio 1 was dropped, not kept beside the new one.
        QCOMPARE(button.imageCacheSize(), 1);

        button.setDevicePixelRatio(1.0);
        QCOMPARE(button.cachedContentImage().devicePixelRatio(), 1.0);
    }

    void keyboardClicks_data()
    {
        QTest::addColumn<bool>("inDialog");
        QTest::addColumn<bool>("onButton");  // else the focus is on a line edit beside it
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<int>("clicks");

        const int none = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("dialog: Return") << true << true << int(Qt::Key_Return) << none << 0 << 1;
        QTest::newRow("dialog: keypad Enter") << true << true << int(Qt::Key_Enter) << keypad << 0 << 1;
        // Return with Ctrl or Shift does not click.
        QTest::newRow("dialog: Ctrl+Return") << true << true << int(Qt::Key_Return) << ctrl << 0 << 0;
        QTest::newRow("dialog: Shift+Return") << true << true << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0
                                              << 0;
        // Three autorepeats while held still give one click.
        QTest::newRow("dialog: held Return") << true << true << int(Qt::Key_Return) << none << 3 << 1;
        QTest::newRow("dialog: Space") << true << true << int(Qt::Key_Space) << none << 0 << 1;
        QTest::newRow("dialog: held Space") << true << true << int(Qt::Key_Space) << none << 3 << 1;
        // With the focus in the edit, Return reaches the dialog's default button.
        QTest::newRow("dialog: Return in the edit, button default") << true << false << int(Qt::Key_Return)
                                                                     << none << 0 << 1;
        QTest::newRow("dialog: Ctrl+Return in the edit") << true << false << int(Qt::Key_Return) << ctrl << 0 << 0;
        QTest::newRow("panel: Return") << false << true << int(Qt::Key_Return) << none << 0 << 1;
        QTest::newRow("panel: keypad Enter") << false << true << int(Qt::Key_Enter) << keypad << 0 << 1;
        // The plain window has no default button, but a focused button still takes Return.
        QTest::newRow("panel: Ctrl+Return") << false << true << int(Qt::Key_Return) << ctrl << 0 << 0;
        QTest::newRow("panel: held Return") << false << true << int(Qt::Key_Return) << none << 3 << 1;
    }

    void keyboardClicks()
    {
        QFETCH(bool, inDialog);
        QFETCH(bool, onButton);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, repeats);
        QFETCH(int, clicks);

        std::unique_ptr<QWidget> window = inDialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        auto* edit = new QLineEdit(window.get());
        auto* button = new MButton(SvgIcon(), QStringLiteral("Start"), window.get());
        layout->addWidget(edit);
        layout->addWidget(button);
        // Only this row relies on a default button.
        if (inDialog && !onButton)
            button->setDefault(true);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QWidget* target = onButton ? static_cast<QWidget*>(button) : edit;
        target->setFocus();
        QVERIFY(target->hasFocus());

        QSignalSpy clicked(button, &QAbstractButton::clicked);
        const auto mods = Qt::KeyboardModifiers(modifiers);
        sendKey(target, QEvent::KeyPress, key, mods, false);
        // Each repeat is a release and a press both marked autorepeat, as held keys arrive.
        for (int i = 0; i < repeats; ++i) {
            sendKey(target, QEvent::KeyRelease, key, mods, true);
            sendKey(target, QEvent::KeyPress, key, mods, true);
        }
        sendKey(target, QEvent::KeyRelease, key, mods, false);
        QCOMPARE(clicked.count(), clicks);
        // The button is never left pressed after the final release.
        QVERIFY(!button->isDown());
    }

    void pressOnARoundedCornerPresses()
    {
        QWidget parent;
        MButton button(SvgIcon(), QStringLiteral("Start"), &parent);
        button.resize(button.sizeHint());
        parent.show();
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        // The corners of the rounded shape still count as a hit, though painted outside it.
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier,
                          QPoint(button.width() - 1, button.height() - 1));
        QCOMPARE(clicked.count(), 2);
        // x equal to the width is outside the widget, so no click.
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(button.width(), 0));
        QCOMPARE(clicked.count(), 2);
    }

    void showingAndHidingWithoutAnActionIsQuiet()
    {
        pelux_test::MessageCapture capture;
        QWidget parent;
        auto* button = new MButton(SvgIcon(), QStringLiteral("Start"), &parent);
        parent.show();
        button->hide();
        button->show();
        parent.hide();
        parent.show();
        QVERIFY2(capture.messagesOfType(QtCriticalMsg).isEmpty(), qPrintable(capture.texts().join('\n')));

        // Asked directly, the button still says that it has no action.
        button->matchToAction();
        const QList<pelux_test::CapturedMessage> critical = capture.messagesOfType(QtCriticalMsg);
        QCOMPARE(critical.size(), 1);
        // The message names the missing action, in the default category.
        QCOMPARE(critical.first().text, QStringLiteral("m_action == nullptr"));
        QCOMPARE(critical.first().category, QStringLiteral("default"));
        QVERIFY(critical.first().function.contains(QLatin1String("MButton::matchToAction")));
    }

    void mirrorsItsAction()
    {
        QWidget parent;
        MAction action(Glyphs::quit(), QStringLiteral("Quit"));
        action.setToolTip(QStringLiteral("Quit the panel"));
        MButton button(&parent);
        // The button takes the action's text, tooltip and icon.
        button.setAction(&action, true);
        parent.show();
        QCOMPARE(button.text(), QStringLiteral("Quit"));
        QCOMPARE(button.toolTip(), QStringLiteral("Quit the panel"));
        // The button has no glyph of its own, so the content is the action's icon.
        QVERIFY(!button.contentImage().isNull());  // the action's icon serves

        action.setText(QStringLiteral("Exit"));
        QCOMPARE(button.text(), QStringLiteral("Exit"));
        action.setEnabled(false);
        QVERIFY(!button.isEnabled());
        action.setEnabled(true);
        // Hiding the action hides the button, and showing it shows the button again.
        action.setVisible(false);
        QVERIFY(!button.isVisible());
        action.setVisible(true);
        QVERIFY(button.isVisible());
        action.setCheckable(true);
        action.setChecked(true);
        QVERIFY(button.isCheckable());
        QVERIFY(button.isChecked());
    }

    void clickTriggersTheActionUnlessCancelled()
    {
        QWidget parent;
        MAction action(QStringLiteral("Run"));
        action.setCheckable(true);
        MButton button(&parent);
        button.setAction(&action);
        parent.show();
        QSignalSpy triggered(&action, &QAction::triggered);

        button.click();
        QCOMPARE(triggered.count(), 1);
        QVERIFY(action.isChecked());
        QVERIFY(button.isChecked());

        bool cancel = true;
        // The lambda reads cancel by reference, so the test can flip the answer later.
        connect(&action, &MAction::clicked, this, [&cancel](bool* cancelTrigger) { *cancelTrigger = cancel; });
        button.click();
        // Cancelled: the action is not triggered.
        QCOMPARE(triggered.count(), 1);
        QVERIFY(action.isChecked());
        QVERIFY2(button.isChecked(), "the button's state goes back to the action's");

        // A plain QAction has no clicked signal, so a click simply triggers it.
        QAction plain(QStringLiteral("Plain"));
        button.setAction(&plain);
        QSignalSpy plainTriggered(&plain, &QAction::triggered);
        button.click();
        QCOMPARE(plainTriggered.count(), 1);
        QCOMPARE(triggered.count(), 1);
    }

    void survivesItsActionAndOwnsOnlyItsChild()
    {
        pelux_test::MessageCapture capture;
        QWidget parent;
        auto* button = new MButton(&parent);
        auto* action = new MAction(QStringLiteral("Quit"));
        button->setAction(action, true);
        QCOMPARE(button->text(), QStringLiteral("Quit"));
        // Deleting the action clears the button's pointer to it.
        delete action;
        QCOMPARE(button->action(), nullptr);
        // Clicking a button whose action is gone logs nothing.
        button->click();
        parent.show();
        QVERIFY(capture.messagesOfType(QtCriticalMsg).isEmpty());

        // An action the button owns ends with it and is silent while it is hidden.
        QPointer<MAction> owned = new MAction(QStringLiteral("Owned"), button);
        button->setAction(owned);
        button->hide();
        // Hiding the button blocks the signals of the action it owns.
        QVERIFY(owned->signalsBlocked());
        button->show();
        QVERIFY(!owned->signalsBlocked());
        // The owned action is a child of the button and goes with it.
        delete button;
        QVERIFY(owned.isNull());
    }
};

PELUX_TEST_MAIN(MButtonTest)

#include "tst_mbutton.moc"
