// The Excel import's state over real workbooks (read by the real reader off the main loop), a small
// library and receiving book in memory, and a receiving list that records what it is handed.

#include <gtest/gtest.h>

#include <regex>
#include <tuple>

#include "app/services/toast_util.h"
#include "app/state/word_list/import_from_excel_state.h"
#include "app/util/completion.h"
#include "tests/support/excel_workbooks.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::WorkbookRows;
using test::workbookOf;

// A receiving list that records the items; `gate`, when set, holds the import until completed.
class ExcelRecordingModifier : public WordModifier {
 public:
  Task<bool> addWord(std::string) override { co_return false; }
  // Records the call before waiting at the gate, so a test can see that the write has begun while
  // it is still held. A failing list shows its own toast and returns empty stats instead of
  // throwing.
  Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool updateMeanings) override {
    ++calls;
    imported = items;
    updateFlag = updateMeanings;
    if (gate) co_await gate->wait();
    if (fail) {
      ToastUtil::error("导入失败: 磁盘已满");
      co_return DictImportStats::none();
    }
    // The answer adds up to the number of items: those not declared as updated count as added.
    co_return DictImportStats{.addedCount = static_cast<std::int64_t>(items.size()) - updatedAnswer,
                              .updatedCount = updatedAnswer};
  }
  Task<bool> updateMeanings(std::string, std::vector<MeaningUpdateItem>) override { co_return false; }
  Task<bool> deleteMeaning(std::string) override { co_return false; }
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("book"); }

  int calls = 0;
  std::vector<DictWordImportItem> imported;
  bool updateFlag = false;
  bool fail = false;
  std::int64_t updatedAnswer = 0;
  // Empty by default, which lets addWords finish without waiting.
  std::optional<Completion<bool>> gate;
};

// Name and count may be missing, so that the tests can check what a target shows in their place.
DictVo excelBookVo(std::string id, std::optional<std::string> name, std::optional<std::int64_t> count = std::nullopt) {
  DictVo d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.wordCount = count;
  return d;
}

Dict excelBookRow(std::string id, std::string name, std::int64_t count) {
  Dict d{};
  d.id = std::move(id);
  d.name = std::move(name);
  d.wordCount = count;
  return d;
}

class ImportFromExcelStateTest : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override { ToastUtil::install(nullptr); }

  // The fakes read the fixture's members at call time, so a test may change the library, the books
  // or an error after the state was made.
  ExcelImportDeps deps() {
    ExcelImportDeps d;
    d.loggedInUserId = [this] { return userId; };
    d.findRawDict = [this](std::string) -> Task<std::optional<Dict>> { co_return rawDict; };
    d.findMasteredDict = [this](std::string) -> Task<std::optional<Dict>> { co_return masteredDict; };
    d.customDicts = [this](std::string) -> Task<std::vector<DictVo>> { co_return customDicts; };
    // Answers by lower-case spelling, so "Pear" is found under "pear". Spellings that the library
    // does not hold are left out of the map rather than given an empty id.
    d.matchWordIds = [this](std::vector<std::string> spells) -> Task<std::map<std::string, std::string>> {
      ++matchCalls;
      std::map<std::string, std::string> out;
      for (const auto& s : spells) {
        std::string key;
        // The cast keeps bytes of non-English text, which may be negative as char, within the
        // range tolower accepts.
        for (char c : s) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto it = library.find(key); it != library.end()) out[key] = it->second;
      }
      co_return out;
    };
    d.bookWordIds = [this](std::string dictId) -> Task<std::set<std::string>> {
      ++bookCalls;
      booksAsked.push_back(dictId);
      co_return inBook;
    };
    // Every target gets the same recording list; which one was asked for is kept in chosenTargets.
    d.modifierFor = [this](const ExcelImportTarget& target) -> std::shared_ptr<WordModifier> {
      chosenTargets.push_back(target);
      return modifier;
    };
    d.pickFile = [this]() -> Task<std::optional<PickedExcelFile>> {
      if (pickError) throw std::runtime_error(*pickError);
      // An unset picked stands for a dialog that was cancelled.
      co_return picked;
    };
    d.readExternalFile = [this](ExternalImportFile file) -> Task<std::string> {
      readFiles.push_back(file.path);
      co_return externalBytes;
    };
    d.publishDictWordsChanged = [this] { ++published; };
    return ExcelImportDeps::app(std::move(d));
  }
  // The way in from an open list: the receiver is known and the file still has to be picked.
  std::shared_ptr<ImportFromExcelState> withList() {
    return std::make_shared<ImportFromExcelState>(ExcelImportArgs{.file = std::nullopt, .modifier = modifier}, deps());
  }
  // The way in from a file opened outside the list: the file is known, but there is no receiver
  // until a target book is chosen.
  std::shared_ptr<ImportFromExcelState> withExternalFile() {
    ExcelImportArgs args{.file = ExternalImportFile{.name = "词表.xlsx", .path = "/tmp/词表.xlsx"}, .modifier = nullptr};
    return std::make_shared<ImportFromExcelState>(std::move(args), deps());
  }
  // The workbooks are really unzipped and parsed, some with over 100,000 rows, hence the long
  // limit.
  static void run(Task<void> task) { test::runUntilComplete(std::move(task), 20s); }
  void parse(ImportFromExcelState& s, const WorkbookRows& rows, const std::string& name = "words.xlsx") {
    run(s.parseBytes(workbookOf(rows), name));
  }
  // Finds a row by its number in the sheet, counted from 1 with the header included, so the first
  // word below a header is row 2. The reference points into the state's rows and must not be used
  // after the sheet is classified again.
  const ExcelImportRow& row(ImportFromExcelState& s, int number) {
    for (const auto& r : s.rows())
      if (r.rowNumber == number) return r;
    // Throwing makes a missing row fail the test at once instead of returning a reference to
    // nothing.
    throw std::runtime_error("no row " + std::to_string(number));
  }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<ExcelRecordingModifier> modifier = std::make_shared<ExcelRecordingModifier>();
  std::optional<std::string> userId = std::string("u1");
  std::optional<Dict> rawDict = excelBookRow("raw", "生词本", 12);
  std::optional<Dict> masteredDict = excelBookRow("mastered", "已掌握", 3);
  std::vector<DictVo> customDicts;
  // Keys are lower case, because matchWordIds lowers a spelling before it searches.
  std::map<std::string, std::string> library{{"apple", "w_apple"}, {"pear", "w_pear"}, {"plum", "w_plum"}};
  std::set<std::string> inBook;
  std::optional<PickedExcelFile> picked;
  std::optional<std::string> pickError;
  std::string externalBytes;
  std::vector<std::string> readFiles, booksAsked;
  std::vector<ExcelImportTarget> chosenTargets;
  int matchCalls = 0, bookCalls = 0, published = 0;
};

