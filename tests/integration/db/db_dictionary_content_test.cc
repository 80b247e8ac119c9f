// The rules of the dictionary-content tables on real SQLite files: books and book order, the catalogue,
// meaning lookup with the common dictionary, images and core images, phrases, the system-data version
// and the projection.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/db/ext/catalogue.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/ext/image_extensions.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/db/ext/phrase_extensions.h"
#include "app/db/ext/record_ids.h"
#include "app/db/ext/sys_data_extensions.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/dictionary_content.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using nlohmann::json;

// The local date-time at a whole epoch second.
using test::atSecond;

using test::ScopedTimeZone;

// The JSON records below carry the same instant in milliseconds, 1714523400000.
const DateTime kContentT0 = atSecond(1714523400);  // 2024-05-01 08:30 in Shanghai

// Each test gets its own database file with the dictionary-content tables. The helpers insert rows
// as given, with one fixed time. Links are not checked against their targets, which lets a test
// link a book that does not exist.
class ContentDb : public testing::Test {
 protected:
  ContentDb() : db(dir.file("db.sqlite"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    db.exec("PRAGMA journal_mode=WAL");
    createDictionaryContentTables(db);
  }

  // The default owner "15118" is the system's id, so a book added without an owner counts as
  // published; a learner's book needs an explicit owner such as "u1".
  Dict addDict(const std::string& id, const std::string& name, bool visible = true,
               std::optional<std::string> baseDictId = std::nullopt, std::string owner = "15118") {
    Dict d{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = 0, .ownerId = owner,
           .visible = visible, .baseDictId = std::move(baseDictId), .createTime = kContentT0, .updateTime = kContentT0};
    DictsTable(db).insert(d);
    return d;
  }
  void addGroup(const std::string& id, const std::string& name, std::optional<std::string> parent, std::int64_t index) {
    DictGroupsTable(db).insert(DictGroup{.id = id, .name = name, .parentId = std::move(parent), .displayIndex = index,
                                         .createTime = kContentT0, .updateTime = kContentT0});
  }
  void link(const std::string& group, const std::string& dict) {
    GroupAndDictLinksTable(db).insert(
        GroupAndDictLink{.groupId = group, .dictId = dict, .createTime = kContentT0, .updateTime = kContentT0});
  }
  // The dictionary "0" is the common one. A null dictionary is a different case: the lookup treats
  // such a meaning as belonging to no book at all.
  void addMeaning(const std::string& id, const std::string& word, std::optional<std::string> dict,
                  std::int64_t popularity, const std::string& text = "义") {
    MeaningItemsTable(db).insert(MeaningItem{.id = id, .wordId = word, .dictId = std::move(dict), .ciXing = "n.",
                                             .meaning = text, .popularity = popularity, .createTime = kContentT0,
                                             .updateTime = kContentT0});
  }
  // Keeps the order of the items, so the comparisons that use it check the sorting as well as the
  // selection.
  static std::vector<std::string> ids(const std::vector<MeaningItem>& items) {
    std::vector<std::string> out;
    for (const auto& m : items) out.push_back(m.id);
    return out;
  }

  // The order of these members matters. The database path is built from dir, so dir must come
  // first; at the end the database closes before its directory goes, and the time zone is restored
  // last.
  ScopedTimeZone zone{"Asia/Shanghai"};
  test::TempDir dir;
  SQLite::Database db;
};

// ---- books and book words ----

TEST_F(ContentDb, PublishedWordWithoutOwnerGetsTheSystemOwner) {
  // No owner is given, and the row is read back from the table to show what was stored in its
  // place.
  WordsTable(db).insert(Word{.id = "w1", .popularity = 3, .spell = "apple", .createTime = kContentT0});
  EXPECT_EQ(WordsTable(db).selectFirst()->ownerId, "15118");
}

TEST_F(ContentDb, BookFlagsFilledInForRecordsAndResources) {
  json record = json::parse(R"({"id": "d1", "isReady": true, "isShared": false, "name": "CET4", "wordCount": 10,
    "ownerId": "15118", "popularityLimit": null, "domain": null, "baseDictId": null, "coverUrl": null,
    "sortAlg": "ORIGINAL", "description": null, "createTime": 1714523400000, "updateTime": 1714523400000})");
  // The record lacks "editable", "deletable" and "visible", and reading it without them throws.
  // They have to be filled in before fromJson.
  EXPECT_THROW(Dict::fromJson(record), db::JsonRowException);
  fillMissingSystemDictFlags(record);
  Dict d = Dict::fromJson(record);
  EXPECT_FALSE(d.editable);
  EXPECT_FALSE(d.deletable);
  EXPECT_TRUE(d.visible);
  // A flag that is present is left alone: the name and owner of this record would derive false,
  // yet true survives the second fill.
  record["editable"] = true;
  fillMissingSystemDictFlags(record);
  EXPECT_TRUE(Dict::fromJson(record).editable);

  struct Case {
    const char* name;
    const char* owner;
    bool editable;
    bool deletable;
  };
  // The two reserved names give a book that can be edited but not deleted, and 生词本 does so for the
  // system's id too. For other names the owner decides: the system's book allows neither, a
  // learner's own book allows both.
  for (const Case& c : {Case{"生词本", "u1", true, false}, Case{"已掌握", "u1", true, false},
                        Case{"生词本", "15118", true, false}, Case{"CET4", "15118", false, false},
                        Case{"my book", "u1", true, true}}) {
    EXPECT_EQ(derivedEditable(c.name, c.owner), c.editable) << c.name << " " << c.owner;
    EXPECT_EQ(derivedDeletable(c.name, c.owner), c.deletable) << c.name << " " << c.owner;
  }
  Dict reserved = addDict("r1", "已掌握", true, std::nullopt, "u1");
  // The name alone is not enough: the book is reserved only for the user who owns it.
  EXPECT_TRUE(isReservedBook(reserved, "u1"));
  EXPECT_FALSE(isReservedBook(reserved, "u2"));
}

