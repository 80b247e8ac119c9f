#pragma once
// The add-word dialog without its widgets: a word the local database knows goes straight into the
// list's book; an unknown one, once its spelling passes the English spelling rule, asks for a part of
// speech and a meaning and is then created as the learner's own word in the same step.

#include <functional>
#include <memory>
#include <string>

#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/word_dialog_deps.h"

namespace vokra {

class AddWordState : public std::enable_shared_from_this<AddWordState> {
 public:
  // `close` takes the dialog down; `onAdded` runs after it, once a word went in.
  AddWordState(WordModifier& modifier, WordDialogDeps deps, std::function<Task<void>()> onAdded,
               std::function<void()> close);

  std::string spelling;
  std::string meaning;
  std::string partOfSpeech = "n.";

  bool needsMeaning() const { return _needsMeaning; }
  bool working() const { return _working; }
  bool isShown() const { return _shown; }
  // "处理中…", "加入词表" or "添加".
  std::string submitLabel() const;

  // A second call while one runs does nothing.
  Task<void> submit();
  void cancel();

  // Redraws: the stage or the working flag changed.
  std::function<void()> onChanged;

 private:
  void setWorking(bool on);
  void closeDialog();
  WordModifier& _modifier;
  WordDialogDeps _deps;
  std::function<Task<void>()> _onAdded;
  std::function<void()> _close;
  bool _needsMeaning = false;
  bool _working = false;
  bool _shown = true;
};

// Runs of blanks inside made one space, surrounding ones dropped.
std::string foldBlankRuns(const std::string& text);
// Runs of CR, LF and "；" made one ";", surrounding white space dropped.
std::string joinTypedMeanings(const std::string& text);

}  // namespace vokra