TEST_F(ImportFromExcelStateTest, ColumnLabelsAreSpreadsheetLetters) {
  // There are 26 one-letter and 676 two-letter labels, so index 701 is the last with two letters
  // and 702 the first with three.
  const std::pair<int, const char*> cases[] = {{0, "A 列"}, {25, "Z 列"}, {26, "AA 列"}, {701, "ZZ 列"}, {702, "AAA 列"}};
  for (const auto& [index, label] : cases) {
    SCOPED_TRACE(index);
    EXPECT_EQ(excelColumnLabel(index), label);
  }
}

TEST_F(ImportFromExcelStateTest, ASheetIsClassifiedAgainstTheLibraryAndTheBookInOneCallEach) {
  // Makes "Pear" a word the receiving book already holds, so the sheet below has a known, a held,
  // a new and an invalid row.
  inBook = {"w_pear"};
  auto s = withList();
  EXPECT_EQ(s->view(), ExcelImportView::start);
  parse(*s, {{"单词", "释义", "词性"}, {"apple", "苹果", "n."}, {"Pear", "梨", "n."}, {"zorbing", "滚球运动", "n."},
             {"苹果", "apple", ""}});
  EXPECT_EQ(s->view(), ExcelImportView::preview);
  EXPECT_EQ(matchCalls, 1);
  EXPECT_EQ(bookCalls, 1);
  EXPECT_EQ(booksAsked, std::vector<std::string>{"book"});
  // The header is counted among the 5 rows.
  EXPECT_EQ(s->fileMetaText(), "工作表「词表」 · 5 行");
  EXPECT_EQ(s->recognitionText(), "已识别：单词列 A 列 · 释义列 B 列 · 词性列 C 列");

  EXPECT_EQ(row(*s, 2).wordId, "w_apple");
  EXPECT_EQ(row(*s, 2).status, ExcelRowStatus::ready);
  // A known word that is ready needs no label; the other kinds of row get one.
  EXPECT_EQ(s->rowLabel(row(*s, 2)), std::nullopt);
  EXPECT_EQ(row(*s, 3).status, ExcelRowStatus::alreadyInDict);
  EXPECT_EQ(s->rowLabel(row(*s, 3))->first, "已存在");
  EXPECT_EQ(s->rowLabel(row(*s, 3))->second, "#8A9A96");
  EXPECT_TRUE(row(*s, 4).isNewWord);
  EXPECT_EQ(s->rowLabel(row(*s, 4))->second, "#10B981");
  EXPECT_EQ(row(*s, 5).status, ExcelRowStatus::invalid);
  EXPECT_EQ(s->rowLabel(row(*s, 5))->first, "格式错误");
  // "apple" and the new word "zorbing". A new word is ready too, so newCount() is a part of
  // readyCount().
  EXPECT_EQ(s->readyCount(), 2u);
  EXPECT_EQ(s->newCount(), 1u);
  EXPECT_EQ(s->existingCount(), 1u);
  EXPECT_EQ(s->invalidCount(), 1u);
  // The selection holds sheet row numbers, not positions in rows().
  EXPECT_EQ(s->selection(), (std::set<int>{2, 4}));
  EXPECT_EQ(s->importButtonText(), "导入 2 个单词");

  // The word of the book is selectable only while its meaning would be updated.
  s->toggleRow(3);
  EXPECT_FALSE(s->selection().count(3));
  s->setUpdateMeanings(true);
  // Switching the update on ticks the book's words by itself, without a toggle.
  EXPECT_TRUE(s->isTicked(row(*s, 3)));
  s->toggleRow(3);
  EXPECT_FALSE(s->isTicked(row(*s, 3)));
  s->toggleRow(3);
  // Row 3 was ticked again just before, so switching off must take it out of the selection and not
  // merely hide its tick.
  s->setUpdateMeanings(false);
  EXPECT_EQ(s->selection(), (std::set<int>{2, 4}));
  // An invalid row cannot be ticked, whatever the switch says.
  s->toggleRow(5);
  EXPECT_EQ(s->selection(), (std::set<int>{2, 4}));

  modifier->updatedAnswer = 0;
  run(s->import());
  ASSERT_EQ(modifier->imported.size(), 2u);
  EXPECT_EQ(modifier->imported[0].wordId, "w_apple");
  // A known word travels by its id alone, without a spelling.
  EXPECT_EQ(modifier->imported[0].spell, std::nullopt);
  EXPECT_EQ(modifier->imported[0].meaning, "苹果");
  EXPECT_EQ(modifier->imported[0].ciXing, "n.");
  // A new word gets an id of 32 hex digits during the import, and its spelling goes along so that
  // the list can create it.
  EXPECT_TRUE(std::regex_match(modifier->imported[1].wordId, std::regex("[0-9a-f]{32}"))) << modifier->imported[1].wordId;
  EXPECT_EQ(modifier->imported[1].spell, "zorbing");
  EXPECT_FALSE(modifier->updateFlag);
  ASSERT_TRUE(s->outcome());
  EXPECT_EQ(s->view(), ExcelImportView::outcome);
  // added covers both rows that were written, and created says how many of them were new words: 2
  // and 1.
  EXPECT_EQ(s->outcome()->added, 2);
  EXPECT_EQ(s->outcome()->created, 1);
  EXPECT_EQ(s->outcome()->skipped, 1);
  EXPECT_EQ(s->outcome()->invalid, 1);
  EXPECT_EQ(s->outcome()->merged, 0);
  EXPECT_EQ(published, 1);
  EXPECT_FALSE(s->importing());
}

