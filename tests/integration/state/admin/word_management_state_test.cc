// The word management page's state over the real REST client, the fake admin server and the shared
// database file: the server's word with its local pictures and the server's sentences, the local
// fallbacks when the server refuses or cannot be reached, suggestions that never reach the server,
// the pronunciation regeneration and the new sound address, the picture deletion down to the table,
// the meaning editor's body and checks, the sync and second search after a save, and the sentence
// editor's texts.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/word_management/word_management_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/api/api_environment.h"
#include "app/db/db.h"
#include "app/db/tables/images.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/toast_util.h"
#include "app/state/admin/word_management/meaning_edit_state.h"
#include "app/state/admin/word_management/sentence_edit_state.h"
#include "app/util/date_time.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_admin_words.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

// Shared by all picture rows, so their times cannot decide their order.
const DateTime kWordMgmtT = DateTime::local(2024, 3, 5, 9, 0);

// The server's version of the word, with a pronunciation and one meaning that belongs to a book.
// The local version lacks both, which lets a test tell where a shown word came from.
json wordMgmtApple() {
  return {{"id", "w1"},
          {"spell", "apple"},
          {"americaPronounce", "ˈæpəl"},
          {"updateTime", "2024-03-01T08:00:00"},
          {"meaningItems", json::array({{{"id", "m1"}, {"ciXing", "n."}, {"meaning", "苹果"},
                                         {"dict", {{"id", "d1"}, {"name", "初中.dict"}}}}})}};
}

