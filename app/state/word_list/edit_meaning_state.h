#pragma once
// The edit-meaning dialog without its widgets: one editor per part of speech of the word's meanings,
// the difference from the common dictionary's meanings, saving them as the word's own meanings in the
// list's book (respelling a learner's own word first) and restoring the default ones.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/word_dialog_deps.h"

namespace vokra {

struct MeaningEditor {
  int key = 0;              // stable across removals, for the view's cards
  std::string pos;          // an entry of kPartsOfSpeech
  std::string posText;      // the part of speech saved: the entry, or the free text for "无"
  std::string meaning;      // several separated by "；" or line breaks
  bool isCustom = false;    // built from meanings the learner made
};

class EditMeaningState : public std::enable_shared_from_this<EditMeaningState> {
 public:
  EditMeaningState(std::shared_ptr<WordVo> word, WordModifier& modifier, WordDialogDeps deps,
                   std::function<void()> onSaved, std::function<void()> close);

  // Loads the custom-word flag and checks the difference from the default.
  Task<void> load();

  std::string spelling;
  const std::vector<MeaningEditor>& editors() const { return _editors; }
  bool differsFromDefault() const { return _differs; }
  bool isCustomWord() const { return _custom; }
  bool isShown() const { return _shown; }
  std::string title() const;
  // The entries editor `index` may choose: its own and those no other editor uses.
  std::vector<std::string> posChoices(std::size_t index) const;

  void addEditor();
  void setPos(std::size_t index, const std::string& pos);
  void setPosText(std::size_t index, const std::string& text);
  void setMeaning(std::size_t index, const std::string& text);
  void removeEditor(std::size_t index);

  Task<void> checkDefault();
  Task<void> save();
  Task<void> restoreDefault();
  void cancel();

  // Redraws: editors added, removed or rebuilt, or a flag changed.
  std::function<void()> onChanged;

 private:
  void buildEditors(bool keepCustom);
  void changed();
  void recheck();
  void closeDialog();
  std::shared_ptr<WordVo> _word;
  WordModifier& _modifier;
  WordDialogDeps _deps;
  std::function<void()> _onSaved;
  std::function<void()> _close;
  std::vector<MeaningEditor> _editors;
  int _nextKey = 1;
  int _checkGeneration = 0;
  bool _differs = false;
  bool _custom = false;
  bool _shown = true;
};

}  // namespace vokra
