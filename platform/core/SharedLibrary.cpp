/*
 * Wraps dlopen, dlsym and dlclose around one owned handle: load() fills it, while release(), the
 * destructor and a move out empty it. Pointers got from symbol() may be used only while the
 * library stays loaded.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        // Let go of the own library first, or its handle would be overwritten and never closed.
        release();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedLibrary::load(const std::string& path) {
    release();
    error_.clear();
    // RTLD_LOCAL: two modules may export the same names without meeting.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror() clears the pending error as it returns it, so it is called once and its text
        // copied.
        const char* e = dlerror();
        error_ = e ? e : "cannot load " + path;
        return false;
    }
    return true;
}

void SharedLibrary::release() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    if (!handle_ || !name) {
        return nullptr;
    }
    return dlsym(handle_, name);
}

void* SharedLibrary::symbol(int number) const {
    return symbol(NumberedName(number).c_str());
}

std::string SharedLibrary::NumberedName(int number) {
    return "Ordinal_" + std::to_string(number);
}

std::string_view SharedLibrary::Suffix() {
    return ".so";
}

} // namespace platform
