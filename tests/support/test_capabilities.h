#pragma once
// The test programs' answer to what the platform offers. They link this definition of
// PlatformUtils::isAsrSupported() instead of the app's (which always answers false on Linux), so that
// a test can reach the screens that exist only where speech is recognised:
//
//   test::ScopedSpeechRecognition on;  // isAsrSupported() is true until `on` goes
//
// Without a switch alive the answer is the platform's own, false.

namespace vokra::test {

class ScopedSpeechRecognition {
 public:
  ScopedSpeechRecognition();
  ~ScopedSpeechRecognition();
  ScopedSpeechRecognition(const ScopedSpeechRecognition&) = delete;
  ScopedSpeechRecognition& operator=(const ScopedSpeechRecognition&) = delete;
};

}  // namespace vokra::test
