#pragma once
// Numbers are read and written the same way in every locale: the process
// takes the user's locale for its texts, with numbers always in "C", and the
// embedded engine, which reads and writes numbers through the C library,
// runs in the "C" locale whatever the process holds.
#include <locale.h>

namespace vorlo {

// The locale from the environment for everything but numbers, which stay in
// "C". Called first thing in main, before any thread starts.
void use_locale_with_c_numbers();

// Puts numbers back to "C" where a library set them from the environment.
void keep_c_numbers();

// The "C" locale, made once, for the C library's *_l functions.
locale_t c_locale();

// While alive, the calling thread uses the "C" locale.
class CLocaleScope {
  public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t previous_;
};

}  // namespace vorlo