// Requests go to the fake server and pictures live in a real database file, while local dictionary
// lookups, sound, confirmations and floating messages are replaced by recorders. Each test sets up
// a word on one or both sides, runs the state's tasks on the test loop and checks requests, tables
// and recorded calls.
class WordManagementStateTest : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // Opens the database before a test inserts pictures into it directly.
    test::runUntilComplete(MyDatabase::instance()->connection());
    // Must come before logIn, which builds the new sources from this copy.
    saved = DefaultApiEnvironment::sources();
    logIn(test::FakeAdminServer::kTestAdminId, true);
    words.setSentences("w1", {json{{"id", "s1"}, {"english", "An apple a day."}, {"chinese", "一天一苹果。"}}});
  }
  void TearDown() override {
    // Sources and logged-in user are global to the process, so both are undone before the base
    // class ends its own setup.
    DefaultApiEnvironment::installSources(saved);
    Global::loggedInUser.reset();
    DbFileTest::TearDown();
  }
  // Changes the user in two places: the global one, which also holds the admin flag, and the
  // source of the request user, which here carries only the id. Starting from the saved sources
  // means a second login replaces the first.
  void logIn(const std::string& id, bool isAdmin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = isAdmin;
    Global::loggedInUser = u;
    ApiSources sources = saved;
    sources.currentUser = [id]() -> std::optional<RequestUser> { return RequestUser{id, std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(sources);
  }
  // Inserts a row straight into the table and bypasses the server. Times, hand and foot are the
  // same for every row, so only insertion order and id can distinguish them.
  void addPicture(const std::string& id, const std::string& wordId) {
    MyDatabase::instance()->wordImages().insert(WordImage{.id = id, .imageFile = id + ".png", .foot = 0, .hand = 0,
                                                          .authorId = "u", .wordId = wordId,
                                                          .createTime = kWordMgmtT, .updateTime = kWordMgmtT});
  }
  // Takes the app's dependencies and overrides the parts a test has to steer or observe. The
  // server calls and the picture table stay as the app wires them.
  std::shared_ptr<WordManagementState> make() {
    auto d = wordManagementAppDeps();
    d.searchWordLocalOnly = [this](std::string spell) -> Task<SearchWordResult> {
      localLookups.push_back(spell);
      SearchWordResult r;
      // The spelling must match exactly. Any other text gives a result without a word, as does a
      // test that sets no local word.
      if (localWord && localWord->spell == spell) r.word = *localWord;
      co_return r;
    };
    d.fuzzySearchWord = [this](std::string text) -> Task<std::vector<WordVo>> {
      // Recorded before the hold loop, so a search counts as soon as it starts. While holdFuzzy is
      // set, it polls every 5 ms and the search stays running.
      fuzzyCalls.push_back(text);
      while (holdFuzzy) co_await engine::delay(5ms);
      WordVo w;
      // Turns the typed text into one predictable suggestion: "app" gives "apple".
      w.spell = text + "le";
      co_return std::vector<WordVo>{w};
    };
    d.playWordSound = [this](WordVo w) -> Task<void> {
      // Records the address that would be played, built for the word at that moment, so a test can
      // compare it before and after a regeneration.
      played.push_back(SoundAddresses::getWordSoundUrl(w.spell, std::string("us"), &w));
      co_return;
    };
    d.confirm = [this](WordManagementConfirm which) -> Task<bool> {
      asked.push_back(which);
      co_return confirmAnswer;
    };
    d.floating = [this](const WordManagementFloat& f) { floats.push_back(f); };
    d.logError = [this](const std::string& t, std::exception_ptr) { errors.push_back(t); };
    // Keeps the word and the save callback instead of opening a dialog. The test then builds the
    // real editor from them and drives the whole path from saving back to the page.
    d.openMeaningEditor = [this](WordVo w, std::function<Task<void>()> onSaved) {
      editorWord = w;
      meaningsSaved = std::move(onSaved);
    };
    return WordManagementState::create(std::move(d));
  }
  // Allows up to 40 s, since some of these tasks include a sync and a second search.
  void run(Task<void> task) { test::runUntilComplete(std::move(task), 40s); }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  // The word fake is built on the admin fake, so the admin fake has to be declared first.
  test::FakeAdminServer admin{server};
  test::FakeAdminWords words{admin};
  ApiSources saved;
  std::optional<WordVo> localWord;
  std::vector<std::string> localLookups, fuzzyCalls, played, errors;
  bool holdFuzzy = false;
  bool confirmAnswer = true;
  std::vector<WordManagementConfirm> asked;
  std::vector<WordManagementFloat> floats;
  std::optional<WordVo> editorWord;
  std::function<Task<void>()> meaningsSaved;
};

// Has the id of the server's word, so the same pictures and sentences belong to it, but no
// pronunciation or meanings.
WordVo wordMgmtLocalApple() {
  WordVo w;
  w.id = "w1";
  w.spell = "apple";
  return w;
}

TEST_F(WordManagementStateTest, TheServersWordShowsWithItsLocalPicturesInTableOrderAndTheServersSentences) {
  words.addWord(wordMgmtApple());
  // Inserted as b, then a, so table order differs from id order. The third picture belongs to
  // another word and must not appear.
  addPicture("img-b", "w1");
  addPicture("img-a", "w1");
  addPicture("img-x", "w2");
  auto s = make();
  s->setFieldText("  apple ");
  run(s->searchWord());

  const auto gets = server.requestsTo("/admin/getWord.do");
  ASSERT_EQ(gets.size(), 1u);
  // The field held "  apple "; the exact target shows that the spelling was trimmed before it was
  // sent.
  EXPECT_EQ(gets[0].target, "/admin/getWord.do?spell=apple");
  ASSERT_TRUE(s->word());
  EXPECT_EQ(s->word()->americaPronounce, "ˈæpəl");
  ASSERT_EQ(s->pictures().size(), 2u);
  EXPECT_EQ(s->pictures()[0].id, "img-b");
  EXPECT_EQ(s->pictures()[1].id, "img-a");
  ASSERT_EQ(s->sentences().size(), 1u);
  EXPECT_EQ(s->sentences()[0].english, "An apple a day.");
  EXPECT_FALSE(s->searching());
  EXPECT_TRUE(localLookups.empty()) << "the server's word needs no local lookup";
}

// The word is not added to the server, so getWord answers with a refusal. The server is still
// reachable, which is why the sentences can be fetched for the local word's id.
TEST_F(WordManagementStateTest, ARefusedWordIsTakenLocallyWithItsPicturesAndTheServersSentences) {
  localWord = wordMgmtLocalApple();
  addPicture("img-1", "w1");
  auto s = make();
  run(s->searchWord(std::string("apple")));
  ASSERT_TRUE(s->word());
  EXPECT_EQ(localLookups, std::vector<std::string>{"apple"});
  EXPECT_EQ(s->pictures().size(), 1u);
  EXPECT_EQ(s->sentences().size(), 1u);
  // A search with a given spelling also fills the field and becomes the last suggestion text, so
  // the state treats it like typed text.
  EXPECT_EQ(s->fieldText(), "apple");
  EXPECT_EQ(s->lastSuggestionText(), "apple");
}

// An HTTP error throws instead of refusing, and that path ends with the bare local word. The
// picture is in the table on purpose, to show that it is not read here.
TEST_F(WordManagementStateTest, AnUnreachableServerGivesTheLocalWordWithoutPicturesOrSentences) {
  localWord = wordMgmtLocalApple();
  addPicture("img-1", "w1");
  words.setAnswer("/admin/getWord.do", FakeReply::withStatus(503));
  auto s = make();
  run(s->searchWord(std::string("apple")));
  ASSERT_TRUE(s->word());
  EXPECT_EQ(s->word()->id, "w1");
  EXPECT_TRUE(s->pictures().empty());
  EXPECT_TRUE(s->sentences().empty());
  EXPECT_TRUE(server.requestsTo("/admin/getWordSentences.do").empty());
  ASSERT_EQ(errors.size(), 1u);
  // Searching backwards from position 0 finds a match only at the start, so this tests the prefix
  // and leaves the error text after it open.
  EXPECT_EQ(errors[0].rfind("Failed to search word: apple, error: ", 0), 0u) << errors[0];
}

TEST_F(WordManagementStateTest, AWordWithoutIdHasNoPicturesOrSentencesAndRegeneratesNothing) {
  // The server does not know the word either, so the copy without an id is what gets shown.
  WordVo w;
  w.spell = "apple";
  localWord = w;
  auto s = make();
  run(s->searchWord(std::string("apple")));
  ASSERT_TRUE(s->word());
  EXPECT_EQ(WordManagementState::idLine(*s->word()), "ID: 未知");
  run(s->regeneratePronunciation());
  // The missing id is noticed before the user is asked, so neither a question nor a request
  // appears.
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(server.requestsTo("/admin/regenerateWordPronunciation.do").empty());
  EXPECT_TRUE(server.requestsTo("/admin/getWordSentences.do").empty());
}

TEST_F(WordManagementStateTest, ASentenceIsRegeneratedOnlyForAShownWordWithAnId) {
  struct Case {
    const char* name;
    std::optional<std::string> id;  // of the word found locally; none: no word is shown
    bool shown;
  };
  // An empty id counts as none. In the first case no search is run, so the state has no word at
  // all.
  const Case cases[] = {{"no word", std::nullopt, false}, {"a word without id", std::nullopt, true},
                        {"a word with an empty id", std::string(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Toasts, requests and questions live in the fixture, not in the state, so a new state per
    // case does not clear them.
    session.toasts().shown.clear();
    server.clearRequests();
    asked.clear();
    auto s = make();
    if (c.shown) {
      WordVo w;
      w.id = c.id;
      w.spell = "apple";
      localWord = w;
      run(s->searchWord(std::string("apple")));
      ASSERT_TRUE(s->word());
    }
    // The sentence itself has an id, so the refusal can only come from the word.
    run(s->regenerateSentence(SentenceVo{.id = "s1"}));
    EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"当前单词没有 ID，无法重新生成例句"});
    EXPECT_TRUE(toasts(ToastType::info).empty());
    EXPECT_TRUE(asked.empty()) << "refused before the confirmation";
    EXPECT_TRUE(server.requestsTo("/admin/regenerateSentence.do").empty());
  }
}

TEST_F(WordManagementStateTest, ABlankSearchSendsNothing) {
  auto s = make();
  s->setFieldText("   ");
  run(s->searchWord());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_FALSE(s->word());
}

// The first half holds one local search open while more text arrives; the second half checks which
// edits keep the shown word.
TEST_F(WordManagementStateTest, TypingAsksOnlyTheLocalDictionaryOneSearchAtATime) {
  words.addWord(wordMgmtApple());
  auto s = make();
  holdFuzzy = true;
  auto first = s->onSearchTextChanged("app");
  // Started without waiting, because it cannot finish while the hold is on. The state is kept
  // alive until the task has ended.
  engine::detachKeepingAlive(std::move(first), s);
  test::iterateUntil([&] { return s->suggestionSearchRunning(); }, 5s);
  // Returns although the first search is still held. The recorded calls show that "appl" is not
  // looked up afterwards either.
  run(s->onSearchTextChanged("appl"));  // no search of its own while one runs
  holdFuzzy = false;
  test::iterateUntil([&] { return !s->suggestionSearchRunning(); }, 5s);
  EXPECT_EQ(fuzzyCalls, std::vector<std::string>{"app"});
  ASSERT_EQ(s->suggestions().size(), 1u);
  EXPECT_EQ(s->suggestions()[0].spell, "apple");
  EXPECT_EQ(server.requestCount(), 0u) << "typing sends nothing to the server";

  // A shown word stays for an edit that trims to its spell, and goes for another text.
  run(s->searchWord(std::string("apple")));
  run(s->onSearchTextChanged("apple "));
  EXPECT_TRUE(s->word());
  // Still the one search for "app": after trimming, the text equals the one set by searchWord, so
  // nothing new is looked up.
  EXPECT_EQ(fuzzyCalls.size(), 1u);
  run(s->onSearchTextChanged("APPLE"));
  EXPECT_TRUE(s->word()) << "the same spell ignoring case keeps the word";
  // One more letter makes a different word, so the shown one is cleared.
  run(s->onSearchTextChanged("apples"));
  EXPECT_FALSE(s->word());
  run(s->onSearchTextChanged("  "));
  EXPECT_TRUE(s->suggestions().empty());
}

TEST_F(WordManagementStateTest, ARegeneratedPronunciationPlaysFromANewAddress) {
  words.addWord(wordMgmtApple());
  auto s = make();
  run(s->searchWord(std::string("apple")));
  // Played once beforehand to have an address to compare with; regeneration plays the word a
  // second time by itself.
  run(s->playPronunciation());
  run(s->regeneratePronunciation());
  const auto posts = words.fields("/admin/regenerateWordPronunciation.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("wordId"), "w1");
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"发音重新生成成功"});
  ASSERT_EQ(played.size(), 2u);
  // Takes the number after "?v=", a marker of three characters: an address ending in "?v=12" gives
  // 12.
  auto version = [](const std::string& url) { return std::stoll(url.substr(url.find("?v=") + 3)); };
  // The number has to grow, which gives the new recording an address different from the old one.
  EXPECT_GT(version(played[1]), version(played[0])) << played[0] << " then " << played[1];
  EXPECT_FALSE(s->regenerating());
}

