#pragma once

#include <cstdint>
#include <sys/types.h>

// The few entry points of the two libraries the stack walker loads at run time, in
// place of the debug-help library: libunwind (Debian's libunwind8) walks the frames
// of this process from a signal's machine context, libdw (libdw1) finds the module,
// symbol and source line of an address. Declared here rather than taken from their
// development headers, so that only the run-time libraries are needed; the layouts
// are those of their public ABI on this OS.
namespace os_layer {

inline constexpr const char kUnwindLibrary[] = "libunwind.so.8";
inline constexpr const char kDebugInfoLibrary[] = "libdw.so.1";

// --- libunwind, local unwinding ---------------------------------------------------
using UnwindWord = uint64_t;
// Opaque, at least as large as the library's own cursor (127 words on x86-64).
struct UnwindCursor
{
    UnwindWord opaque[256];
};
// On x86-64 and AArch64 the library's context is the system's ucontext_t.
inline constexpr int kUnwindInitSignalFrame = 1;   // UNW_INIT_SIGNAL_FRAME
#if defined(__x86_64__)
inline constexpr int kUnwindRegisterIp = 16;   // UNW_REG_IP (UNW_X86_64_RIP)
inline constexpr const char kUnwindGetContext[] = "_Ux86_64_getcontext";
inline constexpr const char kUnwindInitLocal2[] = "_ULx86_64_init_local2";
inline constexpr const char kUnwindStep[] = "_ULx86_64_step";
inline constexpr const char kUnwindGetRegister[] = "_ULx86_64_get_reg";
#elif defined(__aarch64__)
inline constexpr int kUnwindRegisterIp = 32;   // UNW_REG_IP (UNW_AARCH64_PC)
inline constexpr const char kUnwindGetContext[] = "_Uaarch64_getcontext";
inline constexpr const char kUnwindInitLocal2[] = "_ULaarch64_init_local2";
inline constexpr const char kUnwindStep[] = "_ULaarch64_step";
inline constexpr const char kUnwindGetRegister[] = "_ULaarch64_get_reg";
#else
#error "No unwinder names for this processor"
#endif
using UnwindGetContextFunction = int (*)(void* context);
using UnwindInitLocal2Function = int (*)(UnwindCursor* cursor, void* context, int flags);
using UnwindStepFunction = int (*)(UnwindCursor* cursor);
using UnwindGetRegisterFunction = int (*)(UnwindCursor* cursor, int reg, UnwindWord* value);

// --- libdw, the dwfl interface ----------------------------------------------------
struct Dwfl;
struct DwflModule;
struct DwflLine;
using DwarfAddr = uint64_t;
using DwarfWord = uint64_t;

// Dwfl_Callbacks
struct DwflCallbacks
{
    void* findElf;
    void* findDebuginfo;
    void* sectionAddress;
    char** debuginfoPath;
};

using DwflBeginFunction = Dwfl* (*)(const DwflCallbacks* callbacks);
using DwflEndFunction = void (*)(Dwfl* dwfl);
using DwflReportBeginFunction = void (*)(Dwfl* dwfl);
using DwflReportEndFunction = int (*)(Dwfl* dwfl, void* removed, void* arg);
using DwflLinuxProcReportFunction = int (*)(Dwfl* dwfl, pid_t pid);
using DwflAddrModuleFunction = DwflModule* (*)(Dwfl* dwfl, DwarfAddr address);
using DwflModuleInfoFunction = const char* (*)(DwflModule* module, void*** userdata, DwarfAddr* start,
                                               DwarfAddr* end, DwarfAddr* dwbias, DwarfAddr* symbias,
                                               const char** mainfile, const char** debugfile);
using DwflModuleAddrNameFunction = const char* (*)(DwflModule* module, DwarfAddr address);
using DwflModuleGetSrcFunction = DwflLine* (*)(DwflModule* module, DwarfAddr address);
using DwflLineInfoFunction = const char* (*)(DwflLine* line, DwarfAddr* address, int* linep, int* colp,
                                             DwarfWord* mtime, DwarfWord* length);

}  // namespace os_layer
