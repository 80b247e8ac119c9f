/*
 * Produces a shared PDF of the whole sorted list and an AI story about the loaded rows. The PDF
 * run goes from the choice sheet through fetching, writing and dismissing the overlay to the share
 * hand-off; the story run looks for a kept story first and asks the server only without one. Both
 * work through the function slots of WordListExportDeps, and installExportDefaults has to fill
 * these beforehand, because apart from the two that open the sheet and the story page they are
 * called unchecked. Failures in writing, sharing or the story request are caught here and become a
 * toast or a log line.
 */
#include "app/state/word_list/word_list_exports.h"

#include <chrono>

#include "app/api/api.h"
#include "app/services/audio/study_audio.h"
#include "app/services/error_handler.h"
#include "app/services/loading_service.h"
#include "app/services/platform/share_util.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/completion.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// Pause between dismissing the overlay and handing the file over.
constexpr std::chrono::milliseconds kShareDelay{250};
constexpr const char* kNoRowsToExport = "当前词表中没有任何单词";

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold on to the
// reference.
const std::vector<PdfExportModeOption>& pdfExportModeOptions() {
  static const std::vector<PdfExportModeOption> options{
      {PdfExportMode::classic, "中英对照表 (常规复习清单)"},
      {PdfExportMode::spellDictation, "拼写默写本 (遮挡英文，保留中文和横线)"},
      {PdfExportMode::meaningDictation, "释义记忆本 (遮挡中文，保留英文和横线)"},
  };
  return options;
}

PdfExportWord pdfExportWordOf(const WordVo& word) {
  return {.spell = word.spell,
          .phonetics = wordPronounceWithAccent(word.americaPronounce, word.pronounce, word.britishPronounce).phonetic,
          .meanings = getMeaningStr(word)};
}

std::string exportFailureText(const std::string& error) {
  std::string text = error;
  static constexpr std::string_view kPrefix = "Exception: ";
  // Searches from the start after each removal, so repeats go too: "Exception: Exception: disk
  // full" becomes "导出失败: disk full". Each pass takes 11 characters away, so the loop ends.
  for (std::size_t at; (at = text.find(kPrefix)) != std::string::npos;) text.erase(at, kPrefix.size());
  return "导出失败: " + text;
}

// Fills empty slots only, so a service installed earlier stays. showExportSheet and showAiStory
// get no default here, and their callers test for them.
void installExportDefaults(WordListExportDeps& deps) {
  // The return type is spelled out because a deduced one would drop the reference and ask for a
  // copy of the service.
  if (!deps.loading) deps.loading = []() -> LoadingService& { return Api::loadingService(); };
  if (!deps.writePdf) deps.writePdf = &PdfExporter::generatePdfFile;
  if (!deps.shareFiles)
    deps.shareFiles = [](std::vector<std::string> files, std::string subject) -> Task<void> {
      co_await ShareUtil::shareXFiles(std::move(files), ShareAnchor{}, std::move(subject));
    };
  if (!deps.generateAiShortStory)
    deps.generateAiShortStory = [](std::vector<std::string> spellings, std::string userId) -> Task<Result<AiStoryVo>> {
      // The client stays alive for the call even when a profile switch drops the cached one.
      auto client = Api::client();
      // Awaited here, not passed on as a task, so that the client and both arguments stay in this
      // frame until the answer has come.
      co_return co_await AiEndpoints(*client).generateAiShortStory(spellings, userId);
    };
  if (!deps.playAiStoryEnSound)
    deps.playAiStoryEnSound = [](std::string hash) -> Task<void> {
      co_await StudyAudio::instance().playback.playAiStoryEnSound(std::move(hash));
    };
  if (!deps.playAiStoryCnSound)
    deps.playAiStoryCnSound = [](std::string hash) -> Task<void> {
      co_await StudyAudio::instance().playback.playAiStoryCnSound(std::move(hash));
    };
}

// ---- the PDF export

void WordListExports::showExportPdfBottomSheet() {
  if (!_page._deps.exports.showExportSheet) return;
  // The sheet may stay open longer than the page lives, so its start action holds the page weakly.
  _page._deps.exports.showExportSheet([weak = _page.weak_from_this()](PdfExportChoices choices) {
    auto self = weak.lock();
    // Two cases end here: the page is gone, or it is still held somewhere but already disposed.
    if (!self || self->_disposed) return;
    engine::detach(self->handleExportPdf(choices));
  });
}

PdfExportRequest WordListExports::exportRequest(const std::vector<WordRow>& rows, PdfExportChoices choices,
                                                const std::string& title) {
  // Called inside the try block of handleExportPdf, so an empty list takes the same way out as a
  // failed write: log, toast, overlay dismissed.
  if (rows.empty()) throw std::runtime_error(kNoRowsToExport);
  PdfExportRequest request{.mode = choices.mode,
                           .includePhonetics = choices.includePhonetics,
                           .twoColumns = choices.twoColumns,
                           .title = title,
                           .words = {},
                           .directory = {}};
  request.words.reserve(rows.size());
  for (const auto& row : rows) request.words.push_back(pdfExportWordOf(*row->word));
  return request;
}

