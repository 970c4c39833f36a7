// A stand-in for the Kestal server: it takes the server's command line and behaves as
// the environment tells it, so that the panel can be tried and tested without the real
// server. The real server is a separate program.
//
//   kestal_server_app --listen <host>:<port> --storage-dir <dir> [other options...]
//
// The host may be an IPv6 address: host and port are split at the last ':'. Without
// any of the variables below it writes a log line now and then until it is ended.
// Each record also says which signals it was started with ignored ("ignored", from
// SigIgn of /proc/self/status) and which other stand-ins ran outside its process
// group at that moment ("others": process ids), so a test can tell what a second
// server met.
//
//   KESTAL_STAND_IN_RECORD=<file>      appends one JSON line per start: pid, working
//                                      directory, arguments, host, port, storage dir, the
//                                      open descriptors and when the program started
//                                      ("started": CLOCK_MONOTONIC in ms, taken first)
//   KESTAL_STAND_IN_OUTPUT=<pieces>    writes pieces separated by '|', each "1:" (stdout)
//                                      or "2:" (stderr) and percent-encoded bytes, with
//                                      KESTAL_STAND_IN_PIECE_DELAY_MS (50) between pieces
//   KESTAL_STAND_IN_FLOOD_BYTES=<n>    writes whole log lines, n bytes or just under, to
//                                      stdout as fast as it can
//   KESTAL_STAND_IN_LONG_LINE_BYTES=<n> writes lines of n bytes to stdout as fast as it
//   KESTAL_STAND_IN_LONG_LINES=<k>     can, k of them (1), each followed by
//   KESTAL_STAND_IN_LONG_LINE_END=<e>  these percent-encoded bytes (none: no line end),
//   KESTAL_STAND_IN_LONG_LINE_FILL=<f> each made of these percent-encoded bytes over and
//                                      over, from the start of each line ('a')
//   KESTAL_STAND_IN_TICK_MS=<ms>       the interval of the periodic lines (1000; 0: none)
//   KESTAL_STAND_IN_EXIT_AFTER_MS=<ms> ends that long after its output, with
//   KESTAL_STAND_IN_EXIT_CODE=<code>   this exit code (0), or, when
//   KESTAL_STAND_IN_DIE_SIGNAL=<n>     is set, by that signal
//   KESTAL_STAND_IN_IGNORE_SIGTERM=1   says so on stdout at each SIGTERM and goes on (else
//                                      SIGTERM ends it with code 0)
//   KESTAL_STAND_IN_TERM_LOG=<file>    appends "<pid> SIGTERM" to the file at each SIGTERM,
//                                      and "<pid> ENDED" when it ends on one
//   KESTAL_STAND_IN_TERM_DELAY_MS=<ms> takes that long to end after SIGTERM (0), as a
//                                      server that flushes its storage does
//   KESTAL_STAND_IN_FORK_WORKER=1      forks a worker in its process group, which records
//                                      itself, writes nothing and runs until it is ended
//                                      (SIGTERM as above)
//   KESTAL_STAND_IN_WORKERS=<n>        forks n such workers (FORK_WORKER=1 is one), of which
//   KESTAL_STAND_IN_STUBBORN_WORKERS=<k> the last k ignore SIGTERM; the others handle it
//                                      as the server does, or, with
//   KESTAL_STAND_IN_WORKERS_END_ON_SIGTERM=1, end on it (TERM_LOG as below) whatever the
//                                      server does
//   KESTAL_STAND_IN_HAND_OFF_MS=<ms>   a worker that gets SIGTERM forks a flusher, which
//                                      ignores SIGTERM, records itself and runs that long,
//                                      and ends at once, as a server that hands its last
//                                      writes to a child does
//   KESTAL_STAND_IN_WORKER_THREAD=1    the worker's main thread ends at once, another
//                                      thread of it goes on
//   KESTAL_STAND_IN_DETACH=<how>       each worker leaves the process group before it
//                                      records itself: "setsid" (a session of its own),
//                                      "setpgid" (a group of its own), "daemon" (fork,
//                                      setsid, fork again; the middle one ends and the
//                                      grandchild is the worker) or "daemon-group" (the
//                                      same, and the grandchild then leads a group of its
//                                      own, which its children join)
//   KESTAL_STAND_IN_WORKER_CHILDREN=<n> each worker, once it has left the group, forks n
//                                      children that stay in its group, record themselves
//                                      and end on SIGTERM (TERM_LOG as above), whatever
//                                      the worker does with it
//   KESTAL_STAND_IN_REFORK=1           each worker, once it has recorded itself (and forked
//                                      its children), forks its successor and ends, over
//                                      and over as fast as it can, as a daemon that
//                                      re-forks itself does; each generation handles
//                                      SIGTERM as the worker did
//   KESTAL_STAND_IN_ORPHANS=<n>        makes n short-lived orphans, one after another: a
//                                      child forks a grandchild and ends; the grandchild
//                                      records itself and ends
//   KESTAL_STAND_IN_ORPHANS_PER_SECOND=<n> from then on makes that many orphans a second
//                                      for as long as it runs, and nothing else (no
//                                      periodic lines, no exit): a child forks a grandchild
//                                      and ends; the grandchild runs 10 ms, writes nothing
//                                      and ends, or ends on SIGTERM as the server does
//   KESTAL_STAND_IN_STOP_SELF=1        stops itself (SIGSTOP) once it has recorded itself
//                                      and forked its workers, as a debugger or a terminal
//                                      read from the background would stop it
//   KESTAL_STAND_IN_WRAPPER=1          runs as a shell wrapper that does not exec: /bin/sh
//                                      starts the stand-in (without this variable) as its
//                                      child and waits for it
//   KESTAL_STAND_IN_START_DELAY_MS=<ms> waits that long right after it starts, before it
//                                      records itself, sets its signal handlers, opens
//                                      anything or writes a line: a server slower to
//                                      start than the test that drives it

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

