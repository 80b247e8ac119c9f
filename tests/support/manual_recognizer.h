#pragma once
// A handwriting recognizer that the test answers by hand: every request waits in `calls`.

#include <string>
#include <vector>

#include "app/state/handwriting/handwriting_recognizer.h"

namespace vokra::test {

class ManualRecognizer final : public HandwritingRecognizer {
 public:
  struct Call {
    HandwritingRequest request;
    Done done;
  };
  void prepareModel(const std::string& language) override { prepared.push_back(language); }
  void recognize(HandwritingRequest request, Done done) override { calls.push_back({std::move(request), std::move(done)}); }
  void answer(std::size_t i, const std::string& text) { calls.at(i).done({text, {}}); }
  void fail(std::size_t i, const std::string& error) { calls.at(i).done({std::nullopt, error}); }

  std::vector<std::string> prepared;
  std::vector<Call> calls;
};

}  // namespace vokra::test
