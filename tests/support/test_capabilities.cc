#include "tests/support/test_capabilities.h"

#include "app/services/platform_utils.h"

namespace vokra {

namespace {
int speechRecognitionSwitches = 0;  // switches alive; tests run on one thread
}

bool PlatformUtils::isAsrSupported() { return speechRecognitionSwitches > 0; }

namespace test {

ScopedSpeechRecognition::ScopedSpeechRecognition() { ++speechRecognitionSwitches; }
ScopedSpeechRecognition::~ScopedSpeechRecognition() { --speechRecognitionSwitches; }

}  // namespace test
}  // namespace vokra
