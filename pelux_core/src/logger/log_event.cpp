#include "logger/log_event.h"

#include <QDateTime>
#include <QStringList>

#include <limits>
#include <utility>

namespace {

LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Debug;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
        return LogLevel::Critical;
    case QtFatalMsg:
        return LogLevel::Fatal;
    case QtInfoMsg:
        return LogLevel::Info;
    }
    return LogLevel::Debug;
}

QString fromContextText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

// Local time is looked up once per minute and thread: asking the time zone database
// for every line is by far the dearest part of formatting it. Zone offsets and their
// changes fall on whole minutes, so the offset holds for the whole minute.
qint64 localOffsetMs(qint64 utcMs)
{
    thread_local qint64 cachedMinute = std::numeric_limits<qint64>::min();
    thread_local qint64 cachedOffsetMs = 0;
    const qint64 minute = floorDiv(utcMs, 60000);
    if (minute != cachedMinute) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(minute * 60000, Qt::LocalTime);
        cachedOffsetMs = qint64(local.offsetFromUtc()) * 1000;
        cachedMinute = minute;
    }
    return cachedOffsetMs;
}

void appendTwoDigits(QChar*& out, int value)
{
    *out++ = QChar(u'0' + value / 10);
    *out++ = QChar(u'0' + value % 10);
}

// "hh:mm:ss:zzz" of the local time of day.
void appendLocalTimeOfDay(QString& line, qint64 utcMs)
{
    constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
    qint64 ms = (utcMs + localOffsetMs(utcMs)) % msPerDay;
    if (ms < 0)
        ms += msPerDay;
    const int millis = int(ms % 1000);
    const int seconds = int(ms / 1000 % 60);
    const int minutes = int(ms / 60000 % 60);
    const int hours = int(ms / 3600000);

    const qsizetype start = line.size();
    line.resize(start + 12);
    QChar* out = line.data() + start;
    appendTwoDigits(out, hours);
    *out++ = u':';
    appendTwoDigits(out, minutes);
    *out++ = u':';
    appendTwoDigits(out, seconds);
    *out++ = u':';
    *out++ = QChar(u'0' + millis / 100);
    appendTwoDigits(out, millis % 100);
}

QString upperLevelName(LogLevel level)
{
    switch (int(level)) {
    case LogLevel::Fatal:
        return QStringLiteral("FATAL");
    case LogLevel::Critical:
        return QStringLiteral("CRITICAL");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Debug:
        return QStringLiteral("DEBUG");
    default:
        return level.toString().toUpper();
    }
}

}  // namespace

LogEvent::LogEvent(LogLevel level, QString category, QString file, QString function, int line,
                   int contextVersion, QString message, qint64 timestampMs)
    : m_null(false)
    , m_level(level)
    , m_category(std::move(category))
    , m_file(std::move(file))
    , m_function(std::move(function))
    , m_line(line)
    , m_contextVersion(contextVersion)
    , m_message(std::move(message))
    , m_timestamp(timestampMs)
{
}

LogEvent LogEvent::fromQtMessage(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message)
{
    return LogEvent(levelOf(type), fromContextText(context.category), fromContextText(context.file),
                    fromContextText(context.function), context.line, context.version,
                    unescapeMessage(message), QDateTime::currentMSecsSinceEpoch());
}

QString LogEvent::unescapeMessage(const QString& message)
{
    qsizetype next = message.indexOf(u'\\');
    if (next < 0)
        return message;

    QString result;
    result.reserve(message.size());
    const qsizetype size = message.size();
    qsizetype done = 0;
    while (next >= 0 && next + 1 < size) {
        result.append(QStringView(message).mid(done, next - done));
        const QChar escaped = message.at(next + 1);
        qsizetype consumed = 2;
        if (escaped == u'\\') {
            result.append(QStringLiteral("\\\\"));
        } else if (escaped == u'r') {
            result.append(QStringLiteral("\r\n"));
            if (QStringView(message).mid(next + 2, 2) == u"\\n")
                consumed = 4;
        } else if (escaped == u'n') {
            result.append(QStringLiteral("\r\n"));
        } else if (escaped == u't') {
            result.append(u'\t');
        } else if (escaped == u'"') {
            result.append(u'"');
        } else {
            result.append(u'\\');
            consumed = 1;
        }
        done = next + consumed;
        next = message.indexOf(u'\\', done);
    }
    result.append(QStringView(message).mid(done));
    return result;
}

QString LogEvent::shortFunctionNameOf(const QString& functionSignature)
{
    QString text = functionSignature;
    const qsizetype parenthesis = text.lastIndexOf(u'(');
    if (parenthesis >= 0)
        text.truncate(parenthesis);
    const qsizetype convention = text.indexOf(QLatin1String(" __thiscall "));
    if (convention >= 0)
        text.remove(convention, 11);
    if (text.startsWith(QLatin1String("void ")))
        text.remove(0, 5);
    const QStringList parts = text.split(QStringLiteral("::"), Qt::SkipEmptyParts);
    if (parts.size() >= 2)
        return parts.at(parts.size() - 2) + QStringLiteral("::") + parts.last();
    return parts.isEmpty() ? QString() : parts.first();
}

const QString& LogEvent::shortFunctionName() const
{
    if (m_shortFunctionName.isEmpty() && !m_function.isEmpty())
        m_shortFunctionName = shortFunctionNameOf(m_function);
    return m_shortFunctionName;
}

const QByteArray& LogEvent::formattedLine() const
{
    if (m_formattedLine.isEmpty())
        m_formattedLine = formatLine().toUtf8();
    return m_formattedLine;
}

QString LogEvent::formatLine() const
{
    const QString& function = shortFunctionName();
    QString line;
    line.reserve(12 + 10 + function.size() + 16 + m_message.size());
    appendLocalTimeOfDay(line, m_timestamp);
    line.append(u' ');
    line.append(upperLevelName(m_level));
    line.append(u' ');
    line.append(function);
    line.append(u':');
    line.append(QString::number(m_line));
    line.append(QLatin1String(" - "));
    line.append(m_message);
    if (line.contains(u'[')) {
        line.remove(QStringLiteral("[pre]"));
        line.remove(QStringLiteral("[/pre]"));
    }
    return line;
}
