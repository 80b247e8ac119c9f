/*
 * Maps a settings name to a newly made strategy that the caller owns; the one-argument form
 * supplies the process's collaborators and defers to the other.
 */
#include "app/services/study/distractor/distractor_strategy_factory.h"

#include "app/services/study/distractor/learning_words_distractor_strategy.h"
#include "app/services/study/distractor/shape_similar_distractor_strategy.h"

namespace vokra {

std::unique_ptr<DistractorStrategy> DistractorStrategyFactory::getStrategy(std::string_view name) {
  return getStrategy(name, DistractorCollaborators::app());
}

std::unique_ptr<DistractorStrategy> DistractorStrategyFactory::getStrategy(std::string_view name,
                                                                           DistractorCollaborators collaborators) {
  // The comparison is exact and case-sensitive, so "shapesimilar" gets the learning words
  // strategy, as an empty name does.
  if (name == kShapeSimilar) return std::make_unique<ShapeSimilarDistractorStrategy>(std::move(collaborators));
  return std::make_unique<LearningWordsDistractorStrategy>(std::move(collaborators));
}

}  // namespace vokra
