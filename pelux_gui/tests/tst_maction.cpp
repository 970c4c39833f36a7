/*
 * Tests MAction, a QAction that carries an SvgIcon: reading the icon from any QAction, even null,
 * emitting changed only when the icon really changes, refreshing the icon when the action's own
 * palette changes, rendering an action's icon into an image at a device pixel ratio, and the
 * clicked signal whose receivers can cancel through a bool pointer. opaquePixels counts pixels
 * with any alpha so a render can be checked for content.
 */
#include "pelux_gui/widgets/maction.h"

#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"

#include "pelux_test/test_main.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

namespace {

// Counts pixels whose alpha is above zero; zero means nothing was drawn.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                ++count;
        }
    }
    return count;
}

}  // namespace

class MActionTest : public QObject
{
    Q_OBJECT

private slots:
    void svgIconOf()
    {
        QAction plain(QStringLiteral("Plain"));
        // Both a plain QAction and a null pointer give a null SvgIcon.
        QVERIFY(MAction::svgIconOf(&plain).isNull());
        QVERIFY(MAction::svgIconOf(nullptr).isNull());
        QVERIFY(!MAction::isRedText(&plain));

        MAction quit(Glyphs::quit(), QStringLiteral("Quit"));
        QVERIFY(!Glyphs::quit().isNull());
        // Written with != because that is the comparison the test uses for SvgIcon.
        QVERIFY(!(MAction::svgIconOf(&quit) != Glyphs::quit()));
        QCOMPARE(quit.text(), QStringLiteral("Quit"));
        QVERIFY(!quit.icon().isNull());
        QVERIFY(!MAction::isRedText(&quit));

        // The text-only constructor leaves both the SvgIcon and the QIcon null.
        MAction bare(QStringLiteral("Bare"));
        QVERIFY(MAction::svgIconOf(&bare).isNull());
        QVERIFY(bare.icon().isNull());
    }

    void setSvgIconOnlyOnChange()
    {
        MAction action(QStringLiteral("Quit"));
        QSignalSpy changed(&action, &QAction::changed);
        action.setSvgIcon(Glyphs::quit());
        action.setSvgIcon(Glyphs::quit());
        // The second set, with the same glyph, emits nothing.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!action.icon().isNull());
        QVERIFY(!(action.svgIcon() != Glyphs::quit()));

        action.setSvgIcon(Glyphs::broom());
        QCOMPARE(changed.count(), 2);
        // Clearing with an empty SvgIcon counts as a change and also empties the QIcon.
        action.setSvgIcon(SvgIcon());
        QCOMPARE(changed.count(), 3);
        QVERIFY(action.icon().isNull());
    }

    void paletteChangeRefreshesTheIcon()
    {
        QObject owner;
        MPalette palette;
        // Installs the palette for owner, so the action created as owner's child uses it.
        MPalettePointer::install(&palette, &owner);
        auto* action = new MAction(Glyphs::quit(), QStringLiteral("Quit"), &owner);
        QSignalSpy changed(action, &QAction::changed);
        palette.setBaseColor(QColor(0x303030));
        // The palette change emitted changed exactly once, for the refreshed icon.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!action->icon().isNull());

        // The global palette is not the action's.
        MPalette::global()->setBaseColor(QColor(0x808080));
        // A change in another palette leaves the action alone.
        QCOMPARE(changed.count(), 1);
    }

    void iconImageOf_data()
    {
        QTest::addColumn<int>("icon");  // 0 none, 1 glyph, 2 plain pixmap icon
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QSize>("expected");

        // The image is the size times the ratio: 16×16 at 1.5 gives 24×24, and 16×10 at 1.25 gives
        // 20×12.5, which becomes 20×13.
        QTest::newRow("glyph at 1.5") << 1 << QSize(16, 16) << 1.5 << QSize(24, 24);
        QTest::newRow("glyph at 1.25, not square") << 1 << QSize(16, 10) << 1.25 << QSize(20, 13);
        QTest::newRow("glyph at 1") << 1 << QSize(16, 16) << 1.0 << QSize(16, 16);
        QTest::newRow("pixmap icon at 1.5") << 2 << QSize(16, 16) << 1.5 << QSize(24, 24);
        QTest::newRow("pixmap icon at 2, wide") << 2 << QSize(20, 10) << 2.0 << QSize(40, 20);
        // No icon gives a null image, shown by an invalid expected size.
        QTest::newRow("no icon") << 0 << QSize(16, 16) << 1.5 << QSize();
    }

    void iconImageOf()
    {
        QFETCH(int, icon);
        QFETCH(QSize, size);
        QFETCH(qreal, dpr);
        QFETCH(QSize, expected);

        std::unique_ptr<QAction> action;
        if (icon == 1) {
            action = std::make_unique<MAction>(Glyphs::quit(), QStringLiteral("Quit"));
        } else {
            action = std::make_unique<QAction>(QStringLiteral("Plain"));
            if (icon == 2) {
                // A 10×10 red pixmap, smaller than all sizes asked for, so stretching can be seen.
                QPixmap pixmap(10, 10);
                pixmap.fill(Qt::red);
                action->setIcon(QIcon(pixmap));
            }
        }

        const QImage image = MAction::iconImageOf(action.get(), size, dpr);
        if (!expected.isValid()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), expected);
        // The image carries the ratio, so it paints at its logical size.
        QCOMPARE(image.devicePixelRatio(), dpr);
        QVERIFY(opaquePixels(image) > 0);
        if (icon == 2) {
            // Stretched to the whole size, aspect ratio ignored.
            QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::red));
            QCOMPARE(QColor(image.pixel(expected.width() - 1, expected.height() - 1)),
                     QColor(Qt::red));
        }
    }

    void clickedReceiverCanCancel()
    {
        MAction action(QStringLiteral("Quit"));
        // The receiver writes through the pointer; with a direct connection the flag is set before
        // emit returns.
        QObject::connect(&action, &MAction::clicked, &action, [](bool* cancel) { *cancel = true; });
        bool cancel = false;
        emit action.clicked(&cancel);
        QVERIFY(cancel);
    }
};

PELUX_TEST_MAIN(MActionTest)
#include "tst_maction.moc"
