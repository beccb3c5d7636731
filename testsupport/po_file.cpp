#include "po_file.h"

#include <fstream>

namespace tarvil::testing {

std::string PoTranslation(const std::string& po_path, const std::string& source) {
  std::ifstream po(po_path);
  const std::string msgid = "msgid \"" + source + "\"";
  const std::string msgstr = "msgstr \"";
  for (std::string line; std::getline(po, line);) {
    if (line != msgid) continue;
    std::getline(po, line);
    if (line.rfind(msgstr, 0) != 0 || line.size() < msgstr.size() + 1 || line.back() != '"') {
      return {};
    }
    return line.substr(msgstr.size(), line.size() - msgstr.size() - 1);
  }
  return {};
}

}  // namespace tarvil::testing
