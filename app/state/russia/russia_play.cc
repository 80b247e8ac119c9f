// Play of the undersea duel: word packs, bubbles, the frame step, taps, answers, HP and props.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/services/word/word_meanings.h"
#include "app/state/russia/russia_page_state.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr DuelColor kDuelRed = 0xFFEF4444;
constexpr DuelColor kDuelGreen = 0xFF34D399;
constexpr DuelColor kDuelOrange = 0xFFF97316;
constexpr DuelColor kDuelAmber = 0xFFF59E0B;
constexpr DuelColor kDuelGold = 0xFFFBBF24;
constexpr DuelColor kDuelSky = 0xFF38BDF8;
constexpr DuelColor kDuelRose = 0xFFF87171;
constexpr double kDuelPi = std::numbers::pi;

// Fisher-Yates shuffle in place: the slot at i - 1 is swapped with a random slot at or below it,
// then left alone. Lists of zero or one element stay as they are and draw nothing.
template <class T>
void duelShuffle(std::vector<T>& v, const std::function<double()>& random) {
  for (std::size_t i = v.size(); i > 1; --i) {
    // The cap keeps the index in range even if a source returns exactly 1: with i = 3, 0.99 gives
    // 2 and 1.0 would give 3, which is cut to 2.
    const auto j = std::min(i - 1, static_cast<std::size_t>(random() * static_cast<double>(i)));
    std::swap(v[i - 1], v[j]);
  }
}

// Leading part-of-speech marks ("n.", "vt. & vi.", "adj./adv.") and the blanks around them.
std::string duelStripPos(std::string s) {
  // Marks are peeled one at a time until the text no longer starts with letters and a dot.
  // "adj./adv. 快" becomes "/adv. 快" and then "快", since the slash is accepted as part of the next
  // mark.
  for (;;) {
    s = text::trim(s);
    std::size_t i = 0;
    while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '&' || s[i] == '/')) ++i;
    // Letters without a dot after them are real text, so an English meaning such as "sea" comes
    // back whole.
    if (i == 0 || i >= s.size() || s[i] != '.') return s;
    s = s.substr(i + 1);
  }
}

// Splits at any of the given separators (UTF-8 texts).
std::vector<std::string> duelSplit(const std::string& s, const std::vector<std::string>& seps) {
  std::vector<std::string> out;
  std::string cur;
  // Scanning byte by byte is sound for UTF-8, because a full-width separator cannot match in the
  // middle of another character. Earlier separators win at the same position, so "\r\n" must be
  // listed before "\r". Neighbouring separators yield empty pieces, which the caller has to skip.
  for (std::size_t i = 0; i < s.size();) {
    bool hit = false;
    for (const auto& sep : seps)
      if (s.compare(i, sep.size(), sep) == 0) {
        out.push_back(cur);
        cur.clear();
        i += sep.size();
        hit = true;
        break;
      }
    if (!hit) cur.push_back(s[i++]);
  }
  out.push_back(cur);
  return out;
}