TEST_F(WordManagementStateTest, PronunciationFailuresAndACancelledConfirmation) {
  // Without a message in the answer, a fixed text is shown. A cancelled question is no error and
  // sends nothing.
  struct Case {
    const char* name;
    std::optional<FakeReply> answer;
    bool confirm;
    std::vector<std::string> errorToasts;
  } cases[] = {
      {"refused", FakeReply::failedResult("ERR", "没有音源"), true, {"没有音源"}},
      {"refused without msg", FakeReply::json({{"code", "ERR"}, {"success", false}}), true, {"生成失败"}},
      {"cancelled", std::nullopt, false, {}},
  };
  words.addWord(wordMgmtApple());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    server.clearRequests();
    // An empty answer removes the canned one, so the cancelled case does not inherit the refusal
    // before it.
    words.setAnswer("/admin/regenerateWordPronunciation.do", c.answer);
    confirmAnswer = c.confirm;
    auto s = make();
    run(s->searchWord(std::string("apple")));
    // Only sounds after this point count, and a failed regeneration must play none.
    played.clear();
    run(s->regeneratePronunciation());
    EXPECT_EQ(toasts(ToastType::error), c.errorToasts);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(server.requestsTo("/admin/regenerateWordPronunciation.do").size(), c.confirm ? 1u : 0u);
  }
  // An HTTP error throws and gets a different prefix from a refusal. It runs outside the table
  // because only the start of its text is fixed.
  words.setAnswer("/admin/regenerateWordPronunciation.do", FakeReply::withStatus(500));
  // The last case of the loop declined the question, and that answer would stop this request too.
  confirmAnswer = true;
  session.toasts().shown.clear();
  auto s = make();
  run(s->searchWord(std::string("apple")));
  run(s->regeneratePronunciation());
  ASSERT_EQ(toasts(ToastType::error).size(), 1u);
  EXPECT_EQ(toasts(ToastType::error)[0].rfind("生成异常: ", 0), 0u);
}

