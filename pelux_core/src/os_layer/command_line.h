#pragma once

#include <QString>
#include <QStringList>

namespace os_layer {

// Command lines as text, the form in which a start-up entry holds a program and its
// arguments. The rules are those of Windows command lines: an argument with a blank,
// tab, line break or double quote, and an empty one, is put in double quotes; inside,
// a double quote is preceded by a backslash, and backslashes are doubled where they
// precede a double quote. A plain argument stays as it is.
QString quoteCommandLineArgument(const QString& argument);
QString joinCommandLine(const QStringList& arguments);
QStringList splitCommandLine(const QString& commandLine);

// The value of a desktop entry's Exec key for a program and its arguments, ready to
// be written into the file: each argument quoted where the Desktop Entry rules call
// for it or where it holds any blank (a form feed, a no-break space, ...), "%"
// doubled, then the escapes of string values applied.
QString desktopExecValue(const QStringList& arguments);

// The program and arguments of an Exec value as read from a file; field codes
// ("%f", "%U", ...) are dropped. False for an unterminated quote.
bool parseDesktopExecValue(const QString& value, QStringList* arguments);

// The text without the spaces and tabs that the Desktop Entry rules let stand around
// keys and values; every other blank is part of the value.
QString trimDesktopSpacing(const QString& text);

// The escapes of desktop entry string values ("\s", "\n", "\t", "\r", "\\").
QString escapeDesktopString(const QString& text);
QString unescapeDesktopString(const QString& value);

}  // namespace os_layer
