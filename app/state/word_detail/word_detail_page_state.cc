/*
 * Runs the word detail page from its opening to its closing. enter() stores the arguments, starts
 * the sentence and phrase reads and then loadData(), which re-reads the word if needed, gathers
 * what decides the tabs, shows the content and starts the slower side loads. Loads hold
 * shared_from_this() so that the object outlives their waits, and test mounted() before they store
 * results. The tab list is computed afresh from the current data, so code that changes this data
 * calls resizeTabs() and then changed().
 */
#include "app/state/word_detail/word_detail_page_state.h"

#include <algorithm>
#include <set>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/word_core_images_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/word_relations.h"
#include "app/db/tables/words.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/services/word/word_queries.h"
#include "app/state/kivo/models/kivo_page_args.h"
#include "app/state/pic_search/models/pic_search_page_args.h"
#include "app/util/date_time.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr const char* kReadScene = "根据ID查词";

// Only a missing or zero-length text is blank; one made of spaces counts as filled.
bool isBlank(const std::optional<std::string>& s) { return !s || s->empty(); }

std::string normalSpell(const std::string& spell) { return text::toLower(text::trim(spell)); }

// Incomplete: a word read elsewhere without its similar words, meanings or their sentences.
bool isIncomplete(const WordVo& word) {
  // An empty list of similar words counts as read, a missing one does not. A meaning that has no
  // sentences in the database either keeps its word incomplete, which costs one more read at each
  // opening.
  if (!word.similarWords || !word.meaningItems || word.meaningItems->empty()) return true;
  return std::any_of(word.meaningItems->begin(), word.meaningItems->end(),
                     [](const MeaningItemVo& m) { return !m.sentences || m.sentences->empty(); });
}

std::string describe(std::exception_ptr e) { return engine::describeError(e); }

}  // namespace

WordDetailPageState::WordDetailPageState(Deps deps)
    : _d(std::move(deps)),
      _cigenExpandedWords(std::make_shared<std::map<std::string, std::vector<CigenExpandedWord>>>()) {
  _playingNotifiers[kWordSoundKey] = std::make_shared<engine::Observable<bool>>(false);
  // A missing reader or a preference not yet stored counts as true, so a tip shows until
  // closeTip() has written false.
  auto tip = [this](const char* key) { return _d.readBool ? _d.readBool(key).value_or(true) : true; };
  _showCigenTip = tip("show_cigen_tip");
  _showSemanticTip = tip("show_semantic_tip");
  _showSimilarTip = tip("show_similar_tip");
  // The hooks capture a plain `this`. That holds because this object owns the SentenceVotes, which
  // checks its own lifetime token after each wait before it calls a hook.
  _votes = std::make_unique<SentenceVotes>(
      _d.sentenceVotes,
      SentenceVotes::Hooks{
          .userId = [this] { return userId(); },
          .toastError = [this](const std::string& t) { if (_d.toastError) _d.toastError(t); },
          .now = [this] { return _d.now ? _d.now() : DateTime::now(); },
          .raiseCount = [this](const std::string& id, SentenceVotes::Kind k) { return raiseSentenceCount(id, k); },
          .removed = [this](const std::string& id) { dropSentence(id); },
          .changed = [this] { if (mounted()) changed(); },
      });
  // The callback below gets its own copy of the database getter and not `this`, because the chat
  // state is shared and may be held longer than the page.
  auto database = _d.database;
  _aiChat = std::make_shared<AiChatState>(AiChatState::Deps{
      .aiService = _d.aiService,
      .sentences = [database](std::shared_ptr<WordVo> word) -> Task<std::vector<SentenceVo>> {
        WordSentences sentences(database);
        co_return co_await sentences.getSentences(*word);
      },
      .toastInfo = _d.toastInfo,
      .setClipboard = _d.setClipboard,
  });
}

// The shown sentence and its copy in the word's meaning items.
std::optional<std::int64_t> WordDetailPageState::raiseSentenceCount(const std::string& id, SentenceVotes::Kind kind) {
  std::optional<std::int64_t> count;
  auto raise = [&](SentenceVo& st) {
    auto& c = kind == SentenceVotes::Kind::hand ? st.handCount : st.footCount;
    c += 1;
    count = c;
  };
  if (_sentences)
    for (auto& st : *_sentences)
      if (st.id == id) {
        raise(st);
        break;
      }
  if (_args && _args->word && _args->word->meaningItems)
    for (auto& m : *_args->word->meaningItems)
      if (m.sentences)
        for (auto& st : *m.sentences)
          if (st.id == id) {
            auto& c = kind == SentenceVotes::Kind::hand ? st.handCount : st.footCount;
            // The copy takes over the count already raised instead of adding to its own, so both
            // places show one number: a shown 5 becomes 6, and a copy that stood at 4 becomes 6
            // too. If the shown list lacks the sentence, the first copy found is raised and the
            // others follow it.
            if (count) c = *count; else raise(st);
          }
  return count;
}