// A successful deletion has to reach three places: the server, the local table and the shown list.
// A refusal must leave the row in the table.
TEST_F(WordManagementStateTest, ADeletedPictureLeavesTheServerTheTableAndTheList) {
  words.addWord(wordMgmtApple());
  addPicture("img-1", "w1");
  addPicture("img-2", "w1");
  auto s = make();
  run(s->searchWord(std::string("apple")));
  run(s->deleteImage(s->pictures()[0]));
  const auto deletes = server.requestsTo("/deleteImage.do");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].method, "DELETE");
  EXPECT_EQ(deletes[0].target, "/deleteImage.do?id=img-1&userId=admin-1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM word_images WHERE id = 'img-1'"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM word_images"), "1");
  ASSERT_EQ(s->pictures().size(), 1u);
  // The remaining picture moves up to index 0, which the next two deletions use.
  EXPECT_EQ(s->pictures()[0].id, "img-2");
  ASSERT_EQ(floats.size(), 1u);
  EXPECT_EQ(floats[0].text, "删除成功");
  EXPECT_EQ(floats[0].colour, WordManagementState::kFloatGreen);
  EXPECT_EQ(floats[0].duration, 1000ms);

  // The refusal's text goes into the floating message, this time in red, and the row for img-2
  // stays.
  words.setAnswer("/deleteImage.do", FakeReply::failedResult("ERR", "图片不存在"));
  run(s->deleteImage(s->pictures()[0]));
  ASSERT_EQ(floats.size(), 2u);
  EXPECT_EQ(floats[1].text, "删除失败: 图片不存在");
  EXPECT_EQ(floats[1].colour, WordManagementState::kFloatRed);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM word_images"), "1");

  // Clears just the global user; the request user is still set. The page must find out by itself
  // that nobody is logged in.
  Global::loggedInUser.reset();
  server.clearRequests();
  run(s->deleteImage(s->pictures()[0]));
  EXPECT_TRUE(server.requestsTo("/deleteImage.do").empty()) << "nobody logged in: nothing happens";
}

