/*
 * Builds indented XML text in m_text, with tab indentation and CRLF line ends. Opening a tag only
 * records it on the m_openTags stack. Its start line is written later, by startInnermostTag, once
 * a child or value arrives. A tag closed with nothing inside therefore becomes self-closing. The
 * stack's size is the depth used for indentation.
 */
#include "pelux_core/xml_util/XmlContent.h"

#include <QtGlobal>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

QString indentOf(qsizetype depth)
{
    return QString(depth, QLatin1Char('\t'));
}

}  // namespace

void XmlContent::openTag(const QString& tagName)
{
    startInnermostTag();
    m_openTags.append(OpenTag{tagName, false});
}

void XmlContent::addValue(const QString& name, const QString& value)
{
    writeLine(QLatin1Char('<') + name + QLatin1Char('>') + value.toHtmlEscaped() + QLatin1String("</") + name
              + QLatin1Char('>'));
}

void XmlContent::closeTag()
{
    if (m_openTags.isEmpty()) {
        qCritical("All tags already closed");
        return;
    }
    const OpenTag tag = m_openTags.takeLast();
    // The indent is taken after popping, so a tag at depth 1 closes with one tab: an empty b
    // inside a gives "\t<b/>".
    const QString indent = indentOf(m_openTags.size());
    if (tag.started)
        write(indent + QLatin1String("</") + tag.name + QLatin1Char('>') + kLineEnd);
    else
        write(indent + QLatin1Char('<') + tag.name + QLatin1String("/>") + kLineEnd);
}

void XmlContent::write(const QString& text)
{
    m_text += text;
}

void XmlContent::writeLine(const QString& text)
{
    startInnermostTag();
    write(indentLines(text, indentOf(m_openTags.size())) + kLineEnd);
}

void XmlContent::startInnermostTag()
{
    if (m_openTags.isEmpty() || m_openTags.last().started)
        return;
    OpenTag& tag = m_openTags.last();
    tag.started = true;
    write(indentOf(m_openTags.size() - 1) + QLatin1Char('<') + tag.name + QLatin1Char('>') + kLineEnd);
}

QString XmlContent::indentLines(const QString& text, const QString& indent)
{
    QStringList lines = splitLines(text);
    for (QString& line : lines)
        line.prepend(indent);
    return lines.join(kLineEnd);
}

QStringList XmlContent::splitLines(const QString& text)
{
    // CRLF is folded first so it yields one break rather than two. A lone CR then counts as a
    // break too.
    QString normalised = text;
    normalised.replace(kLineEnd, QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}