void WordDetailPageState::dropSentence(const std::string& id) {
  auto drop = [&](std::vector<SentenceVo>& list) {
    std::erase_if(list, [&](const SentenceVo& st) { return st.id == id; });
  };
  if (_sentences) drop(*_sentences);
  if (_args && _args->word && _args->word->meaningItems)
    for (auto& m : *_args->word->meaningItems)
      if (m.sentences) drop(*m.sentences);
}

WordDetailPageState::~WordDetailPageState() = default;

std::optional<std::string> WordDetailPageState::userId() const {
  auto id = _d.currentUserId ? _d.currentUserId() : std::nullopt;
  // An empty id is turned into none, so callers need one test to tell that nobody is signed in.
  if (id && id->empty()) return std::nullopt;
  return id;
}

void WordDetailPageState::startDetached(Task<void> task, std::string what) {
  // The completion handler holds the page, which therefore lives at least until the task ends,
  // even after dispose(). shared_from_this() needs an owning shared_ptr, so this cannot be called
  // from the constructor. Failures are logged and go no further.
  engine::startTask(std::move(task), [self = shared_from_this(), what = std::move(what)](std::exception_ptr e) {
    if (e) appLogger().e(what + ": " + describe(e));
  });
}

// ---------------------------------------------------------------- lifecycle

void WordDetailPageState::enter(std::optional<WordDetailPageArgs> args) {
  if (_entered) return;
  _entered = true;
  if (!args || !args->word) {
    // Opened without a word: the study screen takes over on the next turn; this page keeps its spinner.
    std::weak_ptr<WordDetailPageState> weak = shared_from_this();
    // The page stores this call, so a shared pointer in it would make the two keep each other
    // alive; the weak one lets the page go before the turn comes.
    _kivoRedirect = std::make_shared<ScheduledCall>(_d.scheduler->callAfter(std::chrono::milliseconds(0), [weak] {
      auto self = weak.lock();
      if (!self) return;
      // The page is handed over as a parameter and not captured: parameters are copied into the
      // coroutine frame, while captures would die with the temporary lambda at the first
      // suspension.
      engine::startTask(
          [](std::shared_ptr<WordDetailPageState> s) -> Task<void> {
            // The push below carries no arguments, so they are written to the preferences first,
            // and the push waits for that write.
            co_await s->_d.writeString(KivoPageArgs::kPrefKey, KivoPageArgs{.fromPage = "word_detail"}.toJson());
            if (s->mounted()) s->_d.push("/kivo", {});
          }(self),
          [](std::exception_ptr e) {
            if (e) appLogger().e("打开学习页失败: " + describe(e));
          });
    }));
    return;
  }
  _args = std::move(args);
  if (!_audioTaken) {
    _audioTaken = true;
    _audio = _args->audioSessionController;
    if (!_audio && _d.stopSharedAudioSession) _d.stopSharedAudioSession();
  }
  _isAiTabVisible = _d.isAiFeatureVisible && _d.isAiFeatureVisible();
  // This count rests on the word as it was passed in; loadData() counts again once the core image
  // and a possible re-read are there.
  const int count = calcTabsCount();
  if (count != _tabLength) {
    _tabLength = count;
    _tabIndex = 0;
  }
  startWordTextLoads();
  // A word that needs no re-query is shown at once, even if loadData() then completes it in the
  // background. Otherwise the content waits for the load.
  _showContent = !_args->needReQueryWord;
  engine::startTask(loadData(), [self = shared_from_this()](std::exception_ptr e) {
    if (e) self->_d.uncaughtError(e);
  });
}

void WordDetailPageState::dispose() {
  if (_isDisposed) return;
  _isDisposed = true;
  // Ending the lifetime comes before the callbacks, so that loads still waiting find the page gone
  // and drop their results.
  _lifetime.end();
  _kivoRedirect.reset();
  _aiChat->dispose();
  // This covers a page that goes away without closePage(). The `_closed` flag, shared by both,
  // keeps onClosed from being told twice.
  if (!_closed && _args && _args->onClosed) {
    _closed = true;
    _args->onClosed(false);
  }
}

void WordDetailPageState::closePage(bool wentOn) {
  if (_closed || _isDisposed) return;
  // Set before pop(), because popping may dispose the page at once, and dispose() would then
  // report onClosed(false) as well.
  _closed = true;
  _wentOn = wentOn;
  if (wentOn) _isGoingNext = true;
  // The callbacks are copied out before pop() so that they can still be called if popping ends the
  // page.
  auto onNext = _args ? _args->onNextWord : nullptr;
  auto onClosed = _args ? _args->onClosed : nullptr;
  if (_d.pop) _d.pop();
  if (onClosed) onClosed(wentOn);
  if (!wentOn || !onNext) return;
  // Going on to the next word waits for a paint where the port allows it; without the port it
  // follows directly.
  if (_d.afterPaint) _d.afterPaint(std::move(onNext));
  else onNext();
}

