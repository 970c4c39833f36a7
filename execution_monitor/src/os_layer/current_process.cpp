/*
 * Gives the calling process's id, from getpid, as an int.
 */
#include "execution_monitor/os_layer/current_process.h"

#include <unistd.h>

namespace os_layer {

int currentProcessId()
{
    return int(::getpid());
}

}  // namespace os_layer