// With frames to draw, the spellings of a large sheet are matched in slices with a frame between them;
// the rows, counts and selection come out as from one call.
TEST_F(ImportFromExcelStateTest, WithFramesTheSpellingsAreMatchedInSlicesAndClassifiedAsInOneCall) {
  // Writes a number in base 26 with the letters a to z, so 0 gives "a", 25 "z" and 26 "ba". This
  // yields distinct spellings made of letters alone.
  const auto letters = [](int n) {
    std::string out;
    do {
      out.insert(out.begin(), static_cast<char>('a' + n % 26));
      n /= 26;
    } while (n);
    return out;
  };
  WorkbookRows sheet{{"单词", "释义"}};
  // Each group of three rows holds a known word, a new word and the known word again with a
  // capital, which makes 600 of each kind.
  for (int i = 0; i < 1800; ++i) {
    if (i % 3 == 0) {
      sheet.push_back({"lexi" + letters(i), "词" + std::to_string(i)});
      library["lexi" + letters(i)] = "w" + std::to_string(i);
    } else if (i % 3 == 1) {
      sheet.push_back({"nova" + letters(i), "新" + std::to_string(i)});
    } else {
      sheet.push_back({"Lexi" + letters(i - 2), "又"});  // a spelling named again, in another case
    }
  }
  // Steps of 30 hit multiples of 3, so these are 60 of the library's words: 1800 / 30.
  for (int i = 0; i < 1800; i += 30) inBook.insert("w" + std::to_string(i));
  // Gathers what classification decides, so that two states can be compared with one equality
  // check.
  struct Classified {
    std::vector<std::tuple<int, ExcelRowStatus, std::optional<std::string>, bool>> rows;
    std::set<int> selection;
    std::vector<std::size_t> counts;
    bool operator==(const Classified&) const = default;
  };
  const auto classified = [](const ImportFromExcelState& st) {
    Classified c;
    for (const auto& r : st.rows()) c.rows.emplace_back(r.rowNumber, r.status, r.wordId, r.isNewWord);
    c.selection = st.selection();
    c.counts = {st.readyCount(), st.newCount(), st.existingCount(), st.invalidCount(), st.duplicateCount()};
    return c;
  };

  // No nextFrame is set here, so all spellings go out in one call; this result is the yardstick
  // for the sliced run.
  auto whole = withList();
  parse(*whole, sheet);
  EXPECT_EQ(matchCalls, 1);
  EXPECT_EQ(whole->existingCount(), 60u);
  EXPECT_EQ(whole->duplicateCount(), 600u);

  std::vector<std::string> events;
  std::vector<std::size_t> asked;
  auto d = deps();
  // Copied before the member is replaced. The wrapper below would call itself if it went through
  // d.
  const auto match = d.matchWordIds;
  d.matchWordIds = [&](std::vector<std::string> spells) {
    events.push_back("match");
    asked.push_back(spells.size());
    return match(std::move(spells));
  };
  auto sliced = std::make_shared<ImportFromExcelState>(ExcelImportArgs{.file = std::nullopt, .modifier = modifier}, d);
  sliced->nextFrame = [&]() -> Task<void> {
    events.push_back("frame");
    co_return;
  };
  parse(*sliced, sheet);
  ASSERT_GE(asked.size(), 2u);
  // The first slice has no measured pace to go by and takes the smallest size.
  EXPECT_EQ(asked.front(), ImportFromExcelState::kMinMatchSlice);
  std::size_t sum = 0;
  for (std::size_t n : asked) {
    EXPECT_LE(n, ImportFromExcelState::kMaxMatchSlice);
    sum += n;
  }
  // The 600 known and 600 new spellings; the 600 repeats are merged before the library is asked.
  EXPECT_EQ(sum, 1200u) << "every ready row's spelling, once";
  std::vector<std::string> expected;
  // Frames stand between slices only, with none before the first or after the last.
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (i > 0) expected.push_back("frame");
    expected.push_back("match");
  }
  EXPECT_EQ(events, expected);
  EXPECT_EQ(classified(*sliced), classified(*whole));
}