TEST_F(WordManagementStateTest, SavedMeaningsSendTheWholeListThenSyncAndSearchAgain) {
  // Adds the sync answers to the same server, so the sync started by the save appears in the same
  // request log.
  test::FakeSyncServer sync{server};
  words.addWord(wordMgmtApple());
  auto s = make();
  run(s->searchWord(std::string("apple")));
  // Goes through the replaced openMeaningEditor, which fills editorWord and meaningsSaved for the
  // next lines.
  s->editMeanings();
  ASSERT_TRUE(editorWord);
  auto editor = MeaningEditState::create(meaningEditAppDeps(), *editorWord, meaningsSaved);
  bool closed = false;
  editor->onCloseRequest([&] { closed = true; });
  // Row 0 is the word's existing meaning, so the added row has index 1.
  editor->addRow();
  editor->setCiXing(1, "  v. ");
  editor->setMeaning(1, " 吃苹果 ");
  editor->addRow();  // both blank: dropped
  // From here on the log holds only what the save causes; the first search would otherwise hide
  // the second one.
  server.clearRequests();
  run(editor->save());

  const auto bodies = words.updateWordBodies();
  ASSERT_EQ(bodies.size(), 1u);
  const json& body = bodies[0];
  // Every field of the word is sent, with null for those the editor does not own. Only id,
  // spelling and meanings have values.
  EXPECT_EQ(body.size(), 20u) << body.dump();
  for (const auto& [key, value] : body.items()) {
    const bool set = key == "id" || key == "spell" || key == "meaningItems";
    EXPECT_EQ(!value.is_null(), set) << key;
  }
  // Three rows were in the editor: the existing one, the filled one and the blank one that is
  // dropped.
  ASSERT_EQ(body["meaningItems"].size(), 2u);
  const json& kept = body["meaningItems"][0];
  EXPECT_EQ(kept.size(), 7u);
  EXPECT_EQ(kept["id"], "m1");
  EXPECT_TRUE(kept["dict"].is_null()) << "an existing meaning keeps its book";
  const json& added = body["meaningItems"][1];
  // A new meaning has no id yet. It goes to the default book, which has id 0 when no other book
  // was chosen.
  EXPECT_TRUE(added["id"].is_null());
  EXPECT_EQ(added["ciXing"], "v.");
  EXPECT_EQ(added["meaning"], "吃苹果");
  EXPECT_EQ(added["dict"]["id"], "0");
  EXPECT_EQ(added["dict"]["name"], "通用词典");
  EXPECT_EQ(added["dict"].size(), 20u);
  EXPECT_TRUE(added["dict"]["shortName"].is_null());
  EXPECT_TRUE(closed);
  EXPECT_EQ(toasts(ToastType::success).back(), "释义已保存，AI 正在自动生成例句与发音");

  std::vector<std::string> paths;
  for (const auto& r : server.requests()) paths.push_back(r.path);
  // Gives the position of the first request with that path, or the size of the list if there is
  // none. A missing path would sort as last, so both are checked for presence before they are
  // compared.
  const auto at = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
  ASSERT_NE(at("/getSysDbVersion.do"), static_cast<long>(paths.size())) << "the system sync ran";
  ASSERT_NE(at("/admin/getWord.do"), static_cast<long>(paths.size())) << "the word was searched again";
  // The system sync has to start before the word is fetched again.
  EXPECT_LT(at("/getSysDbVersion.do"), at("/admin/getWord.do"));
}

