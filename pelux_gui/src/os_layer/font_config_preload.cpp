// fontconfig loads its configuration once per process into one global object, set with
// an atomic exchange: two threads that start it together both read every file, and one
// result is thrown away. So the GUI thread waits for the preload rather than racing it.
// The thread is detached: a process that ends before anything waited (a failed start)
// must not be held up or aborted by it.

#include "pelux_gui/os_layer/font_config_preload.h"

#include <fontconfig/fontconfig.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace os_layer {

namespace {

struct PreloadState
{
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool finished = false;
};

// Never destroyed: the detached thread may still use it while the process exits.
PreloadState& state()
{
    static PreloadState* const preload = new PreloadState;
    return *preload;
}

}  // namespace

void startFontConfigPreload()
{
    PreloadState& preload = state();
    {
        const std::lock_guard<std::mutex> lock(preload.mutex);
        if (preload.started)
            return;
        preload.started = true;
    }
    try {
        std::thread([&preload] {
            FcInit();
            const std::lock_guard<std::mutex> lock(preload.mutex);
            preload.finished = true;
            preload.done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the toolkit reads the configuration itself, as without a preload.
        const std::lock_guard<std::mutex> lock(preload.mutex);
        preload.finished = true;
    }
}

void waitForFontConfigPreload()
{
    PreloadState& preload = state();
    std::unique_lock<std::mutex> lock(preload.mutex);
    preload.done.wait(lock, [&preload] { return !preload.started || preload.finished; });
}

}  // namespace os_layer
