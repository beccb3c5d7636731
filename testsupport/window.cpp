/*
 * Reports a dialog without a scripted answer as a non-fatal failure, so the test runs on.
 */
#include "window.h"

#include <gtest/gtest.h>

namespace tarvil::testing {

void CheckedUi::Unscripted(std::string_view dialog) {
  ADD_FAILURE() << dialog << " shown without a scripted answer";
}

}  // namespace tarvil::testing