// ---------------------------------------------------------------- the load

Task<std::optional<WordVo>> WordDetailPageState::readWord(bool& failed) {
  // `failed` tells an error from a word that is not in the database: both give none, but only the
  // error sets it. It is a reference, so the caller has to keep the variable alive until the read
  // has been awaited.
  failed = false;
  const auto& word = *_args->word;
  if (!word.id || word.id->empty()) {
    failed = true;
    _d.databaseError(std::make_exception_ptr(std::invalid_argument("单词没有 id: " + word.spell)), kReadScene);
    co_return std::nullopt;
  }
  try {
    auto result = co_await _d.wordBo().searchWordById(*word.id, userId(), _args->priorityDictIds);
    co_return std::move(result.word);
  } catch (...) {
    failed = true;
    _d.databaseError(std::current_exception(), kReadScene);
  }
  co_return std::nullopt;
}

Task<void> WordDetailPageState::loadData() {
  // A running load and a finished one both turn a further call away; retryLoad() clears
  // `_hasLoaded` to get past this.
  if (_isLoading || _hasLoaded || !_args) co_return;
  auto self = shared_from_this();
  _isLoading = true;
  // The guard clears the flag on each co_return and on a throw. `self` is declared before it and
  // so destroyed after it, which keeps the object alive while the destructor writes.
  struct LoadingFlag {
    WordDetailPageState* s;
    ~LoadingFlag() { s->_isLoading = false; }
  } loadingFlag{this};

  if (_args->needReQueryWord) {
    bool failed = false;
    auto read = co_await readWord(failed);
    if (!mounted()) co_return;
    if (failed) {
      _hasError = true;
      _errorMessage = "加载单词详情失败";
      changed();
      co_return;
    }
    if (read) {
      _args->word = std::make_shared<WordVo>(std::move(*read));
      // The word is a new object now, and text loads begun for the old one will be dropped, so
      // they are started again.
      startWordTextLoads();
    } else {
      // A word that no longer exists is reported, but the page goes on with the one it was given.
      _d.toastError("单词 " + _args->word->spell + " 不存在");
    }
  } else if (isIncomplete(*_args->word)) {
    bool failed = false;
    auto read = co_await readWord(failed);
    if (!mounted()) co_return;
    // `failed` is not looked at here: readWord() has reported the error, and the incomplete word
    // is still good enough to show.
    if (read) {
      _args->word = std::make_shared<WordVo>(std::move(*read));
      startWordTextLoads();
    }
  }

  _isThisAnswerWrong = _args->isThisAnswerWrong;
  const auto word = _args->word;
  std::vector<std::string> similarIds;
  if (word->similarWords)
    for (const auto& s : *word->similarWords)
      if (s.id) similarIds.push_back(*s.id);

  // These reads decide tabs, star and order of the similar words, so the content waits for all of
  // them together. Slower or optional data is left to startSideLoads().
  std::vector<Task<void>> reads;
  if (word->cigenWordLinks && !word->cigenWordLinks->empty()) reads.push_back(_loadCigenCount());
  reads.push_back(_checkRawWordStatus());
  if (word->id) reads.push_back(_loadCoreImage());
  if (!similarIds.empty()) {
    reads.push_back([](std::shared_ptr<WordDetailPageState> s, std::vector<std::string> ids) -> Task<void> {
      co_await s->_checkWordsInDict(std::move(ids));
      // Sorting reads `_wordInScope`, which the check before it fills, so the two run one after
      // the other in a single task.
      if (s->mounted()) s->_sortSimilarWords();
    }(self, similarIds));
  }
  try {
    co_await engine::whenAll(std::move(reads));
  } catch (...) {
    if (!mounted()) co_return;
    if (!_showContent) {
      // Nothing shown yet: the spinner would stay for ever.
      appLogger().e("加载单词详情失败: " + describe(std::current_exception()));
      _hasError = true;
      _errorMessage = "加载单词详情失败";
      changed();
      co_return;
    }
    // With content already on screen the page stays, and the error reaches uncaughtError through
    // whoever started the task. `_hasLoaded` is still false, so loadData() can run again.
    throw;
  }
  if (!mounted()) co_return;

  resizeTabs(calcTabsCount());
  _showContent = true;
  _hasLoaded = true;
  changed();
  startSideLoads();
}

