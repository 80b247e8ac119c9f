/*
 * Derives each new session state from a patch and compares states, expanding the header's field
 * list through local macros. copyWith works on a copy and leaves the source untouched.
 */
#include "app/state/kivo/models/kivo_state.h"

#include <typeinfo>

namespace vokra {

kivo_state::PlayingStates kivo_state::initialPlayingStates() { return {{"word", false}, {"sentence", false}}; }

#define VOKRA_KIVO_APPLY_KEEP(type, name, init) \
  if (patch.name) next.name = *patch.name;
#define VOKRA_KIVO_APPLY_CLEAR(type, name, init) patch.name.applyTo(next.name);

KivoState KivoState::copyWith(const KivoStatePatch& patch) const {
  KivoState next = *this;
  // The patch goes in first, so the dictation rules below judge the new step, mode and board and
  // can override patched values.
  VOKRA_KIVO_STATE_FIELDS(VOKRA_KIVO_APPLY_KEEP, VOKRA_KIVO_APPLY_CLEAR, VOKRA_KIVO_APPLY_KEEP)
  const bool en2ChWriting =
      !next.showHandwritingBoard && next.studyStep == "En2Ch" && next.answerMode == AnswerMode::write;
  if (en2ChWriting) {
    next.isChineseDictation = true;
  } else if (!next.showHandwritingBoard) {
    next.isChineseDictation = false;
  }
  if (!next.showHandwritingBoard && !en2ChWriting) {
    next.dictationMatchedCount = 0;
    next.dictationRequiredCount = 0;
  }
  return next;
}

bool KivoState::autoJumpAfterCorrect() const {
  if (studyStep == "Ch2En") return autoJumpAfterCorrectCh2En;
  if (studyStep == "ChSentence2En") return autoJumpAfterCorrectChSentence2En;
  if (studyStep == "EnSentence2Ch") return autoJumpAfterCorrectEnSentence2Ch;
  return autoJumpAfterCorrectEn2Ch;
}

std::optional<KivoState::WrapperDigest> KivoState::wrapperDigest() const {
  if (!wordWrapper) return std::nullopt;
  const auto& w = *wordWrapper;
  return WrapperDigest{w.matchedMeaningParts.size(), w.revealedMeaningParts.size(), w.hintLetterCount, w.aiJudging,
                       w.meaningsCompleted};
}

#define VOKRA_KIVO_EQ(type, name, init) &&name == other.name
#define VOKRA_KIVO_NO_EQ(type, name, init)

// The leading true lets each field append its own "&&" term. Shared pointers compare by address,
// not by content, which is why the wrapper's digest is compared as well.
bool KivoState::operator==(const KivoState& other) const {
  return true VOKRA_KIVO_STATE_FIELDS(VOKRA_KIVO_EQ, VOKRA_KIVO_EQ, VOKRA_KIVO_NO_EQ) &&
         wrapperDigest() == other.wrapperDigest();
}

std::optional<std::string> exceptionTypeName(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    // An exception_ptr cannot be inspected directly; rethrowing it lets typeid see the dynamic
    // type. Errors not derived from std::exception give "unknown".
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace vokra
