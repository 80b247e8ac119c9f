/*
 * Declares the row types of three tables from column lists shared with word_relations.cc.
 * Look-alike and synonym rows carry a spelling next to the word id, so it can be shown without
 * reading the words table; the copy does not follow by itself when a word's spelling changes.
 */
#pragma once
// Look-alike words, synonyms of a meaning, and the (unused) verb forms.

#include "app/db/table/declare.h"

namespace vokra {

// The key is the ordered pair of `wordId` and `similarWordId`: a row for (a, b) does not stand for
// (b, a), which would be a second row.
#define VOKRA_SIMILAR_WORDS_COLUMNS(C)                                      \
  C(wordId,           "word_id",            text,     notNull, none)        \
  C(similarWordId,    "similar_word_id",    text,     notNull, none)        \
  C(similarWordSpell, "similar_word_spell", text,     notNull, none)        \
  C(distance,         "distance",           integer,  notNull, none)        \
  C(createTime,       "create_time",        dateTime, notNull, now)         \
  C(updateTime,       "update_time",        dateTime, notNull, now)
// `distance` is required and has no default, so a row cannot be stored without it.
VOKRA_DB_DECLARE_TABLE(SimilarWord, SimilarWordsCompanion, SimilarWordsTable, VOKRA_SIMILAR_WORDS_COLUMNS, no)

#define VOKRA_SYNONYMS_COLUMNS(C)                                           \
  C(meaningItemId, "meaning_item_id", text,     notNull, none)              \
  C(wordId,        "word_id",         text,     notNull, none)              \
  C(spell,         "spell",           text,     notNull, none)              \
  C(createTime,    "create_time",     dateTime, notNull, now)               \
  C(updateTime,    "update_time",     dateTime, notNull, now)
VOKRA_DB_DECLARE_TABLE(Synonym, SynonymsCompanion, SynonymsTable, VOKRA_SYNONYMS_COLUMNS, no)

#define VOKRA_VERB_TENSES_COLUMNS(C)                                        \
  C(id,          "id",           text,     notNull,  none)                  \
  C(tenseType,   "tense_type",   text,     notNull,  none)                  \
  C(tensedSpell, "tensed_spell", text,     nullable, none)                  \
  C(wordId,      "word_id",      text,     nullable, none)                  \
  C(createTime,  "create_time",  dateTime, notNull,  none)                  \
  C(updateTime,  "update_time",  dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(VerbTense, VerbTensesCompanion, VerbTensesTable, VOKRA_VERB_TENSES_COLUMNS, no)

}  // namespace vokra