TEST_F(ContentDb, BookOrderUnitsAndPositions) {
  DictWordsTable table(db);
  auto row = [](std::string word, std::int64_t unit, std::int64_t seq, DateTime created) {
    return DictWord{.dictId = "d1", .wordId = std::move(word), .seq = seq, .unit = unit, .createTime = created,
                    .updateTime = created};
  };
  // Rows go in against the expected order, so insertion order cannot pass by luck. z comes first
  // by its position 1; a, b and c share position 2, where a wins by being 60 seconds older, and b
  // and c, of equal age, follow their word ids.
  table.insertAll({row("c", 0, 2, kContentT0), row("b", 0, 2, kContentT0), row("a", 0, 2, kContentT0.add(std::chrono::seconds(-60))), row("z", 0, 1, kContentT0)});
  EXPECT_FALSE(bookHasUnits(table, "d1"));
  std::vector<std::string> order;
  for (const auto& r : bookWordsInOrder(table, "d1")) order.push_back(r.wordId);
  EXPECT_EQ(order, (std::vector<std::string>{"z", "a", "b", "c"}));
  auto rows = table.select();
  // The comparator must agree with the order of the query above, as both stand for the same book
  // order.
  std::sort(rows.begin(), rows.end(), bookOrderLess);
  EXPECT_EQ(rows.front().wordId, "z");
  EXPECT_EQ(rows.back().wordId, "c");

  table.insert(row("u", 1, 9, kContentT0));
  EXPECT_TRUE(bookHasUnits(table, "d1"));
  // One more than the highest position in use, 9, and not one more than the number of rows, which
  // would give 6. A book without rows starts at 1.
  EXPECT_EQ(nextBookPosition(table, "d1"), 10);
  EXPECT_EQ(nextBookPosition(table, "empty"), 1);

  // The order repair renumbers 1..n by position and writes only the rows out of place.
  EXPECT_FALSE(bookNeedsOrderRepair(table, "d1"));
  // The result is the number of rows written: the rows at 1 and the first 2 are already in place,
  // the other two at 2 become 3 and 4, and 9 becomes 5. The check just before says no repair is
  // needed, so repeated positions and gaps do not trigger it.
  EXPECT_EQ(repairBookOrder(table, "d1"), 3);  // 1,2,2,2,9 -> 1,2,3,4,5
  table.insert(row("neg", 0, 0, kContentT0));
  // Position 0 lies below the first valid one, and that is what makes the check ask for a repair.
  EXPECT_TRUE(bookNeedsOrderRepair(table, "d1"));
  // The new row takes position 1 and pushes the other five up by one, so all six are written.
  EXPECT_EQ(repairBookOrder(table, "d1"), 6);
  EXPECT_FALSE(bookNeedsOrderRepair(table, "d1"));
  std::vector<std::string> byPosition;
  for (const auto& r : table.select("WHERE dict_id = 'd1' ORDER BY seq")) {
    EXPECT_EQ(r.seq, static_cast<std::int64_t>(byPosition.size() + 1));
    byPosition.push_back(r.wordId);
  }
  // The three rows that shared position 2 come out as c, b, a, as they were inserted, and not as
  // a, b, c as the reading order above had them. Among equal positions the repair does not look at
  // the creation time.
  EXPECT_EQ(byPosition, (std::vector<std::string>{"neg", "z", "c", "b", "a", "u"}));
  // A second repair finds nothing out of place and writes nothing.
  EXPECT_EQ(repairBookOrder(table, "d1"), 0);
}

TEST_F(ContentDb, SemanticPositionsAreWrittenReadAndClearedTogether) {
  DictWordsTable table(db);
  for (const char* w : {"w1", "w2", "w3"}) {
    // All three words share position 1, so the order read back below can only come from the
    // semantic positions.
    table.insert(DictWord{.dictId = "d1", .wordId = w, .seq = 1, .createTime = kContentT0, .updateTime = kContentT0});
  }
  // The same word in another book, with a semantic position of its own. It shows that writing and
  // clearing for d1 leave d2 alone.
  table.insert(DictWord{.dictId = "d2", .wordId = "w1", .seq = 1, .semanticSeq = 1, .createTime = kContentT0, .updateTime = kContentT0});
  writeSemanticOrder(table, "d1", {"w3", "w1", "w2"});
  EXPECT_EQ(readSemanticOrder(table, "d1"), (std::vector<std::string>{"w3", "w1", "w2"}));
  auto w1 = table.selectFirst("WHERE dict_id = 'd1' AND word_id = 'w1'");
  // Positions count from 1 in the order of the list: w3 gets 1, w1 gets 2, w2 gets 3.
  EXPECT_EQ(w1->semanticSeq, 2);
  EXPECT_EQ(w1->updateTime, kContentT0);  // positions alone are written
  // The copy for the change log drops the semantic position, while the row it was made from still
  // holds 2.
  EXPECT_FALSE(changeLogCopy(*w1).semanticSeq);
  EXPECT_EQ(changeLogCopy(*w1).toJson()["semanticSeq"], nullptr);

  // Returns how many rows were cleared, here the three of d1.
  EXPECT_EQ(clearSemanticOrder(table, "d1"), 3);
  EXPECT_TRUE(readSemanticOrder(table, "d1").empty());
  EXPECT_EQ(readSemanticOrder(table, "d2"), std::vector<std::string>{"w1"});
}

// ---- catalogue ----

