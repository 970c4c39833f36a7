/*
 * Implements the per-user registry calls on two backings: the Run key maps onto desktop entries in
 * the autostart folder, and every other key onto one text store file. A store change takes an
 * exclusive flock on a sibling ".lock" file, loads the whole file into a list of keys and values,
 * edits that list and writes the whole file back. Deleting a Run value unlinks the entry file
 * directly, and setting one writes it without the store lock. Opening a key copies its values, or
 * the autostart entry names, into a heap handle. regEnumValue walks that handle by index, and
 * regCloseKey frees it; autostart entries are read and parsed only when enumerated.
 */
#include "pelux_core/os_layer/registry.h"

#include "pelux_core/os_layer/command_line.h"
#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace os_layer {

namespace {

// One stored value: the name as first written, a registry type number, and the raw bytes; string
// data keep their terminating NUL.
struct StoredValue
{
    QString name;
    quint32 type = kRegNone;
    QByteArray data;
};

// A key as the store holds it: its normalized path and its values in file order.
struct StoredKey
{
    QString path;
    QList<StoredValue> values;
};

using Store = QList<StoredKey>;

constexpr char kDesktopGroup[] = "[Desktop Entry]";

// "\a\\b\" and "A\B" name the same key.
QString normalizedKeyPath(const QByteArray& subKey)
{
    // Empty parts are skipped, so "\a\\b\" splits to "a" and "b" and joins as "a\b"; a path of
    // only backslashes becomes empty, which regSetValue refuses.
    const QStringList parts = QString::fromUtf8(subKey).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

bool isRunKey(const QString& keyPath)
{
    // Matched after normalization and without regard to case, so
    // "software\microsoft\windows\currentversion\run\" also reaches the autostart folder.
    return keyPath.compare(QLatin1String("Software\\Microsoft\\Windows\\CurrentVersion\\Run"), Qt::CaseInsensitive) == 0;
}

bool isValidEntryName(const QString& name)
{
    // The name becomes the file name "<name>.desktop": a "/" would lead outside the folder, and a
    // NUL would end the encoded path early.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString stripTerminator(const QByteArray& data)
{
    QByteArray bytes = data;
    // Every trailing NUL is dropped, not only one, so "cmd\0\0" reads as "cmd".
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// --- the store file ---------------------------------------------------------------

QString quoteStoreText(const QString& text)
{
    // Escapes only the backslash, the quote, LF and CR, so each value stays on one line;
    // readStoreText undoes exactly these four.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': quoted += QStringLiteral("\\\\"); break;
        case '"': quoted += QStringLiteral("\\\""); break;
        case '\n': quoted += QStringLiteral("\\n"); break;
        case '\r': quoted += QStringLiteral("\\r"); break;
        default: quoted += c;
        }
    }
    return quoted + QLatin1Char('"');
}

// Reads a quoted text at `pos`; moves `pos` past it.
bool readStoreText(const QString& line, qsizetype* pos, QString* text)
{
    qsizetype i = *pos;
    if (i >= line.size() || line.at(i) != QLatin1Char('"'))
        return false;
    QString result;
    // Example: on the line "a\"b"=... starting at 0, the text is a"b and pos ends at 6, on the
    // "=".
    for (++i; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            *pos = i + 1;
            *text = result;
            return true;
        }
        if (c == QLatin1Char('\\')) {
            if (++i == line.size())
                return false;
            const QChar next = line.at(i);
            if (next == QLatin1Char('n'))
                result += QLatin1Char('\n');
            else if (next == QLatin1Char('r'))
                result += QLatin1Char('\r');
            else
                result += next;
            continue;
        }
        result += c;
    }
    // The line ended before the closing quote.
    return false;
}

QString formatStoreValue(const StoredValue& value)
{
    // Quoted text is used only for data with exactly one NUL, at the end, whose bytes survive a
    // UTF-8 round trip. "a\0b\0", invalid UTF-8 and a string without a terminator all fall back to
    // the hex form, which brings the bytes back unchanged.
    if (value.type == kRegSz && value.data.endsWith('\0')) {
        const QByteArray body = value.data.left(value.data.size() - 1);
        if (!body.contains('\0') && QString::fromUtf8(body).toUtf8() == body)
            return quoteStoreText(QString::fromUtf8(body));
    }
    QStringList bytes;
    for (const char byte : value.data)
        bytes << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    // Example: type 4 with bytes 01 00 00 00 becomes hex(4):01,00,00,00; empty data becomes
    // hex(4):.
    return QStringLiteral("hex(%1):%2").arg(value.type).arg(bytes.join(QLatin1Char(',')));
}

bool parseStoreValue(const QString& text, StoredValue* value)
{
    if (text.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        QString body;
        // The closing quote must end the text: anything after it is refused.
        if (!readStoreText(text, &pos, &body) || pos != text.size())
            return false;
        value->type = kRegSz;
        // Quoted text always reads back as kRegSz with one NUL appended, the form formatStoreValue
        // writes this way.
        value->data = body.toUtf8() + QByteArray(1, '\0');
        return true;
    }
    bool ok = false;
    if (text.startsWith(QLatin1String("hex("))) {
        // The type is the text between "hex(" and the first "):".
        const qsizetype close = text.indexOf(QLatin1String("):"));
        if (close < 0)
            return false;
        value->type = text.mid(4, close - 4).toUInt(&ok);
        if (!ok)
            return false;
        value->data.clear();
        const QString list = text.mid(close + 2);
        // An empty list is empty data, as written for a value without bytes.
        if (list.isEmpty())
            return true;
        for (const QString& byte : list.split(QLatin1Char(','))) {
            const uint number = byte.toUInt(&ok, 16);
            // Each byte must be exactly two hex digits, so "1" and "001" are refused.
            if (!ok || byte.size() != 2)
                return false;
            value->data.append(char(number));
        }
        return true;
    }
    return false;
}

// Returns readWholeFile's error unchanged, so callers can tell a missing file (ENOENT) apart from
// other failures. Any malformed line fails the whole load with kErrorBadStore, and *store changes
// only on success. Blank lines and lines starting with ";" or "#" are skipped, and CRLF endings
// are accepted.
int loadStore(const QString& path, Store* store)
{
    QByteArray content;
    if (const int error = readWholeFile(path, &content))
        return error;
    Store result;
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.endsWith(QLatin1Char('\r')) ? rawLine.chopped(1) : rawLine;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The section's path is normalized like a caller's, so "[a\\b]" is key "a\b".
            result.append(StoredKey{normalizedKeyPath(line.mid(1, line.size() - 2).toUtf8()), {}});
            continue;
        }
        StoredValue value;
        qsizetype pos = 0;
        // A value line before any section, or one without a quoted name followed by "=" and a
        // parsable value, fails the load instead of being dropped. Callers then never save over a
        // file they could not fully read.
        if (result.isEmpty() || !readStoreText(line, &pos, &value.name) || pos >= line.size()
            || line.at(pos) != QLatin1Char('=') || !parseStoreValue(line.mid(pos + 1), &value)) {
            return kErrorBadStore;
        }
        result.last().values.append(value);
    }
    *store = result;
    return 0;
}

