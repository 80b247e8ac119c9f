/*
 * Splits an advice string at the image marker into text before it and a JSON array of file names
 * after it, then derives previews and image addresses.
 */
#include "app/services/advice/advice_content.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "app/api/config.h"
#include "app/util/bounded_json.h"
#include "app/util/text.h"

namespace vokra {

std::string AdviceContent::text(std::string_view content) {
  const auto at = content.find(kImageMarker);
  if (at == std::string_view::npos) return std::string(content);
  return text::trim(content.substr(0, at));
}

std::vector<std::string> AdviceContent::imageFiles(std::string_view content) {
  std::vector<std::string> names;
  const auto at = content.find(kImageMarker);
  if (at == std::string_view::npos) return names;
  const auto list = boundedJson::parseOrDiscarded(text::trim(content.substr(at + kImageMarker.size())));
  if (!list.is_array()) return names;
  // Entries that are no string or are empty are skipped: ["a.png", 3, ""] gives just a.png.
  for (const auto& item : list)
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) names.push_back(item.get<std::string>());
  return names;
}

std::string AdviceContent::preview(std::string_view content, std::size_t maxLength) {
  // Made valid first, since g_utf8_next_char trusts the lead byte and could step past the end.
  const std::string body = text::validUtf8(text(content));
  std::string line;
  bool blank = false;
  for (const char* p = body.c_str(); *p; p = g_utf8_next_char(p)) {
    if (g_unichar_isspace(g_utf8_get_char(p))) {
      blank = true;
      continue;
    }
    // A run of whitespace becomes one space, written only once another character follows, so " a
    // \n b " gives "a b".
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  const bool hasImages = !imageFiles(content).empty();
  if (line.empty()) return hasImages ? "[图片]" : "";
  // Counts characters, not bytes. With maxLength 3, "abcde" becomes "abc…"; the ellipsis and image
  // tag come on top of the limit.
  if (static_cast<std::size_t>(g_utf8_strlen(line.c_str(), -1)) > maxLength) {
    const char* cut = g_utf8_offset_to_pointer(line.c_str(), static_cast<glong>(maxLength));
    line = std::string(line.c_str(), cut) + "…";
  }
  return hasImages ? "[图片] " + line : line;
}

std::string AdviceContent::imageUrl(std::string_view name, std::string_view imageBaseUrl) {
  // A bare "a.png" becomes "word/a.png", while "x/a.png" stays as it is. The base is joined
  // without adding a slash.
  const std::string path = name.find('/') == std::string_view::npos ? "word/" + std::string(name) : std::string(name);
  return std::string(imageBaseUrl) + path;
}

std::string AdviceContent::imageUrl(std::string_view name) { return imageUrl(name, Config::imgBaseUrl()); }

}  // namespace vokra