TEST_F(ContentDb, CatalogueWithRootOrdersCategoriesAndMergesSubcategories) {
  // The tree is root, then g1, g2 and "other", then g1a and g1o under g1, then g1a-deep under g1a.
  // Only two levels below the root are shown, and a group named 其他 is left out on both.
  addGroup("root", "root", std::nullopt, 0);
  addGroup("g2", "考试", "root", 2);
  addGroup("g1", "小学", "root", 1);
  addGroup("other", "其他", "root", 0);
  addGroup("g1a", "一年级", "g1", 1);
  addGroup("g1o", "其他", "g1", 0);
  addGroup("g1a-deep", "深层", "g1a", 0);
  addDict("d-b", "beta.dict");
  addDict("d-a", "Alpha");
  addDict("d-c", "charlie");
  addDict("d-hidden", "hidden", /*visible=*/false);
  addDict("d-other", "only other");
  addDict("d-deep", "deep");
  link("g1", "d-b");
  link("g1a", "d-b");      // in the category and its sub-category: listed once
  link("g1a", "d-a");
  link("g1o", "d-other");  // only in "其他": never shown
  link("other", "d-other");
  link("g1a-deep", "d-deep");  // below the shown levels
  link("g2", "d-hidden");      // invisible
  link("g2", "d-missing");     // not on the device
  link("g1", "d-c");

  auto catalogue = loadCatalogue(db);
  ASSERT_EQ(catalogue.size(), 1u);  // g2 has no visible dictionary
  const auto& c = catalogue[0];
  EXPECT_EQ(c.group.id, "g1");
  std::vector<std::string> names;
  for (const auto& d : c.dicts) names.push_back(dictShortName(d.name));
  // The category lists its own books together with those of its shown sub-category, each once and
  // sorted by short name. "beta.dict" loses its ending, and neither "deep" nor "only other" gets
  // in.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "charlie"}));
  ASSERT_EQ(c.subcategories.size(), 1u);
  EXPECT_EQ(c.subcategories[0].group.id, "g1a");
  // The sub-category still lists its own two books, though the category shows them too. d-a comes
  // first by name, although d-b was linked first.
  ASSERT_EQ(c.subcategories[0].dicts.size(), 2u);
  EXPECT_EQ(c.subcategories[0].dicts[0].id, "d-a");

  // Once g2 gets a visible dictionary it shows, after g1 (display index 2 > 1).
  link("g2", "d-c");
  // The catalogue is read anew on each call, so the link added after the first load is seen.
  catalogue = loadCatalogue(db);
  ASSERT_EQ(catalogue.size(), 2u);
  EXPECT_EQ(catalogue[0].group.id, "g1");
  EXPECT_EQ(catalogue[1].group.id, "g2");
}

TEST_F(ContentDb, CatalogueWithoutRootTakesGroupsWithoutParent) {
  addGroup("a", "A", std::nullopt, 5);
  // An empty parent id counts as no parent, the same as null.
  addGroup("b", "B", "", 1);
  addGroup("c", "C", "nowhere", 0);  // parent absent: never visited
  addGroup("o", "其他", std::nullopt, 0);
  for (const char* g : {"a", "b", "c", "o"}) {
    addDict(std::string("d") + g, std::string("book ") + g);
    link(g, std::string("d") + g);
  }
  auto catalogue = loadCatalogue(db);
  // Of four groups two remain: b before a by display index (1 before 5). c hangs from a group that
  // does not exist, and 其他 is skipped although its index 0 would put it first.
  ASSERT_EQ(catalogue.size(), 2u);
  EXPECT_EQ(catalogue[0].group.id, "b");
  EXPECT_EQ(catalogue[1].group.id, "a");

  // The administration forms' root: the first group named "root", else the first without parent.
  auto groups = DictGroupsTable(db).select();
  // This root is the first match in the list as given, so a is taken although b has the lower
  // display index.
  EXPECT_EQ(adminCatalogueRoot(groups)->id, "a");
  // The parent "x" does not exist, yet the name alone makes this group the root from now on.
  addGroup("root", "root", "x", 0);
  addGroup("r1", "r-child-2", "root", 2);
  addGroup("r0", "r-child-1", "root", 1);
  groups = DictGroupsTable(db).select();
  EXPECT_EQ(adminCatalogueRoot(groups)->id, "root");
  auto children = childGroups(groups, "root");
  ASSERT_EQ(children.size(), 2u);
  // r0 was added after r1 and comes first by its display index.
  EXPECT_EQ(children[0].id, "r0");
}

TEST_F(ContentDb, CatalogueRecordsAreUpsertedAndUnreadableOnesSkipped) {
  DictGroupsTable groups(db);
  addGroup("g1", "old", "root", 1);
  // An update record with a null parent leaves the stored parent as it was.
  json update = json::parse(R"({"id": "g1", "name": "new", "parentId": null, "displayIndex": 3,
                                "createTime": 1714523400000, "updateTime": 1714527000000})");
  groups.insert(DictGroup::fromJson(update), db::InsertMode::insertOrUpdate);
  auto g = groups.selectFirst("WHERE id = 'g1'");
  EXPECT_EQ(g->name, "new");
  // The null in the record did not clear the column, while the name and the index beside it were
  // changed.
  EXPECT_EQ(g->parentId, "root");
  EXPECT_EQ(g->displayIndex, 3);
  // A record without "displayIndex" cannot be read.
  json missing = update;
  missing.erase("displayIndex");
  missing["id"] = "g2";
  EXPECT_THROW(DictGroup::fromJson(missing), db::JsonRowException);
}

