// The scan import's logic over an in-memory dictionary and list: the words taken from a text, a second
// extraction merging into the first, pasting, ticking, the import's summary and when the screen closes,
// and the desktop's image paths (no camera; a picked file that recognition cannot read is kept).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/state/word_list/import_from_scan_state.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;
using View = ImportFromScanState::View;

// A book list's edits in memory: words it refuses answer false with the source's own message.
class ScanListModifier : public WordModifier {
 public:
  // The id is recorded before the refusal check, so `added` lists what the import attempted,
  // refused words included, in call order.
  Task<bool> addWord(std::string wordId) override {
    added.push_back(wordId);
    if (refused.count(wordId)) {
      // The refusal reports itself here. The test of a refused word expects exactly this one
      // error, so the import must add no second message of its own for a false answer.
      ToastUtil::error("单词已在词典中");
      co_return false;
    }
    co_return true;
  }
  // The import tests depend on addWord alone; these overrides satisfy the interface with empty or
  // false answers.
  Task<DictImportStats> addWords(std::vector<DictWordImportItem>, bool) override { co_return DictImportStats{}; }
  Task<bool> updateMeanings(std::string, std::vector<MeaningUpdateItem>) override { co_return false; }
  Task<bool> deleteMeaning(std::string) override { co_return false; }
  // The same id that the fixture's bookHasWord accepts, so the modifier and the lookup agree on
  // one book.
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("book"); }

  Strings added;
  // Holds word ids such as "w_pie", not spellings, because addWord receives the id that findWord
  // returned.
  std::set<std::string> refused;
};

// Closes the screen while a word goes in.
class ClosingModifier : public ScanListModifier {
 public:
  // Disposes the state in the middle of its own import and still answers true. The word in hand
  // therefore succeeds, and whatever stops the import has to be the state noticing that it is
  // closed.
  Task<bool> addWord(std::string wordId) override {
    added.push_back(wordId);
    if (state) state->dispose();
    co_return true;
  }
  // Non-owning, and set after construction because the state needs the modifier first. The test
  // holds the state's shared_ptr through the import; null simply means no closing.
  ImportFromScanState* state = nullptr;
};

class ImportFromScanStateTest : public testing::Test {
 protected:
  // The toast sink is global, so it is replaced for each test and reset in TearDown; otherwise
  // later code would keep reporting into this test's recorder.
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override { ToastUtil::install(nullptr); }

