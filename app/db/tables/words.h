/*
 * Declares words, books and the membership rows that join them, from column lists that words.cc
 * repeats in its table definitions. A DictWord ties one `dictId` to one `wordId` and holds the
 * place of the word in that book: `unit` first, then `seq`, the order of the index
 * idx_dict_words_dict_unit_seq. The upgrade steps name columns of these tables by their SQL names,
 * so a change here must be matched by a step that brings existing databases to the same form.
 */
#pragma once
// Words, word books (dictionaries) and the words of each book.

#include "app/db/table/declare.h"

namespace vokra {

// `createTime` has no default here, unlike `updateTime`, so whoever makes a word supplies it.
// `embedding1bit` is raw bytes and may be null, as on rows that existed before the upgrade to 46
// added the column.
#define VOKRA_WORDS_COLUMNS(C)                                              \
  C(id,               "id",                text,     notNull,  none)        \
  C(americaPronounce, "america_pronounce", text,     nullable, none)        \
  C(britishPronounce, "british_pronounce", text,     nullable, none)        \
  C(groupInfo,        "group_info",        text,     nullable, none)        \
  C(longDesc,         "long_desc",         text,     nullable, none)        \
  C(popularity,       "popularity",        integer,  notNull,  none)        \
  C(pronounce,        "pronounce",         text,     nullable, none)        \
  C(shortDesc,        "short_desc",        text,     nullable, none)        \
  C(shortDescCn,      "short_desc_cn",     text,     nullable, none)        \
  C(enDefinition,     "en_definition",     text,     nullable, none)        \
  C(spell,            "spell",             text,     notNull,  none)        \
  C(embedding1bit,    "embedding1bit",     bytes,    nullable, none)        \
  C(createTime,       "create_time",       dateTime, notNull,  none)        \
  C(updateTime,       "update_time",       dateTime, notNull,  now)         \
  C(ownerId,          "owner_id",          text,     nullable, constant("15118"))
// `ownerId` is nullable and defaults to "15118"; in Dict the same default is notNull, and the
// upgrades to 19 and 21 compare against it to set `editable` and `deletable`. The Dict defaults of
// these two, false and true, are the values those steps give the columns before they adjust single
// rows. `unit` defaults to 0, as in the upgrade to 37.
VOKRA_DB_DECLARE_TABLE(Word, WordsCompanion, WordsTable, VOKRA_WORDS_COLUMNS, yes)

#define VOKRA_DICTS_COLUMNS(C)                                              \
  C(id,              "id",               text,     notNull,  none)          \
  C(isReady,         "is_ready",         boolean,  notNull,  none)          \
  C(isShared,        "is_shared",        boolean,  notNull,  none)          \
  C(name,            "name",             text,     notNull,  none)          \
  C(wordCount,       "word_count",       integer,  notNull,  none)          \
  C(ownerId,         "owner_id",         text,     notNull,  constant("15118")) \
  C(visible,         "visible",          boolean,  notNull,  none)          \
  C(editable,        "editable",         boolean,  notNull,  constant(false)) \
  C(deletable,       "deletable",        boolean,  notNull,  constant(true))  \
  C(popularityLimit, "popularity_limit", integer,  nullable, none)          \
  C(domain,          "domain",           text,     nullable, none)          \
  C(baseDictId,      "base_dict_id",     text,     nullable, none)          \
  C(coverUrl,        "cover_url",        text,     nullable, none)          \
  C(sortAlg,         "sort_alg",         text,     nullable, none)          \
  C(description,     "description",      text,     nullable, none)          \
  C(createTime,      "create_time",      dateTime, notNull,  none)          \
  C(updateTime,      "update_time",      dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(Dict, DictsCompanion, DictsTable, VOKRA_DICTS_COLUMNS, yes)

#define VOKRA_DICT_WORDS_COLUMNS(C)                                         \
  C(dictId,      "dict_id",      text,     notNull,  none)                  \
  C(wordId,      "word_id",      text,     notNull,  none)                  \
  C(seq,         "seq",          integer,  notNull,  none)                  \
  C(unit,        "unit",         integer,  notNull,  constant(0))           \
  C(semanticSeq, "semantic_seq", integer,  nullable, none)                  \
  C(createTime,  "create_time",  dateTime, notNull,  none)                  \
  C(updateTime,  "update_time",  dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(DictWord, DictWordsCompanion, DictWordsTable, VOKRA_DICT_WORDS_COLUMNS, yes)

}  // namespace vokra