long long number(const char* name, long long fallback)
{
    const char* value = variable(name);
    if (!value)
        return fallback;
    char* end = nullptr;
    const long long parsed = std::strtoll(value, &end, 10);
    return end && *end == '\0' ? parsed : fallback;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            std::_Exit(3);  // the reader is gone
        }
        data += written;
        size -= size_t(written);
    }
}

void writeAll(int fd, const std::string& text)
{
    writeAll(fd, text.data(), text.size());
}

void sleepMs(long long ms)
{
    if (ms <= 0)
        return;
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string logTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000L);
    return text;
}

std::string logLine(const char* level, const std::string& message)
{
    return logTime() + " " + level + " Server::run:1 - " + message + "\r\n";
}

std::string jsonString(const std::string& text)
{
    std::string json = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                json += escape;
            } else {
                json += char(c);
            }
        }
    }
    return json + "\"";
}

std::vector<int> openDescriptors()
{
    std::vector<int> descriptors;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return descriptors;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            descriptors.push_back(fd);
    }
    ::closedir(dir);
    return descriptors;
}

// The signals ignored and those blocked when the program started, before it set any
// of its own.
std::string g_ignoredAtStart;
std::string g_blockedAtStart;
// When this program started, before any start delay: a test times the server's start
// from here, not from when it saw the record.
long long g_startedMs = 0;

long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// A field of /proc/self/status such as "SigIgn" (a mask in hexadecimal).
std::string statusField(const char* name)
{
    char status[8192] = {};
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t got = ::read(fd, status, sizeof status - 1);
    ::close(fd);
    const std::string key = std::string("\n") + name + ":";
    const char* field = got > 0 ? std::strstr(status, key.c_str()) : nullptr;
    if (!field)
        return {};
    field += key.size();
    while (*field == '\t' || *field == ' ')
        ++field;
    return std::string(field, std::strcspn(field, "\n"));
}

