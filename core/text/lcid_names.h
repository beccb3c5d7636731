// Windows language ids (LCID, the LANGID of a resource or of a version
// table's translation) named by their language tags: 0409h is "en-US".
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvil {

// The language tag of a language id ("en-US" for 0409h, "ru-RU" for 0419h),
// empty for an id the table does not list (0, the neutral ids, 10000h and more).
std::string_view LcidName(uint32_t lcid);

}  // namespace tarvil
