/*
 * Filters word images by status and viewer, builds picture addresses, and turns core image data
 * into displayable text. The text helpers walk UTF-8 by code point, because the separators to trim
 * include multi-byte characters that a byte-wise trim would cut apart. parseCoreImageBranches
 * passes each field through jsonText and cleanCoreImageText before it decides whether to keep a
 * branch. Malformed input yields an empty or shorter result here rather than an error.
 */
#include "app/db/ext/image_extensions.h"
#include "app/util/bounded_json.h"

#include <nlohmann/json.hpp>

namespace vokra {

namespace {

// Decodes the code point at s[i] and its length; invalid bytes count as one-byte characters.
std::pair<std::uint32_t, size_t> codePointAt(std::string_view s, size_t i) {
  // Needs i < s.size(). The high bits of the first byte give the length: for EF BC 8C the top four
  // bits are 0xE, so three bytes. The mask leaves 0xF, and adding six bits twice gives 0x3FC and
  // then 0xFF0C, the full-width comma.
  unsigned char b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text also has length 1, so callers move forward and never
  // read past the end.
  if (len == 1 || i + len > s.size()) return {b, 1};
  std::uint32_t cp = b & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

// The start of the last code point before `end`.
size_t previousStart(std::string_view s, size_t end) {
  // Needs end > 0. Steps back over continuation bytes (10xxxxxx) and stops after four bytes, the
  // longest UTF-8 sequence.
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

bool isBlank(std::uint32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000 || cp == 0xFEFF;
}

bool isTrimmedSeparator(std::uint32_t cp) {
  return isBlank(cp) || cp == ',' || cp == 0xFF0C /* ， */ || cp == ';' || cp == 0xFF1B /* ； */ ||
         cp == 0x3001 /* 、 */;
}

bool isBlankText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = codePointAt(s, i);
    if (!isBlank(cp)) return false;
    i += len;
  }
  return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string jsonText(const nlohmann::json& v) {
  // Null becomes empty text, so a null "meaning" drops its branch as a missing one does; a number
  // such as 3 becomes "3".
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace

bool isWordImageVisible(const WordImage& image, std::optional<std::string_view> loggedInUserId) {
  if (!image.status || *image.status == "APPROVED") return true;
  // Without a logged-in user a pending image stays hidden.
  if (*image.status == "PENDING") return loggedInUserId && *loggedInUserId == image.authorId;
  return false;
}

std::vector<WordImage> visibleWordImages(const std::vector<WordImage>& images,
                                         std::optional<std::string_view> loggedInUserId) {
  std::vector<WordImage> out;
  for (const auto& img : images) {
    if (isWordImageVisible(img, loggedInUserId)) out.push_back(img);
  }
  return out;
}

std::vector<WordImage> wordImagesByWordId(const WordImagesTable& table, std::string_view wordId) {
  return table.select("WHERE \"word_id\" = ?", {wordId});
}

std::string encodeFullUri(std::string_view text) {
  // "%" is not in the list, so text that is already encoded gets encoded again: "%20" becomes
  // "%2520". "?" and "#" are kept, so in a file name they still act as URI separators.
  static constexpr std::string_view kept =
      "!#$&'()*+,-./0123456789:;=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The unsigned value keeps the shift below from giving a negative index into hex. Encoding
    // goes byte by byte: "é" (C3 A9) becomes "%C3%A9".
    auto b = static_cast<unsigned char>(ch);
    if (kept.find(ch) != std::string_view::npos && b < 0x80) {
      out += ch;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

std::string wordImageUrl(std::string_view imgBaseUrl, std::string_view imageFile) {
  std::string url(imgBaseUrl);
  url += "word/";
  url += imageFile;
  // The base address is encoded along with the file name, so it must arrive unencoded.
  return encodeFullUri(url);
}

std::optional<WordCoreImage> coreImageByWordId(const WordCoreImagesTable& table, std::string_view wordId) {
  // The lowest rowid wins, which makes the choice repeatable when a word has several rows.
  return table.selectFirst("WHERE \"word_id\" = ? ORDER BY rowid", {wordId});
}

bool hasCoreImageToShow(const std::optional<WordCoreImage>& row) {
  if (!row || row->isApplicable != true) return false;
  return (row->imageUrl && !row->imageUrl->empty()) || (row->schemaDesc && !row->schemaDesc->empty());
}

std::optional<std::string> coreImageUrl(std::string_view imgBaseUrl, const std::optional<std::string>& imageUrl) {
  if (!imageUrl || isBlankText(*imageUrl)) return std::nullopt;
  std::string_view url = *imageUrl;
  // The scheme test is case-sensitive. The address is returned without percent-encoding, unlike in
  // wordImageUrl.
  if (startsWith(url, "http://") || startsWith(url, "https://")) return std::string(url);
  if (startsWith(url, "/")) url.remove_prefix(1);
  // No separator is inserted, so the base must bring its own: "img/" with "/a.png" gives
  // "img/a.png".
  return std::string(imgBaseUrl) + std::string(url);
}

std::string cleanCoreImageText(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  // Blanks and separators may alternate: "， ; big ;" loses three characters in front and two
  // behind, leaving "big".
  while (begin < end) {
    auto [cp, len] = codePointAt(text, begin);
    if (!isTrimmedSeparator(cp)) break;
    begin += len;
  }
  while (end > begin) {
    size_t start = previousStart(text, end);
    // On malformed bytes the backward step can land before begin; stopping here keeps end from
    // passing it and the length from wrapping around.
    if (start < begin) break;
    auto [cp, len] = codePointAt(text, start);
    if (!isTrimmedSeparator(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::vector<CoreImageBranch> parseCoreImageBranches(const std::optional<std::string>& topologyJson) {
  std::vector<CoreImageBranch> out;
  if (!topologyJson || isBlankText(*topologyJson)) return out;
  auto doc = boundedJson::parseOrDiscarded(*topologyJson);
  if (!doc.is_object()) return out;
  auto it = doc.find("branches");
  if (it == doc.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    if (!item.is_object()) continue;
    auto field = [&](const char* key) {
      auto f = item.find(key);
      // The view points into a temporary string that lives until the end of this statement; the
      // cleaned result is a copy of its own.
      return f == item.end() ? std::string() : cleanCoreImageText(std::string_view(jsonText(*f)));
    };
    CoreImageBranch b{field("pos"), field("meaning"), field("relation")};
    // Tested after cleaning, so a meaning of " ; " counts as empty. An empty pos or relation does
    // not drop the branch.
    if (b.meaning.empty()) continue;
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace vokra
