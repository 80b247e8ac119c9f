// Play of the falling-brick game: word packs, rounds, the frame step, answers, damage and props.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/services/word/word_meanings.h"
#include "app/state/brick/brick_page_state.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr BrickColor kBrickRed = 0xFFEF4444;
constexpr BrickColor kBrickGreen = 0xFF10B981;
constexpr BrickColor kBrickBlue = 0xFF38BDF8;
constexpr BrickColor kBrickAmber = 0xFFFBBF24;
// Half of BrickItem's default height of 58. The landing test in onTick adds it to the brick's
// centre, so the two numbers have to change together.
constexpr double kBrickHalfHeight = 29;
// Logical pixels per second. It replaces the layout's fall speed once a wrong card has been
// picked.
constexpr double kWrongFallSpeed = 520;

}  // namespace

const std::vector<std::string>& BrickPageState::fallbackMeanings() {
  static const std::vector<std::string> meanings{
      "n. 机会；良机；时机", "adj. 卓越的；显著的", "v. 探索；探寻；钻研", "n. 旅程；长途旅行",
      "adj. 勇敢的；无畏的", "v. 维持；保持；保养", "n. 挑战；质疑；考验", "adj. 积极的；正向的",
      "v. 创造；创作；引起", "n. 目标；目的；靶子"};
  return meanings;
}

// The double modulo keeps the array index in 0..5 for a negative index too: -1 gives (-1 + 6) % 6
// = 5.
BrickColor BrickPageState::brickColor(int index) {
  static constexpr BrickColor colors[] = {0xFF38BDF8, 0xFF818CF8, 0xFF34D399, 0xFFF472B6, 0xFFFBBF24, 0xFFA78BFA};
  return colors[((index % 6) + 6) % 6];
}

// Length is counted in code points, not bytes, so a cut never splits a multi-byte Chinese
// character. The trim runs after line feeds became blanks, so line breaks at either end disappear
// as well.
std::string BrickPageState::formatMeaning(const std::string& text) {
  std::string flat;
  for (char c : text) {
    if (c == '\r') continue;
    flat.push_back(c == '\n' ? ' ' : c);
  }
  flat = text::trim(flat);
  const std::u32string points = text::toCodePoints(flat);
  if (points.size() <= 32) return flat;
  std::string cut;
  for (std::size_t i = 0; i < 30; ++i) text::appendUtf8(cut, points[i]);
  return cut + "...";
}

void BrickPageState::requestWordPack() {
  wordPackQueue.setRequestedStart(0);
  _channel->sendUserCmd("GET_WORD_PACK", {0});
}

void BrickPageState::reportGamePacing() {
  if (isExercise) return;
  // 7200 is the fall time in milliseconds and has to match the 7.2 seconds in
  // BrickLayout::fallSpeed. The second value is the share of the fall distance that one stack row
  // takes up.
  const BrickLayout l = layout();
  _channel->sendUserCmd("GAME_PACING", {7200, l.rowHeight / l.fallDistance});
}

void BrickPageState::handleWordPack(const game::WordPack& pack) {
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < pack.entries.size(); ++i) {
    const json& entry = pack.entries[i];
    // A malformed entry only loses its spell and sound prefetch here. Its position still counts:
    // with start 20, the entry at i = 3 is always index 23.
    if (!entry.is_array() || entry.empty() || !entry[0].is_object()) continue;
    auto spell = entry[0].find("spell");
    if (spell == entry[0].end() || !spell->is_string() || spell->get<std::string>().empty()) continue;
    spellByIndex[pack.start + static_cast<int>(i)] = spell->get<std::string>();
    urls.push_back(_ports.wordSoundUrl ? _ports.wordSoundUrl(spell->get<std::string>()) : spell->get<std::string>());
  }
  if (!urls.empty() && _ports.prefetchSounds) _ports.prefetchSounds(std::move(urls));
  // The queue gets the whole pack, skipped entries included, so its positions stay in step with
  // wordIndex.
  wordPackQueue.accept(pack.start, pack.entries);
  playNextWordFromPack();
}

// Runs after a pack arrives, when the intro ends and after each reported answer. The guard makes
// extra calls harmless: while a word is in play, a new pack is only stored and the current round
// goes on.
void BrickPageState::playNextWordFromPack() {
  if (!_mounted || !isPlaying || introActive || currentWord) return;
  if (auto entry = wordPackQueue.wordAt(wordIndex)) applyWordEntry(*entry);
  if (auto start = wordPackQueue.packRequestFor(wordIndex)) _channel->sendUserCmd("GET_WORD_PACK", {*start});
}

