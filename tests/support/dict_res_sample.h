/*
 * Builds JSON test data in memory, the same for the same shape and book id. One pass over the word
 * index fills a separate row list for each kind of content, and the lists are then gathered under
 * the keys of a single object. Rows refer to each other through ids made from that index, such as
 * "w4", "w4-m0" and "w4-s2", so a changed id pattern has to change wherever it is spelled out.
 * Wrapping the result in the envelope is a separate step, which leaves a test free to alter the
 * data first.
 */
#pragma once
// Generated dictionary resources: a book of n words, each with meanings, sentences and the rest of a
// word's content, in the envelope the app server sends. Header-only, so that the benchmarks use the
// same resource as the tests.

#include <glib.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vokra::test {

// Sentences and synonyms point at a word's "-m0" meaning, so meaningsPerWord has to be at least 1
// for those references to resolve.
struct DictResShape {
  int words = 3;
  int meaningsPerWord = 3;
  int sentencesPerWord = 5;
  bool extras = true;  // images, similar words, synonyms, verb tenses, roots, links and core images
};

inline std::string base64Of(const std::string& bytes) {
  // GLib allocates the returned string, so it is copied into `out` before g_free releases it.
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(s);
  g_free(s);
  return out;
}

// The 256-byte signature of word i.
inline std::string signatureOf(int i) {
  std::string bytes(256, '\0');
  // Word 1 starts with bytes 31, 38, 45 and wraps from 255 at k = 32 to 6 at k = 33. Since 31 is
  // odd, signatures differ for any two words less than 256 apart; words 0 and 256 share one.
  for (int k = 0; k < 256; ++k) bytes[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
  return bytes;
}

// The "data" of a resource for book `dictId`. Times are epoch milliseconds, as the server writes them.
inline nlohmann::json sampleDictRes(const DictResShape& shape, const std::string& dictId = "book-1") {
  using nlohmann::json;
  const std::int64_t t = 1714523400000;
  // Explicit arrays make a list that gets no rows serialize as [] instead of null.
  json words = json::array(), links = json::array(), meanings = json::array(), sentences = json::array();
  json images = json::array(), similar = json::array(), synonyms = json::array(), tenses = json::array();
  json cigens = json::array(), cigenLinks = json::array(), cores = json::array();
  for (int i = 0; i < shape.words; ++i) {
    const std::string id = "w" + std::to_string(i);
    const std::string spell = "word" + std::to_string(i);
    words.push_back({{"id", id}, {"spell", spell}, {"popularity", i}, {"americaPronounce", "ˈwɝːd"},
                     {"britishPronounce", "wɜːd"}, {"shortDesc", "a unit of language " + spell},
                     {"shortDescCn", "单词 " + spell}, {"embedding1bit", base64Of(signatureOf(i))},
                     {"createTime", t + i}, {"updateTime", t + i}});
    // Sequence numbers start at 1 and units at 0, with fifty words to a unit: word 49 is in unit
    // 0, word 50 in unit 1.
    links.push_back({{"dictId", dictId}, {"wordId", id}, {"seq", i + 1}, {"unit", i / 50}, {"createTime", t}});
    for (int m = 0; m < shape.meaningsPerWord; ++m) {
      const std::string mid = id + "-m" + std::to_string(m);
      // The first meaning belongs to dictionary "0" and the others to this book, so both kinds of
      // owner occur once a word has two meanings. The percentage is an integer division: three
      // meanings get 33 each.
      meanings.push_back({{"id", mid}, {"wordId", id}, {"dictId", m == 0 ? "0" : dictId}, {"ciXing", "n."},
                          {"meaning", "释义" + std::to_string(m) + "：语言的基本单位"}, {"popularity", m},
                          {"popularityPercent", 100 / shape.meaningsPerWord}, {"createTime", t}, {"updateTime", t}});
    }
    for (int s = 0; s < shape.sentencesPerWord; ++s) {
      const std::string sid = id + "-s" + std::to_string(s);
      sentences.push_back({{"id", sid}, {"english", "This sentence number " + std::to_string(s) + " uses the " + spell + " in context."},
                           {"chinese", "这是使用该单词的第" + std::to_string(s) + "个例句。"},
                           {"englishDigest", "digest-" + sid}, {"theType", "normal"}, {"handCount", s},
                           {"footCount", 0}, {"authorId", "15118"}, {"meaningItemId", id + "-m0"},
                           {"wordMeaning", "单词"}, {"ttsVoice", "en-US-1"}, {"createTime", t}, {"updateTime", t}});
    }
    // Without extras the remaining lists stay empty, yet their keys still appear in the result.
    if (!shape.extras) continue;
    images.push_back({{"id", id + "-i"}, {"imageFile", id + ".png"}, {"foot", 0}, {"hand", 2}, {"wordId", id},
                      {"status", "APPROVED"}, {"createTime", t}});
    // The modulo wraps to the first words, so the reference always names a generated word: of
    // three words, w2 is similar to w0. A single word is its own neighbour.
    similar.push_back({{"wordId", id}, {"similarWordId", "w" + std::to_string((i + 1) % shape.words)},
                       {"similarWordSpell", "word" + std::to_string((i + 1) % shape.words)}, {"distance", 1},
                       {"createTime", t}, {"updateTime", t}});
    synonyms.push_back({{"meaningItemId", id + "-m0"}, {"wordId", "w" + std::to_string((i + 2) % shape.words)},
                        {"spell", "word" + std::to_string((i + 2) % shape.words)}, {"createTime", t}});
    tenses.push_back({{"id", id + "-t"}, {"tenseType", "past"}, {"tensedSpell", spell + "ed"}, {"wordId", id},
                      {"createTime", t}});
    cores.push_back({{"id", id + "-c"}, {"wordId", id}, {"word", spell}, {"isApplicable", i % 2 == 0},
                     {"coreImage", "核心意象"}, {"createTime", t}, {"updateTime", t}});
    // Every tenth word brings a root of its own: 25 words give root0, root1 and root2, linked to
    // w0, w10 and w20.
    if (i % 10 == 0) {
      const std::string cid = "root" + std::to_string(i / 10);
      cigens.push_back({{"id", cid}, {"description", "词根 " + cid}, {"spell", "wor"}, {"category", "ROOT"},
                        {"createTime", t}, {"updateTime", t}});
      cigenLinks.push_back({{"cigenId", cid}, {"wordId", id}, {"theExplain", "wor + d"}, {"createTime", t}});
    }
  }
  json dict = {{"id", dictId}, {"isReady", true}, {"isShared", true}, {"name", "样例词书"},
               {"wordCount", shape.words}, {"ownerId", "15118"}, {"visible", true}, {"createTime", t},
               {"updateTime", t}};
  return {{"dict", dict}, {"dictWords", links}, {"words", words}, {"meaningItems", meanings},
          {"similarWords", similar}, {"synonyms", synonyms}, {"sentences", sentences}, {"images", images},
          {"verbTenses", tenses}, {"cigens", cigens}, {"cigenWordLinks", cigenLinks}, {"wordCoreImages", cores}};
}

// The file the server sends: the envelope around `data`.
inline std::string envelopeText(const nlohmann::json& data) {
  return nlohmann::json{{"code", "SUCCESS"}, {"msg", nullptr}, {"success", true}, {"data", data}}.dump();
}

}  // namespace vokra::test
