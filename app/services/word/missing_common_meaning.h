#pragma once
// A word that needs its common meanings has none anywhere.

#include <optional>
#include <stdexcept>
#include <string>

namespace vokra {

class MissingCommonMeaningException : public std::runtime_error {
 public:
  // `spell`: "unknown" when the word row itself is missing; none when the raiser did not look it up.
  MissingCommonMeaningException(std::string wordId, std::optional<std::string> spell);

  const std::string& wordId() const { return _wordId; }
  const std::optional<std::string>& spell() const { return _spell; }

  // "通用释义缺失: wordId=<first 6 characters of the id>[, spell=<spell>]"
  static std::string describe(const std::string& wordId, const std::optional<std::string>& spell);

 private:
  std::string _wordId;
  std::optional<std::string> _spell;
};

}  // namespace vokra
