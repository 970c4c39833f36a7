#include "pelux_core/logger/log_event.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QStringList>

#include <cstring>
#include <limits>
#include <memory>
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

void writeTwoDigits(char*& out, int value)
{
    *out++ = char('0' + value / 10);
    *out++ = char('0' + value % 10);
}

constexpr qsizetype kTimeOfDaySize = 12;

// "hh:mm:ss:zzz" of the local time of day.
void writeLocalTimeOfDay(char*& out, qint64 utcMs)
{
    constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
    qint64 ms = (utcMs + localOffsetMs(utcMs)) % msPerDay;
    if (ms < 0)
        ms += msPerDay;
    const int millis = int(ms % 1000);
    writeTwoDigits(out, int(ms / 3600000));
    *out++ = ':';
    writeTwoDigits(out, int(ms / 60000 % 60));
    *out++ = ':';
    writeTwoDigits(out, int(ms / 1000 % 60));
    *out++ = ':';
    *out++ = char('0' + millis / 100);
    writeTwoDigits(out, millis % 100);
}

QByteArrayView upperLevelName(LogLevel level)
{
    switch (int(level)) {
    case LogLevel::Fatal:
        return "FATAL";
    case LogLevel::Critical:
        return "CRITICAL";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Debug:
        return "DEBUG";
    default:
        return {};
    }
}

// Returns the number of characters written, at most 11.
qsizetype writeDecimal(char* out, qint32 value)
{
    char digits[10];
    qsizetype count = 0;
    quint32 magnitude = value < 0 ? 0u - quint32(value) : quint32(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    qsizetype size = 0;
    if (value < 0)
        out[size++] = '-';
    while (count > 0)
        out[size++] = digits[--count];
    return size;
}

bool isAscii(QStringView text)
{
    // Without an early exit, so that the compiler can do it a vector at a time.
    char16_t seen = 0;
    for (const QChar c : text)
        seen |= c.unicode();
    return seen < 0x80;
}

// A piece of the line as UTF-8. ASCII text, the usual case, is encoded straight into the
// line; anything else is converted apart first to learn its size.
class Utf8Piece
{
public:
    explicit Utf8Piece(QStringView text) : m_text(text), m_ascii(isAscii(text))
    {
        if (!m_ascii)
            m_converted = text.toUtf8();
    }
    qsizetype size() const { return m_ascii ? m_text.size() : m_converted.size(); }
    void write(char*& out) const
    {
        if (m_ascii) {
            QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
            out = encoder.appendToBuffer(out, m_text);
            return;
        }
        std::memcpy(out, m_converted.constData(), size_t(m_converted.size()));
        out += m_converted.size();
    }

private:
    QStringView m_text;
    bool m_ascii;
    QByteArray m_converted;
};

// The statement a message comes from, as its message context gives it: the same texts
// for every message it logs. Each thread keeps the decoded texts and the short function
// name of the statements it saw last, so that they are worked out once per statement.
struct CallSite
{
    const char* category = nullptr;
    const char* file = nullptr;
    const char* function = nullptr;
    // The texts themselves: an address may stand for other text once the library that
    // held it has been unloaded.
    QByteArray categoryText;
    QByteArray fileText;
    QByteArray functionText;
    QString categoryName;
    QString fileName;
    QString functionName;
    QString shortFunctionName;
};

bool sameText(const char* text, const QByteArray& cached)
{
    return text ? std::strcmp(text, cached.constData()) == 0 : cached.isNull();
}

bool holds(const CallSite& site, const QMessageLogContext& context)
{
    return site.function == context.function && site.file == context.file && site.category == context.category
        && sameText(context.function, site.functionText) && sameText(context.file, site.fileText)
        && sameText(context.category, site.categoryText);
}

QByteArray copyOf(const char* text)
{
    return text ? QByteArray(text) : QByteArray();
}

class CallSiteCache
{
public:
    const CallSite& of(const QMessageLogContext& context)
    {
        const quintptr key = quintptr(context.function) ^ (quintptr(context.file) >> 3)
            ^ (quintptr(context.category) >> 5);
        CallSite& site = m_sites[(key ^ (key >> 7) ^ (key >> 13)) % kSize];
        if (!holds(site, context)) {
            site.category = context.category;
            site.file = context.file;
            site.function = context.function;
            site.categoryText = copyOf(context.category);
            site.fileText = copyOf(context.file);
            site.functionText = copyOf(context.function);
            site.categoryName = fromContextText(context.category);
            site.fileName = fromContextText(context.file);
            site.functionName = fromContextText(context.function);
            site.shortFunctionName = LogEvent::shortFunctionNameOf(site.functionName);
        }
        return site;
    }

private:
    static constexpr size_t kSize = 128;
    CallSite m_sites[kSize];
};

// Per thread, so that threads never wait for each other here, and made only for threads
// that log. Messages can still come after the thread's cache has been destroyed (from
// other destructors at exit); they are decoded without it.
thread_local bool t_callSitesGone = false;

struct CallSiteCacheHolder
{
    ~CallSiteCacheHolder() { t_callSitesGone = true; }
    std::unique_ptr<CallSiteCache> cache;
};

CallSiteCache* callSiteCache()
{
    if (t_callSitesGone)
        return nullptr;
    thread_local CallSiteCacheHolder holder;
    if (!holder.cache)
        holder.cache = std::make_unique<CallSiteCache>();
    return holder.cache.get();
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
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    CallSiteCache* cache = callSiteCache();
    if (!cache) {
        return LogEvent(levelOf(type), fromContextText(context.category), fromContextText(context.file),
                        fromContextText(context.function), context.line, context.version,
                        unescapeMessage(message), now);
    }
    const CallSite& site = cache->of(context);
    LogEvent event(levelOf(type), site.categoryName, site.fileName, site.functionName, context.line,
                   context.version, unescapeMessage(message), now);
    event.m_shortFunctionName = site.shortFunctionName;
    return event;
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
        m_formattedLine = buildFormattedLine();
    return m_formattedLine;
}

QString LogEvent::formatLine() const
{
    return QString::fromUtf8(formattedLine());
}

QByteArray LogEvent::buildFormattedLine() const
{
    // Written straight as UTF-8 into a buffer of the exact size: this runs for every line.
    QByteArrayView level = upperLevelName(m_level);
    QByteArray unknownLevel;
    if (level.isEmpty()) {
        unknownLevel = m_level.toString().toUpper().toUtf8();
        level = unknownLevel;
    }
    const Utf8Piece function(shortFunctionName());
    const Utf8Piece message(m_message);
    char number[12];
    const qsizetype numberSize = writeDecimal(number, m_line);

    QByteArray line(kTimeOfDaySize + 1 + level.size() + 1 + function.size() + 1 + numberSize + 3 + message.size(),
                    Qt::Uninitialized);
    char* out = line.data();
    writeLocalTimeOfDay(out, m_timestamp);
    *out++ = ' ';
    std::memcpy(out, level.data(), size_t(level.size()));
    out += level.size();
    *out++ = ' ';
    function.write(out);
    *out++ = ':';
    std::memcpy(out, number, size_t(numberSize));
    out += numberSize;
    std::memcpy(out, " - ", 3);
    out += 3;
    message.write(out);

    if (line.contains('[')) {
        line.replace("[pre]", "");
        line.replace("[/pre]", "");
    }
    return line;
}