TEST(RecordIds, LinkRecordIdsSplitAsTheSyncNamesThem) {
  using P = std::optional<std::pair<std::string, std::string>>;
  struct Case {
    const char* id;
    P expected;
  };
  const Case groupCases[] = {
      {"g1_d1", P({"g1", "d1"})},
      {"g-1_d1", P({"g-1", "d1"})},  // "_" wins over "-"
      {"g1-d1", P({"g1", "d1"})},
      {"g-1-d1", std::nullopt},
      {"g1_d1_x", std::nullopt},
      {"g1", std::nullopt},
  };
  // If the id has an underscore, it must have exactly one and is split there; hyphens then belong
  // to the parts. Without one, exactly one hyphen is needed. "g-1-d1" could be cut in two places,
  // so it gives nothing.
  for (const auto& c : groupCases) EXPECT_EQ(splitGroupDictLinkRecordId(c.id), c.expected) << c.id;
  const Case cigenCases[] = {
      {"c_1_w1", P({"c_1", "w1"})},
      {"c1_w1", P({"c1", "w1"})},
      {"c1w1", std::nullopt},
      {"_w1", std::nullopt},
  };
  // Here the last underscore is the cut, so the root's id may contain others: "c_1_w1" gives "c_1"
  // and "w1". An empty first part gives nothing, and a hyphen has no role in these cases.
  for (const auto& c : cigenCases) EXPECT_EQ(splitCigenWordLinkRecordId(c.id), c.expected) << c.id;
}

// ---- meanings ----

TEST_F(ContentDb, CommonDictionaryMeaningsComeInPopularityOrderAndAreCut) {
  addMeaning("m2", "w1", "0", 2);
  addMeaning("m1", "w1", "0", 1);
  // The lower popularity number comes first, whatever the order of insertion.
  EXPECT_EQ(ids(lookupMeanings(db, "w1", {})), (std::vector<std::string>{"m1", "m2"}));
  // An empty list of learner's books is not the same as no learner, but both reach the common
  // dictionary here. The limit cuts after the sorting, so m1 is the one that stays.
  MeaningScope learner{.learnerDictIds = std::vector<std::string>{}, .displayLimit = 1};
  EXPECT_EQ(ids(lookupMeanings(db, "w1", learner)), std::vector<std::string>{"m1"});
}

