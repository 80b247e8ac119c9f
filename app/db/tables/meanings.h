/*
 * Declares the row, companion and table types for meanings and their sentences, each generated
 * from one macro that lists the columns. An entry gives the C++ field, the SQL name, the type,
 * whether NULL is allowed and the default. The .cc file passes the same lists to the table
 * definitions, so a column is added or changed in one place. A sentence refers to its meaning
 * through meaning_item_id.
 */
#pragma once
// Meanings of words per dictionary, and the example sentences of each meaning.

#include "app/db/table/declare.h"

namespace vokra {

// dict_id may be NULL, so code that reads a meaning must handle one without a dictionary. An
// insert that omits popularity stores 999, while an omitted popularity_percent stays NULL.
// create_time has no default and must be supplied.
#define VOKRA_MEANING_ITEMS_COLUMNS(C)                                      \
  C(id,                "id",                 text,     notNull,  none)      \
  C(wordId,            "word_id",            text,     notNull,  none)      \
  C(dictId,            "dict_id",            text,     nullable, none)      \
  C(ciXing,            "ci_xing",            text,     notNull,  none)      \
  C(meaning,           "meaning",            text,     notNull,  none)      \
  C(popularity,        "popularity",         integer,  notNull,  constant(999)) \
  C(popularityPercent, "popularity_percent", integer,  nullable, none)      \
  C(createTime,        "create_time",        dateTime, notNull,  none)      \
  C(ownerId,           "owner_id",           text,     notNull,  constant("15118")) \
  C(updateTime,        "update_time",        dateTime, notNull,  now)
// The list named here must be the one given to the definition in the .cc file, or the row type and
// the table would disagree.
VOKRA_DB_DECLARE_TABLE(MeaningItem, MeaningItemsCompanion, MeaningItemsTable, VOKRA_MEANING_ITEMS_COLUMNS, yes)

#define VOKRA_SENTENCES_COLUMNS(C)                                          \
  C(id,            "id",             text,     notNull,  none)              \
  C(english,       "english",        text,     notNull,  none)              \
  C(chinese,       "chinese",        text,     notNull,  none)              \
  C(englishDigest, "english_digest", text,     notNull,  none)              \
  C(partOfSpeech,  "part_of_speech", text,     nullable, none)              \
  C(theType,       "the_type",       text,     notNull,  none)              \
  C(handCount,     "hand_count",     integer,  notNull,  none)              \
  C(footCount,     "foot_count",     integer,  notNull,  none)              \
  C(authorId,      "author_id",      text,     notNull,  none)              \
  C(ownerId,       "owner_id",       text,     notNull,  constant("15118")) \
  C(meaningItemId, "meaning_item_id", text,    notNull,  none)              \
  C(wordMeaning,   "word_meaning",   text,     notNull,  none)              \
  C(createTime,    "create_time",    dateTime, notNull,  none)              \
  C(updateTime,    "update_time",    dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(Sentence, SentencesCompanion, SentencesTable, VOKRA_SENTENCES_COLUMNS, yes)

}  // namespace vokra
