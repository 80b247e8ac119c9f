#pragma once
// The state of the word detail screen ("/word_detail"): the route argument, the load of the word with
// everything around it (new-words flag, core image, study scope of the similar words, root-family
// count, semantic neighbours), the tab set, the sound-wave flags, the star and the more-options
// actions. The view builds widgets from it and redraws on `listen`.
//
// Every step that resumes after a wait checks the page's lifetime first: once the page is disposed the
// holder changes nothing the view reads and calls nothing back (database writes already started still
// finish).

#include <any>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/db/tables/images.h"
#include "app/db/tables/phrases.h"
#include "app/state/word_detail/ai_chat_state.h"
#include "app/state/word_detail/header_collapse.h"
#include "app/state/word_detail/sentence_votes.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class AiService;
class LocalEmbeddingCache;
struct AudioPlaybackStatus;
class MyDatabase;
class WordBo;
struct CigenExpandedWord;

enum class WordDetailTabKind { detail, coreImage, similar, synonyms, cigen, semantic, ai };

struct WordDetailTab {
  WordDetailTabKind kind;
  std::string title;
  std::optional<int> count;  // shown on the tab
  bool operator==(const WordDetailTab&) const = default;
};

class WordDetailPageState : public std::enable_shared_from_this<WordDetailPageState> {
 public:
  static constexpr std::chrono::milliseconds kSoundAnimation{700};
  static constexpr int kSemanticDistanceLimit = 500;  // neighbours at this distance or farther are dropped
  static constexpr const char* kWordSoundKey = "word";

  struct Deps {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<WordBo&()> wordBo;
    std::function<std::optional<std::string>()> currentUserId;
    std::function<bool()> isAiFeatureVisible;
    std::function<std::optional<bool>(const std::string& key)> readBool;
    std::function<Task<void>(std::string key, std::string value)> writeString;
    // Stores a flag preference (the tips' "show_*_tip"); may be empty.
    std::function<Task<void>(std::string key, bool value)> writeBool;
    std::function<void(const std::string&)> toastInfo, toastError, toastSuccess;
    std::function<void(std::string location, std::any extra)> push;
    // Pushes and completes when that page has left the stack.
    std::function<Task<void>(std::string location, std::any extra)> pushUntilClosed;
    std::function<void()> pop;
    // Runs its work once the page's slide away is moving on screen, before the opener puts the next
    // word together; at once when absent.
    std::function<void(std::function<void()>)> afterPaint;
    // The embedding cache when it is ready, else null.
    std::function<LocalEmbeddingCache*()> readyEmbeddingCache;
    // The word's pronunciation on `audio` (the shared session when null), without its sentence.
    std::function<Task<void>(StudyAudio* audio, WordVo word)> playWord;
    // The sentence alone (word off, sentence on, with its digest) on `audio` (the shared session when null).
    std::function<Task<void>(StudyAudio* audio, WordVo word, SentenceVo sentence)> playSentence;
    // A spelling's pronunciation through the shared audio session (the synonyms' chips).
    std::function<Task<void>(std::string spell)> playSpell;
    // Stops the shared session's recognition, releasing the microphone (not waited for).
    std::function<void()> stopSharedAudioSession;
    std::function<void(std::exception_ptr, std::string scene)> databaseError;
    std::function<void(std::exception_ptr)> uncaughtError;
    std::function<void(const std::string&)> setClipboard;
    std::function<DateTime()> now;
    Scheduler* scheduler = nullptr;
    // What the shared audio session says of its last sound (fallbacks, failures); may be null.
    std::function<engine::Observable<AudioPlaybackStatus>*()> playbackStatus;
    // The server and the local rows behind the sentences' votes and deletes.
    SentenceVotes::Ports sentenceVotes;
    // The learner's switch for word pictures; on when absent.
    std::function<bool()> enableWordImage;
    // The AI service of the AI tab; absent or null: no explanation is asked for.
    std::function<AiService*()> aiService;
  };
  explicit WordDetailPageState(Deps deps);
  ~WordDetailPageState();

  // ---- lifecycle
  // The page's entry with its route argument (none when opened without one); starts the load.
  void enter(std::optional<WordDetailPageArgs> args);
  // The page went away: tells the opener (when the screen did not close itself) and stops updates.
  void dispose();
  bool mounted() const { return _lifetime.token().alive() && !_isDisposed; }
  engine::Lifetime::Token lifetimeToken() const { return _lifetime.token(); }

