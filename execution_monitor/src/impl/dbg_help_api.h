#pragma once

#include "execution_monitor/os_layer/debug_libraries.h"

#include <QString>
#include <QtGlobal>

namespace execution_monitor_impl {

// The process-wide debug-help record: the unwinder and the debug-information library,
// loaded once at run time, and a session over this process's modules. Every call into
// either library goes through one of the operations below, each under one process-wide
// mutex held for that call only.
class DbgHelpApi
{
public:
    // Starts loading both libraries on a thread of their own, once per process, so that
    // start-up goes on meanwhile; where no thread can be started, loads them here and
    // now. Later calls change nothing.
    static void loadAhead();
    // Waits for a load begun ahead, or loads both libraries the first time. Never null.
    static DbgHelpApi* instance();
    // Never waits: the record once the load has finished, else null. For a walk inside a
    // fault, which must not wait for a load that the fault may keep from finishing.
    static DbgHelpApi* loaded();

    // The walk needs the unwinder; symbols and lines need the debug-information library.
    bool canWalk() const;
    bool canDescribe() const;

    // Starts a cursor at `context` (a ucontext_t); `signalFrame` when the context is a
    // fault's, whose program counter is the faulting instruction itself.
    bool beginWalk(os_layer::UnwindCursor* cursor, void* context, bool signalFrame);
    // The next older frame; false at the end of the stack or on failure.
    bool stackWalk(os_layer::UnwindCursor* cursor);
    bool programCounter(os_layer::UnwindCursor* cursor, quint64* address);
    // The unwinder's context capture, to be called in the frame that then walks (a
    // context taken in a frame that has returned cannot be walked). It only reads the
    // calling thread's registers, so it is the one call that needs no lock.
    os_layer::UnwindGetContextFunction contextCapture() const { return m_getContext; }

    // Reports the modules mapped now, so that libraries loaded since are known.
    void refreshModules();
    bool getModuleInfo(quint64 address, QString* imageName);
    // The demangled name of the function that holds the address.
    bool symFromAddr(quint64 address, QString* name);
    bool getLineFromAddr(quint64 address, QString* file, int* line);

    // For tests, before the first loadAhead() or instance(): the library names to load.
    static void setLibraryNamesForTest(const char* unwindLibrary, const char* debugInfoLibrary);

private:
    DbgHelpApi();
    ~DbgHelpApi();
    static DbgHelpApi* record();
    os_layer::DwflModule* moduleOf(quint64 address);

    void* m_unwindLibrary = nullptr;
    void* m_debugInfoLibrary = nullptr;
    os_layer::Dwfl* m_session = nullptr;
    os_layer::DwflCallbacks m_callbacks = {};
    char* m_debugInfoPath = nullptr;

    os_layer::UnwindGetContextFunction m_getContext = nullptr;
    os_layer::UnwindInitLocal2Function m_initLocal2 = nullptr;
    os_layer::UnwindStepFunction m_step = nullptr;
    os_layer::UnwindGetRegisterFunction m_getRegister = nullptr;

    os_layer::DwflBeginFunction m_dwflBegin = nullptr;
    os_layer::DwflEndFunction m_dwflEnd = nullptr;
    os_layer::DwflReportBeginFunction m_reportBegin = nullptr;
    os_layer::DwflReportEndFunction m_reportEnd = nullptr;
    os_layer::DwflLinuxProcReportFunction m_procReport = nullptr;
    os_layer::DwflAddrModuleFunction m_addrModule = nullptr;
    os_layer::DwflModuleInfoFunction m_moduleInfo = nullptr;
    os_layer::DwflModuleAddrNameFunction m_addrName = nullptr;
    os_layer::DwflModuleGetSrcFunction m_getSrc = nullptr;
    os_layer::DwflLineInfoFunction m_lineInfo = nullptr;
};

}  // namespace execution_monitor_impl
