/*
 * Tests XmlContent by comparing its output text with expected strings, both through a small script
 * runner driving openTag, closeTag and addValue and through ConfigSectionValues, ConfigSection,
 * ConfigSections and Profile. The expected texts fix the rules: CRLF after each element and one
 * tab per open tag. A start tag is written only when its first child or its close arrives, and a
 * tag closed with nothing in it becomes self-closing. Value text is escaped and names are not.
 * Closing when no tag is open logs a located critical message and leaves the text unchanged.
 */
#include "pelux_core/xml_util/XmlContent.h"

#include "pelux_core/config/config_section_values.h"
#include "pelux_core/config/config_sections.h"
#include "pelux_core/config/profile.h"

#include "tst_config_test_sections.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QTest>

namespace {

// Runs a script of writer calls: "+name" opens a tag, "-" closes one, "name=value"
// adds a value (split at the first "=").
QString run(const QStringList& script)
{
    // Each step is applied in order to one writer, and its text so far is returned, open tags
    // included.
    XmlContent xml;
    for (const QString& step : script) {
        if (step.startsWith(QLatin1Char('+'))) {
            xml.openTag(step.mid(1));
        } else if (step == QLatin1String("-")) {
            xml.closeTag();
        } else {
            const qsizetype equals = step.indexOf(QLatin1Char('='));
            // Splitting at the first "=" lets a value contain "=" itself, and "k=" gives an empty
            // value. A step without "=" would pass the whole step as both name and value, since
            // left(-1) and mid(0) both return the full string.
            xml.addValue(step.left(equals), step.mid(equals + 1));
        }
    }
    return xml.content();
}


// A section with no fields at all.
class NoFieldsSection : public ConfigSection
{
public:
    // The name "none" never appears in the output; toXml writes the fixed tag subsystem-config.
    NoFieldsSection() : ConfigSection(QStringLiteral("none")) {}
    // Returning no values makes toXml write the section tag as a single empty element.
    ConfigSectionValues toValues() const override { return {}; }
    void fromValues(const ConfigSectionValues&) override {}
    const QString& className() const override { return s_className; }
    ConfigSection* clone() const override { return new NoFieldsSection; }
    void assign(const ConfigSection&) override {}
    bool equals(const ConfigSection&) const override { return true; }

    static inline const QString s_className = QStringLiteral("NoFieldsSection");
};

}  // namespace

class XmlContentTest : public QObject
{
    Q_OBJECT

private slots:
    void writtenText_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("text");

