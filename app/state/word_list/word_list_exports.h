#pragma once
// The word-list screen's PDF export and AI short story: the export sheet, the export run with its
// loading overlay and share hand-off, and the story request with its cache (kept with the controller,
// so that a new window asks again). One per page, owned by WordListPageState; the choices and services
// are in word_list_export.h.

#include <optional>

#include "app/state/word_list/word_list_page_types.h"

namespace vokra {

class WordListPageState;

class WordListExports {
 public:
  explicit WordListExports(WordListPageState& page) : _page(page) {}
  WordListExports(const WordListExports&) = delete;
  WordListExports& operator=(const WordListExports&) = delete;

  void showExportPdfBottomSheet();
  Task<void> handleExportPdf(PdfExportChoices choices);
  Task<void> generateAiStory();
  std::optional<AiStoryVo> aiStory() const;

 private:
  // Every row in the order in force as the writer's request; throws when there is none.
  static PdfExportRequest exportRequest(const std::vector<WordRow>& rows, PdfExportChoices choices,
                                        const std::string& title);
  void _setAiStory(std::optional<AiStoryVo> story);
  void _showAiStoryDialog(const AiStoryVo& story);

  WordListPageState& _page;
};

}  // namespace vokra
