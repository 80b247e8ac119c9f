#pragma once
// The falling-brick game ("消砖块") without its widgets: room flow, rounds, the frame step, answers,
// damage and props. A brick carrying a word falls towards the learner's stack; picking its meaning
// among three cards before it lands blows it up, a wrong pick or a landing adds a row, and ten rows
// end the game. Everything the server decides (matching, props, results, the currency) arrives as
// socket events; the game writes nothing locally.
//
// The screen hands in the frame time (onTick), the screen metrics and the random source, and installs
// the ports it shows things through; every delayed call goes through the Scheduler.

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

using BrickColor = std::uint32_t;  // 0xAARRGGBB

struct BrickItem {
  std::string word;
  double x = 0, y = 0, baseX = 0;
  double width = 230, height = 58;
  double fallSpeed = 0;
  double swayAmplitude = 3.5, swayFrequency = 1.2;
  BrickColor color = 0;
  bool exploding = false;
  double explodeProgress = 0;
  bool shaking = false;
  double shakeProgress = 0;
  bool wrongPicked = false;
};

struct BrickOption {
  std::string label;
  std::string text;
  bool isCorrect = false;
  bool revealedCorrect = false;
  bool pickedWrong = false;
};

struct BrickParticle {
  double x = 0, y = 0, vx = 0, vy = 0, radius = 0;
  BrickColor color = 0;
  double life = 0, maxLife = 0;
};

struct BrickFloatingText {
  double x = 0, y = 0;
  std::string text;
  BrickColor color = 0;
  double alpha = 1;
};

struct BrickStackRow {
  std::string word;
  BrickColor color = 0;
};

struct BrickAmbientParticle {
  double x = 0, y = 0, radius = 0, fallSpeed = 0, phase = 0, drift = 0, alpha = 0;
};

// Screen size and safe-area insets in logical pixels; unknown ones stay at these values.
struct BrickScreenMetrics {
  double width = 390, height = 844;
  double safeTop = 44, safeBottom = 0;
};

// Geometry of the play field for given metrics and rows.
struct BrickLayout {
  double topInset, bottomInset, groundY, spawnY, rowHeight, fallDistance;
  double fallSpeed() const { return fallDistance / 7.2; }
  double stackTop(int rows) const { return groundY - rows * rowHeight; }
  static BrickLayout of(const BrickScreenMetrics& m);
};

enum class BrickHaptic { light, medium, heavy };

// What the game reaches outside itself; an empty port is skipped.
struct BrickPorts {
  std::function<void()> prewarm;
  std::function<void()> interruptPlayback;
  std::function<void(const std::string& spell)> playWordSoundBySpell;
  std::function<void(const std::string& name, double volume, double speed)> playSoundEffect;
  std::function<void(const std::string& name)> playBlockingSound;
  std::function<void(std::vector<std::string> urls)> prefetchSounds;
  std::function<std::string(const std::string& spell)> wordSoundUrl;
  std::function<void(BrickHaptic)> haptic;
  // Immersive system UI, portrait only (true) or the learner's full-screen preference again (false).
  std::function<void(bool)> immersive;
  // The result dialog (not dismissable by tapping outside): "返回大厅" closes the screen, "再来一局"
  // runs startNextRound.
  std::function<void(bool practice, bool won)> showResult;
  std::function<void()> closeScreen;
  std::function<void(const std::string& text)> copyToClipboard;
};

class BrickPageState {
 public:
  static constexpr int kMaxRows = 10;
  static constexpr BrickColor kNoWordRowColor = 0xFF64748B;
  static constexpr const char* kWaitingName = "等待对手加入...";

  // `random` draws uniformly from [0, 1). `client` and `scheduler` outlive the state.
  BrickPageState(SocketIoClient& client, Scheduler& scheduler, std::function<double()> random, BrickPorts ports);
  ~BrickPageState();
  BrickPageState(const BrickPageState&) = delete;
  BrickPageState& operator=(const BrickPageState&) = delete;

  // Screen opening: dots, audio, the socket. Completes when the connection was asked for.
  Task<void> open();
  // The route's extra value (a GameRouteArgs) and the logged-in user; acts once.
  void loadRoute(const std::any& extra, std::optional<std::string> myUserId);
  // Screen closing; the destructor calls it.
  void dispose();

  void setScreenMetrics(const BrickScreenMetrics& m) { _metrics = m; }
  const BrickScreenMetrics& screenMetrics() const { return _metrics; }
  BrickLayout layout() const { return BrickLayout::of(_metrics); }
  // One frame at the ticker's elapsed time in seconds.
  void onTick(double elapsedSeconds);

