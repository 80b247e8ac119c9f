#pragma once
// What the question cards ask of the study audio session: the word's and the first sentence's sound,
// and the playback notice the word's sound button shows. The app's side is the process's audio
// session; tests install a recording one.

#include <string>

#include "app/api/vo/word_vo.h"
#include "app/services/audio/study_audio_playback.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class QuestionAudio {
 public:
  virtual ~QuestionAudio() = default;
  // The word's pronunciation in the learner's accent.
  virtual Task<void> playWordSound(WordVo word) = 0;
  virtual Task<void> playSentenceSound(std::string digest) = 0;
  virtual engine::Observable<AudioPlaybackStatus>& playbackStatus() = 0;

  // The process's audio session.
  static QuestionAudio& session();
};

}  // namespace vokra