// The sentences and phrases of the word as it is now; a load for a word since replaced is dropped.
void WordDetailPageState::startWordTextLoads() {
  auto word = _args->word;
  startDetached(
      [](std::shared_ptr<WordDetailPageState> self, std::shared_ptr<WordVo> w) -> Task<void> {
        WordSentences sentences(self->_d.database);
        auto list = co_await sentences.getSentences(*w);
        // The comparison is by pointer, not by id: after a re-read the same word is another
        // object, and the list read for the earlier one must not overwrite the newer.
        if (self->mounted() && self->_args->word == w) {
          self->_sentences = std::move(list);
          self->changed();
        }
      }(shared_from_this(), word),
      "加载例句失败");
  if (word->id) {
    startDetached(
        [](std::shared_ptr<WordDetailPageState> self, std::shared_ptr<WordVo> w, std::string id) -> Task<void> {
          auto list = co_await self->_d.database()->getWordPhrasesByWordId(id);
          if (self->mounted() && self->_args->word == w) {
            self->_phrases = std::move(list);
            self->changed();
          }
        }(shared_from_this(), word, *word->id),
        "加载词组失败");
  }
}

void WordDetailPageState::startSideLoads() {
  const auto word = _args->word;
  // The id is tested here because _loadSemanticSimilarWords() dereferences it without asking.
  if (word->id && _d.readyEmbeddingCache && _d.readyEmbeddingCache())
    startDetached(_loadSemanticSimilarWords(), "加载语义相近词失败");
  if (word->cigenWordLinks)
    for (const auto& link : *word->cigenWordLinks)
      startDetached(_loadCigenExpandedWords(link.cigen.id), "加载同根词失败");
  if (_isAiTabVisible) startDetached(_aiChat->prefetchAiExplanation(word), "AI 解析失败");
  if (_args->autoPlayWordOnEnter && !_isDisposed) {
    // Sound is an extra on entry, so a failure goes to the debug log and not to the learner.
    engine::startTask(playWordSound(), [](std::exception_ptr e) {
      if (e) appLogger().d("自动播放发音失败: " + describe(e));
    });
  }
}

void WordDetailPageState::retryLoad() {
  _hasError = false;
  _errorMessage.reset();
  _showContent = false;
  // Without this loadData() would return at its first line after an earlier success. If a load is
  // still running, the retry starts no second one.
  _hasLoaded = false;
  changed();
  engine::startTask(loadData(), [self = shared_from_this()](std::exception_ptr e) {
    if (e) self->_d.uncaughtError(e);
  });
}

Task<void> WordDetailPageState::reloadWordData() {
  if (!_args || !_args->word->id) co_return;
  auto self = shared_from_this();
  try {
    auto result = co_await _d.wordBo().searchWordById(*_args->word->id, userId(), _args->priorityDictIds);
    if (!result.word || !mounted()) co_return;
    _args->word = std::make_shared<WordVo>(std::move(*result.word));
    _header.set(true, _d.now());
    // The new word may have another set of tabs: the controller follows, its selection clamped.
    resizeTabs(calcTabsCount());
    changed();
  } catch (...) {
    _d.databaseError(std::current_exception(), "刷新单词配图");
  }
}

Task<void> WordDetailPageState::_loadCigenCount() {
  auto self = shared_from_this();
  std::vector<std::string> rootIds;
  for (const auto& link : *_args->word->cigenWordLinks) rootIds.push_back(link.cigen.id);
  auto db = _d.database();
  co_await db->connection();
  const auto links = word_queries::selectIn(db->cigenWordLinks(), "cigen_id", rootIds);
  // A set, because one word can belong to several of the roots: families {a, b} and {b, c} count
  // as 3 words, not 4.
  std::set<std::string> words;
  for (const auto& l : links) words.insert(l.wordId);
  if (mounted()) _cigenWordCount = static_cast<int>(words.size());
}

Task<void> WordDetailPageState::_loadCoreImage() {
  auto self = shared_from_this();
  auto db = _d.database();
  auto image = co_await db->dao<WordCoreImagesDao>().getCoreImageByWordId(*_args->word->id);
  // The image decides whether the core image tab exists; loadData() counts the tabs after this
  // read has ended.
  if (mounted()) _coreImage = std::move(image);
}

Task<void> WordDetailPageState::_checkRawWordStatus() {
  auto self = shared_from_this();
  const auto user = userId();
  const auto& id = _args->word->id;
  // Without a user or a word id, or without a raw-word book below, `_isRawWord` keeps the value it
  // had.
  if (!user || !id) co_return;
  auto db = _d.database();
  const auto book = co_await db->dao<DictsDao>().findUserRawDict(*user);
  if (!book) co_return;
  const auto row = co_await db->dao<DictWordsDao>().getById(book->id, *id);
  if (mounted()) _isRawWord = row.has_value();
}

