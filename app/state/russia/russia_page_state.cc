// Room flow of the undersea duel: entering a room, the room and player events, game start and end,
// the settlement, the leave confirmation and the connection's drops.
#include "app/state/russia/russia_page_state.h"

#include "app/db/tables/users.h"
#include "app/services/game/game_room_handlers.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/toast_util.h"
#include "app/util/logger.h"

namespace vokra {

using json = nlohmann::json;
using namespace std::chrono_literals;

RussiaPageState::RussiaPageState(SocketIoClient& client, Scheduler& scheduler, CurrencyLedger& ledger,
                                 std::function<double()> random, DuelPorts ports)
    : _client(client), _scheduler(scheduler), _ledger(ledger), _random(std::move(random)), _ports(std::move(ports)) {}

// dispose() returns at once the second time, so an explicit call followed by destruction is fine.
RussiaPageState::~RussiaPageState() { dispose(); }

Task<void> RussiaPageState::open() {
  // Opens once: a second call, or one after dispose(), does nothing.
  if (_mounted || _disposed) co_return;
  // The token must exist before setupSocketListeners(), which builds the guard of the handlers
  // from it.
  _mounted = _mount.token();
  if (_ports.immersive) _ports.immersive(true);
  initAmbientBubbles();
  // The channel sets the in-game mark, listens to the status and flushes its queue after reconnects.
  _channel = std::make_unique<GameCommandChannel>(_client, GameProfile::duel());
  _channel->whenConnected = [this] { onSocketReconnected(); };
  _channel->whenDisconnected = [this] { onSocketDisconnected(); };
  // Registered before the channel opens, so events that arrive while it is opening already find
  // their handlers.
  setupSocketListeners();
  co_await _channel->open();
}

bool RussiaPageState::checkArgs(const std::any& extra) {
  // The pointer form of any_cast gives null for a missing or different argument instead of
  // throwing.
  if (const auto* args = std::any_cast<GameRouteArgs>(&extra)) {
    gameHall = args->hall;
    exceptRoom = args->exceptRoom;
    roomArgs = args->options;
    return true;
  }
  // The move to the home page goes through the scheduler instead of running inside this call; the
  // screen may have closed by then, so the mount is tested again.
  later(0ms, [this] {
    if (_mounted && _ports.goHomeGameTab) _ports.goHomeGameTab();
  });
  return false;
}

void RussiaPageState::loadData(const std::any& extra, std::shared_ptr<const User> user) {
  if (!checkArgs(extra)) return;
  // A room is entered only once, however often the arguments are delivered. The mount test also
  // covers a call before open(), when there is no channel for enterRoom() to use.
  if (argsLoaded || !_mounted) return;
  if (user) {
    myUserId = user->id;
    myNickName = user->nickName && !user->nickName->empty() ? *user->nickName : "我方";
    myGameScore = static_cast<int>(user->gameScore);
    myCowDung = static_cast<int>(user->cowDung);
  }
  enterRoom(false);
  argsLoaded = true;
  changed.emit();
}

void RussiaPageState::dispose() {
  if (_disposed) return;
  _disposed = true;
  // Read before the mount ends, because ending it invalidates the token.
  const bool wasMounted = _mounted.alive();
  _mount.end();
  _calls.clear();
  // A screen that was never opened has no channel to close and no immersive mode to undo.
  if (!wasMounted) return;
  stopSpeech();
  // Drops the game flag, the listener and the handlers, sends LEAVE_HALL and gives the reference back.
  if (_channel) _channel->close();
  if (_ports.immersive) _ports.immersive(false);
}

bool RussiaPageState::isPrivateRoomHost() const {
  auto it = roomArgs.find("mode");
  return it != roomArgs.end() && it->second == "createPrivate";
}

RoomEntry RussiaPageState::roomEntryFor(const std::map<std::string, std::string>& args, bool switchRoom) {
  // Order decides here: a switch ignores the route options and matches, and createPrivate wins
  // over joinRoomId. Options holding both therefore create a room.
  if (switchRoom) return RoomEntry::match;
  auto mode = args.find("mode");
  if (mode != args.end() && mode->second == "createPrivate") return RoomEntry::createPrivate;
  if (args.count("joinRoomId")) return RoomEntry::joinById;
  return RoomEntry::match;
}

void RussiaPageState::enterRoom(bool switchRoom) {
  const RoomEntry entry = roomEntryFor(roomArgs, switchRoom);
  // Cleared so that the old options no longer count after a switch; isPrivateRoomHost(), for one,
  // then turns false. The entry was chosen above, before they go.
  if (switchRoom) roomArgs.clear();
  switch (entry) {
    case RoomEntry::match:
      // A switch excludes the room just left, when its id is known; a first entry excludes the one
      // the opener named.
      _channel->enterGameHall(gameHall.id, switchRoom && roomId ? roomId : exceptRoom);
      break;
    case RoomEntry::joinById:
      // at() cannot throw: joinById is chosen only when the key is present and no switch has
      // cleared the options.
      _channel->joinRoomById(gameHall.id, roomArgs.at("joinRoomId"));
      break;
    case RoomEntry::createPrivate:
      _channel->createPrivateRoom(gameHall.id);
      break;
  }
}

// Registers the reactions to server events. Where a reader is passed, the handler receives its
// parsed value; the others read the raw payload themselves. No handler registered directly here
// emits changed, as the guard holds that signal.
void RussiaPageState::setupSocketListeners() {
  auto& c = *_channel;
  // Each handler is dropped with the channel; `_mounted` keeps a closing screen from reacting.
  const game::RoomGuard guard(_mounted, changed);
  game::listenToSharedRoomEvents(c, guard, {meReady, opponentReady, myUserId}, [this] {
    if (_ports.closeScreen) _ports.closeScreen();
  });
  c.setHandler("roomId", [](const json& p) { return game::readRoomId(p, false); },
               guard([this](int id) { roomId = id; }));
  c.setHandler("enterWait", guard([this](const json&) {
                 // A running game, practice included, is not reset by a waiting notice.
                 if (isPlaying) return;
                 roomStatus = "waiting";
                 meReady = opponentReady = false;
                 opponentUserId.clear();
                 opponentNickName = kWaitingName;
                 opponentPoints = 0;
               }));
  c.setHandler("enterReady", guard([this](const json&) {
                 if (isPlaying) return;
                 roomStatus = "ready";
                 meReady = opponentReady = false;
                 // Ready can be announced before the opponent's name is known, so the waiting text
                 // gives way to a neutral name.
                 if (opponentNickName.empty() || opponentNickName == kWaitingName) opponentNickName = "对手";
               }));
  c.setHandler("enterRoom", guard([this](const json& p) {
                 auto player = game::readEnterRoom(p);
                 if (!player || player->userId.empty() || player->userId == myUserId) return;
                 // Compared before the id is overwritten. A repeated event for the same player
                 // leaves a dismissed banner dismissed and plays no second door sound, though it
                 // still clears the ready mark.
                 const bool isNew = player->userId != opponentUserId;
                 if (isNew) joinedBannerDismissed = false;
                 opponentUserId = player->userId;
                 opponentNickName = player->nickName.empty() ? "对手" : player->nickName;
                 opponentReady = false;
                 if (isNew) notifyOpponentEntered(player->userId);
               }));
  c.setHandler("userGameInfo", game::readUserGameInfo, guard([this](const UserGameInfo& i) { handleUserGameInfo(i); }));
  c.setHandler("leaveRoom", guard([this](const json& p) {
                 // The result view keeps the opponent's name and points even if they leave while
                 // it is shown.
                 if (showResult) return;
                 auto id = game::readLeaveRoom(p);
                 // A payload without an id counts as the opponent leaving; an id that is not the
                 // opponent's is ignored.
                 if (id && !id->empty() && *id != opponentUserId) return;
                 opponentUserId.clear();
                 opponentNickName = kWaitingName;
                 opponentReady = false;
                 opponentPoints = 0;
                 joinedBannerDismissed = false;
                 if (roomStatus == "ready") roomStatus = "waiting";
               }));
  c.setHandler("opponentOffline", guard([this](const json& p) {
                 if (isPlaying) opponentOfflineSeconds = game::readOpponentOffline(p);
               }));
  c.setHandler("opponentOnline", guard([this](const json&) {
                 if (!isPlaying) return;
                 opponentOfflineSeconds = 0;
                 ToastUtil::success("对手已重连回来，继续对战");
               }));
  c.setHandler("sysCmd", guard([this](const json& p) {
                 auto cmd = game::readSysCmd(p);
                 if (!cmd) return;
                 // Set before onGameBegin(), which reads it to decide about the joined banner. The
                 // server's command settles the mode, whatever the start button assumed.
                 isExercise = *cmd == game::SysCmd::beginExercise;
                 onGameBegin();
               }));
  c.setHandler("loser", guard([this](const json& p) { handleLoser(game::readUserId(p).value_or("")); }));
  c.setHandler("scoreAdjust", game::readScoreAdjust, guard([this](const game::ScoreAdjust& a) {
                 handleScoreAdjust(a.scoreDelta, a.cowDungDelta);
               }));
  c.setHandler("scoreAdjustPublic", game::readScoreAdjustPublic, guard([this](const game::ScoreAdjust& a) {
                 // Only the opponent's change is taken here; the learner's own comes through
                 // scoreAdjust.
                 if (!a.userId || *a.userId != opponentUserId) return;
                 opponentGameScoreDelta = a.scoreDelta;
                 opponentCowDungDelta = a.cowDungDelta;
                 // The total stops at 0 while the delta keeps the server's figure: a score of 3
                 // with a change of -5 becomes 0, and the delta stays -5.
                 opponentGameScore = std::max(0, opponentGameScore + a.scoreDelta);
                 opponentCowDung = std::max(0, opponentCowDung + a.cowDungDelta);
               }));
  c.setHandler("wordPack", game::readWordPack, guard([this](const game::WordPack& pack) {
                 if (isPlaying) handleWordPack(pack);
               }));
  c.setHandler("stackSync", game::readStackSync, guard([this](const game::StackSync& sync) {
                 if (isPlaying) handleStackSync(sync);
               }));
  c.setHandler("wordB", game::readWordB, guard([this](bool right) {
                 if (isPlaying) handleWordB(right);
               }));
  c.setHandler("giveProps", game::readGiveProps, guard([this](const game::GivenProps& g) { handleGiveProps(g); }));
  c.setHandler("propsUsed", game::readPropsUsed, guard([this](const game::UsedProps& u) { handlePropsUsed(u); }));
  c.setHandler("noEnoughCowDung", guard([this](const json& p) {
                 ToastUtil::error(game::noEnoughCowDungMessage(
                     game::readNoEnoughCowDung(p, _channel->profile().cowDungFallback)));
               }));
  c.setHandler("forceClose", guard([this](const json& p) {
                 const std::string reason = game::readMessage(p);
                 // The channel flushes its queue after a reconnect, so commands for the ended game
                 // are dropped before the screen leaves.
                 _channel->clearPending();
                 appLogger().w(_channel->profile().forceCloseLogPrefix + reason);
                 exitBattleScreen(reason.empty() ? "连接已被关闭" : "连接已被关闭：" + reason);
               }));
  c.setHandler("gameNotInProgress", guard([this](const json& p) {
                 _channel->clearPending();
                 appLogger().w(_channel->profile().gameNotInProgressLog(game::readMessage(p)));
                 exitBattleScreen("对局已结束或房间已解散，请重新开始");
               }));
}

void RussiaPageState::handleUserGameInfo(const UserGameInfo& info) {
  if (info.userId == myUserId) {
    if (!info.nickName.empty()) myNickName = info.nickName;
    myGameScore = static_cast<int>(info.score);
    myCowDung = static_cast<int>(info.cowDung);
    myWinCount = static_cast<int>(info.winCount);
    myLostCount = static_cast<int>(info.lostCount);
    return;
  }
  // Worked out before the id is stored. Whichever of enterRoom and userGameInfo comes first
  // announces the player; the other then finds the id known and stays silent.
  const bool first = opponentUserId.empty() && !info.userId.empty();
  if (info.userId != opponentUserId) joinedBannerDismissed = false;
  opponentUserId = info.userId;
  // An empty name leaves the one already shown.
  if (!info.nickName.empty()) opponentNickName = info.nickName;
  opponentGameScore = static_cast<int>(info.score);
  opponentCowDung = static_cast<int>(info.cowDung);
  opponentWinCount = static_cast<int>(info.winCount);
  opponentLostCount = static_cast<int>(info.lostCount);
  if (first) notifyOpponentEntered(info.userId);
}

void RussiaPageState::notifyOpponentEntered(const std::string& id) {
  if (id.empty() || id == myUserId) return;
  sound("door.mp3", 0.65);
  haptic(DuelHaptic::light);
}

void RussiaPageState::clearScene() {
  bubbles.clear();
  projectiles.clear();
  particles.clear();
  floatingTexts.clear();
}

void RussiaPageState::onGameBegin() {
  // A real match brings the joined banner back; practice leaves a dismissed one alone.
  if (!isExercise) joinedBannerDismissed = false;
  currentWord.reset();
  wrongSpellings.clear();
  wrongTappedThisRound = false;
  myPoints = opponentPoints = myCombo = myMaxCombo = wordIndex = 0;
  myGameScoreDelta = myCowDungDelta = opponentGameScoreDelta = opponentCowDungDelta = 0;
  opponentMaxCombo = opponentCombo = opponentAnswered = resultSide = mineCount = starfishCount = 0;
  missedWords.clear();
  myHp = opponentHp = kMaxHp;
  isPlaying = true;
  roomStatus = "playing";
  showResult = false;
  // The ready marks belong to the round being started, so the next one has to collect them again.
  meReady = opponentReady = false;
  clearScene();
  lastHitPoint.reset();
  introProgress = 0;
  isSwitchingRoom = false;
  lastTickElapsed = 0;  // the next frame counts as 16 ms
  wordPackQueue.reset();
  // Must precede the request below, or the clearing could drop it along with the leftovers of the
  // last round.
  _channel->clearPending();
  // Records that the pack from word 0 is already asked for, in step with the command that follows.
  wordPackQueue.setRequestedStart(0);
  _channel->sendUserCmd("GET_WORD_PACK", {0});
}

void RussiaPageState::handleLoser(const std::string& loserId) {
  // A verdict from the room being left must not open the result view over the new one;
  // onGameBegin() lifts this block.
  if (isSwitchingRoom) return;
  stopSpeech();
  const bool lost = loserId == myUserId;
  isPlaying = false;
  // An opponent still present means a rematch is possible, so the room goes back to ready instead
  // of waiting.
  roomStatus = opponentUserId.empty() ? "waiting" : "ready";
  meReady = opponentReady = false;
  showResult = true;
  resultSide = 0;
  didWin = !lost;
  const bool hasOpponent = !opponentUserId.empty();
  if (lost) {
    ++myLostCount;
    // A round without an opponent changes only the learner's own tally.
    if (hasOpponent) ++opponentWinCount;
    myHp = 0;
  } else {
    ++myWinCount;
    if (hasOpponent) ++opponentLostCount;
    opponentHp = 0;
  }
  // Particles are left in place here, unlike in clearScene().
  bubbles.clear();
  projectiles.clear();
  floatingTexts.clear();
  if (_ports.playBlockingSound) _ports.playBlockingSound(lost ? "failed.mp3" : "victory.mp3");
  haptic(lost ? DuelHaptic::heavy : DuelHaptic::medium);
}

void RussiaPageState::handleScoreAdjust(int scoreDelta, int cowDungDelta) {
  myGameScoreDelta = scoreDelta;
  myCowDungDelta = cowDungDelta;
  myGameScore = std::max(0, myGameScore + scoreDelta);
  myCowDung = std::max(0, myCowDung + cowDungDelta);
  // Without a user id there is no account to write to; only the figures on screen change.
  if (myUserId.empty()) return;
  // The settlement goes to the learner playing, in one transaction; the screen keeps its values when
  // the write fails.
  auto write = [](CurrencyLedger& ledger, std::string userId, int s, int c) -> Task<void> {
    try {
      // The reason follows the currency change: 1 or more is booked as a win reward, 0 or less as
      // a loss.
      co_await ledger.adjust(std::move(userId), c, c >= 1 ? "游戏胜利奖励" : "游戏失败惩罚",
                             [s](User& u) { u.gameScore += s; });
    } catch (const std::exception& e) {
      appLogger().e(std::string("本地落库积分失败: ") + e.what());
    }
  };
  // The lambda captures nothing because it is a coroutine: parameters are copied into its frame,
  // while captures would vanish with the lambda when this function returns. The ledger goes in by
  // reference and must outlive the write.
  detach(write(_ledger, myUserId, scoreDelta, cowDungDelta));
}

void RussiaPageState::exitBattleScreen(const std::string& message) {
  stopSpeech();
  // Cleared before closeScreen runs, so a confirmLeaveGame() call during closing answers yes
  // without a dialog.
  isPlaying = false;
  roomStatus = "waiting";
  meReady = opponentReady = showResult = false;
  currentWord.reset();
  bubbles.clear();
  projectiles.clear();
  ToastUtil::error(message);
  if (_ports.closeScreen) _ports.closeScreen();
}

void RussiaPageState::onSocketReconnected() {
  if (!_mounted || !isPlaying) return;
  // The pack asked for before the drop may be lost with it.
  wordPackQueue.forgetRequested();
  // Asks again from the current word: a drop at word 37 requests the pack starting at 37 and marks
  // that start as requested.
  wordPackQueue.setRequestedStart(wordIndex);
  _channel->sendUserCmd("GET_WORD_PACK", {wordIndex});
}

void RussiaPageState::onSocketDisconnected() {
  // isPlaying stays true through the drop, which is what lets onSocketReconnected() resume the
  // round.
  if (_mounted && isPlaying) ToastUtil::error("网络连接中断，正在自动重连…");
}

// ---- start and leave controls

void RussiaPageState::handleStartButtonClicked() {
  // Practice needs both an unknown opponent and a room that is not ready, since enterReady can
  // arrive before the opponent's id does.
  if (opponentUserId.empty() && roomStatus != "ready") {
    meReady = true;
    isExercise = true;
    joinedBannerDismissed = false;
    _channel->sendUserCmd("START_EXERCISE");
  } else {
    meReady = true;
    isExercise = false;
    _channel->sendUserCmd("START_GAME");
  }
  changed.emit();
}

void RussiaPageState::stopExerciseAndStartGame() {
  isExercise = false;
  meReady = true;
  joinedBannerDismissed = false;
  clearScene();
  currentWord.reset();
  _channel->sendUserCmd("START_GAME");
  // With the opponent ready, the playing view stays up until onGameBegin() resets it. Otherwise
  // the learner returns to the ready room, and word events are ignored meanwhile.
  if (!opponentReady) {
    isPlaying = false;
    roomStatus = "ready";
  }
  changed.emit();
}

LeaveDialogTexts RussiaPageState::leaveDialogTexts(bool exit) const {
  LeaveDialogTexts t;
  t.match = !isExercise;
  t.stayButton = t.match ? "继续对局" : "继续练习";
  static constexpr const char* kPracticeFree = "练习不计分、也不扣智慧果。";
  // The cases run from costly to harmless and their order matters: a match counts as a loss in any
  // kind of room, and only practice looks at whether the room is private and whether someone else
  // is in it. The exit flag changes just the title.
  if (t.match) {
    t.title = exit ? "离开这一局" : "换一个房间";
    t.body = "本局还没分出胜负，离开会判为战败：按战败扣除积分和智慧果，对手判胜。";
    t.leaveButton = "判负离开";
  } else if (!isInPrivateRoom()) {
    t.title = exit ? "结束这次练习" : "换一个房间";
    t.body = std::string(kPracticeFree) + "离开后就退出匹配了，想再练可以从大厅重新开始。";
    t.leaveButton = "结束练习";
  } else if (!opponentUserId.empty()) {
    t.title = exit ? "退出这个房间" : "换一个房间";
    t.body = std::string(kPracticeFree) + "离开只是你自己退出去，房间和房号都还在，对方可以继续留在这里。";
    t.leaveButton = "退出房间";
  } else {
    t.title = exit ? "离开会解散房间" : "换房间会解散房间";
    t.body = std::string(kPracticeFree) + "房里只剩你一个人，你这一走房间就散了，房号作废。";
    t.leaveButton = "解散并离开";
  }
  return t;
}

void RussiaPageState::confirmLeaveGame(bool exit, std::function<void(bool)> answer) {
  // Outside a game there is nothing to lose, so the answer is yes at once. During a game without a
  // dialog port it is no, so a round is not abandoned unasked.
  if (!isPlaying) return answer(true);
  if (!_ports.confirmLeave) return answer(false);
  isLeaveDialogOpen = true;
  changed.emit();
  // The dialog may answer after this object is destroyed, so the token is captured by value and
  // tested before a member is touched.
  const auto alive = _lifetime.token();
  _ports.confirmLeave(leaveDialogTexts(exit), [this, alive, answer = std::move(answer)](bool leave) {
    if (!alive) return;
    // Reset before answer runs, since the answer may close the screen or start a room switch.
    isLeaveDialogOpen = false;
    changed.emit();
    answer(leave);
  });
}

void RussiaPageState::handleExitButtonClicked() {
  confirmLeaveGame(true, [this](bool leave) {
    if (leave && _mounted && _ports.closeScreen) _ports.closeScreen();
  });
}

void RussiaPageState::handleChangeRoomClicked() {
  confirmLeaveGame(false, [this](bool leave) {
    if (!leave || !_mounted) return;
    // Set before LEAVE_HALL goes out, so that handleLoser() ignores a verdict this departure
    // brings.
    isSwitchingRoom = true;
    stopSpeech();
    // Must be false before the new room reports in, because enterWait and enterReady are ignored
    // during play.
    isPlaying = showResult = false;
    currentWord.reset();
    clearScene();
    opponentOfflineSeconds = 0;
    // The old hall is left before a new match is asked for. roomId still names the old room at
    // this point, and enterRoom(true) passes it on as the one to avoid.
    _channel->sendUserCmd("LEAVE_HALL");
    enterRoom(true);
    changed.emit();
  });
}

// ---- outlets

void RussiaPageState::sound(const std::string& name, double volume, double speed) {
  // Ports may be empty, so a game without sound, haptics or speech runs through these outlets
  // unchanged.
  if (_ports.playSoundEffect) _ports.playSoundEffect(name, volume, speed);
}

void RussiaPageState::haptic(DuelHaptic kind) {
  if (_ports.haptic) _ports.haptic(kind);
}

void RussiaPageState::stopSpeech() {
  if (_ports.stopSpeech) _ports.stopSpeech();
}

void RussiaPageState::later(std::chrono::milliseconds delay, std::function<void()> fn) {
  // The returned handle is kept in _calls until dispose() clears the list.
  _calls.push_back(_scheduler.callAfter(delay, std::move(fn)));
}

}  // namespace vokra
