// Builds the prepopulated database: a file created by the app's own schema code (so it can never
// drift from it), holding the catalogue and one sample word book ready to study, gzip-compressed.
//
//   vokra_initial_db <book.json> <out.sqlite.gz>
//
// The book file: {"dict": {"name", "description"}, "words": [{"spell", "britishPronounce",
// "americaPronounce", "popularity", "enDefinition", "meanings": [{"ciXing", "meaning",
// "sentences": [{"english", "chinese"}]}]}]}. Ids are derived from the content, so the same book gives
// the same rows at every build.

#include "app/util/gzip.h"
#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/db/db.h"
#include "app/util/files.h"
#include "app/db/tables/catalogue.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "engine/async/run_loop.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vokra;

namespace {

// Stamped as owner on the book, word, meaning and sentence rows.
constexpr const char* kSystemOwner = "15118";
// The published time of every row: 2025-01-01 00:00 at UTC+8.
const DateTime kPublished = DateTime::fromMillisecondsSinceEpoch(1735660800000LL);

// Returns the MD5 of the text as 32 hex digits. Callers put a kind such as "word:" or "book:" in
// front, so equal texts of different kinds get different ids. GLib allocates the digest, hence the
// copy and g_free.
std::string idOf(const std::string& what) {
  gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_MD5, ("vokra-initial:" + what).c_str(), -1);
  std::string out = sum;
  g_free(sum);
  return out;
}

