#pragma once
// Text that holds a secret: a password, a derived key, an API secret.
//
// std::string keeps short texts inside the object (the small-string buffer)
// and frees old buffers on growth without clearing them, so a secret can
// linger in freed memory. SecretString keeps its bytes on the heap only and
// overwrites every buffer it owns with zeros, over its whole capacity, before
// the buffer is freed: on destruction, on growth, on assignment and on clear.
// Copies are explicit and wipe themselves the same way.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorlo {

// Overwrites n bytes with zeros in a way the compiler may not drop.
inline void secure_wipe(void* p, size_t n) {
    if (p && n) explicit_bzero(p, n);
}

// Overwrites the whole buffer of a std::string (capacity included, so the
// small-string buffer too) and empties it. For secrets that arrive in a
// std::string from an interface this code does not own.
inline void wipe_std_string(std::string& s) {
    secure_wipe(s.data(), s.capacity());
    s.clear();
}

// How deep below its caller scrub_stack() overwrites the stack.
inline constexpr size_t kScrubStackBytes = 128 * 1024;

// Overwrites the stack below the caller's frame. What the calls made from
// there left in their frames (a library's working copy of a password, an
// HTTP server's read buffer) stays until the stack is used that deep again;
// a thread that has run a call with a secret scrubs after it.
[[gnu::noinline]] inline void scrub_stack() {
    volatile char area[kScrubStackBytes];
    explicit_bzero(const_cast<char*>(area), sizeof area);
}

template <class Alloc = std::allocator<char>>
class BasicSecretString {
  public:
    BasicSecretString() = default;
    explicit BasicSecretString(const Alloc& a) : alloc_(a) {}
    explicit BasicSecretString(std::string_view s, const Alloc& a = Alloc()) : alloc_(a) {
        assign(s);
    }
    BasicSecretString(const BasicSecretString& o) : alloc_(o.alloc_) { assign(o.view()); }
    BasicSecretString(BasicSecretString&& o) noexcept
        : alloc_(o.alloc_), p_(o.p_), n_(o.n_), cap_(o.cap_) {
        o.p_ = nullptr;
        o.n_ = o.cap_ = 0;
    }
    BasicSecretString& operator=(const BasicSecretString& o) {
        if (this != &o) assign(o.view());
        return *this;
    }
    BasicSecretString& operator=(BasicSecretString&& o) noexcept {
        if (this != &o) {
            release();
            alloc_ = o.alloc_;
            p_ = o.p_;
            n_ = o.n_;
            cap_ = o.cap_;
            o.p_ = nullptr;
            o.n_ = o.cap_ = 0;
        }
        return *this;
    }
    ~BasicSecretString() { release(); }

    // Takes the text of a std::string and wipes the source buffer.
    static BasicSecretString take(std::string& s) {
        BasicSecretString out{std::string_view(s)};
        wipe_std_string(s);
        return out;
    }

    void assign(std::string_view s) {
        if (s.size() > cap_) {
            BasicSecretString fresh(alloc_);
            fresh.grow_to(s.size());
            std::memcpy(fresh.p_, s.data(), s.size());
            fresh.n_ = s.size();
            fresh.p_[fresh.n_] = '\0';
            *this = std::move(fresh);
            return;
        }
        if (!s.empty()) std::memmove(p_, s.data(), s.size());
        if (n_ > s.size()) secure_wipe(p_ + s.size(), n_ - s.size());
        n_ = s.size();
        if (p_) p_[n_] = '\0';
    }
    void append(std::string_view s) {
        if (s.empty()) return;
        if (n_ + s.size() > cap_) {
            // `s` may point into this buffer; copy before the old one is wiped.
            BasicSecretString fresh(alloc_);
            fresh.grow_to(std::max(n_ + s.size(), cap_ * 2));
            if (n_) std::memcpy(fresh.p_, p_, n_);
            std::memcpy(fresh.p_ + n_, s.data(), s.size());
            fresh.n_ = n_ + s.size();
            fresh.p_[fresh.n_] = '\0';
            *this = std::move(fresh);
            return;
        }
        std::memmove(p_ + n_, s.data(), s.size());
        n_ += s.size();
        p_[n_] = '\0';
    }
    void push_back(char c) { append(std::string_view(&c, 1)); }
    BasicSecretString& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    void reserve(size_t n) {
        if (n <= cap_) return;
        BasicSecretString fresh(alloc_);
        fresh.grow_to(n);
        if (n_) std::memcpy(fresh.p_, p_, n_);
        fresh.n_ = n_;
        fresh.p_[n_] = '\0';
        *this = std::move(fresh);
    }
    // Zeroes the bytes and empties the text; the buffer is kept.
    void clear() {
        secure_wipe(p_, n_);
        n_ = 0;
    }

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    size_t capacity() const { return cap_; }
    const char* data() const { return p_ ? p_ : ""; }
    char* mutable_data() { return p_; }
    const char* c_str() const { return data(); }
    std::string_view view() const { return {data(), n_}; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data()); }

    // Resizes to n bytes, new bytes zero (for buffers filled by a C API).
    void resize(size_t n) {
        if (n > cap_) reserve(n);
        if (n > n_) std::memset(p_ + n_, 0, n - n_);
        if (n < n_) secure_wipe(p_ + n, n_ - n);
        n_ = n;
        if (p_) p_[n_] = '\0';
    }

    friend bool operator==(const BasicSecretString& a, const BasicSecretString& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const BasicSecretString& a, std::string_view b) { return a.view() == b; }

  private:
    void grow_to(size_t n) {
        p_ = std::allocator_traits<Alloc>::allocate(alloc_, n + 1);
        cap_ = n;
        n_ = 0;
        p_[0] = '\0';
    }
    void release() {
        if (!p_) return;
        secure_wipe(p_, cap_ + 1);
        std::allocator_traits<Alloc>::deallocate(alloc_, p_, cap_ + 1);
        p_ = nullptr;
        n_ = cap_ = 0;
    }

    [[no_unique_address]] Alloc alloc_{};
    char* p_ = nullptr;
    size_t n_ = 0;
    size_t cap_ = 0;
};

using SecretString = BasicSecretString<>;

}  // namespace vorlo
