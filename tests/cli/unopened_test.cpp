// The object tarvil-cli --structure --json writes for a file it cannot open,
// held to the reader's object for a file of no bytes, key by key and byte by byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "file/stream.h"
#include "pe/structure.h"
#include "structure.h"
#include "text/json.h"

namespace tarvil::cli {
namespace {

// The reader's object for a file of no bytes, with error set to why and no
// nodes (a file not opened has no tree), as nlohmann-json writes it back: the
// keys and values of a file that holds nothing.
std::string EmptyFileObject(const std::string& name, const std::string& why, bool nodes) {
  MemoryStream empty;
  const pe::Structure structure(empty);
  std::string text;
  {
    JsonWriter json([&text](std::string_view piece) { text += piece; });
    structure.WriteJson(json, name, nodes);
  }
  nlohmann::ordered_json object = nlohmann::ordered_json::parse(text);
  object["error"] = why;
  if (nodes) object["nodes"] = nlohmann::ordered_json::array();
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(UnopenedJson, IsTheEmptyFilesObjectWithItsError) {
  struct Case {
    std::string name;
    std::string why;
  };
  const Case cases[] = {
      {"prog.exe", "Cannot open file prog.exe"},
      // Quotes, a backslash, a control character, Cyrillic and a byte that is not UTF-8.
      {"a \"b\"\\c\x01.exe", "Нет доступа: a \"b\"\\c\x01.exe"},
      {"\xFF\xC4.dll", "Cannot open file \xFF\xC4.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool nodes : {false, true}) {
      const std::string unopened = UnopenedJson(c.name, c.why, nodes);
      EXPECT_EQ(unopened, EmptyFileObject(c.name, c.why, nodes));
      const auto object = nlohmann::ordered_json::parse(unopened);
      EXPECT_EQ(object.contains("nodes"), nodes);
      if (nodes) {
        EXPECT_EQ(object["nodes"], nlohmann::ordered_json::array());
      }
      EXPECT_TRUE(object["fingerprints"].is_null());
    }
  }
}

}  // namespace
}  // namespace tarvil::cli
