#include "pelux_core/os_layer/named_event.h"

#include "pelux_core/os_layer/system_error.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace os_layer {

struct NamedEvent
{
    int lockFd = -1;
    int eventFd = -1;
};

namespace {

// Opens (creating when `create`) a file of the expected kind owned by this user and
// narrows it to 0600. Returns the descriptor or -1 with *error set.
int openPrivate(const QByteArray& path, int flags, bool create, mode_t expectedType, int* error)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    if ((info.st_mode & S_IFMT) != expectedType || info.st_uid != ::getuid()) {
        *error = EPERM;
        ::close(fd);
        return -1;
    }
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates the directory 0700, or takes an existing one when it is a directory of this
// user reached without a link, narrowing its mode to 0700 as the toolkit does for its
// own runtime folder. Returns 0 or an errno value.
int claimPrivateDirectory(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info;
    int result = 0;
    if (::fstat(fd, &info) != 0)
        result = errno;
    else if (info.st_uid != ::getuid())
        result = EPERM;
    else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        result = errno;
    ::close(fd);
    return result;
}

// The machine as one file name component, decided once per process: its id
// (/etc/machine-id), which stays while the machine runs and differs between two
// machines that share a home; its host name only where it has no id. A host name may
// change while the machine runs (a laptop that gets it from DHCP), and two starts on
// one machine would then look in two folders. Every byte but letters, digits and
// "-._~" is percent-encoded, so a name with a "/" stays in the folder; 64 bytes at most
// (the kernel's limit for a host name) give 192 characters.
QString machineNameForFileName()
{
    static const QString name = [] {
        QByteArray id;
        QFile file(QStringLiteral("/etc/machine-id"));
        if (file.open(QIODevice::ReadOnly))
            id = file.readLine(65).trimmed();
        if (id.isEmpty()) {
            struct utsname names;
            if (::uname(&names) == 0)
                id = names.nodename;
        }
        return QString::fromLatin1(id.left(64).toPercentEncoding());
    }();
    return name;
}

}  // namespace

QString runtimeDirectory(int* error)
{
    // In the home: every kind of session of the user names it alike (a login, `su -`,
    // `sudo -u`, ssh all set HOME), and no other user can create or remove a name there.
    // Not $XDG_RUNTIME_DIR, which is per login session, nor $TMPDIR (pam_tmpdir gives
    // each login session its own), nor the shared temporary folder, where another user
    // can take the name first. When this folder is unusable there is no second choice:
    // a start that went elsewhere would miss the starts that did not.
    const QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
        *error = ENOENT;
        return QString();
    }
    QString dir = QFile::decodeName(home);
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    dir += QStringLiteral("/.pelux-runtime-") + machineNameForFileName();
    if (const int dirError = claimPrivateDirectory(dir)) {
        *error = dirError;
        return QString();
    }
    return dir;
}

EventHandle createNamedEvent(const QString& name, int* lastError)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
        *lastError = EINVAL;
        return nullptr;
    }
    int error = 0;
    const QString dir = runtimeDirectory(&error);
    if (dir.isEmpty()) {
        *lastError = error;
        return nullptr;
    }
    const QByteArray eventPath = QFile::encodeName(dir + QLatin1Char('/') + name + QStringLiteral(".event"));
    const QByteArray lockPath = QFile::encodeName(dir + QLatin1Char('/') + name + QStringLiteral(".lock"));

    // The FIFO first: see the header for why the order matters.
    if (::mkfifo(eventPath.constData(), 0600) != 0 && errno != EEXIST) {
        *lastError = errno;
        return nullptr;
    }
    const int eventFd = openPrivate(eventPath, O_RDWR | O_NONBLOCK, false, S_IFIFO, &error);
    if (eventFd < 0) {
        *lastError = error;
        return nullptr;
    }
    const int lockFd = openPrivate(lockPath, O_RDWR, true, S_IFREG, &error);
    if (lockFd < 0) {
        ::close(eventFd);
        *lastError = error;
        return nullptr;
    }
    int locked;
    do {
        locked = ::flock(lockFd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);

    auto* event = new NamedEvent;
    event->eventFd = eventFd;
    if (locked == 0) {
        event->lockFd = lockFd;
        *lastError = 0;
        return event;
    }
    const int lockError = errno;
    ::close(lockFd);
    if (lockError == EWOULDBLOCK) {
        *lastError = kErrorAlreadyExists;
        return event;
    }
    ::close(eventFd);
    delete event;
    *lastError = lockError;
    return nullptr;
}

bool setNamedEvent(EventHandle event)
{
    if (!event || event->eventFd < 0) {
        errno = EBADF;
        return false;
    }
    const char signal = 1;
    for (;;) {
        if (::write(event->eventFd, &signal, 1) == 1)
            return true;
        if (errno == EINTR)
            continue;
        // A full pipe holds signals nobody has read yet: the event is set already.
        return errno == EAGAIN;
    }
}

bool closeNamedEvent(EventHandle event)
{
    if (!event)
        return true;
    bool ok = true;
    if (event->eventFd >= 0 && ::close(event->eventFd) != 0)
        ok = false;
    if (event->lockFd >= 0 && ::close(event->lockFd) != 0)
        ok = false;
    delete event;
    return ok;
}

EventNotifier::EventNotifier(EventHandle event, QObject* parent)
    : QObject(parent), m_event(event)
{
    if (!event || event->eventFd < 0)
        return;
    m_notifier = new QSocketNotifier(event->eventFd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &EventNotifier::onReadable);
}

EventNotifier::~EventNotifier() = default;

void EventNotifier::setEnabled(bool enabled)
{
    if (m_notifier)
        m_notifier->setEnabled(enabled);
}

void EventNotifier::onReadable()
{
    // Take every pending signal: one wake-up stands for all of them.
    bool signalled = false;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(m_event->eventFd, buffer, sizeof buffer);
        if (got > 0) {
            signalled = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    if (signalled)
        emit activated();
}

}  // namespace os_layer
