// How the AI import's status card reads a task's status map: missing and wrong-kind members, the
// progress texts, the tiles, the JSON texts of "results" and "config", and the log's chips.
#include "app/state/admin/dict_import_management/import_task_status.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

using nlohmann::json;

// Puts a raw JSON status into the JsonMap that read() takes, so the cases below can write a status
// as a plain brace literal. The tests of the task view build their views here.
ImportTaskView readImportTask(const json& status) { return ImportTaskView::read(JsonMap{status}); }

// Runs each status through the badge, its tone, the fraction and the progress text. With 30 of 120
// processed the fraction is 30 / 120 = 0.25. Without a usable total there is no fraction and the
// text says 计算中. The progress text does not follow the status: a COMPLETED or FAILED task without
// a total still reads 后台处理中.
TEST(ImportTaskStatus, ProgressAndBadgeFollowTheStatus) {
  struct Case {
    const char* name;
    json status;
    std::string badge;
    ImportTone tone;
    // An empty fraction means there is no total to divide by. That differs from 0.0, where the
    // total is known and nothing is processed yet, as in the "no status" case with its total of
    // 10.
    std::optional<double> fraction;
    std::string progress;
  };
  const Case cases[] = {
      {"running 30 of 120", {{"status", "RUNNING"}, {"totalWords", 120}, {"processedWords", 30}}, "RUNNING",
       ImportTone::blue, 0.25, "进度: 30 / 120 (后台处理中...)"},
      {"running without a total", {{"status", "RUNNING"}, {"processedWords", 4}}, "RUNNING", ImportTone::blue,
       std::nullopt, "进度: 计算中 (后台处理中...)"},
      {"a total of 0", {{"status", "RUNNING"}, {"totalWords", 0}}, "RUNNING", ImportTone::blue, std::nullopt,
       "进度: 计算中 (后台处理中...)"},
      {"counts as texts read 0", {{"status", "RUNNING"}, {"totalWords", "120"}, {"processedWords", "30"}}, "RUNNING",
       ImportTone::blue, std::nullopt, "进度: 计算中 (后台处理中...)"},
      {"no status", {{"totalWords", 10}}, "UNKNOWN", ImportTone::orange, 0.0, "进度: 0 / 10 (后台处理中...)"},
      {"completed", {{"status", "COMPLETED"}}, "COMPLETED", ImportTone::green, std::nullopt, "进度: 计算中 (后台处理中...)"},
      {"failed", {{"status", "FAILED"}}, "FAILED", ImportTone::red, std::nullopt, "进度: 计算中 (后台处理中...)"},
      {"an unknown text", {{"status", "PAUSED"}}, "PAUSED", ImportTone::orange, std::nullopt,
       "进度: 计算中 (后台处理中...)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = readImportTask(c.status);
    EXPECT_EQ(v.badgeText(), c.badge);
    // The tone is taken from the badge text, not from the raw status, so the fallback "UNKNOWN"
    // turns orange by the same route as "PAUSED".
    EXPECT_EQ(importBadgeTone(v.badgeText()), c.tone);
    // 0.25 and 0.0 are exact in binary, so comparing the optionals with == needs no tolerance.
    EXPECT_EQ(v.progressFraction(), c.fraction);
    EXPECT_EQ(v.progressText(), c.progress);
  }
}

// Follows one finished task from its results text to the tiles, the completed line, the note and
// the word list, then repeats the reading with results that hold a single count.
TEST(ImportTaskStatus, ResultsGiveTilesTheNoteAndTheWords) {
  // The counts all differ, so a tile wired to the wrong member fails the comparison. The last word
  // entry has no "spell", to reach the fallback label.
  const json results = {{"addedDictWordCount", 100}, {"addedWordCount", 7},  {"addedMeaningCount", 9},
                        {"addedSentenceCount", 11},  {"addedAudioCount", 13}, {"skippedCount", 3},
                        {"errorCount", 2},
                        {"wordDetails", json::array({{{"spell", "apple"}, {"status", "ADDED"}},
                                                     {{"spell", "pear"}, {"status", "RECREATED"}},
                                                     {{"spell", "fig"}, {"status", "APPENDED"}},
                                                     {{"spell", "kiwi"}, {"status", "SKIPPED"}},
                                                     {{"spell", "plum"}, {"status", "ERROR"}},
                                                     {{"status", "ADDED"}}})}};
  // "results" must hold its JSON as text, hence the dump(). A nested object counts as unreadable,
  // as a case of the next test shows.
  const auto v = readImportTask({{"status", "COMPLETED"}, {"totalWords", 120}, {"results", results.dump()}});
  // An ASSERT, because the lines after it dereference the optional.
  ASSERT_TRUE(v.results);
  using T = ImportTone;
  EXPECT_EQ(v.results->tiles(), (std::vector<ImportStatTile>{{"词书实获", 100, T::green},
                                                             {"全局新词", 7, T::blue},
                                                             {"新增释义", 9, T::purple},
                                                             {"生成例句", 11, T::orange},
                                                             {"AI 音频资源", 13, T::teal},
                                                             {"词频跳过", 3, T::grey},
                                                             {"处理失败", 2, T::red}}));
  // The line joins two sources: 120 is the status's totalWords, 100 the addedDictWordCount inside
  // the results.
  EXPECT_EQ(v.completedText(), "任务已完成 (处理 120 条目, 词书实获 100 词)");
  EXPECT_TRUE(v.showsFewerWordsNote());
  std::vector<std::pair<std::string, ImportTone>> words;
  // ADDED, RECREATED and APPENDED give a green dot, SKIPPED orange and ERROR red. A word without a
  // spelling is labelled 未知 but keeps the dot of its status.
  for (const auto& d : v.results->wordDetails) words.emplace_back(d.label(), d.dotTone());
  EXPECT_EQ(words, (std::vector<std::pair<std::string, ImportTone>>{{"apple", T::green}, {"pear", T::green},
                                                                    {"fig", T::green},   {"kiwi", T::orange},
                                                                    {"plum", T::red},    {"未知", T::green}}));

  // 100 words obtained of 100 must hide the note that 100 of 120 showed above. Six tiles stay
  // although five of their counts are absent; only the failure tile depends on its count.
  const auto clean = readImportTask({{"totalWords", 100}, {"results", json{{"addedDictWordCount", 100}}.dump()}});
  ASSERT_TRUE(clean.results);
  EXPECT_EQ(clean.results->tiles().size(), 6u);  // no failures, no "处理失败"
  EXPECT_FALSE(clean.showsFewerWordsNote());
  EXPECT_TRUE(clean.results->wordDetails.empty());
}

// Separates three states: no results, results that cannot be read, and results that can. A null
// counts as absent, while an empty object is readable.
TEST(ImportTaskStatus, UnreadableResultsAreToldApartFromMissingOnes) {
  struct Case {
    const char* name;
    json status;
    bool hasResults, readable;
  };
  const Case cases[] = {
      {"no results", {{"status", "RUNNING"}}, false, false},
      {"null results", {{"status", "RUNNING"}, {"results", nullptr}}, false, false},
      {"not JSON", {{"status", "COMPLETED"}, {"results", "{oops"}}, true, false},
      {"JSON but not an object", {{"status", "COMPLETED"}, {"results", "[1,2]"}}, true, false},
      {"an object instead of its text", {{"status", "COMPLETED"}, {"results", json{{"addedDictWordCount", 1}}}}, true, false},
      {"an empty object", {{"status", "COMPLETED"}, {"results", "{}"}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = readImportTask(c.status);
    EXPECT_EQ(v.hasResults, c.hasResults);
    EXPECT_EQ(v.results.has_value(), c.readable);
    EXPECT_EQ(v.resultsUnreadable(), c.hasResults && !c.readable);
  }
  // Unreadable results do not blank the completed line: the total still comes from the status and
  // the obtained count falls back to 0.
  const auto v = readImportTask({{"status", "COMPLETED"}, {"totalWords", 120}, {"results", "not json"}});
  EXPECT_EQ(v.completedText(), "任务已完成 (处理 120 条目, 词书实获 0 词)");
}

// "config" is JSON kept as text, like "results". A numeric id becomes its decimal text, an empty
// id counts as none, and only a text that does not parse sets the error.
TEST(ImportTaskStatus, TheTasksBookComesFromItsConfiguration) {
  struct Case {
    const char* name;
    json status;
    std::optional<std::string> dictId;
    bool error;
  };
  const Case cases[] = {
      {"a text id", {{"config", json{{"dictId", "d-7"}}.dump()}}, "d-7", false},
      {"a numeric id", {{"config", json{{"dictId", 42}}.dump()}}, "42", false},
      {"the page's own empty id", {{"config", json{{"dictId", ""}}.dump()}}, std::nullopt, false},
      {"no dictId", {{"config", json{{"dictName", "x"}}.dump()}}, std::nullopt, false},
      {"no config", json::object(), std::nullopt, false},
      {"a config that is not JSON", {{"config", "{broken"}}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = readImportTask(c.status);
    EXPECT_EQ(v.dictId, c.dictId);
    EXPECT_EQ(v.configError.has_value(), c.error);
  }
}

TEST(ImportTaskStatus, TheLogGivesChipsForProcessedAndFailedLines) {
  using K = ImportLogEntry::Kind;
  // Each line is trimmed before its prefix is looked for, which also drops the carriage return
  // after "z". Blank lines vanish. A prefix counts only at the start of the line and only the
  // first is removed, so "Failed:Processed:y" is a failure with the text "Processed:y". A bare
  // "Processed:" still gives an entry, with an empty text.
  const auto entries = importLogEntries("开始处理\n\n   \nProcessed:apple\n  Failed: x  \nProcessed:  ice cream \n"
                                        "Failed:Processed:y\nnote Processed: z\r\nProcessed:");
  EXPECT_EQ(entries, (std::vector<ImportLogEntry>{{K::message, "开始处理"},
                                                  {K::processed, "apple"},
                                                  {K::failed, "x"},
                                                  {K::processed, "ice cream"},
                                                  {K::failed, "Processed:y"},
                                                  {K::message, "note Processed: z"},
                                                  {K::processed, ""}}));
  EXPECT_TRUE(importLogEntries(" \n\n").empty());
}

}  // namespace
}  // namespace vokra