Task<void> WordDetailPageState::_checkWordsInDict(std::vector<std::string> wordIds) {
  if (wordIds.empty()) co_return;
  auto self = shared_from_this();
  const auto currentId = _args && _args->word ? _args->word->id : std::nullopt;
  std::map<std::string, bool> scope;
  try {
    const auto user = userId();
    if (user) {
      auto db = _d.database();
      co_await db->connection();
      std::vector<std::string> dictIds;
      for (const auto& row : db->learningDicts().select("WHERE \"user_id\" = ?", {*user}))
        dictIds.push_back(row.dictId);
      std::set<std::string> inBook;
      // A word is in scope if it has a learning status, or a meaning in one of the learner's books
      // or in the base of such a book. A learner without books has nothing to measure against, so
      // all words count as inside.
      if (!dictIds.empty()) {
        std::vector<std::string> scopeDicts = dictIds;
        // A book may point to a base book, and meanings stored under the base count for it too.
        // With books d1 and d2, where d2 is based on d0, the search covers d1, d2 and d0.
        for (const auto& dict : word_queries::selectIn(db->dicts(), "id", dictIds))
          if (!isBlank(dict.baseDictId)) scopeDicts.push_back(*dict.baseDictId);
        db::Params params;
        for (const auto& d : scopeDicts) params.emplace_back(d);
        const auto meanings =
            word_queries::selectIn(db->meaningItems(), "word_id", wordIds,
                                   "\"dict_id\" IN (" + db::placeholders(scopeDicts.size()) + ")", params);
        for (const auto& m : meanings) inBook.insert(m.wordId);
      } else {
        inBook.insert(wordIds.begin(), wordIds.end());
      }
      const auto statuses = co_await _d.wordBo().getWordsLearningStatusBatch(*user, wordIds);
      for (const auto& id : wordIds) {
        const auto it = statuses.find(id);
        scope[id] = (it != statuses.end() && it->second.has_value()) || inBook.count(id) > 0;
      }
    } else {
      for (const auto& id : wordIds) scope[id] = true;
    }
  } catch (...) {
    appLogger().e("批量检查单词在词书状态失败: " + describe(std::current_exception()));
    // A failed check must not make words look foreign, so partial answers are thrown away and all
    // are taken as inside.
    scope.clear();
    for (const auto& id : wordIds) scope[id] = true;
  }
  // The page's own word is inside whatever the books say, since sorting puts it first.
  if (currentId) scope[*currentId] = true;
  if (!mounted()) co_return;
  // Results are merged, not replaced: the similar and the semantic words are checked in separate
  // calls but share this map.
  for (auto& [id, in] : scope) _wordInScope[id] = in;
}

bool WordDetailPageState::wordInScope(const std::string& wordId) const {
  const auto it = _wordInScope.find(wordId);
  // An id that has not been checked counts as inside, so words look normal until the answer
  // arrives.
  return it == _wordInScope.end() || it->second;
}

bool WordDetailPageState::isCurrentWord(const std::optional<std::string>& id, const std::string& spell) const {
  const WordVo* current = word();
  if (!current) return false;
  if (id && current->id && *id == *current->id) return true;
  // Different ids do not settle the matter: the same spelling, without regard to case and outer
  // blanks, still makes it the current word.
  return normalSpell(spell) == normalSpell(current->spell);
}

void WordDetailPageState::_sortSimilarWords() {
  auto& list = _args->word->similarWords;
  if (!list) return;
  // Places are noted before sorting because the elements move while it runs. For an id that occurs
  // twice, emplace() keeps the first place.
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].id) position.emplace(*(*list)[i].id, i);
  auto key = [&](const WordVo& w) {
    const auto pos = w.id && position.count(*w.id) ? position.at(*w.id) : 0;
    // Smaller keys come first: the current word, then words in scope, then the earlier order. With
    // x outside, y inside and z the current word, the keys are (1,1,0), (1,0,1) and (0,0,2),
    // giving z, y, x.
    return std::tuple(isCurrentWord(w.id, w.spell) ? 0 : 1, wordInScope(w.id.value_or("")) ? 0 : 1, pos);
  };
  std::stable_sort(list->begin(), list->end(), [&](const WordVo& a, const WordVo& b) { return key(a) < key(b); });
}

Task<std::vector<WordVo>> WordDetailPageState::_getSimpleWordsByIds(std::vector<std::string> wordIds) {
  if (wordIds.empty()) co_return std::vector<WordVo>{};
  auto self = shared_from_this();
  try {
    auto db = _d.database();
    co_await db->connection();
    std::map<std::string, Word> rows;
    for (auto& w : word_queries::selectIn(db->words(), "id", wordIds)) rows.emplace(w.id, std::move(w));
    if (rows.empty()) co_return std::vector<WordVo>{};
    auto meanings = co_await _d.wordBo().getWordMeaningItemsBatch(wordIds, userId(), std::nullopt);
    std::vector<WordVo> out;
    // The result follows the order of `wordIds` and not that of the rows; ids without a row are
    // left out.
    for (const auto& id : wordIds) {
      const auto it = rows.find(id);
      if (it == rows.end()) continue;
      const Word& w = it->second;
      WordVo vo;
      vo.id = w.id;
      vo.spell = w.spell;
      vo.shortDesc = w.shortDesc;
      vo.shortDescCn = w.shortDescCn;
      vo.enDefinition = w.enDefinition;
      vo.longDesc = w.longDesc;
      vo.pronounce = w.pronounce;
      vo.americaPronounce = w.americaPronounce;
      vo.britishPronounce = w.britishPronounce;
      vo.popularity = w.popularity;
      vo.groupInfo = w.groupInfo;
      // These meanings carry no sentences or synonyms. That is enough for a list, but not for a
      // page of their own, which is why openRelatedWord() asks for a re-query.
      std::vector<MeaningItemVo> items;
      for (const auto& m : meanings[id]) {
        MeaningItemVo item;
        item.id = m.id;
        item.ciXing = m.ciXing;
        item.meaning = m.meaning;
        item.popularityPercent = m.popularityPercent;
        items.push_back(std::move(item));
      }
      vo.meaningItems = std::move(items);
      out.push_back(std::move(vo));
    }
    co_return out;
  } catch (...) {
    appLogger().e("按 id 读取单词失败: " + describe(std::current_exception()));
  }
  co_return std::vector<WordVo>{};
}