TEST_F(ContentDb, MeaningLookupFallsBackStepByStep) {
  addDict("base", "base");
  // The derived book has no meanings of its own, so a hit through it can only come from its base.
  addDict("derived", "derived", true, "base");
  addDict("mine", "mine", true, std::nullopt, "u1");
  addMeaning("common", "w1", "0", 1);
  addMeaning("of-base", "w1", "base", 1);
  addMeaning("of-mine", "w1", "mine", 1);
  addMeaning("no-dict", "w1", std::nullopt, 1);

  struct Case {
    const char* label;
    MeaningScope scope;
    std::vector<std::string> expected;
  };
  // The cases walk down the steps: the named books, their bases, the learner's books, their bases,
  // the common dictionary. The first step that finds something ends the search, so each case
  // yields one meaning although w1 has four.
  const std::vector<Case> cases = {
      {"named dictionary with meanings", {.dictIds = {"mine"}}, {"of-mine"}},
      {"named derived book falls back to its base", {.dictIds = {"derived"}}, {"of-base"}},
      {"named book without meanings, learner's books next",
       {.dictIds = {"nothing"}, .learnerDictIds = std::vector<std::string>{"mine"}},
       {"of-mine"}},
      {"learner's derived book reaches its base", {.learnerDictIds = std::vector<std::string>{"derived"}}, {"of-base"}},
      {"learner without meanings in his books", {.learnerDictIds = std::vector<std::string>{"nothing"}}, {"common"}},
      {"no learner and no named books", {}, {"common"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(lookupMeanings(db, "w1", c.scope)), c.expected) << c.label;

  // A meaning without dictionary is found only by a read of all meanings of its word.
  addMeaning("only-null", "w2", std::nullopt, 1);
  // With neither a learner nor named books, and nothing in the common dictionary, the lookup ends
  // by reading all meanings of the word. For w1 above that step was not reached, so "no-dict"
  // stayed out.
  EXPECT_EQ(ids(lookupMeanings(db, "w2", {})), std::vector<std::string>{"only-null"});
  // Naming a book, or giving a learner's list even when it is empty, shuts off that last step. The
  // meaning without a dictionary is then not found.
  EXPECT_TRUE(lookupMeanings(db, "w2", {.dictIds = {"0"}}).empty());
  EXPECT_TRUE(lookupMeanings(db, "w2", {.learnerDictIds = std::vector<std::string>{}}).empty());
  EXPECT_TRUE(lookupMeanings(db, "no-such-word", {}).empty());
}

TEST_F(ContentDb, MeaningWritesKeepOrClearNullableColumnsByKindOfWrite) {
  MeaningItemsTable table(db);
  MeaningItem stored{.id = "m1", .wordId = "w1", .dictId = "d1", .ciXing = "n.", .meaning = "脸", .popularity = 1,
                     .popularityPercent = 60, .createTime = kContentT0, .updateTime = kContentT0};
  table.insert(stored);
  json record = stored.toJson();
  record["dictId"] = nullptr;
  record["popularityPercent"] = nullptr;
  // An update treats a null in the record as "not given" and keeps the stored value, so the row
  // still equals the first one.
  table.insert(MeaningItem::fromJson(record), db::InsertMode::insertOrUpdate);
  EXPECT_EQ(*table.selectFirst(), stored);
  // A replace writes the whole row, so the same record now clears both columns. The choice of
  // insert mode decides whether a null means "keep" or "empty".
  table.insertAll({MeaningItem::fromJson(record)}, db::InsertMode::insertOrReplace);
  auto replaced = table.selectFirst();
  EXPECT_FALSE(replaced->dictId);
  EXPECT_FALSE(replaced->popularityPercent);

  MeaningItem a = stored;
  MeaningItem b = stored;
  b.id = "other";
  b.popularity = 5;
  // The id and the popularity may differ and the meanings still count as the same.
  EXPECT_TRUE(isSameMeaning(a, b));
  a.dictId.reset();
  // The dictionary does count. A null differs from "d1", and two nulls are equal, as the next
  // check shows.
  EXPECT_FALSE(isSameMeaning(a, b));
  b.dictId.reset();
  EXPECT_TRUE(isSameMeaning(a, b));
}

TEST_F(ContentDb, SentenceRecordWithoutPartOfSpeechStoresNull) {
  // The record has no "partOfSpeech" key at all. For this field that is allowed and is read as
  // null, unlike a missing "displayIndex" in a group or phrase, which throws.
  json record = json::parse(R"({"id": "s1", "english": "An <b>apple</b>.", "chinese": "一个苹果。",
    "englishDigest": "abc", "theType": "", "handCount": 0, "footCount": 0, "authorId": "15118",
    "ownerId": "15118", "meaningItemId": "m1", "wordMeaning": "苹果", "createTime": 1714523400000,
    "updateTime": 1714523400000})");
  SentencesTable(db).insert(Sentence::fromJson(record), db::InsertMode::insertOrUpdate);
  EXPECT_FALSE(SentencesTable(db).selectFirst()->partOfSpeech);
}

// ---- images ----

TEST_F(ContentDb, WordImageVisibility) {
  WordImagesTable table(db);
  auto image = [](std::string id, std::optional<std::string> status) {
    return WordImage{.id = std::move(id), .imageFile = "a.png", .foot = 0, .hand = 0, .authorId = "author",
                     .wordId = "w1", .status = std::move(status), .createTime = kContentT0, .updateTime = kContentT0};
  };
  // One row for each status that matters, with "approved" in lower case added because the
  // comparison is exact.
  table.insertAll({image("i-null", std::nullopt), image("i-approved", "APPROVED"), image("i-pending", "PENDING"),
                   image("i-rejected", "REJECTED"), image("i-lower", "approved")});
  auto rows = wordImagesByWordId(table, "w1");
  ASSERT_EQ(rows.size(), 5u);
  auto visibleIds = [&](std::optional<std::string_view> user) {
    std::vector<std::string> out;
    for (const auto& i : visibleWordImages(rows, user)) out.push_back(i.id);
    // Sorted by id, so the checks fix which images are visible and leave their order open.
    std::sort(out.begin(), out.end());
    return out;
  };
  // Approved images and those without a status are for everyone, a pending one only for its
  // author. A rejected one is hidden even from its author.
  EXPECT_EQ(visibleIds("author"), (std::vector<std::string>{"i-approved", "i-null", "i-pending"}));
  EXPECT_EQ(visibleIds("someone"), (std::vector<std::string>{"i-approved", "i-null"}));
  EXPECT_EQ(visibleIds(std::nullopt), (std::vector<std::string>{"i-approved", "i-null"}));

  // A sync record of an existing image without "status" leaves the stored status.
  json record = image("i-pending", std::nullopt).toJson();
  record.erase("status");
  table.insert(WordImage::fromJson(record), db::InsertMode::insertOrUpdate);
  // A missing key reads as null, and an update leaves the column alone on null, so an image
  // waiting for approval does not turn into one without a status, which everybody would see.
  EXPECT_EQ(table.selectFirst("WHERE id = 'i-pending'")->status, "PENDING");
}

TEST(ImageAddresses, JoinsAndEncoding) {
  // The space becomes %20, and in the next check each UTF-8 byte is escaped on its own, so one
  // Chinese character gives three escapes.
  EXPECT_EQ(wordImageUrl("https://img.example.com/", "my apple.png"), "https://img.example.com/word/my%20apple.png");
  EXPECT_EQ(wordImageUrl("https://img.example.com/", "苹果.png"),
            "https://img.example.com/word/%E8%8B%B9%E6%9E%9C.png");
  // The characters that structure an address stay as they are, while a bare percent sign is
  // escaped.
  EXPECT_EQ(encodeFullUri("a?b=c&d#e%"), "a?b=c&d#e%25");
  const std::string base = "https://img.example.com/";
  // The base ends in a slash, and a path with or without a leading slash must give the same
  // address with a single slash between them.
  EXPECT_EQ(coreImageUrl(base, std::string("/core/a.png")), "https://img.example.com/core/a.png");
  EXPECT_EQ(coreImageUrl(base, std::string("core/a.png")), "https://img.example.com/core/a.png");
  // A full http or https address is returned as it is, without the base in front.
  EXPECT_EQ(coreImageUrl(base, std::string("https://cdn.example.com/x.png")), "https://cdn.example.com/x.png");
  EXPECT_EQ(coreImageUrl(base, std::string("http://cdn.example.com/x.png")), "http://cdn.example.com/x.png");
  EXPECT_FALSE(coreImageUrl(base, std::nullopt));
  EXPECT_FALSE(coreImageUrl(base, std::string("")));
  // Blank text counts as no picture, like null and the empty string, so no address is built that
  // consists of the base alone.
  EXPECT_FALSE(coreImageUrl(base, std::string(" \t")));
}

TEST_F(ContentDb, CoreImageOfAWord) {
  WordCoreImagesTable table(db);
  auto core = [](std::string id, std::optional<bool> applicable, std::optional<std::string> url,
                 std::optional<std::string> desc) {
    return WordCoreImage{.id = std::move(id), .wordId = "w1", .word = "run", .schemaDesc = std::move(desc),
                         .imageUrl = std::move(url), .isApplicable = applicable};
  };
  // A word without a row gives an empty result, which the check accepts and answers with false.
  EXPECT_FALSE(hasCoreImageToShow(coreImageByWordId(table, "w1")));
  struct Case {
    const char* label;
    WordCoreImage row;
    bool shows;
  };
  // Two conditions must hold: the row is marked applicable, and it has a picture or a description
  // that is not empty. An unknown applicability counts as no, so a null never shows an image.
  const Case cases[] = {
      {"applicable with a picture", core("c", true, "a.png", std::nullopt), true},
      {"applicable with a description", core("c", true, std::nullopt, "desc"), true},
      {"applicable, both empty", core("c", true, "", ""), false},
      {"not applicable", core("c", false, "a.png", "desc"), false},
      {"applicability unknown", core("c", std::nullopt, "a.png", "desc"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasCoreImageToShow(c.row), c.shows) << c.label;

  // Without times a resource row stores NULL; a second row for the word is ignored by the read.
  table.insertAll({core("c1", true, "first.png", std::nullopt), core("c2", true, "second.png", std::nullopt)},
                  db::InsertMode::insertOrReplace);
  auto row = coreImageByWordId(table, "w1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, "c1");
  EXPECT_FALSE(row->createTime);
  EXPECT_FALSE(row->updateTime);
  EXPECT_EQ(row->isApplicable, true);
}

TEST(CoreImageText, CleaningAndBranches) {
  // Separators, both Chinese and Western, are cut from the two ends only.
  EXPECT_EQ(cleanCoreImageText("，奔跑，"), "奔跑");
  // Blanks go as well, including the wide space U+3000. The semicolon inside stays, because only
  // the ends are trimmed: "跑; 动" keeps its middle.
  EXPECT_EQ(cleanCoreImageText(" ;、 跑; 动 ；\u3000"), "跑; 动");
  EXPECT_EQ(cleanCoreImageText(",,;"), "");

  const std::string three = R"({"branches": [{"pos": "v.", "meaning": " 跑，", "relation": "本义"},
      {"pos": "n.", "meaning": "，"}, "not an object", {"meaning": 5}]})";
  auto branches = parseCoreImageBranches(three);
  // Two of the four entries are left. The second has a meaning that is empty after cleaning, and
  // the third is not an object. The fourth stays: its number 5 becomes the text "5", and the
  // missing fields become empty strings.
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_EQ(branches[0], (CoreImageBranch{"v.", "跑", "本义"}));
  EXPECT_EQ(branches[1], (CoreImageBranch{"", "5", ""}));

  json nine = {{"branches", json::array()}};
  for (int i = 0; i < 9; ++i) nine["branches"].push_back({{"meaning", "m" + std::to_string(i)}});
  // All nine come back, so the parser sets no limit of its own on the number of branches.
  EXPECT_EQ(parseCoreImageBranches(nine.dump()).size(), 9u);

  // None of these may throw: null, blank text, broken JSON, a list at the top, and "branches" that
  // is not a list all mean that there are no branches.
  for (std::optional<std::string> bad : {std::optional<std::string>(), std::optional<std::string>("  "),
                                         std::optional<std::string>("{"), std::optional<std::string>("[1]"),
                                         std::optional<std::string>(R"({"branches": {}})")}) {
    EXPECT_TRUE(parseCoreImageBranches(bad).empty()) << bad.value_or("(null)");
  }
}

// ---- roots ----

TEST_F(ContentDb, RootRecordsKeepVariantsOnUpdateAndLoseThemOnReimport) {
  CigensTable table(db);
  json record = json::parse(R"({"id": "c1", "description": "spect = look", "spell": "spect", "category": "ROOT",
      "meaningCn": "看", "meaningEn": "look", "spellVariants": "spic", "createTime": 1714523400000,
      "updateTime": 1714523400000})");
  table.insert(Cigen::fromJson(record), db::InsertMode::insertOrUpdate);
  json update = record;
  // The update leaves one column null and the other out altogether. Both are read as "not given",
  // so both stored values survive.
  update["spellVariants"] = nullptr;
  update.erase("meaningCn");
  table.insert(Cigen::fromJson(update), db::InsertMode::insertOrUpdate);
  auto stored = table.selectFirst();
  EXPECT_EQ(stored->spellVariants, "spic");
  EXPECT_EQ(stored->meaningCn, "看");
  // Replacing writes the row from the record alone, so the variants that the update kept are lost
  // here.
  table.insertAll({Cigen::fromJson(update)}, db::InsertMode::insertOrReplace);
  EXPECT_FALSE(table.selectFirst()->spellVariants);
}