void BrickPageState::applyWordEntry(const json& entry) {
  try {
    auto word = game::wordPackEntryWord(entry);
    if (!word) throw std::runtime_error("词条缺少单词");
    currentWord = WordVo::fromJson(*word);
    spawnBricksForRound(entry);
  } catch (const std::exception& e) {
    appLogger().e(std::string("消砖块解析单词出错: ") + e.what());
    currentWord.reset();
    bricks.clear();
    options.clear();
    return;
  }
  // The game may end or the word may be answered within these 60 ms, so the callback checks again
  // and reads currentWord when it fires.
  later(60ms, [this] {
    if (!_mounted || !isPlaying || !currentWord) return;
    if (_ports.playWordSoundBySpell) _ports.playWordSoundBySpell(currentWord->spell);
  });
}

void BrickPageState::spawnBricksForRound(const json& entry) {
  bricks.clear();
  options.clear();
  if (!currentWord) return;
  const BrickLayout l = layout();
  BrickItem brick;
  brick.word = currentWord->spell;
  brick.x = brick.baseX = _metrics.width / 2;
  brick.y = l.spawnY;
  brick.fallSpeed = l.fallSpeed();
  brick.color = brickColor(wordIndex);
  bricks.push_back(brick);

  std::string right = text::trim(currentWord->meaningStr ? *currentWord->meaningStr : getMeaningStr(*currentWord));
  if (right.empty()) right = "该词核心释义";
  std::vector<std::string> wrong;
  // Keeps a wrong meaning only if it is not blank, not the right answer and not already taken;
  // otherwise two cards could show the same text.
  auto take = [&](const std::string& raw) {
    std::string t = text::trim(raw);
    if (t.empty() || t == right || std::find(wrong.begin(), wrong.end(), t) != wrong.end()) return;
    wrong.push_back(t);
  };
  for (const auto& w : game::wordPackEntryWrongMeanings(entry)) take(w);
  // Two wrong meanings are guaranteed after this loop. It runs with at most one taken, and of the
  // ten distinct fallbacks no more than one can equal that one and one the right answer. The
  // indexing of wrong[0] and wrong[1] below relies on it.
  for (const auto& f : fallbackMeanings()) {
    if (wrong.size() >= 2) break;
    take(f);
  }
  std::vector<std::pair<bool, std::string>> records{{true, formatMeaning(right)}};
  for (std::size_t i = 0; i < 2; ++i) records.emplace_back(false, formatMeaning(wrong[i]));
  // Fisher-Yates shuffle; the correct flag travels with its text. At i = 2 a draw of 0.5 gives j =
  // 1, and the min keeps j in range should a draw ever reach 1.
  for (std::size_t i = records.size() - 1; i > 0; --i) {
    const auto j = std::min(i, static_cast<std::size_t>(_random() * static_cast<double>(i + 1)));
    std::swap(records[i], records[j]);
  }
  static const char* labels[] = {"A", "B", "C"};
  for (std::size_t i = 0; i < records.size(); ++i)
    options.push_back(BrickOption{labels[i], records[i].second, records[i].first, false, false});
}

