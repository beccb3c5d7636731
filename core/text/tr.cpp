#include "text/tr.h"

#include <atomic>

namespace tarvil {

namespace {

std::atomic<Catalogue> catalogue_set{nullptr};

}  // namespace

void SetCatalogue(Catalogue catalogue) {
  catalogue_set.store(catalogue, std::memory_order_release);
}

const char* Tr(const char* source) {
  const Catalogue catalogue = catalogue_set.load(std::memory_order_acquire);
  if (catalogue == nullptr) return source;
  const char* translated = catalogue(source);
  return translated != nullptr ? translated : source;
}

}  // namespace tarvil
