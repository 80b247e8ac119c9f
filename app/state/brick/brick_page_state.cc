/*
 * Keeps the state of the brick game's screen, from joining a room to the end of a round. open()
 * builds the command channel and its handlers, and loadRoute() then uses that channel to enter a
 * hall or room, so open() must come first. From there server events drive the game: sysCmd starts
 * a round, wordPack and stackSync feed it, and loser ends it. The buttons only send commands and
 * set ready marks. dispose() ends the mount token that the handlers are guarded by, then closes
 * the channel.
 */
#include "app/state/brick/brick_page_state.h"

#include <cmath>
#include <numbers>

#include "app/services/audio/sound_addresses.h"
#include "app/services/audio/sound_util.h"
#include "app/services/game/game_room_handlers.h"
#include "app/services/toast_util.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// With height 800, safeTop 47 and safeBottom 34, the bottom inset is 24, the ground lies at
// min(480, 476) = 476, the spawn line at 109, a row is 367 / 12 = 30.6 high and the fall is 338.
// On a screen only 500 high the ground rises to 176, and the minimums of 8 and 80 take over so
// that rows and fall stay positive.
BrickLayout BrickLayout::of(const BrickScreenMetrics& m) {
  BrickLayout l{};
  l.topInset = std::max(16.0, m.safeTop);
  l.bottomInset = std::max(0.0, m.safeBottom - 10);
  l.groundY = std::min(0.6 * m.height, m.height - (l.bottomInset + 300));
  l.spawnY = l.topInset + 62;
  l.rowHeight = std::max(8.0, (l.groundY - l.spawnY) / 12);
  l.fallDistance = std::max(80.0, l.groundY - l.spawnY - 29);
  return l;
}

BrickPageState::BrickPageState(SocketIoClient& client, Scheduler& scheduler, std::function<double()> random,
                               BrickPorts ports)
    : _client(client), _scheduler(scheduler), _random(std::move(random)), _ports(std::move(ports)) {
  // These two ports get working defaults when the caller leaves them empty; the optional ports are
  // tested before each call instead.
  if (!_ports.wordSoundUrl) _ports.wordSoundUrl = [](const std::string& spell) { return SoundAddresses::getWordSoundUrl(spell); };
  if (!_ports.prefetchSounds) _ports.prefetchSounds = [](std::vector<std::string> urls) { SoundUtil::prefetchSounds(std::move(urls)); };
}

BrickPageState::~BrickPageState() { dispose(); }

Task<void> BrickPageState::open() {
  // A second call, or one after dispose(), must not build another channel.
  if (_mounted || _disposed) co_return;
  _mounted = _mount.token();
  if (_ports.immersive) _ports.immersive(true);
  if (_ports.prewarm) _ports.prewarm();
  ambientParticles.clear();
  for (int i = 0; i < 24; ++i) {
    BrickAmbientParticle p;
    // A draw of 0.5 for each value gives a particle at (200, 400) with radius 2.75 and fall speed
    // 23.
    p.x = 400 * _random();
    p.y = 800 * _random();
    p.radius = 1.5 + 2.5 * _random();
    p.fallSpeed = 12 + 22 * _random();
    p.phase = 2 * std::numbers::pi * _random();
    p.drift = 3 + 6 * _random();
    p.alpha = 0.15 + 0.35 * _random();
    ambientParticles.push_back(p);
  }
  // The channel connects, sets the in-game mark and listens to the status (reconnects flush its queue).
  _channel = std::make_unique<GameCommandChannel>(_client, GameProfile::brick());
  // Handlers are registered before the channel opens, so an event that arrives while it connects
  // already finds its handler.
  setupSocketListeners();
  co_await _channel->open();
}

// Takes effect once, and only while the screen is mounted, because entering a room needs the
// channel from open(). The pointer form of any_cast yields null for a wrong type instead of
// throwing, which leads to the error toast and closes the screen.
void BrickPageState::loadRoute(const std::any& extra, std::optional<std::string> userId) {
  if (argsLoaded || !_mounted) return;
  const auto* args = std::any_cast<GameRouteArgs>(&extra);
  if (!args) {
    ToastUtil::error("进入房间参数错误");
    close();
    return;
  }
  gameHall = args->hall;
  exceptRoom = args->exceptRoom;
  roomArgs = args->options;
  myUserId = userId.value_or("");
  enterHallAndRoom();
  argsLoaded = true;
  changed.emit();
}

void BrickPageState::dispose() {
  if (_disposed) return;
  _disposed = true;
  // This must be read before _mount.end(), which invalidates the token. If open() never ran there
  // is no channel or sound to shut down, so the rest is skipped.
  const bool wasMounted = _mounted.alive();
  _mount.end();
  _calls.clear();
  if (!wasMounted) return;
  if (_ports.interruptPlayback) _ports.interruptPlayback();
  // Drops the game flag, the listener and the handlers, sends LEAVE_HALL and gives the reference back.
  if (_channel) _channel->close();
  if (_ports.immersive) _ports.immersive(false);
}

