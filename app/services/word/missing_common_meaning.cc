/*
 * Builds the error message once, at construction, and keeps the full id and spelling for callers.
 */
#include "app/services/word/missing_common_meaning.h"

#include <glib.h>

namespace vokra {

// The base class is initialised first, so describe reads both arguments before the members move
// from them.
MissingCommonMeaningException::MissingCommonMeaningException(std::string wordId, std::optional<std::string> spell)
    : std::runtime_error(describe(wordId, spell)), _wordId(std::move(wordId)), _spell(std::move(spell)) {}

std::string MissingCommonMeaningException::describe(const std::string& wordId, const std::optional<std::string>& spell) {
  // Six characters; an id that is not UTF-8 is cut after six bytes.
  std::string shortId = wordId;
  if (!g_utf8_validate(wordId.c_str(), static_cast<gssize>(wordId.size()), nullptr)) {
    if (shortId.size() > 6) shortId.resize(6);
  } else if (g_utf8_strlen(wordId.c_str(), -1) > 6) {
    // The pointer difference is a byte count: six three-byte characters keep 18 bytes.
    shortId.resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(wordId.c_str(), 6) - wordId.c_str()));
  }
  std::string out = "通用释义缺失: wordId=" + shortId;
  if (spell) out += ", spell=" + *spell;
  return out;
}

}  // namespace vokra