// Running stand-ins, other than those of this process group, that have not ended.
std::vector<long> otherStandIns()
{
    std::vector<long> others;
    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return others;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return others;
    const pid_t group = ::getpgrp();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || ::getpgid(pid_t(pid)) == group)
            continue;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/%ld/exe", pid);
        char exe[PATH_MAX] = {};
        if (::readlink(link, exe, sizeof exe - 1) <= 0 || std::strcmp(exe, self) != 0)
            continue;
        char statPath[64];
        std::snprintf(statPath, sizeof statPath, "/proc/%ld/stat", pid);
        char stat[512] = {};
        const int fd = ::open(statPath, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        const char* state = got > 0 ? std::strrchr(stat, ')') : nullptr;
        if (state && state[1] == ' ' && state[2] != 'Z' && state[2] != 'X')
            others.push_back(pid);
    }
    ::closedir(proc);
    return others;
}

struct Options
{
    std::vector<std::string> arguments;
    std::string host;
    long port = 0;
    std::string storageDir;
};

bool parse(int argc, char** argv, Options* options)
{
    bool listen = false;
    bool storage = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        options->arguments.push_back(argument);
        if ((argument == "--listen" || argument == "--storage-dir") && i + 1 < argc) {
            const std::string value = argv[++i];
            options->arguments.push_back(value);
            if (argument == "--storage-dir") {
                options->storageDir = value;
                storage = true;
                continue;
            }
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0)
                return false;
            options->host = value.substr(0, colon);
            char* end = nullptr;
            options->port = std::strtol(value.c_str() + colon + 1, &end, 10);
            if (colon + 1 == value.size() || *end != '\0' || options->port < 1 || options->port > 65535)
                return false;
            listen = true;
        }
    }
    return listen && storage;
}

void record(const Options& options)
{
    const char* path = variable("KESTAL_STAND_IN_RECORD");
    if (!path)
        return;
    char cwd[PATH_MAX] = {};
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    std::string line = "{\"pid\":" + std::to_string(::getpid()) + ",\"pgid\":" + std::to_string(::getpgrp())
        + ",\"cwd\":" + jsonString(cwd) + ",\"arguments\":[";
    for (size_t i = 0; i < options.arguments.size(); ++i) {
        if (i)
            line += ',';
        line += jsonString(options.arguments[i]);
    }
    line += "],\"host\":" + jsonString(options.host) + ",\"port\":" + std::to_string(options.port)
        + ",\"storageDir\":" + jsonString(options.storageDir) + ",\"descriptors\":[";
    const std::vector<int> descriptors = openDescriptors();
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (i)
            line += ',';
        line += std::to_string(descriptors[i]);
    }
    line += "],\"ignored\":" + jsonString(g_ignoredAtStart) + ",\"blocked\":" + jsonString(g_blockedAtStart)
        + ",\"started\":" + std::to_string(g_startedMs)
        + ",\"others\":[";
    const std::vector<long> others = otherStandIns();
    for (size_t i = 0; i < others.size(); ++i) {
        if (i)
            line += ',';
        line += std::to_string(others[i]);
    }
    line += "]}\n";
    // The record is the test's bookkeeping, not the server's own writing: a test that
    // gives the panel, and so its server, a small file size limit gives a soft one, and
    // the record is written under the hard one, whatever the paths in it make its size.
    rlimit fileSize{};
    bool raised = false;
    if (::getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != fileSize.rlim_max) {
        const rlimit hard{fileSize.rlim_max, fileSize.rlim_max};
        raised = ::setrlimit(RLIMIT_FSIZE, &hard) == 0;
    }
    // One append of one line: readers never see half a record.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, line);
        ::close(fd);
    }
    if (raised)
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

