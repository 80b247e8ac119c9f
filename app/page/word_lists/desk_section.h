#pragma once
// The learner's desk in the word-list hub: overall progress over the books being learned, the link
// to the book chooser and one card per book. The section reloads its figures when the hub hands it a
// new list of rows and keeps the old ones on screen until the new ones are read.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/state/word_lists/desk_data.h"
#include "app/theme/app_theme.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

// What the desk opens; each completes when the opened page has closed.
struct DeskActions {
  std::function<Task<void>()> openBookChooser;
  std::function<Task<void>(std::string dictId)> openDictList;  // the book's word list, not manageable
  std::function<void(const std::string&)> toastError;
};

class DictCard;
class GeneralDialog;

class MyDeskSection : public Gtk::Box {
 public:
  MyDeskSection(std::shared_ptr<DeskService> service, DeskActions actions, std::function<void()> onReload);
  ~MyDeskSection() override;

  // Starts a load when `rows` is another list than the one shown.
  void setLearningDicts(std::shared_ptr<const std::vector<LearningDict>> rows);
  const std::optional<DeskData>& data() const { return _data; }
  int loadsFinished() const { return _loadsFinished; }
  const std::vector<DictCard*>& cards() const { return _cards; }

 private:
  Task<void> load(std::shared_ptr<const std::vector<LearningDict>> rows);
  void update();

  std::shared_ptr<DeskService> _service;
  DeskActions _actions;
  std::function<void()> _onReload;
  std::shared_ptr<const std::vector<LearningDict>> _rows;
  std::optional<DeskData> _data;
  int _loadsFinished = 0;
  Gtk::Label* _progress = nullptr;
  Gtk::DrawingArea* _bar = nullptr;
  Gtk::Box* _content = nullptr;
  std::vector<DictCard*> _cards;
  engine::Lifetime _lifetime;
};

// The progress ring: the mastered arc from twelve o'clock, the taken arc after it, on a track, with
// small gaps cut at the segment ends.
struct ThreeSegmentProgressPainter {
  double masteredFraction = 0;
  double takenFraction = 0;
  Color mastered, taken, track, separator;
  double strokeWidth = 3.2;
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double side) const;
};

class DictCard : public Gtk::EventBox {
 public:
  DictCard(std::shared_ptr<DeskService> service, DeskActions actions, DeskDictItem item, std::function<void()> onChanged);
  ~DictCard() override;

  const DeskCardCounts& counts() const { return _counts; }
  const LearningDict& learningDict() const { return _row; }
  bool countsLoaded() const { return _countsLoaded; }
  // The stop-learning dialog last opened, while open.
  std::shared_ptr<GeneralDialog> stopDialog() const { return _stopDialog; }

 private:
  Task<void> loadCounts();
  Task<void> togglePrivileged();
  Task<void> openList();
  Task<void> stopLearning();
  void update();

  std::shared_ptr<DeskService> _service;
  DeskActions _actions;
  LearningDict _row;
  Dict _dict;
  std::function<void()> _onChanged;
  DeskCardCounts _counts;
  bool _countsLoaded = false;
  double _growth = 0;  // the ring's entrance, 0..1
  gint64 _growthStart = 0;
  Gtk::DrawingArea* _ring = nullptr;
  Gtk::Label* _percent = nullptr;
  Gtk::Label* _countLine = nullptr;
  Gtk::Widget* _tag = nullptr;
  Gtk::Button* _toggle = nullptr;
  Gtk::Label* _toggleLabel = nullptr;
  std::shared_ptr<GeneralDialog> _stopDialog;
  engine::Lifetime _lifetime;
};

// "什么是「优先取词」？" with its two points and "我知道了"; completes when it closes.
struct PrivilegedDictExplanationDialog {
  static std::shared_ptr<GeneralDialog> show();
};

}  // namespace vokra
