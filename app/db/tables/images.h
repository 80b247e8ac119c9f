/*
 * Declares the row types for word pictures and core images, with column macros that images.cc
 * expands again for the definitions. The two differ in how much a row must hold: a core image
 * needs just its id, word id and word, and its remaining columns may be null, both times included
 * and without a default. Its is_applicable can therefore be true, false or null, and readers must
 * handle all three.
 */
#pragma once
// Pictures of words, and the core image of a word with several meanings.

#include "app/db/table/declare.h"

namespace vokra {

// An insert that leaves out owner_id stores the text "15118", and one that leaves out update_time
// gets now. The other required columns have no default, so foot, hand and create_time must be
// given even for a new picture. status and audit_reason may stay null.
#define VOKRA_WORD_IMAGES_COLUMNS(C)                                        \
  C(id,          "id",           text,     notNull,  none)                  \
  C(imageFile,   "image_file",   text,     notNull,  none)                  \
  C(foot,        "foot",         integer,  notNull,  none)                  \
  C(hand,        "hand",         integer,  notNull,  none)                  \
  C(authorId,    "author_id",    text,     notNull,  none)                  \
  C(ownerId,     "owner_id",     text,     notNull,  constant("15118"))     \
  C(wordId,      "word_id",      text,     notNull,  none)                  \
  C(status,      "status",       text,     nullable, none)                  \
  C(auditReason, "audit_reason", text,     nullable, none)                  \
  C(createTime,  "create_time",  dateTime, notNull,  none)                  \
  C(updateTime,  "update_time",  dateTime, notNull,  now)
// The row, companion and column macro names here must agree with those in the matching define in
// images.cc.
VOKRA_DB_DECLARE_TABLE(WordImage, WordImagesCompanion, WordImagesTable, VOKRA_WORD_IMAGES_COLUMNS, yes)

#define VOKRA_WORD_CORE_IMAGES_COLUMNS(C)                                         \
  C(id,                  "id",                    text,     notNull,  none)       \
  C(wordId,              "word_id",               text,     notNull,  none)       \
  C(word,                "word",                  text,     notNull,  none)       \
  C(coreImage,           "core_image",            text,     nullable, none)       \
  C(schemaDesc,          "schema_desc",           text,     nullable, none)       \
  C(topologyJson,        "topology_json",         text,     nullable, none)       \
  C(imagePrompt,         "image_prompt",          text,     nullable, none)       \
  C(imageUrl,            "image_url",             text,     nullable, none)       \
  C(imageStatus,         "image_status",          text,     nullable, none)       \
  C(isApplicable,        "is_applicable",         boolean,  nullable, none)       \
  C(notApplicableReason, "not_applicable_reason", text,     nullable, none)       \
  C(llmModel,            "llm_model",             text,     nullable, none)       \
  C(imageModel,          "image_model",           text,     nullable, none)       \
  C(createTime,          "create_time",           dateTime, nullable, none)       \
  C(updateTime,          "update_time",           dateTime, nullable, none)
VOKRA_DB_DECLARE_TABLE(WordCoreImage, WordCoreImagesCompanion, WordCoreImagesTable, VOKRA_WORD_CORE_IMAGES_COLUMNS,
                       yes)

}  // namespace vokra
