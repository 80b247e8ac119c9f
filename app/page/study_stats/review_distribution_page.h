#pragma once
// "复习分布图": how the study pool is spread over FSRS due days, pushed by the Me page without a route.
// A summary on the theme's gradient, a legend, the new-word reserve and one tappable row per bucket,
// each opening that bucket's word list; the counts are read again when the list closes and when the
// list is pulled down past its top. The explanation dialog tells how the schedule works.

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/state/study_stats/review_distribution_state.h"
#include "app/theme/dark_mode.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;
class GeneralDialog;

// The track of one bucket's bar with its filled part.
class ReviewBarTrack : public Gtk::DrawingArea {
 public:
  ReviewBarTrack(std::int64_t count, std::int64_t maxCount, Color colour, double fromOpacity, double toOpacity,
                 Color track, bool glow);
  // The filled length at the current width.
  double fillWidth() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::int64_t _count, _max;
  Color _colour, _track;
  double _from, _to;
  bool _glow;
};

class ReviewDistributionPage : public Gtk::Box {
 public:
  enum class Category { today, overdue, future, newWords };

  explicit ReviewDistributionPage(std::shared_ptr<ReviewDistributionState> state,
                                  DarkMode& holder = DarkMode::instance());
  ~ReviewDistributionPage() override;

  ReviewDistributionState& state() { return *_state; }
  Gtk::ScrolledWindow& list() { return *_scroller; }
  // The open explanation dialog, or null.
  GeneralDialog* explanation() const { return _dialog.get(); }

  static Color categoryColor(Category c, const AppThemeConfig& palette, bool darkStyle);
  // Pushes the page onto the router's stack.
  static void push(AppRouter& router);

 private:
  Gtk::Widget& buildSummary();
  Gtk::Widget& buildLegend();
  Gtk::Widget& barRow(const std::string& name, const std::string& label, std::int64_t count, Category category,
                      std::function<void()> onTap);
  void update();
  void rebuildRows();
  void showExplainDialog();
  void reload();

  std::shared_ptr<ReviewDistributionState> _state;
  DarkMode& _holder;
  AppThemeConfig _palette;
  bool _darkStyle = false;
  Gtk::Stack _stack;
  Gtk::ScrolledWindow* _scroller = nullptr;
  Gtk::Label* _chip = nullptr;
  Gtk::Label* _totalBox = nullptr;
  Gtk::Label* _todayBox = nullptr;
  Gtk::Label* _overdueBox = nullptr;
  Gtk::Label* _newBox = nullptr;
  Gtk::Box* _newCard = nullptr;
  Gtk::Box* _newRowSlot = nullptr;
  Gtk::Box* _rows = nullptr;
  std::vector<BarChartData> _shownBars;
  std::int64_t _shownNew = -1, _shownMax = -1;
  std::shared_ptr<GeneralDialog> _dialog;
  engine::Subscription _stateSub;
};

}  // namespace vokra
