/*
 * Declares the two vote row types from column lists that votes.cc uses again to define the tables.
 * The lists differ in the target id alone, sentence or image, and both stamp creation and update
 * times by default.
 */
#pragma once
// A learner's votes on example sentences and word images; local only, never synchronised.

#include "app/db/table/declare.h"

namespace vokra {

// `vote`: "HAND" up, "FOOT" down.
#define VOKRA_VOTED_SENTENCES_COLUMNS(C)                                    \
  C(userId,     "user_id",     text,     notNull,  none)                    \
  C(sentenceId, "sentence_id", text,     notNull,  none)                    \
  C(vote,       "vote",        text,     notNull,  none)                    \
  C(createTime, "create_time", dateTime, notNull,  now)                     \
  C(updateTime, "update_time", dateTime, notNull,  now)
// A vote is plain text with no constraint in the column list, so a writer has to supply "HAND" or
// "FOOT" itself; there is no default.
VOKRA_DB_DECLARE_TABLE(VotedSentence, VotedSentencesCompanion, VotedSentencesTable, VOKRA_VOTED_SENTENCES_COLUMNS, no)

#define VOKRA_VOTED_WORD_IMAGES_COLUMNS(C)                                  \
  C(userId,     "user_id",     text,     notNull,  none)                    \
  C(imageId,    "image_id",    text,     notNull,  none)                    \
  C(vote,       "vote",        text,     notNull,  none)                    \
  C(createTime, "create_time", dateTime, notNull,  now)                     \
  C(updateTime, "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(VotedWordImage, VotedWordImagesCompanion, VotedWordImagesTable, VOKRA_VOTED_WORD_IMAGES_COLUMNS,
                       no)

}  // namespace vokra
