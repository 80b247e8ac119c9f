#pragma once
// "查词管理": staff look one word of the shared word base up by its spelling and edit it on the app
// server: the pronunciation, the meanings (through the meaning editor), the example sentences and the
// pictures. The word and its sentences come from the server, its pictures from the local database; a
// word the server does not give is taken from the local dictionary. Typed text only asks the local
// dictionary for suggestions, one search at a time. After a meaning edit the system data is pulled
// before the word is searched again; a deleted picture leaves the local table at once.
//
// Word searches may overlap: each clears the view when it starts and stores its own result when it
// arrives, so the last to finish wins. Answers that arrive after the page went change nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/result.h"
#include "app/api/vo/word_vo.h"
#include "app/db/tables/images.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

enum class WordManagementConfirm { deleteImage, deleteSentence, regenerateSentence, regeneratePronunciation };

// A floating message over the page's bottom: its text, colour and time on screen.
struct WordManagementFloat {
  std::string text;
  std::uint32_t colour;
  std::chrono::milliseconds duration;
};

class WordManagementState : public std::enable_shared_from_this<WordManagementState> {
 public:
  static constexpr std::uint32_t kFloatGreen = 0xFF4CAF50;
  static constexpr std::uint32_t kFloatRed = 0xFFF44336;
  static constexpr std::chrono::milliseconds kDeletedFloatTime{1000};
  static constexpr std::chrono::milliseconds kFailedFloatTime{3000};

  struct Deps {
    std::function<Task<Result<WordVo>>(std::string spell)> getAdminWord;
    std::function<Task<SearchWordResult>(std::string spell)> searchWordLocalOnly;
    // The local word_images rows of a word, in the table's order.
    std::function<Task<std::vector<WordImage>>(std::string wordId)> readImages;
    // Deletes the local picture row, without a change-log entry.
    std::function<Task<void>(std::string id)> deleteLocalImage;
    std::function<Task<std::vector<WordVo>>(std::string text)> fuzzySearchWord;
    std::function<Task<Result<std::vector<SentenceVo>>>(std::string wordId)> getWordSentences;
    std::function<Task<Result<std::string>>(std::string wordId)> regenerateWordPronunciation;
    std::function<Task<Result<nlohmann::json>>(std::string id, std::string userId)> deleteWordImage;
    std::function<Task<Result<std::string>>(std::string id)> deleteAdminSentence;
    std::function<Task<Result<SentenceVo>>(std::optional<std::string> sentenceId, std::string wordId)>
        regenerateAdminSentence;
    // Throws when playing fails.
    std::function<Task<void>(WordVo word)> playWordSound;
    std::function<Task<void>()> syncSysDb;
    // The logged-in user's id; none when nobody is logged in.
    std::function<std::optional<std::string>()> loggedInUserId;
    std::function<DateTime()> now;
    std::function<void(const std::string&)> toastSuccess, toastError;
    std::function<void(const std::string&)> toastInfo;
    std::function<void(const WordManagementFloat&)> floating;
    std::function<void(const std::string&, std::exception_ptr)> logDebug, logError;

    // ---- filled by the page
    // True only for the dialog's confirm button.
    std::function<Task<bool>(WordManagementConfirm)> confirm;
    // The sentence editor; `onSaved` runs after a successful save.
    std::function<void(SentenceVo sentence, std::function<void()> onSaved)> openSentenceEditor;
    // The meaning editor; it awaits `onSaved` after a successful save and reports its errors.
    std::function<void(WordVo word, std::function<Task<void>()> onSaved)> openMeaningEditor;
  };
  static std::shared_ptr<WordManagementState> create(Deps deps);

  Deps& deps() { return _d; }

  // ---- what the page shows
  const std::string& fieldText() const { return _fieldText; }
  bool searching() const { return _searching; }
  bool regenerating() const { return _regenerating; }
  const std::optional<WordVo>& word() const { return _word; }
  const std::vector<WordVo>& suggestions() const { return _suggestions; }
  const std::vector<WordImage>& pictures() const { return _pictures; }
  const std::vector<SentenceVo>& sentences() const { return _sentences; }
  const std::string& lastSuggestionText() const { return _lastSuggestionText; }
  bool suggestionSearchRunning() const { return _suggestionRunning; }
  // "ID: <id>", "未知" for a word without one.
  static std::string idLine(const WordVo& word);

  // ---- operations
  // A given spell is used as it stands and written to the field; else the field's trimmed text.
  Task<void> searchWord(std::optional<std::string> spell = std::nullopt);
  // Every edit of the field (the page has already stored nothing); the clear button passes "".
  Task<void> onSearchTextChanged(std::string text);
  Task<void> loadSentences();
  Task<void> playPronunciation();
  Task<void> regeneratePronunciation();
  void editMeanings();
  void editSentence(const SentenceVo& sentence);
  Task<void> regenerateSentence(SentenceVo sentence);
  Task<void> deleteSentence(SentenceVo sentence);
  Task<void> deleteImage(WordImage picture);

  // The field's text as the page holds it, for searches without a spell and the hint text.
  void setFieldText(std::string text) { _fieldText = std::move(text); }
  // Told when a search writes the field, so the page's editor shows it.
  engine::Subscription onFieldWritten(std::function<void(const std::string&)> fn) {
    return _fieldWritten.listen(std::move(fn));
  }

  void pageGone() { _shown = false; }
  bool shown() const { return _shown; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit WordManagementState(Deps deps);
  void changed() { _changed.emit(); }
  Task<void> afterMeaningsSaved();

  Deps _d;
  bool _shown = true;
  std::string _fieldText;
  std::string _lastSuggestionText;
  bool _suggestionRunning = false;
  bool _searching = false;
  bool _regenerating = false;
  std::optional<WordVo> _word;
  std::vector<WordVo> _suggestions;
  std::vector<WordImage> _pictures;
  std::vector<SentenceVo> _sentences;
  engine::Signal<> _changed;
  engine::Signal<const std::string&> _fieldWritten;
};

}  // namespace vokra