TEST_F(ImportFromExcelStateTest, TenThousandAndOneRowsAreCutWithAToast) {
  // With its header the sheet has 10,001 rows, one more than is taken.
  WorkbookRows rows = test::numberedWordRows(10000);  // the header and 10,000 words
  auto s = withList();
  parse(*s, rows);
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"表格超过 10000 行，仅解析前 10000 行"});
  EXPECT_EQ(s->rawRows().size(), 10000u);
  EXPECT_EQ(s->fileMetaText(), "工作表「词表」 · 10000 行");
  // The header uses up one of the 10,000 rows kept, leaving 9,999 words.
  EXPECT_EQ(s->rows().size(), 9999u);
  EXPECT_EQ(matchCalls, 1);
}

TEST_F(ImportFromExcelStateTest, ASheetPastWhatTheImportTakesYieldsItsFirstTenThousandRows) {
  // A header and 10,000 words: the words past row 10,000 are cut.
  const WorkbookRows words = test::numberedWordRows(10000);
  struct Case {
    const char* what;
    std::string workbook;
  };
  // The first sheet is long with text. The second has little more text than fits, but its bordered
  // range runs on to row 40,000, so a reader has far more cells than words to get past.
  const Case cases[] = {
      {"120,000 rows", workbookOf(test::numberedWordRows(119999))},
      {"10,000 words in a bordered 26 × 40,000 range", test::borderedWorkbookOf(words, 26, 40000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder is shared by both cases, and the checks below expect exactly one info toast.
    toasts->shown.clear();
    auto s = withList();
    run(s->parseBytes(c.workbook, "words.xlsx"));
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(toasts->texts(ToastType::error).empty()) << toasts->texts(ToastType::error).front();
    EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"表格超过 10000 行，仅解析前 10000 行"});
    // Must hold before the next line indexes row 9999.
    ASSERT_EQ(s->rawRows().size(), 10000u);
    EXPECT_EQ(s->rawRows()[9999][0], "wordnto") << "the 9,999th word, in row 10,000";
    EXPECT_EQ(s->rows().size(), 9999u);
    EXPECT_EQ(s->selection().size(), 9999u);
    run(s->import());
    EXPECT_EQ(modifier->imported.size(), 9999u);
    ASSERT_TRUE(s->outcome());
    EXPECT_EQ(s->outcome()->added, 9999);
  }
}

TEST_F(ImportFromExcelStateTest, ThePreviewListsThreeHundredRowsAndTheImportTakesThemAll) {
  auto s = withList();
  // One row more than the preview lists, which is the smallest sheet that needs the note.
  parse(*s, test::numberedWordRows(301));
  EXPECT_EQ(s->rows().size(), 301u);
  EXPECT_EQ(s->previewCount(), 300u);
  EXPECT_EQ(s->previewNote(), "仅预览前 300 行，共 301 行；勾选与导入仍基于全部数据");
  // Row 301 of the words is not listed, yet it is ticked and imported with the rest.
  EXPECT_EQ(s->selection().size(), 301u);
  run(s->import());
  EXPECT_EQ(modifier->imported.size(), 301u);
  EXPECT_EQ(s->outcome()->created, 301);

  auto small = withList();
  parse(*small, test::numberedWordRows(300));
  // Exactly 300 rows fit, so there is nothing to note.
  EXPECT_EQ(small->previewNote(), std::nullopt);
}

// With frames to draw, a large import writes in slices with a frame between them, all inside one
// transaction: the first slice is the smallest, the later ones as many rows as fit the slice's time at
// the pace seen (never more than the bound), and the button counts the rows written. A slice that fails
// undoes the whole write.
TEST_F(ImportFromExcelStateTest, ALargeImportWritesInSlicesWithFramesBetweenInOneTransaction) {
  std::vector<std::string> events;
  std::vector<std::size_t> slices;
  // Counted from 1; while unset, no slice fails.
  std::optional<std::size_t> failOnSlice;
  auto d = deps();
  // Passes the exception on after noting the rollback, so import() still fails for its caller.
  d.inOneTransaction = [&](std::function<Task<void>()> work) -> Task<void> {
    events.push_back("begin");
    try {
      co_await work();
    } catch (...) {
      events.push_back("rollback");
      throw;
    }
    events.push_back("commit");
  };
  d.addItems = [&](std::shared_ptr<WordModifier>, std::vector<DictWordImportItem> items, bool) -> Task<DictImportStats> {
    // Noted before the possible failure, so the failing slice shows up in slices and events too.
    slices.push_back(items.size());
    events.push_back("slice");
    if (failOnSlice && slices.size() == *failOnSlice) throw std::runtime_error("disk full");
    co_return DictImportStats{.addedCount = static_cast<std::int64_t>(items.size())};
  };
  constexpr int kRows = 2345;
  // Parses before a test sets nextFrame, so matching runs in one call and leaves no frames among
  // the recorded events.
  const auto make = [&] {
    auto s = std::make_shared<ImportFromExcelState>(ExcelImportArgs{.file = std::nullopt, .modifier = modifier}, d);
    parse(*s, test::numberedWordRows(kRows));
    return s;
  };
  auto s = make();
  std::vector<std::string> buttons;
  s->nextFrame = [&]() -> Task<void> {
    // The button is read at the frame, which is the moment the learner would see its text.
    events.push_back("frame");
    buttons.push_back(s->importButtonText());
    co_return;
  };
  run(s->import());
  ASSERT_GE(slices.size(), 2u);
  EXPECT_EQ(slices.front(), ImportFromExcelState::kMinSlice);
  EXPECT_GT(slices[1], slices.front()) << "a quick slice lets the next take more";
  std::size_t sum = 0;
  for (std::size_t n : slices) {
    EXPECT_LE(n, ImportFromExcelState::kMaxSlice);
    sum += n;
  }
  EXPECT_EQ(sum, static_cast<std::size_t>(kRows));
  // The first frame comes before the transaction opens, so the busy button can be drawn before any
  // writing starts.
  std::vector<std::string> expected{"frame", "begin"};
  for (std::size_t i = 0; i < slices.size(); ++i) {
    expected.push_back("slice");
    // No frame follows the last slice; the commit comes straight after it.
    if (i + 1 < slices.size()) expected.push_back("frame");
  }
  expected.push_back("commit");
  EXPECT_EQ(events, expected);
  ASSERT_GE(buttons.size(), 2u);
  EXPECT_EQ(buttons[0], "正在导入…");
  // The count moves on after a slice is written: the first slice of 100 out of 2345 rows.
  EXPECT_EQ(buttons[1], "正在导入… 100 / 2345");
  EXPECT_EQ(modifier->calls, 0) << "the list's own one-call write is not used";
  ASSERT_TRUE(s->outcome());
  EXPECT_EQ(s->outcome()->added, kRows);
  EXPECT_EQ(published, 1);

  // The fakes hold references to these vectors, and failOnSlice is compared with slices.size(), so
  // both must start again from empty.
  events.clear();
  slices.clear();
  failOnSlice = 2;
  auto failing = make();
  // Does not record its frames, so the expected events are the slices and the transaction alone.
  failing->nextFrame = [&]() -> Task<void> { co_return; };
  EXPECT_THROW(run(failing->import()), std::runtime_error);
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "slice", "slice", "rollback"}));
  EXPECT_FALSE(failing->importing());
  EXPECT_FALSE(failing->outcome());
  // Still the 1 from the successful run, because a write that was rolled back has changed nothing
  // to publish.
  EXPECT_EQ(published, 1);
}

