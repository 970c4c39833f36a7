/*
 * Builds crash report files that one crash may write in up to three steps, all on the same file.
 * beginCrashReport runs on the signal path and touches only fixed buffers, atomics and file
 * descriptors prepared earlier; continueCrashReport and the completion in writeCrashReportFile run
 * under g_mutex and rewrite that file. g_begunState moves from kIdle through kBeginning and kBegun
 * to kClosed, and only the first compare-exchange out of kIdle wins, so one report per process is
 * begun until resetBegunCrashReportForTest. Header lines are double-buffered so the handler always
 * reads a whole copy, and dates come from the file's own arithmetic in civilTime and Writer.
 */
#include "pelux_core/logger/crash_report_file.h"

#include "pelux_core/logger/log_files.h"
#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_core/os_layer/signal_safe_file.h"
#include "pelux_core/os_layer/system_error.h"

#include <QBasicMutex>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace application_logger_impl {

namespace {

// Every report begins with this line, word for word: whoever collects reports knows them by it.
constexpr char kFirstLine[] = "Please, send this crash report to application manufacturer.\r\n\r\n";
// Reports of one second beyond this many are dropped rather than searched for forever.
constexpr int kMaxCrashReportsPerSecond = 1000;
// Larger header tails are cut to this size in refreshCrashReportHeader.
constexpr size_t kHeaderTailCapacity = 4096;
// Only this many leading bytes of the begun text are kept, so a continuation is recognised by its
// first 4096 bytes at most.
constexpr size_t kBegunTextCapacity = 4096;

// Appends to a fixed buffer, keeping room for a terminating NUL; remembers running out.
struct Writer
{
    char* buffer;
    size_t capacity;
    size_t size = 0;
    bool overflow = false;

