/*
 * Converts between argument lists and single command-line strings in two dialects. The first
 * quotes with double quotes, and backslashes are doubled only before a quote or the closing quote.
 * The second is the desktop-entry Exec value. Encoding an Exec value first doubles percent signs,
 * then quotes each argument and finally applies desktop string escaping to the joined line.
 * Parsing undoes these layers in reverse: it unescapes the string, splits on quotes and blanks,
 * then expands field codes in each argument.
 */
#include "pelux_core/os_layer/command_line.h"

#include <algorithm>

namespace os_layer {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\v');
}

// Characters that an Exec argument may hold only inside double quotes.
bool isExecReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

}  // namespace

QString quoteCommandLineArgument(const QString& argument)
{
    // Only blanks and double quotes force quoting; an empty argument is quoted so it survives as a
    // pair of quotes.
    const bool needsQuotes = argument.isEmpty()
        || std::any_of(argument.begin(), argument.end(), [](QChar c) { return isBlank(c) || c == QLatin1Char('"'); });
    if (!needsQuotes)
        return argument;
    QString quoted = QStringLiteral("\"");
    // Backslashes are counted rather than copied until the next character decides how many to
    // emit.
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        // Before a quote, each backslash is doubled and one more escapes the quote: one backslash
        // and a quote become three backslashes and a quote.
        if (c == QLatin1Char('"'))
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            quoted += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

QString joinCommandLine(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted << quoteCommandLineArgument(argument);
    // Arguments are joined with single spaces, which splitCommandLine reverses.
    return quoted.join(QLatin1Char(' '));
}

QStringList splitCommandLine(const QString& commandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    qsizetype i = 0;
    const qsizetype n = commandLine.size();
    while (i < n) {
        const QChar c = commandLine.at(i);
        // A run of backslashes is literal unless a quote follows it. In that case the run halves,
        // and an odd count turns the quote into a literal: three backslashes and a quote give one
        // backslash and a quote.
        if (c == QLatin1Char('\\')) {
            qsizetype end = i;
            while (end < n && commandLine.at(end) == QLatin1Char('\\'))
                ++end;
            const qsizetype count = end - i;
            inArgument = true;
            if (end < n && commandLine.at(end) == QLatin1Char('"')) {
                current += QString(count / 2, QLatin1Char('\\'));
                if (count % 2 == 1) {
                    current += QLatin1Char('"');
                    i = end + 1;
                } else {
                    i = end;   // the quote toggles below
                }
            } else {
                current += QString(count, QLatin1Char('\\'));
                i = end;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            // Set even for a quote pair with nothing between, so "" yields an empty argument.
            inArgument = true;
        } else if (isBlank(c) && !inQuotes) {
            // A run of blanks adds nothing, since inArgument is false after the first one.
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
        ++i;
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

QString trimDesktopSpacing(const QString& text)
{
    auto isSpacing = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only space and tab are trimmed; a newline or other whitespace at either end is kept.
    while (begin < end && isSpacing(text.at(begin)))
        ++begin;
    while (end > begin && isSpacing(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString escapeDesktopString(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else if (c == QLatin1Char(' ') && i == 0)
            escaped += QStringLiteral("\\s");   // a leading blank would be taken as padding
        else
            escaped += c;
    }
    return escaped;
}

QString unescapeDesktopString(const QString& value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': text += QLatin1Char(' '); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case '\\': text += QLatin1Char('\\'); break;
        default:
            // Not a string escape: kept for the Exec quoting rules that come next.
            text += c;
            text += next;
        }
    }
    return text;
}

QString desktopExecValue(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments) {
        QString part = argument;
        // Doubled before quoting so that the parser reads it back as a literal percent sign rather
        // than as a field code.
        part.replace(QLatin1Char('%'), QStringLiteral("%%"));
        // Any blank goes in quotes, so that no reader that trims values can take it.
        if (part.isEmpty()
            || std::any_of(part.begin(), part.end(), [](QChar c) { return isExecReserved(c) || c.isSpace(); })) {
            // Inside quotes only the double quote, backtick, dollar sign and backslash get a
            // backslash: a$b becomes "a\$b".
            QString quoted = QStringLiteral("\"");
            for (const QChar c : part) {
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                    quoted += QLatin1Char('\\');
                quoted += c;
            }
            quoted += QLatin1Char('"');
            part = quoted;
        }
        parts << part;
    }
    // String escaping comes last, so each backslash added above is doubled again: "a\$b" is stored
    // as "a\\$b".
    return escapeDesktopString(parts.join(QLatin1Char(' ')));
}

bool parseDesktopExecValue(const QString& value, QStringList* arguments)
{
    // String escapes are undone before the split, which is why unescapeDesktopString keeps unknown
    // escapes such as \$ for the quote rules below.
    const QString text = unescapeDesktopString(value);
    QStringList result;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    auto finish = [&] {
        if (!inArgument)
            return;
        // Field codes are for launchers that pass files or URLs; a start-up entry has none.
        QString expanded;
        for (qsizetype i = 0; i < current.size(); ++i) {
            // A doubled percent gives one percent sign. Any other percent sign is dropped together
            // with the character after it, and a percent sign as the last character is kept.
            if (current.at(i) == QLatin1Char('%') && i + 1 < current.size()) {
                if (current.at(++i) == QLatin1Char('%'))
                    expanded += QLatin1Char('%');
                continue;
            }
            expanded += current.at(i);
        }
        // An argument made only of field codes, such as %f, is dropped entirely, while a quoted
        // empty argument still yields an empty string.
        if (!(expanded.isEmpty() && !current.isEmpty()))
            result << expanded;
        current.clear();
        inArgument = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            // Inside quotes a backslash escapes only the four characters that desktopExecValue
            // escapes; before any other character it stays literal.
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                const QChar next = text.at(i + 1);
                if (next == QLatin1Char('"') || next == QLatin1Char('`') || next == QLatin1Char('$') || next == QLatin1Char('\\')) {
                    current += next;
                    ++i;
                    continue;
                }
            }
            if (c == QLatin1Char('"'))
                inQuotes = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            inArgument = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            // An unquoted space, tab or newline ends the argument, and consecutive blanks add
            // nothing.
            finish();
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote rejects the whole value and leaves *arguments unchanged.
    if (inQuotes)
        return false;
    finish();
    *arguments = result;
    return true;
}

}  // namespace os_layer
