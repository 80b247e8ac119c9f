/*
 * Turns recognised or typed text into candidate English words, checks them against the local
 * library and adds the chosen ones to a receiving list. A picture goes through acquire and
 * recognizeImage, typed text through extractFromInput, and both meet in extractWordsFromText,
 * which fills the candidates and the unknown ones. Selection is stored as exceptions: a known word
 * counts as chosen unless it was deselected. importWords then takes the chosen words one at a
 * time, dropping handled ones from the candidates. The object must be owned by a shared_ptr,
 * because its longer tasks keep themselves alive through shared_from_this().
 */
#include "app/state/word_list/import_from_scan_state.h"

#include <glib/gstdio.h>

#include <cctype>
#include <stdexcept>

#include "app/db/dao/dict_words_dao.h"
#include "app/util/errors.h"
#include "app/db/db.h"
#include "app/services/advice/advice_images.h"
#include "app/services/error_handler.h"
#include "app/services/platform/ocr_service.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isBlank(const std::string& text) {
  // Read as unsigned char: std::isspace is undefined for negative values, which UTF-8 bytes can be
  // in a plain char.
  for (unsigned char c : text)
    if (!std::isspace(c)) return false;
  return true;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

// ---- the app's services

ImportFromScanDeps ImportFromScanDeps::app() {
  ImportFromScanDeps d;
  d.takePhoto = []() -> Task<std::optional<ScanImage>> {
    // The co_return after the throw is never reached, but it makes this lambda a coroutine, so the
    // error arrives through the awaited task; acquire logs it and shows its camera message.
    throw std::runtime_error("此设备没有可用的相机");
    co_return std::nullopt;
  };
  d.pickImage = []() -> Task<std::optional<ScanImage>> {
    auto files = co_await pickImageFiles(1);
    if (files.empty()) co_return std::nullopt;
    // The file selector hands over the learner's own file, never a copy.
    co_return ScanImage{.path = files.front().path, .temporary = false};
  };
  d.recognizeText = [](std::string path) { return OcrService::recognizeText(std::move(path)); };
  d.findWord = [](std::string spell) -> Task<std::optional<std::string>> {
    auto found = co_await WordBo::instance().searchWordLocalOnly(std::move(spell));
    if (found.word) co_return found.word->id;
    co_return std::nullopt;
  };
  d.bookHasWord = [](std::string dictId, std::string wordId) -> Task<bool> {
    auto row = co_await MyDatabase::instance()->dao<DictWordsDao>().getById(std::move(dictId), std::move(wordId));
    co_return row.has_value();
  };
  d.removeFile = [](const std::string& path) { g_remove(path.c_str()); };
  return d;
}

// ---- the state

ImportFromScanState::ImportFromScanState(std::shared_ptr<WordModifier> modifier, std::optional<std::string> targetDictId,
                                         ImportFromScanDeps deps, std::function<void(bool)> close)
    : _modifier(std::move(modifier)), _targetDictId(std::move(targetDictId)), _deps(std::move(deps)),
      _close(std::move(close)) {}

// Scans bytes for runs of ASCII letters, at least three long, and lower-cases them. Any other byte
// ends a run, including every byte of a Chinese or accented character: "It's an Apple-pie" gives
// "apple" and "pie", while "It", "s" and "an" are too short.
std::vector<std::string> ImportFromScanState::extractCandidates(const std::string& text) {
  OrderedWords found;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isAsciiLetter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isAsciiLetter(text[end])) ++end;
    if (end - i > 2) {
      std::string run = text.substr(i, end - i);
      for (char& c : run) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      found.insert(run);
    }
    // Continues at the byte that ended the run, whether or not the run was kept.
    i = end;
  }
  return found.items();
}

// The order of the tests decides: recognition hides everything else, and manual input wins over
// existing candidates. Leaving manual input therefore shows the result if there are candidates,
// else the entry.
ImportFromScanState::View ImportFromScanState::view() const {
  if (_isRecognizing) return View::recognizing;
  if (!_words.empty() && !_isManualInput) return View::result;
  if (_isManualInput) return View::manualInput;
  return View::entry;
}

std::vector<std::string> ImportFromScanState::validWords() const {
  std::vector<std::string> out;
  for (const auto& w : _words.items())
    if (!_invalidWords.contains(w)) out.push_back(w);
  return out;
}

std::vector<std::string> ImportFromScanState::selectedValidWords() const {
  std::vector<std::string> out;
  for (const auto& w : _words.items())
    if (!_invalidWords.contains(w) && !_deselectedWords.contains(w)) out.push_back(w);
  return out;
}