  // ---- the load
  Task<void> loadData();
  void retryLoad();
  // Reads the word again (after the picture search); the header opens again.
  Task<void> reloadWordData();

  // ---- what the view shows
  const std::optional<WordDetailPageArgs>& args() const { return _args; }
  const WordVo* word() const { return _args && _args->word ? _args->word.get() : nullptr; }
  bool showContent() const { return _showContent; }
  bool isLoading() const { return _isLoading; }
  bool hasLoaded() const { return _hasLoaded; }
  bool hasError() const { return _hasError; }
  const std::optional<std::string>& errorMessage() const { return _errorMessage; }
  bool isThisAnswerWrong() const { return _isThisAnswerWrong; }
  bool isAiTabVisible() const { return _isAiTabVisible; }
  const std::optional<WordCoreImage>& coreImage() const { return _coreImage; }
  int cigenWordCount() const { return _cigenWordCount; }
  const std::vector<WordVo>& semanticSimilarWords() const { return _semanticSimilarWords; }
  // True for a word without an entry.
  bool wordInScope(const std::string& wordId) const;
  const std::map<std::string, std::vector<CigenExpandedWord>>& cigenExpandedWords() const;
  const std::optional<std::vector<SentenceVo>>& sentences() const { return _sentences; }
  const std::optional<std::vector<WordPhrase>>& phrases() const { return _phrases; }
  bool showCigenTip() const { return _showCigenTip; }
  bool showSemanticTip() const { return _showSemanticTip; }
  bool showSimilarTip() const { return _showSimilarTip; }
  const std::map<std::string, bool>& cigenLoading() const { return _cigenLoading; }
  bool isRawWord() const { return _isRawWord; }
  bool isTogglingRawWord() const { return _isTogglingRawWord; }
  bool isGoingNext() const { return _isGoingNext; }

  // ---- tabs
  bool hasCoreImage() const;
  bool hasSimilarWords() const;
  int calcSynonymCount() const;
  bool hasSynonyms() const { return calcSynonymCount() > 0; }
  bool hasCigen() const;
  bool hasSemanticSimilarWords() const { return !_semanticSimilarWords.empty(); }
  int calcTabsCount() const;
  // The tabs in their order (AI last), with their counts.
  std::vector<WordDetailTab> tabs() const;
  // The tab controller: its length (replaced when the count changes) and selection.
  int tabLength() const { return _tabLength; }
  int tabIndex() const { return _tabIndex; }
  void selectTab(int index);

  // ---- header (collapsed when the AI tab is selected)
  bool isHeaderExpanded() const { return _header.expanded(); }
  void setHeaderExpanded(bool expanded);
  // The handle under the header.
  void toggleHeader();
  // What the tab views report of their scrolling.
  void onTabScrollUpdate(const HeaderCollapse::ScrollUpdate& update);
  void onTabOverscroll(double overscroll, bool fromDrag);
  void onTabScrollEnd();
  double pullDownDistance() const { return _header.pullDownDistance(); }
  const std::optional<DateTime>& lastHeaderToggleTime() const { return _header.lastToggleTime(); }
  bool enableWordImage() const { return !_d.enableWordImage || _d.enableWordImage(); }
  engine::Observable<AudioPlaybackStatus>* playbackStatus() const {
    return _d.playbackStatus ? _d.playbackStatus() : nullptr;
  }

  // ---- sound-wave flags, keyed "word" or by a sentence's key
  engine::Observable<bool>& playingNotifier(const std::string& key);
  bool isPlaying(const std::string& key) const;
  void stopAllExcept(const std::string& key);
  // Raises the key's flag for the length of `play`; a failure of `play` reaches the caller.
  Task<void> playWithAnimation(std::function<Task<void>()> play, std::string key);
  // The word's pronunciation with its wave.
  Task<void> playWordSound();

