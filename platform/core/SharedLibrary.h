#pragma once

// Shared libraries loaded at run time: load a file, look up an export by name
// or by number, release it. There are no ordinals here, so export number n
// is the symbol NumberedName(n), "Ordinal_" followed by n in decimal.

#include <string>
#include <string_view>

namespace platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { release(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;

    // Loads the file (a path; no search of library directories when it has
    // a slash). Releases what was loaded before. False when it fails;
    // errorText() then says why.
    bool load(const std::string& path);
    bool isLoaded() const { return handle_ != nullptr; }
    void release();

    // Null when the library has no such export (or none is loaded).
    void* symbol(const char* name) const;
    void* symbol(int number) const;

    template <class F>
    F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    template <class F>
    F function(int number) const {
        return reinterpret_cast<F>(symbol(number));
    }

    const std::string& errorText() const { return error_; }

    static std::string NumberedName(int number);
    // The file-name ending of shared libraries on this system (".so").
    static std::string_view Suffix();

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform
