#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Builds indented XML-like text in memory: no declaration, no attributes, one tab per
// level, CR LF after every line. A start tag is deferred until its tag receives content,
// so a tag that receives none becomes an empty-element tag.
class XmlContent
{
public:
    XmlContent() = default;
    ~XmlContent() = default;

    const QString& content() const { return m_text; }

    // Opens a tag inside the innermost open one.
    void openTag(const QString& tagName);
    // One element <name>escaped value</name>; a multi-line value keeps the indent on
    // every line.
    void addValue(const QString& name, const QString& value);
    // Closes the innermost open tag.
    void closeTag();

private:
    struct OpenTag
    {
        QString name;
        bool started = false;
    };

    void write(const QString& text);
    void writeLine(const QString& text);
    void startInnermostTag();
    static QString indentLines(const QString& text, const QString& indent);
    static QStringList splitLines(const QString& text);

    QString m_text;
    QList<OpenTag> m_openTags;
};
