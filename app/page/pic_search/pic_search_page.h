#pragma once
// "添加单词配图" ("/pic_search"): the capacity hint of the word's pictures over the image search. This
// platform has no in-app web view, so a notice stands where the search would be, and no long press
// can hand a picture over; the page opens and closes as usual. Without an argument only the notice shows.

#include <gtkmm.h>

#include <memory>
#include <optional>

#include "app/state/pic_search/pic_search_page_state.h"
#include "app/theme/dark_mode.h"
#include "engine/observable.h"

namespace vokra {

class PicSearchPage : public Gtk::Box {
 public:
  static constexpr const char* kNoWebView = "当前平台不支持网页搜图";

  PicSearchPage(std::shared_ptr<PicSearchPageState> state, std::optional<PicSearchPageArgs> args,
                DarkMode& holder = DarkMode::instance());
  ~PicSearchPage() override;

  PicSearchPageState& state() { return *_state; }

 private:
  void update();

  std::shared_ptr<PicSearchPageState> _state;
  Gtk::Box* _hint = nullptr;
  Gtk::Label* _hintIcon = nullptr;
  Gtk::Label* _hintText = nullptr;
  engine::Subscription _stateSub;
};

void registerPicSearchPage();

}  // namespace vokra
