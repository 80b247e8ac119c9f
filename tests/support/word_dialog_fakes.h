/*
 * The two halves serve a dialog from both sides: the modifier logs what the dialog asks of the
 * list and answers from its accept flags, while the domain struct hands out callbacks that look up
 * maps filled by the test. Flags and maps are read when a call runs, not when the deps are made,
 * so a test can change an answer between two steps.
 */
#pragma once
// A list's WordModifier and the word domain of the word dialogs, in memory: a small lexicon of known
// spellings, common meanings and learner-owned words; every edit is recorded and answered as set.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/toast_util.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/word_dialog_deps.h"
#include "app/util/ids.h"

namespace vokra::test {

// The edit methods record before they answer, so a refused edit still appears in its list; check
// the accept flag, not the list, to know the outcome.
class RecordingModifier : public WordModifier {
 public:
  Task<bool> addWord(std::string wordId) override {
    added.push_back(wordId);
    if (!acceptWord) ToastUtil::error("单词已在词典中");
    co_return acceptWord;
  }
  // Successive batches run together in `imported`, while `importUpdates` gains one flag per call:
  // batches of 2 and 3 items leave 5 items and 2 flags. A batch is accepted whole or not at all,
  // so the second reports 3 or 0 added.
  Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool updateMeanings) override {
    imported.insert(imported.end(), items.begin(), items.end());
    importUpdates.push_back(updateMeanings);
    co_return DictImportStats{.addedCount = acceptImport ? static_cast<std::int64_t>(items.size()) : 0};
  }
  Task<bool> updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) override {
    updates.push_back({wordId, items});
    co_return acceptUpdate;
  }
  Task<bool> deleteMeaning(std::string wordId) override {
    deleted.push_back(wordId);
    co_return true;
  }
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("book"); }

  bool acceptWord = true, acceptImport = true, acceptUpdate = true;
  std::vector<std::string> added, deleted;
  std::vector<DictWordImportItem> imported;
  std::vector<bool> importUpdates;
  std::vector<std::pair<std::string, std::vector<MeaningUpdateItem>>> updates;
};

inline MeaningItemVo meaningVo(std::string id, std::string ciXing, std::string meaning) {
  MeaningItemVo m;
  m.id = std::move(id);
  m.ciXing = std::move(ciXing);
  m.meaning = std::move(meaning);
  return m;
}

struct FakeWordDomain {
  std::map<std::string, std::string> known;                     // spelling -> word id
  std::map<std::string, std::vector<MeaningItemVo>> common;      // word id -> dictionary "0" meanings
  std::map<std::string, std::vector<MeaningItemVo>> reloaded;    // word id -> meanings after a restore
  std::vector<std::string> customWords;
  std::map<std::string, Result<std::string>> respell;            // new spelling -> answer
  std::vector<std::pair<std::string, std::string>> respelled;
  int sounds = 0;

  // The callbacks capture `this`, so the struct must stay alive and in place for as long as the
  // returned deps are used.
  WordDialogDeps deps() {
    WordDialogDeps d;
    d.findLocalWordId = [this](std::string spell) -> Task<std::optional<std::string>> {
      auto it = known.find(spell);
      co_return it == known.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Indexing adds an empty entry for an unknown id, so the answer is an empty list rather than a
    // failure.
    d.commonMeanings = [this](std::string id) -> Task<std::vector<MeaningItemVo>> { co_return common[id]; };
    d.isCustomWord = [this](std::string id) -> Task<bool> {
      co_return std::find(customWords.begin(), customWords.end(), id) != customWords.end();
    };
    d.changeSpell = [this](std::string id, std::string spell) -> Task<Result<std::string>> {
      respelled.push_back({id, spell});
      auto it = respell.find(spell);
      // A spelling with no prepared answer gets a result carrying the same word id back.
      co_return it == respell.end() ? Result<std::string>("0", std::nullopt, true, id) : it->second;
    };
    // The optional is always engaged: a word with nothing prepared in `reloaded` answers an empty
    // list, never nullopt.
    d.reloadMeanings = [this](std::string id) -> Task<std::optional<std::vector<MeaningItemVo>>> {
      co_return reloaded[id];
    };
    d.playAddSuccessSound = [this] { ++sounds; };
    d.newId = [] { return newUuid(); };
    return d;
  }
};

}  // namespace vokra::test
