/*
 * Checks whether the process can still create a thread by starting and joining an empty one, and
 * reports the RLIMIT_NPROC soft limit to explain a failure.
 */
#include "pelux_core/os_layer/thread_start.h"

#include <pthread.h>
#include <sys/resource.h>

namespace os_layer {

namespace {

void* doNothing(void*)
{
    return nullptr;
}

}  // namespace

int tryStartThread()
{
    // With the default attributes: what the toolkit's threads will need.
    pthread_t thread;
    const int error = ::pthread_create(&thread, nullptr, &doNothing, nullptr);
    // Joined only on success, so the probe thread is reclaimed before returning.
    if (error == 0)
        ::pthread_join(thread, nullptr);
    return error;
}

QString processLimitText()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0)
        return QStringLiteral("unknown");
    if (limit.rlim_cur == RLIM_INFINITY)
        return QStringLiteral("unlimited");
    return QString::number(quint64(limit.rlim_cur));
}

}  // namespace os_layer
