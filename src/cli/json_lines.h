// JSON lines for scripts: one object per line, its strings escaped as JSON
// requires and always valid UTF-8.
//
//   std::string line = JsonObject().Add("event", "log").Add("text", text).Line();
//
// A string's quotes, backslashes and control characters (C0, DEL and C1, a
// log line's CR among them) are escaped; a byte that does not belong to a
// well-formed UTF-8 sequence (a port or file name in another encoding, a
// cut sequence, an overlong form, a surrogate) becomes U+FFFD, one for each
// maximal part of an ill-formed sequence as Unicode recommends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::cli {

// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

class JsonObject {
 public:
  JsonObject& Add(std::string_view name, std::string_view text);
  JsonObject& Add(std::string_view name, const char* text) {
    return Add(name, std::string_view(text));
  }
  JsonObject& Add(std::string_view name, const std::string& text) {
    return Add(name, std::string_view(text));
  }
  // A whole number.
  JsonObject& Add(std::string_view name, std::int64_t number);
  JsonObject& Add(std::string_view name, int number) {
    return Add(name, static_cast<std::int64_t>(number));
  }
  // A duration as a decimal number of seconds, to the millisecond ("6.812").
  JsonObject& AddSeconds(std::string_view name, double seconds);

  // The object as one line, its "\n" included.
  std::string Line() const { return text_ + "}\n"; }

 private:
  void Name(std::string_view name);
  std::string text_ = "{";
};

}  // namespace lumo::cli