Task<void> WordDetailPageState::_loadSemanticSimilarWords() {
  auto self = shared_from_this();
  try {
    auto* cache = _d.readyEmbeddingCache();
    // startSideLoads() saw a cache, but the getter is asked again here and may now return null.
    if (!cache) co_return;
    const auto results = co_await cache->findSimilarWords(*_args->word->id);
    if (!mounted()) co_return;
    std::vector<std::string> ids;
    std::map<std::string, int> distance;
    for (const auto& r : results) {
      // The limit itself is already too far; only smaller distances stay.
      if (r.distance >= kSemanticDistanceLimit) continue;
      ids.push_back(r.wordId);
      distance[r.wordId] = r.distance;
    }
    if (ids.empty()) co_return;
    auto words = co_await _getSimpleWordsByIds(ids);
    if (words.empty() || !mounted()) co_return;
    // The scope has to be known before the sort below, whose key asks wordInScope() ahead of the
    // distance.
    co_await _checkWordsInDict(ids);
    if (!mounted()) co_return;
    auto key = [&](const WordVo& w) {
      const auto d = w.id && distance.count(*w.id) ? distance.at(*w.id) : 9999;
      return std::tuple(isCurrentWord(w.id, w.spell) ? 0 : 1, wordInScope(w.id.value_or("")) ? 0 : 1, d);
    };
    std::stable_sort(words.begin(), words.end(), [&](const WordVo& a, const WordVo& b) { return key(a) < key(b); });
    _semanticSimilarWords = std::move(words);
    // The list is stored first because tabs() looks at it; counted earlier, the new tab would be
    // missed.
    resizeTabs(calcTabsCount());
    changed();
  } catch (...) {
    appLogger().e("加载语义相近词失败: " + describe(std::current_exception()));
  }
}

Task<void> WordDetailPageState::_loadCigenExpandedWords(std::string rootId) {
  auto self = shared_from_this();
  // A family is read once per page.
  if (_cigenLoading[rootId] || _cigenExpandedWords->count(rootId)) co_return;
  // Set before the first wait, so that a second call for the same root during the read returns
  // above.
  _cigenLoading[rootId] = true;
  changed();
  std::vector<CigenExpandedWord> words;
  try {
    words = co_await _d.wordBo().getCigenExpandedWords(rootId, userId(), _args->word->id);
  } catch (...) {
    appLogger().e("加载词根拓展词失败: " + describe(std::current_exception()));
    words.clear();  // stored as an empty family
  }
  if (!mounted()) co_return;
  // Flag and family change with no wait between them and one changed() after both; otherwise
  // flattenCigenEntries() could find neither and show the root as empty. A stored family is not
  // replaced later, so pointers into it held by the entries stay good.
  _cigenLoading[rootId] = false;
  (*_cigenExpandedWords)[rootId] = std::move(words);
  changed();
}

void WordDetailPageState::closeTip(WordDetailTabKind kind) {
  const char* key = nullptr;
  // The comma joins both assignments under the one condition. Tabs without a tip leave the key
  // null and change nothing.
  if (kind == WordDetailTabKind::similar) key = "show_similar_tip", _showSimilarTip = false;
  if (kind == WordDetailTabKind::semantic) key = "show_semantic_tip", _showSemanticTip = false;
  if (kind == WordDetailTabKind::cigen) key = "show_cigen_tip", _showCigenTip = false;
  if (!key) return;
  // The tip goes from the screen before the preference is written, so a failed write brings it
  // back only on a later page.
  changed();
  if (_d.writeBool) startDetached(_d.writeBool(key, false), "关闭提示");
}

void WordDetailPageState::openRelatedWord(const WordVo& related) {
  // The new page inherits the dictionary priority but gets no callbacks or audio session from this
  // one.
  if (!_args || !_d.push) return;
  WordDetailPageArgs next{.word = std::make_shared<WordVo>(related),
                          .needReQueryWord = true,
                          .isThisAnswerWrong = false,
                          .priorityDictIds = _args->priorityDictIds,
                          .showNextWordButton = false,
                          .autoPlayWordOnEnter = true};
  _d.push("/word_detail", std::any(std::move(next)));
}