int saveStore(const QString& path, const Store& store)
{
    // The whole file is rebuilt from the list: this header, then each key's section in list order,
    // written with mode 0600.
    QString text = QStringLiteral("; Per-user registry values. One [key] section each, then \"name\"=value lines.\n");
    for (const StoredKey& key : store) {
        text += QStringLiteral("\n[") + key.path + QStringLiteral("]\n");
        for (const StoredValue& value : key.values)
            text += quoteStoreText(value.name) + QLatin1Char('=') + formatStoreValue(value) + QLatin1Char('\n');
    }
    // Every writer holds the store's lock, so a temporary found now is a dead writer's.
    removeStaleTemporaries(path);
    return writeFileReplacing(path, text.toUtf8(), 0600);
}

qsizetype findKey(const Store& store, const QString& keyPath)
{
    // A linear, case-insensitive search that returns the first match, or -1.
    for (qsizetype i = 0; i < store.size(); ++i) {
        if (store.at(i).path.compare(keyPath, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype findValue(const StoredKey& key, const QString& name)
{
    for (qsizetype i = 0; i < key.values.size(); ++i) {
        if (key.values.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Serialises read-modify-write cycles of several processes on the store.
class StoreLock
{
public:
    // Opens or creates "<store>.lock" beside the store and blocks until it holds an exclusive
    // flock, retrying after EINTR. The lock lasts until the destructor closes the descriptor.
    explicit StoreLock(const QString& storePath)
    {
        m_fd = ::open(QFile::encodeName(storePath + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                return;
            }
        }
    }
    ~StoreLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // 0 when the lock is held, else the errno of the failed open or flock; callers must check it
    // before touching the store.
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

// --- the autostart folder ---------------------------------------------------------

QString entryPath(const QString& name)
{
    // Does not check the name; callers use isValidEntryName first or pass names taken from the
    // folder's listing.
    return autostartDirectory() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

// Accepts only string values. The data, without its trailing NULs, are split as a command line,
// and an empty command is refused. The folder is created 0700 when missing, and the entry is
// written 0644, replacing any entry of that name.
int writeAutostartEntry(const QString& name, quint32 type, const QByteArray& data)
{
    if (!isValidEntryName(name) || type != kRegSz)
        return kErrorInvalidParameter;
    const QStringList arguments = splitCommandLine(stripTerminator(data));
    if (arguments.isEmpty())
        return kErrorInvalidParameter;
    if (const int error = makePath(autostartDirectory(), 0700))
        return error;
    const QString content = QLatin1String(kDesktopGroup) + QLatin1Char('\n')
        + QStringLiteral("Type=Application\n")
        + QStringLiteral("Name=") + escapeDesktopString(name) + QLatin1Char('\n')
        + QStringLiteral("Exec=") + desktopExecValue(arguments) + QLatin1Char('\n');
    return writeFileReplacing(entryPath(name), content.toUtf8(), 0644);
}

// The command line of a desktop entry, or false when it has none.
bool entryCommandLine(const QByteArray& content, QString* commandLine)
{
    // Looks only inside the [Desktop Entry] group. A key named exactly "Exec" after trimming
    // counts, so "Exec[de]=" and "ExecX=" are passed over. The first such line decides: if it does
    // not parse or holds no arguments, the search ends with false.
    bool inGroup = false;
    for (const QString& rawLine : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = trimDesktopSpacing(rawLine.endsWith(QLatin1Char('\r')) ? rawLine.chopped(1) : rawLine);
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String(kDesktopGroup);
            continue;
        }
        if (!inGroup || !line.startsWith(QLatin1String("Exec")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || trimDesktopSpacing(line.left(equals)) != QLatin1String("Exec"))
            continue;
        QStringList arguments;
        if (!parseDesktopExecValue(trimDesktopSpacing(line.mid(equals + 1)), &arguments) || arguments.isEmpty())
            return false;
        *commandLine = joinCommandLine(arguments);
        return true;
    }
    return false;
}

}  // namespace

// The handle regOpenKey returns; `autostart` selects which of the two lists regEnumValue reads.
struct RegistryKey
{
    bool autostart = false;
    QStringList entries;          // autostart: entry names, read at enumeration
    QList<StoredValue> values;    // store: the key's values when it was opened
};

QString autostartDirectory()
{
    return userConfigHome() + QStringLiteral("/autostart");
}

QString registryStorePath()
{
    return userConfigHome() + QStringLiteral("/pelux/registry.ini");
}

int regSetValue(RegistryRoot, const QByteArray& subKey, const QByteArray& valueName, quint32 type,
                const QByteArray& data)
{
    // Run values go to the autostart folder without the store lock. Other keys make the store's
    // folder 0700, take the lock, load, add or replace, and save.
    const QString keyPath = normalizedKeyPath(subKey);
    const QString name = QString::fromUtf8(valueName);
    if (isRunKey(keyPath))
        return writeAutostartEntry(name, type, data);
    // A key path is one line of the store file.
    if (keyPath.isEmpty() || keyPath.contains(QLatin1Char('\n')) || keyPath.contains(QLatin1Char('\r')))
        return kErrorInvalidParameter;

    const QString path = registryStorePath();
    if (const int error = makePath(QFileInfo(path).absolutePath(), 0700))
        return error;
    StoreLock lock(path);
    if (lock.error())
        return lock.error();
    Store store;
    const int loaded = loadStore(path, &store);
    // ENOENT means no store yet, so it starts empty; any other error, such as kErrorBadStore,
    // returns before the file is rewritten.
    if (loaded != 0 && loaded != ENOENT)
        return loaded;
    qsizetype keyIndex = findKey(store, keyPath);
    if (keyIndex < 0) {
        store.append(StoredKey{keyPath, {}});
        keyIndex = store.size() - 1;
    }
    StoredKey& key = store[keyIndex];
    const qsizetype valueIndex = findValue(key, name);
    if (valueIndex < 0)
        key.values.append(StoredValue{name, type, data});
    else
        key.values[valueIndex] = StoredValue{key.values.at(valueIndex).name, type, data};
    return saveStore(path, store);
}

int regDeleteValue(RegistryRoot, const QByteArray& subKey, const QByteArray& valueName)
{
    const QString keyPath = normalizedKeyPath(subKey);
    const QString name = QString::fromUtf8(valueName);
    if (isRunKey(keyPath)) {
        if (!isValidEntryName(name))
            return kErrorFileNotFound;   // no entry can have such a name
        // A missing entry gives the unlink's errno.
        if (::unlink(QFile::encodeName(entryPath(name)).constData()) != 0)
            return errno;
        return 0;
    }
    const QString path = registryStorePath();
    // Checked before taking the lock, so a delete on a missing store creates no lock file.
    if (!QFileInfo::exists(path))
        return kErrorFileNotFound;
    StoreLock lock(path);
    if (lock.error())
        return lock.error();
    Store store;
    if (const int error = loadStore(path, &store))
        return error;
    const qsizetype keyIndex = findKey(store, keyPath);
    if (keyIndex < 0)
        return kErrorFileNotFound;
    const qsizetype valueIndex = findValue(store.at(keyIndex), name);
    if (valueIndex < 0)
        return kErrorFileNotFound;
    // Removing a key's last value leaves its section in the file, empty.
    store[keyIndex].values.removeAt(valueIndex);
    return saveStore(path, store);
}

int regOpenKey(RegistryRoot, const QByteArray& subKey, RegKeyHandle* key)
{
    *key = nullptr;
    const QString keyPath = normalizedKeyPath(subKey);
    if (isRunKey(keyPath)) {
        const QString dirPath = autostartDirectory();
        // Opened only to get an errno (ENOENT, ENOTDIR and the like) when the folder is unusable,
        // before listing it.
        const int fd = ::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close(fd);
        // Broken links (QDir::System) are entries too: they cannot be read.
        const QFileInfoList files = QDir(dirPath).entryInfoList(
            {QStringLiteral("*.desktop")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        auto* handle = new RegistryKey;
        handle->autostart = true;
        for (const QFileInfo& file : files)
            handle->entries << file.fileName().chopped(int(qstrlen(".desktop")));
        *key = handle;
        return 0;
    }
    const QString path = registryStorePath();
    Store store;
    // Read without the store lock; the handle keeps a copy of the values, so later changes are not
    // seen through it.
    if (const int error = loadStore(path, &store))
        return error;
    const qsizetype keyIndex = findKey(store, keyPath);
    if (keyIndex < 0)
        return kErrorFileNotFound;
    auto* handle = new RegistryKey;
    handle->values = store.at(keyIndex).values;
    *key = handle;
    return 0;
}

int regEnumValue(RegKeyHandle key, quint32 index, QByteArray* name, quint32 nameCapacity, quint32* type,
                 QByteArray* data, quint32 dataCapacity)
{
    if (!key)
        return EBADF;
    StoredValue value;
    if (key->autostart) {
        if (index >= quint32(key->entries.size()))
            return kErrorNoMoreItems;
        value.name = key->entries.at(index);
        QByteArray content;
        // Entries are read at this call, so their content is the content at enumeration. An entry
        // without a usable Exec line keeps type kRegNone and empty data.
        if (readWholeFile(entryPath(value.name), &content) != 0) {
            *name = value.name.toUtf8();
            return kErrorUnreadableValue;
        }
        QString commandLine;
        if (entryCommandLine(content, &commandLine)) {
            value.type = kRegSz;
            value.data = commandLine.toUtf8() + QByteArray(1, '\0');
        }
    } else {
        if (index >= quint32(key->values.size()))
            return kErrorNoMoreItems;
        value = key->values.at(index);
    }
    const QByteArray nameBytes = value.name.toUtf8();
    // The name needs one extra byte for its NUL: "abc" needs a capacity of 4. String data already
    // carry their NUL in their size. On kErrorMoreData the outputs are left untouched.
    if (quint64(nameBytes.size()) + 1 > nameCapacity || quint64(value.data.size()) > dataCapacity)
        return kErrorMoreData;
    *name = nameBytes;
    *type = value.type;
    *data = value.data;
    return 0;
}

int regCloseKey(RegKeyHandle key)
{
    // Null gives EBADF; a handle must be closed once.
    if (!key)
        return EBADF;
    delete key;
    return 0;
}

}  // namespace os_layer