// A missing key, a null and an empty string all come back as no value. A value of another type
// throws.
std::optional<std::string> optText(const json& o, const char* key) {
  if (!o.contains(key) || o[key].is_null()) return std::nullopt;
  std::string s = o[key].get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

// Inserts the book, its groups and link, then each word followed by its meanings and their
// sentences. Required keys are read with at(), so a malformed book throws before the caller
// reaches its commit.
void fill(SQLite::Database& db, const json& book) {
  // The id hangs on the name alone: renaming the book gives it a new id, while editing its words
  // does not.
  const std::string dictId = idOf("book:" + book.at("dict").at("name").get<std::string>());
  const auto& words = book.at("words");

  Dict dict{.id = dictId,
            .isReady = true,
            .isShared = false,
            .name = book["dict"]["name"].get<std::string>(),
            .wordCount = static_cast<std::int64_t>(words.size()),
            .ownerId = kSystemOwner,
            .visible = true,
            .editable = false,
            .deletable = false,
            .description = optText(book["dict"], "description"),
            .createTime = kPublished,
            .updateTime = kPublished};
  DictsTable(db).insert(dict);

  // The tree has two levels: the root, and one category under it that the book is linked to.
  const std::string rootId = idOf("group:root");
  const std::string categoryId = idOf("group:入门");
  DictGroupsTable groups(db);
  groups.insert(DictGroup{.id = rootId, .name = "root", .displayIndex = 0, .createTime = kPublished,
                          .updateTime = kPublished});
  groups.insert(DictGroup{.id = categoryId, .name = "入门", .parentId = rootId, .displayIndex = 1,
                          .createTime = kPublished, .updateTime = kPublished});
  GroupAndDictLinksTable(db).insert(
      GroupAndDictLink{.groupId = categoryId, .dictId = dictId, .createTime = kPublished, .updateTime = kPublished});

  WordsTable wordsTable(db);
  DictWordsTable dictWords(db);
  MeaningItemsTable meanings(db);
  SentencesTable sentences(db);
  std::int64_t seq = 0;
  for (const auto& w : words) {
    const std::string spell = w.at("spell").get<std::string>();
    // The spelling alone makes the id, so each spelling must occur once in the book; two entries
    // for "set" would ask for the same row id.
    const std::string wordId = idOf("word:" + spell);
    wordsTable.insert(Word{.id = wordId,
                           .americaPronounce = optText(w, "americaPronounce"),
                           .britishPronounce = optText(w, "britishPronounce"),
                           .popularity = w.value("popularity", std::int64_t{0}),
                           .enDefinition = optText(w, "enDefinition"),
                           .spell = spell,
                           .createTime = kPublished,
                           .updateTime = kPublished,
                           .ownerId = std::string(kSystemOwner)});
    // Numbering starts at 1 and follows the order of the file.
    dictWords.insert(DictWord{.dictId = dictId, .wordId = wordId, .seq = ++seq, .unit = 0, .createTime = kPublished,
                              .updateTime = kPublished});
    std::int64_t rank = 0;
    for (const auto& m : w.at("meanings")) {
      // The id takes the rank before it is raised and the row's popularity takes it after. The
      // first meaning of "set" hashes "meaning:set:0" and stores popularity 1. Reordering meanings
      // therefore changes which id belongs to which text.
      const std::string meaningId = idOf("meaning:" + spell + ":" + std::to_string(rank));
      const std::string ciXing = m.at("ciXing").get<std::string>();
      const std::string text = m.at("meaning").get<std::string>();
      // The common dictionary "0": every lookup falls back to it.
      meanings.insert(MeaningItem{.id = meaningId,
                                  .wordId = wordId,
                                  .dictId = std::string("0"),
                                  .ciXing = ciXing,
                                  .meaning = text,
                                  .popularity = ++rank,
                                  .createTime = kPublished,
                                  .ownerId = kSystemOwner,
                                  .updateTime = kPublished});
      int n = 0;
      // Sentences may be left out of a meaning, unlike its other keys.
      for (const auto& s : m.value("sentences", json::array())) {
        const std::string english = s.at("english").get<std::string>();
        // The id depends on the meaning and position, but the digest only on the English text. The
        // same sentence under two meanings gets two ids and one digest.
        sentences.insert(Sentence{.id = idOf("sentence:" + meaningId + ":" + std::to_string(n++)),
                                  .english = english,
                                  .chinese = s.at("chinese").get<std::string>(),
                                  .englishDigest = idOf("audio:" + english),
                                  .partOfSpeech = ciXing,
                                  .theType = "",
                                  .handCount = 0,
                                  .footCount = 0,
                                  .authorId = kSystemOwner,
                                  .ownerId = kSystemOwner,
                                  .meaningItemId = meaningId,
                                  .wordMeaning = text,
                                  .createTime = kPublished,
                                  .updateTime = kPublished});
      }
    }
  }
}


// SQLite may keep "-wal" and "-shm" files beside the database, so all three go. Removing a file
// that does not exist is no error, which lets this run before, after and on failure.
void removeDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vokra_initial_db <book.json> <out.sqlite.gz>\n";
    return 2;
  }
  const std::string out = argv[2];
  // The build happens in a file beside the output, so the output itself stays untouched until the
  // final write.
  const std::string work = out + ".build.sqlite";
  try {
    const json book = json::parse(files::readFile(argv[1]));
    // A leftover of an interrupted run would be opened as an existing database, already holding
    // rows with these same ids.
    removeDatabase(work);
    {
      // The app's own open: creation at the current version with its first rows and repairs.
      MyDatabase db(MyDatabase::fileOpener(work));
      // The connection is delivered asynchronously, so the loop runs until it is there. The
      // pointer is used only inside this block, while db lives.
      SQLite::Database* c = engine::runUntilComplete(db.connection());
      ScopedTransaction tx(*c);
      fill(*c, book);
      tx.commit();
    }
    {
      // One self-contained file: no write-ahead log beside it.
      SQLite::Database c(work, SQLite::OPEN_READWRITE);
      // Leaving write-ahead mode needs sole access, so this runs after the app's database object
      // has gone out of scope. It folds the log into the main file, the only one read below;
      // VACUUM then rewrites that file compactly.
      c.exec("PRAGMA journal_mode=DELETE");
      c.exec("VACUUM");
    }
    const std::string packed = vokra::gzip(files::readFile(work));
    removeDatabase(work);
    // Written last, so a failure in any earlier step leaves a previous output in place.
    files::writeFileAtomically(out, packed);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vokra_initial_db: " << e.what() << "\n";
    removeDatabase(work);
    return 1;
  }
}