void writePieces()
{
    const char* output = variable("KESTAL_STAND_IN_OUTPUT");
    if (!output)
        return;
    const long long delay = number("KESTAL_STAND_IN_PIECE_DELAY_MS", 50);
    const std::string pieces = output;
    size_t from = 0;
    bool first = true;
    while (from <= pieces.size()) {
        size_t bar = pieces.find('|', from);
        if (bar == std::string::npos)
            bar = pieces.size();
        const std::string piece = pieces.substr(from, bar - from);
        from = bar + 1;
        if (piece.size() < 2 || piece[1] != ':' || (piece[0] != '1' && piece[0] != '2'))
            continue;
        if (!first)
            sleepMs(delay);
        first = false;
        writeAll(piece[0] == '1' ? STDOUT_FILENO : STDERR_FILENO, percentDecoded(piece.substr(2)));
    }
}

// Log lines, numbered, of several levels, written in large blocks: as fast as the pipe
// takes them.
void flood(long long bytes)
{
    static const char* const levels[] = {"INFO", "DEBUG", "WARNING", "INFO", "CRITICAL"};
    std::string block;
    block.reserve(1 << 20);
    long long line = 0;
    bool full = false;
    while (!full) {
        block.clear();
        while (block.size() < (1u << 20) - 200) {
            char text[200];
            const int length = std::snprintf(text, sizeof text,
                                             "12:00:00:000 %s FloodWriter::run:7 - flood line %010lld "
                                             "the quick brown fox jumps over the lazy dog\r\n",
                                             levels[line % 5], line);
            if ((long long)(block.size()) + length > bytes) {
                full = true;
                break;
            }
            block.append(text, size_t(length));
            ++line;
        }
        writeAll(STDOUT_FILENO, block.data(), block.size());
        bytes -= (long long)block.size();
    }
}

void logTerminate(std::string_view word = " SIGTERM\n")
{
    const char* path = variable("KESTAL_STAND_IN_TERM_LOG");
    if (!path)
        return;
    // Only what a signal handler may call: one append of one line.
    char line[32];
    int length = 0;
    char digits[16];
    int count = 0;
    for (long pid = long(::getpid()); pid > 0 && count < 15; pid /= 10)
        digits[count++] = char('0' + pid % 10);
    while (count > 0)
        line[length++] = digits[--count];
    for (const char c : word)
        line[length++] = c;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, line, size_t(length)) < 0) {
        // Nothing to tell anyone.
    }
    ::close(fd);
}

// Lines far longer than any log line, with the same speed as the flood: the reader
// gets them in pieces of the pipe's size.
void longLines(long long bytes)
{
    const long long count = number("KESTAL_STAND_IN_LONG_LINES", 1);
    const char* end = variable("KESTAL_STAND_IN_LONG_LINE_END");
    const std::string lineEnd = end ? percentDecoded(end) : std::string();
    const char* fillVariable = variable("KESTAL_STAND_IN_LONG_LINE_FILL");
    const std::string fill = fillVariable ? percentDecoded(fillVariable) : std::string("a");
    // Whole repeats of the fill, so that every block goes on where the last one ended.
    std::string block;
    for (size_t repeats = std::max<size_t>(1, (size_t(1) << 20) / fill.size()); repeats > 0; --repeats)
        block += fill;
    for (long long line = 0; line < count; ++line) {
        for (long long left = bytes; left > 0; left -= (long long)block.size())
            writeAll(STDOUT_FILENO, block.data(), size_t(std::min<long long>(left, (long long)block.size())));
        writeAll(STDOUT_FILENO, lineEnd);
    }
}

void onIgnoredTerminate(int)
{
    logTerminate();
    static const char text[] = "Ignoring SIGTERM.\r\n";
    if (::write(STDOUT_FILENO, text, sizeof text - 1) < 0) {
        // Nothing to tell anyone.
    }
}

long long g_terminateDelayMs = 0;

void onTerminate(int)
{
    logTerminate();
    static const char text[] = "Stopping on request.\r\n";
    if (::write(STDOUT_FILENO, text, sizeof text - 1) < 0) {
        // Nothing to tell anyone.
    }
    sleepMs(g_terminateDelayMs);
    logTerminate(" ENDED\n");
    ::_exit(0);
}

}  // namespace

