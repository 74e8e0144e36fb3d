// Ref<T>: the owning handle of a counted object (anything with AddRef and Release: the
// device's resources, the framework's texture, plane and font records, sounds, archive
// sets). It holds at most one reference and gives it back when destroyed, reset or
// assigned over.
//
// A raw pointer becomes a Ref only by saying whose reference it is: Adopt takes over one
// the caller already holds (what a Create or Get call hands out), Share adds one of its own.
// Creation calls that hand a new object through `T**` write into out(). release() hands
// the reference back to the caller, who then owns it.
//
// A Ref reads as the pointer it holds (`ref->Call()`, `Take(ref)`, `if (ref)`), so callers
// of interfaces that take plain pointers do not change; a temporary Ref never converts,
// since its reference would be gone before the pointer is used.
#pragma once

#include <utility>

template <typename T>
class Ref {
  public:
    Ref() = default;
    ~Ref() { reset(); }

    // Takes over a reference the caller holds.
    [[nodiscard]] static Ref Adopt(T* object) {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference for the new handle.
    [[nodiscard]] static Ref Share(T* object) {
        if (object) object->AddRef();
        return Adopt(object);
    }

    Ref(const Ref& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    // The new object is held before the old one is released, so assigning a handle of the
    // same object never frees it on the way.
    Ref& operator=(const Ref& other) {
        Ref(other).swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        Ref(std::move(other)).swap(*this);
        return *this;
    }

    // Releases what is held (if anything) and adopts `object`.
    void reset(T* object = nullptr) {
        T* old = std::exchange(object_, object);
        if (old) old->Release();
    }
    // Releases what is held and gives the slot to a call that writes a new reference into it.
    [[nodiscard]] T** out() {
        reset();
        return &object_;
    }
    // Hands the reference to the caller; the handle is empty afterwards.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    operator T*() const& { return object_; }
    operator T*() const&& = delete;

    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

  private:
    T* object_ = nullptr;
};