// Runs the editor without the page. A case with an error must send nothing, and a case without one
// must send exactly one update.
TEST_F(WordManagementStateTest, TheMeaningChecksSendNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;  // ciXing, meaning of added rows
    std::optional<std::string> error;                        // none: saved
  } cases[] = {
      {"no rows", {}, "至少保留一条释义"},
      {"only blank rows", {{"  ", " "}}, "至少保留一条释义"},
      {"21 units", {{std::string(21, 'a'), "x"}}, "词性最多 20 个字符，当前 21 个：" + std::string(21, 'a')},
      {"21 after trimming passes at 20", {{" " + std::string(20, 'a') + " ", ""}}, std::nullopt},
      {"only a meaning", {{"", "苹果"}}, std::nullopt},
      {"chinese counts units", {{"名词名词名词名词名词名词名词名词名词名词名", "x"}},
       "词性最多 20 个字符，当前 21 个：名词名词名词名词名词名词名词名词名词名词名"},
  };
  // The word has no meanings, so each editor starts empty and contains just the rows of its case.
  WordVo w;
  w.id = "w9";
  w.spell = "pear";
  // The limit of 20 applies after trimming: a blank, 20 letters and a blank are 22 typed
  // characters and pass. Chinese text counts by character, so 21 characters are reported as 21 and
  // not as their 63 UTF-8 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    const size_t before = words.updateWordBodies().size();
    auto editor = MeaningEditState::create(meaningEditAppDeps(), w, [] { return []() -> Task<void> { co_return; }(); });
    for (const auto& [ciXing, meaning] : c.rows) {
      editor->addRow();
      // addRow appends, so the last index is the row just added.
      editor->setCiXing(editor->rows().size() - 1, ciXing);
      editor->setMeaning(editor->rows().size() - 1, meaning);
    }
    run(editor->save());
    if (c.error) {
      EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{*c.error});
      EXPECT_EQ(words.updateWordBodies().size(), before);
    } else {
      EXPECT_EQ(words.updateWordBodies().size(), before + 1);
    }
    // The flag has to be off after a rejected check as well as after a save.
    EXPECT_FALSE(editor->saving());
  }
}

