// A library that faults while it is being loaded: its constructor runs with the dynamic
// loader's lock held by the thread that loads it. The crasher loads it on purpose; the
// line with the "fault:" marker is the one the call stack must name.
namespace crasher_library {

__attribute__((constructor, noinline, no_sanitize("address", "undefined"))) void faultOnLoad()
{
    volatile int* volatile target = nullptr;
    *target = 1;   // fault: library_load
}

}  // namespace crasher_library
