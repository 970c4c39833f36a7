/*
 * Tests the execution monitor: how execute reports the way a function ended, the per-thread
 * monitor records, the exception texts, the mapping of fault signals to exception codes, frame and
 * crash-report text, and stack walks. Scenarios declared with PELUX_SCENARIO run in a child
 * process started by runScenario, and their exit status carries the result, so process-wide
 * changes such as a crash deadline, a process limit or a fault never touch the test process
 * itself. Live walks all start in walkHere, so tests can look for its frame and count frames from
 * it. FixedWalker hands fixed frames to callStackText without walking.
 */
#include "execution_monitor/execution_monitor.h"
#include "execution_monitor/impl/dbg_help_api.h"
#include "execution_monitor/impl/execution_monitor_impl.h"
#include "execution_monitor/impl/execution_monitor_impl_win.h"
#include "execution_monitor/impl/stack_frame.h"
#include "execution_monitor/impl/stack_walker_impl_win.h"
#include "execution_monitor/os_layer/crash_deadline.h"
#include "execution_monitor/os_layer/fault_signals.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace execution_monitor_impl;

namespace {

// Frames for callStackText, without walking anything.
class FixedWalker final : public StackWalkerImpl
{
public:
    explicit FixedWalker(QList<StackFrame> frames) : m_frames(std::move(frames)) {}
    // Skipped frames count towards the maximum: walk(1, 2) takes mid(1, 1), one frame. qMax keeps
    // the length at zero when skipFrames exceeds maxFrames.
    QList<StackFrame> walk(int skipFrames, int maxFrames) override
    {
        return m_frames.mid(skipFrames, qMax(0, maxFrames - skipFrames));
    }

private:
    QList<StackFrame> m_frames;
};

// The function names of the frames, in walk order, for comparing walks and searching them.
QStringList functionsOf(const QList<StackFrame>& frames)
{
    QStringList names;
    for (const StackFrame& frame : frames)
        names << frame.function;
    return names;
}

// noinline keeps this function a frame of its own, so walks can find it by name and tests can
// count frames from it. The walker gets no context here, so it walks the calling thread as it
// stands.
__attribute__((noinline)) QList<StackFrame> walkHere(int skipFrames, int maxFrames)
{
    StackWalkerImplWin walker(nullptr);
    QList<StackFrame> frames = walker.walk(skipFrames, maxFrames);
    asm volatile("" ::: "memory");   // keeps this a frame of its own, not a tail call
    return frames;
}

// Whether a walk from here names this file's walkHere with its line.
bool walkNamesItsCaller()
{
    // Only the first frame naming walkHere decides the result; a walk with no such frame in its
    // 150 gives false.
    for (const StackFrame& frame : walkHere(0, 150)) {
        if (frame.function.contains(QLatin1String("walkHere")))
            return frame.file.endsWith(QLatin1String("tst_execution_monitor.cpp")) && frame.line > 0;
    }
    return false;
}

// The ids of this process's threads.
QSet<int> threadIds()
{
    QSet<int> ids;
    // Each directory under /proc/self/task is one thread, named by its thread id.
    for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(name.toInt());
    return ids;
}

// Does nothing: it only makes SIGUSR1 a handled signal, whose default action would otherwise end
// the process.
extern "C" void onStreamSignal(int)
{
}

// From now on, a handled signal to each of `threads` every `periodMs`, for as long as
// the process runs; or, with `rearm`, the crash deadline armed again at that pace.
void startSignalStream(const QSet<int>& threads, int periodMs, bool rearm)
{
    struct sigaction action = {};
    // sa_flags stays zero, so each delivery makes interrupted system calls fail with EINTR rather
    // than resume.
    action.sa_handler = &onStreamSignal;   // no SA_RESTART: every wait it meets is cut short
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
    const pid_t process = ::getpid();
    // The thread is detached and never leaves its loop; its captures are copies, so it does not
    // depend on the caller's set outliving the call.
    std::thread([threads, periodMs, rearm, process] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
            if (rearm)
                os_layer::armCrashDeadline();
            for (const int thread : threads)
                ::syscall(SYS_tgkill, process, thread, SIGUSR1);
        }
    }).detach();
}

// The exit status of a process that the crash deadline ended, in the scenarios below.
constexpr int kDeadlineStatus = 42;
// A scenario whose process outlived its deadline by far gives up with this.
constexpr int kDeadlineMissed = 3;

