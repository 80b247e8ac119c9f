/*
 * Holds the logic of the word list, the word dialog and the sentence list as three independent
 * state objects, each with its own copy of the injected calls. Their coroutines hold a shared
 * pointer to their object, await a call, then check whether the view is still there before they
 * store anything and notify listeners. Changes go out through the injected calls, and the word and
 * sentence lists are read again after a successful change instead of being edited in place. The
 * dialog reports a save through the callback it was created with.
 */
#include "app/state/admin/dictionary_management/dict_words_tab_state.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/api/api.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/admin/word_management/sentence_edit_state.h"
#include "app/util/errors.h"
#include "app/util/text.h"

namespace vokra {

namespace {
std::string dictWordsError(std::exception_ptr e) { return engine::describeError(e); }
}  // namespace

// ---- the word list

std::shared_ptr<DictWordsTabState> DictWordsTabState::create(DictWordsDeps deps, std::string dictId) {
  // The constructor is private, so make_shared cannot reach it. The object must be owned by a
  // shared_ptr because its coroutines call shared_from_this.
  return std::shared_ptr<DictWordsTabState>(new DictWordsTabState(std::move(deps), std::move(dictId)));
}

DictWordsTabState::DictWordsTabState(DictWordsDeps deps, std::string dictId)
    : _d(std::move(deps)), _dictId(std::move(dictId)) {}

void DictWordsTabState::setQuery(const std::string& text) {
  // Lower-cased to match filteredWords, which lower-cases only the spelling and expects the query
  // to be lower-cased already.
  _query = text::trim(text::toLower(text));
  changed();
}

std::vector<DictWordVo> DictWordsTabState::filteredWords(const std::vector<DictWordVo>& words, const std::string& query) {
  if (!query.empty()) {
    std::vector<DictWordVo> out;
    for (const auto& w : words)
      if (text::toLower(w.word.spell).find(query) != std::string::npos) out.push_back(w);
    return out;
  }
  std::vector<DictWordVo> sorted = words;
  // Unit 1 seq 9 comes before unit 2 seq 1. The sort is stable, so words with equal unit and seq
  // keep their load order. groupedItems relies on this order to get one run per unit.
  std::stable_sort(sorted.begin(), sorted.end(), [](const DictWordVo& a, const DictWordVo& b) {
    return a.unit != b.unit ? a.unit < b.unit : a.seq < b.seq;
  });
  return sorted;
}

std::vector<DictWordsRow> DictWordsTabState::groupedItems(const std::vector<DictWordVo>& filtered,
                                                          const std::string& query) {
  std::vector<DictWordsRow> rows;
  if (!query.empty()) {
    for (const auto& w : filtered) rows.push_back({std::nullopt, w});
    return rows;
  }
  std::optional<std::int64_t> unit;
  // The header's position is kept as an index, since a pointer or reference into rows could dangle
  // after push_back. Units 0, 1, 1 give word, header, word, word: the header at index 1 first
  // counts 1 word, then is rewritten with 2.
  std::optional<std::size_t> header;
  std::int64_t count = 0;
  for (const auto& w : filtered) {
    if (!unit || *unit != w.unit) {
      // Forgets the previous unit's header, so words of unit 0 do not add to its count.
      header.reset();
      if (w.unit != 0) {
        header = rows.size();
        rows.push_back({std::string(), std::nullopt});
      }
      count = 0;
      unit = w.unit;
    }
    rows.push_back({std::nullopt, w});
    ++count;
    if (header)
      rows[*header].header = "第 " + std::to_string(w.unit) + " 单元 (" + std::to_string(count) + " 个单词)";
  }
  return rows;
}

Task<void> DictWordsTabState::loadWords() {
  auto self = shared_from_this();
  _loading = true;
  changed();
  std::vector<DictWordVo> loaded;
  try {
    auto page = co_await _d.readWords(_dictId);
    loaded = std::move(page.rows);
  } catch (...) {
    // A failed read shows an empty list, not the previous one, and loading still ends below.
    loaded.clear();
  }
  if (!_shown) co_return;
  _words = std::move(loaded);
  _loading = false;
  changed();
}

Task<void> DictWordsTabState::removeWord(DictWordVo word) {
  auto self = shared_from_this();
  // Without a confirm callback nothing is removed.
  if (!_d.confirmRemove || !co_await _d.confirmRemove(word.word.spell)) co_return;
  bool removed = false;
  try {
    auto result = co_await _d.removeWordFromDict(_dictId, word.word.id.value_or(""));
    if (result.success) {
      removed = true;
    } else {
      _d.snack("删除失败: " + result.msg.value_or("未知错误"));
    }
  } catch (...) {
    _d.snack("删除失败: " + dictWordsError(std::current_exception()));
  }
  // The reload runs outside the try, so an exception from it is not reported as a failed removal.
  // Failure messages above appear even when the tab has gone.
  if (!removed || !_shown) co_return;
  co_await loadWords();
  // Checked again because the tab may close while the words are being reloaded.
  if (_shown) _d.snack("单词删除成功");
}

// ---- the word dialog

std::shared_ptr<DictWordEditState> DictWordEditState::create(DictWordsDeps deps, const DictWordVo& word,
                                                             std::function<void()> onSaved) {
  return std::shared_ptr<DictWordEditState>(new DictWordEditState(std::move(deps), word, std::move(onSaved)));
}

DictWordEditState::DictWordEditState(DictWordsDeps deps, const DictWordVo& word, std::function<void()> onSaved)
    : _d(std::move(deps)), _wordId(word.word.id.value_or("")), _onSaved(std::move(onSaved)) {
  // Absent values become empty texts, because the fields are plain strings the view edits
  // directly.
  const auto& w = word.word;
  spell = w.spell;
  shortDesc = w.shortDesc.value_or("");
  shortDescCn = w.shortDescCn.value_or("");
  longDesc = w.longDesc.value_or("");
  pronounce = w.pronounce.value_or("");
  americaPronounce = w.americaPronounce.value_or("");
  britishPronounce = w.britishPronounce.value_or("");
  popularity = w.popularity ? std::to_string(*w.popularity) : std::string();
}

Task<void> DictWordEditState::save() {
  auto self = shared_from_this();
  // Ignores a second save while one is under way. The flag is set before the first await, so a
  // repeated press finds it set.
  if (_saving) co_return;
  if (text::trim(spell).empty()) {
    _d.snack("单词拼写不能为空");
    co_return;
  }
  const std::string popularityText = text::trim(popularity);
  // A blank popularity is allowed; " 12 " is checked and sent as "12".
  if (!popularityText.empty() && !text::parseInteger(popularityText)) {
    _d.snack("流行度必须是有效的数字");
    co_return;
  }
  _saving = true;
  _changed.emit();
  // The endpoint trims the texts and leaves blank ones, and a blank popularity, out.
  DictWordUpdate update{.wordId = _wordId,
                        .spell = text::trim(spell),
                        .shortDesc = shortDesc,
                        .shortDescCn = shortDescCn,
                        .longDesc = longDesc,
                        .pronounce = pronounce,
                        .americaPronounce = americaPronounce,
                        .britishPronounce = britishPronounce,
                        .popularity = popularityText};
  try {
    auto result = co_await _d.updateDictWord(std::move(update));
    if (result.success) {
      if (_open) {
        // The dialog is asked to close before the owner is told of the save. If closing leads to
        // dialogGone, the check after the try skips the final notification.
        if (_close) _close();
        if (_onSaved) _onSaved();
        _d.snack("单词修改成功");
      }
    } else {
      _d.snack("修改失败: " + result.msg.value_or("未知错误"));
    }
  } catch (...) {
    _d.snack("修改失败: " + dictWordsError(std::current_exception()));
  }
  if (!_open) co_return;
  _saving = false;
  _changed.emit();
}

// ---- the sentence list

std::shared_ptr<WordSentencesState> WordSentencesState::create(DictWordsDeps deps, DictWordVo word) {
  return std::shared_ptr<WordSentencesState>(new WordSentencesState(std::move(deps), std::move(word)));
}

WordSentencesState::WordSentencesState(DictWordsDeps deps, DictWordVo word)
    : _d(std::move(deps)), _word(std::move(word)) {}

Task<void> WordSentencesState::loadSentences() {
  auto self = shared_from_this();
  _loading = true;
  _changed.emit();
  try {
    // Thrown into the catch below, so a word without an id ends like a failed call: the list stays
    // and loading is cleared.
    if (!_word.word.id) throw std::invalid_argument("the word has no id");
    auto result = co_await _d.getWordSentences(*_word.word.id);
    // The list counts whatever the envelope says.
    if (_open) _sentences = result.data ? std::move(*result.data) : std::vector<SentenceVo>{};
  } catch (...) {
    logDropped("the previous list of sentences stays");
  }
  if (!_open) co_return;
  _loading = false;
  _changed.emit();
}

Task<void> WordSentencesState::deleteSentence(SentenceVo sentence) {
  auto self = shared_from_this();
  if (!_d.confirmSentenceDelete || !co_await _d.confirmSentenceDelete()) co_return;
  auto result = co_await _d.deleteAdminSentence(sentence.id);
  // loadSentences reads the whole list again, so the deleted row is not taken out by hand.
  if (result.success && _open) co_await loadSentences();
}

Task<void> WordSentencesState::regenerateSentence(SentenceVo sentence) {
  auto self = shared_from_this();
  // Refused before the confirmation, so the user is not asked about a request that cannot be made.
  if (!_word.word.id || _word.word.id->empty()) {
    _d.toastError(AdminSentenceCalls::kRegenerateWithoutWordId);
    co_return;
  }
  if (!_d.confirmSentenceRegenerate || !co_await _d.confirmSentenceRegenerate()) co_return;
  _d.toastInfo("AI 正在重新创作例句，请稍候...");
  // Carries the success out of the try, so trouble during the reload is not shown as a failed
  // regeneration.
  bool reload = false;
  try {
    auto result = co_await _d.regenerateAdminSentence(sentence.id, *_word.word.id);
    if (result.success) {
      _d.toastSuccess("例句重新生成成功");
      reload = true;
    } else {
      _d.toastError(result.msg.value_or("重新生成失败"));
    }
  } catch (...) {
    _d.toastError("重新生成失败: " + dictWordsError(std::current_exception()));
  }
  if (reload && _open) co_await loadSentences();
}

}  // namespace vokra
