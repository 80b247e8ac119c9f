#pragma once
// What the study session hands to "/word_list" for the batch summary at a batch's "List" step: the
// list's title and options, the batch whose words, progress and bookmark it shows, and the compact
// continue button that completes the step and opens the next session.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vokra {

struct GroupSummaryArgs {
  std::string appBarTitle = "本组小结";
  bool showDelBtn = false;
  bool showWordProgress = true;
  std::string wordProgressLabel = "掌握度";
  // The bookmark of the batch list: the learning word's batch, and its learning order - 1 (0 without one).
  std::optional<std::int64_t> bookMarkBatchId;
  std::int64_t bookMarkPosition = 0;
  bool showImportMenu = false;
  bool showEditAction = false;
  bool showAiStory = true;

  struct ContinueButton {
    std::string label = "下一组";
    std::string identifier = "e2e_study_next_group";
    bool enabled = true;
    bool compact = true;
    std::function<void()> onPressed;
  } continueButton;
};

}  // namespace vokra