// ---- phrases ----

TEST_F(ContentDb, PhrasesOfAWordInDisplayOrder) {
  WordPhrasesTable table(db);
  // The rows go in as 2, 0, 1, so only sorting by the display index can give the expected order.
  for (auto [id, index] : {std::pair{"p2", 2}, std::pair{"p0", 0}, std::pair{"p1", 1}}) {
    table.insert(WordPhrase{.id = id, .wordId = "w1", .phrase = id, .source = "ai", .displayIndex = index});
  }
  std::vector<std::string> order;
  for (const auto& p : wordPhrasesByWordId(table, "w1")) order.push_back(p.id);
  EXPECT_EQ(order, (std::vector<std::string>{"p0", "p1", "p2"}));
  EXPECT_TRUE(wordPhrasesByWordId(table, "w2").empty());

  json record = json::parse(R"({"id": "p0", "wordId": "w1", "phrase": "run out", "partOfSpeech": null,
      "meaningCn": "用完", "meaningEn": null, "exampleEn": null, "exampleCn": null, "source": "ai",
      "displayIndex": 0, "createTime": 1714523400000, "updateTime": 1714523400000})");
  // Replaces p0 with a row that has an example, so the following update has a value it could
  // wrongly clear.
  table.insert(WordPhrase{.id = "p0", .wordId = "w1", .phrase = "x", .exampleEn = "We ran out.", .source = "ai"},
               db::InsertMode::insertOrReplace);
  table.insert(WordPhrase::fromJson(record), db::InsertMode::insertOrUpdate);
  auto p0 = table.selectFirst("WHERE id = 'p0'");
  EXPECT_EQ(p0->phrase, "run out");
  // The record's "exampleEn" is null, so the update changed the phrase and kept the example.
  EXPECT_EQ(p0->exampleEn, "We ran out.");
  record.erase("displayIndex");
  // In a record the index is required, whereas the companion below may leave it out and the table
  // fills in 0.
  EXPECT_THROW(WordPhrase::fromJson(record), db::JsonRowException);
  // A write that leaves the index out stores 0.
  table.insert(WordPhrasesCompanion{.id = "p9", .wordId = "w1", .phrase = "p", .source = "ai"});
  EXPECT_EQ(table.selectFirst("WHERE id = 'p9'")->displayIndex, 0);
}

