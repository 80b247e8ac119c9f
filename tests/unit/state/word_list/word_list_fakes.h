#pragma once
// Stand-ins for what a word list is made of: a source over a list of spellings (as a book, which pages
// in its query, or as any other list, which the controller reads whole), a bookmark kept in memory,
// and a list view that records its jumps and runs its frames when the test says so.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/state/word_list/word_list_controller.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/completion.h"

namespace vokra::test {

inline WordsProviderServices noServices() {
  return {.wordBo = nullptr, .userId = [] { return std::optional<std::string>(); }, .requestSync = nullptr};
}

class FakeWordsSource : public WordsProvider {
 public:
  explicit FakeWordsSource(WordListSourceKind kind, std::vector<std::string> spells = {})
      : WordsProvider(noServices()), spells(std::move(spells)), _kind(kind) {}

  WordListSourceKind kind() const override { return _kind; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    pageRequests.emplace_back(from, count);
    if (gate) {
      auto wait = std::exchange(gate, std::nullopt);
      co_await wait->wait();
    }
    PagedResults<WordRow> page(static_cast<std::int64_t>(spells.size()));
    for (int i = std::max(from, 0); i < static_cast<int>(spells.size()) && i < from + count; ++i) {
      auto word = std::make_shared<WordVo>();
      word->id = "id-" + spells[i];
      word->spell = spells[i];
      page.rows.push_back(std::make_shared<WordWrapper>(word, std::string("row of ") + spells[i]));
    }
    co_return page;
  }
  Task<int> getWordIndex(std::string spell) override {
    indexRequests.push_back(spell);
    if (indexAnswer) co_return *indexAnswer;
    const auto it = std::find(spells.begin(), spells.end(), spell);
    co_return it == spells.end() ? -1 : static_cast<int>(it - spells.begin());
  }
  Task<std::map<std::string, LearningStatus>> getWordsLearningStatus(std::vector<std::string> ids) override {
    statusRequests.push_back(ids);
    if (statusGate) {
      auto wait = std::exchange(statusGate, std::nullopt);
      co_await wait->wait();
    }
    if (statusesFail) throw std::runtime_error("no statuses");
    std::map<std::string, LearningStatus> out;
    for (const auto& id : ids)
      if (auto it = statuses.find(id); it != statuses.end()) out[id] = it->second;
    co_return out;
  }
  // Each answers as set and records "master w3"; a change that takes the word out of the list (a
  // master where the list drops changed words, a delete) drops its spelling, as the lists do.
  Task<bool> masterWord(WordRow row) override {
    calls.push_back("master " + row->word->spell);
    if (masterAnswer && (removesWordOnStatusChange() || !isStatusVisible(true))) drop(row->word->spell);
    co_return masterAnswer;
  }
  Task<bool> unmasterWord(WordRow row) override {
    calls.push_back("unmaster " + row->word->spell);
    co_return unmasterAnswer;
  }
  Task<bool> deleteWord(WordRow row) override {
    calls.push_back("delete " + row->word->spell);
    if (deleteAnswer && dropDeleted) drop(row->word->spell);
    co_return deleteAnswer;
  }
  Task<LearningStatus> getWordLearningStatus(std::string id) override {
    const auto it = statuses.find(id);
    co_return it == statuses.end() ? std::nullopt : it->second;
  }
  bool isStatusVisible(LearningStatus status) const override { return filter.allows(status); }
  Task<void> saveStatusFilter(WordStatusFilter f) override {
    savedFilters.push_back(f);
    filter = f;
    co_return;
  }
  Task<std::optional<std::vector<std::string>>> getSelectableWordIds() override {
    if (selectableGate) {
      auto wait = std::exchange(selectableGate, std::nullopt);
      co_await wait->wait();
    }
    co_return selectable;
  }
  Task<std::int64_t> masterWords(std::vector<std::string> ids) override {
    batches.push_back({"master", ids});
    co_return batchAnswer.value_or(static_cast<std::int64_t>(ids.size()));
  }
  Task<std::int64_t> unmasterWords(std::vector<std::string> ids) override {
    batches.push_back({"unmaster", ids});
    co_return batchAnswer.value_or(static_cast<std::int64_t>(ids.size()));
  }
  void drop(const std::string& spell) { std::erase(spells, spell); }
  Task<WordSortAlg> getSortAlg() override { co_return sortAlg; }
  Task<WordStatusFilter> getStatusFilter() override { co_return filter; }
  Task<std::optional<WordStatusCounts>> getStatusCounts() override {
    ++countRequests;
    // The counts as they stand when asked, answered once the next gate (if any) opens.
    const auto asked = counts;
    if (!countGates.empty()) {
      auto wait = countGates.front();
      countGates.erase(countGates.begin());
      co_await wait.wait();
    }
    co_return asked;
  }

