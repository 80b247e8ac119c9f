#pragma once
// The game hall without its widgets: the selected game, the server's hall groups, the learner's
// training books and the choice among them, and the route arguments that open a game screen. The
// hall talks to no socket; the game screens do once it has opened them.

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/game_endpoints.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/services/game/game_route_args.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MyDatabase;

class GamePageState : public std::enable_shared_from_this<GamePageState> {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<Task<GetGameHallDataResult>()> getGameHallData;
    std::function<std::shared_ptr<User>()> loggedInUser;
    std::function<void(const std::string& location, std::any extra)> push;
    std::function<void(const std::string&)> toastError;
    std::function<void(const std::string&)> toastSuccess;
    std::function<void(std::exception_ptr error, const std::string& scene)> reportNetworkError;  // no toast
    // Pushes the dictionary chooser; `popped` runs once it has been popped again.
    std::function<void(std::function<void()> popped)> pushDictChooser;
  };
  // The shared database, Api's client, Global's user, the router, ToastUtil and ErrorHandler.
  static Collaborators appCollaborators(std::function<void(const std::string&, std::any)> push,
                                        std::function<void(std::function<void()>)> pushDictChooser);
  static std::shared_ptr<GamePageState> create(Collaborators collaborators);

  static constexpr const char* kLoadErrorText = "网络连接失败，请检查设置后重试";
  static constexpr const char* kNoHallText = "暂无可用的游戏对战场次";

  // Both loads of the screen's start, neither awaited.
  void start();
  // The hall data; a second call while one runs does nothing. Never throws.
  Task<void> loadData();
  // The learning and custom books and the choice among them. Never throws.
  Task<void> loadUserTrainingDicts();

  // Accessors of the screen.
  const std::optional<GetGameHallDataResult>& hallOverview() const { return _hallOverview; }
  const std::optional<std::string>& loadError() const { return _loadError; }
  bool loading() const { return _loading; }
  const std::string& selectedGame() const { return _selectedGame; }
  const std::optional<Dict>& trainingDict() const { return _trainingDict; }
  const std::vector<Dict>& learningDicts() const { return _learningDicts; }
  const std::vector<Dict>& customDicts() const { return _customDicts; }
  bool isGuest() const;
  bool monsterEntryVisible() const;
  // "/brick" for the brick game, "/russia" otherwise.
  std::string targetGameRoute() const { return _selectedGame == "brick" ? "/brick" : "/russia"; }

  // A group first seen starts expanded; its state outlives reloads.
  bool groupExpanded(const std::string& groupName);
  void toggleGroup(const std::string& groupName);
  // A tap on a game card that is not selected selects it.
  void selectGame(const std::string& key);
  // The selector sheet's tap: chooses the book with a success toast.
  void chooseTrainingDict(const Dict& dict);

  // The selector's last row: the dictionary chooser, and the books read again once it is closed.
  void openDictChooser();

  // The hall a training battle on `dict` goes to: the name pass, the exam keywords, then the first hall.
  std::optional<GameHallVo> findBestHallForDict(const std::optional<Dict>& dict) const;

  // The room dialog's text trimmed and read as a decimal integer; anything else gives none.
  static std::optional<long long> parseRoomId(const std::string& text);
  // Route openers: the hall row's "匹配", "开房" and (after the dialog) "进房".
  void matchIn(const GameHallVo& hall);
  void createPrivateRoomIn(const GameHallVo& hall);
  void joinRoomIn(const GameHallVo& hall, long long roomId);
  // The bridge-guard showcase's button: "/monster" with the training book (absent when none).
  void enterMonster();
  // The training card's start: false when no book is chosen (the screen then opens the selector).
  bool startTrainingBattle();

  // The screen went away: loads that end later change nothing.
  void close() { _closed = true; }
  bool shown() const { return !_closed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit GamePageState(Collaborators c) : _c(std::move(c)) {}
  void pushGame(const GameHallVo& hall, std::map<std::string, std::string> options);
  void changed() { _changed.emit(); }

  Collaborators _c;
  std::optional<GetGameHallDataResult> _hallOverview;
  std::map<std::string, bool> _groupExpanded;
  std::optional<std::string> _loadError;
  bool _loading = false;
  std::string _selectedGame = "bubble";
  std::optional<Dict> _trainingDict;
  std::vector<Dict> _learningDicts;
  std::vector<Dict> _customDicts;
  bool _closed = false;
  engine::Signal<> _changed;
};

}  // namespace vokra
