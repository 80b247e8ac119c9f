/*
 * Turns the records of a dictionary resource into database rows, through one rowOf overload per
 * record type, picked by the type of the argument. An overload takes its record as an rvalue,
 * moves the strings out, copies the plain values and returns the row for the caller to write. The
 * record is spent afterwards, so a caller must read whatever it still needs before the call. Book,
 * meaning, image and sentence rows take Defaults for certain absent fields; the other overloads
 * ignore that parameter and accept it so that a writer can call them all alike. Only the word
 * overload checks its data and throws over it.
 */
#include "app/services/dict_import/dict_res_rows.h"

#include <stdexcept>

#include "app/db/ext/dict_extensions.h"
#include "app/services/word/semantic_order.h"
#include "app/util/base64.h"
#include "app/util/logger.h"

namespace vokra::dict_res_rows {

Dict rowOf(DictDto&& d, const Defaults& defaults) {
  // Both flags must be worked out before the return below, which moves name and ownerId out of the
  // record; derived later, they would be computed from emptied strings.
  const bool editable = d.editable ? *d.editable : defaults.editable.value_or(derivedEditable(d.name, d.ownerId));
  const bool deletable = d.deletable ? *d.deletable : defaults.deletable.value_or(derivedDeletable(d.name, d.ownerId));
  return Dict{.id = std::move(d.id),
              .isReady = d.isReady,
              .isShared = d.isShared,
              .name = std::move(d.name),
              .wordCount = d.wordCount,
              .ownerId = std::move(d.ownerId),
              .visible = d.visible,
              .editable = editable,
              .deletable = deletable,
              .popularityLimit = d.popularityLimit,
              .domain = std::move(d.domain),
              .baseDictId = std::move(d.baseDictId),
              .coverUrl = std::move(d.coverUrl),
              .sortAlg = std::move(d.sortAlg),
              .description = std::move(d.description),
              .createTime = d.createTime,
              .updateTime = d.updateTime};
}

// The embedding is decoded and checked before anything is moved from the record, so w.id is still
// whole for the messages. Text that is not Base64 fails the record, while a decoded vector of the
// wrong length costs the word only its vector. For example, 128 decoded bytes are logged and
// dropped, and the word is still returned with its spelling and descriptions.
Word rowOf(WordDto&& w, const Defaults&) {
  std::optional<db::Bytes> embedding;
  if (w.embedding1bit) {
    embedding = base64::decode(*w.embedding1bit);
    if (!embedding) throw std::invalid_argument("单词 " + w.id + " 的 embedding1bit 不是有效的 Base64");
    // A vector of another length is no vector: stored, it would be refused by every reader of vectors.
    if (embedding->size() != semantic::kSignatureBytes) {
      appLogger().w("⚠️ 单词 " + w.id + " 的 embedding1bit 长度为 " + std::to_string(embedding->size()) + " 字节，期望 " +
                    std::to_string(semantic::kSignatureBytes) + "，忽略该向量");
      // An empty optional stands for a word without a vector, the same as when the record had
      // none. The embedding cache selects only rows whose vector is not null, so it passes over
      // such a word.
      embedding.reset();
    }
  }
  return Word{.id = std::move(w.id),
              .americaPronounce = std::move(w.americaPronounce),
              .britishPronounce = std::move(w.britishPronounce),
              .groupInfo = std::move(w.groupInfo),
              .longDesc = std::move(w.longDesc),
              .popularity = w.popularity,
              .pronounce = std::move(w.pronounce),
              .shortDesc = std::move(w.shortDesc),
              .shortDescCn = std::move(w.shortDescCn),
              .enDefinition = std::move(w.enDefinition),
              .spell = std::move(w.spell),
              .embedding1bit = std::move(embedding),
              .createTime = w.createTime,
              .updateTime = w.updateTime};
}

// The link carries its own seq and unit within the book; neither is renumbered or checked here,
// nor whether the book and word exist.
DictWord rowOf(DictWordDto&& d, const Defaults&) {
  return DictWord{.dictId = std::move(d.dictId),
                  .wordId = std::move(d.wordId),
                  .seq = d.seq,
                  .unit = d.unit,
                  .createTime = d.createTime,
                  .updateTime = d.updateTime};
}

// Only the owner has a fallback. value_or is called on the moved optional, so a present owner is
// moved out and the default is copied only when there is none; defaults stays intact for the next
// record.
MeaningItem rowOf(MeaningItemDto&& m, const Defaults& defaults) {
  return MeaningItem{.id = std::move(m.id),
                     .wordId = std::move(m.wordId),
                     .dictId = std::move(m.dictId),
                     .ciXing = std::move(m.ciXing),
                     .meaning = std::move(m.meaning),
                     .popularity = m.popularity,
                     .popularityPercent = m.popularityPercent,
                     .createTime = m.createTime,
                     .ownerId = std::move(m.ownerId).value_or(defaults.ownerId),
                     .updateTime = m.updateTime};
}

// Author and owner fall back separately. With a default of "u9", a record by author "u1" that
// names no owner gives author "u1" and owner "u9".
WordImage rowOf(WordImageDto&& i, const Defaults& defaults) {
  return WordImage{.id = std::move(i.id),
                   .imageFile = std::move(i.imageFile),
                   .foot = i.foot,
                   .hand = i.hand,
                   .authorId = std::move(i.authorId).value_or(defaults.ownerId),
                   .ownerId = std::move(i.ownerId).value_or(defaults.ownerId),
                   .wordId = std::move(i.wordId),
                   .status = std::move(i.status),
                   .auditReason = std::move(i.auditReason),
                   .createTime = i.createTime,
                   .updateTime = i.updateTime};
}

// The similar word's spelling and distance are taken from the record as they stand, not looked up
// or computed from the two words, so they are only as current as the resource.
SimilarWord rowOf(SimilarWordDto&& s, const Defaults&) {
  return SimilarWord{.wordId = std::move(s.wordId),
                     .similarWordId = std::move(s.similarWordId),
                     .similarWordSpell = std::move(s.similarWordSpell),
                     .distance = s.distance,
                     .createTime = s.createTime,
                     .updateTime = s.updateTime};
}

// A synonym hangs on a meaning item, not on a book or on the word that has the meaning; wordId and
// spell are the record's own values.
Synonym rowOf(SynonymDto&& s, const Defaults&) {
  return Synonym{.meaningItemId = std::move(s.meaningItemId),
                 .wordId = std::move(s.wordId),
                 .spell = std::move(s.spell),
                 .createTime = s.createTime,
                 .updateTime = s.updateTime};
}

// The voice and engine of the sentence's audio are not kept.
Sentence rowOf(SentenceDto&& s, const Defaults& defaults) {
  // Author and owner fall back one by one, as for images. The meaning item's id is passed through
  // without a default, so a sentence that lacks one gains none here.
  return Sentence{.id = std::move(s.id),
                  .english = std::move(s.english),
                  .chinese = std::move(s.chinese),
                  .englishDigest = std::move(s.englishDigest),
                  .theType = std::move(s.theType),
                  .handCount = s.handCount,
                  .footCount = s.footCount,
                  .authorId = std::move(s.authorId).value_or(defaults.ownerId),
                  .ownerId = std::move(s.ownerId).value_or(defaults.ownerId),
                  .meaningItemId = std::move(s.meaningItemId),
                  .wordMeaning = std::move(s.wordMeaning),
                  .createTime = s.createTime,
                  .updateTime = s.updateTime};
}

// isApplicable and notApplicableReason are passed on independently: nothing here makes one agree
// with the other or clears the image fields when the image does not apply.
WordCoreImage rowOf(WordCoreImageDto&& c, const Defaults&) {
  return WordCoreImage{.id = std::move(c.id),
                       .wordId = std::move(c.wordId),
                       .word = std::move(c.word),
                       .coreImage = std::move(c.coreImage),
                       .schemaDesc = std::move(c.schemaDesc),
                       .topologyJson = std::move(c.topologyJson),
                       .imagePrompt = std::move(c.imagePrompt),
                       .imageUrl = std::move(c.imageUrl),
                       .imageStatus = std::move(c.imageStatus),
                       .isApplicable = c.isApplicable,
                       .notApplicableReason = std::move(c.notApplicableReason),
                       .llmModel = std::move(c.llmModel),
                       .imageModel = std::move(c.imageModel),
                       .createTime = c.createTime,
                       .updateTime = c.updateTime};
}

Cigen rowOf(CigenDto&& c, const Defaults&) {
  return Cigen{.id = std::move(c.id),
               .description = std::move(c.description),
               .spell = std::move(c.spell),
               .category = std::move(c.category),
               .meaningCn = std::move(c.meaningCn),
               .meaningEn = std::move(c.meaningEn),
               .createTime = c.createTime,
               .updateTime = c.updateTime};
}

// Both ids are passed on unchecked, so a writer whose tables enforce references has to store the
// two ends before the link.
CigenWordLink rowOf(CigenWordLinkDto&& l, const Defaults&) {
  return CigenWordLink{.cigenId = std::move(l.cigenId),
                       .wordId = std::move(l.wordId),
                       .theExplain = std::move(l.theExplain),
                       .createTime = l.createTime,
                       .updateTime = l.updateTime};
}

}  // namespace vokra::dict_res_rows