        QTest::newRow("nothing") << QStringList{} << "";
        QTest::newRow("open only: start tag still deferred") << QStringList{"+a"} << "";
        // A tag closed with no child becomes self-closing.
        QTest::newRow("empty tag") << QStringList{"+a", "-"} << "<a/>\r\n";
        QTest::newRow("nested value") << QStringList{"+a", "+b", "k=1", "-", "-"}
                                      << "<a>\r\n\t<b>\r\n\t\t<k>1</k>\r\n\t</b>\r\n</a>\r\n";
        QTest::newRow("empty inner tag") << QStringList{"+a", "+b", "-", "-"} << "<a>\r\n\t<b/>\r\n</a>\r\n";
        QTest::newRow("value without open tag") << QStringList{"k=v"} << "<k>v</k>\r\n";
        QTest::newRow("siblings") << QStringList{"+a", "+b", "-", "+c", "x=1", "-", "y=2", "-"}
                                  << "<a>\r\n\t<b/>\r\n\t<c>\r\n\t\t<x>1</x>\r\n\t</c>\r\n\t<y>2</y>\r\n</a>\r\n";
        // &, <, > and the double quote are escaped in values, while the single quote is kept.
        QTest::newRow("escaping") << QStringList{"k=a<b>c&d\"e'f"} << "<k>a&lt;b&gt;c&amp;d&quot;e'f</k>\r\n";
        QTest::newRow("names are not escaped") << QStringList{"+a&b", "<x>=v", "-"}
                                               << "<a&b>\r\n\t<<x>>v</<x>>\r\n</a&b>\r\n";
        QTest::newRow("empty value") << QStringList{"+a", "k=", "-"} << "<a>\r\n\t<k></k>\r\n</a>\r\n";
        // A line break inside a value becomes CRLF plus the current indent, so "x\ny" at depth 2
        // continues on a line that starts with two tabs.
        QTest::newRow("line break at depth 2") << QStringList{"+a", "+b", "k=x\ny", "-", "-"}
                                               << "<a>\r\n\t<b>\r\n\t\t<k>x\r\n\t\ty</k>\r\n\t</b>\r\n</a>\r\n";
        QTest::newRow("CR LF breaks") << QStringList{"+a", "k=x\r\ny", "-"} << "<a>\r\n\t<k>x\r\n\ty</k>\r\n</a>\r\n";
        QTest::newRow("CR breaks") << QStringList{"+a", "k=x\ry", "-"} << "<a>\r\n\t<k>x\r\n\ty</k>\r\n</a>\r\n";
        // LF followed by CR counts as two breaks, while CR LF counts as one.
        QTest::newRow("LF CR is two breaks") << QStringList{"k=x\n\ry"} << "<k>x\r\n\r\ny</k>\r\n";
        QTest::newRow("trailing break keeps an empty line") << QStringList{"+a", "k=x\n", "-"}
                                                            << "<a>\r\n\t<k>x\r\n\t</k>\r\n</a>\r\n";
        // content() does not close tags that are still open.
        QTest::newRow("tags stay open") << QStringList{"+a", "+b", "k=1"} << "<a>\r\n\t<b>\r\n\t\t<k>1</k>\r\n";
    }
    void writtenText()
    {
        QFETCH(QStringList, script);
        pelux_test::MessageCapture capture;
        QTEST(run(script), "text");
        QCOMPARE(capture.count(), 0);
    }

    void closingTooOftenIsReportedWithItsSourceLocation()
    {
        XmlContent xml;
        xml.openTag(QStringLiteral("a"));
        xml.openTag(QStringLiteral("b"));
        xml.closeTag();
        xml.closeTag();
        const QString before = xml.content();

        pelux_test::MessageCapture capture;
        xml.closeTag();
        // The extra close must leave the text exactly as it was.
        QCOMPARE(xml.content(), before);
        QCOMPARE(before, QStringLiteral("<a>\r\n\t<b/>\r\n</a>\r\n"));
        QCOMPARE(capture.count(), 1);
        const pelux_test::CapturedMessage message = capture.messages().first();
        QCOMPARE(message.type, QtCriticalMsg);
        QCOMPARE(message.category, QStringLiteral("default"));
        QCOMPARE(message.text, QStringLiteral("All tags already closed"));
        // The location comes from the writer's own source, so moving that file or renaming the
        // method breaks these checks.
        QVERIFY2(message.file.endsWith(QLatin1String("pelux_core/src/xml_util/XmlContent.cpp")), qPrintable(message.file));
        QVERIFY(message.line > 0);
        QVERIFY2(message.function.contains(QLatin1String("XmlContent::closeTag()")), qPrintable(message.function));
    }

    // Plain pairs print before child groups, each in the order they were first set. The path
    // g/inner/deep creates nested groups, setBool prints TRUE, and a child with nothing in it
    // prints self-closing.
    void valueSetPrintsPairsThenChildren()
    {
        ConfigSectionValues values;
        values.setString(QStringLiteral("g/inner/deep"), QStringLiteral("1"));
        values.setString(QStringLiteral("k"), QStringLiteral("a&b"));
        values.setString(QStringLiteral("g/x"), QStringLiteral("2"));
        values.child(QStringLiteral("empty"));
        values.setBool(QStringLiteral("flag"), true);

        XmlContent xml;
        xml.openTag(QStringLiteral("root"));
        values.writeXml(xml);
        xml.closeTag();
        QCOMPARE(xml.content(),
                 QStringLiteral("<root>\r\n"
                                "\t<k>a&amp;b</k>\r\n"
                                "\t<flag>TRUE</flag>\r\n"
                                "\t<g>\r\n"
                                "\t\t<x>2</x>\r\n"
                                "\t\t<inner>\r\n"
                                "\t\t\t<deep>1</deep>\r\n"
                                "\t\t</inner>\r\n"
                                "\t</g>\r\n"
                                "\t<empty/>\r\n"
                                "</root>\r\n"));
    }

    void sectionWithoutValuesIsAnEmptyElement()
    {
        const NoFieldsSection section;
        XmlContent xml;
        section.toXml(xml);
        QCOMPARE(xml.content(), QStringLiteral("<subsystem-config/>\r\n"));
    }

    void sectionsPrintTheirValuesOnly()
    {
        auto* first = new AlphaConfig;
        first->setName(QStringLiteral("not printed"));
        // The two-line text checks that the continuation line is indented at the value's depth.
        first->m_text = QStringLiteral("two\nlines");
        // Sections print in the order given, Beta before Alpha; the name set above is not printed,
        // only each section's values.
        const ConfigSections sections({new BetaConfig, first});

        XmlContent xml;
        sections.toXml(xml);
        QCOMPARE(xml.content(),
                 QStringLiteral("<config-sections>\r\n"
                                "\t<subsystem-config>\r\n"
                                "\t\t<m_flag>FALSE</m_flag>\r\n"
                                "\t\t<m_port>7</m_port>\r\n"
                                "\t\t<m_text>two\r\n"
                                "\t\tlines</m_text>\r\n"
                                "\t</subsystem-config>\r\n"
                                "\t<subsystem-config>\r\n"
                                "\t\t<m_label>b</m_label>\r\n"
                                "\t</subsystem-config>\r\n"
                                "</config-sections>\r\n"));

        XmlContent emptyList;
        // An empty list still writes its tag, as a self-closing element.
        ConfigSections().toXml(emptyList);
        QCOMPARE(emptyList.content(), QStringLiteral("<config-sections/>\r\n"));
    }

    void profileWithoutSections()
    {
        // The profile name is not printed, and a profile with no sections still writes an empty
        // config-sections element.
        const Profile profile(QStringLiteral("not printed"));
        XmlContent xml;
        profile.toXml(xml);
        QCOMPARE(xml.content(), QStringLiteral("<profile>\r\n\t<config-sections/>\r\n</profile>\r\n"));
    }
};

PELUX_TEST_GUILESS_MAIN(XmlContentTest)
#include "tst_xml_content.moc"