TEST_F(ImportFromExcelStateTest, OldAndBrokenFilesAreRefusedWithTheirMessages) {
  auto s = withList();
  parse(*s, {{"apple", "苹果"}});
  ASSERT_EQ(s->rows().size(), 1u);

  // The old format changes nothing.
  run(s->parseBytes(std::string("\xD0\xCF\x11\xE0 rest", 9), "old.xls"));
  EXPECT_EQ(toasts->texts(ToastType::error).back(), "这是旧版 .xls 格式，请在 Excel / WPS 中「另存为 .xlsx」后重试");
  // The file loaded earlier stays in place with its row, since the old format is refused before
  // anything is replaced.
  EXPECT_EQ(s->fileName(), "words.xlsx");
  EXPECT_EQ(s->rows().size(), 1u);

  // The reader's own message, and the file is dropped.
  run(s->parseBytes("not a zip at all", "broken.xlsx"));
  EXPECT_EQ(toasts->texts(ToastType::error).back(), "文件不是有效的 .xlsx（无法解压）");
  EXPECT_TRUE(s->rows().empty());
  // Unlike the old format, a file that cannot be read also takes the previous one with it, and the
  // page returns to its start.
  EXPECT_FALSE(s->hasFile());
  EXPECT_FALSE(s->parsing());
  EXPECT_EQ(s->view(), ExcelImportView::start);

  // Another failure reads "解析失败：…".
  matchCalls = 0;
  auto d = deps();
  d.matchWordIds = [](std::vector<std::string>) -> Task<std::map<std::string, std::string>> {
    throw std::runtime_error("database is locked");
    // Not reached, but the co_return makes the lambda a coroutine. The exception then travels
    // inside the task and appears where it is awaited, instead of at the call.
    co_return std::map<std::string, std::string>{};
  };
  auto failing = std::make_shared<ImportFromExcelState>(ExcelImportArgs{.file = std::nullopt, .modifier = modifier}, d);
  run(failing->parseBytes(workbookOf({{"apple"}}), "a.xlsx"));
  EXPECT_EQ(toasts->texts(ToastType::error).back(), "解析失败：database is locked");
  EXPECT_FALSE(failing->hasFile());

  // An empty sheet leaves the start view, without a word.
  const auto errors = toasts->texts().size();
  auto empty = withList();
  run(empty->parseBytes(test::workbookOf({}), "empty.xlsx"));
  EXPECT_EQ(empty->view(), ExcelImportView::start);
  // texts() without a type counts toasts of every kind, so neither an error nor an info may have
  // been added.
  EXPECT_EQ(toasts->texts().size(), errors);
}

