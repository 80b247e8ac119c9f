#pragma once
// The undersea bubble duel without its widgets: room flow, the game's state machine, the frame step,
// taps, answers, HP and props. Both players see the meaning of the same word and three rising bubbles
// with spellings; the right bubble scores, wrong taps and escaped words cost HP. The server pairs the
// players, deals the words, counts stack rows and decides the loser and the settlement; the client
// plays the words it is given and reports every answer and every HP change.
//
// The screen hands in the frame time (onTick), the screen metrics and the random source, and installs
// the ports it shows things through; every delayed call goes through the Scheduler. Locally the game
// writes only its settlement (through the currency ledger) and the new-words book entries of wrong taps.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/services/game/game_command_channel.h"
#include "app/services/game/game_payloads.h"
#include "app/services/game/game_route_args.h"
#include "app/services/game/word_pack_queue.h"
#include "app/util/scheduler.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class CurrencyLedger;
struct User;

using DuelColor = std::uint32_t;  // 0xAARRGGBB

struct BubbleItem {
  std::string text;
  bool isCorrect = false;
  double x = 0, y = 0, radius = 48;
  double speed = 0;
  double wobbleAmplitude = 0, wobbleSpeed = 0, phase = 0;
  DuelColor color = 0;
  bool popped = false;
  double popProgress = 0;
};

struct PopParticle {
  double x = 0, y = 0, vx = 0, vy = 0, size = 0;
  DuelColor color = 0;
  double life = 0, maxLife = 0;
};

struct FloatingText {
  double x = 0, y = 0;
  std::string text;
  DuelColor color = 0;
  double life = 1;
};

enum class ProjectileType { mine, penaltyMissile, starfish, rewardMine, rewardStarfish };

struct GameProjectile {
  ProjectileType type = ProjectileType::mine;
  double x = 0, y = 0, startX = 0, startY = 0, endX = 0, endY = 0;
  double progress = 0;
  int propCount = 0;
  std::string label;
};

struct AmbientBubble {
  double x = 0, y = 0, radius = 0, speed = 0, phase = 0, sway = 0, alpha = 0;
};

struct DuelPoint {
  double x = 0, y = 0;
};

// Screen size and safe-area insets in logical pixels; unknown ones stay at these values.
struct DuelScreenMetrics {
  double width = 390, height = 844;
  double safeTop = 44, safeBottom = 0;
  double topInset() const { return std::max(16.0, safeTop); }
  double bottomInset() const { return std::max(10.0, safeBottom); }
  double ceilingY() const { return topInset() + 130; }
  double barMiddleY() const { return height - (bottomInset() + 54) / 2; }
};

enum class DuelHaptic { light, medium, heavy };
enum class RoomEntry { createPrivate, joinById, match };

// What the leave confirmation shows; the screen's dialog answers true for leave.
struct LeaveDialogTexts {
  bool match = true;
  std::string title, body, stayButton, leaveButton;
};

// What the game reaches outside itself; an empty port is skipped.
struct DuelPorts {
  std::function<void(const std::string& name, double volume, double speed)> playSoundEffect;
  std::function<void(const std::string& name)> playBlockingSound;
  std::function<void(const std::string& text)> speak;  // text-to-speech; silent where there is none
  std::function<void()> stopSpeech;
  std::function<void(DuelHaptic)> haptic;
  std::function<void(bool)> immersive;  // on at opening, the full-screen preference again at closing
  std::function<void(const std::string& spell)> addRawWord;  // the learner's new-words book, not awaited
  // The leave dialog; calls back with the learner's choice (dismissed counts as stay).
  std::function<void(const LeaveDialogTexts&, std::function<void(bool leave)>)> confirmLeave;
  std::function<void()> closeScreen;
  std::function<void()> goHomeGameTab;  // "/index" on the game tab
};

class RussiaPageState {
 public:
  static constexpr const char* kWaitingName = "等待对手加入...";
  static constexpr int kMaxHp = 10;
  static constexpr double kIntroSeconds = 1.7;
  static constexpr double kBubbleRadius = 48;
  static constexpr double kTapRadius = 58;
  static constexpr double kSeparation = 112;

  // `random` draws uniformly from [0, 1); `client`, `scheduler` and `ledger` outlive the state.
  RussiaPageState(SocketIoClient& client, Scheduler& scheduler, CurrencyLedger& ledger, std::function<double()> random,
                  DuelPorts ports);
  ~RussiaPageState();
  RussiaPageState(const RussiaPageState&) = delete;
  RussiaPageState& operator=(const RussiaPageState&) = delete;

  // Screen opening: ambient bubbles, the socket. Completes when the connection was asked for.
  Task<void> open();
  // The route's extra value (a GameRouteArgs) and the cached current user; false (and home on the
  // game tab after a zero delay) for anything else. Acts once.
  bool checkArgs(const std::any& extra);
  void loadData(const std::any& extra, std::shared_ptr<const User> user);
  void dispose();

  void setScreenMetrics(const DuelScreenMetrics& m) { _metrics = m; }
  const DuelScreenMetrics& screenMetrics() const { return _metrics; }
  // One frame at the ticker's elapsed time in seconds.
  void onTick(double elapsedSeconds);

  // Learner actions.
  void handleStartButtonClicked();
  void stopExerciseAndStartGame();
  void handleChangeRoomClicked();
  void handleExitButtonClicked();
  void handleTapDown(double x, double y);
  void fireAttackMine();
  bool fireHealStarfish();  // false when HP is already full
  // The leave dialog's texts for the exit (true) or the change-room button; and the question itself:
  // true at once when no game runs.
  LeaveDialogTexts leaveDialogTexts(bool exit) const;
  void confirmLeaveGame(bool exit, std::function<void(bool leave)> answer);