// Out of the sanitizers' sight: the fault must reach the monitor.
__attribute__((noinline, no_sanitize("address", "undefined"))) void writeThroughNull()
{
    // The volatile pointer keeps the compiler from seeing the null and dropping or rewriting the
    // store, so a real SIGSEGV happens.
    volatile int* volatile target = nullptr;
    *target = 1;
}

}  // namespace

// argv[1]: the deadline in ms; argv[2]: the stream's period in ms; argv[3]: "signals" (a
// handled signal to the deadline's thread each time) or "rearm" (the deadline armed
// again each time). The deadline ends the process with kDeadlineStatus.
PELUX_SCENARIO(deadlineUnderAStream)
{
    // Status 2 means the scenario could not be set up, which is distinct from the deadline's 42
    // and the give-up status 3.
    if (argc < 4)
        return 2;
    const int deadlineMs = QByteArray(argv[1]).toInt();
    const int periodMs = QByteArray(argv[2]).toInt();
    const bool rearm = QByteArray(argv[3]) == "rearm";
    const QSet<int> before = threadIds();
    if (!os_layer::startCrashDeadline(deadlineMs, kDeadlineStatus))
        return 2;
    // The thread that startCrashDeadline started is the only new one; anything other than exactly
    // one new thread means it cannot be told apart.
    const QSet<int> watcher = threadIds() - before;
    if (watcher.size() != 1)
        return 2;
    // With rearm the set is empty, so the stream only arms the deadline again and sends no
    // signals.
    startSignalStream(rearm ? QSet<int>() : watcher, periodMs, rearm);
    // The deadline's end is fixed by this arming; the test checks that neither the stream's
    // signals nor its re-arming moves it.
    os_layer::armCrashDeadline();
    // Twenty deadlines of sleep: with a 1000 ms deadline this is 20 s, far past the point where
    // the deadline should already have ended the process.
    std::this_thread::sleep_for(std::chrono::milliseconds(deadlineMs) * 20);
    // _exit flushes nothing, so buffered output is flushed here first.
    std::fflush(nullptr);
    ::_exit(kDeadlineMissed);
}