TEST_F(ImportFromExcelStateTest, ALongPartOfSpeechOnARowWhoseMeaningIsWrittenBlocksTheImport) {
  // The limit is 20 characters, so these two stand on either side of it.
  const std::string twenty(20, 'x'), twentyOne(21, 'x');
  struct Case {
    const char* name;
    WorkbookRows rows;
    bool update;
    std::string toast;  // empty: the import goes through
  };
  WorkbookRows six{{"word", "meaning", "pos"}};
  // The six words fill sheet rows 2 to 7. The toast names the first five rows and adds the total,
  // leaving row 7 unnamed.
  for (const char* w : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"}) six.push_back({w, "意思", twentyOne});
  // Length counts characters, not bytes: the twenty Chinese characters take 60 bytes in UTF-8 and
  // still pass. Without a meaning the part of speech is not written, so its length does not matter
  // there.
  const Case cases[] = {
      {"six rows", six, false, "第 2、3、4、5、6 行词性超过 20 个字符，请精简后再导入（共 6 行）"},
      {"one row", {{"word", "meaning", "pos"}, {"apple", "苹果", twentyOne}, {"pear", "梨", "n."}}, false,
       "第 2 行词性超过 20 个字符，请精简后再导入"},
      {"twenty characters", {{"word", "meaning", "pos"}, {"apple", "苹果", twenty}}, false, ""},
      {"twenty Chinese characters", {{"word", "meaning", "pos"}, {"apple", "苹果", "名词名词名词名词名词名词名词名词名词名词"}}, false, ""},
      {"no meaning", {{"word", "meaning", "pos"}, {"apple", "", twentyOne}}, false, ""},
      {"a word of the book while its meaning is updated", {{"word", "meaning", "pos"}, {"plum", "李子", twentyOne}}, true,
       "第 2 行词性超过 20 个字符，请精简后再导入"},
  };
  // "plum" is blocked only because the update switch ticks it and its meaning would be written.
  inBook = {"w_plum"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts->shown.clear();
    // One modifier serves all cases, and a blocked import must leave this at 0.
    modifier->calls = 0;
    auto s = withList();
    parse(*s, c.rows);
    // Set after parsing, because the switch acts on the rows already classified.
    if (c.update) s->setUpdateMeanings(true);
    run(s->import());
    if (c.toast.empty()) {
      EXPECT_TRUE(toasts->texts(ToastType::error).empty());
    } else {
      EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{c.toast});
      EXPECT_EQ(modifier->calls, 0);
      EXPECT_FALSE(s->outcome());
    }
  }
}

TEST_F(ImportFromExcelStateTest, ARepeatedSpellingIsMergedAndCannotBeChosen) {
  auto s = withList();
  // "APPLE" in row 3 repeats "Apple" in row 2. Its meanings are joined to row 2 without naming 苹果
  // twice.
  parse(*s, {{"word", "meaning"}, {"Apple", "苹果"}, {"APPLE", "苹果;苹果树"}, {"pear", "梨"}});
  const auto& repeat = row(*s, 3);
  EXPECT_EQ(repeat.status, ExcelRowStatus::duplicate);
  EXPECT_EQ(s->rowLabel(repeat)->first, "重复");
  EXPECT_EQ(s->rowLabel(repeat)->second, "#E54D3B");
  EXPECT_FALSE(s->isSelectable(repeat));
  // The toggle has no effect, so the selection stays at rows 2 and 4.
  s->toggleRow(3);
  EXPECT_EQ(s->selection(), (std::set<int>{2, 4}));
  EXPECT_EQ(row(*s, 2).meaning, "苹果;苹果树");
  run(s->import());
  EXPECT_EQ(s->outcome()->merged, 1);
  // The two spellings left after merging, apple and pear.
  EXPECT_EQ(modifier->imported.size(), 2u);
}

TEST_F(ImportFromExcelStateTest, NoSpellingColumnLeavesNothingToImport) {
  auto s = withList();
  // Neither Chinese text nor digits make a spelling column, so no mapping is recognised.
  parse(*s, {{"苹果", "1"}, {"梨", "2"}});
  EXPECT_EQ(s->view(), ExcelImportView::preview);
  EXPECT_EQ(s->recognitionText(), std::nullopt);
  EXPECT_TRUE(s->rows().empty());
  EXPECT_FALSE(s->canImport());
  // With no spellings there is nothing to ask the library for.
  EXPECT_EQ(matchCalls, 0);
}

TEST_F(ImportFromExcelStateTest, AFailingListStillShowsTheOutcomeAndAnErrorReachesTheCaller) {
  auto s = withList();
  parse(*s, {{"apple", "苹果"}});
  // This list reports its own failure and returns normally, so the import goes on to an outcome
  // with zeros and publishes no change.
  modifier->fail = true;
  run(s->import());
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"导入失败: 磁盘已满"});
  ASSERT_TRUE(s->outcome());
  EXPECT_EQ(s->outcome()->added, 0);
  EXPECT_EQ(published, 0);

  // Here the failure is an exception instead, which must leave import() and still reset the
  // importing flag. The override is private but is reached through the base class.
  class ThrowingModifier : public ExcelRecordingModifier {
    Task<DictImportStats> addWords(std::vector<DictWordImportItem>, bool) override {
      throw std::runtime_error("boom");
      co_return DictImportStats{};
    }
  };
  // Replaced before withList(), which hands the current pointer to the new state.
  modifier = std::make_shared<ThrowingModifier>();
  auto t = withList();
  parse(*t, {{"apple", "苹果"}});
  EXPECT_THROW(run(t->import()), std::runtime_error);
  EXPECT_FALSE(t->importing());
  EXPECT_FALSE(t->outcome());
}

TEST_F(ImportFromExcelStateTest, APageClosedDuringTheImportBuildsNoOutcomeAndPublishesNothing) {
  auto s = withList();
  parse(*s, {{"apple", "苹果"}});
  modifier->gate.emplace();
  bool finished = false;
  engine::startTask(s->import(), [&](std::exception_ptr) { finished = true; });
  // Waits until the write has begun. Disposing earlier would test a different moment, before the
  // list was called.
  test::iterateUntil([&] { return modifier->calls == 1; }, 5s);
  EXPECT_TRUE(s->importing());
  EXPECT_EQ(s->importButtonText(), "正在导入…");
  EXPECT_FALSE(s->canImport());
  s->dispose();
  modifier->gate->complete(true);
  test::iterateUntil([&] { return finished; }, 5s);
  ASSERT_TRUE(finished);
  // Closing the page does not take back what was already handed to the list; only the outcome and
  // the notice are dropped.
  EXPECT_EQ(modifier->imported.size(), 1u);
  EXPECT_FALSE(s->outcome());
  EXPECT_EQ(published, 0);
}