// Removes each bracketed part up to the nearest closing bracket of any kind, so "(a）b" with mixed
// widths gives "b". An opening bracket with no closing one after it is kept as plain text.
std::string duelStripBrackets(const std::string& s) {
  static const std::vector<std::string> open{"(", "（", "[", "【"}, close{")", "）", "]", "】"};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool opened = false;
    for (const auto& o : open)
      if (s.compare(i, o.size(), o) == 0) {
        std::size_t end = std::string::npos, len = 0;
        for (const auto& c : close) {
          auto at = s.find(c, i + o.size());
          // The byte length is kept with the position because an ASCII bracket takes one byte and
          // a full-width one takes three.
          if (at < end) end = at, len = c.size();
        }
        if (end != std::string::npos) {
          i = end + len;
          opened = true;
        }
        break;
      }
    if (!opened) out.push_back(s[i++]);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& RussiaPageState::fallbackSpellings() {
  static const std::vector<std::string> spellings{"ocean", "sunshine", "courage", "miracle", "journey"};
  return spellings;
}

const DuelColor* RussiaPageState::palette() {
  static constexpr DuelColor colors[] = {0xFF38BDF8, 0xFFFBBF24, 0xFFF472B6, 0xFF2DD4BF};
  return colors;
}

// Returns the first non-empty piece of the meaning, short enough to be spoken. "n. (复数) 海洋，大海"
// loses its brackets, then the mark, and yields "海洋". An empty result tells the caller to stay
// silent.
std::string RussiaPageState::extractFirstMeaningForTts(const WordVo& word) {
  std::string meaning = word.meaningStr ? *word.meaningStr : "";
  if (text::trim(meaning).empty()) meaning = getMeaningStr(word);
  if (text::trim(meaning).empty()) return "";
  for (const auto& part : duelSplit(meaning, {";", "；", "\r\n", "\n", "\r"})) {
    // The marks go before the split at "/", otherwise "adj./adv. 快" would be cut inside its marks.
    // Brackets go first so that a mark standing behind them is at the front when duelStripPos
    // looks for it.
    const std::string rest = duelStripPos(duelStripBrackets(part));
    for (const auto& piece : duelSplit(rest, {",", "，", "/", "、"})) {
      std::string p = duelStripPos(piece);
      if (!p.empty()) return p;
    }
  }
  return "";
}

// Scatters the background bubbles over a fixed 400 by 900 area; once they drift off the top,
// stepScenery places them by the real screen size.
void RussiaPageState::initAmbientBubbles() {
  ambientBubbles.clear();
  for (int i = 0; i < 35; ++i) {
    AmbientBubble b;
    b.x = 400 * _random();
    b.y = 900 * _random();
    b.radius = 2 + 4.5 * _random();
    b.speed = 15 + 25 * _random();
    b.phase = 2 * kDuelPi * _random();
    b.sway = 3 + 5 * _random();
    b.alpha = 0.15 + 0.35 * _random();
    ambientBubbles.push_back(b);
  }
}

// Storing the pack and starting a word are separate: a pack that arrives during the intro or while
// a word is in play just waits in the queue.
void RussiaPageState::handleWordPack(const game::WordPack& pack) {
  wordPackQueue.accept(pack.start, pack.entries);
  playNextWordFromPack();
}

// The single gate through which a word comes into play. It is tried when a pack arrives, when the
// intro ends and after each reported answer, so whichever of these comes last starts the word.
void RussiaPageState::playNextWordFromPack() {
  // A set currentWord means the round is still open; without this test a late pack would replace
  // the bubbles under the learner's finger.
  if (!_mounted || !isPlaying || introProgress < 1 || currentWord) return;
  if (auto entry = wordPackQueue.wordAt(wordIndex)) applyWordEntry(*entry);
  // Asked after the current word is served, and also when none was found, so the queue can request
  // a further pack while play goes on.
  if (auto start = wordPackQueue.packRequestFor(wordIndex)) _channel->sendUserCmd("GET_WORD_PACK", {*start});
}

// Turns one pack entry into the running round. Any exception on the way leaves no word and no
// bubbles, so a half-read entry is never playable.
void RussiaPageState::applyWordEntry(const json& entry) {
  try {
    auto word = game::wordPackEntryWord(entry);
    if (!word) throw std::runtime_error("词条缺少单词");
    currentWord = WordVo::fromJson(*word);
    wrongSpellings.clear();
    // The fourth element holds the wrong spellings when it is an array; otherwise built-in ones
    // fill in, leaving out the word itself. For "ocean" these are "sunshine", "courage" and
    // "miracle".
    if (entry.size() >= 4 && entry[3].is_array()) {
      for (const auto& w : entry[3]) wrongSpellings.push_back(w.is_string() ? w.get<std::string>() : w.dump());
    } else {
      for (const auto& f : fallbackSpellings()) {
        if (wrongSpellings.size() >= 3) break;
        if (f != currentWord->spell) wrongSpellings.push_back(f);
      }
    }
    spawnBubblesForRound();
  } catch (const std::exception& e) {
    appLogger().e(std::string("解析单词出错: ") + e.what());
    currentWord.reset();
    bubbles.clear();
    return;
  }
  // The word may be answered or the game ended before the delay is over, so the state is checked
  // again and the meaning is taken from the word current at that moment.
  later(60ms, [this] {
    if (!_mounted || !isPlaying || !currentWord) return;
    const std::string meaning = extractFirstMeaningForTts(*currentWord);
    if (!meaning.empty() && _ports.speak) _ports.speak(meaning);
  });
}

// Replaces the whole bubble list, so references into it die here. This is reached from
// reportAnswer, which is why callers must not touch a bubble after reporting.
void RussiaPageState::spawnBubblesForRound() {
  bubbles.clear();
  wrongTappedThisRound = false;
  if (!currentWord) return;
  std::vector<std::string> candidates{currentWord->spell};
  // The right spelling plus at most two wrong ones, which keeps the candidates within the three
  // lanes and speeds below.
  for (std::size_t i = 0; i < 2 && i < wrongSpellings.size(); ++i) candidates.push_back(wrongSpellings[i]);
  duelShuffle(candidates, _random);
  // Lanes and speeds are shuffled apart from the texts, so neither position nor pace gives the
  // right answer away.
  std::vector<double> lanes{0.26, 0.5, 0.74}, speeds{38, 48, 58};
  duelShuffle(lanes, _random);
  duelShuffle(speeds, _random);
  const double w = _metrics.width, h = _metrics.height;
  for (std::size_t i = 0; i < candidates.size() && i < 3; ++i) {
    BubbleItem b;
    b.text = candidates[i];
    b.x = lanes[i] * w + (_random() - 0.5) * 6;
    // Bubbles start just above the bottom bar: with the default metrics that is 844 - 64 - 2 =
    // 778, give or take 2 pixels.
    b.y = h - (_metrics.bottomInset() + 54) - 2 + (_random() - 0.5) * 4;
    b.radius = kBubbleRadius;
    b.speed = speeds[i] + (_random() - 0.5) * 4;
    b.wobbleAmplitude = 5 + 4 * _random();
    b.wobbleSpeed = 1 + 0.5 * _random();
    b.phase = 2 * kDuelPi * _random();
    b.color = palette()[i];
    // The shuffle has lost track of the right candidate, so it is found again by its text.
    b.isCorrect = b.text == currentWord->spell;
    bubbles.push_back(b);
  }
}

void RussiaPageState::onTick(double elapsed) {
  // A stalled frame is dropped and the next one measures from it.
  const double dt = lastTickElapsed == 0 ? 0.016 : elapsed - lastTickElapsed;
  lastTickElapsed = elapsed;
  if (dt <= 0 || dt > 0.1) return;
  stepScenery(dt);
  // The game objects stand still outside a game and under the leave dialog.
  if (!isPlaying || isLeaveDialogOpen) {
    if (_mounted) changed.emit();
    return;
  }
  // The intro runs before the bubbles so that a word started by its last step already moves in
  // this frame.
  stepIntro(dt);
  opponentShake = std::max(0.0, opponentShake - dt);
  separateBubbles();
  const bool missed = stepBubbles(dt, elapsed);
  // The miss is reported after stepBubbles has finished, because reporting can start the next word
  // and rebuild the list that loop walks through.
  if (missed && currentWord) reportAnswer("false");
  stepProjectiles(dt);
  mineButtonScale = std::max(1.0, mineButtonScale - 2.5 * dt);
  starfishButtonScale = std::max(1.0, starfishButtonScale - 2.5 * dt);
  stepParticlesAndLabels(dt);
  if (_mounted) changed.emit();
}

void RussiaPageState::stepScenery(double dt) {
  const double w = _metrics.width, h = _metrics.height;
  // The scene clock runs at 2.2 times real time and drives the sideways sway.
  sceneClock += 2.2 * dt;
  for (auto& a : ambientBubbles) {
    a.y -= a.speed * dt;
    a.x += std::sin(a.phase + 1.5 * sceneClock) * a.sway * dt;
    if (a.y < -20) {
      a.y = h + 20 + 50 * _random();
      a.x = w * _random();
    }
  }
  // These effects are set to a peak elsewhere and fade linearly here: a glow of 1 lasts about 0.67
  // s, a shake of 1 lasts 0.25 s.
  damageGlow = std::max(0.0, damageGlow - 1.5 * dt);
  healGlow = std::max(0.0, healGlow - 1.5 * dt);
  screenShake = std::max(0.0, screenShake - 4 * dt);
}

void RussiaPageState::stepIntro(double dt) {
  if (introProgress >= 1) return;
  introProgress = std::min(1.0, introProgress + dt / kIntroSeconds);
  // Packs received during the intro were held back by the gate in playNextWordFromPack, so the
  // first word has to be started from here.
  if (introProgress >= 1) playNextWordFromPack();
}

// Pushes each overlapping pair apart along the line between the centres, half the overlap each.
// Centres 100 apart move 6 pixels each and end up 112 apart; a later pair may shift them again in
// the same pass.
void RussiaPageState::separateBubbles() {
  for (std::size_t j = 0; j < bubbles.size(); ++j)
    for (std::size_t k = j + 1; k < bubbles.size(); ++k) {
      auto& a = bubbles[j];
      auto& b = bubbles[k];
      if (a.popped || b.popped) continue;
      const double dx = b.x - a.x, dy = b.y - a.y, d = std::hypot(dx, dy);
      // Almost equal centres give no direction and would divide by nearly zero, so such a pair is
      // left alone.
      if (d <= 0.001 || d >= kSeparation) continue;
      const double push = (kSeparation - d) / 2, ux = dx / d, uy = dy / d;
      a.x -= ux * push;
      a.y -= uy * push;
      b.x += ux * push;
      b.y += uy * push;
    }
}

// Returns whether the right bubble escaped, and leaves the reporting to onTick. The HP loss is
// applied here, so the stack rows are sent before the answer.
bool RussiaPageState::stepBubbles(double dt, double elapsed) {
  const double ceiling = _metrics.ceilingY();
  const double t = std::floor(elapsed * 1000) / 1000;
  bool missed = false;
  // Walking backwards lets an entry be erased without shifting those still to be visited.
  for (std::size_t n = bubbles.size(); n-- > 0;) {
    BubbleItem& b = bubbles[n];
    if (b.popped) {
      // A popped bubble stays in the list for its 0.2 s animation and neither rises nor escapes.
      b.popProgress += 5 * dt;
      if (b.popProgress >= 1) bubbles.erase(bubbles.begin() + static_cast<std::ptrdiff_t>(n));
      continue;
    }
    b.y -= b.speed * dt;
    b.x += std::sin(t * b.wobbleSpeed + b.phase) * b.wobbleAmplitude * 0.05;
    // A bubble escapes when its upper edge reaches the ceiling: with the default metrics the
    // ceiling is 174, so the centre gets as far as 222.
    if (b.y - kBubbleRadius > ceiling) continue;
    // Copied because the erase below makes the reference invalid while the position and colour are
    // still needed.
    const BubbleItem escaped = b;
    bubbles.erase(bubbles.begin() + static_cast<std::ptrdiff_t>(n));
    if (escaped.isCorrect) {
      applyDamage("漏答 -1 HP!");
      createBurstParticles(kDuelRed, 14, escaped.x, ceiling);
      missed = true;
    } else {
      createBurstParticles(escaped.color, 8, escaped.x, ceiling);
    }
    if (!isPlaying) break;
  }
  return missed;
}

void RussiaPageState::stepParticlesAndLabels(double dt) {
  for (std::size_t n = particles.size(); n-- > 0;) {
    auto& p = particles[n];
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vy += 20 * dt;
    p.life -= dt;
    if (p.life <= 0) particles.erase(particles.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // A label of life 1 lasts about 0.83 s and drifts up 25 pixels in that time.
  for (std::size_t n = floatingTexts.size(); n-- > 0;) {
    auto& f = floatingTexts[n];
    f.y -= 30 * dt;
    f.life -= 1.2 * dt;
    if (f.life <= 0) floatingTexts.erase(floatingTexts.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

// Moves what is in flight and applies what a landing brings. Penalty missiles take HP and rewards
// raise the prop count at this point; mines and starfish bring just effects, since their HP change
// was made when they were fired.
void RussiaPageState::stepProjectiles(double dt) {
  // The second test ends the loop if the list has become shorter than the index. `p` must not be
  // used after remove().
  for (std::size_t n = projectiles.size(); n-- > 0 && n < projectiles.size();) {
    GameProjectile& p = projectiles[n];
    const auto remove = [this, n] { projectiles.erase(projectiles.begin() + static_cast<std::ptrdiff_t>(n)); };
    if (p.type == ProjectileType::starfish) {
      // The starfish goes by height at a fixed speed and leaves progress alone: from 812 to 80 on
      // the default screen takes just under a second.
      p.y -= 750 * dt;
      if (p.y <= p.endY) {
        createBurstParticles(kDuelGreen, 12, p.endX, p.endY);
        sound("bubble-pop.wav", 0.3, 1.5);
        remove();
      }
      continue;
    }
    const bool reward = p.type == ProjectileType::rewardMine || p.type == ProjectileType::rewardStarfish;
    const double arc = reward ? 90 : p.type == ProjectileType::mine ? 120 : 70;
    // Progress goes from 0 to 1, in about 0.91 s for rewards and 0.56 s for mines and missiles.
    p.progress += (reward ? 1.1 : 1.8) * dt;
    const double q = p.progress;
    p.x = p.startX + (p.endX - p.startX) * q;
    // A straight line lifted by a sine hump: the lift is zero at both ends and equals the arc
    // height halfway, where q is 0.5.
    p.y = p.startY + (p.endY - p.startY) * q - std::sin(kDuelPi * q) * arc;
    if (!reward) {
      // The flight direction is the derivative of the path above by q; the trail needs it to
      // appear 14 pixels behind the nose and to blow backwards.
      const double theta = std::atan2(p.endY - p.startY - std::cos(kDuelPi * q) * kDuelPi * arc, p.endX - p.startX);
      if (q < 0.95 && _random() < 0.8) {
        const double dir = theta + kDuelPi + (_random() - 0.5) * 0.5, speed = 35 + 45 * _random();
        PopParticle t{p.x - 14 * std::cos(theta), p.y - 14 * std::sin(theta), std::cos(dir) * speed,
                      std::sin(dir) * speed, 1.8 + 1.5 * _random(), 0, 0.22, 0.22};
        const bool first = _random() < 0.5;
        t.color = p.type == ProjectileType::penaltyMissile ? (first ? kDuelOrange : kDuelRed)
                                                           : (first ? kDuelRed : kDuelAmber);
        particles.push_back(t);
      }
      if (q < 1) continue;
      // The projectile is copied and removed before its effects run, so the landing is handled
      // once and no reference into the list is held meanwhile.
      const GameProjectile landed = p;
      remove();
      createBurstParticles(kDuelRed, 20, landed.endX, landed.endY);
      if (landed.type == ProjectileType::penaltyMissile) {
        // The HP of a wrong tap or an enemy hit is lost here, on impact. If the game has ended
        // meanwhile, applyDamage ignores it.
        applyDamage(landed.label.empty() ? "答错 -1 HP!" : landed.label, true);
      } else {
        opponentShake = 0.4;
        screenShake = 0.8;
        sound("thud.mp3", 0.6, 1.2);
      }
      continue;
    }
    const DuelColor color = p.type == ProjectileType::rewardMine ? kDuelOrange : kDuelGreen;
    if (_random() < 0.6)
      particles.push_back(PopParticle{p.x, p.y, (_random() - 0.5) * 30, (_random() - 0.5) * 30, 2, color, 0.35, 0.35});
    if (q < 1) continue;
    const GameProjectile landed = p;
    remove();
    if (landed.type == ProjectileType::rewardMine) {
      // propCount is the total held, not an increase, so it replaces the count: holding 1 and
      // receiving a total of 2 gives 2.
      mineCount = landed.propCount;
      mineButtonScale = 1.45;
    } else {
      starfishCount = landed.propCount;
      starfishButtonScale = 1.45;
    }
    createBurstParticles(color, 20, landed.endX, landed.endY);
    addLabel(landed.endX, landed.endY - 32, landed.type == ProjectileType::rewardMine ? "+1 🚀" : "+1 💚", color);
    sound("magic.mp3", 0.04, 1.35);
    haptic(DuelHaptic::medium);
  }
}

// A tap hits at most one bubble. The tap radius is larger than the drawn one, so a tap between two
// bubbles 112 apart can reach both; the later one in the list then wins.
void RussiaPageState::handleTapDown(double x, double y) {
  if (!isPlaying) return;
  for (std::size_t n = bubbles.size(); n-- > 0;) {
    BubbleItem& b = bubbles[n];
    if (b.popped || std::hypot(b.x - x, b.y - y) > kTapRadius) continue;
    if (b.isCorrect) onCorrectWordTapped(b);
    else onWrongWordTapped(b);
    changed.emit();
    // Leaving at once is required: a correct tap may have rebuilt the list, and `b` with it.
    return;
  }
}

// The round stays open after a wrong tap, but the flag makes it count as wrong even when the right
// bubble follows. Points fall by 5 and stop at zero; the HP loss travels with the missile launched
// here.
void RussiaPageState::onWrongWordTapped(BubbleItem& bubble) {
  wrongTappedThisRound = true;
  bubble.popped = true;
  const BubbleItem b = bubble;  // the list may grow below
  myPoints = std::max(0, myPoints - 5);
  sound("bubble-wrong.wav", 0.55);
  createBurstParticles(kDuelRed, 14, b.x, b.y);
  haptic(DuelHaptic::medium);
  launch(ProjectileType::penaltyMissile, b.x, b.y, 0.28 * _metrics.width, 80, 0, "答错 -1 HP!");
  // Wrong bubbles can linger after their word was answered while the next one has not arrived. The
  // target is then empty and skipped below.
  const std::string target = currentWord ? currentWord->spell : "";
  // Both the tapped spelling and the right one are noted. missedWords keeps each once, while the
  // new-words port is called on every wrong tap.
  for (const std::string& spell : {b.text, target}) {
    if (spell.empty()) continue;
    if (std::find(missedWords.begin(), missedWords.end(), spell) == missedWords.end()) missedWords.push_back(spell);
    if (_ports.addRawWord) _ports.addRawWord(spell);
  }
  addLabel(b.x, b.y - 10, "生词本收录: " + b.text, kDuelRose);
}

void RussiaPageState::onCorrectWordTapped(BubbleItem& bubble) {
  bubble.popped = true;
  const BubbleItem b = bubble;
  // Kept for handleGiveProps, which lets a reward fly off from the last correct hit.
  lastHitPoint = DuelPoint{b.x, b.y};
  haptic(DuelHaptic::medium);
  createBurstParticles(b.color, 16, b.x, b.y);
  stopSpeech();
  sound("bubble-pop.wav", 0.45, 1.15);
  // Reaching the right bubble after a wrong tap closes the round without points and breaks the
  // combo.
  if (wrongTappedThisRound) {
    myCombo = 0;
    addLabel(b.x, b.y - 15, "排除完成 (算错题)", kDuelGold);
    reportAnswer("false");
    return;
  }
  myPoints += 10;
  ++myCombo;
  myMaxCombo = std::max(myMaxCombo, myCombo);
  // Announces the drop on combos 3, 6, 9 and so on, but grants nothing: the prop count changes
  // when a reward launched by handleGiveProps lands.
  if (myCombo % 3 == 0) addLabel(b.x, b.y - 32, "🔥 " + std::to_string(myCombo) + " 连对! 道具掉落", kDuelGold);
  addLabel(b.x, b.y - 15, myCombo >= 2 ? "+10 Combo x" + std::to_string(myCombo) + "!" : "+10", kDuelSky);
  reportAnswer("true");
}

// Closes the round. With no current word it does nothing, so one word cannot be reported twice.
void RussiaPageState::reportAnswer(const std::string& result) {
  if (!currentWord) return;
  _channel->sendUserCmd("ANSWER", {wordIndex, result, currentWord->spell});
  // The command above needs the old index and spelling, so both change after it. The word must be
  // cleared before the next call, which refuses to start one while another is set.
  ++wordIndex;
  currentWord.reset();
  playNextWordFromPack();
}

// Takes one HP and ends the combo. Hits delivered by a missile also glow, shake and thud; an
// escaped word does not.
void RussiaPageState::applyDamage(const std::string& message, bool fromOpponent) {
  if (!isPlaying) return;
  myHp = std::max(0, myHp - 1);
  myCombo = 0;
  if (fromOpponent) {
    damageGlow = 1;
    screenShake = 1;
    sound("thud.mp3", 0.7, 0.9);
  }
  haptic(DuelHaptic::heavy);
  // HP travels as stack rows, the amount missing from the maximum: 7 HP left is sent as 3 rows.
  _channel->sendUserCmd("REPORT_STACK_ROWS", {kMaxHp - myHp});
  addLabel(0.28 * _metrics.width, 95, message, kDuelRed);
  if (myHp < 1) _channel->sendUserCmd("GAME_OVER", {"A"});
}

// Takes over HP from a row count. The opponent's value is accepted up or down; a message without a
// user id counts as the learner's own.
void RussiaPageState::handleStackSync(const game::StackSync& sync) {
  const int hp = std::max(kMaxHp - sync.rows, 0);
  if (sync.userId && *sync.userId != myUserId) {
    opponentHp = hp;
    return;
  }
  // Own HP can only be lowered here. At 8 HP, 2 rows merely repeat the known state and are
  // ignored, while 3 rows cost one HP and show a label.
  if (hp >= myHp) return;
  const int lost = myHp - hp;
  myHp = hp;
  myCombo = 0;
  addLabel(0.28 * _metrics.width, 95,
           "⏳ " + (sync.reason.empty() ? std::string("漏答") : sync.reason) + " -" + std::to_string(lost) + " HP", kDuelRed);
  haptic(DuelHaptic::heavy);
}

// A wrong answer of the opponent ends the combo but takes no points.
void RussiaPageState::handleWordB(bool right) {
  ++opponentAnswered;
  if (!right) {
    opponentCombo = 0;
    return;
  }
  ++opponentCombo;
  opponentMaxCombo = std::max(opponentMaxCombo, opponentCombo);
  opponentPoints += 10;
  addLabel(_metrics.width - 70, 110, "+10", kDuelOrange);
}

void RussiaPageState::handleGiveProps(const game::GivenProps& props) {
  // Before the first correct hit there is no start point, so the reward comes from mid-screen.
  const DuelPoint from = lastHitPoint.value_or(DuelPoint{0.5 * _metrics.width, 0.4 * _metrics.height});
  const double barY = _metrics.barMiddleY();
  if (props.propType == 0) launch(ProjectileType::rewardMine, from.x, from.y, _metrics.width - 36, barY, props.held);
  else launch(ProjectileType::rewardStarfish, from.x, from.y, 36, barY, props.held);
}

void RussiaPageState::handlePropsUsed(const game::UsedProps& used) {
  // The learner's own use was already applied when the prop was fired; handling it again would
  // count it twice.
  if (used.userId == myUserId) return;
  const double w = _metrics.width;
  if (used.propType == 0) {
    // An enemy hit takes no HP yet; the missile carries the label and applies the damage on
    // landing.
    launch(ProjectileType::penaltyMissile, 0.75 * w, 80, 0.28 * w, 80, 0, "💥 遭受对手导弹轰击！-1 HP");
  } else {
    opponentHp = std::min(kMaxHp, opponentHp + 1);
    addLabel(70, 120, "💚 对手用海星治愈 +1 HP", kDuelGold);
  }
}

// Count and opponent HP change at once, ahead of the flight, so the landing of the mine must not
// take HP again.
void RussiaPageState::fireAttackMine() {
  if (!isPlaying || mineCount <= 0) return;
  mineCount = std::max(0, mineCount - 1);
  opponentHp = std::max(0, opponentHp - 1);
  _channel->sendUserCmd("USE_PROPS", {0});
  haptic(DuelHaptic::heavy);
  mineButtonScale = 1.45;
  screenShake = 0.5;
  sound("thud.mp3", 0.5, 0.72);
  if (opponentHp < 1) _channel->sendUserCmd("GAME_OVER", {"B"});
  const double w = _metrics.width;
  launch(ProjectileType::mine, w - 36, _metrics.barMiddleY(), 0.75 * w, 80);
  addLabel(0.72 * w, 95, "🚀 导弹轰击 对手 -1 HP!", kDuelRose);
  changed.emit();
}

bool RussiaPageState::fireHealStarfish() {
  if (!isPlaying || starfishCount <= 0) return false;
  const double w = _metrics.width, h = _metrics.height;
  // At full HP the starfish is kept and nothing is sent.
  if (myHp >= kMaxHp) {
    addLabel(0.28 * w, 95, "生命值已满格！", kDuelSky);
    changed.emit();
    return false;
  }
  starfishCount = std::max(0, starfishCount - 1);
  myHp = std::min(kMaxHp, myHp + 1);
  healGlow = 1;
  _channel->sendUserCmd("USE_PROPS", {1});
  // Healing also changes the row count, so it is reported like damage: going from 7 to 8 HP sends
  // 2 rows.
  _channel->sendUserCmd("REPORT_STACK_ROWS", {kMaxHp - myHp});
  haptic(DuelHaptic::medium);
  starfishButtonScale = 1.45;
  sound("magic.mp3", 0.35, 1.25);
  for (int i = 0; i < 14; ++i) {
    PopParticle p;
    p.x = w * _random();
    p.y = h * (0.55 + 0.45 * _random());
    p.vx = -12 + 24 * _random();
    // Negative is upwards: the sparkles start in the lower 45 percent of the screen and rise at 70
    // to 150 pixels a second.
    p.vy = -150 + 80 * (1 - _random());
    p.size = 1.5 + 2.5 * _random();
    p.color = i % 2 == 0 ? kDuelGreen : 0xFF6EE7B7;
    p.life = p.maxLife = 0.9 + 0.5 * _random();
    particles.push_back(p);
  }
  launch(ProjectileType::starfish, 36, _metrics.barMiddleY(), 0.25 * w, 80);
  addLabel(0.28 * w, 95, "💚 海星治愈 +1 HP!", kDuelGreen);
  changed.emit();
  return true;
}

void RussiaPageState::createBurstParticles(DuelColor color, int count, double x, double y) {
  for (int i = 0; i < count; ++i) {
    const double angle = 2 * kDuelPi * _random(), speed = 60 + 120 * _random();
    PopParticle p{x, y, speed * std::cos(angle), speed * std::sin(angle), 2 + 2.5 * _random(), color, 0, 0};
    // life counts down while maxLife keeps the starting value, so both must begin equal.
    p.life = p.maxLife = 0.35 + 0.3 * _random();
    particles.push_back(p);
  }
}

void RussiaPageState::addLabel(double x, double y, std::string text, DuelColor color) {
  floatingTexts.push_back(FloatingText{x, y, std::move(text), color, 1});
}

void RussiaPageState::launch(ProjectileType type, double fromX, double fromY, double toX, double toY, int propCount,
                             std::string label) {
  // The current position starts at the origin with progress 0. propCount matters for rewards and
  // the label for penalty missiles; other types leave them at their defaults.
  projectiles.push_back(GameProjectile{type, fromX, fromY, fromX, fromY, toX, toY, 0, propCount, std::move(label)});
}

}  // namespace vokra
