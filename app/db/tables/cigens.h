/*
 * Declares the row types for roots and for their links to words, each from a column macro that
 * cigens.cc uses again for the definition. A link carries its own explanation text, which is
 * required, so the wording can differ for each word built on the same root.
 */
#pragma once
// Word roots and affixes, and which word is built on which root.

#include "app/db/table/declare.h"

namespace vokra {

// Besides the id and the two times, description is the one column that must hold a value; readers
// have to expect null in spell, category and both meanings. create_time has no default, so an
// insert must supply it, while update_time falls back to now.
#define VOKRA_CIGENS_COLUMNS(C)                                             \
  C(id,            "id",             text,     notNull,  none)              \
  C(description,   "description",    text,     notNull,  none)              \
  C(spell,         "spell",          text,     nullable, none)              \
  C(category,      "category",       text,     nullable, none)              \
  C(meaningCn,     "meaning_cn",     text,     nullable, none)              \
  C(meaningEn,     "meaning_en",     text,     nullable, none)              \
  C(spellVariants, "spell_variants", text,     nullable, none)              \
  C(createTime,    "create_time",    dateTime, notNull,  none)              \
  C(updateTime,    "update_time",    dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(Cigen, CigensCompanion, CigensTable, VOKRA_CIGENS_COLUMNS, yes)

#define VOKRA_CIGEN_WORD_LINKS_COLUMNS(C)                                   \
  C(cigenId,    "cigen_id",    text,     notNull, none)                     \
  C(wordId,     "word_id",     text,     notNull, none)                     \
  C(theExplain, "the_explain", text,     notNull, none)                     \
  C(createTime, "create_time", dateTime, notNull, none)                     \
  C(updateTime, "update_time", dateTime, notNull, now)
VOKRA_DB_DECLARE_TABLE(CigenWordLink, CigenWordLinksCompanion, CigenWordLinksTable, VOKRA_CIGEN_WORD_LINKS_COLUMNS,
                       yes)

}  // namespace vokra
