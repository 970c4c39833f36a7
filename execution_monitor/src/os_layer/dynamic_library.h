#pragma once

// Loading a shared library at run time and looking up its entry points by name, in
// place of LoadLibraryW, GetProcAddress and FreeLibrary: dlopen, dlsym and dlclose.
namespace os_layer {

// Null when the library cannot be loaded.
void* loadLibrary(const char* name);
// Null when the library has no such entry point.
void* libraryEntryPoint(void* library, const char* name);
void freeLibrary(void* library);

}  // namespace os_layer