void BrickPageState::close() {
  if (_ports.closeScreen) _ports.closeScreen();
}

bool BrickPageState::isPrivateRoomHost() const {
  auto it = roomArgs.find("mode");
  return it != roomArgs.end() && it->second == "createPrivate";
}

std::optional<std::string> BrickPageState::spellAt(int index) const {
  auto it = spellByIndex.find(index);
  if (it == spellByIndex.end()) return std::nullopt;
  return it->second;
}

// Creating a private room takes precedence over a joinRoomId option. With neither, the player
// enters the hall and passes on the room to avoid.
void BrickPageState::enterHallAndRoom() {
  if (isPrivateRoomHost()) return _channel->createPrivateRoom(gameHall.id);
  auto join = roomArgs.find("joinRoomId");
  if (join == roomArgs.end()) return _channel->enterGameHall(gameHall.id, exceptRoom);
  _channel->joinRoomById(gameHall.id, join->second);
}

void BrickPageState::setupSocketListeners() {
  auto& c = *_channel;
  // Each handler is dropped with the channel; `_mounted` keeps a closing screen from reacting.
  const game::RoomGuard guard(_mounted, changed);
  game::listenToSharedRoomEvents(c, guard, {meReady, opponentReady, myUserId}, [this] { close(); });
  c.setHandler("roomId", [](const json& p) { return game::readRoomId(p, true); },
               guard([this](int id) { roomId = id; }));
  c.setHandler("enterWait", guard([this](const json&) {
                 // During a round a late waiting event must not wipe the opponent or the ready
                 // marks.
                 if (isPlaying) return;
                 roomStatus = "waiting";
                 meReady = opponentReady = false;
                 opponentUserId.clear();
                 opponentNickName = kWaitingName;
               }));
  c.setHandler("enterReady", guard([this](const json&) {
                 roomStatus = "ready";
                 if (!isPlaying) meReady = opponentReady = false;
                 if (opponentNickName == kWaitingName || opponentNickName.empty()) opponentNickName = "对手";
               }));
  c.setHandler("enterRoom", guard([this](const json& p) {
                 auto player = game::readEnterRoom(p);
                 // The player's own entry is ignored, or they would be listed as their own
                 // opponent.
                 if (!player || player->userId.empty() || player->userId == myUserId) return;
                 opponentUserId = player->userId;
                 opponentNickName = player->nickName.empty() ? "对手" : player->nickName;
                 opponentReady = false;
                 roomStatus = "ready";
                 sound("door.mp3", 0.65);
                 haptic(BrickHaptic::light);
               }));
  c.setHandler("sysCmd", guard([this](const json& p) {
                 auto cmd = game::readSysCmd(p);
                 if (!cmd) return;
                 // isExercise is set before the round starts because endGame() later hands it to
                 // the result view.
                 isExercise = *cmd == game::SysCmd::beginExercise;
                 onGameStart();
               }));
  c.setHandler("wordPack", game::readWordPack, guard([this](const game::WordPack& pack) {
                 if (isPlaying) handleWordPack(pack);
               }));
  c.setHandler("stackSync", game::readStackSync, guard([this](const game::StackSync& sync) {
                 if (isPlaying) handleStackSync(sync);
               }));
  c.setHandler("wordCountSync", guard([this](const json& p) {
                 if (!p.is_array() || p.size() < 2) return;
                 // The payload is [user id, count], so another player's id with 7 sets the
                 // opponent's index to 7. The flag is raised even for the player's own count. From
                 // then on wordB stops adding one per event, which would count the same words
                 // twice.
                 opponentCountSynced = true;
                 auto id = game::payloadText(p[0]);
                 if (id && *id == myUserId) return;
                 opponentWordIndex = game::payloadInt(p[1]).value_or(0);
               }));
  c.setHandler("wordB", guard([this](const json&) {
                 if (isPlaying && !opponentCountSynced) ++opponentWordIndex;
               }));
  c.setHandler("loser", guard([this](const json& p) { handleLoser(game::readUserId(p).value_or("")); }));
  c.setHandler("giveProps", game::readGiveProps, guard([this](const game::GivenProps& g) { handleGiveProps(g); }));
  c.setHandler("propsUsed", game::readPropsUsed, guard([this](const game::UsedProps& u) { handlePropsUsed(u); }));
  c.setHandler("gameNotInProgress", guard([this](const json& p) { handleGameNotInProgress(game::readMessage(p)); }));
  c.setHandler("forceClose", guard([this](const json& p) { handleForceClose(game::readMessage(p)); }));
  c.setHandler("noEnoughCowDung", guard([this](const json& p) {
                 // Takes back the ready mark that startBattle() or startExercise() set without
                 // waiting for the server.
                 meReady = false;
                 ToastUtil::error(game::noEnoughCowDungMessage(game::readNoEnoughCowDung(p, 10)));
               }));
  c.setHandler("leaveRoom", guard([this](const json&) {
                 if (isPlaying) return;
                 opponentUserId.clear();
                 opponentNickName = kWaitingName;
                 opponentReady = false;
                 roomStatus = "waiting";
               }));
}

