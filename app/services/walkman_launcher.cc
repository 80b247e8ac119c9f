/*
 * Reopens the walkman on the word list it last played. remember stores a list's name and title in
 * the preferences; open later has resolveParams read the name and _resume turn it back into a pair
 * of providers. If nothing usable is stored, today's words are played instead. The stored names
 * are matched against fixed patterns and the providers' bookmark names, so changing either makes
 * names already stored unrecognisable.
 */
#include "app/services/walkman_launcher.h"

#include <charconv>

#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/word_list_providers/bucket_words.h"
#include "app/services/word_list_providers/confusable_words.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/services/word_list_providers/learning_words.h"
#include "app/services/word_list_providers/mastered_words.h"
#include "app/services/word_list_providers/root_family_words.h"
#include "app/services/word_list_providers/today_new_words.h"
#include "app/services/word_list_providers/today_old_words.h"
#include "app/services/word_list_providers/today_words.h"
#include "app/services/word_list_providers/wrong_words.h"

namespace vokra {

namespace {

// Starts with the database lookup on first use, so no installation is needed before the launcher
// works.
WalkmanSourceServices& services() {
  static WalkmanSourceServices installed = WalkmanSourceServices::app();
  return installed;
}

// The name last written by remember in this process. It is not loaded from the preferences, so the
// first call after a start writes even when the same name is already stored.
std::optional<std::string>& lastStored() {
  static std::optional<std::string> name;
  return name;
}

// The nine fixed lists, in the order they are tried.
struct FixedList {
  // Factories instead of ready objects, so each launch gets providers of its own and the shared
  // table holds no playing state.
  std::function<std::shared_ptr<WordsProvider>()> words;
  std::function<std::shared_ptr<BookMarkProvider>()> marks;
  const char* title;
};

template <class W, class M>
FixedList fixed(const char* title) {
  return {[] { return std::make_shared<W>(); }, [] { return std::make_shared<M>(); }, title};
}

const std::vector<FixedList>& fixedLists() {
  static const std::vector<FixedList> lists = {
      fixed<TodayWordsProvider, TodayWordsBookMarkProvider>("今日单词"),
      fixed<TodayNewWordsProvider, TodayNewWordsBookMarkProvider>("今日新词"),
      fixed<TodayOldWordsProvider, TodayOldWordsBookMarkProvider>("今日旧词"),
      fixed<LearningWordsProvider, LearningWordsBookMarkProvider>("学习中"),
      fixed<MasteredWordsProvider, MasteredWordsBookMarkProvider>("已掌握"),
      fixed<ConfusableWordsProvider, ConfusableWordsBookMarkProvider>("形近词"),
      fixed<RootFamilyWordsProvider, RootFamilyWordsBookMarkProvider>("同根词"),
      {[] { return std::make_shared<WrongWordsProvider>(false); },
       [] { return std::make_shared<WrongWordsBookMarkProvider>(false); }, "错词"},
      {[] { return std::make_shared<WrongWordsProvider>(true); },
       [] { return std::make_shared<WrongWordsBookMarkProvider>(true); }, "历史错词"},
  };
  return lists;
}

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, std::string_view suffix) {
  // The length test has to come first: with a shorter text the unsigned subtraction would wrap
  // round.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The whole text as a decimal integer (an optional leading minus), else none.
std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  // from_chars stops at the first character it cannot use, so the end pointer is compared too:
  // "12" is accepted, "12a" is not. A number too large for int is reported through ec.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A stored text; a value of another type counts as none.
std::optional<std::string> readText(const char* key) {
  // With a wrongly typed value read as none, resolveParams can still fall back to today's words
  // instead of failing.
  try {
    return Prefs::read<std::string>(key);
  } catch (const PrefsTypeError&) {
    return std::nullopt;
  }
}

}  // namespace

WalkmanSourceServices WalkmanSourceServices::app() {
  // The id is taken by value so that it lives in the coroutine's frame across the await. Only the
  // id and the name are filled in.
  return {.findDict = [](std::string bookId) -> Task<std::optional<DictVo>> {
    auto db = MyDatabase::instance();
    auto row = co_await db->dao<DictsDao>().findById(bookId);
    if (!row) co_return std::nullopt;
    DictVo book;
    book.id = row->id;
    book.name = row->name;
    co_return book;
  }};
}

void WalkmanLauncher::installServices(WalkmanSourceServices s) {
  // Services without a findDict are replaced by the database lookup, so _resume has a function to
  // call.
  services() = s.findDict ? std::move(s) : WalkmanSourceServices::app();
}

const std::optional<std::string>& WalkmanLauncher::lastRememberedSource() { return lastStored(); }
void WalkmanLauncher::resetForTesting() { lastStored().reset(); }

// Exceptions end here and are logged, so the awaiting code sees a normal finish even when no page
// was opened.
Task<void> WalkmanLauncher::open(AppRouter& router, std::optional<engine::Lifetime::Token> caller) {
  try {
    if (!Global::getLoggedInUser()) {
      ToastUtil::info("登录后才能使用随身听");
      co_return;
    }
    WalkmanParams params = co_await resolveParams();
    // The caller may have gone away while the list was being resolved, so its token is tested
    // after the await and before the router is touched. Without a token the page is pushed
    // regardless.
    if (caller && !*caller) co_return;
    router.push("/walkman", std::move(params));
  } catch (...) {
    Global::logger().e("[Walkman] 打开随身听失败", std::current_exception());
  }
}

Task<WalkmanParams> WalkmanLauncher::resolveParams() {
  if (auto name = readText(kLastSource)) {
    if (auto params = co_await _resume(*name)) {
      // The stored title replaces the one _resume chose, but only once the name has been resolved.
      // When today's words step in, the stored title is ignored.
      if (auto title = readText(kLastSourceTitle)) params->title = *title;
      co_return std::move(*params);
    }
  }
  co_return WalkmanParams{.wordsProvider = std::make_shared<TodayWordsProvider>(),
                          .bookMarkProvider = std::make_shared<TodayWordsBookMarkProvider>(),
                          .initialWordIndex = std::nullopt,
                          .title = kTodayTitle};
}

// Recognises book lists, then bucket lists, then the fixed lists. None means the name cannot be
// resumed, which sends resolveParams to its default.
Task<std::optional<WalkmanParams>> WalkmanLauncher::_resume(std::string name) {
  static constexpr std::string_view kDictPrefix = "dict_", kDictSuffix = "_words_list",
                                    kBucketPrefix = "bucket_words_list_";
  // The length test rules out an overlap of prefix and suffix. "dict_words_list" passes both text
  // tests with 15 characters, but the two parts need 16, and the length computed below would wrap.
  // "dict_42_words_list" has 18 and leaves the id "42".
  if (startsWith(name, kDictPrefix) && endsWith(name, kDictSuffix) &&
      name.size() >= kDictPrefix.size() + kDictSuffix.size()) {
    const std::string bookId = name.substr(kDictPrefix.size(), name.size() - kDictPrefix.size() - kDictSuffix.size());
    auto book = co_await services().findDict(bookId);
    // A book that is no longer found is not an error; the launch goes on with today's words.
    if (!book) co_return std::nullopt;
    // As the book's word list makes them: all three learning statuses, no managing.
    WordListPageArgs args = dictWordsListArgs(*book, false);
    co_return WalkmanParams{.wordsProvider = std::move(args.wordsProvider),
                            .bookMarkProvider = std::move(args.bookMarkProvider),
                            .initialWordIndex = std::nullopt,
                            .title = book->name.value_or("")};
  }
  if (startsWith(name, kBucketPrefix)) {
    // "bucket_words_list_3" gives bucket 3. A remainder that is empty or not a whole number makes
    // the name unusable.
    auto bucket = parseInt(std::string_view(name).substr(kBucketPrefix.size()));
    if (!bucket) co_return std::nullopt;
    co_return WalkmanParams{.wordsProvider = std::make_shared<BucketWordsProvider>(*bucket),
                            .bookMarkProvider = std::make_shared<BucketWordsBookMarkProvider>(*bucket),
                            .initialWordIndex = std::nullopt,
                            .title = *bucket == 9999 ? "新词库" : "生词本"};
  }
  for (const auto& list : fixedLists()) {
    // The bookmark provider is built first because it supplies the name to compare. The words
    // provider is created only for the match.
    auto marks = list.marks();
    if (marks->bookMarkName() != name) continue;
    co_return WalkmanParams{.wordsProvider = list.words(),
                            .bookMarkProvider = std::move(marks),
                            .initialWordIndex = std::nullopt,
                            .title = list.title};
  }
  co_return std::nullopt;
}

// An absent name or title leaves the stored one as it is. The two are compared differently: the
// name with the copy in memory, the title with the preferences themselves.
Task<void> WalkmanLauncher::remember(std::optional<std::string> name, std::optional<std::string> title) {
  if (name && name != lastStored()) {
    // The copy is updated only after the write reports success, so a failed write is tried again
    // at the next call with that name.
    if (co_await Prefs::write(kLastSource, *name)) lastStored() = *name;
  }
  if (title && readText(kLastSourceTitle) != title) co_await Prefs::write(kLastSourceTitle, *title);
}

}  // namespace vokra