    void append(const char* text, size_t length)
    {
        // The +1 keeps room for the NUL. With capacity 4, "abc" fits (3+0+1), but a following "d"
        // needs 5 and sets overflow. After that every append is ignored and result() stays 0, even
        // for pieces that would fit.
        if (overflow || size + length + 1 > capacity) {
            overflow = true;
            return;
        }
        std::memcpy(buffer + size, text, length);
        size += length;
        buffer[size] = '\0';
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void appendNumber(int64_t value, int minDigits)
    {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating value+1 keeps INT64_MIN from overflowing: -(INT64_MIN+1) is INT64_MAX, and
        // adding 1 as uint64_t gives 2^63.
        uint64_t magnitude = negative ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
        // Digits are gathered from least significant, padded with zeros, then emitted in reverse.
        // For example, appendNumber(7, 2) gives "07".
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        while (count < minDigits)
            digits[count++] = '0';
        if (negative)
            append("-", 1);
        while (count > 0)
            append(&digits[--count], 1);
    }
    size_t result() const { return overflow ? 0 : size; }
};

struct CivilTime
{
    int64_t year;
    int month;    // 1..12
    int day;      // 1..31
    int weekday;  // 0 Sunday .. 6 Saturday
    int hour;
    int minute;
    int second;
};

// Days from the epoch to a proleptic Gregorian date, without the C library.
CivilTime civilTime(int64_t seconds)
{
    // Division truncates toward zero, so negative times are moved back one day. For -1 this gives
    // days -1 and second 86399, which is 1969-12-31 23:59:59.
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    CivilTime time{};
    // Adding 11 keeps the result non-negative. Day 0 gives 11%7 = 4 (Thursday), and day -1 gives 3
    // (Wednesday).
    time.weekday = int(((days % 7) + 11) % 7);   // 1970-01-01 was a Thursday
    // Counts days from 0000-03-01, so that February's leap day ends the shifted year. Eras are
    // 400-year cycles of 146097 days, with floor division for negative z.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are indexed from March, and 153 days span five months. For day 0: z=719468, era 4,
    // dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex 10. That gives day 1, month 1 and
    // year 369+1600+1 = 1970.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    time.day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = int(secondOfDay / 3600);
    time.minute = int(secondOfDay / 60 % 60);
    time.second = int(secondOfDay % 60);
    return time;
}

// hh, mm and ss, two digits each, joined by the separator.
void appendClock(Writer& out, const CivilTime& time, char separator)
{
    out.appendNumber(time.hour, 2);
    out.append(&separator, 1);
    out.appendNumber(time.minute, 2);
    out.append(&separator, 1);
    out.appendNumber(time.second, 2);
}

// What the signal handler reads: plain buffers and atomics, written before any fault.
struct HeaderTail
{
    char text[kHeaderTailCapacity] = {};
    size_t size = 0;
};

// The handler reads the slot named by g_currentHeaderTail, and refreshCrashReportHeader fills only
// the other slot.
HeaderTail g_headerTails[2];
std::atomic<int> g_currentHeaderTail{0};
// Stays -1 until prepareCrashReports succeeds. A begin without a directory closes the state and
// writes nothing.
std::atomic<int> g_directory{-1};

enum BegunState : int { kIdle, kBeginning, kBegun, kClosed };
std::atomic<int> g_begunState{kIdle};
// Written only by beginCrashReport while it holds kBeginning. Other steps read these only after
// they see kBegun, which is stored last.
int g_begunFd = -1;
int64_t g_begunSeconds = 0;
size_t g_begunHeaderSize = 0;
char g_begunName[96] = {};
char g_begunText[kBegunTextCapacity] = {};
size_t g_begunTextSize = 0;

// Serialises everything here that is not on the signal path.
QBasicMutex g_mutex;
QString g_directoryPath;      // under g_mutex
// Null until a continue succeeds; begunText uses it in place of the handler's copy from then on.
QByteArray g_continuedText;   // under g_mutex; what follows the begun report's header

QByteArray headerTail()
{
    return "Application: " + QCoreApplication::applicationName().toUtf8() + "\r\n"
         + "Version: " + QCoreApplication::applicationVersion().toUtf8() + "\r\n"
         + "Platform: " + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n";
}

QString nativePath(const QString& directory, const char* name)
{
    return QDir::toNativeSeparators(directory + QLatin1Char('/') + QString::fromUtf8(name));
}

QString errorText(int error)
{
    bool known = false;
    const QString text = os_layer::systemErrorText(error, &known);
    return known ? text : QString::number(error);
}

void reportFailure(const QString& path, int error)
{
    // Kept word for word: log readers match it.
    unlocatedLogger().critical()
        << "Can't write Crash Report by path: " << path << errorText(error);
}

// The whole content from the start: the same bytes as before where they were written
// already, so the file is a sound prefix of the report at every moment.
int rewrite(int fd, const QByteArray& content)
{
    // Truncating drops any bytes left beyond the new content by earlier, longer writes.
    int error = os_layer::writeAll(fd, content.constData(), size_t(content.size()), 0);
    if (error == 0)
        error = os_layer::truncateFile(fd, content.size());
    return error;
}

// Closes a report file after its writes; the path, or an empty string when a write or
// the close failed.
QString closeReport(int fd, const QString& path, int writeError)
{
    const int closeError = os_layer::closeChecked(fd);
    // The file is closed even after a failed write, and the write's error is the one reported.
    const int error = writeError != 0 ? writeError : closeError;
    if (error != 0) {
        reportFailure(path, error);
        return QString();
    }
    return path;
}

QString completeBegunReport(const QByteArray& text)
{
    const QString path = nativePath(g_directoryPath, g_begunName);
    const QByteArray content =
        crashReportHeader(QDateTime::fromSecsSinceEpoch(g_begunSeconds, Qt::UTC)) + text;
    const int error = rewrite(g_begunFd, content);
    // The descriptor is cleared and the state set to kClosed before closing, so no later continue
    // or completion uses the fd.
    const int fd = g_begunFd;
    g_begunFd = -1;
    g_begunState.store(kClosed);
    return closeReport(fd, path, error);
}

QByteArray begunText()
{
    return g_continuedText.isNull() ? QByteArray(g_begunText, qsizetype(g_begunTextSize)) : g_continuedText;
}

// Completes the begun report when `text` continues it, into *path; false when there is
// none that it continues.
bool completeIfContinued(const QByteArray& text, QString* path)
{
    QMutexLocker lock(&g_mutex);
    // Reading kBegun means beginCrashReport has already filled every g_begun global, because it
    // stores the state after them.
    if (g_begunState.load() != kBegun || !text.startsWith(begunText()))
        return false;
    *path = completeBegunReport(text);
    return true;
}

}  // namespace

size_t formatUtcTextDate(int64_t seconds, char* buffer, size_t size)
{
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const CivilTime time = civilTime(seconds);
    // Day and year have no padding. A buffer of at least 28 bytes holds "Mon Jan 6 10:15:02 2025
    // GMT" and its NUL.
    Writer out{buffer, size};
    out.append(kDays[time.weekday], 3);
    out.append(" ", 1);
    out.append(kMonths[time.month - 1], 3);
    out.append(" ", 1);
    out.appendNumber(time.day, 1);
    out.append(" ", 1);
    appendClock(out, time, ':');
    out.append(" ", 1);
    out.appendNumber(time.year, 1);
    out.append(" GMT", 4);
    return out.result();
}

size_t formatCrashReportFileName(int64_t seconds, int number, char* buffer, size_t size)
{
    const CivilTime time = civilTime(seconds);
    Writer out{buffer, size};
    out.append("crash-");
    out.appendNumber(time.day, 2);
    out.append("-", 1);
    out.appendNumber(time.month, 2);
    out.append("-", 1);
    out.appendNumber(time.year, 4);
    out.append("-", 1);
    appendClock(out, time, '-');
    // The first name has no suffix; the second try gives, for example,
    // "crash-01-01-1970-00-00-00_2.log".
    if (number > 1) {
        out.append("_", 1);
        out.appendNumber(number, 1);
    }
    out.append(".log");
    return out.result();
}

QByteArray crashReportHeader(const QDateTime& utc)
{
    return QByteArray(kFirstLine) + "Timestamp: " + utc.toUTC().toString(Qt::TextDate).toUtf8()
         + "\r\n" + headerTail();
}

void prepareCrashReports()
{
    const QString path = locateCrashReportsDir().dir.absolutePath();
    // A negative fd from a failed open is still stored, so a later begin finds no directory and
    // gives up.
    const int fd = os_layer::openDirectory(QFile::encodeName(path).constData());
    {
        QMutexLocker lock(&g_mutex);
        g_directoryPath = path;
    }
    const int previous = g_directory.exchange(fd);
    // A fault between the exchange and here still finds one open directory.
    if (previous >= 0)
        os_layer::closeChecked(previous);
    refreshCrashReportHeader();
}

void refreshCrashReportHeader()
{
    const QByteArray tail = headerTail();
    QMutexLocker lock(&g_mutex);
    const int current = g_currentHeaderTail.load();
    const HeaderTail& shown = g_headerTails[current];
    // An unchanged tail returns early, so the handler's slot is left as it is.
    if (size_t(tail.size()) == shown.size && std::memcmp(shown.text, tail.constData(), shown.size) == 0)
        return;
    // Fill the buffer the handler does not read, then switch it in.
    HeaderTail& next = g_headerTails[1 - current];
    next.size = qMin(size_t(tail.size()), kHeaderTailCapacity);
    std::memcpy(next.text, tail.constData(), next.size);
    g_currentHeaderTail.store(1 - current);
}

bool beginCrashReport(const char* text, size_t size)
{
    int expected = kIdle;
    // A second fault, or a fault during a begin, fails here without touching the file being begun.
    if (!g_begunState.compare_exchange_strong(expected, kBeginning))
        return false;
    const int directory = g_directory.load();
    if (directory < 0) {
        g_begunState.store(kClosed);
        return false;
    }
    const int64_t seconds = os_layer::utcSeconds();
    int fd = -1;
    // Each EEXIST moves on to the next suffix. Any other error, or a name that does not fit, ends
    // the search.
    for (int number = 1; number <= kMaxCrashReportsPerSecond && fd < 0; ++number) {
        if (formatCrashReportFileName(seconds, number, g_begunName, sizeof g_begunName) == 0)
            break;
        fd = os_layer::createFileIn(directory, g_begunName);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        g_begunState.store(kClosed);
        return false;
    }

    char timestamp[64];
    const size_t timestampSize = formatUtcTextDate(seconds, timestamp, sizeof timestamp);
    const HeaderTail& tail = g_headerTails[g_currentHeaderTail.load()];
    int error = os_layer::writeAll(fd, kFirstLine, sizeof kFirstLine - 1);
    if (error == 0)
        error = os_layer::writeAll(fd, "Timestamp: ", 11);
    if (error == 0)
        error = os_layer::writeAll(fd, timestamp, timestampSize);
    if (error == 0)
        error = os_layer::writeAll(fd, "\r\n", 2);
    if (error == 0)
        error = os_layer::writeAll(fd, tail.text, tail.size);
    if (error == 0)
        error = os_layer::writeAll(fd, text, size);

    // These are recorded even when a write failed, so a later step can still rewrite and complete
    // the file.
    g_begunFd = fd;
    g_begunSeconds = seconds;
    // This is the byte count before the text. continueCrashReport writes at this offset, replacing
    // the begun text.
    g_begunHeaderSize = sizeof kFirstLine - 1 + 11 + timestampSize + 2 + tail.size;
    g_begunTextSize = qMin(size, kBegunTextCapacity);
    std::memcpy(g_begunText, text, g_begunTextSize);
    g_begunState.store(kBegun);
    return error == 0;
}

bool continueCrashReport(const QByteArray& text)
{
    QMutexLocker lock(&g_mutex);
    if (g_begunState.load() != kBegun || !text.startsWith(begunText()))
        return false;
    // Because the text starts with the begun text, the file's bytes before each new byte stay
    // unchanged during this write.
    const int error = os_layer::writeAll(g_begunFd, text.constData(), size_t(text.size()),
                                         int64_t(g_begunHeaderSize));
    if (error != 0)
        return false;
    // Later continuations and the completion compare against this longer text.
    g_continuedText = text;
    return true;
}

QString writeCrashReportFile(const QString& crashText)
{
    const QByteArray text = crashText.toUtf8();
    QString completed;
    if (completeIfContinued(text, &completed))
        return completed;

    const QString directory = locateCrashReportsDir().dir.absolutePath();
    const QDateTime now = currentUtc().toUTC();
    const int64_t seconds = now.toSecsSinceEpoch();
    char name[96];
    QString path;
    int fd = -1;
    int error = 0;
    // After 1000 names that all exist, fd is still negative and EEXIST is reported with the last
    // path tried.
    for (int number = 1; number <= kMaxCrashReportsPerSecond; ++number) {
        formatCrashReportFileName(seconds, number, name, sizeof name);
        path = nativePath(directory, name);
        fd = os_layer::createFile(QFile::encodeName(path).constData());
        error = fd < 0 ? errno : 0;
        if (error != EEXIST)
            break;
    }
    if (fd < 0) {
        reportFailure(path, error);
        return QString();
    }
    const QByteArray content = crashReportHeader(now) + text;
    return closeReport(fd, path, os_layer::writeAll(fd, content.constData(), size_t(content.size())));
}

QString completeBegunCrashReport(const QString& crashText)
{
    QString completed;
    // When nothing was completed, `completed` stays empty, and that is what is returned.
    completeIfContinued(crashText.toUtf8(), &completed);
    return completed;
}

void resetBegunCrashReportForTest()
{
    QMutexLocker lock(&g_mutex);
    // Closed without a status check that matters here; only tests call this, to let the next test
    // begin a report.
    if (g_begunFd >= 0)
        os_layer::closeChecked(g_begunFd);
    g_begunFd = -1;
    g_continuedText = QByteArray();
    g_begunTextSize = 0;
    g_begunState.store(kIdle);
}

}  // namespace application_logger_impl