  // Learner actions.
  void startExercise();
  void startBattle();
  void endPracticeAndStartBattle();
  void startNextRound();
  void copyRoomId();
  void onOptionTapped(std::size_t index);
  void useProps(int type);  // 0 attack, 1 heal
  void replayWord();

  // Getters of the screen.
  static bool canStartBattle(const std::string& status, const std::string& opponentId) {
    return status == "ready" || !opponentId.empty();
  }
  bool hasOpponent() const { return canStartBattle(roomStatus, opponentUserId); }
  bool isPrivateRoomHost() const;
  bool showsPrivateRoomWaiting() const { return isPrivateRoomHost() && roomStatus != "ready" && !meReady; }
  bool showsMatchingOverlay() const { return !isPlaying && !meReady && !hasOpponent() && !showsPrivateRoomWaiting(); }
  bool showsReadinessOverlay() const { return !isPlaying && hasOpponent(); }
  std::optional<std::string> spellAt(int index) const;
  int myHp() const { return std::max(0, kMaxRows - static_cast<int>(stackRows.size())); }
  bool mounted() const { return _mounted.alive(); }
  GameCommandChannel& channel() { return *_channel; }

  // Fires after every change the screen draws.
  engine::Signal<> changed;

  // State, read by the screen and its painter.
  double lastTickElapsed = 0;
  bool argsLoaded = false;
  GameHallVo gameHall;
  std::optional<int> exceptRoom;
  std::map<std::string, std::string> roomArgs;
  bool isExercise = false;
  bool isPlaying = false;
  bool meReady = false;
  bool opponentReady = false;
  int opponentHp = 10;
  int myCombo = 0;
  int healProps = 0;
  int attackProps = 0;
  std::string myUserId;
  std::string opponentUserId;
  std::string opponentNickName = kWaitingName;
  std::optional<int> roomId;
  std::string roomStatus = "waiting";
  std::optional<WordVo> currentWord;
  std::vector<BrickItem> bricks;
  std::vector<BrickStackRow> stackRows;
  std::vector<BrickOption> options;
  std::vector<BrickParticle> particles;
  std::vector<BrickFloatingText> floatingTexts;
  std::vector<BrickAmbientParticle> ambientParticles;
  int wordIndex = 0;
  int opponentWordIndex = 0;
  bool opponentCountSynced = false;
  double sceneClock = 0;
  bool gameEnded = false;
  WordPackQueue wordPackQueue;
  std::map<int, std::string> spellByIndex;
  bool introActive = false;
  double introProgress = 0;
  static constexpr double kIntroSeconds = 1.4;

  // Formats a meaning for a card: no CR, LF to blank, trimmed, at most 32 code points (30 + "...").
  static std::string formatMeaning(const std::string& text);
  static const std::vector<std::string>& fallbackMeanings();
  static BrickColor brickColor(int wordIndex);

 private:
  // Room flow (brick_page_state.cc).
  void setupSocketListeners();
  void enterHallAndRoom();
  void onGameStart();
  void handleLoser(const std::string& userId);
  void endGame(bool won);
  void exitBattleScreen(const std::string& message);
  void handleForceClose(const std::string& reason);
  void handleGameNotInProgress(const std::string& command);
  void clearPlayField();
  void close();

  // Play (brick_play.cc).
  void handleWordPack(const game::WordPack& pack);
  void playNextWordFromPack();
  void applyWordEntry(const nlohmann::json& entry);
  void spawnBricksForRound(const nlohmann::json& entry);
  void settleBrick(const BrickItem& brick, double stackTop);
  void reportAnswer(const std::string& result);
  void spawnBrickExplosion(BrickColor color, double cx, double cy);
  void applyDamage(const std::string& message, const std::string& word = {}, BrickColor color = kNoWordRowColor);
  void addStackRows(int count, const std::string& word = {}, BrickColor color = kNoWordRowColor);
  void handleStackSync(const game::StackSync& sync);
  void handleGiveProps(const game::GivenProps& props);
  void handlePropsUsed(const game::UsedProps& used);
  void reportGamePacing();
  void requestWordPack();
  void addText(double x, double y, std::string text, BrickColor color);
  void sound(const std::string& name, double volume, double speed = 1.0);
  void haptic(BrickHaptic kind);
  void later(std::chrono::milliseconds delay, std::function<void()> fn);

  SocketIoClient& _client;
  Scheduler& _scheduler;
  std::function<double()> _random;
  BrickPorts _ports;
  BrickScreenMetrics _metrics;
  std::unique_ptr<GameCommandChannel> _channel;
  std::vector<ScheduledCall> _calls;
  engine::Lifetime _mount;
  engine::Lifetime::Token _mounted;  // alive from mount to dispose
  bool _disposed = false;
};

}  // namespace vokra
