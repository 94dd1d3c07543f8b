// Owning handles for GLib/GObject resources, so that no code path has to remember an unref.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tessaryn {

// Owns one reference to a GObject-derived instance.
template <typename T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of our own to a borrowed ("transfer none") pointer.
    static GObjectPtr retain(T* object) {
        if (object != nullptr) {
            g_object_ref(object);
        }
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr& other) : GObjectPtr(retain(other.m_object)) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() {
        if (m_object != nullptr) {
            g_object_unref(m_object);
        }
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

  private:
    explicit GObjectPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

// Owns a GError.
class GErrorPtr {
  public:
    GErrorPtr() = default;
    // Takes over an error the caller owns (as g_error_new returns it).
    explicit GErrorPtr(GError* error) : m_error(error) {}
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (m_error != nullptr) {
            g_error_free(m_error);
        }
    }
    GError** out() { return &m_error; }
    GError* get() const { return m_error; }
    const char* message() const { return m_error != nullptr ? m_error->message : "unknown error"; }
    explicit operator bool() const { return m_error != nullptr; }

  private:
    GError* m_error = nullptr;
};

// Owns a g_malloc'ed string, or none.
class GCharPtr {
  public:
    GCharPtr() = default;
    explicit GCharPtr(gchar* text) : m_text(text) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(m_text); }
    // For a function that returns a new string through an out parameter (g_object_get); the
    // string held so far is freed.
    gchar** out() {
        g_free(std::exchange(m_text, nullptr));
        return &m_text;
    }
    const gchar* get() const { return m_text; }
    explicit operator bool() const { return m_text != nullptr; }

  private:
    gchar* m_text = nullptr;
};

// The deleter of GUniquePtr: calls `Free` on a pointer that is not null.
template <auto Free>
struct GFreeFunction {
    template <typename T>
    void operator()(T* pointer) const {
        if (pointer != nullptr) {
            Free(pointer);
        }
    }
};

// Owns a GLib resource that is not a GObject, freed by `Free` (a boxed type's unref or free).
template <typename T, auto Free>
using GUniquePtr = std::unique_ptr<T, GFreeFunction<Free>>;

// Owns one reference to a GBytes.
using GBytesPtr = GUniquePtr<GBytes, g_bytes_unref>;
// Owns a NULL-terminated array of g_malloc'ed strings (a GStrv).
using GStrvPtr = GUniquePtr<gchar*, g_strfreev>;

}  // namespace tessaryn
