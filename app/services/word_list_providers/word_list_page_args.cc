/*
 * Gives the list's argument and the study modes readable text. sourceName() and nameOf() are
 * switches without a default, each with a fallback after it for a value outside the enum. The
 * argument's toString() writes a fixed one-line form, and the mode's toString() builds on
 * nameOf().
 */
#include "app/services/word_list_providers/word_list_page_args.h"

namespace vokra {

namespace {
const char* boolText(bool b) { return b ? "true" : "false"; }

std::string_view sourceName(WordListSourceKind kind) {
  switch (kind) {
    case WordListSourceKind::dict: return "DictWordsProvider";
    case WordListSourceKind::mastered: return "MasteredWordsProvider";
    case WordListSourceKind::learning: return "LearningWordsProvider";
    case WordListSourceKind::today: return "TodayWordsProvider";
    case WordListSourceKind::todayNew: return "TodayNewWordsProvider";
    case WordListSourceKind::todayOld: return "TodayOldWordsProvider";
    case WordListSourceKind::batch: return "StageWordsProvider";
    case WordListSourceKind::bucket: return "BucketWordsProvider";
    case WordListSourceKind::wrong: return "WrongWordsProvider";
    case WordListSourceKind::difficult: return "DifficultWordsProvider";
    case WordListSourceKind::confusable: return "ConfusableWordsProvider";
    case WordListSourceKind::rootFamily: return "RootFamilyWordsProvider";
  }
  // Reached only by a value no case names; without a default label a compiler can warn when a new
  // kind lacks its case.
  return "WordsProvider";
}
}  // namespace

// Leaves out the bookmark provider, the flow button and the import, edit and story flags, so two
// arguments that differ only there give the same text.
std::string WordListPageArgs::toString() const {
  std::string out = "WordListParams{appBarTitle: " + appBarTitle + ", wordsProvider: ";
  out += wordsProvider ? std::string(sourceName(wordsProvider->kind())) : "null";
  out += std::string(", showDelBtn: ") + boolText(showDelBtn) + ", showWordProgress: " + boolText(showWordProgress);
  out += ", wordProgressLabel: " + wordProgressLabel + ", wordProgressProvider: ";
  // Tells only whether a provider is set, not which one.
  out += wordProgressProvider ? "WordProgressProvider" : "null";
  return out + "}";
}

std::string_view nameOf(WordListStudyMode mode) {
  switch (mode) {
    case WordListStudyMode::list: return "list";
    case WordListStudyMode::dictation: return "dictation";
    case WordListStudyMode::dictationHandwriting: return "dictationHandwriting";
    case WordListStudyMode::speakChinese: return "speakChinese";
    case WordListStudyMode::speakEnglish: return "speakEnglish";
    case WordListStudyMode::hideChinese: return "hideChinese";
    case WordListStudyMode::hideEnglish: return "hideEnglish";
    case WordListStudyMode::translateSentence: return "translateSentence";
  }
  // A value outside the enum reads as the plain list.
  return "list";
}

std::string toString(WordListStudyMode mode) { return "WordListStudyMode." + std::string(nameOf(mode)); }

}  // namespace vokra
