/*
 * Declares plain data records that carry a word book and a user's base data between JSON and the
 * rest of the app. A single field list per record yields the struct here and, through
 * VOKRA_DICT_RES_DEFINE_DTO in a source file, its decoder and JSON writer, so members, keys and
 * checks stay in step. Records refer to one another by text ids, and DictRes gathers them in
 * separate lists; the types do not check that an id in one list occurs in another. A downloaded
 * file arrives through decodeDictResource, while JSON already held as a tree goes through
 * fromJson.
 */
#pragma once
// The dictionary resource: one word book with everything its words need, as the app server publishes
// it (a downloaded file, or the answer of the dictionary-content endpoints), and the user's base data.
//
// Unless noted, an object's decoder first takes "createTime" for a null or missing "updateTime"; both
// are then required. The file around a resource is app/api/dict_res/dict_res_file.h.

#include <optional>
#include <string>
#include <vector>

#include "app/api/dict_res/dto_declare.h"

namespace vokra {

// The entry name is stringised into the JSON key, so renaming an entry changes the format that is
// read and written, and the order of entries is the order of keys in toJson. A key outside the
// list is skipped. When a key occurs twice the later value wins, and a later null counts as
// missing for a required field: {"id":"a","id":null} is refused. The fill rule runs before the
// required check, which is how an object with only "createTime" still passes although updateTime
// is required.
#define VOKRA_DICT_DTO_FIELDS(F)         \
  F(id,              text,     required) \
  F(isReady,         boolean,  required) \
  F(isShared,        boolean,  required) \
  F(name,            text,     required) \
  F(wordCount,       number,   required) \
  F(ownerId,         text,     required) \
  F(visible,         boolean,  required) \
  F(editable,        boolean,  optional) \
  F(deletable,       boolean,  optional) \
  F(popularityLimit, number,   optional) \
  F(domain,          text,     optional) \
  F(baseDictId,      text,     optional) \
  F(sortAlg,         text,     optional) \
  F(coverUrl,        text,     optional) \
  F(description,     text,     optional) \
  F(createTime,      dateTime, required) \
  F(updateTime,      dateTime, required)
// Expands the list into a struct whose optional entries are std::optional, so an absent "editable"
// stays distinct from false; toJson writes it as null, which decodes to absent again. The struct's
// name also appears in decoding errors, as in "DictDto.name". fromJson dumps the tree to text,
// replacing malformed UTF-8, and runs the same decoder as the file path, but it sets no field cap
// of its own: long texts are refused only while a FieldLimit lives on the calling thread.
VOKRA_DICT_RES_DECLARE_DTO(DictDto, VOKRA_DICT_DTO_FIELDS)

#define VOKRA_DICT_WORD_DTO_FIELDS(F)     \
  F(dictId,     text,     required)       \
  F(wordId,     text,     required)       \
  F(seq,        number,   required)       \
  F(unit,       number,   orDefault)      \
  F(createTime, dateTime, required)       \
  F(updateTime, dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(DictWordDto, VOKRA_DICT_WORD_DTO_FIELDS)

// embedding1bit: Base64 text of the word's 256-byte semantic signature.
#define VOKRA_WORD_DTO_FIELDS(F)              \
  F(id,               text,     required)     \
  F(americaPronounce, text,     optional)     \
  F(britishPronounce, text,     optional)     \
  F(groupInfo,        text,     optional)     \
  F(longDesc,         text,     optional)     \
  F(popularity,       number,   required)     \
  F(pronounce,        text,     optional)     \
  F(shortDesc,        text,     optional)     \
  F(shortDescCn,      text,     optional)     \
  F(enDefinition,     text,     optional)     \
  F(spell,            text,     required)     \
  F(embedding1bit,    text,     optional)     \
  F(createTime,       dateTime, required)     \
  F(updateTime,       dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(WordDto, VOKRA_WORD_DTO_FIELDS)

#define VOKRA_MEANING_ITEM_DTO_FIELDS(F)       \
  F(id,                text,     required)     \
  F(wordId,            text,     required)     \
  F(dictId,            text,     optional)     \
  F(ciXing,            text,     required)     \
  F(meaning,           text,     required)     \
  F(popularity,        number,   required)     \
  F(popularityPercent, number,   optional)     \
  F(ownerId,           text,     optional)     \
  F(createTime,        dateTime, required)     \
  F(updateTime,        dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(MeaningItemDto, VOKRA_MEANING_ITEM_DTO_FIELDS)

// Its own fill rule: a missing "createTime" is now, a missing "updateTime" the createTime.
#define VOKRA_SIMILAR_WORD_DTO_FIELDS(F)       \
  F(wordId,           text,     required)      \
  F(similarWordId,    text,     required)      \
  F(similarWordSpell, text,     orDefault)     \
  F(distance,         number,   required)      \
  F(createTime,       dateTime, required)      \
  F(updateTime,       dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(SimilarWordDto, VOKRA_SIMILAR_WORD_DTO_FIELDS)

#define VOKRA_SYNONYM_DTO_FIELDS(F)        \
  F(meaningItemId, text,     required)     \
  F(wordId,        text,     required)     \
  F(spell,         text,     required)     \
  F(createTime,    dateTime, required)     \
  F(updateTime,    dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(SynonymDto, VOKRA_SYNONYM_DTO_FIELDS)

#define VOKRA_SENTENCE_DTO_FIELDS(F)       \
  F(id,            text,     required)     \
  F(english,       text,     required)     \
  F(chinese,       text,     required)     \
  F(englishDigest, text,     required)     \
  F(theType,       text,     required)     \
  F(handCount,     number,   required)     \
  F(footCount,     number,   required)     \
  F(authorId,      text,     optional)     \
  F(ownerId,       text,     optional)     \
  F(meaningItemId, text,     required)     \
  F(wordMeaning,   text,     required)     \
  F(createTime,    dateTime, required)     \
  F(updateTime,    dateTime, required)     \
  F(ttsVoice,      text,     optional)     \
  F(ttsEngine,     text,     optional)
VOKRA_DICT_RES_DECLARE_DTO(SentenceDto, VOKRA_SENTENCE_DTO_FIELDS)

#define VOKRA_WORD_IMAGE_DTO_FIELDS(F)     \
  F(id,          text,     required)       \
  F(imageFile,   text,     required)       \
  F(foot,        number,   required)       \
  F(hand,        number,   required)       \
  F(authorId,    text,     optional)       \
  F(ownerId,     text,     optional)       \
  F(wordId,      text,     required)       \
  F(status,      text,     optional)       \
  F(auditReason, text,     optional)       \
  F(createTime,  dateTime, required)       \
  F(updateTime,  dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(WordImageDto, VOKRA_WORD_IMAGE_DTO_FIELDS)

#define VOKRA_VERB_TENSE_DTO_FIELDS(F)     \
  F(id,          text,     required)       \
  F(tenseType,   text,     required)       \
  F(tensedSpell, text,     optional)       \
  F(wordId,      text,     optional)       \
  F(createTime,  dateTime, required)       \
  F(updateTime,  dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(VerbTenseDto, VOKRA_VERB_TENSE_DTO_FIELDS)

#define VOKRA_CIGEN_DTO_FIELDS(F)          \
  F(id,          text,     required)       \
  F(description, text,     required)       \
  F(spell,       text,     optional)       \
  F(category,    text,     optional)       \
  F(meaningCn,   text,     optional)       \
  F(meaningEn,   text,     optional)       \
  F(createTime,  dateTime, required)       \
  F(updateTime,  dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(CigenDto, VOKRA_CIGEN_DTO_FIELDS)

#define VOKRA_CIGEN_WORD_LINK_DTO_FIELDS(F) \
  F(cigenId,    text,     required)         \
  F(wordId,     text,     required)         \
  F(theExplain, text,     required)         \
  F(createTime, dateTime, required)         \
  F(updateTime, dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(CigenWordLinkDto, VOKRA_CIGEN_WORD_LINK_DTO_FIELDS)

// No fill rule: both times may be absent.
#define VOKRA_WORD_CORE_IMAGE_DTO_FIELDS(F)       \
  F(id,                  text,     required)      \
  F(wordId,              text,     required)      \
  F(word,                text,     required)      \
  F(isApplicable,        boolean,  required)      \
  F(notApplicableReason, text,     optional)      \
  F(coreImage,           text,     optional)      \
  F(schemaDesc,          text,     optional)      \
  F(topologyJson,        text,     optional)      \
  F(imagePrompt,         text,     optional)      \
  F(imageUrl,            text,     optional)      \
  F(imageStatus,         text,     optional)      \
  F(llmModel,            text,     optional)      \
  F(imageModel,          text,     optional)      \
  F(createTime,          dateTime, optional)      \
  F(updateTime,          dateTime, optional)
VOKRA_DICT_RES_DECLARE_DTO(WordCoreImageDto, VOKRA_WORD_CORE_IMAGE_DTO_FIELDS)

#define VOKRA_USER_STUDY_STEP_DTO_FIELDS(F) \
  F(userId,     text,     required)         \
  F(studyStep,  text,     required)         \
  F(seq,        number,   required)         \
  F(state,      text,     required)         \
  F(createTime, dateTime, required)         \
  F(updateTime, dateTime, required)
VOKRA_DICT_RES_DECLARE_DTO(UserStudyStepDto, VOKRA_USER_STUDY_STEP_DTO_FIELDS)

// One book with its content. A list that is null or missing stays absent (and counts as empty); a
// present list must be an array of objects of its kind.
struct DictRes {
  // May be absent even in a DictRes that decodeDictResource returned, since that function checks
  // the envelope but not this member; test it before dereferencing.
  std::optional<DictDto> dict;
  // Membership of words in the book: position and unit belong to the pair of dictId and wordId,
  // not to the word itself. A missing unit reads as 0, which cannot be told from a unit sent as 0.
  std::optional<std::vector<DictWordDto>> dictWords;
  std::optional<std::vector<WordDto>> words;
  // Each item must name its word, but its dictId may be absent, so code that filters by book has
  // to decide what an item without one means.
  std::optional<std::vector<MeaningItemDto>> meaningItems;
  // Directed pairs without an id of their own; wordId and similarWordId together tell them apart.
  // The spelling may be empty text, because a missing one is accepted.
  std::optional<std::vector<SimilarWordDto>> similarWords;
  // Attached to a meaning item rather than directly to a word: meaningItemId says which sense, and
  // wordId and spell describe the synonym.
  std::optional<std::vector<SynonymDto>> synonyms;
  // Also tied to a meaning item by a required meaningItemId, so replacing meaning items under new
  // ids would orphan these records and the synonyms.
  std::optional<std::vector<SentenceDto>> sentences;
  std::optional<std::vector<WordImageDto>> images;
  std::optional<std::vector<VerbTenseDto>> verbTenses;
  std::optional<std::vector<CigenDto>> cigens;
  // Joins cigens to words by the two ids, so one cigen can serve several words and one word can
  // have several cigens.
  std::optional<std::vector<CigenWordLinkDto>> cigenWordLinks;
  std::optional<std::vector<WordCoreImageDto>> wordCoreImages;

  // Needs the whole resource as a tree in memory first. For a large downloaded file use
  // decodeDictResource, which reads the text without building a tree.
  static DictRes fromJson(const nlohmann::json& json);
  // ordered_json keeps keys in insertion order, where a plain nlohmann::json object would sort
  // them by name.
  nlohmann::ordered_json toJson() const;
  // dump() throws on text that is not valid UTF-8, so an object filled by hand must hold valid
  // text.
  std::string toString() const { return toJson().dump(); }
  // Compares member by member, and lists in element order. An absent list and a present empty one
  // are unequal here, although both count as having no records.
  bool operator==(const DictRes&) const = default;
};

// A user's two reserved books ("生词本" and "已掌握") and configured study steps.
struct UserBaseDataVo {
  // Each book is a full DictDto, so when present it has passed the same required-field check as
  // any other book.
  std::optional<DictDto> rawDict;
  std::optional<DictDto> masteredDict;
  // Absent and empty are different values here too: absent means no list was given, empty means a
  // list without steps. Each step carries its own seq, and the type does not promise that the
  // vector is sorted by it.
  std::optional<std::vector<UserStudyStepDto>> studySteps;

  static UserBaseDataVo fromJson(const nlohmann::json& json);
  nlohmann::ordered_json toJson() const;
  std::string toString() const { return toJson().dump(); }
  // Takes createTime and updateTime of the nested records into account, so two copies with the
  // same content but different times are unequal.
  bool operator==(const UserBaseDataVo&) const = default;
};

}  // namespace vokra