// Only marks the player ready and sends the command. Play begins in onGameStart(), when the server
// answers with sysCmd.
void BrickPageState::startExercise() {
  isExercise = true;
  meReady = true;
  _channel->sendUserCmd("START_EXERCISE");
  changed.emit();
}

void BrickPageState::startBattle() {
  _channel->sendUserCmd("START_GAME");
  meReady = true;
  changed.emit();
}

void BrickPageState::endPracticeAndStartBattle() {
  isExercise = false;
  meReady = true;
  clearPlayField();
  stackRows.clear();
  // If the opponent is not ready, the screen drops back to the ready view. Otherwise isPlaying is
  // left alone, and the coming sysCmd resets the round through onGameStart().
  if (!opponentReady) {
    isPlaying = false;
    roomStatus = "ready";
  }
  _channel->sendUserCmd("START_GAME");
  changed.emit();
}

void BrickPageState::startNextRound() {
  if (hasOpponent()) startBattle();
  else startExercise();
}

// Before the server has sent a room id there is nothing to copy.
void BrickPageState::copyRoomId() {
  if (roomId && _ports.copyToClipboard) _ports.copyToClipboard(std::to_string(*roomId));
}

// stackRows is left out on purpose: endGame() clears the field but keeps the stack on show, so
// callers that start afresh clear the rows themselves.
void BrickPageState::clearPlayField() {
  bricks.clear();
  currentWord.reset();
  options.clear();
  particles.clear();
  floatingTexts.clear();
}

void BrickPageState::onGameStart() {
  isPlaying = true;
  stackRows.clear();
  opponentHp = 10;
  myCombo = healProps = attackProps = wordIndex = opponentWordIndex = 0;
  introActive = true;
  introProgress = 0;
  // Without this reset endGame() would ignore the loser event of the new round.
  gameEnded = false;
  clearPlayField();
  wordPackQueue.reset();
  spellByIndex.clear();
  reportGamePacing();
  requestWordPack();
}

void BrickPageState::handleLoser(const std::string& userId) {
  // An empty id has to stop here, since it would differ from a real myUserId and count as a win.
  if (userId.empty()) {
    appLogger().e("消砖块: loser 事件缺少用户");
    return;
  }
  endGame(userId != myUserId);
}

void BrickPageState::endGame(bool won) {
  if (!_mounted || gameEnded) return;
  gameEnded = true;
  if (_ports.interruptPlayback) _ports.interruptPlayback();
  if (_ports.playBlockingSound) _ports.playBlockingSound(won ? "victory.mp3" : "failed.mp3");
  // Saved before the next line clears isExercise, because the result view still needs it.
  const bool practice = isExercise;
  isPlaying = meReady = opponentReady = isExercise = false;
  if (won) opponentHp = 0;
  else addStackRows(kMaxRows);
  clearPlayField();
  changed.emit();
  if (_ports.showResult) _ports.showResult(practice, won);
}

// Leaves a round without a winner: unlike endGame() it empties the stack, shows no result and
// closes the screen after the message.
void BrickPageState::exitBattleScreen(const std::string& message) {
  if (_ports.interruptPlayback) _ports.interruptPlayback();
  isPlaying = meReady = opponentReady = isExercise = false;
  stackRows.clear();
  clearPlayField();
  ToastUtil::error(message);
  close();
}

void BrickPageState::handleForceClose(const std::string& reason) {
  // Once a round has ended, a late close event must not replace the result with an error.
  // handleGameNotInProgress() follows the same rule.
  if (!_mounted || gameEnded) return;
  // Commands still queued belong to the lost game, so they are dropped before leaving.
  _channel->clearPending();
  appLogger().w(_channel->profile().forceCloseLogPrefix + reason);
  exitBattleScreen(reason.empty() ? "连接已被关闭" : "连接已被关闭：" + reason);
}

void BrickPageState::handleGameNotInProgress(const std::string& command) {
  if (!_mounted || gameEnded) return;
  _channel->clearPending();
  appLogger().w(_channel->profile().gameNotInProgressLog(command));
  exitBattleScreen("对局已结束或房间已解散，请重新开始");
}

void BrickPageState::sound(const std::string& name, double volume, double speed) {
  if (_ports.playSoundEffect) _ports.playSoundEffect(name, volume, speed);
}

void BrickPageState::haptic(BrickHaptic kind) {
  if (_ports.haptic) _ports.haptic(kind);
}

// The handle is kept in _calls, which dispose() clears together with the screen.
void BrickPageState::later(std::chrono::milliseconds delay, std::function<void()> fn) {
  // Fired calls stay as spent handles until the screen goes; a game makes a few hundred at most.
  _calls.push_back(_scheduler.callAfter(delay, std::move(fn)));
}

}  // namespace vokra
