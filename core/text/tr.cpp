/*
 * Keeps the translation lookup and the plural rule in two atomic pointers shared by all threads;
 * while one is null, its reader falls back to the source text or Russian counting.
 */
#include "text/tr.h"

#include <atomic>

namespace tarvil {

namespace {

std::atomic<Catalogue> catalogue_set{nullptr};
std::atomic<CountRule> rule_set{nullptr};

// Russian's rule, the source's.
CountForm RussianCount(unsigned long long n) {
  const unsigned long long tens = n % 100;
  const unsigned long long units = n % 10;
  // Must precede the last-digit tests: 112 leaves 12 here and is many, though its units, 2, would
  // give few.
  if (tens >= 11 && tens <= 14) return CountForm::kMany;
  if (units == 1) return CountForm::kOne;
  if (units >= 2 && units <= 4) return CountForm::kFew;
  return CountForm::kMany;
}

}  // namespace

void SetCatalogue(Catalogue catalogue, CountRule rule) {
  // Stored first, so a thread that sees the new catalogue also sees its rule.
  rule_set.store(rule, std::memory_order_release);
  catalogue_set.store(catalogue, std::memory_order_release);
}

CountForm CountFormOf(unsigned long long n) {
  const CountRule rule = rule_set.load(std::memory_order_acquire);
  return rule != nullptr ? rule(n) : RussianCount(n);
}

const char* Tr(const char* source) {
  const Catalogue catalogue = catalogue_set.load(std::memory_order_acquire);
  if (catalogue == nullptr) return source;
  const char* translated = catalogue(source);
  return translated != nullptr ? translated : source;
}

}  // namespace tarvil
