/*
 * Drives the launcher that reopens the word player on the list used last. A source name and a
 * title are stored in preferences; resolving turns the name into a word provider, a bookmark
 * provider and a title, or falls back to today's words. Remembering writes the two values when
 * they change, and opening checks the user and the caller before it pushes the player route. The
 * launcher, the toasts and the logged-in user are static state, so the fixture sets them up and
 * clears them around each test.
 */
#include "app/services/walkman_launcher.h"

#include <gtest/gtest.h>

#include "app/api/vo/learning_vo.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/word_list_providers/book_mark_provider.h"
#include "app/services/word_list_providers/bucket_words.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/services/word_list_providers/today_words.h"
#include "app/services/word_list_providers/wrong_words.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Supplies a book lookup that knows one book and records the ids asked for, plus a toast sink
// whose messages can be read back.
class WalkmanLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    ToastUtil::install(toasts);
    WalkmanLauncher::resetForTesting();
    // The lookup is a coroutine lambda that reaches the fixture through its captured pointer, so
    // it must stay installed until the lookups have finished and be removed before the fixture
    // dies. The id is taken by value, so the coroutine frame owns its copy across suspensions.
    WalkmanLauncher::installServices({.findDict = [this](std::string id) -> Task<std::optional<DictVo>> {
      lookedUp.push_back(id);
      // Any id but "B1" answers as a book that is not on the device.
      if (id != "B1") co_return std::nullopt;
      DictVo book;
      book.id = id;
      book.name = "四级词汇";
      co_return book;
    }});
  }
  void TearDown() override {
    ToastUtil::install(nullptr);
    WalkmanLauncher::installServices({});
    WalkmanLauncher::resetForTesting();
    Global::loggedInUser.reset();
  }
  // An absent value deletes the key, so a table row without a source or title does not inherit the
  // one stored by the row before it.
  void store(const char* key, std::optional<std::string> value) {
    if (value)
      runUntilComplete(Prefs::write(key, *value));
    else
      runUntilComplete(Prefs::remove(key));
  }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::vector<std::string> lookedUp;
};

TEST_F(WalkmanLauncherTest, ResolvesTheRememberedSourceOrTodaysWords) {
  // Opens the preference store for this scope; reads and writes in the test depend on it.
  test::PrefsHome home;
  struct Case {
    const char* name;
    std::optional<std::string> source;
    std::optional<std::string> storedTitle;
    std::string bookMarkName;  // of the resolved parameters
    std::string title;
  } cases[] = {
      {"nothing stored", {}, {}, "today_words_list", "今日单词"},
      {"a book under the stored title", "dict_B1_words_list", "我的四级", "dict_B1_words_list", "我的四级"},
      {"a book without a stored title keeps its name", "dict_B1_words_list", {}, "dict_B1_words_list", "四级词汇"},
      {"a book no longer on the device", "dict_GONE_words_list", "旧书", "today_words_list", "今日单词"},
      {"the never-studied bucket", "bucket_words_list_9999", {}, "bucket_words_list_9999", "新词库"},
      {"another bucket", "bucket_words_list_3", {}, "bucket_words_list_3", "生词本"},
      {"a negative bucket", "bucket_words_list_-10", {}, "bucket_words_list_-10", "生词本"},
      {"a bucket without a number", "bucket_words_list_x", {}, "today_words_list", "今日单词"},
      {"a bucket with trailing text", "bucket_words_list_3a", {}, "today_words_list", "今日单词"},
      {"a fixed list", "learning_words_list", {}, "learning_words_list", "学习中"},
      {"today's wrong words", "wrong_words_list", {}, "wrong_words_list", "错词"},
      {"the wrong-word history", "history_wrong_words_list", "历史", "history_wrong_words_list", "历史"},
      {"the difficult words are not resumed", "difficult_words_list", "我的难词", "today_words_list", "今日单词"},
      {"a study batch is not resumed", "batch_word_list_3_1", {}, "today_words_list", "今日单词"},
  };
  // A stored title belongs to its source: "dict_GONE_words_list" with "旧书" finds no book, so both
  // the list and the title fall back to today's words. A bucket number must fill the whole space
  // after the prefix: "-10" is accepted, "3a" and "x" are not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(WalkmanLauncher::kLastSource, c.source);
    store(WalkmanLauncher::kLastSourceTitle, c.storedTitle);
    const WalkmanParams params = runUntilComplete(WalkmanLauncher::resolveParams());
    // Fatal checks, because the bookmark provider is dereferenced just below.
    ASSERT_TRUE(params.wordsProvider);
    ASSERT_TRUE(params.bookMarkProvider);
    EXPECT_EQ(params.bookMarkProvider->bookMarkName(), c.bookMarkName);
    EXPECT_EQ(params.title, c.title);
    // No start position is passed along when a list is resumed.
    EXPECT_FALSE(params.initialWordIndex);
  }
  // The providers are the lists' own: a book plays all its words through its own bookmark.
  store(WalkmanLauncher::kLastSource, "dict_B1_words_list");
  auto book = runUntilComplete(WalkmanLauncher::resolveParams());
  // Must hold before the next line dereferences the same cast.
  ASSERT_TRUE(std::dynamic_pointer_cast<DictWordsProvider>(book.wordsProvider));
  EXPECT_EQ(std::dynamic_pointer_cast<DictWordsProvider>(book.wordsProvider)->book().id, "B1");
  EXPECT_TRUE(std::dynamic_pointer_cast<DictWordsBookMarkProvider>(book.bookMarkProvider));
  store(WalkmanLauncher::kLastSource, "bucket_words_list_9999");
  EXPECT_TRUE(std::dynamic_pointer_cast<BucketWordsProvider>(runUntilComplete(WalkmanLauncher::resolveParams()).wordsProvider));
  store(WalkmanLauncher::kLastSource, "history_wrong_words_list");
  EXPECT_TRUE(std::dynamic_pointer_cast<WrongWordsProvider>(runUntilComplete(WalkmanLauncher::resolveParams()).wordsProvider));
  // Removing the key brings back the default, here checked by provider type and not just by name.
  store(WalkmanLauncher::kLastSource, std::nullopt);
  EXPECT_TRUE(std::dynamic_pointer_cast<TodayWordsProvider>(runUntilComplete(WalkmanLauncher::resolveParams()).wordsProvider));
  // The book id is what lies between "dict_" and "_words_list".
  EXPECT_EQ(lookedUp.front(), "B1");
  // The missing book was really looked up, so its fallback came from the lookup's answer and not
  // from the name being rejected.
  EXPECT_NE(std::find(lookedUp.begin(), lookedUp.end(), "GONE"), lookedUp.end());
}

