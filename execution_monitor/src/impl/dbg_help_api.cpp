/*
 * Loads the unwinder and the debug-information library once per process into one function-local
 * static record, either on a helper thread started by loadAhead or on the first caller of
 * instance. Two once flags order these paths: instance claims the start, joins any helper thread
 * once, then reads the record, while loaded only checks an atomic flag so that a fault handler
 * never blocks on a load. Each wrapper method holds the shared mutex for its one call into a
 * library and writes its outputs only on success.
 */
#include "execution_monitor/impl/dbg_help_api.h"

#include "execution_monitor/os_layer/current_process.h"
#include "execution_monitor/os_layer/dynamic_library.h"

#include <QBasicMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <system_error>
#include <thread>

namespace execution_monitor_impl {

namespace {

// Neither library is known to be safe from several threads at once.
QBasicMutex g_mutex;

// Default names, read by the record's constructor; setLibraryNamesForTest replaces the pointers
// without copying, so its strings must outlive the load.
const char* g_unwindLibraryName = os_layer::kUnwindLibrary;
const char* g_debugInfoLibraryName = os_layer::kDebugInfoLibrary;

template <typename Function>
Function entryPoint(void* library, const char* name)
{
    return reinterpret_cast<Function>(os_layer::libraryEntryPoint(library, name));
}

// __cxa_demangle returns a malloc'd buffer and status 0 on success, so _Z3foov becomes foo(); on
// any failure, such as a plain C name, the raw name is kept.
QString demangled(const char* name)
{
    int status = -1;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !plain)
        return QString::fromUtf8(name);
    const QString result = QString::fromUtf8(plain);
    std::free(plain);
    return result;
}

// Set once the record is made, whichever thread made it.
std::atomic<bool> g_loaded{false};

// The thread that loads the libraries ahead. Whoever needs them first joins it; at exit
// it is joined if nobody did.
struct AheadLoader
{
    // started guards the one attempt at a load ahead; joined guards the one join, so callers of
    // instance at the same time wait for it rather than join twice.
    std::once_flag started;
    std::once_flag joined;
    std::thread thread;

    // A std::thread still joinable when destroyed terminates the process, so a helper that no
    // instance call joined is joined here.
    ~AheadLoader()
    {
        if (thread.joinable())
            thread.join();
    }
};

AheadLoader& aheadLoader()
{
    static AheadLoader loader;
    return loader;
}

}  // namespace

DbgHelpApi* DbgHelpApi::record()
{
    // Destroyed at exit like the debug-help record elsewhere: the session ends, the
    // libraries are freed.
    static DbgHelpApi api;
    // Stored only after the static's initialization has finished, so a true flag means record()
    // returns at once; callers arriving during construction block in the guarded initialization
    // instead.
    g_loaded.store(true);
    return &api;
}

void DbgHelpApi::loadAhead()
{
    AheadLoader& loader = aheadLoader();
    // Runs once: a second loadAhead, or one after instance has claimed the flag, does nothing.
    std::call_once(loader.started, [&loader] {
        try {
            // The thread handle is assigned inside call_once, so instance sees it once its own
            // call_once on started has returned.
            loader.thread = std::thread([] { record(); });
        } catch (const std::system_error&) {
            // No thread to be had (a process limit, say): loaded here, and the flag is done.
            record();
        }
    });
}

DbgHelpApi* DbgHelpApi::instance()
{
    AheadLoader& loader = aheadLoader();
    // Once this has passed, a load begun ahead has its thread; a later loadAhead starts none.
    std::call_once(loader.started, [] {});
    // Exactly one caller joins; others arriving now wait here until the helper has finished.
    std::call_once(loader.joined, [&loader] {
        if (loader.thread.joinable())
            loader.thread.join();
    });
    // The record built ahead, or built now on this thread when no load was begun.
    DbgHelpApi* api = record();
    // Taking and releasing the mutex waits out any library call another thread is making at this
    // moment.
    QMutexLocker lock(&g_mutex);
    return api;
}

