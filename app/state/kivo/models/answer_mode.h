#pragma once
// How a study step is answered, which modes a step offers, and the learner's remembered choice.
// Word steps offer write and choose, sentence steps choose alone; speak joins them only where the
// platform recognises speech (never on Linux), after write on word steps and after choose on sentence
// steps, so the first mode (the default) is the same on every platform.

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

enum class AnswerMode { write, speak, choose };

// "write", "speak", "choose".
const char* answerModeName(AnswerMode mode);
// "AnswerMode." and the name.
std::string toString(AnswerMode mode);

struct AnswerModeExt {
  // The mode of that name; anything else (another text, another kind of value) gives none.
  static std::optional<AnswerMode> fromName(std::string_view name);
  static std::optional<AnswerMode> fromName(const std::any& value);
};

using OptStep = std::optional<std::string_view>;

struct AnswerModes {
  static constexpr const char* kWordModeKey = "kivo_answer_mode_word";
  static constexpr const char* kSentenceModeKey = "kivo_answer_mode_sentence";
  // Older boolean forms, read only: true means choose.
  static constexpr const char* kLegacyWordChooseKey = "kivo_select_mode_preferred";
  static constexpr const char* kLegacySentenceChooseKey = "kivo_sentence_select_mode_preferred";

  static bool isSentenceStep(OptStep step);
  static std::vector<AnswerMode> forStep(OptStep step, bool asrSupported);
  static std::vector<AnswerMode> forStep(OptStep step);  // on this platform
  // The first mode the step offers.
  static AnswerMode defaultFor(OptStep step);
  // The mode when the step offers it, else the step's default.
  static AnswerMode coerce(OptStep step, std::optional<AnswerMode> mode);
  // The mode's position among the step's modes; the last position when the step does not offer it.
  static int indexOf(OptStep step, AnswerMode mode);

  // The mode last chosen on a word or sentence step, else choose when the older flag says so, else
  // none. A stored value of the wrong kind counts as absent.
  static std::optional<AnswerMode> readPreferred(bool isSentenceStep);
  // Remembers the mode for steps of that kind (the task of the preference write is not awaited).
  static void rememberPreferred(bool isSentenceStep, AnswerMode mode);
};

}  // namespace vokra