TEST_F(WalkmanLauncherTest, RemembersANameOncePerChangeAndOnlyAfterItWasStored) {
  // The store is closed: the write fails and the name is not taken as remembered.
  runUntilComplete(Prefs::closeForTesting());
  // The call completes without throwing although the write fails. Had the name been taken as
  // remembered, the identical call below would be skipped as a repeat and nothing would reach the
  // store.
  runUntilComplete(WalkmanLauncher::remember("learning_words_list", "学习中"));
  EXPECT_FALSE(WalkmanLauncher::lastRememberedSource());

  test::PrefsHome home;
  runUntilComplete(WalkmanLauncher::remember("learning_words_list", "学习中"));
  EXPECT_EQ(WalkmanLauncher::lastRememberedSource(), "learning_words_list");
  EXPECT_EQ(Prefs::read<std::string>(WalkmanLauncher::kLastSource), "learning_words_list");
  EXPECT_EQ(Prefs::read<std::string>(WalkmanLauncher::kLastSourceTitle), "学习中");

  // The same name again is not written (a removed value stays removed); a title that differs is.
  store(WalkmanLauncher::kLastSource, std::nullopt);
  // The name equals the remembered one, so the launcher does not notice that its stored value was
  // removed; the title went from "学习中" to "在学" and is compared and written on its own.
  runUntilComplete(WalkmanLauncher::remember("learning_words_list", "在学"));
  EXPECT_FALSE(Prefs::read<std::string>(WalkmanLauncher::kLastSource));
  EXPECT_EQ(Prefs::read<std::string>(WalkmanLauncher::kLastSourceTitle), "在学");

  // A new name is written; none of either argument writes nothing.
  runUntilComplete(WalkmanLauncher::remember("mastered_words_list", std::nullopt));
  EXPECT_EQ(Prefs::read<std::string>(WalkmanLauncher::kLastSource), "mastered_words_list");
  // An absent title leaves the stored one alone instead of clearing it, so the earlier title now
  // sits beside the new source.
  EXPECT_EQ(Prefs::read<std::string>(WalkmanLauncher::kLastSourceTitle), "在学");
  runUntilComplete(WalkmanLauncher::remember(std::nullopt, std::nullopt));
  EXPECT_EQ(WalkmanLauncher::lastRememberedSource(), "mastered_words_list");
}

TEST_F(WalkmanLauncherTest, OpensTheWalkmanForAnyLoggedInUser) {
  test::PrefsHome home;
  // A source other than the default, so the parameters found on the route must have come from the
  // store.
  store(WalkmanLauncher::kLastSource, "today_new_words_list");
  AppRouter router;
  struct Case {
    const char* name;
    std::optional<std::string> userId;
    bool callerEnds;
    std::string top;
    bool toast;
  } cases[] = {
      {"nobody logged in", {}, false, "/first", true},
      {"a learner", "u1", false, "/walkman", false},
      {"the guest", "guest", false, "/walkman", false},
      {"the caller went away", "u1", true, "/first", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One router and one toast sink serve all rows, so each row starts again from a known page, no
    // messages and no user.
    router.go("/first");
    toasts->shown.clear();
    Global::loggedInUser.reset();
    if (c.userId) {
      Global::loggedInUser = std::make_shared<User>();
      Global::loggedInUser->id = *c.userId;
    }
    engine::Lifetime screen;
    const auto token = screen.token();
    // Ended before the launcher runs, so it meets a token that is already over. The expected
    // outcome is silent: the page stays, no toast appears and no cancellation error escapes.
    if (c.callerEnds) screen.end();
    EXPECT_NO_THROW(runUntilComplete(WalkmanLauncher::open(router, token)));
    EXPECT_EQ(router.top().path, c.top);
    if (c.top == "/walkman") {
      // The route carries its parameters as an untyped extra; a null pointer here would mean
      // another type was attached.
      const auto* params = router.top().extraAs<WalkmanParams>();
      ASSERT_TRUE(params);
      EXPECT_EQ(params->bookMarkProvider->bookMarkName(), "today_new_words_list");
      EXPECT_EQ(params->title, "今日新词");
    }
    // Comparing the full list also catches a second toast, or one shown to a user who is let in.
    EXPECT_EQ(toasts->texts(ToastType::info),
              c.toast ? std::vector<std::string>{"登录后才能使用随身听"} : std::vector<std::string>{});
  }
  // Without a caller (the bottom bar) only the user matters.
  router.go("/first");
  // Relies on the last row having left "u1" logged in.
  runUntilComplete(WalkmanLauncher::open(router));
  EXPECT_EQ(router.top().path, "/walkman");
}

}  // namespace
}  // namespace vokra
