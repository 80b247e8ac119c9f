/*
 * Turns a list kind into the object that says how full a row's bar is. progressProviderFor reads
 * the measure and the maximum from the source table once; MeasuredProgress then answers from those
 * two values and the row's source item alone.
 */
#include "app/services/word_list_providers/word_progress_provider.h"

#include "app/api/vo/learning_vo.h"

namespace vokra {

namespace word_progress_detail {

class MeasuredProgress final : public WordProgressProvider {
 public:
  MeasuredProgress(WordProgressMeasure measure, double max) : _measure(measure), _max(max) {}

  double getWordProgress(const std::any& sourceItem) const override {
    switch (_measure) {
      case WordProgressMeasure::full:
        return _max;
      case WordProgressMeasure::zero:
        return 0;
      case WordProgressMeasure::stability:
        // The pointer form of any_cast gives null for an item of another type instead of throwing,
        // so such a row ends at the 0 below.
        if (const auto* learning = std::any_cast<LearningWordVo>(&sourceItem))
          return learning->stability.value_or(0);
        return 0;
    }
    return 0;
  }
  double getWordProgressMax() const override { return _max; }

 private:
  WordProgressMeasure _measure;
  double _max;
};

}  // namespace word_progress_detail

std::shared_ptr<WordProgressProvider> progressProviderFor(WordListSourceKind kind) {
  const auto& traits = traitsOf(kind);
  return std::make_shared<word_progress_detail::MeasuredProgress>(traits.progress, traits.progressMax);
}

}  // namespace vokra
