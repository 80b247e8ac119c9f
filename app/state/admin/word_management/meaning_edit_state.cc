/*
 * Turns a word's meanings into editable rows and sends the edited list back as one update. Rows
 * copied from the word carry an id and the book they belong to, while rows added later carry a
 * target book instead, and both the cell text and the save tell the two kinds apart by the id
 * alone. Edits stay in the rows until save trims, filters and checks them. The coroutines hold a
 * shared pointer to the state, so it outlives their waits, and they look at the open flag before
 * touching what the dialog shows.
 */
#include "app/state/admin/word_management/meaning_edit_state.h"

#include <exception>

#include "app/api/api.h"
#include "app/api/endpoints/admin_endpoints.h"
#include "app/db/ext/catalogue.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

// Uses new because the constructor is private and make_shared cannot reach it; the shared pointer
// is what makes shared_from_this work in the coroutines.
std::shared_ptr<MeaningEditState> MeaningEditState::create(Deps deps, WordVo word, std::function<Task<void>()> onSaved) {
  return std::shared_ptr<MeaningEditState>(new MeaningEditState(std::move(deps), std::move(word), std::move(onSaved)));
}

// A missing part of speech or meaning becomes an empty text, and a meaning without a book leaves
// owningBook unset, which the cell shows as "未标注".
MeaningEditState::MeaningEditState(Deps deps, WordVo word, std::function<Task<void>()> onSaved)
    : _d(std::move(deps)), _word(std::move(word)), _onSaved(std::move(onSaved)) {
  if (_word.meaningItems) {
    for (const auto& item : *_word.meaningItems) {
      MeaningEditRow row;
      row.id = item.id;
      row.ciXing = item.ciXing.value_or("");
      row.meaning = item.meaning.value_or("");
      if (item.dict) row.owningBook = *item.dict;
      _rows.push_back(std::move(row));
    }
  }
}

Task<void> MeaningEditState::loadDictOptions() {
  auto self = shared_from_this();
  if (!_word.id) co_return;
  _loadingOptions = true;
  changed();
  const std::string wordId = *_word.id;
  try {
    auto result = co_await _d.getWordDicts(wordId);
    if (!_open) co_return;
    // The list counts whatever the envelope says.
    _options = result.data ? std::move(*result.data) : std::vector<DictVo>{};
  } catch (...) {
    // A failed load is only logged: the options stay as they were and the loading flag still goes
    // off below.
    _d.logError("加载单词所属词书失败: " + engine::describeError(std::current_exception()), std::current_exception());
  }
  if (!_open) co_return;
  _loadingOptions = false;
  changed();
}

// Reads the options as they are at the moment of the call, so a row added before they arrive gets
// the built-in book, which has the same id "0".
DictVo MeaningEditState::defaultTargetDict() const {
  for (const auto& o : _options)
    if (o.id == "0") return o;
  DictVo common;
  common.id = "0";
  common.name = "通用词典";
  return common;
}

void MeaningEditState::addRow() {
  MeaningEditRow row;
  row.targetBook = defaultTargetDict();
  _rows.push_back(std::move(row));
  changed();
}

// An index past the end is ignored. Later rows move down by one, so indexes held by a caller are
// stale after this.
void MeaningEditState::removeRow(std::size_t index) {
  if (index >= _rows.size()) return;
  _rows.erase(_rows.begin() + static_cast<std::ptrdiff_t>(index));
  changed();
}

// Stores the raw text without telling listeners; trimming waits until save.
void MeaningEditState::setCiXing(std::size_t index, std::string text) {
  if (index < _rows.size()) _rows[index].ciXing = std::move(text);
}

void MeaningEditState::setMeaning(std::size_t index, std::string text) {
  if (index < _rows.size()) _rows[index].meaning = std::move(text);
}

void MeaningEditState::setTarget(std::size_t index, DictVo book) {
  if (!_open || index >= _rows.size()) return;
  _rows[index].targetBook = std::move(book);
  changed();
}

std::string MeaningEditState::dictCellText(const MeaningEditRow& row) {
  const auto& book = row.id ? row.owningBook : row.targetBook;
  const std::string name = book && book->name ? dictShortName(*book->name) : std::string("未标注");
  return std::string(row.id ? "归属" : "目标词书") + " · " + name;
}

std::vector<DictVo> MeaningEditState::filterDictOptions(const std::vector<DictVo>& options, const std::string& text) {
  const std::string q = text::toLower(text::trim(text));
  if (q.empty()) return options;
  std::vector<DictVo> out;
  // The match may be anywhere in the name. An option without a name counts as empty text and so
  // never matches a query that is not blank.
  for (const auto& o : options)
    if (text::toLower(o.name.value_or("")).find(q) != std::string::npos) out.push_back(o);
  return out;
}

std::string MeaningEditState::pickerName(const DictVo& book) { return dictShortName(book.name.value_or(book.id)); }

// All checks run before the saving flag goes on, so a rejected list needs nothing undone.
Task<void> MeaningEditState::save() {
  auto self = shared_from_this();
  if (_saving) co_return;
  std::vector<MeaningItemVo> items;
  for (const auto& row : _rows) {
    MeaningItemVo item;
    item.id = row.id;
    item.ciXing = text::trim(row.ciXing);
    item.meaning = text::trim(row.meaning);
    // A row is dropped only when both texts are blank; one filled text is enough to keep it.
    if (item.ciXing->empty() && item.meaning->empty()) continue;
    // Only an added row sends a book; a row with an id goes out without one.
    if (!row.id && row.targetBook) item.dict = std::make_shared<DictVo>(*row.targetBook);
    items.push_back(std::move(item));
  }
  if (items.empty()) {
    _d.toastError("至少保留一条释义");
    co_return;
  }
  for (const auto& item : items) {
    // Counts UTF-16 units after trimming: "名词" is 2 although it takes 6 bytes in UTF-8. Exactly 20
    // passes, 21 is refused.
    const std::size_t n = text::toUtf16(*item.ciXing).size();
    if (n > kCiXingLimit) {
      _d.toastError("词性最多 " + std::to_string(kCiXingLimit) + " 个字符，当前 " + std::to_string(n) + " 个：" +
                    *item.ciXing);
      co_return;
    }
  }
  _saving = true;
  changed();
  WordVo body;
  body.id = _word.id;
  body.spell = _word.spell;
  body.meaningItems = std::move(items);
  std::exception_ptr failure;
  try {
    auto result = co_await _d.updateWord(body);
    if (result.success) {
      _d.toastSuccess("释义已保存，AI 正在自动生成例句与发音");
      // The editor is asked to close before the callback is awaited, so it does not stay up for
      // the callback's whole run.
      if (_close) _close();
      if (_onSaved) co_await _onSaved();
    } else {
      _d.toastError(result.msg.value_or("保存失败"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) _d.toastError("保存异常: " + engine::describeError(failure));
  // Once the dialog is gone the saving flag stays on, and a further save returns at once.
  if (!_open) co_return;
  _saving = false;
  changed();
}

}  // namespace vokra
