/*
 * Defines the two vote tables; keying them by user and target lets a learner hold at most one vote
 * on a sentence or an image.
 */
#include "app/db/tables/votes.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(VotedSentence, VotedSentencesCompanion, VOKRA_VOTED_SENTENCES_COLUMNS, no,
                      .sqlName = "voted_sentences", .primaryKey = {"user_id", "sentence_id"})

VOKRA_DB_DEFINE_TABLE(VotedWordImage, VotedWordImagesCompanion, VOKRA_VOTED_WORD_IMAGES_COLUMNS, no,
                      .sqlName = "voted_word_images", .primaryKey = {"user_id", "image_id"})

}  // namespace vokra