Task<void> WordListExports::handleExportPdf(PdfExportChoices choices) {
  auto keep = _page.shared_from_this();
  // Copied before the first wait, as it is needed again for the share subject at the end. Without
  // page arguments the title is empty.
  const std::string title = _page.args ? _page.args->appBarTitle : std::string();
  auto& exports = _page._deps.exports;
  LoadingService& loading = exports.loading();
  // An empty `file` after the try block means that nothing was written; this decides below whether
  // there is anything to share.
  std::optional<std::string> file;
  std::optional<std::string> failure;
  try {
    co_await loading.show("正在获取词表单词...");
    // The page can be closed while the overlay comes up or the rows are fetched. The overlay is
    // not the page's own, so each early return has to dismiss it.
    if (_page._disposed || !_page._controller) {
      co_await loading.dismiss();
      co_return;
    }
    // Fetches the whole list in its sorted order, not just the window of rows the page has loaded.
    const std::vector<WordRow> rows = co_await _page._controller->getAllSortedWords();
    if (_page._disposed) {
      co_await loading.dismiss();
      co_return;
    }
    // The writer reports its steps on the main loop; the overlay shows each.
    file = co_await exports.writePdf(exportRequest(rows, choices, title), [&loading](const std::string& step) {
      // Detached because the writer's progress callback is a plain function and cannot wait for
      // the overlay.
      engine::detach(loading.show(step));
    });
  } catch (...) {
    // A coroutine may not wait inside a catch block, so only the message is kept here; the toast
    // and the dismissal follow outside.
    const auto error = std::current_exception();
    appLogger().e("导出 PDF 失败", error);
    failure = ErrorHandler::userMessageOf(error);
  }
  if (failure) ToastUtil::error(exportFailureText(*failure));
  // Reached after success and failure alike, so the overlay does not outlast the run.
  co_await loading.dismiss();
  if (!file) co_return;
  co_await delayOn(*_page._deps.scheduler, kShareDelay);
  try {
    co_await exports.shareFiles({*file}, title + " - 导出词表");
  } catch (...) {
    // The file exists by now, so a failed hand-off gives a warning with its path and no export
    // error for the learner.
    appLogger().w("分享 PDF 失败: " + *file, std::current_exception());
  }
}

// ---- the AI short story

std::optional<AiStoryVo> WordListExports::aiStory() const {
  // A page without a controller and a controller without a kept story look the same to the caller:
  // no story.
  if (!_page._controller) return std::nullopt;
  return _page._controller->aiStory();
}

void WordListExports::_setAiStory(std::optional<AiStoryVo> story) {
  if (_page._controller) _page._controller->setAiStory(std::move(story));
}

Task<void> WordListExports::generateAiStory() {
  auto keep = _page.shared_from_this();
  // A copy of the list, so a reload during the request cannot change the rows being read.
  const std::vector<WordRow> rows = _page.words();
  if (rows.empty()) {
    ToastUtil::error("列表中没有单词");
    co_return;
  }
  // A kept story is shown straight away, without another request.
  if (const auto cached = aiStory()) {
    _showAiStoryDialog(*cached);
    co_return;
  }
  auto& exports = _page._deps.exports;
  std::exception_ptr error;
  try {
    std::vector<std::string> spellings;
    spellings.reserve(rows.size());
    for (const auto& row : rows) spellings.push_back(row->word->spell);
    const Result<AiStoryVo> result = co_await LoadingUtils::withApiLoading(
        exports.generateAiShortStory(std::move(spellings), _page._deps.userId().value_or("")),
        "AI 正在为你创作小短文...", exports.loading());
    // An answer that arrives after the page was closed is neither kept nor shown.
    if (_page._disposed) co_return;
    // A success without a story is no story: nothing to keep or show.
    if (result.success && result.data) {
      _setAiStory(*result.data);
      _showAiStoryDialog(*result.data);
    } else {
      // The server's own message is preferred; a missing or empty one gives way to the fixed text.
      ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : "生成 AI 短文失败");
    }
  } catch (...) {
    // Only business failures come back as a Result; what is thrown is kept here and reported below
    // with a different toast.
    error = std::current_exception();
  }
  if (error) {
    appLogger().e("生成 AI 短文失败", error);
    ToastUtil::error("生成异常: " + ErrorHandler::userMessageOf(error));
  }
}

void WordListExports::_showAiStoryDialog(const AiStoryVo& story) {
  auto& exports = _page._deps.exports;
  if (!exports.showAiStory) return;
  // The narration calls take copies of the player function and the story's hash, so the story page
  // can use them without this object.
  exports.showAiStory(AiStoryPageInput{
      .storyContent = story.storyContent,
      .enTtsEnabled = story.enTtsEnabled,
      .cnTtsEnabled = story.cnTtsEnabled,
      .playEnglish = [play = exports.playAiStoryEnSound, hash = story.wordsHash] { return play(hash); },
      .playChinese = [play = exports.playAiStoryCnSound, hash = story.wordsHash] { return play(hash); },
  });
}

}  // namespace vokra
