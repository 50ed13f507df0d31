/*
 * Opens a library in the constructor, looks names up through Symbol and closes the handle in its
 * deleter. Loader failures end up as text in error_.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace ondalink::platform {

namespace {

std::string LoaderError(const std::string& fallback) {
    // dlerror forgets its text once it has returned it, so it is called once and the result
    // copied.
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

void SharedLibrary::Closer::operator()(void* handle) const {
    ::dlclose(handle);
}

SharedLibrary::SharedLibrary(const std::string& name, LibraryUnload unload)
    : handle_(::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | (unload == LibraryUnload::Never ? RTLD_NODELETE : 0))) {
    if (!handle_) error_ = LoaderError(name + ": cannot be loaded");
}

void* SharedLibrary::Symbol(const char* symbol) {
    if (!handle_) return nullptr;
    ::dlerror();  // clear a stale failure, so a null result is told apart from an error
    void* address = ::dlsym(handle_.get(), symbol);
    // A symbol whose address really is null leaves no loader error; the fallback text is stored
    // then.
    if (address == nullptr) error_ = LoaderError(std::string(symbol) + ": not found");
    return address;
}

}  // namespace ondalink::platform
