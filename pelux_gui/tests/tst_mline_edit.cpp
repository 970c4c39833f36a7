/*
 * Tests that MLineEdit takes Typography's line-edit font, with its point size, weight and family
 * list, and adds the emoji font's families after its own. Also checks that the widget sets a fixed
 * value of input method hints, which it reports both as a widget property and in answer to an
 * ImHints query.
 */
#include "pelux_gui/widgets/mline_edit.h"

#include "pelux_gui/base/typography.h"

#include "pelux_test/test_main.h"

#include <QTest>

class TestMLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void usesTheLineEditFontWithEmojiFallback()
    {
        MLineEdit edit;
        const Typography* typography = Typography::global();
        const QFont lineEditFont = typography->lineEditFont();

        QCOMPARE(edit.font().pointSizeF(), lineEditFont.pointSizeF());
        QCOMPARE(edit.font().weight(), lineEditFont.weight());
        // Its own families first, so that ordinary text keeps the line-edit font; the
        // emoji font's after them, for what those cannot draw.
        const auto familiesOf = [](const QFont& font) {
            // A font whose family list is empty contributes its single family name instead.
            return font.families().isEmpty() ? QStringList{font.family()} : font.families();
        };
        const QStringList expected = familiesOf(lineEditFont) + familiesOf(typography->emojiFont());
        QCOMPARE(edit.font().families(), expected);
        QVERIFY2(edit.font().families().contains(typography->emojiFont().family()),
                 qPrintable(edit.font().families().join(", ")));
    }

    void asksForNoCapitalisationOrPrediction()
    {
        MLineEdit edit;
        QCOMPARE(int(edit.inputMethodHints()), 0x46);
        // The same value must also reach the input method through inputMethodQuery, not only
        // through the widget property.
        QCOMPARE(edit.inputMethodQuery(Qt::ImHints).toInt(), 0x46);
    }
};

PELUX_TEST_MAIN(TestMLineEdit)

#include "tst_mline_edit.moc"
