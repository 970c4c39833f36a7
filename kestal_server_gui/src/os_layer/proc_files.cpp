/*
 * Reads /proc without allocating: paths are built in stack buffers with hand-written number
 * formatting, files are opened close-on-exec and read with EINTR retries, and directories are
 * walked with getdents64 into a fixed buffer. Callers pass a function pointer and a context
 * pointer and return false from it to stop. Children are found through the per-thread children
 * files where the kernel keeps them, otherwise by matching the parent id in every process's stat.
 * The pidfd walk reads each descriptor's link and the Pid line of its fdinfo, and the marking
 * helpers build on it.
 */
#include "kestal_server_gui/os_layer/proc_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os_layer {

namespace {

// Appends `text` at `out`; returns the new end.
char* append(char* out, const char* text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

// "/proc/<process>/<leaf>", "/proc/self/<leaf>" for process 0, without printf, which may
// allocate.
void procPath(char* path, ProcessId process, const char* leaf)
{
    char* out = append(path, "/proc/");
    // Process 0 or below names this process as self; process 42 with leaf stat gives
    // /proc/42/stat.
    out = process > 0 ? appendNumber(out, process) : append(out, "self");
    *out++ = '/';
    out = append(out, leaf);
    *out = '\0';
}

int openReadOnly(const char* path, int flags = 0)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t readSome(int fd, char* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Calls `visit` with each number in a directory's entry names (pids, thread ids,
// descriptors) until it returns false; false when the directory could not be read.
template <typename Visit>
bool visitNumberedEntries(int directory, Visit visit)
{
    alignas(8) char entries[8192];
    for (;;) {
        // getdents64 fills the buffer with variable-length records; 0 marks the end, which counts
        // as success, and a negative result an error.
        const long got = ::syscall(SYS_getdents64, directory, entries, sizeof entries);
        if (got <= 0)
            return got == 0;
        for (long offset = 0; offset < got;) {
            // The kernel's dirent64 layout: inode, offset, record length, type, then the
            // NUL-terminated name; the length steps to the next record.
            struct Entry
            {
                unsigned long long inode;
                long long next;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Entry*>(entries + offset);
            offset += entry->length;
            const char* name = entry->name;
            long long number = 0;
            // Only names made wholly of digits count, so . and .. are skipped; a false from visit
            // stops the walk and still reports that the directory was read.
            if (parseNumber(&name, &number) && *name == '\0' && number >= 0 && !visit(ProcessId(number)))
                return true;
        }
    }
}

// The numbers in a file of blank-separated numbers (a thread's children), read a piece
// at a time. False once `visit` has returned false.
bool forEachNumberInFile(const char* path, bool (*visit)(ProcessId, void*), void* context)
{
    const int fd = openReadOnly(path);
    // A missing file, such as that of a thread that has ended, counts as nothing to visit, so the
    // caller goes on.
    if (fd < 0)
        return true;
    char buffer[1024];
    long long number = 0;
    bool inNumber = false;
    bool going = true;
    ssize_t got;
    // A number split across two reads is carried over: "12 3" read as "1" and then "2 3" still
    // gives 12, then 3.
    while (going && (got = readSome(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; going && i < got; ++i) {
            const char c = buffer[i];
            if (c >= '0' && c <= '9') {
                number = number * 10 + (c - '0');
                inNumber = true;
            } else if (inNumber) {
                going = visit(ProcessId(number), context);
                number = 0;
                inNumber = false;
            }
        }
    }
    // A last number with no separator after it is visited here.
    if (going && inNumber)
        going = visit(ProcessId(number), context);
    ::close(fd);
    return going;
}

}  // namespace

char* appendNumber(char* out, long long value)
{
    // The negation is done on the unsigned value, so the smallest long long is formatted without
    // overflow.
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    char digits[24];
    int count = 0;
    // Digits come out least significant first and are written back reversed; the do-while makes 0
    // give "0". For -305: '-', then 5, 0, 3 reversed to "305".
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

bool readProcFile(ProcessId process, const char* leaf, char* buffer, std::size_t size)
{
    char path[64];
    procPath(path, process, leaf);
    const int fd = openReadOnly(path);
    if (fd < 0)
        return false;
    // The files read here hold one record each, which /proc gives whole in one read: a
    // read that fills less than it asked for has come to the end.
    std::size_t filled = 0;
    ssize_t got = 0;
    // One byte of size is kept for the terminating NUL.
    while (filled < size - 1 && (got = readSome(fd, buffer + filled, size - 1 - filled)) > 0) {
        filled += std::size_t(got);
        // A short read ends the loop; only a read that fills the buffer exactly reads again.
        if (filled < size - 1)
            break;
    }
    // An empty file reports ENODATA, a failed read its own errno, taken before close can change
    // it.
    const int readError = got < 0 ? errno : ENODATA;
    ::close(fd);
    if (filled == 0) {
        errno = readError;
        return false;
    }
    buffer[filled] = '\0';
    return true;
}

bool parseNumber(const char** text, long long* value)
{
    const char* c = *text;
    const bool negative = *c == '-';
    if (negative)
        ++c;
    // A lone '-' or no digit is rejected, and text is left where it was.
    if (*c < '0' || *c > '9')
        return false;
    long long result = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        result = result * 10 + (*c - '0');
    *value = negative ? -result : result;
    *text = c;
    return true;
}

const char* statFieldsAfterName(const char* stat)
{
    // The last ')' is used because a command name may hold ')' or spaces itself; the fields start
    // two characters after it, and a missing or cut-off tail gives null.
    const char* end = std::strrchr(stat, ')');
    return end && end[1] == ' ' && end[2] ? end + 2 : nullptr;
}

bool forEachNumberedEntry(const char* folder, bool (*visit)(ProcessId, void*), void* context)
{
    const int fd = openReadOnly(folder, O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool read = visitNumberedEntries(fd, [&](ProcessId number) { return visit(number, context); });
    ::close(fd);
    return read;
}

void forEachProcess(bool (*visit)(ProcessId, void*), void* context)
{
    forEachNumberedEntry("/proc", visit, context);
}

void forEachChild(bool (*visit)(ProcessId, void*), void* context)
{
    // Parent 0 means this process; threads 0 reads every thread's list.
    forEachChildOf(0, visit, context, 0);
}

void forEachChildOf(ProcessId parent, bool (*visit)(ProcessId, void*), void* context, int threads)
{
    // Kernels built without the children lists have no such file for any thread.
    static const bool listsKept = ::access("/proc/thread-self/children", R_OK) == 0;
    if (listsKept) {
        char tasksPath[64];
        procPath(tasksPath, parent, "task");
        // The main thread's id equals the process id, so for process 42 this reads
        // /proc/42/task/42/children.
        if (threads == 1 && parent > 0) {
            // Its main thread's list alone, without listing its threads.
            char path[64];
            char* out = append(path, tasksPath);
            *out++ = '/';
            out = appendNumber(out, parent);
            append(out, "/children")[0] = '\0';
            forEachNumberInFile(path, visit, context);
            return;
        }
        const int tasks = openReadOnly(tasksPath, O_DIRECTORY);
        if (tasks < 0)
            return;
        // Each thread keeps its own list, so a child forked by any thread appears only in that
        // thread's file; the walk stops once a visit returns false.
        visitNumberedEntries(tasks, [&](ProcessId thread) {
            char path[64];
            char* out = append(path, tasksPath);
            *out++ = '/';
            out = appendNumber(out, thread);
            append(out, "/children")[0] = '\0';
            return forEachNumberInFile(path, visit, context);
        });
        ::close(tasks);
        return;
    }
    // The processes whose parent it is.
    struct Scan
    {
        long long parent;
        bool (*visit)(ProcessId, void*);
        void* context;
    } scan{parent > 0 ? parent : ::getpid(), visit, context};
    forEachProcess(
        [](ProcessId process, void* data) {
            const auto* scan = static_cast<const Scan*>(data);
            char stat[512];
            if (!readProcFile(process, "stat", stat, sizeof stat))
                return true;
            // "state ppid ..."
            const char* field = statFieldsAfterName(stat);
            // field points at the one-letter state; the parent id follows a single space.
            if (!field || field[1] != ' ')
                return true;
            field += 2;
            long long parent = 0;
            if (!parseNumber(&field, &parent) || parent != scan->parent)
                return true;
            return scan->visit(process, scan->context);
        },
        &scan);
}

bool forEachPidfdProcess(bool (*visit)(ProcessId, void*), void* context)
{
    const int descriptors = openReadOnly("/proc/self/fd", O_DIRECTORY);
    if (descriptors < 0)
        return false;
    bool told = true;
    visitNumberedEntries(descriptors, [&](ProcessId fd) {
        // Skips the descriptor opened for this very listing.
        if (fd == descriptors)
            return true;
        char path[64];
        procPath(path, 0, "fd/");
        // Builds /proc/self/fd/<fd> in place; readlink adds no terminator, so target starts zeroed
        // and keeps one byte spare.
        appendNumber(path + std::strlen(path), fd)[0] = '\0';
        char target[32] = {};
        const ssize_t length = ::readlink(path, target, sizeof target - 1);
        // "anon_inode:[pidfd]", or "pidfd:[<inode>]" where pidfds have a file system.
        if (length <= 0 || !std::strstr(target, "pidfd"))
            return true;
        char leaf[32];
        appendNumber(append(leaf, "fdinfo/"), fd)[0] = '\0';
        char info[1024];
        // The newline before "Pid:" matches the field only at the start of a line.
        const char* field = readProcFile(0, leaf, info, sizeof info) ? std::strstr(info, "\nPid:") : nullptr;
        if (!field) {
            if (::fcntl(int(fd), F_GETFD) >= 0)
                told = false;   // not closed meanwhile: it could not be read
            return told;
        }
        field += 5;
        while (*field == ' ' || *field == '\t')
            ++field;
        long long process = 0;
        if (parseNumber(&field, &process) && process > 0)
            return visit(ProcessId(process), context);
        return true;
    });
    ::close(descriptors);
    return told;
}

bool isWaitedForThroughAPidfd(ProcessId process)
{
    bool found = false;
    auto visit = [&](ProcessId waited) {
        found = waited == process;
        return !found;
    };
    // A walk that could not be trusted counts as waited for, as does a match.
    return !forEachPidfdProcess(visit) || found;
}

bool markWaitedForThroughAPidfd(const ProcessId* processes, int count, bool* waitedFor)
{
    // Marks every matching index, duplicates included, and never stops early; a false from the
    // walk is passed on, meaning the marks are incomplete.
    auto mark = [&](ProcessId waited) {
        for (int i = 0; i < count; ++i) {
            if (processes[i] == waited)
                waitedFor[i] = true;
        }
        return true;
    };
    return forEachPidfdProcess(mark);
}

}  // namespace os_layer
