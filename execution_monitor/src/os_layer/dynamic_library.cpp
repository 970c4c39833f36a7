/*
 * Thin wrappers over dlopen, dlsym and dlclose; lookup and freeing accept a null library.
 */
#include "execution_monitor/os_layer/dynamic_library.h"

#include <dlfcn.h>

namespace os_layer {

void* loadLibrary(const char* name)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here.
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* libraryEntryPoint(void* library, const char* name)
{
    return library ? ::dlsym(library, name) : nullptr;
}

void freeLibrary(void* library)
{
    if (library)
        ::dlclose(library);
}

}  // namespace os_layer
