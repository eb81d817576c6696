#pragma once

#include <glib-object.h>
#include <utility>

namespace kivo {

// An owned reference to a GObject (libgsf's inputs, outputs and metadata).
template <typename T> class GRef {
public:
    GRef() = default;
    explicit GRef(T* p) : p_(p) {}
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() {
        if (p_) g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace kivo
