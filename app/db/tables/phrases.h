/*
 * Declares the row, companion and table types for phrases from a single column list, which the .cc
 * file reuses for the definition.
 */
#pragma once
// Fixed expressions built on a word.

#include "app/db/table/declare.h"

namespace vokra {

// Both times are nullable and have no default, so a row inserted without them holds NULL and
// readers must allow for that. display_index defaults to 0, so rows that omit it tie when sorted
// by it.
#define VOKRA_WORD_PHRASES_COLUMNS(C)                                       \
  C(id,           "id",             text,     notNull,  none)               \
  C(wordId,       "word_id",        text,     notNull,  none)               \
  C(phrase,       "phrase",         text,     notNull,  none)               \
  C(partOfSpeech, "part_of_speech", text,     nullable, none)               \
  C(meaningCn,    "meaning_cn",     text,     nullable, none)               \
  C(meaningEn,    "meaning_en",     text,     nullable, none)               \
  C(exampleEn,    "example_en",     text,     nullable, none)               \
  C(exampleCn,    "example_cn",     text,     nullable, none)               \
  C(source,       "source",         text,     notNull,  none)               \
  C(displayIndex, "display_index",  integer,  notNull,  constant(0))        \
  C(createTime,   "create_time",    dateTime, nullable, none)               \
  C(updateTime,   "update_time",    dateTime, nullable, none)
VOKRA_DB_DECLARE_TABLE(WordPhrase, WordPhrasesCompanion, WordPhrasesTable, VOKRA_WORD_PHRASES_COLUMNS, yes)

}  // namespace vokra