// What a shell wrapper without exec does: the shell stays as this process and runs the
// real program as its child.
void runAsWrapper(char** argv)
{
    ::unsetenv("KESTAL_STAND_IN_WRAPPER");
    std::vector<char*> arguments{const_cast<char*>("sh"), const_cast<char*>("-c"),
                                 const_cast<char*>("\"$0\" \"$@\"; exit $?"), const_cast<char*>("/proc/self/exe")};
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
        arguments[3] = self;
    for (char** argument = argv + 1; *argument; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    ::execv("/bin/sh", arguments.data());
    std::_Exit(127);
}

void* workerThread(void*)
{
    for (;;)
        sleepMs(1000);
    return nullptr;
}

const Options* g_options = nullptr;
long long g_handOffMs = 0;

// A worker's SIGTERM with a hand-off: the flusher goes on after the worker has ended.
// The worker only sleeps when the signal comes, so its child may do what it likes.
void onHandOffTerminate(int)
{
    logTerminate();
    if (::fork() == 0) {
        ::signal(SIGTERM, SIG_IGN);
        record(*g_options);
        sleepMs(g_handOffMs);
        ::_exit(0);
    }
    ::_exit(0);
}

// Leaves the process group as KESTAL_STAND_IN_DETACH says; in the daemon's way this
// process ends and its grandchild goes on.
void detach()
{
    const char* how = variable("KESTAL_STAND_IN_DETACH");
    if (!how)
        return;
    if (std::strcmp(how, "setpgid") == 0) {
        ::setpgid(0, 0);
    } else if (std::strcmp(how, "setsid") == 0) {
        ::setsid();
    } else if (std::strcmp(how, "daemon") == 0 || std::strcmp(how, "daemon-group") == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        if (std::strcmp(how, "daemon-group") == 0)
            ::setpgid(0, 0);
    }
}

// Whether the worker's middle process ends at once and leaves its child the worker.
bool detachesAsADaemon()
{
    const char* how = variable("KESTAL_STAND_IN_DETACH");
    return how && (std::strcmp(how, "daemon") == 0 || std::strcmp(how, "daemon-group") == 0);
}

// A child of a worker, in the worker's group: it ends on SIGTERM whatever the worker
// does with it.
void runWorkerChild(const Options& options)
{
    struct sigaction action{};
    action.sa_handler = &onTerminate;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    record(options);
    for (;;)
        sleepMs(1000);
}

void runWorker(const Options& options, bool stubborn)
{
    detach();
    struct sigaction action{};
    action.sa_handler = stubborn                                         ? &onIgnoredTerminate
                        : g_handOffMs > 0                                ? &onHandOffTerminate
                        : variable("KESTAL_STAND_IN_WORKERS_END_ON_SIGTERM") ? &onTerminate
                                                                         : nullptr;
    if (action.sa_handler) {
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    record(options);
    for (long long child = number("KESTAL_STAND_IN_WORKER_CHILDREN", 0); child > 0; --child) {
        if (::fork() == 0)
            runWorkerChild(options);
    }
    if (variable("KESTAL_STAND_IN_REFORK")) {
        // The successor is the child: it goes round again, the parent ends.
        for (;;) {
            const pid_t successor = ::fork();
            if (successor > 0)
                ::_exit(0);
            if (successor < 0)
                sleepMs(1);   // no process to spare for a moment
        }
    }
    if (variable("KESTAL_STAND_IN_WORKER_THREAD")) {
        pthread_t thread;
        if (::pthread_create(&thread, nullptr, &workerThread, nullptr) == 0)
            ::pthread_exit(nullptr);
    }
    for (;;)
        sleepMs(1000);
}

int main(int argc, char** argv)
{
    g_startedMs = monotonicMs();
    if (variable("KESTAL_STAND_IN_WRAPPER"))
        runAsWrapper(argv);
    // The wrapper passes the delay on to the server it runs, which is the one that is slow.
    sleepMs(number("KESTAL_STAND_IN_START_DELAY_MS", 0));
    g_ignoredAtStart = statusField("SigIgn");
    g_blockedAtStart = statusField("SigBlk");
    g_terminateDelayMs = number("KESTAL_STAND_IN_TERM_DELAY_MS", 0);

    Options options;
    if (!parse(argc, argv, &options)) {
        writeAll(STDERR_FILENO, std::string("kestal_server_app: usage: kestal_server_app --listen <host>:<port> "
                                            "--storage-dir <dir> [options]\n"));
        return 2;
    }

    struct sigaction action{};
    action.sa_handler = variable("KESTAL_STAND_IN_IGNORE_SIGTERM") ? &onIgnoredTerminate : &onTerminate;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    // A pipe whose reader went away ends us through writeAll, not through a signal.
    signal(SIGPIPE, SIG_IGN);

    record(options);
    g_options = &options;
    g_handOffMs = number("KESTAL_STAND_IN_HAND_OFF_MS", 0);
    const long long workers = number("KESTAL_STAND_IN_WORKERS", variable("KESTAL_STAND_IN_FORK_WORKER") ? 1 : 0);
    const long long stubborn = number("KESTAL_STAND_IN_STUBBORN_WORKERS", 0);
    for (long long worker = 0; worker < workers; ++worker) {
        const pid_t child = ::fork();
        if (child == 0)
            runWorker(options, worker >= workers - stubborn);
        // The daemon's middle process ends at once.
        if (child > 0 && detachesAsADaemon())
            ::waitpid(child, nullptr, 0);
    }
    for (long long orphan = number("KESTAL_STAND_IN_ORPHANS", 0); orphan > 0; --orphan) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::fork() == 0) {
                record(options);
                ::_exit(0);
            }
            ::_exit(0);
        }
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    if (variable("KESTAL_STAND_IN_STOP_SELF"))
        ::raise(SIGSTOP);
    if (const long long perSecond = number("KESTAL_STAND_IN_ORPHANS_PER_SECOND", 0); perSecond > 0) {
        for (;;) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (::fork() == 0) {
                    sleepMs(10);
                    ::_exit(0);
                }
                ::_exit(0);
            }
            if (child > 0)
                ::waitpid(child, nullptr, 0);
            sleepMs(1000 / perSecond);
        }
    }

    const long long tick = number("KESTAL_STAND_IN_TICK_MS", 1000);
    if (tick > 0) {
        writeAll(STDOUT_FILENO, logLine("INFO", "Kestal server stand-in listening on " + options.host + ":"
                                                    + std::to_string(options.port) + ", storage "
                                                    + options.storageDir));
    }
    writePieces();
    const long long floodBytes = number("KESTAL_STAND_IN_FLOOD_BYTES", 0);
    if (floodBytes > 0)
        flood(floodBytes);
    const long long longLineBytes = number("KESTAL_STAND_IN_LONG_LINE_BYTES", 0);
    if (longLineBytes > 0)
        longLines(longLineBytes);

    const long long exitAfter = number("KESTAL_STAND_IN_EXIT_AFTER_MS", -1);
    long long waited = 0;
    for (long long count = 1;; ++count) {
        long long step = tick > 0 ? tick : 100;
        if (exitAfter >= 0 && waited + step > exitAfter)
            step = exitAfter - waited;
        sleepMs(step);
        waited += step;
        if (exitAfter >= 0 && waited >= exitAfter)
            break;
        if (tick > 0) {
            if (count % 5 == 0)
                writeAll(STDERR_FILENO, logLine("WARNING", "no client for " + std::to_string(count) + " ticks"));
            else
                writeAll(STDOUT_FILENO, logLine("DEBUG", "tick " + std::to_string(count)));
        }
    }
    if (const long long dieSignal = number("KESTAL_STAND_IN_DIE_SIGNAL", 0); dieSignal > 0) {
        std::signal(int(dieSignal), SIG_DFL);
        std::raise(int(dieSignal));
    }
    return int(number("KESTAL_STAND_IN_EXIT_CODE", 0));
}