TEST_F(ImportFromExcelStateTest, TheFileDialogsAnswers) {
  auto s = withList();
  run(s->pickFile());  // cancelled
  EXPECT_TRUE(toasts->shown.empty());
  pickError = "no portal";
  run(s->pickFile());
  EXPECT_EQ(toasts->texts(ToastType::error).back(), "选择文件失败：no portal");
  pickError.reset();
  // A file was chosen but came without contents, which is reported differently from a failing
  // dialog.
  picked = PickedExcelFile{.name = "gone.xlsx", .bytes = std::nullopt};
  run(s->pickFile());
  EXPECT_EQ(toasts->texts(ToastType::error).back(), "无法读取所选文件");
  picked = PickedExcelFile{.name = "list.xlsx", .bytes = workbookOf({{"apple", "苹果"}}, "Sheet7")};
  run(s->pickFile());
  EXPECT_EQ(s->fileName(), "list.xlsx");
  EXPECT_EQ(s->fileMetaText(), "工作表「Sheet7」 · 1 行");
  EXPECT_TRUE(s->showsReselect());
}

TEST_F(ImportFromExcelStateTest, AnExternalFileWithOneBookGoesStraightToThePreview) {
  // Leaves the raw book alone, since the custom list below names the same id again. A single
  // target is chosen without asking.
  masteredDict.reset();
  customDicts = {excelBookVo("raw", "生词本")};  // the reserved book is not listed twice
  externalBytes = workbookOf({{"apple", "苹果"}});
  auto s = withExternalFile();
  EXPECT_EQ(s->view(), ExcelImportView::targets);
  run(s->open());
  EXPECT_EQ(s->view(), ExcelImportView::preview);
  ASSERT_EQ(chosenTargets.size(), 1u);
  EXPECT_EQ(chosenTargets[0].kind, ExcelImportTargetKind::rawDict);
  // No list is kept, because there was no choice to offer, and for the same reason the target
  // cannot be changed.
  EXPECT_EQ(s->targets(), std::nullopt);
  EXPECT_FALSE(s->canChangeTarget());
  EXPECT_FALSE(s->showsReselect());
  EXPECT_EQ(s->fileMetaText(), "导入到「生词本」 · 工作表「词表」 · 1 行");
  EXPECT_EQ(readFiles, std::vector<std::string>{"/tmp/词表.xlsx"});
}

TEST_F(ImportFromExcelStateTest, AnExternalFileOffersTheBooksAndCanChangeItsChoice) {
  customDicts = {excelBookVo("raw", "生词本"), excelBookVo("c1", std::nullopt), excelBookVo("c2", "四级", 40)};
  externalBytes = workbookOf({{"apple", "苹果"}});
  auto s = withExternalFile();
  run(s->open());
  ASSERT_TRUE(s->targets());
  // The two reserved books come first, without the repeated "raw", followed by the custom ones in
  // their order. A missing name reads 未命名 and a missing count 0.
  const std::vector<ExcelImportTarget> expected{{"raw", "生词本", 12, ExcelImportTargetKind::rawDict},
                                                {"mastered", "已掌握", 3, ExcelImportTargetKind::mastered},
                                                {"c1", "未命名", 0, ExcelImportTargetKind::custom},
                                                {"c2", "四级", 40, ExcelImportTargetKind::custom}};
  EXPECT_EQ(*s->targets(), expected);
  EXPECT_EQ(s->view(), ExcelImportView::targets);
  run(s->selectTarget(expected[3]));
  EXPECT_EQ(s->view(), ExcelImportView::preview);
  EXPECT_TRUE(s->canChangeTarget());
  EXPECT_EQ(s->fileMetaText(), "导入到「四级」 · 工作表「词表」 · 1 行");
  // Going back drops the chosen target, and with it the preview, but keeps the list of books on
  // offer.
  s->changeTarget();
  EXPECT_EQ(s->view(), ExcelImportView::targets);
  EXPECT_EQ(s->chosenTarget(), std::nullopt);
  run(s->selectTarget(expected[1]));
  // One read for each of the two choices.
  EXPECT_EQ(readFiles.size(), 2u) << "the file is read again";
}

TEST_F(ImportFromExcelStateTest, WithoutBooksOrAUserTheListSaysSo) {
  rawDict.reset();
  masteredDict.reset();
  auto s = withExternalFile();
  run(s->open());
  ASSERT_TRUE(s->targets());
  // An empty list means that the books were loaded and there are none, whereas no list at all
  // means that loading did not get that far.
  EXPECT_TRUE(s->targets()->empty());
  EXPECT_FALSE(s->loadingTargets());

  userId.reset();
  auto nobody = withExternalFile();
  run(nobody->open());
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"请先登录后再导入"});
  // Without a user there is no account whose books could be loaded, so the state stops after the
  // toast.
  EXPECT_EQ(nobody->targets(), std::nullopt);
  EXPECT_EQ(nobody->view(), ExcelImportView::targets);

  userId = "u1";
  auto d = deps();
  d.customDicts = [](std::string) -> Task<std::vector<DictVo>> {
    throw std::runtime_error("no such table: dicts");
    co_return std::vector<DictVo>{};
  };
  auto broken = std::make_shared<ImportFromExcelState>(
      ExcelImportArgs{.file = ExternalImportFile{.name = "a.xlsx", .path = "/tmp/a.xlsx"}, .modifier = nullptr}, d);
  run(broken->open());
  EXPECT_EQ(toasts->texts(ToastType::error).back(), "加载词表失败：no such table: dicts");
  EXPECT_EQ(broken->targets(), std::nullopt);
}