  // The lambdas capture the fixture and read its fields when called, not when built. A test may
  // thus change photo, ocrText, lexicon or inBook after open(), but a state must not call them
  // once the fixture is gone.
  ImportFromScanDeps deps() {
    ImportFromScanDeps d;
    // Camera and gallery hand out the same `photo`; an empty optional plays the cancelled choice.
    d.takePhoto = [this]() -> Task<std::optional<ScanImage>> { co_return photo; };
    d.pickImage = [this]() -> Task<std::optional<ScanImage>> { co_return photo; };
    d.recognizeText = [this](std::string path) -> Task<std::string> {
      recognized.push_back(path);
      co_return ocrText;
    };
    // Logs each spelling asked for, then gives its id or nullopt. Words answered with nullopt are
    // the ones the state reports as invalid.
    d.findWord = [this](std::string spell) -> Task<std::optional<std::string>> {
      lookups.push_back(spell);
      auto it = lexicon.find(spell);
      co_return it == lexicon.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Membership needs both the "book" id and the word id, so inBook has no effect for any other
    // list.
    d.bookHasWord = [this](std::string dictId, std::string wordId) -> Task<bool> {
      co_return dictId == "book" && inBook.count(wordId) > 0;
    };
    // Only records the path, so image paths in these tests need not exist on disk.
    d.removeFile = [this](const std::string& path) { removed.push_back(path); };
    return d;
  }
  std::shared_ptr<ImportFromScanState> open(std::optional<std::string> target = std::string("book")) {
    return std::make_shared<ImportFromScanState>(modifier, target, deps(), [this](bool r) { closed.push_back(r); });
  }
  void extract(ImportFromScanState& s, const std::string& text) { runUntilComplete(s.extractWordsFromText(text)); }
  Strings infos() const { return toasts->texts(ToastType::info); }
  Strings errors() const { return toasts->texts(ToastType::error); }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<ScanListModifier> modifier = std::make_shared<ScanListModifier>();
  // Keys are lower-case spellings. "cat" and "cats" share w_cat, which shows that an import uses
  // the id found and not the text scanned. "and" and "zorb" are absent and so come out invalid.
  std::map<std::string, std::string> lexicon{{"hello", "w_hello"}, {"apple", "w_apple"}, {"pie", "w_pie"},
                                             {"cat", "w_cat"},     {"the", "w_the"},     {"cats", "w_cat"},
                                             {"dog", "w_dog"}};
  std::set<std::string> inBook;
  std::optional<ScanImage> photo;
  std::string ocrText;
  Strings recognized, lookups, removed;
  // One entry per call of the close callback, holding the result it was given; empty means the
  // screen stayed open.
  std::vector<bool> closed;
};

TEST_F(ImportFromScanStateTest, CandidatesAreLetterRunsLowerCasedLongerThanTwoInFirstOccurrenceOrder) {
  struct Case {
    const char* text;
    Strings words;
  };
  // Anything but a plain letter ends a run: "don't" gives "don" and a dropped "t", "abc123def"
  // splits at the digits, and "café" stops before the accented letter. "ab" falls out because two
  // letters are too few.
  const Case cases[] = {
      {"Hello hello HELLO", {"hello"}},
      {"well-known don't abc123def café", {"well", "known", "don", "abc", "def", "caf"}},
      {"a an the cat", {"the", "cat"}},
      {"", {}},
      {"12 34 -- ab", {}},
      {"Zebra\nzebra\tAPPLE,zebra", {"zebra", "apple"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ImportFromScanState::extractCandidates(c.text), c.words);
  }
}

TEST_F(ImportFromScanStateTest, ASecondExtractionPutsNewWordsFirstTicksAllAgainAndCountsTheNewOnes) {
  auto s = open();
  extract(*s, "The cat and the zorb");
  EXPECT_EQ(s->words(), (Strings{"the", "cat", "and", "zorb"}));
  EXPECT_TRUE(s->isInvalid("and"));
  EXPECT_TRUE(s->isInvalid("zorb"));
  EXPECT_EQ(s->view(), View::result);
  EXPECT_EQ(s->importableLabel(), "可导入 2/2");
  EXPECT_TRUE(infos().empty()) << "the first extraction names no count";

  s->toggleWordSelection("cat");
  EXPECT_EQ(s->importableLabel(), "可导入 1/2");
  EXPECT_EQ(s->toggleAllLabel(), "全选");
  // Emptied so the comparison below sees the second extraction's lookups alone.
  lookups.clear();
  // The new text's words lead in text order, known ones included: apple, pie, the, cat. Earlier
  // words it lacks, "and" and "zorb", follow. Two of the six are new, hence the count of 2.
  extract(*s, "Apple pie, the cat");
  EXPECT_EQ(s->words(), (Strings{"apple", "pie", "the", "cat", "and", "zorb"}));
  EXPECT_FALSE(s->isDeselected("cat")) << "every extraction ticks all again";
  EXPECT_EQ(lookups, s->words()) << "one lookup per word, the earlier ones again";
  EXPECT_EQ(infos(), Strings{"新增 2 个单词"});

  extract(*s, "the CAT");
  EXPECT_EQ(s->words(), (Strings{"the", "cat", "apple", "pie", "and", "zorb"}));
  EXPECT_EQ(infos(), Strings{"新增 2 个单词"}) << "no new word, no toast";
}

TEST_F(ImportFromScanStateTest, TheManualInputPastesWithoutSeparatorAndExtractsOnlyWhatItHolds) {
  auto s = open();
  s->openManualInput();
  EXPECT_EQ(s->view(), View::manualInput);
  runUntilComplete(s->extractFromInput());
  // A missing and an empty clipboard text get the same toast, which with the empty input before
  // them makes three.
  s->paste(std::nullopt);
  s->paste(std::string());
  EXPECT_EQ(infos(), (Strings{"请先输入文本", "剪贴板为空", "剪贴板为空"}));

  s->setInputText("pie");
  s->paste(std::string("apple"));
  EXPECT_EQ(s->inputText(), "pieapple");

  s->setInputText("a b");
  runUntilComplete(s->extractFromInput());
  EXPECT_EQ(infos().back(), "没有识别到有效的英文单词");
  EXPECT_EQ(s->view(), View::entry) << "nothing found: back to the entry";
  s->openManualInput();
  EXPECT_EQ(s->inputText(), "a b") << "the typed text stays";

  s->setInputText("hello HELLO dog");
  runUntilComplete(s->extractFromInput());
  EXPECT_EQ(s->view(), View::result);
  s->clearAll();
  EXPECT_EQ(s->view(), View::entry);
  EXPECT_EQ(s->inputText(), "");
}

TEST_F(ImportFromScanStateTest, TickingAllAndNoneCountsOnlyKnownWordsAndRemovingLeavesEverySet) {
  auto s = open();
  extract(*s, "apple zorb pie");
  EXPECT_EQ(s->toggleAllLabel(), "取消全选");
  s->toggleAll();
  EXPECT_EQ(s->importableLabel(), "可导入 0/2");
  EXPECT_FALSE(s->isDeselected("zorb")) << "an unknown word has no tick";
  EXPECT_FALSE(s->canImport());
  s->toggleAll();
  EXPECT_EQ(s->importableLabel(), "可导入 2/2");
  // Unticked first, so that noneDeselected below proves the removal also clears the word's mark.
  // Removing "zorb" does the same for the invalid count.
  s->toggleWordSelection("pie");
  s->removeWord("pie");
  s->removeWord("zorb");
  EXPECT_EQ(s->words(), Strings{"apple"});
  EXPECT_EQ(s->invalidCount(), 0u);
  EXPECT_TRUE(s->noneDeselected());
  EXPECT_EQ(s->importButtonLabel(), "导入选中的 1 个单词");
}

TEST_F(ImportFromScanStateTest, TheImportSummaryNamesWhatHappenedAndTheScreenClosesOnlyWhenNothingIsLeft) {
  struct Case {
    const char* name;
    const char* text;
    Strings untick;
    std::set<std::string> inBook;
    std::optional<std::string> target;
    Strings added;
    const char* summary;
    // Empty: still open. {true}: closed after adding something. {false}: closed with nothing
    // added.
    std::vector<bool> closed;
  };
  // In the first case apple and cats are added, pie is already in the book and zorb has no id: 2,
  // 1 and 1. The leftover zorb keeps the screen open. In the last case w_apple is added despite
  // being in inBook, as there is no target book to check against.
  const Case cases[] = {
      {"some in the book, unknown words left", "apple pie cats zorb", {}, {"w_pie"}, "book", {"w_apple", "w_cat"},
       "本次处理完成：\n• 成功导入: 2 个\n• 已在词书中: 1 个\n• 无法识别: 1 个（不在嘟嘟词典中）", {}},
      {"unticked words left", "apple pie dog", {"dog"}, {}, "book", {"w_apple", "w_pie"},
       "本次处理完成：\n• 成功导入: 2 个\n• 剩余未处理: 1 个", {}},
      {"everything handled", "apple pie", {}, {}, "book", {"w_apple", "w_pie"}, "本次处理完成：\n• 成功导入: 2 个", {true}},
      {"all already in the book", "apple pie", {}, {"w_apple", "w_pie"}, "book", {},
       "本次处理完成：\n• 成功导入: 0 个\n• 已在词书中: 2 个", {false}},
      {"a list without a book of its own", "apple pie", {}, {"w_apple"}, std::nullopt, {"w_apple", "w_pie"},
       "本次处理完成：\n• 成功导入: 2 个", {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so its records are emptied before each; a leftover close or
    // toast would be taken for the current case's.
    toasts->shown.clear();
    closed.clear();
    modifier->added.clear();
    inBook = c.inBook;
    auto s = open(c.target);
    extract(*s, c.text);
    for (const auto& w : c.untick) s->toggleWordSelection(w);
    runUntilComplete(s->importWords());
    EXPECT_EQ(modifier->added, c.added) << "the id of the word the lookup found (cats gives cat)";
    ASSERT_FALSE(toasts->shown.empty());
    EXPECT_EQ(toasts->shown.back().text, c.summary);
    EXPECT_FALSE(toasts->shown.back().displayTime.has_value()) << "the summary stays until dismissed";
    EXPECT_EQ(closed, c.closed);
    EXPECT_FALSE(s->isImporting());
  }
}

TEST_F(ImportFromScanStateTest, ARefusedWordLeavesUncountedAndTheLifetimeCountDecidesTheResult) {
  // inBook stays empty, so pie passes the book check and is refused by addWord itself. It leaves
  // the list but appears in no line of the summary.
  modifier->refused = {"w_pie"};
  auto s = open();
  extract(*s, "pie zorb");
  runUntilComplete(s->importWords());
  EXPECT_EQ(errors(), Strings{"单词已在词典中"});
  EXPECT_EQ(toasts->shown.back().text, "本次处理完成：\n• 成功导入: 0 个\n• 无法识别: 1 个（不在嘟嘟词典中）");
  EXPECT_EQ(s->words(), Strings{"zorb"});
  runUntilComplete(s->importWords());
  EXPECT_EQ(infos().back(), "没有可导入的单词");
  s->leave();
  EXPECT_EQ(closed, std::vector<bool>{false});

  // zorb is still listed, so this import does not close the screen. The true comes from leave(),
  // which now counts apple.
  extract(*s, "apple");
  runUntilComplete(s->importWords());
  s->leave();
  EXPECT_EQ(closed, (std::vector<bool>{false, true}));
}

TEST_F(ImportFromScanStateTest, AScreenClosedDuringAnImportStopsAfterTheWordInHand) {
  // The list closes the screen while its first word goes in.
  auto closing = std::make_shared<ClosingModifier>();
  // Built by hand because open() always passes the fixture's own modifier.
  auto s2 = std::make_shared<ImportFromScanState>(closing, std::string("book"), deps(), [this](bool r) { closed.push_back(r); });
  closing->state = s2.get();
  runUntilComplete(s2->extractWordsFromText("apple pie dog"));
  runUntilComplete(s2->importWords());
  EXPECT_EQ(closing->added, Strings{"w_apple"});
  ASSERT_EQ(errors().size(), 1u);
  // rfind from position 0 is a starts-with test; the text after the prefix is left open.
  EXPECT_EQ(errors()[0].rfind("导入失败：", 0), 0u) << errors()[0];
  EXPECT_TRUE(closed.empty());
}

TEST_F(ImportFromScanStateTest, ImagesAreRecognisedAndOnlyTheAttemptsOwnFileIsDeleted) {
  auto s = open();
  // `temporary` marks a file made for this attempt. It is removed even though the blank text
  // counts as nothing recognised.
  photo = ScanImage{.path = "/tmp/shot.jpg", .temporary = true};
  ocrText = "   ";
  runUntilComplete(s->scanFromCamera());
  EXPECT_EQ(infos(), Strings{"未识别到任何文字，请重试"});
  EXPECT_EQ(removed, Strings{"/tmp/shot.jpg"});
  EXPECT_FALSE(s->isRecognizing());

  photo = ScanImage{.path = "/home/me/page.png", .temporary = false};
  ocrText = "Hello cat";
  runUntilComplete(s->pickFromGallery());
  EXPECT_EQ(s->words(), (Strings{"hello", "cat"}));
  EXPECT_EQ(removed, Strings{"/tmp/shot.jpg"}) << "the learner's own file is kept";

  photo.reset();
  runUntilComplete(s->continueScan());
  EXPECT_EQ(recognized.size(), 2u) << "a cancelled photo does nothing";
}

// The desktop's own services: no camera, and a picked image that the missing recognizer cannot read.
TEST_F(ImportFromScanStateTest, OnTheDesktopTheCameraFailsAndAPickedImageEndsInTheRecognitionFailure) {
  test::TempDir dir;
  const std::string picture = dir.path() + "/page.png";
  // The unnamed stream closes at the end of the statement, so the file is complete before it is
  // picked.
  std::ofstream(picture) << "png";
  engine::MethodChannel selector(engine::plugins::kFileSelectorChannel);
  selector.setMethodCallHandler([&](const engine::MethodCall&, engine::MethodResult result) {
    result.success(nlohmann::json::array({picture}));
  });
  ImportFromScanDeps d = ImportFromScanDeps::app();
  // Everything except the dictionary lookup is the app's own service here, including file removal,
  // which is why the picture must really exist for the check below.
  d.findWord = deps().findWord;
  auto s = std::make_shared<ImportFromScanState>(modifier, std::nullopt, d, [](bool) {});
  // Set before the two failing scans, so the last step also shows that they leave the typed text
  // alone.
  s->setInputText("cat");
  runUntilComplete(s->scanFromCamera());
  EXPECT_EQ(errors(), Strings{"拍照失败，请检查相关权限"});
  runUntilComplete(s->pickFromGallery());
  // The handler captures `picture` by reference and must not outlive this test.
  selector.setMethodCallHandler({});
  EXPECT_EQ(errors(), (Strings{"拍照失败，请检查相关权限", "文字识别失败，请重试"}));
  EXPECT_TRUE(std::filesystem::exists(picture)) << "a file picked in place is never deleted";
  EXPECT_FALSE(s->isRecognizing());
  EXPECT_EQ(s->view(), View::entry);

  runUntilComplete(s->extractFromInput());
  EXPECT_EQ(s->words(), Strings{"cat"}) << "typed text works all the same";
}

}  // namespace
}  // namespace vokra
