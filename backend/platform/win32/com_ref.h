#pragma once
// An owning COM pointer, shared by the WebView2 page engine and its stand-in:
// one reference held, copies add their own, adopt() takes over a reference
// the caller already has (a new object's first), retain() adds one.
#include <objbase.h>

#include <utility>

namespace kittora::win32 {

// Owns one reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already holds (a new object's first).
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref retain(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& other) {
    Ref copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    Ref moved(std::move(other));
    std::swap(p_, moved.p_);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  // Hands the reference to the caller (an out parameter).
  T* detach() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace kittora::win32
