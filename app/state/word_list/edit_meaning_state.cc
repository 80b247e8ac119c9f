/*
 * Holds a word's meanings as editable cards, compares them with the common meanings and writes
 * them back. buildEditors groups the meaning items by part of speech; the setters change one
 * editor and start checkDefault, which sets _differs from a text comparison. save() checks and
 * merges the editors, awaits the respelling and the update, and only then copies the result into
 * the shared word and closes the dialog. The object must be owned by a shared_ptr, as its
 * coroutines keep it alive across their awaits through shared_from_this.
 */
#include "app/state/word_list/edit_meaning_state.h"

#include <algorithm>

#include "app/services/toast_util.h"
#include "app/util/errors.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// Trims ASCII white space only; for an all-blank text b meets e and the result is empty.
std::string trimEditText(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Brings meanings typed one per line to the separator joinFull uses: "a\nb" becomes "a；b".
std::string replaceLineFeeds(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "；";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Groups (part of speech, meanings) in order of first appearance.
template <typename T, typename KeyOf>
std::vector<std::pair<std::string, std::vector<const T*>>> groupInOrder(const std::vector<T>& items, KeyOf keyOf) {
  // The groups hold pointers into `items`, so that vector must outlive them and must not grow
  // while they are used.
  std::vector<std::pair<std::string, std::vector<const T*>>> groups;
  for (const T& it : items) {
    const std::string key = keyOf(it);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& p) { return p.first == key; });
    if (g == groups.end()) {
      groups.push_back({key, {}});
      // push_back may reallocate and invalidate `g`, so it is taken again.
      g = groups.end() - 1;
    }
    g->second.push_back(&it);
  }
  return groups;
}

std::string joinFull(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "；";
    out += p;
  }
  return out;
}

}  // namespace

// `spelling` is declared before `_word`, so it is copied from `word` before the pointer is moved
// away. Swapping the two declarations would read a moved-from pointer.
EditMeaningState::EditMeaningState(std::shared_ptr<WordVo> word, WordModifier& modifier, WordDialogDeps deps,
                                   std::function<void()> onSaved, std::function<void()> close)
    : spelling(word->spell),
      _word(std::move(word)),
      _modifier(modifier),
      _deps(std::move(deps)),
      _onSaved(std::move(onSaved)),
      _close(std::move(close)) {
  buildEditors(true);
}

std::string EditMeaningState::title() const { return (_custom ? "编辑单词: " : "编辑释义: ") + _word->spell; }

void EditMeaningState::buildEditors(bool keepCustom) {
  _editors.clear();
  const auto items = _word->meaningItems.value_or(std::vector<MeaningItemVo>{});
  for (const auto& [pos, group] :
       groupInOrder(items, [](const MeaningItemVo& m) { return m.ciXing.value_or(""); })) {
    MeaningEditor e;
    e.key = _nextKey++;
    std::vector<std::string> meanings;
    for (const MeaningItemVo* m : group) {
      if (m->meaning && !m->meaning->empty()) meanings.push_back(*m->meaning);
      // An id longer than 10 characters marks the editor as custom. The placeholder id save()
      // writes has 26, so meanings saved here are marked when a dialog is built from the same word
      // again. After a restore keepCustom is false and no editor is marked.
      if (keepCustom && m->id && m->id->size() > 10) e.isCustom = true;
    }
    e.meaning = joinFull(meanings);
    const bool listed = isListedPartOfSpeech(pos) && pos != kNoPartOfSpeech;
    e.pos = listed ? pos : kNoPartOfSpeech;
    // A part of speech outside the list stays in the free field, so that saving keeps it.
    e.posText = pos == kNoPartOfSpeech ? std::string() : pos;
    _editors.push_back(std::move(e));
  }
  // A word without meanings still gets one empty editor, in line with removeEditor, which refuses
  // to take the last one.
  if (_editors.empty()) addEditor();
}

std::vector<std::string> EditMeaningState::posChoices(std::size_t index) const {
  std::vector<std::string> out;
  for (const char* p : kPartsOfSpeech) {
    bool usedByOther = false;
    for (std::size_t i = 0; i < _editors.size(); ++i) {
      if (i != index && _editors[i].pos == p) usedByOther = true;
    }
    // The editor's own entry stays on offer even when another editor uses it too; an index beyond
    // the editors gets just the unused entries.
    if (!usedByOther || (index < _editors.size() && _editors[index].pos == p)) out.emplace_back(p);
  }
  return out;
}