  // ---- tabs' actions
  // Hides the tip of the 形近, 拓展 or 同根 tab at once, then stores that for later pages.
  void closeTip(WordDetailTabKind kind);
  // Opens a related word's own page on top of this one: read again by id, played on arrival, with this
  // page's dictionary priority and without the next-word bar.
  void openRelatedWord(const WordVo& related);
  bool isSentenceEditMode() const { return _isSentenceEditMode; }
  SentenceVotes& votes() { return *_votes; }
  const SentenceVotes& votes() const { return *_votes; }
  void toggleSentenceEditMode();
  void playSynonym(const std::string& spell);
  // Written by the logged-in learner (who may delete it).
  bool isOwnSentence(const SentenceVo& sentence) const;
  // Plays a sentence with its wave (keyed by its id) unless it is playing already.
  void playSentence(const SentenceVo& sentence);

  // ---- the AI tab's conversation
  AiChatState& aiChat() { return *_aiChat; }
  const AiChatState& aiChat() const { return *_aiChat; }
  const std::shared_ptr<AiChatState>& aiChatState() const { return _aiChat; }

  // ---- star and more options
  Task<void> toggleRawWord();
  // "<spell> [<phonetic>]\n<meanings>".
  std::string copyText() const;
  std::string copySubtitle() const;  // "<spell> · [<phonetic>]"
  // Puts copyText() on the clipboard and says so.
  void copyWordWithMeanings();
  // Opens the picture search for the word and reads the word again when it closes.
  Task<void> openPictureSearch();

  // ---- leaving
  // Closes the page; `wentOn` (the next-word button) is told to the opener, then onNextWord runs.
  void closePage(bool wentOn = false);

  // Whether the id, else the normalised spelling, is that of the word the page shows.
  bool isCurrentWord(const std::optional<std::string>& id, const std::string& spell) const;

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  friend struct WordDetailPageStateProbe;
  // ---- parts of the load
  Task<void> _checkRawWordStatus();
  Task<void> _checkWordsInDict(std::vector<std::string> wordIds);
  Task<std::vector<WordVo>> _getSimpleWordsByIds(std::vector<std::string> wordIds);
  void _sortSimilarWords();
  Task<void> _loadSemanticSimilarWords();
  Task<void> _loadCigenCount();
  Task<void> _loadCoreImage();
  Task<void> _loadCigenExpandedWords(std::string rootId);

  void changed() { _changed.emit(); }
  void startDetached(Task<void> task, std::string what);
  void startWordTextLoads();
  void startSideLoads();
  // A new tab controller of `count` tabs keeping the selection, clamped; nothing for the same count.
  void resizeTabs(int count);
  void onTabChanged();
  std::optional<std::string> userId() const;
  Task<std::optional<WordVo>> readWord(bool& failed);

  Deps _d;
  std::optional<WordDetailPageArgs> _args;
  bool _entered = false;
  bool _showContent = false;
  bool _isLoading = false;
  bool _hasLoaded = false;
  bool _hasError = false;
  std::optional<std::string> _errorMessage;
  bool _isThisAnswerWrong = false;
  StudyAudio* _audio = nullptr;
  bool _audioTaken = false;
  bool _isDisposed = false;
  bool _closed = false;
  bool _wentOn = false;
  int _tabLength = 1;
  int _tabIndex = 0;
  int _lastTabIndex = 0;
  bool _isAiTabVisible = false;
  std::optional<WordCoreImage> _coreImage;
  int _cigenWordCount = 0;
  std::vector<WordVo> _semanticSimilarWords;
  std::map<std::string, bool> _wordInScope;
  std::map<std::string, std::shared_ptr<engine::Observable<bool>>> _playingNotifiers;
  std::optional<std::vector<SentenceVo>> _sentences;
  std::optional<std::vector<WordPhrase>> _phrases;
  bool _isRawWord = false;
  bool _isTogglingRawWord = false;
  HeaderCollapse _header;
  bool _isGoingNext = false;
  bool _isSentenceEditMode = false;
  std::unique_ptr<SentenceVotes> _votes;
  std::optional<std::int64_t> raiseSentenceCount(const std::string& id, SentenceVotes::Kind kind);
  void dropSentence(const std::string& id);
  bool _showCigenTip = true, _showSemanticTip = true, _showSimilarTip = true;
  std::shared_ptr<std::map<std::string, std::vector<CigenExpandedWord>>> _cigenExpandedWords;
  std::map<std::string, bool> _cigenLoading;
  std::shared_ptr<ScheduledCall> _kivoRedirect;
  std::shared_ptr<AiChatState> _aiChat;
  engine::Lifetime _lifetime;
  engine::Signal<> _changed;
};

}  // namespace vokra