// ---- system-data version ----

class FakeSysDataSource : public SysDataVersionSource {
 public:
  // Left empty, it plays a server that refuses to tell its version.
  std::optional<std::int64_t> serverVersion;
  bool applySucceeds = true;
  std::vector<std::pair<std::int64_t, std::vector<std::string>>> fetches;

  Task<std::optional<std::int64_t>> fetchServerVersion() override { co_return serverVersion; }
  // Nothing is written to the database here; the flag alone says whether the fetch succeeded. The
  // tests therefore see only what the version logic itself stores.
  Task<bool> fetchAndApply(std::int64_t fromVersion, std::vector<std::string> missingTables) override {
    // Noted before the answer is given, so a fetch that is then refused is recorded too.
    fetches.emplace_back(fromVersion, std::move(missingTables));
    co_return applySucceeds;
  }
};

class SysDataVersion : public ContentDb {
 protected:
  // The clock is pinned to the given time, so the stored times can be compared exactly.
  SysDataVersionOutcome run(DateTime at) {
    return test::runUntilComplete(advanceSysDataVersion(db, source, [at] { return at; }));
  }
  void storeVersion(std::int64_t version, DateTime at) {
    SysDbVersionTable(db).insert(SysDbVersionData{
        .id = "singleton", .version = version, .lastSyncTime = at, .createTime = at, .updateTime = at});
  }
  // A row in every system table that the sync names when empty.
  void fillSystemTables() {
    // The default owner is the system's, which is what makes this book count. One owned by a
    // learner would leave "dict" on the list of missing tables.
    addDict("sys", "CET4");
    addGroup("g", "root", std::nullopt, 0);
    link("g", "sys");
    CigensTable(db).insert(Cigen{.id = "c", .description = "d", .createTime = kContentT0});
    CigenWordLinksTable(db).insert(CigenWordLink{.cigenId = "c", .wordId = "w", .theExplain = "", .createTime = kContentT0});
    WordCoreImagesTable(db).insert(WordCoreImage{.id = "ci", .wordId = "w", .word = "w"});
    WordPhrasesTable(db).insert(WordPhrase{.id = "p", .wordId = "w", .phrase = "p", .source = "s"});
    PcaProjectionConfigsTable(db).insert(
        PcaProjectionConfig{.id = "latest", .configJson = "{}", .updateTime = kContentT0});
  }

  FakeSysDataSource source;
  const DateTime t1 = atSecond(1717203600);
  // A day after t1, so a time written by the second run can be told from one kept from the first.
  const DateTime t2 = t1.add(std::chrono::hours(24));
};

TEST_F(SysDataVersion, MissingTablesAreListedInServerNames) {
  // The list has a fixed order and uses the server's names, such as "dict", which differ from the
  // local table names such as "dicts".
  EXPECT_EQ(findMissingSystemTables(db),
            (std::vector<std::string>{"dict", "dict_group", "group_and_dict_link", "cigen", "cigen_word_link",
                                      "pca_projection_config", "word_core_image", "word_phrase"}));
  addDict("mine", "mine", true, std::nullopt, "u1");  // not owned by the system
  // The table now has a row, but a learner's own book does not count as system data.
  EXPECT_EQ(findMissingSystemTables(db).front(), "dict");
  fillSystemTables();
  EXPECT_TRUE(findMissingSystemTables(db).empty());
}

TEST_F(SysDataVersion, EqualVersionsWithNothingMissingFetchNothing) {
  fillSystemTables();
  storeVersion(5, t1);
  source.serverVersion = 5;
  EXPECT_EQ(run(t2), SysDataVersionOutcome::upToDate);
  EXPECT_TRUE(source.fetches.empty());
  // Being up to date writes nothing, not even the time of the last sync.
  EXPECT_EQ(readSysDbVersion(db)->lastSyncTime, t1);
}

TEST_F(SysDataVersion, EqualVersionsWithAnEmptyTableFetchIt) {
  fillSystemTables();
  PcaProjectionConfigsTable(db).deleteWhere({});
  storeVersion(5, t1);
  source.serverVersion = 5;
  EXPECT_EQ(run(t2), SysDataVersionOutcome::updated);
  ASSERT_EQ(source.fetches.size(), 1u);
  // The fetch starts from the version already held, and the empty table is named beside it, so its
  // rows can be brought although nothing newer exists.
  EXPECT_EQ(source.fetches[0].first, 5);
  EXPECT_EQ(source.fetches[0].second, std::vector<std::string>{"pca_projection_config"});
  auto row = readSysDbVersion(db);
  EXPECT_EQ(row->version, 5);
  // After the fetch the version is the same, but the sync time moves to t2 while the creation time
  // stays at t1.
  EXPECT_EQ(row->lastSyncTime, t2);
  EXPECT_EQ(row->createTime, t1);
}

