// A program that faults on purpose under the execution monitor, with the panel's crash
// callback installed, so that the crash tests can check the report file it leaves and
// how it ends. argv[1] names the case; each fault line carries a "fault:" marker that
// the tests look up to know the line the call stack must name.
//
// Test-only switches (environment):
//   PELUX_CRASHER_DIALOG  "close": close the crash dialog as soon as it shows (default);
//                         "fault": fault again while it shows; "keep": leave it open;
//                         "late": close it once the report's deadline would have passed;
//                         "thread_fault", "worker_fault", "x_thread_fault": leave it open
//                         and fault on a thread without a monitor, on a monitored worker
//                         or on Qt's X event reader.
//   PELUX_CRASHER_SPIN    main_and_unmonitored: how long the other thread waits.
#include "error_report/crash_report_dialog.h"
#include "execution_monitor/execution_monitor.h"
#include "execution_monitor/impl/dbg_help_api.h"
#include "pelux_core/logger/application_logger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#define CRASHER_FUNCTION __attribute__((noinline, no_sanitize("address", "undefined")))

namespace crasher {

CRASHER_FUNCTION void nullWrite()
{
    volatile int* volatile target = nullptr;
    *target = 1;   // fault: null_write
}

CRASHER_FUNCTION void unmappedRead()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    // The next one-page mapping, of any thread, goes into the hole the munmap leaves:
    // when one came before the read, the read finds memory, and a new hole is tried.
    for (;;) {
        void* mapping = ::mmap(nullptr, size_t(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ::munmap(mapping, size_t(page));
        volatile int* volatile source = static_cast<int*>(mapping);
        (void)*source;   // fault: unmapped_read
    }
}

CRASHER_FUNCTION int divideByZero(int dividend)
{
    // In assembly: the sanitizer would stop a C++ division by zero before the CPU faults.
    asm volatile("xorl %%ecx, %%ecx\n\tcltd\n\tidivl %%ecx" : "+a"(dividend) : : "ecx", "edx", "cc");   // fault: divide_by_zero
    return dividend;
}

CRASHER_FUNCTION void illegalInstruction()
{
    asm volatile("ud2");   // fault: illegal_instruction
}

CRASHER_FUNCTION void breakpoint()
{
    asm volatile("int3");   // fault: breakpoint
}

// With the alignment-check flag set, a misaligned load faults on x86-64.
CRASHER_FUNCTION int misalignedRead()
{
    alignas(8) static char buffer[16] = {};
    int value = 0;
    // The line tables give the whole statement its first line.
    asm volatile("pushfq\n\torq $0x40000, (%%rsp)\n\tpopfq\n\t"   // fault: misaligned
                 "movl (%1), %0\n\t"
                 "pushfq\n\tandq $~0x40000, (%%rsp)\n\tpopfq"
                 : "=r"(value) : "r"(buffer + 1) : "memory", "cc");
    return value;
}

// The depth limit is never reached; it only tells the compiler the recursion ends.
CRASHER_FUNCTION int recurse(int depth)
{
    volatile char pad[1024];
    pad[depth % 1024] = char(depth);
    if (depth == 1 << 30)
        return 0;
    return recurse(depth + 1) + pad[0];   // fault: stack_overflow
}

}  // namespace crasher

namespace {

void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void fault(const QByteArray& kind)
{
    if (kind == "unmapped_read")
        crasher::unmappedRead();
    else if (kind == "divide_by_zero")
        crasher::divideByZero(7);
    else if (kind == "illegal_instruction")
        crasher::illegalInstruction();
    else if (kind == "breakpoint")
        crasher::breakpoint();
    else if (kind == "misaligned") {
        crasher::misalignedRead();
        say("no alignment fault");
        ::_exit(77);
    } else if (kind == "stack_overflow")
        crasher::recurse(0);
    else
        crasher::nullWrite();
}

// Longer than the report's deadline of 10 s.
constexpr int kLateCloseMs = 12000;

std::unique_ptr<QThread> monitoredThread(const char* name, const std::function<void()>& work)
{
    std::unique_ptr<QThread> thread(QThread::create([work] { ExecutionMonitor::execute(work); }));
    thread->setObjectName(QString::fromLatin1(name));
    return thread;
}

void faultOnSignal(int)
{
    crasher::nullWrite();
}

// The thread whose name (as the system shows it) is `name`; 0 when there is none.
pid_t threadNamed(const QByteArray& name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return pid_t(task.toInt());
    }
    return 0;
}

// A real fault on Qt's thread that reads the X connection: a signal whose handler faults.
void faultOnTheXEventThread()
{
    const pid_t thread = threadNamed("QXcbEventQueue");
    if (thread == 0) {
        say("no X event thread");
        ::_exit(78);
    }
    std::signal(SIGUSR1, &faultOnSignal);
    ::syscall(SYS_tgkill, ::getpid(), thread, SIGUSR1);
}

// Closes (or faults in) the crash dialog once it shows, so that the child ends.
void watchForTheDialog()
{
    static const QByteArray mode = qEnvironmentVariableIsSet("PELUX_CRASHER_DIALOG")
        ? qgetenv("PELUX_CRASHER_DIALOG") : QByteArray("close");
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dynamic_cast<CrashReportDialog*>(dialog))
            return;
        std::printf("dialog shown: %s\n", dialog->windowTitle().toUtf8().constData());
        std::fflush(stdout);
        if (mode == "fault") {
            crasher::nullWrite();
        } else if (mode == "thread_fault") {
            timer->stop();
            std::thread([] { crasher::nullWrite(); }).detach();
        } else if (mode == "worker_fault") {
            timer->stop();
            static auto worker = monitoredThread("Late Worker", [] { crasher::nullWrite(); });
            worker->start();
        } else if (mode == "x_thread_fault") {
            timer->stop();
            faultOnTheXEventThread();
        } else if (mode == "close") {
            dialog->close();
        } else if (mode == "late") {
            timer->stop();
            QTimer::singleShot(kLateCloseMs, dialog, [dialog] {
                say("closing after the deadline");
                dialog->close();
            });
        }
    });
    timer->start(20);
}

