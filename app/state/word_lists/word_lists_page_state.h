#pragma once
// The word-list hub's state: the built-in lists with their sizes and the learner's desk books, loaded
// from the local tables and reloaded on the events that change them. Headless; the hub screen draws it
// and redraws on `listen`. The newest hub is the word-lists tab's live state, which the home shell
// refreshes when the tab is shown again after a wrong answer.

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/learning_vo.h"
#include "app/db/tables/learning.h"
#include "app/state/index/live_tab_states.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {


class WordListsPageState : public RefreshableTabState, public std::enable_shared_from_this<WordListsPageState> {
 public:
  // Opens a list; completes when its page has closed.
  using ListOpener = std::function<Task<void>()>;

  struct Collaborators {
    std::function<Task<Result<std::vector<WordList>>>()> wordLists;
    std::function<std::optional<std::string>()> loggedInUserId;
    std::function<Task<std::vector<LearningDict>>(std::string userId)> learningDictsOfUser;
    // The list openers by list name; a list without one opens nothing (its card still shows its count).
    std::map<std::string, ListOpener> openers;
    // "生词本": the learner's book, then its list with editing allowed.
    std::function<Task<DictVo>()> rawWordDict;
    std::function<Task<void>(DictVo book)> openRawWordDict;
    std::function<void(const std::string&)> toastError;
    LiveTabStates* liveTabs = nullptr;  // none: not the tab's live state
    // The grouped lists ("形近词", "同根词") when `wordLists` leaves out those still being worked out;
    // none: `wordLists` gives every count.
    std::function<Task<Result<std::vector<WordList>>>()> groupedLists;
  };
  // WordBo's known lists and then its grouped ones, Global's user, the learning dictionaries table, ToastUtil and the app's live tabs;
  // the openers are the screen's to add.
  static Collaborators appCollaborators();

  // Becomes the live state and subscribes to the events; the first `loadData` is started at once.
  static std::shared_ptr<WordListsPageState> create(Collaborators collaborators = appCollaborators());
  ~WordListsPageState() override;

  // Lists, then the user's desk books; the loading panel ends there. A grouped list left out is pending
  // until its count is worked out, and filled in then (0 when that fails). Never throws: an error is
  // logged and ends the loading panel.
  Task<void> loadData();
  bool isDirty() const override { return _dirty; }
  void refreshData() override;

  bool loaded() const { return _loaded; }
  const std::vector<WordList>& wordLists() const { return _wordLists; }
  // A new object with each finished load, so the desk sees that it changed.
  std::shared_ptr<const std::vector<LearningDict>> learningDicts() const { return _learningDicts; }
  // The list's size; 0 for a list that is missing.
  std::int64_t countOf(const std::string& name) const;
  const WordList* findListByName(const std::string& name) const;
  // The list's count is still being worked out: the screen shows no figure for it yet.
  bool countPending(const std::string& name) const { return _pending.contains(name); }

  bool canOpen(const std::string& name) const;
  // Opens the list by its name and reloads when its page closes. "生词本" that cannot be found shows
  // its reason as an error toast. Never throws.
  Task<void> openList(std::string name);

  // How many loads were started (tests tell a reload from none).
  int loadsStarted() const { return _loadsStarted; }
  // The screen went away: later loads change nothing; the live slot is given up.
  void close();
  bool shown() const { return !_closed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit WordListsPageState(Collaborators collaborators);
  void startLoad();

  Collaborators _c;
  bool _loaded = false;
  bool _dirty = false;
  bool _closed = false;
  int _loadsStarted = 0;
  int _loadsFinished = 0;  // first phases; a later one makes an earlier fill-in stale
  std::set<std::string> _pending;
  std::vector<WordList> _wordLists;
  std::shared_ptr<const std::vector<LearningDict>> _learningDicts = std::make_shared<std::vector<LearningDict>>();
  std::vector<engine::Subscription> _subscriptions;
  engine::Subscription _live;
  engine::Signal<> _changed;
};

}  // namespace vokra