// A fault under the monitor whose report never gets built (the crash callback blocks),
// while a handled signal reaches the deadline's thread every `argv[1]` ms. The report's
// deadline ends the process with the crash status.
PELUX_SCENARIO(stuckReportUnderASignalStream)
{
    if (argc < 2)
        return 2;
    const int periodMs = QByteArray(argv[1]).toInt();
    // The callback never returns, so the report is never built and only the report's deadline can
    // end the process.
    ExecutionMonitor::setCrashCallback([](const QString&) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    const QSet<int> before = threadIds();
    // The thread set is taken again inside the monitored function, after execute has waited for
    // the libraries' loader, so the difference holds only the watcher.
    ExecutionMonitor::execute([&before, periodMs] {
        // The libraries' loader has been joined by now: what is new is the watcher.
        startSignalStream(threadIds() - before, periodMs, false);
        writeThroughNull();
    });
    // Reached only if execute returned, which the deadline should have prevented.
    return 2;
}

// The libraries begin to load on a thread of their own; walks on several threads at
// once, right after, wait for them and name their frames. Exit status: how many of the
// walks did not.
PELUX_SCENARIO(walksRightAfterTheLoadBegins)
{
    // Loading starts here, and the walks below run at once while it may still be under way.
    DbgHelpApi::loadAhead();
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // Four threads plus the calling thread make five walks, so the status runs from 0 to 5.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&failed] { failed += walkNamesItsCaller() ? 0 : 1; });
    failed += walkNamesItsCaller() ? 0 : 1;
    for (std::thread& thread : threads)
        thread.join();
    return failed.load();
}

// The monitored function starts only once the libraries loaded ahead are there, so that
// a fault in it finds them without waiting. Exit status 0 when it found them.
PELUX_SCENARIO(executeStartsOnceTheLibrariesAreLoaded)
{
    DbgHelpApi::loadAhead();
    bool found = false;
    // The check runs inside the monitored function, so it sees the libraries' state at the moment
    // the function starts.
    ExecutionMonitor::execute([&found] { found = DbgHelpApi::loaded() != nullptr; });
    return found ? 0 : 1;
}

// Run as a user held to one process: no thread can be started, so the libraries load on
// the calling thread, and asking again changes nothing. Exit status 0 when the walks
// named their caller.
PELUX_SCENARIO(loadAheadWithoutAThreadToSpare)
{
    // Ends without exit handlers: the sanitizer build's leak check needs a thread.
    const auto end = [](int status) {
        std::fflush(nullptr);
        ::_exit(status);
    };
    // With RLIMIT_NPROC at one, this user cannot create another process, and on Linux threads
    // count towards the same limit.
    const struct rlimit one = {1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0)
        end(2);
    try {
        // A probe: if a thread can still start here, the limit is not in force and the scenario
        // means nothing.
        std::thread([] {}).join();
        end(3);   // the limit did not hold
    } catch (const std::system_error&) {
    }
    // With no thread to load on, loadAhead has to load on this thread, so the libraries must be
    // there as soon as it returns.
    DbgHelpApi::loadAhead();
    if (!DbgHelpApi::loaded())
        end(4);
    // A second request must keep the same instance rather than load again.
    DbgHelpApi::loadAhead();
    if (DbgHelpApi::instance() != DbgHelpApi::loaded())
        end(5);
    end(walkNamesItsCaller() ? 0 : 1);
    // Not reached, since end calls _exit; the lambda is not declared noreturn, so the function
    // still needs a return.
    return 1;
}

class ExecutionMonitorTest : public QObject
{
    Q_OBJECT

private slots:
    // kind 3 leaves the std::function empty, and calling an empty std::function throws
    // bad_function_call. Anything thrown gives result 1 and exactly one critical message; a normal
    // return gives 0 and no message.
    void executeReportsHowTheFunctionEnded_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("returns") << 0 << 0 << QString();
        QTest::newRow("throws a std::exception") << 1 << 1 << "std::exception:  x";
        QTest::newRow("throws an int") << 2 << 1 << "Unexpected exception";
        QTest::newRow("empty function") << 3 << 1 << "std::exception:  bad_function_call";
    }
    void executeReportsHowTheFunctionEnded()
    {
        QFETCH(int, kind);
        QFETCH(int, result);
        QFETCH(QString, message);
        std::function<void()> function;
        if (kind == 0)
            function = [] {};
        else if (kind == 1)
            function = [] { throw std::runtime_error("x"); };
        else if (kind == 2)
            function = [] { throw 7; };
        // Collects the Qt messages logged while it is alive, so the test can check what execute
        // logged.
        pelux_test::MessageCapture capture;
        QCOMPARE(ExecutionMonitor::execute(function), result);
        if (message.isEmpty()) {
            QCOMPARE(capture.count(), 0);
            return;
        }
        const QList<pelux_test::CapturedMessage> messages = capture.messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(int(messages.first().type), int(QtCriticalMsg));
        QCOMPARE(messages.first().text, message);
        QCOMPARE(messages.first().category, QStringLiteral("default"));
        // The message's context has to name execute as the function that logged it.
        QVERIFY2(messages.first().function.contains(QLatin1String("ExecutionMonitor::execute")),
                 qPrintable(messages.first().function));
    }

    // Two runs on one thread get the same monitor, and it is still the current monitor on that
    // thread after both runs have ended.
    void aThreadKeepsOneMonitor()
    {
        ExecutionMonitorImplWin* first = nullptr;
        ExecutionMonitorImplWin* second = nullptr;
        ExecutionMonitor::execute([&] { first = ExecutionMonitorImplWin::threadRecord()->monitor; });
        ExecutionMonitor::execute([&] { second = ExecutionMonitorImplWin::threadRecord()->monitor; });
        QVERIFY(first != nullptr);
        QCOMPARE(second, first);
        // Between runs the monitor stays in force on the thread.
        QCOMPARE(ExecutionMonitorImplWin::threadRecord()->monitor, first);
    }

    // A newly constructed monitor becomes the thread's current one, and destroying it restores the
    // one before, so monitors stack on each thread.
    void monitorsNestPerThread()
    {
        ExecutionMonitorImplWin::ThreadRecord* record = ExecutionMonitorImplWin::threadRecord();
        ExecutionMonitorImplWin* before = record->monitor;
        {
            ExecutionMonitorImplWin inner;
            QCOMPARE(record->monitor, &inner);
        }
        QCOMPARE(record->monitor, before);
    }

    // The record seen on the worker is not the main thread's own; once the worker ends, only its
    // address is compared, never dereferenced.
    void aThreadThatEndsTakesItsMonitorAlong()
    {
        ExecutionMonitorImplWin::ThreadRecord* seen = nullptr;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            ExecutionMonitor::execute([&] { seen = ExecutionMonitorImplWin::threadRecord(); });
        }));
        thread->start();
        QVERIFY(thread->wait(30000));
        QVERIFY(seen != nullptr);
        QVERIFY(seen != ExecutionMonitorImplWin::threadRecord());
    }

    // Codes with no entry in the table, and 0 (the code a sent signal gets), both give the text
    // "Unknown exception."
    void exceptionDescriptions_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("misaligned") << 0x80000002u << "The thread tried to read or write data that is misaligned on hardware that does not provide alignment.";
        QTest::newRow("breakpoint") << 0x80000003u << "A breakpoint was encountered.";
        QTest::newRow("single step") << 0x80000004u << "A trace trap or other single-instruction mechanism signaled that one instruction has been executed.";
        QTest::newRow("access violation") << 0xC0000005u << "The thread tried to read from or write to a virtual address that it does not have appropriate access to.";
        QTest::newRow("in-page error") << 0xC0000006u << "The thread tried to access a page that was not present and the system could not load the page.";
        QTest::newRow("illegal instruction") << 0xC000001Du << "The thread tried to execute an invalid instruction.";
        QTest::newRow("noncontinuable") << 0xC0000025u << "The thread tried to continue execution after a noncontinuable exception occurred.";
        QTest::newRow("invalid disposition") << 0xC0000026u << "An exception handler returned an invalid disposition to the exception dispatcher.";
        QTest::newRow("array bounds") << 0xC000008Cu << "The thread tried to access an array element that is out of bounds.";
        QTest::newRow("denormal") << 0xC000008Du << "An operand in a floating-point operation is denormal.";
        QTest::newRow("float divide") << 0xC000008Eu << "The thread tried to divide a floating-point value by a floating-point divisor of zero.";
        QTest::newRow("inexact") << 0xC000008Fu << "The result of a floating-point operation cannot be represented exactly as a decimal fraction.";
        QTest::newRow("invalid operation") << 0xC0000090u << "Invalid floating-point operation.";
        QTest::newRow("float overflow") << 0xC0000091u << "Floating-point operation overflow.";
        QTest::newRow("float stack") << 0xC0000092u << "The stack overflowed or underflowed as the result of a floating-point operation.";
        QTest::newRow("float underflow") << 0xC0000093u << "Floating-point operation underflow.";
        QTest::newRow("integer divide") << 0xC0000094u << "The thread tried to divide an integer value by an integer divisor of zero.";
        QTest::newRow("integer overflow") << 0xC0000095u << "Integer operation overflow.";
        QTest::newRow("privileged") << 0xC0000096u << "The thread tried to execute an instruction whose operation is not allowed in the current machine mode.";
        QTest::newRow("stack overflow") << 0xC00000FDu << "The thread used up its stack.";
        QTest::newRow("outside the table") << 0xE06D7363u << "Unknown exception.";
        QTest::newRow("a sent signal") << 0u << "Unknown exception.";
    }
    // The QString form and the Latin-1 char form must give the same text.
    void exceptionDescriptions()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        QCOMPARE(ExecutionMonitorImplWin::exceptionDescription(code), text);
        QCOMPARE(QString::fromLatin1(ExecutionMonitorImplWin::exceptionDescriptionText(code)), text);
    }

    void faultsMapToExceptionCodes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("signalCode");
        QTest::addColumn<quint64>("address");
        QTest::addColumn<uint>("code");
        // The guard area is [0x10000, 0x20000) in the test below, so 0x10800 lies inside it.
        const quint64 inGuard = 0x10800;
        // The si_code names are enumerators of unnamed enumerations: pass them as int.
        const auto row = [](const char* name, int signal, int signalCode, quint64 address, uint code) {
            QTest::newRow(name) << signal << signalCode << address << code;
        };
        row("segv, mapping", SIGSEGV, SEGV_MAPERR, quint64(0), 0xC0000005u);
        row("segv, access", SIGSEGV, SEGV_ACCERR, quint64(0x5000), 0xC0000005u);
        // A SIGSEGV inside the guard area counts as the thread using up its stack.
        row("segv in the stack guard", SIGSEGV, SEGV_MAPERR, inGuard, 0xC00000FDu);
        // The range is half-open: 0x20000 is the guard's upper bound and lies outside it, so this
        // stays an access violation.
        row("segv at the guard's top", SIGSEGV, SEGV_MAPERR, quint64(0x20000), 0xC0000005u);
        row("bus, alignment", SIGBUS, BUS_ADRALN, quint64(1), 0x80000002u);
        row("bus, no such page", SIGBUS, BUS_ADRERR, quint64(1), 0xC0000006u);
        row("bus, object", SIGBUS, BUS_OBJERR, quint64(1), 0xC0000006u);
        row("integer divide", SIGFPE, FPE_INTDIV, quint64(0), 0xC0000094u);
        row("integer overflow", SIGFPE, FPE_INTOVF, quint64(0), 0xC0000095u);
        row("float divide", SIGFPE, FPE_FLTDIV, quint64(0), 0xC000008Eu);
        row("float overflow", SIGFPE, FPE_FLTOVF, quint64(0), 0xC0000091u);
        row("float underflow", SIGFPE, FPE_FLTUND, quint64(0), 0xC0000093u);
        row("float inexact", SIGFPE, FPE_FLTRES, quint64(0), 0xC000008Fu);
        row("float invalid", SIGFPE, FPE_FLTINV, quint64(0), 0xC0000090u);
        // FPE_FLTSUB maps to the array-bounds code.
        row("subscript", SIGFPE, FPE_FLTSUB, quint64(0), 0xC000008Cu);
        row("illegal opcode", SIGILL, ILL_ILLOPC, quint64(0), 0xC000001Du);
        row("illegal operand", SIGILL, ILL_ILLOPN, quint64(0), 0xC000001Du);
        row("privileged opcode", SIGILL, ILL_PRVOPC, quint64(0), 0xC0000096u);
        row("privileged register", SIGILL, ILL_PRVREG, quint64(0), 0xC0000096u);
        row("breakpoint", SIGTRAP, TRAP_BRKPT, quint64(0), 0x80000003u);
        // SIGTRAP with SI_KERNEL counts as a breakpoint, not a single step.
        row("int3", SIGTRAP, SI_KERNEL, quint64(0), 0x80000003u);
        row("trace", SIGTRAP, TRAP_TRACE, quint64(0), 0x80000004u);
        row("hardware breakpoint", SIGTRAP, TRAP_HWBKPT, quint64(0), 0x80000004u);
    }
    void faultsMapToExceptionCodes()
    {
        QFETCH(int, signal);
        QFETCH(int, signalCode);
        QFETCH(quint64, address);
        QFETCH(uint, code);
        QCOMPARE(os_layer::faultCodeOf(signal, signalCode, uintptr_t(address), 0x10000, 0x20000), code);
    }

    void frameText_data()
    {
        QTest::addColumn<quint64>("address");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        // Rows show the format: "module - function, line: N", with the module part left out when
        // there is no module.
        QTest::newRow("all known") << quint64(0x401000) << "main" << "C:\\app\\app.exe" << "main.cpp" << 12
                                   << "C:\\app\\app.exe - main, line: 12";
        QTest::newRow("no line") << quint64(0x401000) << "main" << "C:\\app\\app.exe" << "" << 0 << "C:\\app\\app.exe - main";
        // With no function name the address is printed as 0x plus at least eight hex digits and
        // "()"; 1 << 32 needs sixteen digits and gets them.
        QTest::newRow("address only") << quint64(0x401000) << "" << "" << "" << 0 << "0x00401000()";
        QTest::newRow("high address") << (quint64(1) << 32) << "" << "" << "" << 0 << "0x0000000100000000()";
        QTest::newRow("module, no symbol") << quint64(0x7f3e2e3ed0cd) << "" << "/usr/lib/libx.so" << "" << 0
                                           << "/usr/lib/libx.so - 0x00007f3e2e3ed0cd()";
        // The line part appears whenever a file is known, even when the line is 0.
        QTest::newRow("line without module") << quint64(1) << "f()" << "" << "a.cpp" << 0 << "f(), line: 0";
    }
    void frameText()
    {
        QFETCH(quint64, address);
        QFETCH(QString, function);
        QFETCH(QString, module);
        QFETCH(QString, file);
        QFETCH(int, line);
        QFETCH(QString, text);
        const StackFrame frame(address, function, module, file, line);
        QCOMPARE(frame.toString(), text);
        // A newly built frame has its flag cleared.
        QVERIFY(!frame.flag);
    }

    // Frames are joined by '\n' with no trailing newline; callStackText(1, 2) keeps only the
    // second frame, and an empty walk gives an empty string.
    void callStackTextJoinsFramesByLine()
    {
        const QList<StackFrame> frames{StackFrame(1, QStringLiteral("a"), QString(), QString(), 0),
                                       StackFrame(2, QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("f"), 3),
                                       StackFrame(3, QString(), QString(), QString(), 0)};
        FixedWalker walker(frames);
        QCOMPARE(walker.callStackText(0, 150), QStringLiteral("a\nm - b, line: 3\n0x00000003()"));
        QCOMPARE(walker.callStackText(1, 2), QStringLiteral("m - b, line: 3"));
        FixedWalker empty({});
        QCOMPARE(empty.callStackText(0, 150), QString());
    }

    void crashTextHasItsFiveBlocks_data()
    {
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("text");
        // The five blocks are separated by blank lines and the description is quoted; an empty
        // thread name or stack still leaves its label and the blank line after it.
        QTest::newRow("main thread") << "Main Thread" << "a\nb"
            << "Unable to continue because of a hardware or system error:\n\n\"desc\"\n\nThread: Main Thread\n\n"
               "Call stack:\na\nb\n\nSorry, but this error is unrecoverable, application will be closed.";
        QTest::newRow("unnamed thread, no frames") << "" << ""
            << "Unable to continue because of a hardware or system error:\n\n\"desc\"\n\nThread: \n\n"
               "Call stack:\n\n\nSorry, but this error is unrecoverable, application will be closed.";
    }
    void crashTextHasItsFiveBlocks()
    {
        QFETCH(QString, thread);
        QFETCH(QString, stack);
        QFETCH(QString, text);
        QCOMPARE(crashText(QStringLiteral("desc"), thread, stack), text);
    }

    // The main thread is named "Main Thread", a QThread's object name is used for its thread, and
    // a QThread with no name gives an empty string.
    void threadNames()
    {
        QCOMPARE(currentThreadName(), QStringLiteral("Main Thread"));
        QString named;
        QString unnamed;
        std::unique_ptr<QThread> first(QThread::create([&] { named = currentThreadName(); }));
        first->setObjectName(QStringLiteral("Worker"));
        std::unique_ptr<QThread> second(QThread::create([&] { unnamed = currentThreadName(); }));
        first->start();
        second->start();
        QVERIFY(first->wait(30000) && second->wait(30000));
        QCOMPARE(named, QStringLiteral("Worker"));
        QCOMPARE(unnamed, QString());
    }

    void walkWithoutContextNamesTheCaller()
    {
        const QList<StackFrame> frames = walkHere(0, 150);
        const QStringList functions = functionsOf(frames);
        // walkHere's frame must carry the test program's path as its module, this file as its
        // source and a positive line.
        const qsizetype here = functions.indexOf(QRegularExpression(QStringLiteral(".*walkHere.*")));
        QVERIFY2(here >= 0, qPrintable(functions.join(QLatin1Char('\n'))));
        const StackFrame& frame = frames[here];
        QCOMPARE(frame.module, QCoreApplication::applicationFilePath());
        QVERIFY2(frame.file.endsWith(QLatin1String("tst_execution_monitor.cpp")), qPrintable(frame.file));
        QVERIFY(frame.line > 0);
        // The calling test must appear exactly once in the walk, with no frame repeated.
        QVERIFY2(functions.filter(QStringLiteral("walkWithoutContextNamesTheCaller")).size() == 1,
                 qPrintable(functions.join(QLatin1Char('\n'))));
    }

    // walk(2, 5) must give the three frames at positions 2 to 4 of the full walk; walk(5, 5)
    // leaves nothing after the skip.
    void walkKeepsToItsLimits()
    {
        const QList<StackFrame> all = walkHere(0, 150);
        QVERIFY2(all.size() > 6, qPrintable(QString::number(all.size())));
        QCOMPARE(walkHere(0, 3).size(), 3);
        // Skipped frames count towards the maximum.
        const QList<StackFrame> window = walkHere(2, 5);
        QCOMPARE(window.size(), 3);
        QCOMPARE(functionsOf(window), functionsOf(all.mid(2, 3)));
        QCOMPARE(walkHere(5, 5).size(), 0);
    }

    void deepStacksStopAtTheMaximum()
    {
        std::function<int(int)> deeper = [&](int depth) -> int {
            if (depth == 0)
                return int(walkHere(0, 150).size());
            // The "+ 0" after the call keeps each level from being a tail call, so all 200 levels
            // stay on the stack and the walk has more than 150 frames to cut.
            return deeper(depth - 1) + 0;
        };
        QCOMPARE(deeper(200), 150);
    }

    // Runs in a child so that this process's libraries are not already loaded when the walks
    // begin.
    void walksWaitForTheLibrariesLoadedAhead()
    {
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("walksRightAfterTheLoadBegins"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void executeStartsOnceTheLibrariesAreLoaded()
    {
        const pelux_test::ChildResult result =
            pelux_test::runScenario(QStringLiteral("executeStartsOnceTheLibrariesAreLoaded"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void librariesLoadWithoutAThreadToSpare()
    {
        const int user = pelux_test::secondUserId();
        // root is not held to RLIMIT_NPROC, so the scenario has to run as a second user, and the
        // test is skipped without one.
        if (user < 0)
            QSKIP("A process limit does not hold for root, and there is no second user to run as");
        pelux_test::ChildOptions options;
        options.runAsUser = user;
        const pelux_test::ChildResult result =
            pelux_test::runScenario(QStringLiteral("loadAheadWithoutAThreadToSpare"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void crashDeadlineCountsFromItsArming_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::newRow("a handled signal to its thread every 50 ms") << "signals";
        QTest::newRow("armed again every 50 ms") << "rearm";
    }
    // Nothing that wakes the deadline's thread moves the end the arming fixed.
    void crashDeadlineCountsFromItsArming()
    {
        QFETCH(QString, stream);
        constexpr int kDeadlineMs = 1000;
        pelux_test::ChildOptions options;
        options.arguments = {QString::number(kDeadlineMs), QStringLiteral("50"), stream};
        // 60 s leaves room above the child's own 20 s give-up, so a missed deadline shows up as
        // status 3 rather than as a timeout.
        options.timeoutMs = 60000;
        QElapsedTimer clock;
        clock.start();
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("deadlineUnderAStream"), options);
        const qint64 elapsedMs = clock.elapsed();
        QVERIFY2(result.exitedWith(kDeadlineStatus), qPrintable(result.describe()));
        QVERIFY2(elapsedMs >= kDeadlineMs, qPrintable(QStringLiteral("ended after %1 ms").arg(elapsedMs)));
    }

    // The report's own deadline, under a fault whose report never comes.
    void stuckReportEndsAtItsDeadlineUnderASignalStream()
    {
        pelux_test::ChildOptions options;
        // A signal every 500 ms reaches the deadline's thread while the report is stuck.
        options.arguments = {QStringLiteral("500")};
        // Five times the deadline: a deadline that each signal restarts never comes.
        options.timeoutMs = 5 * kReportDeadlineMs;
        // The environment is set so that the null write reaches the monitor's handler.
        pelux_test::letFaultSignalsReachTheMonitor(&options.environment);
        const pelux_test::ChildResult result =
            pelux_test::runScenario(QStringLiteral("stuckReportUnderASignalStream"), options);
        // Only the status's low byte reaches the parent, so the expected status is masked to one
        // byte.
        QVERIFY2(result.exitedWith(int(kFatalAppExitStatus & 0xff)), qPrintable(result.describe()));
    }

    // Four threads run ten walks each, 40 in all, and every walk must name walkHere exactly once.
    void walksOnManyThreadsAtOnceAllSucceed()
    {
        std::atomic<int> good{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back(QThread::create([&] {
                for (int round = 0; round < 10; ++round) {
                    if (functionsOf(walkHere(0, 150)).filter(QStringLiteral("walkHere")).size() == 1)
                        ++good;
                }
            }));
            threads.back()->start();
        }
        for (auto& thread : threads)
            QVERIFY(thread->wait(60000));
        QCOMPARE(good.load(), 40);
    }
};

// Runs the test class without a GUI application.
PELUX_TEST_GUILESS_MAIN(ExecutionMonitorTest)
#include "tst_execution_monitor.moc"