  // Queries.
  bool isPrivateRoomHost() const;
  bool isPrivateRoomGuest() const { return roomArgs.count("joinRoomId") > 0; }
  bool isInPrivateRoom() const { return isPrivateRoomHost() || isPrivateRoomGuest(); }
  static RoomEntry roomEntryFor(const std::map<std::string, std::string>& args, bool switchRoom);
  static std::string extractFirstMeaningForTts(const WordVo& word);
  static const std::vector<std::string>& fallbackSpellings();
  static const DuelColor* palette();  // four colours
  bool mounted() const { return _mounted.alive(); }
  GameCommandChannel& channel() { return *_channel; }

  engine::Signal<> changed;

  // Page and room.
  GameHallVo gameHall;
  std::optional<int> exceptRoom;
  std::map<std::string, std::string> roomArgs;
  bool argsLoaded = false;
  std::optional<int> roomId;
  std::string roomStatus = "waiting";
  bool isPlaying = false, isExercise = false, showResult = false, isSwitchingRoom = false;
  bool isLeaveDialogOpen = false, joinedBannerDismissed = false;
  int opponentOfflineSeconds = 0;
  bool meReady = false, opponentReady = false;
  std::optional<bool> didWin;
  int resultSide = 0;

  // Players.
  std::string myUserId, myNickName;
  std::string opponentUserId, opponentNickName = kWaitingName;
  int myGameScore = 0, myCowDung = 0, myWinCount = 0, myLostCount = 0;
  int opponentGameScore = 0, opponentCowDung = 0, opponentWinCount = 0, opponentLostCount = 0;
  int myGameScoreDelta = 0, myCowDungDelta = 0, opponentGameScoreDelta = 0, opponentCowDungDelta = 0;

  // Game.
  int myHp = kMaxHp, opponentHp = kMaxHp;
  int myPoints = 0, opponentPoints = 0;
  int myCombo = 0, myMaxCombo = 0, opponentCombo = 0, opponentMaxCombo = 0;
  int opponentAnswered = 0;
  int wordIndex = 0;
  std::optional<WordVo> currentWord;
  std::vector<std::string> wrongSpellings;
  bool wrongTappedThisRound = false;
  std::vector<std::string> missedWords;  // in the order missed, each once
  int mineCount = 0, starfishCount = 0;
  double introProgress = 1.0;
  double lastTickElapsed = 0;
  std::optional<DuelPoint> lastHitPoint;
  std::vector<BubbleItem> bubbles;
  std::vector<PopParticle> particles;
  std::vector<FloatingText> floatingTexts;
  std::vector<GameProjectile> projectiles;
  std::vector<AmbientBubble> ambientBubbles;
  double sceneClock = 0, damageGlow = 0, healGlow = 0, screenShake = 0, opponentShake = 0;
  double mineButtonScale = 1.0, starfishButtonScale = 1.0;
  WordPackQueue wordPackQueue;

 private:
  // Room flow (russia_page_state.cc).
  void setupSocketListeners();
  void enterRoom(bool switchRoom);
  void onGameBegin();
  void handleLoser(const std::string& loserId);
  void handleScoreAdjust(int scoreDelta, int cowDungDelta);
  void handleUserGameInfo(const UserGameInfo& info);
  void notifyOpponentEntered(const std::string& id);
  void exitBattleScreen(const std::string& message);
  void onSocketReconnected();
  void onSocketDisconnected();
  void clearScene();

  // Play (russia_play.cc).
  void initAmbientBubbles();
  void handleWordPack(const game::WordPack& pack);
  void playNextWordFromPack();
  void applyWordEntry(const nlohmann::json& entry);
  void spawnBubblesForRound();
  void onCorrectWordTapped(BubbleItem& bubble);
  void onWrongWordTapped(BubbleItem& bubble);
  void reportAnswer(const std::string& result);
  void applyDamage(const std::string& message, bool fromOpponent = false);
  void handleStackSync(const game::StackSync& sync);
  void handleWordB(bool right);
  void handleGiveProps(const game::GivenProps& props);
  void handlePropsUsed(const game::UsedProps& used);
  // The steps of a frame: the sea and the glows (always), the intro, the bubbles pushed apart and
  // risen (true when a right one escaped past the ceiling), the projectiles, the particles and labels.
  void stepScenery(double dt);
  void stepIntro(double dt);
  void separateBubbles();
  bool stepBubbles(double dt, double elapsed);
  void stepProjectiles(double dt);
  void stepParticlesAndLabels(double dt);
  void createBurstParticles(DuelColor color, int count, double x, double y);
  void addLabel(double x, double y, std::string text, DuelColor color);
  void launch(ProjectileType type, double fromX, double fromY, double toX, double toY, int propCount = 0,
              std::string label = {});

  void sound(const std::string& name, double volume, double speed = 1.0);
  void haptic(DuelHaptic kind);
  void stopSpeech();
  void later(std::chrono::milliseconds delay, std::function<void()> fn);

  SocketIoClient& _client;
  Scheduler& _scheduler;
  CurrencyLedger& _ledger;
  std::function<double()> _random;
  DuelPorts _ports;
  DuelScreenMetrics _metrics;
  std::unique_ptr<GameCommandChannel> _channel;
  std::vector<ScheduledCall> _calls;
  engine::Lifetime _lifetime;
  engine::Lifetime _mount;
  engine::Lifetime::Token _mounted;  // alive from mount to dispose
  bool _disposed = false;
};

}  // namespace vokra