// Unknown words count on neither side: with 5 candidates, 1 unknown and 1 other deselected, the
// label reads 3/4.
std::string ImportFromScanState::importableLabel() const {
  return "可导入 " + std::to_string(selectedValidWords().size()) + "/" + std::to_string(validWords().size());
}

std::string ImportFromScanState::importButtonLabel() const {
  if (_isImporting) return "正在导入...";
  return "导入选中的 " + std::to_string(selectedValidWords().size()) + " 个单词";
}

// ---- getting text

Task<void> ImportFromScanState::scanFromCamera() { return acquire(true); }
Task<void> ImportFromScanState::pickFromGallery() { return acquire(false); }

Task<void> ImportFromScanState::acquire(bool camera) {
  auto keep = shared_from_this();
  std::optional<ScanImage> image;
  std::exception_ptr failure;
  try {
    image = co_await (camera ? _deps.takePhoto() : _deps.pickImage());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    appLogger().e(camera ? "拍照失败" : "选图失败", failure);
    ToastUtil::error(camera ? "拍照失败，请检查相关权限" : "选图失败，请检查相关权限");
    co_return;
  }
  // No image and no exception means nothing was picked, so it ends without a message.
  if (!image) co_return;
  co_await recognizeImage(std::move(*image));
}

Task<void> ImportFromScanState::recognizeImage(ScanImage image) {
  auto keep = shared_from_this();
  _isRecognizing = true;
  notify();
  std::exception_ptr failure;
  try {
    const std::string text = co_await _deps.recognizeText(image.path);
    if (isBlank(text)) {
      ToastUtil::info("未识别到任何文字，请重试");
    } else {
      co_await extractWordsFromText(text);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Also receives a library lookup failure, which extractWordsFromText rethrows; both show the
  // same message.
  if (failure) {
    appLogger().e("文字识别失败", failure);
    ToastUtil::error("文字识别失败，请重试");
  }
  // Runs after success and failure alike, and only once the text has been read, since recognition
  // needs the file. A failed removal is logged and does not change the result.
  if (image.temporary && _deps.removeFile) {
    try {
      _deps.removeFile(image.path);
    } catch (...) {
      logDropped("a scanned image's temporary file that cannot be removed is left for the system to clear");
    }
  }
  // Needed for blank text and for a failed recognition; a finished extraction has already reset
  // the flag, so no second redraw follows.
  if (_shown && _isRecognizing) {
    _isRecognizing = false;
    notify();
  }
}

Task<void> ImportFromScanState::extractWordsFromText(std::string text) {
  auto keep = shared_from_this();
  _isRecognizing = true;
  // Earlier verdicts and deselections are dropped because all candidates, old ones included, are
  // looked up again below; afterwards every known word is selected.
  _invalidWords.clear();
  _deselectedWords.clear();
  notify();
  OrderedWords merged;
  // New words go in ahead of the earlier candidates.
  for (auto& w : extractCandidates(text)) merged.insert(w);
  const std::size_t before = _words.size();
  for (const auto& w : _words.items()) merged.insert(w);
  OrderedWords invalid;
  std::exception_ptr failure;
  try {
    for (const auto& w : merged.items())
      if (!co_await _deps.findWord(w)) invalid.insert(w);
  } catch (...) {
    failure = std::current_exception();
  }
  // Once the screen is gone the results are discarded, and a lookup failure ends here without
  // being rethrown.
  if (!_shown) co_return;
  if (failure) {
    // The earlier candidates stay; every one is counted known until the next extraction.
    _isRecognizing = false;
    notify();
    std::rethrow_exception(failure);
  }
  // Replaced only after every lookup has succeeded, so candidates and unknown words always come
  // from the same pass.
  _words = merged;
  _invalidWords = invalid;
  _isRecognizing = false;
  _isManualInput = false;
  notify();
  // The added count is the growth of the list: 3 words before and 5 after report 2.
  if (merged.empty())
    ToastUtil::info("没有识别到有效的英文单词");
  else if (before > 0 && merged.size() > before)
    ToastUtil::info("新增 " + std::to_string(merged.size() - before) + " 个单词");
}

Task<void> ImportFromScanState::extractFromInput() {
  if (isBlank(_inputText)) {
    ToastUtil::info("请先输入文本");
    co_return;
  }
  // A lookup failure is not caught here and passes to whoever awaits this task.
  co_await extractWordsFromText(_inputText);
}

void ImportFromScanState::paste(const std::optional<std::string>& clipboard) {
  if (!clipboard || clipboard->empty()) {
    ToastUtil::info("剪贴板为空");
    return;
  }
  _inputText += *clipboard;
  notify();
}

void ImportFromScanState::openManualInput() {
  _isManualInput = true;
  notify();
}

void ImportFromScanState::backToScan() {
  _isManualInput = false;
  notify();
}

// ---- the chips

void ImportFromScanState::toggleWordSelection(const std::string& w) {
  // Ignoring words that are not candidates keeps stray entries out of the exceptions, whose
  // emptiness toggleAll relies on.
  if (!_words.contains(w)) return;
  if (_deselectedWords.contains(w))
    _deselectedWords.erase(w);
  else
    _deselectedWords.insert(w);
  notify();
}

void ImportFromScanState::removeWord(const std::string& w) {
  // The word must leave all three collections: a leftover unknown word would still be counted in
  // the import summary and keep the screen from closing.
  _words.erase(w);
  _invalidWords.erase(w);
  _deselectedWords.erase(w);
  notify();
}

// With any word deselected this selects everything; only a full selection is cleared. With 4 known
// words and 1 deselected, the first call selects all 4 and the second deselects all 4.
void ImportFromScanState::toggleAll() {
  if (_deselectedWords.empty()) {
    for (const auto& w : validWords()) _deselectedWords.insert(w);
  } else {
    _deselectedWords.clear();
  }
  notify();
}

void ImportFromScanState::clearAll() {
  // Refused during an import, which is still removing words from these collections.
  // `_importedCount` is left alone, so leave() still reports earlier imports.
  if (_isImporting) return;
  _words.clear();
  _invalidWords.clear();
  _deselectedWords.clear();
  _inputText.clear();
  notify();
}

Task<void> ImportFromScanState::continueScan() {
  auto keep = shared_from_this();
  if (_isImporting) co_return;
  co_await scanFromCamera();
}

// ---- the import

Task<void> ImportFromScanState::importWords() {
  auto keep = shared_from_this();
  // A copy taken up front, because the loop erases from `_words` as it goes.
  const std::vector<std::string> selection = selectedValidWords();
  if (selection.empty()) {
    ToastUtil::info("没有可导入的单词");
    co_return;
  }
  _isImporting = true;
  _processedCount = 0;
  _totalCount = static_cast<int>(selection.size());
  notify();
  std::exception_ptr failure;
  try {
    const std::optional<std::string> target = _targetDictId;
    int success = 0, existing = 0;
    for (const auto& w : selection) {
      // Checked before each word: leaving the screen stops the run through the catch below, while
      // words added so far stay in the list.
      if (!_shown) throw std::runtime_error("页面已关闭，未处理的单词没有导入");
      const auto wordId = co_await _deps.findWord(w);
      // A word the library no longer finds stays among the candidates and is not counted as
      // processed.
      if (!wordId) continue;
      // Without a target book this check is skipped and addWord alone decides.
      if (target && co_await _deps.bookHasWord(*target, *wordId)) {
        ++existing;
      } else if (co_await _modifier->addWord(*wordId)) {
        // `_importedCount` adds up over all runs and feeds the close result; `success` covers this
        // run only.
        ++_importedCount;
        ++success;
      }
      _words.erase(w);
      _deselectedWords.erase(w);
      ++_processedCount;
      if (_shown) notify();
    }
    std::string summary = "本次处理完成：\n• 成功导入: " + std::to_string(success) + " 个";
    if (existing > 0) summary += "\n• 已在词书中: " + std::to_string(existing) + " 个";
    if (!_invalidWords.empty())
      summary += "\n• 无法识别: " + std::to_string(_invalidWords.size()) + " 个（不在嘟嘟词典中）";
    // `_words` also holds the unknown words, so the remainder is shown only when there are none.
    // With 6 known words, 1 deselected, 4 added and 1 already in the book, it reports 1 left and
    // the screen stays open.
    if (!_words.empty() && _invalidWords.empty())
      summary += "\n• 剩余未处理: " + std::to_string(_words.size()) + " 个";
    ToastUtil::info(trimmed(summary), std::nullopt);
    if (_words.empty() && _invalidWords.empty() && _shown) {
      // Reset before closing, so the block at the end neither changes nor redraws the state after
      // `_close` has run.
      _isImporting = false;
      if (_close) _close(_importedCount > 0);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    appLogger().e("扫描导入失败", failure);
    ToastUtil::error("导入失败：" + ErrorHandler::userMessageOf(failure));
  }
  if (_shown && _isImporting) {
    _isImporting = false;
    notify();
  }
}

void ImportFromScanState::leave() {
  if (_close) _close(_importedCount > 0);
}

}  // namespace vokra
