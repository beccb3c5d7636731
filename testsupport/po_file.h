// Entries of a gettext catalogue's source (po/LANG.po), read as the tests
// expect them, apart from gettext.
#pragma once

#include <string>

namespace tarvil::testing {

// The msgstr of the entry whose msgid is source, both written on one line
// without escapes; "" where the file has no such entry.
std::string PoTranslation(const std::string& po_path, const std::string& source);

}  // namespace tarvil::testing