void EditMeaningState::addEditor() {
  // Takes the first entry no editor uses. When all are taken the first entry is repeated, and
  // save() merges editors that share a part of speech.
  std::string pos = kPartsOfSpeech[0];
  for (const char* p : kPartsOfSpeech) {
    if (std::none_of(_editors.begin(), _editors.end(), [&](const MeaningEditor& e) { return e.pos == p; })) {
      pos = p;
      break;
    }
  }
  MeaningEditor e;
  e.key = _nextKey++;
  e.pos = pos;
  e.posText = pos == kNoPartOfSpeech ? std::string() : pos;
  _editors.push_back(std::move(e));
}

void EditMeaningState::changed() {
  if (onChanged) onChanged();
}

// The check runs detached, so the setters return at once; checkDefault sorts out checks that
// overlap.
void EditMeaningState::recheck() { engine::detach(checkDefault()); }

void EditMeaningState::setPos(std::size_t index, const std::string& pos) {
  // Choosing the current entry again must not go on, or the free text in posText would be
  // overwritten.
  if (index >= _editors.size() || _editors[index].pos == pos) return;
  _editors[index].pos = pos;
  _editors[index].posText = pos == kNoPartOfSpeech ? std::string() : pos;
  changed();
  recheck();
}

void EditMeaningState::setPosText(std::size_t index, const std::string& text) {
  if (index >= _editors.size()) return;
  // Typing does not call changed() itself; a redraw comes only when the check flips _differs.
  // setMeaning does the same.
  _editors[index].posText = text;
  recheck();
}

void EditMeaningState::setMeaning(std::size_t index, const std::string& text) {
  if (index >= _editors.size()) return;
  _editors[index].meaning = text;
  recheck();
}

void EditMeaningState::removeEditor(std::size_t index) {
  if (index >= _editors.size()) return;
  if (_editors.size() == 1) {
    ToastUtil::error("至少需要保留一个释义");
    return;
  }
  _editors.erase(_editors.begin() + static_cast<std::ptrdiff_t>(index));
  changed();
  recheck();
}

Task<void> EditMeaningState::load() {
  auto self = shared_from_this();
  if (_word->id && _deps.isCustomWord) {
    try {
      // _custom decides whether save() may respell the word, so a failed lookup counts as not
      // custom.
      _custom = co_await _deps.isCustomWord(*_word->id);
    } catch (...) {
      _custom = false;
    }
    changed();
  }
  co_await checkDefault();
}

Task<void> EditMeaningState::checkDefault() {
  auto self = shared_from_this();
  if (!_word->id || !_deps.commonMeanings) co_return;
  // Only the newest check may set _differs. If checks 4 and 5 overlap, 4 finds the counter at 5
  // after its await and drops its result.
  const int generation = ++_checkGeneration;
  try {
    const auto common = co_await _deps.commonMeanings(*_word->id);
    // Without common meanings there is nothing to compare with, and the flag stays as it was.
    if (common.empty() || generation != _checkGeneration) co_return;
    std::string defaultText;
    for (const auto& [pos, group] :
         groupInOrder(common, [](const MeaningItemVo& m) { return m.ciXing.value_or(""); })) {
      std::vector<std::string> meanings;
      for (const MeaningItemVo* m : group) {
        if (m->meaning && !m->meaning->empty()) meanings.push_back(*m->meaning);
      }
      // Common items n. "a", n. "b" and v. "c" give "n.:a；b;v.:c;". The editors are written in the
      // same form below, so their order counts in the comparison.
      defaultText += (pos.empty() ? std::string(kNoPartOfSpeech) : pos) + ":" + joinFull(meanings) + ";";
    }
    std::string currentText;
    for (const auto& e : _editors) currentText += e.pos + ":" + e.meaning + ";";
    const bool differs = trimEditText(defaultText) != trimEditText(currentText);
    if (differs != _differs) {
      _differs = differs;
      changed();
    }
  } catch (...) {
    logDropped("the save button keeps its state when the meanings cannot be compared");
  }
}

