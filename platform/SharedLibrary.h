#pragma once

#include <memory>
#include <string>

namespace ondalink::platform {

// Whether closing a library may unmap it.
enum class LibraryUnload {
    OnClose,
    // Mapped until the process ends (RTLD_NODELETE): for a library that
    // leaves exit handlers behind, as a GUI toolkit does.
    Never,
};

// A shared library opened with dlopen (RTLD_NOW | RTLD_LOCAL) and closed when
// the object goes away. Programs load optional system libraries through it at
// their first use, so that a process that never needs one never maps it.
class SharedLibrary {
public:
    // Opens name: a soname looked up as the dynamic linker does, or a path.
    // When it cannot be opened the object is empty and Error() tells why.
    explicit SharedLibrary(const std::string& name, LibraryUnload unload = LibraryUnload::OnClose);
    SharedLibrary(SharedLibrary&&) noexcept = default;
    SharedLibrary& operator=(SharedLibrary&&) noexcept = default;

    bool Loaded() const { return handle_ != nullptr; }
    // The loader's text for the last failure of this object, empty when none.
    const std::string& Error() const { return error_; }

    // The function named symbol as a pointer of type Fn, or nullptr (Error()
    // then tells why). Fn must be the function's true pointer type.
    template <class Fn>
    Fn Function(const char* symbol) {
        return reinterpret_cast<Fn>(Symbol(symbol));
    }

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    void* Symbol(const char* symbol);

    std::unique_ptr<void, Closer> handle_;
    std::string error_;
};

}  // namespace ondalink::platform
