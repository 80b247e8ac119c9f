#pragma once
// The meaning editor of the word management page: the word's meanings (part of speech and Chinese
// meaning) edited as rows and saved to the app server as the word's complete new list in one request.
// An existing meaning keeps the book it belongs to; a new one goes to a target book picked among the
// books the server lists for the word, "通用词典" (id "0") unless another is chosen. After a successful
// save the editor closes and awaits the page's callback (the system pull and the new search); a failure
// of the request or of the callback shows "保存异常: <error>".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/learning_vo.h"
#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct MeaningEditRow {
  std::optional<std::string> id;  // none for a meaning added here
  std::string ciXing, meaning;
  std::optional<DictVo> owningBook;  // rows loaded from the word
  std::optional<DictVo> targetBook;  // rows without an id
};

class MeaningEditState : public std::enable_shared_from_this<MeaningEditState> {
 public:
  static constexpr std::size_t kCiXingLimit = 20;  // UTF-16 code units

  struct Deps {
    std::function<Task<Result<std::vector<DictVo>>>(std::string wordId)> getWordDicts;
    std::function<Task<Result<std::string>>(WordVo word)> updateWord;
    std::function<void(const std::string&)> toastSuccess, toastError;
    std::function<void(const std::string&, std::exception_ptr)> logError;
  };
  // Rows from the word's meanings, in order.
  static std::shared_ptr<MeaningEditState> create(Deps deps, WordVo word, std::function<Task<void>()> onSaved);

  const WordVo& word() const { return _word; }
  const std::vector<MeaningEditRow>& rows() const { return _rows; }
  const std::vector<DictVo>& options() const { return _options; }
  bool saving() const { return _saving; }
  bool loadingOptions() const { return _loadingOptions; }

  // Marks the options loading at once (so the book cells start disabled), then fetches them; a word
  // without an id loads none.
  Task<void> loadDictOptions();
  // The option with id "0", else the built-in {"0", "通用词典"}.
  DictVo defaultTargetDict() const;
  void addRow();
  void removeRow(std::size_t index);
  void setCiXing(std::size_t index, std::string text);
  void setMeaning(std::size_t index, std::string text);
  void setTarget(std::size_t index, DictVo book);
  // "归属 · <book>" for a row with an id, "目标词书 · <book>" for one without; "未标注" for no name.
  static std::string dictCellText(const MeaningEditRow& row);
  Task<void> save();

  // The picker's list: the options whose lower-cased name holds the trimmed, lower-cased text, in
  // order; all of them for a blank text.
  static std::vector<DictVo> filterDictOptions(const std::vector<DictVo>& options, const std::string& text);
  // What the picker names a book by: the short name of its name, else of its id.
  static std::string pickerName(const DictVo& book);

  // The dialog closes itself on request; once gone, later answers change nothing.
  void onCloseRequest(std::function<void()> fn) { _close = std::move(fn); }
  void dialogGone() { _open = false; }
  bool open() const { return _open; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  MeaningEditState(Deps deps, WordVo word, std::function<Task<void>()> onSaved);
  void changed() { _changed.emit(); }

  Deps _d;
  WordVo _word;
  std::function<Task<void>()> _onSaved;
  std::vector<MeaningEditRow> _rows;
  std::vector<DictVo> _options;
  bool _saving = false;
  bool _loadingOptions = false;
  bool _open = true;
  std::function<void()> _close;
  engine::Signal<> _changed;
};

}  // namespace vokra