  std::vector<std::string> spells;
  // The next page request waits for it, once.
  std::optional<Completion<bool>> gate;
  std::optional<int> indexAnswer;
  std::map<std::string, LearningStatus> statuses;  // by id
  WordSortAlg sortAlg = WordSortAlg::original;
  WordStatusFilter filter = WordStatusFilter::all();
  std::optional<WordStatusCounts> counts;
  std::vector<Completion<bool>> countGates;  // one per count read, in order
  // The next statuses read waits for it, once; or fails.
  std::optional<Completion<bool>> statusGate;
  bool statusesFail = false;
  bool masterAnswer = true, unmasterAnswer = true, deleteAnswer = true, dropDeleted = true;
  std::optional<std::vector<std::string>> selectable;
  std::optional<Completion<bool>> selectableGate;
  std::optional<std::int64_t> batchAnswer;  // none: every id changed

  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::vector<std::string>>> batches;
  std::vector<WordStatusFilter> savedFilters;
  std::vector<std::pair<int, int>> pageRequests;
  std::vector<std::string> indexRequests;
  std::vector<std::vector<std::string>> statusRequests;
  int countRequests = 0;

 private:
  WordListSourceKind _kind;
};

// `n` spellings "w0" … "w<n-1>".
inline std::vector<std::string> spellings(int n, const std::string& stem = "w") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

class MemoryBookMarks : public BookMarkProvider {
 public:
  Task<std::optional<BookMarkVo>> getBookMark() override { co_return mark; }
  Task<bool> saveBookMark(BookMarkVo m) override {
    saves.push_back(m);
    mark = m;
    co_return true;
  }
  std::string bookMarkName() const override { return "test_words_list"; }

  std::optional<BookMarkVo> mark;
  std::vector<BookMarkVo> saves;
};

class FakeListView : public WordListView {
 public:
  struct Move {
    int index;
    double alignment;
    std::optional<std::chrono::milliseconds> duration;  // none for a jump
    bool operator==(const Move&) const = default;
  };

  bool isAttached() const override { return attached; }
  void jumpTo(int index, double alignment) override { moves.push_back({index, alignment, std::nullopt}); }
  void animateTo(int index, double alignment, std::chrono::milliseconds duration) override {
    moves.push_back({index, alignment, duration});
  }
  std::vector<VisibleRow> visibleRows() const override { return visible; }
  void afterNextFrame(std::function<void()> fn) override { frameCallbacks.push_back(std::move(fn)); }

  // Draws a frame: runs the calls waiting for it (those they add wait for the next one).
  void frame() {
    for (auto& fn : std::exchange(frameCallbacks, {})) fn();
  }

  bool attached = true;
  std::vector<VisibleRow> visible;
  std::vector<Move> moves;
  std::vector<std::function<void()>> frameCallbacks;
};

// Page services that stay quiet: no navigation, no editable book, no sound, no speech, AI offered,
// the guide already seen on the device, the learner "L1".
inline WordListPageDeps quietPageDeps() {
  WordListPageDeps deps;
  deps.go = [](const std::string&, std::any) {};
  deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
  deps.stopAudioSession = []() -> Task<void> { co_return; };
  deps.playWordSound = [](const WordVo&) {};
  deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
  deps.recognizesSpeech = [] { return false; };
  deps.aiFeatureVisible = [] { return true; };
  deps.userId = [] { return std::optional<std::string>("L1"); };
  deps.guideShownOnDevice = []() -> Task<bool> { co_return true; };
  deps.controller.prefetchSounds = [](std::vector<std::string>) {};
  return deps;
}

}  // namespace vokra::test
