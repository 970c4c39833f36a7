#include "execution_monitor/os_layer/machine_context.h"

#include <cstdlib>
#include <cstring>
#include <ucontext.h>

namespace os_layer {

namespace {

// The unwinder saves vector registers into the context: 16-byte alignment at least.
constexpr size_t kAlignment = alignof(ucontext_t) < 16 ? 16 : alignof(ucontext_t);
constexpr size_t kSize = (sizeof(ucontext_t) + kAlignment - 1) / kAlignment * kAlignment;

}  // namespace

void* newMachineContext(const void* source)
{
    void* context = std::aligned_alloc(kAlignment, kSize);
    if (!context)
        return nullptr;
    std::memset(context, 0, kSize);
    if (source)
        std::memcpy(context, source, sizeof(ucontext_t));
    return context;
}

void freeMachineContext(void* context)
{
    std::free(context);
}

}  // namespace os_layer
