#pragma once

// The calling process's own id, in place of GetCurrentProcessId: getpid. The debug
// information library reads the process's modules by it.
namespace os_layer {

int currentProcessId();

}  // namespace os_layer