Task<void> EditMeaningState::save() {
  auto self = shared_from_this();
  struct Entry {
    std::string pos, meaning;
  };
  std::vector<Entry> entries;
  for (const auto& e : _editors) {
    const std::string meaning = trimEditText(e.meaning);
    const std::string pos = trimEditText(e.posText);
    // An editor without a meaning is left out before its part of speech is checked, so an overlong
    // one there does not stop the save.
    if (meaning.empty()) continue;
    // The limit counts code points, because a Chinese character takes three bytes in UTF-8.
    const std::size_t len = text::codePointCount(pos);
    if (len > 20) {
      ToastUtil::error("词性最多 20 个字符，当前 " + std::to_string(len) + " 个：" + pos);
      co_return;
    }
    entries.push_back({pos, meaning});
  }
  std::vector<MeaningUpdateItem> items;
  // Editors with the same trimmed part of speech become one item: n. "a" and n. "b\nc" are saved
  // as n. "a；b；c".
  for (const auto& [pos, group] : groupInOrder(entries, [](const Entry& e) { return e.pos; })) {
    std::vector<std::string> meanings;
    for (const Entry* e : group) meanings.push_back(replaceLineFeeds(e->meaning));
    items.push_back({pos, joinFull(meanings)});
  }
  if (items.empty()) {
    ToastUtil::error("至少需要一个释义");
    co_return;
  }
  std::string wordId = _word->id.value_or("");
  std::optional<std::string> newSpell;
  std::optional<std::string> spellMessage;
  const std::string typedSpell = trimEditText(spelling);
  // Only a custom word is respelled. This comes before the meanings are saved because it returns
  // the id they must be stored under.
  if (_custom && typedSpell != _word->spell) {
    auto result = co_await _deps.changeSpell(wordId, typedSpell);
    if (!result.success || !result.data) {
      ToastUtil::error(result.msg.value_or("拼写修改失败"));
      co_return;
    }
    wordId = *result.data;
    newSpell = typedSpell;
    spellMessage = result.msg;
  }
  // Up to here _word is unchanged, so a refused update leaves the dialog open with the word's old
  // data.
  if (!co_await _modifier.updateMeanings(wordId, items)) co_return;

  // The word object is shared, so other holders of the pointer see the new id, spelling and
  // meanings without loading them.
  _word->id = wordId;
  if (newSpell) _word->spell = *newSpell;
  std::vector<MeaningItemVo> vos;
  std::string shortDesc;
  for (const auto& item : items) {
    MeaningItemVo vo;
    vo.id = "custom_meaning_placeholder";
    vo.ciXing = item.ciXing;
    vo.meaning = item.meanings;
    vos.push_back(std::move(vo));
    if (!shortDesc.empty()) shortDesc += "; ";
    // Items n. "a；b" and one without a part of speech "c" give "n. a；b; c".
    shortDesc += item.ciXing.empty() ? item.meanings : item.ciXing + " " + item.meanings;
  }
  _word->meaningItems = std::move(vos);
  _word->shortDesc = shortDesc;
  // If the dialog was cancelled during an await, the data is stored and the word updated, but the
  // toast, the sound and onSaved are left out.
  if (!_shown) co_return;
  if (spellMessage && !spellMessage->empty()) ToastUtil::success(*spellMessage);
  closeDialog();
  if (_deps.playAddSuccessSound) _deps.playAddSuccessSound();
  if (_onSaved) _onSaved();
}

Task<void> EditMeaningState::restoreDefault() {
  auto self = shared_from_this();
  const std::string wordId = _word->id.value_or("");
  if (!co_await _modifier.deleteMeaning(wordId)) co_return;
  if (_deps.reloadMeanings) {
    if (auto reloaded = co_await _deps.reloadMeanings(wordId)) _word->meaningItems = std::move(*reloaded);
  }
  // The editors are rebuilt with new keys, so cards built for the old ones are not taken for
  // these.
  buildEditors(false);
  _differs = false;
  ++_checkGeneration;  // a check still running saw the old editors
  changed();
  ToastUtil::info("已恢复默认释义");
}

void EditMeaningState::closeDialog() {
  // Both save() and cancel() end here; the flag lets _close run once at most.
  if (!_shown) return;
  _shown = false;
  if (_close) _close();
}

void EditMeaningState::cancel() { closeDialog(); }

}  // namespace vokra