void WordDetailPageState::playSynonym(const std::string& spell) {
  if (_d.playSpell) startDetached(_d.playSpell(spell), "播放同义词");
}

void WordDetailPageState::playSentence(const SentenceVo& sentence) {
  if (!word() || !_d.playSentence || isPlaying(sentence.id)) return;
  // Word and sentence are copied because a reload or a deletion may change the originals during
  // playback. The captures last because playWithAnimation() keeps this function in its own frame
  // while it waits.
  auto play = [self = shared_from_this(), w = *word(), sentence]() -> Task<void> {
    co_await self->_d.playSentence(self->_audio, w, sentence);
  };
  engine::startTask(playWithAnimation(play, sentence.id), [self = shared_from_this()](std::exception_ptr e) {
    if (e && self->_d.uncaughtError) self->_d.uncaughtError(e);
  });
}

bool WordDetailPageState::isOwnSentence(const SentenceVo& sentence) const {
  const auto user = userId();
  return user && sentence.author.id && *sentence.author.id == *user;
}

void WordDetailPageState::toggleSentenceEditMode() {
  _isSentenceEditMode = !_isSentenceEditMode;
  changed();
}

const std::map<std::string, std::vector<CigenExpandedWord>>& WordDetailPageState::cigenExpandedWords() const {
  return *_cigenExpandedWords;
}

// ---------------------------------------------------------------- tabs

bool WordDetailPageState::hasCoreImage() const {
  // An image whose applicability is unknown counts as not applicable, and an applicable one still
  // needs a picture or a description to fill a tab.
  return _coreImage && _coreImage->isApplicable.value_or(false) &&
         (!isBlank(_coreImage->imageUrl) || !isBlank(_coreImage->schemaDesc));
}

bool WordDetailPageState::hasSimilarWords() const {
  const WordVo* w = word();
  return w && w->similarWords && !w->similarWords->empty();
}

int WordDetailPageState::calcSynonymCount() const {
  const WordVo* w = word();
  if (!w || !w->meaningItems) return 0;
  int n = 0;
  for (const auto& m : *w->meaningItems)
    if (m.synonyms) n += static_cast<int>(m.synonyms->size());
  return n;
}

bool WordDetailPageState::hasCigen() const {
  const WordVo* w = word();
  return w && w->cigenWordLinks && !w->cigenWordLinks->empty();
}

int WordDetailPageState::calcTabsCount() const { return static_cast<int>(tabs().size()); }

std::vector<WordDetailTab> WordDetailPageState::tabs() const {
  // Detail comes first, so there is at least one tab. The AI tab must stay last, since
  // onTabChanged() recognises it by the index calcTabsCount() - 1.
  std::vector<WordDetailTab> out{{WordDetailTabKind::detail, "详情", std::nullopt}};
  if (hasCoreImage()) out.push_back({WordDetailTabKind::coreImage, "意象", std::nullopt});
  if (hasSimilarWords())
    out.push_back({WordDetailTabKind::similar, "形近", static_cast<int>(word()->similarWords->size())});
  if (hasSynonyms()) out.push_back({WordDetailTabKind::synonyms, "近义", calcSynonymCount()});
  if (hasCigen()) out.push_back({WordDetailTabKind::cigen, "同根", _cigenWordCount});
  if (hasSemanticSimilarWords())
    out.push_back({WordDetailTabKind::semantic, "拓展", static_cast<int>(_semanticSimilarWords.size())});
  if (_isAiTabVisible) out.push_back({WordDetailTabKind::ai, "AI 助教", std::nullopt});
  return out;
}

void WordDetailPageState::resizeTabs(int count) {
  if (count == _tabLength) return;
  _tabLength = std::max(count, 1);
  // If 5 tabs shrink to 3 while index 4 is selected, the selection moves to 2. With unchanged size
  // the method has already returned.
  _tabIndex = std::clamp(_tabIndex, 0, _tabLength - 1);
}

void WordDetailPageState::selectTab(int index) {
  if (index < 0 || index >= _tabLength || index == _tabIndex) return;
  _tabIndex = index;
  onTabChanged();
}

void WordDetailPageState::onTabChanged() {
  // The last index handled is remembered, so repeated reports of the same tab neither fold the
  // header again nor redraw.
  if (!mounted() || _tabIndex == _lastTabIndex) return;
  _lastTabIndex = _tabIndex;
  if (_isAiTabVisible && _tabIndex == calcTabsCount() - 1) _header.set(false, _d.now());
  changed();
}

void WordDetailPageState::setHeaderExpanded(bool expanded) {
  if (_header.set(expanded, _d.now())) changed();
}

void WordDetailPageState::toggleHeader() {
  _header.toggle(_d.now());
  changed();
}