void onPreviousSegv(int)
{
    static const char text[] = "previous disposition\n";
    ssize_t ignored = ::write(STDOUT_FILENO, text, sizeof text - 1);
    (void)ignored;
    ::_exit(42);
}

// A handler of the program's own that makes the faulting page writable and returns.
void onRecoverableSegv(int, siginfo_t* info, void*)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(uintptr_t(info->si_addr) & ~(page - 1));
    if (::mprotect(start, size_t(page), PROT_READ | PROT_WRITE) != 0)
        ::_exit(43);
}

sigjmp_buf g_recovery;

// A handler of the program's own that recovers by jumping out, never returning.
void onJumpingSegv(int)
{
    ::siglongjmp(g_recovery, 1);
}

// Whether the process limit leaves room for another thread.
void probeThreads()
{
    try {
        std::thread([] {}).join();
        say("a thread to spare");
    } catch (const std::system_error&) {
        say("no thread to spare");
    }
}

// The cases that run on the application's event loop.
void runCase(const QByteArray& name)
{
    if (name == "worker_thread") {
        static auto worker = monitoredThread("Worker Thread", [] { fault("null_write"); });
        worker->start();
    } else if (name == "unmonitored_thread" || name == "unmonitored_default") {
        std::thread([] { crasher::nullWrite(); }).detach();
    } else if (name == "two_threads") {
        static std::atomic<int> ready{0};
        static auto first = monitoredThread("First Worker", [] {
            ++ready;
            while (ready.load() < 2) {
            }
            crasher::nullWrite();
        });
        static auto second = monitoredThread("Second Worker", [] {
            ++ready;
            while (ready.load() < 2) {
            }
            crasher::nullWrite();
        });
        first->start();
        second->start();
    } else if (name == "main_and_unmonitored") {
        // Both threads fault as close together as they can, the other one after
        // PELUX_CRASHER_SPIN turns of a busy loop.
        static std::atomic<int> ready{0};
        std::thread([] {
            const long spin = qEnvironmentVariable("PELUX_CRASHER_SPIN").toLong();
            ++ready;
            while (ready.load() < 2) {
            }
            for (long turn = 0; turn < spin; ++turn)
                asm volatile("" ::: "memory");
            crasher::nullWrite();
        }).detach();
        ++ready;
        while (ready.load() < 2) {
        }
        crasher::nullWrite();
    } else if (name == "unmonitored_during_report") {
        // The other thread faults once the report has begun, while it is being written.
        const QString reports = ApplicationLogger::global()->crashReportsDir().absolutePath();
        std::thread([reports] {
            while (QDir(reports).isEmpty(QDir::Files))
                QThread::usleep(200);
            say("second fault");
            crasher::nullWrite();
        }).detach();
        crasher::nullWrite();
    } else if (name == "recovered_fault") {
        // A fault that the program's own handler recovers from, on a thread without a
        // monitor, then one on the main thread.
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        void* mapping = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::thread([mapping] { *static_cast<volatile int*>(mapping) = 1; }).join();
        say("recovered");
        crasher::nullWrite();
    } else if (name == "jump_recovered_fault") {
        std::thread([] {
            if (sigsetjmp(g_recovery, 1) == 0)
                crasher::nullWrite();
        }).join();
        say("recovered by a jump");
        crasher::nullWrite();
    } else if (name == "logger_locked") {
        // Another thread holds the logger's lock for good, in an observer of its own.
        static std::atomic<bool> holding{false};
        QObject::connect(ApplicationLogger::global(), &ApplicationLogger::logEvent, [](const LogEvent& event) {
            if (event.message() == QLatin1String("hold the logger")) {
                holding = true;
                for (;;)
                    ::pause();
            }
        });
        std::thread([] { qInfo("hold the logger"); }).detach();
        while (!holding.load())
            QThread::msleep(1);
        crasher::nullWrite();
    } else if (name == "observer_fault") {
        QObject::connect(ApplicationLogger::global(), &ApplicationLogger::logEvent, [](const LogEvent& event) {
            if (event.message() == QLatin1String("fault in an observer"))
                crasher::nullWrite();
        });
        qInfo("fault in an observer");
    } else {
        fault(name);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray name = argc > 1 ? QByteArray(argv[1]) : QByteArray("null_write");
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1.25031316"));
    if (name == "unmonitored_thread")
        std::signal(SIGSEGV, &onPreviousSegv);
    if (name == "jump_recovered_fault")
        std::signal(SIGSEGV, &onJumpingSegv);
    if (name == "thread_limit")
        probeThreads();
    if (name == "recovered_fault") {
        struct sigaction recover = {};
        recover.sa_sigaction = &onRecoverableSegv;
        recover.sa_flags = SA_SIGINFO;
        sigemptyset(&recover.sa_mask);
        ::sigaction(SIGSEGV, &recover, nullptr);
    }
    if (name == "no_unwinder")
        execution_monitor_impl::DbgHelpApi::setLibraryNamesForTest("libpelux-no-such-unwinder.so.8",
                                                                   "libdw.so.1");
    ApplicationLogger::global();
    if (name != "no_callback")
        ExecutionMonitor::setCrashCallback([](const QString& text) { CrashReportDialog::showCrashReport(text); });

    if (name == "before_app")
        return ExecutionMonitor::execute([] { crasher::nullWrite(); });
    // At once, while the stack walker's libraries may still be loading.
    if (name == "library_fault_at_start")
        return ExecutionMonitor::execute([] { ::dlopen(PELUX_CRASHER_LIBRARY_PATH, RTLD_NOW); });
    if (name == "after_app") {
        {
            QApplication app(argc, argv);
        }
        return ExecutionMonitor::execute([] { crasher::nullWrite(); });
    }

    QApplication app(argc, argv);
    watchForTheDialog();
    return ExecutionMonitor::execute([&] {
        const bool plain = name == "no_unwinder" || name == "no_callback" || name == "thread_limit";
        QTimer::singleShot(0, [name, plain] { runCase(plain ? QByteArray("null_write") : name); });
        app.exec();
    });
}
