#pragma once
// The edit page's tab "单词管理": the words of one system book, read from the local database (its first
// 1000 in the book's order), grouped by unit or searched by spelling, each with its sentences, its
// edit and its removal. Every change is made on the app server; the local list shows it only after a
// later system sync, so a removed word stays listed until then.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/result.h"
#include "app/api/vo/learning_vo.h"
#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// One row of the list: a unit header or a word.
struct DictWordsRow {
  std::optional<std::string> header;
  std::optional<DictWordVo> word;
};

struct DictWordsDeps {
  std::function<Task<PagedResults<DictWordVo>>(std::string dictId)> readWords;  // the first 1000
  std::function<Task<Result<std::string>>(std::string dictId, std::string wordId)> removeWordFromDict;
  std::function<Task<Result<std::string>>(DictWordUpdate)> updateDictWord;
  std::function<Task<Result<std::vector<SentenceVo>>>(std::string wordId)> getWordSentences;
  std::function<Task<Result<std::string>>(std::string id)> deleteAdminSentence;
  std::function<Task<Result<SentenceVo>>(std::optional<std::string> sentenceId, std::string wordId)>
      regenerateAdminSentence;
  std::function<void(const std::string&)> snack;  // the default 4 s
  std::function<void(const std::string&)> toastInfo, toastSuccess, toastError;
  // ---- filled by the view; true only for the confirm button
  std::function<Task<bool>(std::string spell)> confirmRemove;
  std::function<Task<bool>()> confirmSentenceDelete, confirmSentenceRegenerate;
};

class DictWordsTabState : public std::enable_shared_from_this<DictWordsTabState> {
 public:
  static constexpr int kPageSize = 1000;

  static std::shared_ptr<DictWordsTabState> create(DictWordsDeps deps, std::string dictId);
  DictWordsDeps& deps() { return _d; }
  const std::string& dictId() const { return _dictId; }

  bool loading() const { return _loading; }
  const std::vector<DictWordVo>& words() const { return _words; }
  const std::string& query() const { return _query; }
  // The field's text: lower-cased, then trimmed.
  void setQuery(const std::string& text);

  // With a query, the words whose lower-cased spelling holds it, in load order; else all of them by
  // unit, then seq.
  static std::vector<DictWordVo> filteredWords(const std::vector<DictWordVo>& words, const std::string& query);
  // Without a query a header "第 <unit> 单元 (<n> 个单词)" opens every run of a non-zero unit.
  static std::vector<DictWordsRow> groupedItems(const std::vector<DictWordVo>& filtered, const std::string& query);
  std::vector<DictWordsRow> rows() const { return groupedItems(filteredWords(_words, _query), _query); }

  Task<void> loadWords();
  // Asks first.
  Task<void> removeWord(DictWordVo word);

  void tabGone() { _shown = false; }
  bool shown() const { return _shown; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  DictWordsTabState(DictWordsDeps deps, std::string dictId);
  void changed() { _changed.emit(); }

  DictWordsDeps _d;
  std::string _dictId;
  bool _shown = true;
  bool _loading = true;
  std::vector<DictWordVo> _words;
  std::string _query;
  engine::Signal<> _changed;
};

// "编辑单词": the eight fields of one word.
class DictWordEditState : public std::enable_shared_from_this<DictWordEditState> {
 public:
  static std::shared_ptr<DictWordEditState> create(DictWordsDeps deps, const DictWordVo& word,
                                                   std::function<void()> onSaved);
  // The fields, filled from the word; the view writes them as they are typed.
  std::string spell, shortDesc, shortDescCn, longDesc, pronounce, americaPronounce, britishPronounce, popularity;
  bool saving() const { return _saving; }
  Task<void> save();

  void onCloseRequest(std::function<void()> fn) { _close = std::move(fn); }
  void dialogGone() { _open = false; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  DictWordEditState(DictWordsDeps deps, const DictWordVo& word, std::function<void()> onSaved);
  DictWordsDeps _d;
  std::string _wordId;
  std::function<void()> _onSaved;
  bool _saving = false;
  bool _open = true;
  std::function<void()> _close;
  engine::Signal<> _changed;
};

// "例句管理 - <spell>": one word's sentences from the server.
class WordSentencesState : public std::enable_shared_from_this<WordSentencesState> {
 public:
  static std::shared_ptr<WordSentencesState> create(DictWordsDeps deps, DictWordVo word);
  const DictWordVo& word() const { return _word; }
  bool loading() const { return _loading; }
  const std::vector<SentenceVo>& sentences() const { return _sentences; }

  Task<void> loadSentences();
  // Ask first; a thrown delete is left to the app's handler of uncaught errors.
  Task<void> deleteSentence(SentenceVo sentence);
  Task<void> regenerateSentence(SentenceVo sentence);

  void dialogGone() { _open = false; }
  bool open() const { return _open; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  WordSentencesState(DictWordsDeps deps, DictWordVo word);
  DictWordsDeps _d;
  DictWordVo _word;
  bool _loading = true;
  bool _open = true;
  std::vector<SentenceVo> _sentences;
  engine::Signal<> _changed;
};

}  // namespace vokra
