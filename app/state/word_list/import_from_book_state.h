#pragma once
// "从词书导入" without its widgets: the learner picks a book, which is downloaded first when the
// device holds none of its words, ticks among its words (those already in the list's book marked and
// left unticked) and imports them into the list's book in batches, all in one transaction: the run
// commits every word or none. The batches are sized to a slice of a frame and a frame is drawn between
// them, so that the busy spinner keeps turning and the count of words done shows.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/db/tables/words.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/ordered_words.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct ImportFromBookDeps {
  // The books offered, in table order: the system's, the shared ones and the learner's own.
  std::function<Task<std::vector<Dict>>()> loadDicts;
  // The ids of the words the book holds.
  std::function<Task<std::vector<std::string>>(std::string dictId)> bookWordIds;
  std::function<Task<bool>(std::string dictId)> hasDictWords;
  // `count` words of the book from position `from`, in book order.
  std::function<Task<std::vector<DictWordVo>>(std::string dictId, int from, int count)> loadWords;
  // Downloads and imports the book, reporting 0 to 1; throws on failure.
  std::function<Task<bool>(DictVo book, std::function<void(double)> onProgress)> downloadDict;
  std::function<void(std::string details, std::string kind, std::string scene)> reportFailure;
  // Runs `work` in one transaction of the database the list writes to, with the sync held until it
  // ends; none runs the work as it is.
  std::function<Task<void>(std::function<Task<void>()> work)> inOneTransaction;
  // Adds the words, in order, to the book behind the list; answers how many went in (a word the book
  // holds already does not). Throws on failure.
  std::function<Task<std::int64_t>(std::shared_ptr<WordModifier> list, std::vector<std::string> wordIds)> addWords;

  // The app's database, word domain, book download and client failure report.
  static ImportFromBookDeps app();
};

class ImportFromBookState : public std::enable_shared_from_this<ImportFromBookState> {
 public:
  static constexpr const char* kTitle = "从词书导入";
  static constexpr int kMaxWords = 10000;
  static constexpr const char* kDownloadScene = "从词书导入-下载失败";
  // The work of one import slice before a frame is drawn, and the bounds of its batch of words: a
  // batch costs a read of the list's book besides its words, so it is never made small.
  static constexpr std::chrono::milliseconds kSliceBudget{25};
  static constexpr std::size_t kMinBatch = 200, kMaxBatch = 2000;
  // The book's words are read this many at a time, with a frame drawn between reads.
  static constexpr int kWordPage = 1000;

  // `targetDictId` is the list's own book when the list is a book. `close` leaves the screen with
  // true after an import, none otherwise.
  ImportFromBookState(std::shared_ptr<WordModifier> modifier, std::optional<std::string> targetDictId,
                      ImportFromBookDeps deps, std::function<void(std::optional<bool>)> close);

  // "下载中... x%", "解析中... y.y%" (0.2 to 0.25) or "导入中... x%".
  static std::string downloadProgressText(double p);
  // The books whose lower-cased name holds the trimmed, lower-cased query; all for a blank one.
  static std::vector<Dict> filterDicts(const std::vector<Dict>& dicts, const std::string& query);

  // Loads the target's word ids and the books side by side; the picker is asked for once books came.
  Task<void> start();
  Task<void> loadTargetWordIds();
  Task<void> loadDicts();
  // A later choice wins over one still loading or downloading.
  Task<void> loadWords(Dict book);
  void toggleWord(const std::string& wordId);
  void toggleAll();  // "全选" / "全不选"
  Task<void> importSelected();
  void cancel();  // "取消", the back arrow and the system back action; nothing while importing
  void dispose() { _shown = false; }
  bool isShown() const { return _shown; }

  const std::vector<Dict>& dicts() const { return _dicts; }
  const std::optional<Dict>& selectedDict() const { return _selectedDict; }
  const std::vector<DictWordVo>& words() const { return _words; }
  // One more whenever `words()` is replaced.
  std::uint64_t wordsVersion() const { return _wordsVersion; }
  bool isSelected(const std::string& wordId) const { return _selectedWordIds.contains(wordId); }
  bool isInTarget(const std::string& wordId) const { return _targetWordIds.contains(wordId); }
  std::size_t selectedCount() const { return _selectedWordIds.size(); }
  bool isLoadingDicts() const { return _isLoadingDicts; }
  bool isLoadingWords() const { return _isLoadingWords; }
  bool isDownloading() const { return _isDownloading; }
  double downloadProgress() const { return _downloadProgress; }
  bool isImporting() const { return _importing; }
  // Of the words an import run sends: how many were handed to the book so far, and all.
  std::size_t importDone() const { return _importDone; }
  std::size_t importTotal() const { return _importTotal; }
  // "已导入 n / N".
  std::string importProgressText() const;
  std::string toggleAllLabel() const;
  std::string importButtonLabel() const { return "导入选中 (" + std::to_string(_selectedWordIds.size()) + ")"; }

  // Set by the view: the picker sheet, and the busy dialog over an import run.
  std::function<void()> showPicker;
  std::function<void()> openBusy, closeBusy;
  // Set by the view: completes once the window has drawn a frame. Without it an import runs in one go
  // and the book's words are read in one go.
  std::function<Task<void>()> nextFrame;

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Task<void> downloadDict(Dict book, int generation);
  // Hands the ids to the book in batches, counting the words added.
  Task<void> addAll(std::vector<std::string> ids, std::int64_t* count);
  bool current(int generation) const { return _shown && generation == _generation; }
  void notify() { _changed.emit(); }

  std::shared_ptr<WordModifier> _modifier;
  std::optional<std::string> _targetDictId;
  ImportFromBookDeps _deps;
  std::function<void(std::optional<bool>)> _close;
  std::vector<Dict> _dicts;
  std::optional<Dict> _selectedDict;
  std::vector<DictWordVo> _words;
  OrderedWords _selectedWordIds, _targetWordIds;
  bool _isLoadingDicts = false, _isLoadingWords = false, _isDownloading = false;
  double _downloadProgress = 0;
  std::uint64_t _wordsVersion = 0;
  bool _importing = false;
  std::size_t _importDone = 0, _importTotal = 0;
  int _generation = 0;  // one more for every chosen book
  bool _shown = true;
  engine::Signal<> _changed;
};

}  // namespace vokra
