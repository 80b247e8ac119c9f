/*
 * Forwards the question cards' sound requests and their playback status to the one StudyAudio
 * instance, so that callers need only the QuestionAudio interface.
 */
#include "app/state/kivo/models/question_audio.h"

#include "app/services/audio/study_audio.h"

namespace vokra {

namespace {

class SessionQuestionAudio final : public QuestionAudio {
 public:
  Task<void> playWordSound(WordVo word) override {
    return StudyAudio::instance().playback.playWordSound(SoundToPlay{word.spell, word.updateTime});
  }
  Task<void> playSentenceSound(std::string digest) override {
    return StudyAudio::instance().playback.playSentenceSound(std::move(digest));
  }
  engine::Observable<AudioPlaybackStatus>& playbackStatus() override {
    return StudyAudio::instance().playback.playbackStatus;
  }
};

}  // namespace

QuestionAudio& QuestionAudio::session() {
  // Built on the first call and shared by later ones; it holds no state itself.
  static SessionQuestionAudio audio;
  return audio;
}

}  // namespace vokra
