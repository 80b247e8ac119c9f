#pragma once
// One word and everything shown about it: meanings with their sentences and synonyms, root links,
// learner-contributed descriptions, notes and images, and the answer of a word search. Plain mutable
// records: one WordVo is often shared (std::shared_ptr) by several lists, the study session and a
// screen, and the sentences loaded on its meaning items later are seen by all of them.
// Building them from local rows, and the transcription for the learner's accent: app/services/vo_rows.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/user_vo.h"
#include "app/api/vo/vo_json.h"

namespace vokra {

struct DictVo;  // app/api/vo/learning_vo.h
struct MeaningItemVo;
struct WordVo;

#define VOKRA_SENTENCE_VO_FIELDS(F) \
  F(id,            Req, Text)       \
  F(english,       Opt, Text)       \
  F(chinese,       Opt, Text)       \
  F(wordMeaning,   Opt, Text)       \
  F(partOfSpeech,  Opt, Text)       \
  F(englishDigest, Opt, Text)       \
  F(theType,       Req, Text)       \
  F(footCount,     Req, Int)        \
  F(handCount,     Req, Int)        \
  F(author,        Req, Obj<UserVo>) \
  F(voted,         Opt, Bool)       \
  F(ttsVoice,      Opt, Text)       \
  F(ttsEngine,     Opt, Text)

// One example sentence; `theType` "tts" marks synthesized audio. `footCount`/`handCount`: down/up-votes.
struct SentenceVo {
  VOKRA_SENTENCE_VO_FIELDS(VOKRA_VO_MEMBER)
  // Borrowed from the common dictionary because the meaning itself has none; never in JSON.
  bool fallback = false;
  VOKRA_VO_READER(SentenceVo)
  VOKRA_VO_WRITER
};

#define VOKRA_SYNONYM_VO_FIELDS(F)          \
  F(meaningItem, Ptr, Obj<MeaningItemVo>)   \
  F(wordId,      Req, Text)                 \
  F(spell,       Req, Text)

struct SynonymVo {
  VOKRA_SYNONYM_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(SynonymVo)
  VOKRA_VO_WRITER
};

// One weighted part of a merged meaning; never in JSON.
struct MeaningPartVo {
  std::string text;
  std::optional<std::int64_t> popularityPercent;
  // "MeaningPartVo(<text>, <weight>%)".
  std::string toString() const;
};

#define VOKRA_MEANING_ITEM_VO_FIELDS(F)      \
  F(id,                Opt, Text)            \
  F(ciXing,            Opt, Text)            \
  F(meaning,           Opt, Text)            \
  F(dict,              Ptr, Obj<DictVo>)     \
  F(synonyms,          Opt, ListOf<SynonymVo>) \
  F(sentences,         Opt, ListOf<SentenceVo>) \
  F(popularityPercent, Opt, Int)

// One meaning of a word. `sentences` absent: not loaded yet; an empty list: loaded, none found.
struct MeaningItemVo {
  VOKRA_MEANING_ITEM_VO_FIELDS(VOKRA_VO_MEMBER)
  // Weighted parts of a merged meaning; absent on items that were not merged or were read from JSON.
  std::optional<std::vector<MeaningPartVo>> parts;
  VOKRA_VO_READER(MeaningItemVo)
  VOKRA_VO_WRITER
};

#define VOKRA_CIGEN_VO_FIELDS(F) \
  F(id,            Req, Text)    \
  F(description,   Req, Text)    \
  F(spell,         Opt, Text)    \
  F(category,      Opt, Text)    \
  F(meaningCn,     Opt, Text)    \
  F(meaningEn,     Opt, Text)    \
  F(spellVariants, Opt, Text)

// A word root or affix; `category` is its kind, such as "ROOT", "PREFIX" or "SUFFIX".
struct CigenVo {
  VOKRA_CIGEN_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(CigenVo)
  VOKRA_VO_WRITER
};

#define VOKRA_CIGEN_WORD_LINK_VO_FIELDS(F) \
  F(cigen,      Req, Obj<CigenVo>)         \
  F(theExplain, Req, Text)

// A word's link to a root; `theExplain` tells how the word relates to it.
struct CigenWordLinkVo {
  VOKRA_CIGEN_WORD_LINK_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(CigenWordLinkVo)
  VOKRA_VO_WRITER
};

#define VOKRA_WORD_IMAGE_VO_FIELDS(F) \
  F(id,          Req, Text)           \
  F(imageFile,   Req, Text)           \
  F(hand,        Req, Int)            \
  F(foot,        Req, Int)            \
  F(author,      Req, Obj<UserVo>)    \
  F(status,      Opt, Text)           \
  F(auditReason, Opt, Text)

struct WordImageVo {
  VOKRA_WORD_IMAGE_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(WordImageVo)
  VOKRA_VO_WRITER
};

#define VOKRA_WORD_SHORT_DESC_CHINESE_VO_FIELDS(F) \
  F(id,      Req, Text)                            \
  F(word,    Ptr, Obj<WordVo>)                     \
  F(hand,    Req, Int)                             \
  F(foot,    Req, Int)                             \
  F(author,  Req, Obj<UserVo>)                     \
  F(content, Req, Text)

// A learner-contributed Chinese short description.
struct WordShortDescChineseVo {
  VOKRA_WORD_SHORT_DESC_CHINESE_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(WordShortDescChineseVo)
  VOKRA_VO_WRITER
};

#define VOKRA_WORD_VO_FIELDS(F)                     \
  F(id,                Opt, Text)                   \
  F(spell,             Req, Text)                   \
  F(britishPronounce,  Opt, Text)                   \
  F(americaPronounce,  Opt, Text)                   \
  F(pronounce,         Opt, Text)                   \
  F(popularity,        Opt, Int)                    \
  F(groupInfo,         Opt, Text)                   \
  F(longDesc,          Opt, Text)                   \
  F(shortDesc,         Opt, Text)                   \
  F(shortDescCn,       Opt, Text)                   \
  F(enDefinition,      Opt, Text)                   \
  F(wrongCount,        Opt, Int)                    \
  F(meaningStr,        Opt, Text)                   \
  F(createTime,        Opt, Date)                   \
  F(updateTime,        Opt, Date)                   \
  F(meaningItems,      Opt, ListOf<MeaningItemVo>)  \
  F(similarWords,      Opt, ListOf<WordVo>)         \
  F(cigenWordLinks,    Opt, ListOf<CigenWordLinkVo>) \
  F(shortDescChineses, Opt, ListOf<WordShortDescChineseVo>) \
  F(images,            Opt, ListOf<WordImageVo>)

// `wrongCount` is filled only by the wrong-word lists; `meaningStr` is shown when there are no
// meaning items.
struct WordVo {
  VOKRA_WORD_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(WordVo)
  VOKRA_VO_WRITER

