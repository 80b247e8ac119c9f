#pragma once
// What the word-list screen hands out of the app: a printed sheet of the whole list (the PDF export
// sheet's choices and the run that writes and shares the file) and the AI short story of the loaded
// rows (asked of the app server once per loaded window, then kept with the controller). The runs are
// WordListExports'; this header holds their choices and services. Toolkit-free.

#include <functional>
#include <string>
#include <vector>

#include "app/api/endpoints/ai_endpoints.h"
#include "app/api/result.h"
#include "app/services/formats/pdf_exporter.h"
#include "engine/async/task.h"

namespace vokra {

class LoadingService;
struct WordVo;

// One opening of the export sheet; every opening starts at these defaults.
struct PdfExportChoices {
  PdfExportMode mode = PdfExportMode::classic;
  bool includePhonetics = true;
  bool twoColumns = true;
  bool operator==(const PdfExportChoices&) const = default;
};

struct PdfExportModeOption {
  PdfExportMode mode;
  const char* text;
};
// The sheet's modes in the order it offers them.
const std::vector<PdfExportModeOption>& pdfExportModeOptions();

// The printed row of a word: its phonetic in the learner's accent and one merged meaning a line.
PdfExportWord pdfExportWordOf(const WordVo& word);

// "导出失败: " and the error's text without any "Exception: ".
std::string exportFailureText(const std::string& error);

// What opens the story page: the text, the narration flags and the two narrations.
struct AiStoryPageInput {
  std::string storyContent;
  bool enTtsEnabled = false;
  bool cnTtsEnabled = false;
  std::function<Task<void>()> playEnglish, playChinese;
};

struct WordListExportDeps {
  // Default: the API layer's loading overlay.
  std::function<LoadingService&()> loading;
  // Default: PdfExporter into the temporary directory.
  std::function<Task<std::string>(PdfExportRequest, std::function<void(const std::string&)>)> writePdf;
  // Default: ShareUtil; this desktop has no share sheet, so it fails and the failure is logged.
  std::function<Task<void>(std::vector<std::string> files, std::string subject)> shareFiles;
  // Default: the REST client's AI family.
  std::function<Task<Result<AiStoryVo>>(std::vector<std::string> spellings, std::string userId)> generateAiShortStory;
  // Both awaited to the end of playback; default: the process's study audio.
  std::function<Task<void>(std::string wordsHash)> playAiStoryEnSound, playAiStoryCnSound;
  // The sheet over the given start action, and the story page; the screen installs both, without one
  // nothing opens.
  std::function<void(std::function<void(PdfExportChoices)> onStart)> showExportSheet;
  std::function<void(AiStoryPageInput)> showAiStory;
};

// Fills the services left empty with the app's.
void installExportDefaults(WordListExportDeps& deps);

}  // namespace vokra
