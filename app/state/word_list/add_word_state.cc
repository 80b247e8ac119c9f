/*
 * Turns a typed spelling into an entry of the word list, in one or two submits. A spelling found
 * by the local lookup is added by its id at once. Otherwise the first submit only switches the
 * dialog to asking for a meaning, and a later one builds a new word from the folded spelling,
 * joined meanings and part of speech. On success the dialog closes before the added callback is
 * awaited; when nothing was added it stays open for another try.
 */
#include "app/state/word_list/add_word_state.h"

#include "app/services/formats/excel_import_parser.h"
#include "app/services/toast_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimBlank(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlankByte(s[b])) ++b;
  while (e > b && isBlankByte(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

// A blank run is written as one space only when a further character follows, so "ice \t cream"
// becomes "ice cream".
std::string foldBlankRuns(const std::string& text) {
  std::string out;
  bool inRun = false;
  for (char c : trimBlank(text)) {
    if (isBlankByte(c)) {
      inRun = true;
      continue;
    }
    if (inRun) out.push_back(' ');
    inRun = false;
    out.push_back(c);
  }
  return out;
}

// Each run of line breaks and full-width semicolons becomes one ';', so "跑；\n经营" gives "跑;经营".
// Spaces inside the text are kept and end a run.
std::string joinTypedMeanings(const std::string& text) {
  static const std::string kFullSemicolon = "；";
  const std::string t = trimBlank(text);
  std::string out;
  bool inRun = false;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '\r' || t[i] == '\n') {
      inRun = true;
      ++i;
    } else if (t.compare(i, kFullSemicolon.size(), kFullSemicolon) == 0) {
      inRun = true;
      i += kFullSemicolon.size();
    } else {
      if (inRun) out.push_back(';');
      inRun = false;
      out.push_back(t[i++]);
    }
  }
  if (inRun) out.push_back(';');
  return out;
}

AddWordState::AddWordState(WordModifier& modifier, WordDialogDeps deps, std::function<Task<void>()> onAdded,
                           std::function<void()> close)
    : _modifier(modifier), _deps(std::move(deps)), _onAdded(std::move(onAdded)), _close(std::move(close)) {}

std::string AddWordState::submitLabel() const {
  if (_working) return "处理中…";
  return _needsMeaning ? "加入词表" : "添加";
}

void AddWordState::setWorking(bool on) {
  _working = on;
  if (onChanged) onChanged();
}

void AddWordState::closeDialog() {
  if (!_shown) return;
  // Cleared before the callback, so a repeated or nested call cannot close twice.
  _shown = false;
  if (_close) _close();
}

void AddWordState::cancel() { closeDialog(); }

Task<void> AddWordState::submit() {
  if (_working) co_return;
  auto self = shared_from_this();  // the dialog may go away while this runs
  const std::string spell = trimBlank(spelling);
  if (spell.empty()) {
    ToastUtil::error("请输入单词拼写");
    co_return;
  }
  // Set before the first wait, so a second submit meanwhile returns at the top.
  setWorking(true);
  try {
    if (auto wordId = co_await _deps.findLocalWordId(spell)) {
      if (co_await _modifier.addWord(*wordId)) {
        closeDialog();
        if (_onAdded) co_await _onAdded();
      }
      setWorking(false);
      co_return;
    }
    const std::string normalized = foldBlankRuns(spell);
    if (!isEnglishSpell(normalized)) {
      ToastUtil::error("单词只能是英文字母，可含空格、撇号、连字符或句点");
      setWorking(false);
      co_return;
    }
    // The lookup runs again on the next submit, so a spelling edited in between can still match an
    // existing word.
    if (!_needsMeaning) {
      _needsMeaning = true;
      setWorking(false);
      co_return;
    }
    const std::string meanings = joinTypedMeanings(meaning);
    if (meanings.empty()) {
      ToastUtil::error("请填写释义后再加入词表");
      setWorking(false);
      co_return;
    }
    const std::string pos = partOfSpeech == kNoPartOfSpeech ? std::string() : partOfSpeech;
    // Counted in code points, not bytes: 20 Chinese characters pass although they take 60 bytes in
    // UTF-8.
    if (text::codePointCount(pos) > 20) {
      ToastUtil::error("词性最多 20 个字符");
      setWorking(false);
      co_return;
    }
    DictWordImportItem item;
    item.wordId = _deps.newId();
    item.spell = normalized;
    item.unit = 0;
    item.meaning = meanings;
    item.ciXing = pos;
    const auto stats = co_await _modifier.addWords({item}, false);
    if (stats.addedCount == 0) {
      setWorking(false);
      co_return;
    }
    ToastUtil::success("已新建「" + normalized + "」并加入词表");
    closeDialog();
    if (_onAdded) co_await _onAdded();
    setWorking(false);
  } catch (...) {
    // A dialog already closed is not notified again; the exception reaches the awaiting caller
    // either way.
    if (_shown) setWorking(false);
    throw;
  }
}

}  // namespace vokra