void WordDetailPageState::onTabScrollUpdate(const HeaderCollapse::ScrollUpdate& update) {
  if (_header.onScrollUpdate(update, _d.now())) changed();
}

void WordDetailPageState::onTabOverscroll(double overscroll, bool fromDrag) {
  if (_header.onOverscroll(overscroll, fromDrag, _d.now())) changed();
}

// Ending a scroll at most clears the pull distance, which folds nothing, so no redraw is asked
// for.
void WordDetailPageState::onTabScrollEnd() { _header.onScrollEnd(_d.now()); }

// ---------------------------------------------------------------- sound

engine::Observable<bool>& WordDetailPageState::playingNotifier(const std::string& key) {
  auto& slot = _playingNotifiers[key];
  if (!slot) slot = std::make_shared<engine::Observable<bool>>(false);
  return *slot;
}

bool WordDetailPageState::isPlaying(const std::string& key) const {
  const auto it = _playingNotifiers.find(key);
  return it != _playingNotifiers.end() && it->second->get();
}

void WordDetailPageState::stopAllExcept(const std::string& key) {
  for (auto& [k, n] : _playingNotifiers)
    if (k != key && n->get()) n->set(false);
}

Task<void> WordDetailPageState::playWithAnimation(std::function<Task<void>()> play, std::string key) {
  auto self = shared_from_this();
  stopAllExcept(key);
  // The local shared pointer keeps the notifier alive across the wait, apart from the map.
  auto notifier = _playingNotifiers[key];
  if (!notifier) notifier = _playingNotifiers[key] = std::make_shared<engine::Observable<bool>>(false);
  notifier->set(true);
  if (!mounted()) co_return;
  try {
    co_await play();
  } catch (...) {
    if (mounted()) notifier->set(false);
    // The indicator is off by now; the error goes on to the task's starter, which decides whether
    // to log or report it.
    throw;
  }
  if (mounted()) notifier->set(false);
}

Task<void> WordDetailPageState::playWordSound() {
  if (!_args || _isDisposed) co_return;
  auto self = shared_from_this();
  // Copied because a reload may put another word into `_args` while this one sounds.
  const WordVo word = *_args->word;
  co_await playWithAnimation([self, word]() { return self->_d.playWord(self->_audio, word); }, kWordSoundKey);
}

// ---------------------------------------------------------------- star and more options

Task<void> WordDetailPageState::toggleRawWord() {
  if (_isTogglingRawWord || !_args) co_return;
  if (!userId()) {
    _d.toastError("请先登录");
    co_return;
  }
  auto self = shared_from_this();
  _isTogglingRawWord = true;
  changed();
  co_await engine::yieldToLoop();  // the busy star shows before the write; taps meanwhile are ignored
  try {
    // Removing goes by the word's id, adding by its spelling. The star changes only after a
    // success, and only on a page still mounted, while the toast appears either way.
    if (_isRawWord) {
      const auto r = co_await _d.wordBo().deleteRawWord(_args->word->id.value_or(""));
      if (r.success) {
        _d.toastInfo("已移出生词本");
        if (mounted()) _isRawWord = false;
      } else {
        _d.toastError(r.msg && !r.msg->empty() ? *r.msg : "移出生词本失败");
      }
    } else {
      const auto r = co_await _d.wordBo().addRawWord(_args->word->spell);
      if (r.success) {
        _d.toastInfo("已加入生词本");
        if (mounted()) _isRawWord = true;
      } else {
        _d.toastError(r.msg && !r.msg->empty() ? *r.msg : "加入生词本失败");
      }
    }
  } catch (...) {
    appLogger().e("切换生词本失败: " + describe(std::current_exception()));
    _d.toastError("操作失败");
  }
  // Both branches and the caught error arrive here, so the star is freed after failures too.
  if (mounted()) {
    _isTogglingRawWord = false;
    changed();
  }
}

std::string WordDetailPageState::copyText() const {
  const WordVo* w = word();
  if (!w) return {};
  return w->spell + " [" + wordDefaultPronounce(*w) + "]\n" + getMeaningStr(*w);
}

std::string WordDetailPageState::copySubtitle() const {
  const WordVo* w = word();
  if (!w) return {};
  return w->spell + " · [" + wordDefaultPronounce(*w) + "]";
}

void WordDetailPageState::copyWordWithMeanings() {
  if (!word()) return;
  if (_d.setClipboard) _d.setClipboard(copyText());
  _d.toastSuccess("已复制到剪贴板");
}

Task<void> WordDetailPageState::openPictureSearch() {
  if (!_args) co_return;
  auto self = shared_from_this();
  co_await _d.pushUntilClosed("/pic_search",
                              PicSearchPageArgs{.wordId = _args->word->id.value_or(""), .spell = _args->word->spell});
  // The picture search returns nothing that is looked at, so the word is read again each time it
  // closes, provided this page still exists.
  if (!mounted()) co_return;
  co_await reloadWordData();
}

}  // namespace vokra
