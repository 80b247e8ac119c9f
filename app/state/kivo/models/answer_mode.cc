/*
 * Maps answer modes to and from their names, lists the modes a step offers and keeps the learner's
 * choice in the preferences. The default, the coerced mode and the index all come from forStep, so
 * they agree on one ordered list. The stored text is what answerModeName returns and fromName
 * reads it back, so renaming a mode there would orphan saved choices.
 */
#include "app/state/kivo/models/answer_mode.h"

#include <algorithm>

#include "app/services/platform_utils.h"
#include "app/services/prefs.h"

namespace vokra {

const char* answerModeName(AnswerMode mode) {
  switch (mode) {
    case AnswerMode::write: return "write";
    case AnswerMode::speak: return "speak";
    case AnswerMode::choose: return "choose";
  }
  // Reached only by a value outside the enum, such as a cast integer.
  return "write";
}

std::string toString(AnswerMode mode) { return std::string("AnswerMode.") + answerModeName(mode); }

std::optional<AnswerMode> AnswerModeExt::fromName(std::string_view name) {
  for (auto m : {AnswerMode::write, AnswerMode::speak, AnswerMode::choose})
    if (name == answerModeName(m)) return m;
  return std::nullopt;
}

std::optional<AnswerMode> AnswerModeExt::fromName(const std::any& value) {
  if (const auto* s = std::any_cast<std::string>(&value)) return fromName(std::string_view(*s));
  if (const auto* s = std::any_cast<std::string_view>(&value)) return fromName(*s);
  // any_cast matches the exact stored type, hence one test per string type. A null pointer has to
  // be caught here, because a string_view cannot be built from one.
  if (const auto* s = std::any_cast<const char*>(&value)) return *s ? fromName(std::string_view(*s)) : std::nullopt;
  return std::nullopt;
}

bool AnswerModes::isSentenceStep(OptStep step) {
  return step && (*step == "EnSentence2Ch" || *step == "ChSentence2En");
}

std::vector<AnswerMode> AnswerModes::forStep(OptStep step, bool asrSupported) {
  if (isSentenceStep(step)) {
    if (asrSupported) return {AnswerMode::choose, AnswerMode::speak};
    return {AnswerMode::choose};
  }
  if (asrSupported) return {AnswerMode::write, AnswerMode::speak, AnswerMode::choose};
  return {AnswerMode::write, AnswerMode::choose};
}

std::vector<AnswerMode> AnswerModes::forStep(OptStep step) { return forStep(step, PlatformUtils::isAsrSupported()); }

AnswerMode AnswerModes::defaultFor(OptStep step) { return forStep(step).front(); }

AnswerMode AnswerModes::coerce(OptStep step, std::optional<AnswerMode> mode) {
  // Held in a local because begin and end must come from the same vector. Every branch of forStep
  // returns at least one mode, so front() below has an element.
  const auto modes = forStep(step);
  if (mode && std::find(modes.begin(), modes.end(), *mode) != modes.end()) return *mode;
  return modes.front();
}

int AnswerModes::indexOf(OptStep step, AnswerMode mode) {
  const auto modes = forStep(step);
  const auto it = std::find(modes.begin(), modes.end(), mode);
  // On a sentence step with speech the list is choose, speak, so asking for write gives 2 - 1 = 1.
  return static_cast<int>(it == modes.end() ? modes.size() - 1 : it - modes.begin());
}

namespace {
template <class T>
std::optional<T> readLenient(const char* key) {
  try {
    return Prefs::read<T>(key);
  } catch (const PrefsTypeError&) {
    return std::nullopt;
  }
}
}  // namespace

std::optional<AnswerMode> AnswerModes::readPreferred(bool isSentenceStep) {
  if (auto name = readLenient<std::string>(isSentenceStep ? kSentenceModeKey : kWordModeKey))
    if (auto mode = AnswerModeExt::fromName(std::string_view(*name))) return mode;
  // Also reached when the newer key holds a text that names no mode, so such a text falls back to
  // the older flag.
  if (readLenient<bool>(isSentenceStep ? kLegacySentenceChooseKey : kLegacyWordChooseKey).value_or(false))
    return AnswerMode::choose;
  return std::nullopt;
}

void AnswerModes::rememberPreferred(bool isSentenceStep, AnswerMode mode) {
  engine::detach(Prefs::write(isSentenceStep ? kSentenceModeKey : kWordModeKey, std::string(answerModeName(mode))));
}

}  // namespace vokra
