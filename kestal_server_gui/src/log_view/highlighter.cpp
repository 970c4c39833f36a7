/*
 * Colors the level word near the start of each log line. The constructor builds a name-to-level
 * map and a case-insensitive pattern from every LogLevel name. QSyntaxHighlighter calls
 * highlightBlock for each text block. That method finds the level word with the pattern and sets
 * its foreground and background colors by level.
 */
#include "kestal_server_gui/log_view/highlighter.h"

#include <QBrush>
#include <QColor>
#include <QStringList>
#include <QTextCharFormat>

Highlighter::Highlighter(QObject* parent)
    : QSyntaxHighlighter(parent)
{
    for (const LogLevel level : LogLevel::values())
        m_levelsByName.insert(level.toString().toUpper(), level);
    // The map keys are uppercased names joined as alternatives. For levels named A and B this
    // gives "A|B".
    const QString names = QStringList(m_levelsByName.keys()).join(QLatin1Char('|')).toUpper();
    // Only a time and separators may stand before the level word, and the word must end.
    m_levelRegex.setPattern(QStringLiteral("^(?:[0-9:.| \t]+)?(") + names + QStringLiteral(")\\W"));
    // Case-insensitive matching accepts any casing of a level name. The captured word is
    // uppercased before the map lookup. Because \W must follow the name, a level word at the very
    // end of a line is not colored.
    m_levelRegex.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
}

void Highlighter::highlightBlock(const QString& text)
{
    // The pattern is anchored with ^ and has no multiline option, so it can match only at the
    // start of the block. The loop therefore colors at most one word per line.
    QRegularExpressionMatchIterator matches = m_levelRegex.globalMatch(text);
    QTextCharFormat levelFormat = format(0);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Levels without a case of their own, such as Debug, keep black text on white.
        const LogLevel level = m_levelsByName.value(match.captured(1).toUpper(), LogLevel::Debug);
        QColor foreground = Qt::black;
        QColor background = Qt::white;
        switch (int(level)) {
        case LogLevel::Fatal:
            foreground = Qt::white;
            background = Qt::darkRed;
            break;
        case LogLevel::Critical:
            foreground = Qt::white;
            background = Qt::red;
            break;
        case LogLevel::Warning:
            foreground = Qt::black;
            background = Qt::yellow;
            break;
        case LogLevel::Info:
            foreground = Qt::white;
            background = Qt::blue;
            break;
        default:
            break;
        }
        levelFormat.setForeground(QBrush(foreground));
        levelFormat.setBackground(QBrush(background));
        // Only the captured level word is formatted. The time and separators before it, and the
        // rest of the line, are left as they are.
        setFormat(int(match.capturedStart(1)), int(match.capturedLength(1)), levelFormat);
    }
}
