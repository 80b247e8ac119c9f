#pragma once
// The day's feature question as the question page and the tip card show it: loaded once, judged on
// the spot (a wrong pick never reaches the service and may be followed by another at once), a right
// pick stored through the service with further taps ignored until it is, then the tip. Once the day's
// question is answered no tap counts. Results that arrive after the view went change nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/progression/feature_challenge_service.h"
#include "engine/observable.h"

namespace vokra {

class DailyChallengeState : public std::enable_shared_from_this<DailyChallengeState> {
 public:
  struct Deps {
    FeatureChallengeService& service;
    std::function<void(const std::string&)> toastSuccess;
    std::function<void(const std::string&)> toastInfo;
  };

  // Reads whether today is answered and today's question; `onAnswered` runs after a right answer of
  // this holder was stored and its toast shown.
  static std::shared_ptr<DailyChallengeState> create(Deps deps, std::function<void()> onAnswered = {});

  const FeatureChallenge& challenge() const { return *_challenge; }
  bool answered() const { return _answered; }
  bool submitting() const { return _submitting; }
  std::optional<int> selected() const { return _selected; }
  std::optional<int> wrong() const { return _wrong; }
  const std::optional<ChallengeResult>& result() const { return _result; }
  // The tip is shown: answered with a result.
  bool showsTip() const { return _answered && _result.has_value(); }

  // A tap on option `index`; starts the storing of a right pick and returns.
  void tap(int index);
  // The view is gone: a pending answer still completes in the service but changes nothing here.
  void viewGone() { _shown = false; }

  static std::string successText(std::int64_t fruits);
  static constexpr const char* kWrongText = "不对哦，再试一次～答案就在其中";

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  DailyChallengeState(Deps deps, std::function<void()> onAnswered);
  static Task<void> submit(std::shared_ptr<DailyChallengeState> self, int index);

  Deps _deps;
  std::function<void()> _onAnswered;
  const FeatureChallenge* _challenge = nullptr;
  bool _answered = false;
  bool _submitting = false;
  bool _shown = true;
  std::optional<int> _selected;
  std::optional<int> _wrong;
  std::optional<ChallengeResult> _result;
  engine::Signal<> _changed;
};

}  // namespace vokra