  // The text of the choice option saying that none of the offered answers is right.
  static constexpr const char* kNoneRight = "[ 都不对 ]";
  // Makes this the "none is right" option's meaning; nothing else changes.
  void setMeaningStr() { meaningStr = kNoneRight; }
};

#define VOKRA_WORD_ADDITIONAL_INFO_VO_FIELDS(F) \
  F(id,                Req, Text)               \
  F(word,              Req, Text)               \
  F(content,           Req, Text)               \
  F(handCount,         Req, Int)                \
  F(footCount,         Req, Int)                \
  F(createdBy,         Req, Text)               \
  F(createdByNickName, Req, Text)               \
  F(votedByMe,         Req, Bool)

// A learner-contributed note on a word.
struct WordAdditionalInfoVo {
  VOKRA_WORD_ADDITIONAL_INFO_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(WordAdditionalInfoVo)
  VOKRA_VO_WRITER
};

#define VOKRA_VERB_TENSE_VO_FIELDS(F) \
  F(id,          Req, Text)           \
  F(word,        Opt, Obj<WordVo>)    \
  F(tenseType,   Req, Text)           \
  F(tensedSpell, Req, Text)

// One inflected form of a word.
struct VerbTenseVo {
  VOKRA_VERB_TENSE_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(VerbTenseVo)
  VOKRA_VO_WRITER
};

#define VOKRA_SEARCH_WORD_RESULT_FIELDS(F)        \
  F(word,                Opt, Obj<WordVo>)        \
  F(sentencesWithUGC,    Opt, ListOf<SentenceVo>) \
  F(isInMySelectedDicts, Opt, Bool)               \
  F(isInRawWordDict,     Opt, Bool)               \
  F(soundPath,           Opt, Text)

// The answer of a word search; `word` is absent when nothing was found. Local searches never fill
// `sentencesWithUGC`.
struct SearchWordResult {
  VOKRA_SEARCH_WORD_RESULT_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_WRITER
};

}  // namespace vokra