TEST_F(SysDataVersion, NothingHeldAndServerAtZeroCreatesNoRow) {
  source.serverVersion = 0;
  // Without a row the local version counts as 0 and so equals the server's. All system tables are
  // empty here, yet nothing is fetched: at version 0 there is no data to ask for.
  EXPECT_EQ(run(t1), SysDataVersionOutcome::upToDate);
  EXPECT_TRUE(source.fetches.empty());
  EXPECT_FALSE(readSysDbVersion(db));
  EXPECT_EQ(localSysDbVersion(db), 0);
}

TEST_F(SysDataVersion, FirstFetchCreatesTheRowAndLaterOnesKeepItsCreateTime) {
  source.serverVersion = 7;
  EXPECT_EQ(run(t1), SysDataVersionOutcome::updated);
  ASSERT_EQ(source.fetches.size(), 1u);
  EXPECT_EQ(source.fetches[0].first, 0);
  EXPECT_TRUE(source.fetches[0].second.empty());  // versions differ: nothing is looked for
  auto row = readSysDbVersion(db);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->version, 7);
  EXPECT_EQ(row->createTime, t1);
  EXPECT_EQ(row->updateTime, t1);
  EXPECT_EQ(row->lastSyncTime, t1);

  // The server's version is stored also when it is lower.
  source.serverVersion = 3;
  EXPECT_EQ(run(t2), SysDataVersionOutcome::updated);
  // The fetch starts from the stored 7 although the server is at 3: the versions are compared for
  // being different, not for being newer.
  EXPECT_EQ(source.fetches.back().first, 7);
  row = readSysDbVersion(db);
  EXPECT_EQ(row->version, 3);
  EXPECT_EQ(row->createTime, t1);
  // The row is updated in place: its update time moves to t2, while the creation time of the first
  // fetch stays.
  EXPECT_EQ(row->updateTime, t2);
}

TEST_F(SysDataVersion, RefusalsLeaveTheRowUntouched) {
  storeVersion(4, t1);
  const auto before = readSysDbVersion(db);
  source.serverVersion = std::nullopt;
  // Without a server version the run stops before any fetch.
  EXPECT_EQ(run(t2), SysDataVersionOutcome::serverRefused);
  source.serverVersion = 9;
  source.applySucceeds = false;
  EXPECT_EQ(run(t2), SysDataVersionOutcome::fetchRefused);
  // The whole row is compared, so a refused fetch may change neither the version nor a time. The
  // next run then starts from version 4 again.
  EXPECT_EQ(readSysDbVersion(db), before);
}

// ---- projection ----

TEST_F(ContentDb, ProjectionOfSignatures) {
  json config = {{"mean", json::array()}, {"components", json::array()}, {"other", "ignored"}};
  for (std::size_t i = 0; i < PcaProjection::kBits; ++i) {
    config["mean"].push_back(0.5);
    // Only bits 0 and 9 get weights here, and bit 1 gets its own below. All others weigh nothing,
    // so the expected sums stay short although every bit has a mean of 0.5.
    config["components"].push_back(i == 0 ? json{1, 2, 3} : i == 9 ? json{10, 0, 0} : json{0, 0, 0});
  }
  // The weights that are missing count as 0, so this bit affects only the first coordinate.
  config["components"][1] = json{1.5};  // fewer than three weights
  PcaProjectionConfigsTable(db).insert(
      PcaProjectionConfig{.id = std::string(kLatestProjectionId), .configJson = config.dump(), .updateTime = kContentT0});
  auto stored = PcaProjectionConfigsTable(db).selectFirst("WHERE id = ?", {kLatestProjectionId});
  std::string error;
  auto projection = PcaProjection::parse(stored->configJson, &error);
  ASSERT_TRUE(projection) << error;

  db::Bytes signature(PcaProjection::kSignatureBytes, 0);
  signature[0] = 0x01;  // bit 0
  // Bits are counted from the lowest one of each byte: 0x02 in byte 1 is 8 + 1 = 9.
  signature[1] = 0x02;  // bit 9
  // Each bit adds its value minus its mean, times its weights, so a bit that is not set counts as
  // well. The first coordinate is 0.5 - 0.75 + 5 = 4.75.
  auto p = projection->project(signature);
  // Bit 0: d = 0.5 on (1, 2, 3); bit 1 (unset): d = -0.5 on (1.5, 0, 0); bit 9: d = 0.5 on (10, 0, 0).
  EXPECT_DOUBLE_EQ(p[0], 0.5 * 1 - 0.5 * 1.5 + 0.5 * 10);
  EXPECT_DOUBLE_EQ(p[1], 1.0);
  EXPECT_DOUBLE_EQ(p[2], 1.5);

  // A signature of the wrong length gives the origin and not a partial sum, which with all its
  // bits set would be 0.5 + 0.75 + 5 = 6.25 in the first coordinate.
  EXPECT_EQ(projection->project(db::Bytes(255, 0xFF)), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(PcaProjection::zero().project(db::Bytes(256, 0xA5)), (std::array<double, 3>{0, 0, 0}));

  // Text that is not JSON, a wrong top level, a missing list and entries that are not numbers must
  // each give no projection, along with an error text.
  for (const char* bad : {"not json", "[]", R"({"mean": [1]})", R"({"mean": [1, "x"], "components": []})",
                          R"({"mean": [], "components": [[1, null]]})"}) {
    EXPECT_FALSE(PcaProjection::parse(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace vokra
