#include "platform/secret_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using vorlo::BasicSecretString;
using vorlo::SecretString;

namespace {

// Checks, at every free, that the buffer being freed holds only zeros.
struct Audit {
    int allocations = 0;
    int frees = 0;
    int dirty_frees = 0;
};

template <class T>
struct AuditingAlloc {
    using value_type = T;
    Audit* audit;
    explicit AuditingAlloc(Audit* a) : audit(a) {}
    template <class U>
    AuditingAlloc(const AuditingAlloc<U>& o) : audit(o.audit) {}
    T* allocate(size_t n) {
        ++audit->allocations;
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        ++audit->frees;
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n * sizeof(T); ++i)
            if (b[i] != 0) {
                ++audit->dirty_frees;
                break;
            }
        ::operator delete(p);
    }
};

using Audited = BasicSecretString<AuditingAlloc<char>>;

}  // namespace

TEST(SecretString, EveryFreedBufferIsZeroed) {
    Audit audit;
    {
        AuditingAlloc<char> a(&audit);
        Audited s(std::string_view("pw"), a);
        for (int i = 0; i < 100; ++i) s.append("secret-bytes");  // many growths
        Audited copy(s);
        copy.assign("short");
        Audited moved(std::move(copy));
        moved.assign(std::string(500, 'x'));  // growth by assignment
        s.resize(3);
        s.clear();
        s.append("again");
        EXPECT_EQ(moved.view(), std::string(500, 'x'));
        EXPECT_EQ(s.view(), "again");
    }
    EXPECT_GT(audit.frees, 3);
    EXPECT_EQ(audit.allocations, audit.frees);
    EXPECT_EQ(audit.dirty_frees, 0);
}

TEST(SecretString, ShortTextNeverSitsInTheObject) {
    // A std::string keeps a text this short inside itself; this type must not.
    alignas(SecretString) unsigned char storage[sizeof(SecretString)];
    auto* s = new (storage) SecretString(std::string_view("hunter2"));
    EXPECT_EQ(s->view(), "hunter2");
    std::string raw(reinterpret_cast<const char*>(storage), sizeof storage);
    EXPECT_EQ(raw.find("hunter2"), std::string::npos);
    EXPECT_EQ(raw.find("hunt"), std::string::npos);
    s->~SecretString();
}

TEST(SecretString, AppendOfItsOwnTextAcrossGrowth) {
    SecretString s(std::string_view("abc"));
    s.append(s.view());
    s.append(s.view());
    EXPECT_EQ(s.view(), "abcabcabcabc");
    EXPECT_STREQ(s.c_str(), "abcabcabcabc");
    SecretString empty;
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_TRUE(empty == std::string_view(""));
}

TEST(SecretString, TakeWipesTheSourceString) {
    std::string src = "a-password-longer-than-the-small-buffer";
    const char* buf = src.data();
    size_t cap = src.capacity();
    SecretString s = SecretString::take(src);
    EXPECT_EQ(s.view(), "a-password-longer-than-the-small-buffer");
    EXPECT_TRUE(src.empty());
    for (size_t i = 0; i < cap; ++i) EXPECT_EQ(buf[i], '\0');
}
