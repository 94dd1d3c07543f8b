// Owning handles for GLib/GObject resources, so that no code path has to remember an unref.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tessaryn::runtime {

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

// Owns a g_malloc'ed string.
class GCharPtr {
  public:
    explicit GCharPtr(gchar* text) : m_text(text) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(m_text); }
    const gchar* get() const { return m_text; }

  private:
    gchar* m_text;
};

}  // namespace tessaryn::runtime