void BrickPageState::onTick(double elapsed) {
  const double dt = lastTickElapsed == 0 ? 0.016 : elapsed - lastTickElapsed;
  lastTickElapsed = elapsed;
  // lastTickElapsed is already updated, so a frame after a long pause is dropped and the next one
  // steps normally. Without this the brick would jump down by the whole pause.
  if (dt <= 0 || dt > 0.1) return;
  const double stackTop = layout().stackTop(static_cast<int>(stackRows.size()));
  sceneClock += 2.2 * dt;
  for (auto& d : ambientParticles) {
    d.y += d.fallSpeed * dt;
    d.x += std::sin(d.phase + sceneClock) * d.drift * dt;
    if (d.y > _metrics.height + 20) {
      d.y = -20;
      d.x = _random() * _metrics.width;
    }
  }
  if (!isPlaying) return changed.emit();
  if (introActive) {
    introProgress = std::min(1.0, introProgress + dt / kIntroSeconds);
    if (introProgress >= 1) {
      // Must be cleared before the call, because playNextWordFromPack returns at once while the
      // intro is active.
      introActive = false;
      playNextWordFromPack();
    }
    return changed.emit();
  }
  if (!bricks.empty()) {
    BrickItem& b = bricks.front();
    if (b.exploding) {
      b.explodeProgress += 3.5 * dt;
      // At 3.5 per second a blast lasts about 0.29 s. Usually the next round's spawn replaces the
      // brick earlier; this line matters when no next word is at hand.
      if (b.explodeProgress >= 1) bricks.clear();
    } else {
      if (b.shaking) {
        b.shakeProgress += 5 * dt;
        if (b.shakeProgress >= 1) {
          b.shaking = false;
          b.shakeProgress = 0;
        }
      }
      b.y += (b.wrongPicked ? kWrongFallSpeed : b.fallSpeed) * dt;
      b.x = b.baseX + std::sin(sceneClock * b.swayFrequency) * b.swayAmplitude;
      // Passes a copy: settleBrick reports the answer, which can refill the bricks vector, and the
      // word and colour of the landed brick are still needed after that.
      if (b.y + kBrickHalfHeight >= stackTop) settleBrick(BrickItem(b), stackTop);
    }
  }
  // Walks backwards so that erasing an element does not shift one that is still to be visited.
  for (auto i = particles.size(); i-- > 0;) {
    auto& p = particles[i];
    p.life -= dt;
    if (p.life <= 0) {
      particles.erase(particles.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vy += 120 * dt;
  }
  for (auto i = floatingTexts.size(); i-- > 0;) {
    auto& t = floatingTexts[i];
    t.alpha -= 1.2 * dt;
    t.y -= 28 * dt;
    if (t.alpha <= 0) floatingTexts.erase(floatingTexts.begin() + static_cast<std::ptrdiff_t>(i));
  }
  changed.emit();
}

void BrickPageState::onOptionTapped(std::size_t index) {
  if (!isPlaying || introActive || bricks.empty() || index >= options.size()) return;
  BrickItem& b = bricks.front();
  // One answer per brick: a blown-up brick or one already picked wrongly takes no more taps.
  if (b.exploding || b.wrongPicked) return;
  if (_ports.interruptPlayback) _ports.interruptPlayback();
  BrickOption& option = options[index];
  if (!option.isCorrect) {
    option.pickedWrong = true;
    b.shaking = true;
    b.shakeProgress = 0;
    // Nothing is sent yet. The flag speeds up the fall, and the wrong answer is reported and the
    // row added when the brick lands in settleBrick.
    b.wrongPicked = true;
    haptic(BrickHaptic::heavy);
    sound("bubble-wrong.wav", 0.55);
    addText(b.x, b.y - 30, "选错了，方块坠落…", 0xFFF87171);
    return changed.emit();
  }
  option.revealedCorrect = true;
  b.exploding = true;
  spawnBrickExplosion(b.color, b.x, b.y);
  sound("correct.wav", 0.6);
  haptic(BrickHaptic::medium);
  ++myCombo;
  // Only the text appears here; the prop counts change when handleGiveProps receives them.
  if (myCombo % 3 == 0) addText(b.x, b.y - 52, "🔥 " + std::to_string(myCombo) + " 连击！道具掉落", kBrickAmber);
  addText(b.x, b.y, "连击 +" + std::to_string(myCombo), kBrickBlue);
  // The delay leaves the blast and the revealed card visible, since reportAnswer may bring in the
  // next round at once. Until then currentWord stays set and the exploding flag keeps the brick
  // from landing.
  later(220ms, [this] {
    if (!_mounted || !isPlaying) return;
    reportAnswer("true");
    changed.emit();
  });
  changed.emit();
}

void BrickPageState::replayWord() {
  if (currentWord && _ports.playWordSoundBySpell) _ports.playWordSoundBySpell(currentWord->spell);
}

void BrickPageState::settleBrick(const BrickItem& landed, double stackTop) {
  if (!isPlaying || bricks.empty()) return;
  BrickItem& b = bricks.front();
  b.exploding = true;
  b.explodeProgress = 0;
  spawnBrickExplosion(kBrickRed, landed.x, stackTop);
  haptic(BrickHaptic::heavy);
  // Reported before the damage, so that ANSWER goes out ahead of REPORT_STACK_ROWS and a possible
  // GAME_OVER. The reference b may dangle after this call.
  reportAnswer("false");
  applyDamage(landed.wrongPicked ? "选错 -1 HP!" : "方块触底 -1 HP!", landed.word, landed.color);
}

void BrickPageState::reportAnswer(const std::string& result) {
  if (!currentWord) return;
  _channel->sendUserCmd("ANSWER", {wordIndex, result, currentWord->spell});
  // Index and word move on only after the command was built from them. currentWord has to be empty
  // before the next call, which otherwise returns without starting a round.
  ++wordIndex;
  currentWord.reset();
  playNextWordFromPack();
}

void BrickPageState::spawnBrickExplosion(BrickColor color, double cx, double cy) {
  for (int i = 0; i < 28; ++i) {
    const double theta = 2 * std::numbers::pi * _random();
    const double speed = 40 + 160 * _random();
    BrickParticle p;
    p.x = cx + 80 * (_random() - 0.5);
    p.y = cy + 20 * (_random() - 0.5);
    p.vx = speed * std::cos(theta);
    // y grows downwards, so the -20 gives the burst a slight upward lift before onTick's gravity
    // of 120 pulls it down.
    p.vy = speed * std::sin(theta) - 20;
    p.radius = 2.5 + 3.5 * _random();
    p.color = color;
    p.life = p.maxLife = 0.35 + 0.35 * _random();
    particles.push_back(p);
  }
}

// Stops at ten rows: with 9 rows and a count of 3, one row is added.
void BrickPageState::addStackRows(int count, const std::string& word, BrickColor color) {
  for (int i = 0; i < count && stackRows.size() < static_cast<std::size_t>(kMaxRows); ++i)
    stackRows.push_back(BrickStackRow{word, color});
}

void BrickPageState::applyDamage(const std::string& message, const std::string& word, BrickColor color) {
  if (!isPlaying) return;
  addStackRows(1, word, color);
  myCombo = 0;
  addText(100, 200, message, kBrickRed);
  if (myHp() > 0) sound("thud.mp3", 0.65, 0.9);
  // Practice reports no rows, yet GAME_OVER below is sent in both modes.
  if (!isExercise) _channel->sendUserCmd("REPORT_STACK_ROWS", {static_cast<int>(stackRows.size())});
  if (myHp() == 0) {
    _channel->sendUserCmd("GAME_OVER", {"A"});
    endGame(false);
  }
}

void BrickPageState::handleStackSync(const game::StackSync& sync) {
  // A sync without a user id is taken as the learner's own.
  if (sync.userId && *sync.userId != myUserId) {
    opponentHp = std::max(0, kMaxRows - sync.rows);
    return;
  }
  const int serverHp = std::max(0, kMaxRows - sync.rows);
  const int localHp = myHp();
  if (serverHp >= localHp) return;  // the server never heals
  // Only the difference is added. With 4 rows on the server and 2 here, HP is 6 against 8, so two
  // rows without a word follow.
  const int missing = localHp - serverHp;
  addStackRows(missing);
  myCombo = 0;
  const std::string reason = sync.reason.empty() ? "漏答" : sync.reason;
  addText(100, 200, "⏳ " + reason + " -" + std::to_string(missing) + " HP", kBrickRed);
  haptic(BrickHaptic::heavy);
  if (myHp() > 0) return sound("thud.mp3", 0.45, 0.9);
  _channel->sendUserCmd("GAME_OVER", {"A"});
  endGame(false);
}

void BrickPageState::handleGiveProps(const game::GivenProps& props) {
  const std::string count = std::to_string(props.held);
  if (props.propType == 0) {
    // The event carries the total held, so it is assigned, not added; a repeated event does no
    // harm.
    attackProps = props.held;
    addText(200, 260, "💣 获得攻击 ×" + count, kBrickRed);
  } else {
    healProps = props.held;
    addText(200, 260, "⭐ 获得治疗 ×" + count, kBrickGreen);
  }
  sound("bubble-pop.wav", 0.3, 1.2);
}

void BrickPageState::useProps(int type) {
  if (!isPlaying) return;
  if (type == 0) {
    if (attackProps < 1) return;
    --attackProps;
    _channel->sendUserCmd("USE_PROPS", {0});
    sound("monster/throw_whoosh.wav", 0.35);
    addText(200, 300, "🚀 攻击 -1 HP!", kBrickRed);
    opponentHp = std::max(0, opponentHp - 1);  // the opponent's own client applies the damage
    return changed.emit();
  }
  if (healProps < 1) return;
  // A full stack of HP means no rows. Returning here keeps the prop and also guards the pop_back
  // below against an empty vector.
  if (myHp() >= kMaxRows) {
    addText(200, 300, "防线已满格，无需治疗", kBrickBlue);
    sound("bubble-pop.wav", 0.2, 0.9);
    return changed.emit();
  }
  --healProps;
  stackRows.pop_back();
  _channel->sendUserCmd("USE_PROPS", {1});
  sound("magic.mp3", 0.4, 1.25);
  addText(200, 300, "✨ 治疗 +1 HP!", kBrickGreen);
  if (!isExercise) _channel->sendUserCmd("REPORT_STACK_ROWS", {static_cast<int>(stackRows.size())});
  changed.emit();
}

void BrickPageState::handlePropsUsed(const game::UsedProps& used) {
  // The learner's own use was already applied in useProps; handling it again would count it twice.
  if (used.userId == myUserId) return;
  if (used.propType == 0) return applyDamage("💥 遭受对手攻击！-1 HP");
  opponentHp = std::min(kMaxRows, opponentHp + 1);
  addText(0.72 * _metrics.width, 220, "💚 对手治疗 +1 HP", kBrickAmber);
  sound("magic.mp3", 0.15, 1.35);
}

void BrickPageState::addText(double x, double y, std::string text, BrickColor color) {
  floatingTexts.push_back(BrickFloatingText{x, y, std::move(text), color, 1});
}

}  // namespace vokra
