#pragma once
// A word in the learner's plan, one step of a study session, a mastered word, a word book with its
// words, a saved list position and an entry of the built-in word lists. The study session stores a
// GetWordResult as JSON and reads it back, so everything nested in it reads back what it wrote.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/user_vo.h"
#include "app/api/vo/vo_json.h"
#include "app/api/vo/word_vo.h"

namespace vokra {

// FSRS `state`: 0 new, 1 learning, 2 review, 3 relearning. `batchId` > 0: in today's plan.
#define VOKRA_LEARNING_WORD_VO_FIELDS(F) \
  F(user,             Opt, Obj<UserVo>)  \
  F(addTime,          Opt, IsoDate)      \
  F(addDay,           Req, Int)          \
  F(lastLearningDate, Opt, IsoDate)      \
  F(learningOrder,    Opt, Int)          \
  F(batchId,          Opt, Int)          \
  F(learnedTimes,     Req, Int)          \
  F(stability,        Opt, Real)         \
  F(difficulty,       Opt, Real)         \
  F(elapsedDays,      Opt, Int)          \
  F(scheduledDays,    Opt, Int)          \
  F(reps,             Opt, Int)          \
  F(lapses,           Opt, Int)          \
  F(state,            Opt, Int)          \
  F(isTodayNewWord,   Req, Bool)         \
  F(word,             Req, Obj<WordVo>)

struct LearningWordVo {
  VOKRA_LEARNING_WORD_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(LearningWordVo)
  VOKRA_VO_WRITER
};

// `imageFiles` is the JSON array text of the screenshots' image names.
#define VOKRA_ERROR_REPORT_VO_FIELDS(F) \
  F(id,                Req, Text)       \
  F(createdBy,         Req, Text)       \
  F(createdByNickName, Req, Text)       \
  F(content,           Req, Text)       \
  F(word,              Req, Text)       \
  F(fixed,             Req, Bool)       \
  F(imageFiles,        Opt, Text)

// An error report on a word.
struct ErrorReportVo {
  VOKRA_ERROR_REPORT_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(ErrorReportVo)
  VOKRA_VO_WRITER
};

// `progress`: steps done today and steps planned today. `otherWords`: the wrong options of a choice.
#define VOKRA_GET_WORD_RESULT_FIELDS(F)                   \
  F(learningWord,      Opt, Obj<LearningWordVo>)          \
  F(stepIndex,         Req, Int)                          \
  F(otherWords,        Opt, ListOf<WordVo>)               \
  F(progress,          Opt, Ints)                         \
  F(sound,             Opt, Text)                         \
  F(finished,          Req, Bool)                         \
  F(noWord,            Req, Bool)                         \
  F(cigens,            Opt, ListOf<CigenWordLinkVo>)      \
  F(additionalInfos,   Opt, ListOf<WordAdditionalInfoVo>) \
  F(errorReports,      Opt, ListOf<ErrorReportVo>)        \
  F(shortDesc,         Opt, Text)                         \
  F(images,            Opt, ListOf<WordImageVo>)          \
  F(verbTenses,        Opt, ListOf<VerbTenseVo>)          \
  F(shortDescChineses, Opt, ListOf<WordShortDescChineseVo>) \
  F(inRawWordDict,     Req, Bool)                         \
  F(wordMastered,      Req, Bool)

// One step of a study session.
struct GetWordResult {
  VOKRA_GET_WORD_RESULT_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(GetWordResult)
  VOKRA_VO_WRITER
};

#define VOKRA_MASTERED_WORD_VO_FIELDS(F) \
  F(user,         Req, Obj<UserVo>)      \
  F(word,         Req, Obj<WordVo>)      \
  F(masterAtTime, Req, IsoDate)

struct MasteredWordVo {
  VOKRA_MASTERED_WORD_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_WRITER
};

struct DictWordVo;

#define VOKRA_DICT_VO_FIELDS(F)               \
  F(id,              Req, Text)               \
  F(name,            Opt, Text)               \
  F(shortName,       Opt, Text)               \
  F(owner,           Opt, Obj<UserVo>)        \
  F(isShared,        Opt, Bool)               \
  F(isReady,         Opt, Bool)               \
  F(visible,         Opt, Bool)               \
  F(editable,        Opt, Bool)               \
  F(deletable,       Opt, Bool)               \
  F(dictWords,       Opt, ListOf<DictWordVo>) \
  F(wordCount,       Opt, Int)                \
  F(domain,          Opt, Text)               \
  F(baseDictId,      Opt, Text)               \
  F(description,     Opt, Text)               \
  F(canDelete,       Opt, Bool)               \
  F(canRename,       Opt, Bool)               \
  F(coverUrl,        Opt, Text)               \
  F(popularityLimit, Opt, Int)                \
  F(createTime,      Opt, Date)               \
  F(updateTime,      Opt, Date)

// A word book. Two books are equal when their ids are.
struct DictVo {
  VOKRA_DICT_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(DictVo)
  VOKRA_VO_WRITER
  bool operator==(const DictVo& other) const { return id == other.id; }
};

// `unit` 0 means no unit.
#define VOKRA_DICT_WORD_VO_FIELDS(F) \
  F(dict,       Req,    Obj<DictVo>) \
  F(word,       Req,    Obj<WordVo>) \
  F(seq,        Req,    Int)         \
  F(unit,       OrZero, Int)         \
  F(createTime, Opt,    Date)        \
  F(updateTime, Opt,    Date)

// A word's place in a book.
struct DictWordVo {
  VOKRA_DICT_WORD_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(DictWordVo)
  VOKRA_VO_WRITER
};

#define VOKRA_BOOK_MARK_VO_FIELDS(F) \
  F(bookMarkName, Req, Text)         \
  F(position,     Req, Int)          \
  F(spell,        Opt, Text)         \
  F(sortAlg,      Opt, Text)

// The saved position of a word list, with the word there and the list's sort order at the time.
struct BookMarkVo {
  VOKRA_BOOK_MARK_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_WRITER
  // "BookMark{name: …, position: …, spell: …, sortAlg: …}".
  std::string toString() const;
};

#define VOKRA_WORD_LIST_FIELDS(F) \
  F(name,      Req, Text)         \
  F(wordCount, Req, Int)

// An entry of the built-in word lists.
struct WordList {
  VOKRA_WORD_LIST_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_WRITER
};

}  // namespace vokra

template <>
struct std::hash<vokra::DictVo> {
  std::size_t operator()(const vokra::DictVo& d) const noexcept { return std::hash<std::string>{}(d.id); }
};
