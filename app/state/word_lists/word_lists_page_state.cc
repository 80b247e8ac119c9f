/*
 * Keeps the word-list page's lists and learning books current and opens a list on request.
 * create() subscribes to the app's events and starts the first load. Each load publishes the quick
 * counts first and then, after a short pause, fills in the two slow grouped lists. Loads may
 * overlap, so each takes a number on finishing its first part, and a fill-in whose number is no
 * longer the latest is dropped. After close() a load still running writes nothing more.
 */
#include "app/state/word_lists/word_lists_page_state.h"

#include <algorithm>

#include "engine/async/runtime.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/util/logger.h"
#include "engine/error_hooks.h"

namespace vokra {

// The openers and openRawWordDict start empty, so canOpen() refuses every list until the caller
// supplies them.
WordListsPageState::Collaborators WordListsPageState::appCollaborators() {
  return {.wordLists = [] { return WordBo::instance().getKnownWordLists(); },
          .loggedInUserId = []() -> std::optional<std::string> {
            if (auto user = Global::getLoggedInUser()) return user->id;
            return std::nullopt;
          },
          .learningDictsOfUser =
              [](std::string userId) { return MyDatabase::instance()->dao<LearningDictsDao>().getLearningDictsOfUser(userId); },
          .openers = {},
          .rawWordDict = [] { return WordBo::instance().getRawWordDict(); },
          .openRawWordDict = {},
          .toastError = [](const std::string& text) { ToastUtil::error(text); },
          .liveTabs = &LiveTabStates::app(),
          .groupedLists = [] { return WordBo::instance().getGroupedWordLists(); }};
}

// A factory, because startLoad() needs shared_from_this(), which works only once a shared_ptr owns
// the object. The subscriptions hold weak pointers, so the event bus does not keep the page alive.
std::shared_ptr<WordListsPageState> WordListsPageState::create(Collaborators collaborators) {
  std::shared_ptr<WordListsPageState> state(new WordListsPageState(std::move(collaborators)));
  std::weak_ptr<WordListsPageState> weak = state;
  auto reload = [weak](const auto&) {
    if (auto s = weak.lock(); s && s->shown()) s->startLoad();
  };
  // A new wrong word only marks the page dirty, without a load; refreshData() clears the mark.
  state->_subscriptions.push_back(EventBus::onNewWrongWord([weak](const NewWrongWordEvent&) {
    if (auto s = weak.lock()) s->_dirty = true;
  }));
  state->_subscriptions.push_back(EventBus::onDictDownloadCompleted(reload));
  state->_subscriptions.push_back(EventBus::onLearningDictChanged(reload));
  state->_subscriptions.push_back(EventBus::onDictWordsChanged(reload));
  state->_subscriptions.push_back(EventBus::onWordDeletedFromWordList(reload));
  if (state->_c.liveTabs) state->_live = state->_c.liveTabs->registerLive(NavTabKey::wordLists, *state);
  state->startLoad();
  return state;
}

WordListsPageState::WordListsPageState(Collaborators collaborators) : _c(std::move(collaborators)) {}

WordListsPageState::~WordListsPageState() = default;

void WordListsPageState::close() {
  // Loads look at this flag after their awaits, so one already under way stops before it touches
  // the lists.
  _closed = true;
  _live.reset();
  _subscriptions.clear();
}

void WordListsPageState::startLoad() {
  ++_loadsStarted;
  // The page travels as a parameter, not a capture: the lambda object is gone after this
  // statement, while parameters live in the coroutine's own frame.
  engine::detach([](std::shared_ptr<WordListsPageState> self) -> Task<void> { co_await self->loadData(); }(shared_from_this()));
}

void WordListsPageState::refreshData() {
  startLoad();
  _dirty = false;
}

namespace {

constexpr const char* kHubGroupedLists[] = {"形近词", "同根词"};
// The order of the lists as the word domain gives them.
constexpr const char* kHubListOrder[] = {"今日错词", "历史错词", "今日新词", "今日旧词", "今日单词", "学习中",
                                      "生词本",   "已掌握",   "形近词",   "同根词",   "我的难词"};

// A name not in the order gets 11, the length of the table, and so sorts after all known lists.
int hubListRank(const std::string& name) {
  const auto* end = std::end(kHubListOrder);
  return static_cast<int>(std::find(std::begin(kHubListOrder), end, name) - std::begin(kHubListOrder));
}

}  // namespace

Task<void> WordListsPageState::loadData() {
  auto self = shared_from_this();  // a load outlives a closed screen harmlessly
  int load = 0;
  try {
    auto result = co_await _c.wordLists();
    std::vector<WordList> lists = result.data.value_or(std::vector<WordList>{});
    auto dicts = std::make_shared<std::vector<LearningDict>>();
    if (const auto user = _c.loggedInUserId()) *dicts = co_await _c.learningDictsOfUser(*user);
    // Nothing is awaited between this check and the signal, so listeners see lists, books and
    // pending names from the same load.
    if (_closed) co_return;
    _pending.clear();
    if (_c.groupedLists && result.success) {
      for (const char* name : kHubGroupedLists) {
        // A grouped list that already came with the quick ones is not awaited again, which would
        // show it twice.
        const bool listed = std::any_of(lists.begin(), lists.end(), [&](const WordList& l) { return l.name == name; });
        if (!listed) _pending.insert(name);
      }
    }
    _wordLists = std::move(lists);
    _learningDicts = std::move(dicts);
    _loaded = true;
    // Numbered by finishing, not starting. If this load gets 1 and another finishes during the
    // pause with 2, the checks below find 1 != 2 and leave the fill-in to the newer one.
    load = ++_loadsFinished;
    _changed.emit();
  } catch (...) {
    appLogger().e("词表页 loadData 失败: " + engine::describeError(std::current_exception()));
    if (_closed) co_return;
    // The lists of the last good load stay. The finish number is not raised either, so a failure
    // does not cancel an earlier load's fill-in.
    _loaded = true;
    _changed.emit();
    co_return;
  }
  if (_pending.empty()) co_return;
  // The look-alike and word-family counts are the long part: the counts above get their frame first.
  co_await engine::delay(std::chrono::milliseconds(4));
  if (_closed || load != _loadsFinished) co_return;
  std::vector<WordList> grouped;
  try {
    grouped = (co_await _c.groupedLists()).data.value_or(std::vector<WordList>{});
  } catch (...) {
    appLogger().e("词表页 loadData 失败: " + engine::describeError(std::current_exception()));
  }
  // A load that finished meanwhile holds newer figures, and its own fill-in follows.
  if (_closed || load != _loadsFinished) co_return;
  for (auto& list : grouped) {
    if (!_pending.contains(list.name)) continue;
    _wordLists.push_back(std::move(list));
  }
  // The grouped lists were appended at the end; sorting puts "形近词" (rank 8) back before "我的难词"
  // (rank 10).
  std::stable_sort(_wordLists.begin(), _wordLists.end(),
                   [](const WordList& a, const WordList& b) { return hubListRank(a.name) < hubListRank(b.name); });
  _pending.clear();  // one that failed shows 0, as every list of a failed load does
  _changed.emit();
}

// The pointer leads into _wordLists and holds only until a load replaces or extends it; do not
// keep it across an await.
const WordList* WordListsPageState::findListByName(const std::string& name) const {
  const auto it = std::find_if(_wordLists.begin(), _wordLists.end(), [&](const WordList& l) { return l.name == name; });
  return it == _wordLists.end() ? nullptr : &*it;
}

std::int64_t WordListsPageState::countOf(const std::string& name) const {
  const auto* list = findListByName(name);
  return list ? list->wordCount : 0;
}

// An opener that is registered but empty counts as missing, so openList() never calls an empty
// function.
bool WordListsPageState::canOpen(const std::string& name) const {
  if (name == "生词本") return _c.rawWordDict && _c.openRawWordDict;
  const auto it = _c.openers.find(name);
  return it != _c.openers.end() && it->second;
}

Task<void> WordListsPageState::openList(std::string name) {
  auto self = shared_from_this();
  if (!canOpen(name)) co_return;
  if (name == "生词本") {
    std::optional<DictVo> book;
    try {
      book = co_await _c.rawWordDict();
    } catch (...) {
      // Nobody logged in or the book is missing: the learner is told, nothing opens.
      const auto reason = engine::describeError(std::current_exception());
      appLogger().w("打开生词本失败: " + reason);
      if (_c.toastError) _c.toastError(reason);
      co_return;
    }
    co_await _c.openRawWordDict(std::move(*book));
  } else {
    co_await _c.openers.at(name)();
  }
  // Counts may have changed while the list was open, so they are read again once the opener
  // returns. A failed "生词本" lookup has already returned above without a reload.
  if (!_closed) co_await loadData();
}

}  // namespace vokra