DbgHelpApi* DbgHelpApi::loaded()
{
    // Once set, the record's construction is over: record() returns without waiting.
    return g_loaded.load() ? record() : nullptr;
}

void DbgHelpApi::setLibraryNamesForTest(const char* unwindLibrary, const char* debugInfoLibrary)
{
    g_unwindLibraryName = unwindLibrary;
    g_debugInfoLibraryName = debugInfoLibrary;
}

DbgHelpApi::DbgHelpApi()
{
    QMutexLocker lock(&g_mutex);
    m_unwindLibrary = os_layer::loadLibrary(g_unwindLibraryName);
    // Without the unwinder all four unwinder pointers stay null, so canWalk is false and each walk
    // call returns false.
    if (m_unwindLibrary) {
        m_getContext = entryPoint<os_layer::UnwindGetContextFunction>(m_unwindLibrary, os_layer::kUnwindGetContext);
        m_initLocal2 = entryPoint<os_layer::UnwindInitLocal2Function>(m_unwindLibrary, os_layer::kUnwindInitLocal2);
        m_step = entryPoint<os_layer::UnwindStepFunction>(m_unwindLibrary, os_layer::kUnwindStep);
        m_getRegister = entryPoint<os_layer::UnwindGetRegisterFunction>(m_unwindLibrary, os_layer::kUnwindGetRegister);
    }
    m_debugInfoLibrary = os_layer::loadLibrary(g_debugInfoLibraryName);
    // Without this library the session stays null: canDescribe is false and module, symbol and
    // line lookups return false.
    if (!m_debugInfoLibrary)
        return;
    m_dwflBegin = entryPoint<os_layer::DwflBeginFunction>(m_debugInfoLibrary, "dwfl_begin");
    m_dwflEnd = entryPoint<os_layer::DwflEndFunction>(m_debugInfoLibrary, "dwfl_end");
    m_reportBegin = entryPoint<os_layer::DwflReportBeginFunction>(m_debugInfoLibrary, "dwfl_report_begin");
    m_reportEnd = entryPoint<os_layer::DwflReportEndFunction>(m_debugInfoLibrary, "dwfl_report_end");
    m_procReport = entryPoint<os_layer::DwflLinuxProcReportFunction>(m_debugInfoLibrary, "dwfl_linux_proc_report");
    m_addrModule = entryPoint<os_layer::DwflAddrModuleFunction>(m_debugInfoLibrary, "dwfl_addrmodule");
    m_moduleInfo = entryPoint<os_layer::DwflModuleInfoFunction>(m_debugInfoLibrary, "dwfl_module_info");
    m_addrName = entryPoint<os_layer::DwflModuleAddrNameFunction>(m_debugInfoLibrary, "dwfl_module_addrname");
    m_getSrc = entryPoint<os_layer::DwflModuleGetSrcFunction>(m_debugInfoLibrary, "dwfl_module_getsrc");
    m_lineInfo = entryPoint<os_layer::DwflLineInfoFunction>(m_debugInfoLibrary, "dwfl_lineinfo");
    m_callbacks.findElf = os_layer::libraryEntryPoint(m_debugInfoLibrary, "dwfl_linux_proc_find_elf");
    m_callbacks.findDebuginfo = os_layer::libraryEntryPoint(m_debugInfoLibrary, "dwfl_standard_find_debuginfo");
    m_callbacks.debuginfoPath = &m_debugInfoPath;
    // A session begins only when all ten functions and both callbacks were found; one missing
    // symbol leaves a record that can walk but not describe.
    const bool complete = m_dwflBegin && m_dwflEnd && m_reportBegin && m_reportEnd && m_procReport
        && m_addrModule && m_moduleInfo && m_addrName && m_getSrc && m_lineInfo
        && m_callbacks.findElf && m_callbacks.findDebuginfo;
    if (complete)
        m_session = m_dwflBegin(&m_callbacks);
}