TEST_F(ImportFromExcelStateTest, ApplyingTheSheetUnchangedKeepsADetectedHeaderOnRowTwo) {
  inBook = {"w_pear"};
  auto s = withList();
  // A title stands above the column names, so the header is in sheet row 2, which headerRow counts
  // from 0 as 1.
  parse(*s, {{"2024 秋季词表"}, {"word", "meaning"}, {"apple", "苹果"}, {"pear", "梨"}});
  ASSERT_TRUE(s->mapping());
  EXPECT_EQ(s->mapping()->headerRow, 1);
  const auto before = s->rows().size();
  ColumnMappingSheetState sheet(s->columnOptions(), *s->mapping());
  EXPECT_TRUE(sheet.skipHeader());
  // Nothing was changed in the sheet, so its result must carry the detected header along. Falling
  // back to row 0 would turn "word" into a word to import.
  run(s->applyMapping(sheet.result()));
  EXPECT_EQ(s->mapping()->headerRow, 1);
  EXPECT_EQ(s->rows().size(), before);
  for (const auto& r : s->rows()) EXPECT_NE(r.spell, "word");
  // One call for the parsed file and one for the applied mapping, since the rows are classified
  // afresh.
  EXPECT_EQ(matchCalls, 2);

  // Off: every row is data, the column names too.
  sheet.setSkipHeader(false);
  run(s->applyMapping(sheet.result()));
  // The title 2024 秋季词表 is now read as a spelling and does not pass as one.
  EXPECT_EQ(row(*s, 1).status, ExcelRowStatus::invalid);
  EXPECT_EQ(row(*s, 2).spell, "word");
  EXPECT_EQ(row(*s, 2).status, ExcelRowStatus::ready);

  // After a mapping the selection is all ready rows again, whatever the switch shows.
  s->setUpdateMeanings(true);
  // "pear" is in the book and gets its tick from the switch; applying the mapping again must take
  // that tick away while the switch stays on.
  EXPECT_TRUE(s->isTicked(row(*s, 4)));
  run(s->applyMapping(sheet.result()));
  EXPECT_TRUE(s->updateMeanings());
  EXPECT_EQ(row(*s, 4).status, ExcelRowStatus::alreadyInDict);
  EXPECT_FALSE(s->isTicked(row(*s, 4)));
  EXPECT_EQ(s->selection().size(), s->readyCount());
}

TEST_F(ImportFromExcelStateTest, TheSheetsOptionsAndFields) {
  // The rows differ in length on purpose: the widest has four cells, so four columns are offered
  // although the header has three.
  const SheetRows rows{{"word", "", "释义"}, {"apple", "", "苹果", "extra"}, {"", "", "梨"}, {"pear"}};
  const ExcelColumnMapping detected{.spell = 0, .meaning = 2, .partOfSpeech = std::nullopt, .unit = std::nullopt, .headerRow = 0};
  const auto options = excelColumnOptions(rows, detected);
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[0].label(), "A 列 · word");
  // Column B is blank in every row, so there is no sample to show after its letter.
  EXPECT_EQ(options[1].label(), "B 列");
  EXPECT_EQ(options[2].label(), "C 列 · 释义");
  // The header has no cell here, so the sample comes from the row below.
  EXPECT_EQ(options[3].label(), "D 列 · extra");
  const auto noHeader = excelColumnOptions(rows, std::nullopt);
  EXPECT_EQ(noHeader[0].label(), "A 列 · word");
  EXPECT_EQ(noHeader[2].sample, "释义");

  ColumnMappingSheetState sheet(options, detected);
  EXPECT_EQ(sheet.valueText(MappingField::spell), "A 列 · word");
  EXPECT_EQ(sheet.valueText(MappingField::unit), "未指定");
  sheet.toggle(MappingField::meaning);
  sheet.toggle(MappingField::unit);
  EXPECT_EQ(sheet.expandedField(), MappingField::unit) << "one list open at a time";
  sheet.toggle(MappingField::unit);
  EXPECT_EQ(sheet.expandedField(), std::nullopt);
  sheet.toggle(MappingField::spell);
  // Clearing is refused for the spelling, but the open list closes all the same.
  sheet.assign(MappingField::spell, std::nullopt);
  EXPECT_EQ(sheet.column(MappingField::spell), 0) << "the spelling cannot be cleared";
  EXPECT_EQ(sheet.expandedField(), std::nullopt);
  // Puts the meaning on the spelling's own column for a moment; the spelling must keep column 0,
  // and the meaning is cleared again two lines on.
  sheet.assign(MappingField::meaning, 0);
  sheet.assign(MappingField::unit, 3);
  sheet.assign(MappingField::meaning, std::nullopt);
  const auto result = sheet.result();
  EXPECT_EQ(result.spell, 0);
  EXPECT_EQ(result.meaning, std::nullopt);
  EXPECT_EQ(result.unit, 3);
  EXPECT_EQ(result.headerRow, 0);

  // Starts without any recognised column. Nothing can be applied until a spelling column is
  // chosen, even with the header switch on.
  ColumnMappingSheetState empty(options, ExcelColumnMapping{});
  EXPECT_FALSE(empty.canApply());
  EXPECT_FALSE(empty.skipHeader());
  empty.setSkipHeader(true);
  empty.assign(MappingField::spell, 1);
  EXPECT_TRUE(empty.canApply());
  EXPECT_EQ(empty.result().headerRow, 0) << "switched on without a detected header: the first row";
}

}  // namespace
}  // namespace vokra