// The editor does not stop the learner itself; the refusal text appears as an error toast. The
// dialog stays open with its text, and the page's callback is not run.
TEST_F(WordManagementStateTest, ANonAdminsSaveShowsTheRefusalAndTheEditorStaysOpen) {
  logIn("learner-7", false);
  WordVo w;
  w.id = "w1";
  w.spell = "apple";
  bool called = false, closed = false;
  auto editor = MeaningEditState::create(meaningEditAppDeps(), w, [&]() -> Task<void> {
    called = true;
    co_return;
  });
  editor->onCloseRequest([&] { closed = true; });
  editor->addRow();
  editor->setMeaning(0, "苹果");
  run(editor->save());
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"需要管理员权限"});
  EXPECT_FALSE(closed);
  EXPECT_FALSE(called);
  ASSERT_EQ(editor->rows().size(), 1u);
  EXPECT_EQ(editor->rows()[0].meaning, "苹果");
}

TEST_F(WordManagementStateTest, TheBookOptionsCountWhateverTheEnvelopeSays) {
  words.setWordDicts(json::array({{{"id", "d2"}, {"name", "高中.dict"}}, {{"id", "0"}, {"name", "我的通用"}}}));
  // Overrides the two stored books with an answer marked as failed that still carries one book.
  // The editor must use the data regardless of the success flag.
  words.setAnswer("/admin/getWordDicts.do",
                  FakeReply::json({{"code", "ERR"}, {"success", false},
                                   {"data", json::array({{{"id", "d2"}, {"name", "高中.dict"}}})}}));
  WordVo w;
  w.id = "w1";
  w.spell = "apple";
  auto editor = MeaningEditState::create(meaningEditAppDeps(), w, nullptr);
  auto load = editor->loadDictOptions();
  // Started without waiting, so that the loading flag can be checked before the answer arrives.
  engine::detachKeepingAlive(std::move(load), editor);
  EXPECT_TRUE(editor->loadingOptions()) << "the cells start disabled";
  test::iterateUntil([&] { return !editor->loadingOptions(); }, 5s);
  ASSERT_EQ(editor->options().size(), 1u);
  EXPECT_EQ(editor->defaultTargetDict().name, "通用词典") << "no option has id 0";

  // Removes the canned answer, so both stored books come through. One has id 0 and replaces the
  // built-in default, also for newly added rows.
  words.setAnswer("/admin/getWordDicts.do", std::nullopt);
  auto second = MeaningEditState::create(meaningEditAppDeps(), w, nullptr);
  run(second->loadDictOptions());
  EXPECT_EQ(second->defaultTargetDict().name, "我的通用");
  second->addRow();
  EXPECT_EQ(second->rows().back().targetBook->name, "我的通用");

  // Without an id there is nothing to ask for: no request goes out, and the loading flag still
  // ends up off.
  WordVo noId;
  noId.spell = "pear";
  server.clearRequests();
  auto third = MeaningEditState::create(meaningEditAppDeps(), noId, nullptr);
  run(third->loadDictOptions());
  EXPECT_TRUE(server.requestsTo("/admin/getWordDicts.do").empty());
  EXPECT_FALSE(third->loadingOptions());
}

