#pragma once

#include "pelux_core/logger/log_level.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One diagnostic message: its severity, origin, moment and text, with the one text
// form of a log line that every sink shares. The short function name and the line are
// worked out once, on first use, and travel with copies; an event is filled on the
// thread that logged it before anyone else sees it. Events of Qt messages get the short
// function name of their statement ready-made.
class LogEvent
{
public:
    // The null event.
    LogEvent() = default;
    LogEvent(LogLevel level, QString category, QString file, QString function, int line,
             int contextVersion, QString message, qint64 timestampMs);

    // The event of one message of Qt's message handler, time-stamped now. The escapes
    // that the debug stream puts into quoted strings are undone.
    static LogEvent fromQtMessage(QtMsgType type, const QMessageLogContext& context,
                                  const QString& message);

    // Undoes the debug stream's quoting escapes for line breaks, tabs and double quotes
    // in one left-to-right pass; an escaped backslash stays as it is and never starts
    // another escape.
    static QString unescapeMessage(const QString& message);

    // Class and method of the function signature ("MainWindow::closeEvent").
    const QString& shortFunctionName() const;
    // UTF-8 bytes of formatLine(), without a line end.
    const QByteArray& formattedLine() const;
    // "hh:mm:ss:zzz LEVEL Class::method:line - message" in local time, with the
    // mark-up "[pre]" and "[/pre]" removed.
    QString formatLine() const;

    static QString shortFunctionNameOf(const QString& functionSignature);

    bool isNull() const { return m_null; }
    LogLevel level() const { return m_level; }
    const QString& category() const { return m_category; }
    const QString& file() const { return m_file; }
    const QString& function() const { return m_function; }
    int line() const { return m_line; }
    int contextVersion() const { return m_contextVersion; }
    const QString& message() const { return m_message; }
    qint64 timestamp() const { return m_timestamp; }

private:
    QByteArray buildFormattedLine() const;

    bool m_null = true;
    LogLevel m_level = LogLevel::Fatal;
    QString m_category;
    QString m_file;
    QString m_function;
    qint32 m_line = 0;
    qint32 m_contextVersion = 0;
    QString m_message;
    qint64 m_timestamp = 0;
    mutable QString m_shortFunctionName;
    mutable QByteArray m_formattedLine;
};

Q_DECLARE_METATYPE(LogEvent)