DbgHelpApi::~DbgHelpApi()
{
    QMutexLocker lock(&g_mutex);
    // The session ends while the library holding dwfl_end is still loaded; freeing that library
    // first would leave m_dwflEnd dangling.
    if (m_session)
        m_dwflEnd(m_session);
    m_session = nullptr;
    os_layer::freeLibrary(m_debugInfoLibrary);
    os_layer::freeLibrary(m_unwindLibrary);
}

bool DbgHelpApi::canWalk() const
{
    return m_getContext && m_initLocal2 && m_step && m_getRegister;
}

bool DbgHelpApi::canDescribe() const
{
    return m_session != nullptr;
}

bool DbgHelpApi::beginWalk(os_layer::UnwindCursor* cursor, void* context, bool signalFrame)
{
    QMutexLocker lock(&g_mutex);
    return m_initLocal2 && m_initLocal2(cursor, context, signalFrame ? os_layer::kUnwindInitSignalFrame : 0) == 0;
}

bool DbgHelpApi::stackWalk(os_layer::UnwindCursor* cursor)
{
    QMutexLocker lock(&g_mutex);
    // Only a positive step result counts as reaching an older frame; zero and negative results
    // both end the walk.
    return m_step && m_step(cursor) > 0;
}

bool DbgHelpApi::programCounter(os_layer::UnwindCursor* cursor, quint64* address)
{
    QMutexLocker lock(&g_mutex);
    os_layer::UnwindWord value = 0;
    if (!m_getRegister || m_getRegister(cursor, os_layer::kUnwindRegisterIp, &value) != 0)
        return false;
    *address = value;
    return true;
}

void DbgHelpApi::refreshModules()
{
    QMutexLocker lock(&g_mutex);
    if (!m_session)
        return;
    // Between report begin and report end the session's module list is rebuilt from the current
    // mappings; none of the three results is checked.
    m_reportBegin(m_session);
    m_procReport(m_session, os_layer::currentProcessId());
    m_reportEnd(m_session, nullptr, nullptr);
}

os_layer::DwflModule* DbgHelpApi::moduleOf(quint64 address)
{
    return m_session ? m_addrModule(m_session, address) : nullptr;
}

bool DbgHelpApi::getModuleInfo(quint64 address, QString* imageName)
{
    QMutexLocker lock(&g_mutex);
    os_layer::DwflModule* module = moduleOf(address);
    if (!module)
        return false;
    const char* mainFile = nullptr;
    const char* name = m_moduleInfo(module, nullptr, nullptr, nullptr, nullptr, nullptr, &mainFile, nullptr);
    // A module of this process is named by the path it was mapped from.
    const char* image = name && *name ? name : mainFile;
    if (!image)
        return false;
    *imageName = QString::fromUtf8(image);
    return true;
}

bool DbgHelpApi::symFromAddr(quint64 address, QString* name)
{
    QMutexLocker lock(&g_mutex);
    os_layer::DwflModule* module = moduleOf(address);
    const char* symbol = module ? m_addrName(module, address) : nullptr;
    if (!symbol)
        return false;
    *name = demangled(symbol);
    return true;
}

bool DbgHelpApi::getLineFromAddr(quint64 address, QString* file, int* line)
{
    QMutexLocker lock(&g_mutex);
    os_layer::DwflModule* module = moduleOf(address);
    os_layer::DwflLine* source = module ? m_getSrc(module, address) : nullptr;
    if (!source)
        return false;
    int number = 0;
    // Only the line number is asked for; a null path counts as failure even when a number was
    // found, so *file and *line change only together.
    const char* path = m_lineInfo(source, nullptr, &number, nullptr, nullptr, nullptr);
    if (!path)
        return false;
    *file = QString::fromUtf8(path);
    *line = number;
    return true;
}

}  // namespace execution_monitor_impl