TEST_F(WordManagementStateTest, TheSentenceEditorSendsTheTextsAsTypedAndStaysOpenWhenRefused) {
  SentenceVo sentence;
  sentence.id = "s1";
  // Callback and close request write to the same list, so their order can be checked: the callback
  // comes first.
  std::vector<std::string> steps;
  auto editor = SentenceEditState::create(sentenceEditAppDeps(), sentence, [&] { steps.push_back("callback"); });
  editor->onCloseRequest([&] { steps.push_back("close"); });
  // Sent with its blanks, and with an empty translation. The meaning editor trims its texts, this
  // one does not.
  run(editor->save(" An apple. ", ""));
  auto posts = words.fields("/admin/updateSentence.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("id"), "s1");
  EXPECT_EQ(posts[0].at("english"), " An apple. ");
  EXPECT_EQ(posts[0].at("chinese"), "");
  EXPECT_EQ(steps, (std::vector<std::string>{"callback", "close"}));
  EXPECT_FALSE(editor->saving());

  steps.clear();
  words.setAnswer("/admin/updateSentence.do", FakeReply::failedResult("ERR", "不行"));
  run(editor->save("x", "y"));
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(session.toasts().shown.empty()) << "a refusal says nothing";

  words.setAnswer("/admin/updateSentence.do", FakeReply::withStatus(500));
  // Refusals end quietly, but an HTTP error leaves save as an exception. The saving flag must be
  // cleared on that way out too.
  EXPECT_ANY_THROW(run(editor->save("x", "y"))) << "left to the uncaught-error handler";
  EXPECT_FALSE(editor->saving());
}

// After either action the list comes from the server again, so the shown sentences follow what the
// server now holds.
TEST_F(WordManagementStateTest, SentenceRegenerationAndDeletionReloadTheList) {
  words.addWord(wordMgmtApple());
  auto s = make();
  run(s->searchWord(std::string("apple")));
  // Drops the requests of the first search, so the single sentence request counted below is the
  // reload.
  server.clearRequests();
  run(s->regenerateSentence(s->sentences()[0]));
  EXPECT_EQ(toasts(ToastType::info), std::vector<std::string>{"AI 正在重新创作例句，请稍候..."});
  auto posts = words.fields("/admin/regenerateSentence.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("sentenceId"), "s1");
  EXPECT_EQ(posts[0].at("wordId"), "w1");
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"例句重新生成成功"});
  ASSERT_EQ(server.requestsTo("/admin/getWordSentences.do").size(), 1u);
  EXPECT_EQ(s->sentences()[0].english, "A new sentence.");

  // The answer has no message, so the fixed failure text appears instead.
  words.setAnswer("/admin/regenerateSentence.do", FakeReply::json({{"code", "ERR"}, {"success", false}}));
  run(s->regenerateSentence(s->sentences()[0]));
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"重新生成失败"});

  run(s->deleteSentence(s->sentences()[0]));
  // The only sentence is gone after the deletion, so the list ends up empty.
  EXPECT_TRUE(s->sentences().empty());
  EXPECT_EQ(asked.back(), WordManagementConfirm::deleteSentence);

  words.setAnswer("/admin/deleteSentence.do", FakeReply::withStatus(500));
  // The exception passes through the state to the caller; it is not turned into a toast here.
  EXPECT_ANY_THROW(run(s->deleteSentence(SentenceVo{.id = "s9"}))) << "left to the uncaught-error handler";
}

}  // namespace
}  // namespace vokra
