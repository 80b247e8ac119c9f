#pragma once
// "扫描导入" without its widgets: English text from a photo, a picked image or the learner's own
// typing becomes candidate words, each looked up in the local dictionary; the ticked, known ones go
// one by one into the list's book through its WordModifier. The view follows from the state alone.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/ordered_words.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// An image to read text from. `temporary` when the camera or the picker made the file for this
// attempt; a file the learner picked in place is theirs and is kept.
struct ScanImage {
  std::string path;
  bool temporary = false;
};

struct ImportFromScanDeps {
  // None when the learner cancelled; throws when there is no camera or picker to ask.
  std::function<Task<std::optional<ScanImage>>()> takePhoto;
  std::function<Task<std::optional<ScanImage>>()> pickImage;
  std::function<Task<std::string>(std::string imagePath)> recognizeText;
  // The id of the word a local lookup finds for the spelling (variants included); none when none.
  std::function<Task<std::optional<std::string>>(std::string spell)> findWord;
  // Whether the book already holds the word.
  std::function<Task<bool>(std::string dictId, std::string wordId)> bookHasWord;
  std::function<void(const std::string& path)> removeFile;

  // The desktop: no camera, the file selector for images, the "vokra/ocr" channel, the app's words.
  static ImportFromScanDeps app();
};

class ImportFromScanState : public std::enable_shared_from_this<ImportFromScanState> {
 public:
  static constexpr const char* kTitle = "扫描导入";

  // `targetDictId` is the list's own book when the list is a book; `close` leaves the screen with
  // whether any word went in during its life.
  ImportFromScanState(std::shared_ptr<WordModifier> modifier, std::optional<std::string> targetDictId,
                      ImportFromScanDeps deps, std::function<void(bool imported)> close);

  // The maximal runs of ASCII letters, lower-cased, longer than two, first occurrence first.
  static std::vector<std::string> extractCandidates(const std::string& text);

  enum class View { recognizing, result, manualInput, entry };
  View view() const;

  const std::vector<std::string>& words() const { return _words.items(); }
  bool isInvalid(const std::string& w) const { return _invalidWords.contains(w); }
  bool isDeselected(const std::string& w) const { return _deselectedWords.contains(w); }
  std::size_t invalidCount() const { return _invalidWords.size(); }
  bool noneDeselected() const { return _deselectedWords.empty(); }
  std::vector<std::string> validWords() const;
  std::vector<std::string> selectedValidWords() const;
  bool isRecognizing() const { return _isRecognizing; }
  bool isImporting() const { return _isImporting; }
  bool isManualInput() const { return _isManualInput; }
  int importedCount() const { return _importedCount; }
  int processedCount() const { return _processedCount; }
  int totalCount() const { return _totalCount; }

  // The manual input field's text: the view writes what the learner types; paste and "清空重来"
  // change it here and notify.
  const std::string& inputText() const { return _inputText; }
  void setInputText(std::string text) { _inputText = std::move(text); }

  // "可导入 s/v"; "取消全选" or "全选"; "导入选中的 <n> 个单词" or "正在导入...".
  std::string importableLabel() const;
  std::string toggleAllLabel() const { return noneDeselected() ? "取消全选" : "全选"; }
  std::string importButtonLabel() const;
  bool canImport() const { return !_isImporting && !selectedValidWords().empty(); }

  Task<void> scanFromCamera();
  Task<void> pickFromGallery();
  Task<void> recognizeImage(ScanImage image);
  Task<void> extractWordsFromText(std::string text);
  // "提取单词" over the field's text.
  Task<void> extractFromInput();
  // "粘贴": the clipboard's text, none when it holds none.
  void paste(const std::optional<std::string>& clipboard);
  void openManualInput();
  void backToScan();  // "返回扫描"
  void toggleWordSelection(const std::string& w);
  void removeWord(const std::string& w);
  void toggleAll();
  void clearAll();  // "清空重来"
  Task<void> continueScan();  // "继续扫描"
  Task<void> importWords();

  // The back arrow and the system back action.
  void leave();
  // The screen went away: later steps of running work change nothing.
  void dispose() { _shown = false; }
  bool isShown() const { return _shown; }

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Task<void> acquire(bool camera);
  void notify() { _changed.emit(); }

  std::shared_ptr<WordModifier> _modifier;
  std::optional<std::string> _targetDictId;
  ImportFromScanDeps _deps;
  std::function<void(bool)> _close;
  OrderedWords _words, _invalidWords, _deselectedWords;
  bool _isRecognizing = false, _isImporting = false, _isManualInput = false;
  int _importedCount = 0, _processedCount = 0, _totalCount = 0;
  std::string _inputText;
  bool _shown = true;
  engine::Signal<> _changed;
};

}  // namespace vokra
