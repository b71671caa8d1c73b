/*
 * Holds the process-wide decimal separator in an atomic that is read and written with relaxed
 * ordering, and can take its value from the environment's numeric locale.
 */
#include "foundation/FormatSettings.h"

#include <atomic>
#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace {
std::atomic<char> gDecimalSeparator{'.'};
}

char DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }

void SetDecimalSeparator(char separator) {
  gDecimalSeparator.store(separator, std::memory_order_relaxed);
}

void InitFormatSettingsFromLocale() {
  // The environment's numeric locale, without touching the process locale.
  char sep = '.';
  if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // Only a one-byte radix is taken; an empty or multibyte one keeps the point.
    if (radix && radix[0] != '\0' && radix[1] == '\0') sep = radix[0];
    freelocale(loc);
  }
  SetDecimalSeparator(sep);
}
