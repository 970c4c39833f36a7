/*
 * Ends the process at once through _exit, passing on only the status's low byte.
 */
#include "execution_monitor/os_layer/process_exit.h"

#include <unistd.h>

namespace os_layer {

void exitProcessAtOnce(unsigned int status)
{
    ::_exit(int(status & 0xFFu));
}

}  // namespace os_layer
