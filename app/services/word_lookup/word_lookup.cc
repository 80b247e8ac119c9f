/*
 * Holds the one installed word lookup and the one installed audio layer, and forwards the static
 * calls to them. With an empty slot a call logs and ends: a search gives an empty result and a
 * sound does nothing.
 */
#include "app/services/word_lookup/word_lookup.h"

#include "app/global.h"

namespace vokra {

namespace {
// The function-local static is built on first use, so install works even during the start-up of
// other globals.
std::shared_ptr<WordLookup>& lookupSlot() {
  static std::shared_ptr<WordLookup> slot;
  return slot;
}
std::shared_ptr<WordSounds>& soundsSlot() {
  static std::shared_ptr<WordSounds> slot;
  return slot;
}
}  // namespace

void WordLookup::install(std::shared_ptr<WordLookup> lookup) { lookupSlot() = std::move(lookup); }
std::shared_ptr<WordLookup> WordLookup::current() { return lookupSlot(); }

Task<SearchWordResult> WordLookup::search(std::string spell) {
  // This copy keeps the lookup alive across the await, even if install replaces the slot
  // meanwhile.
  auto lookup = lookupSlot();
  if (!lookup) {
    Global::logger().w("本地查词不可用: " + spell);
    co_return SearchWordResult{};
  }
  co_return co_await lookup->searchWordLocalOnly(std::move(spell));
}

void WordSounds::install(std::shared_ptr<WordSounds> sounds) { soundsSlot() = std::move(sounds); }
std::shared_ptr<WordSounds> WordSounds::current() { return soundsSlot(); }

Task<void> WordSounds::playWord(WordVo word) {
  auto sounds = soundsSlot();
  if (!sounds) {
    Global::logger().i("没有可用的音频播放: " + word.spell);
    co_return;
  }
  co_await sounds->playWordSound(std::move(word));
}

void WordSounds::playAddSuccess() {
  if (auto sounds = soundsSlot()) {
    sounds->playAddSuccessSound();
  } else {
    Global::logger().i("没有可用的音频播放: 加入生词本音效");
  }
}

}  // namespace vokra
