#include "app/startup/word_lookup_wiring.h"

#include <memory>

#include "app/services/audio/study_audio.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_lookup/word_lookup.h"

namespace vokra {

namespace {

template <typename T>
RawWordChange changeOf(const Result<T>& r) {
  return RawWordChange{.success = r.success, .msg = r.msg};
}

// The process's word domain, looked up on every call: tests and a user switch may install another.
class DomainWordLookup final : public WordLookup {
 public:
  Task<SearchWordResult> searchWordLocalOnly(std::string spell) override {
    co_return co_await WordBo::instance().searchWordLocalOnly(std::move(spell));
  }
  Task<RawWordChange> addRawWord(std::string spell) override {
    co_return changeOf(co_await WordBo::instance().addRawWord(std::move(spell)));
  }
  Task<RawWordChange> deleteRawWord(std::string wordId) override {
    co_return changeOf(co_await WordBo::instance().deleteRawWord(std::move(wordId)));
  }
};

class SessionWordSounds final : public WordSounds {
 public:
  // The word's version is part of its sound's address, as everywhere a word is played.
  Task<void> playWordSound(WordVo word) override {
    co_await StudyAudio::instance().playback.playWordSound(SoundToPlay{word.spell, word.updateTime});
  }
  void playAddSuccessSound() override { StudyAudio::instance().effects.playAddSuccessSound(); }
};

}  // namespace

void installWordLookupWiring() {
  WordLookup::install(std::make_shared<DomainWordLookup>());
  WordSounds::install(std::make_shared<SessionWordSounds>());
}

}  // namespace vokra
