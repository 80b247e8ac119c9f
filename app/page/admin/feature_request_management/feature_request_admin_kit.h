#pragma once
// What the two staff pages of the feature request wall share: their card colours (dark cards under
// the dark theme styles), the thumb of the vote count, and their two dialogs. Each dialog opens over
// the window; a tap outside or Escape answers as "取消" does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/model/enums.h"
#include "app/theme/app_theme.h"
#include "engine/async/task.h"

namespace Gtk {
class Widget;
class Box;
class Button;
class Stack;
}  // namespace Gtk

namespace vokra {

struct FeatureRequestCardColours {
  Color card, text, secondary, muted, border;
};
// FF2D2D2D cards with light text under midnight and twilight, white cards with dark text otherwise.
FeatureRequestCardColours featureRequestCardColours();

// The CSS of a text in `c` at the design size `size`.
std::string featureRequestText(Color c, double size, const char* weight = "normal");
// A button without relief around `face`, named `name`, with `css` added.
Gtk::Button& featureRequestFlatButton(Gtk::Widget& face, const std::string& name, const std::string& css);

// The frame both pages share: the app bar titled `title` with the white "刷新" (always enabled), and
// a body that shows the spinner ("spinner"), the scrolled cards ("list") or the empty view ("empty":
// `emptyIcon` above `emptyText`). Widgets are named "<prefix>_page", "_refresh", "_loading", "_scroll",
// "_cards", "_empty" and "_empty_text"; the spinner shows first.
struct FeatureRequestListFrame {
  Gtk::Button* refresh = nullptr;
  Gtk::Stack* body = nullptr;
  Gtk::Box* cards = nullptr;
};
FeatureRequestListFrame buildFeatureRequestListFrame(Gtk::Box& page, const std::string& prefix, const std::string& title,
                                                     const char* emptyIcon, const std::string& emptyText);
// Shows the spinner until the first answer, then the cards or the empty view. The cards are emptied and
// `fill` builds them again only when `revision` differs from `shownRevision`, which then takes it.
void showFeatureRequestList(const FeatureRequestListFrame& frame, bool loading, bool empty, std::uint64_t revision,
                            std::uint64_t& shownRevision, const std::function<void(Gtk::Box& cards)>& fill);

// A card of these pages: rounded, in the card colour.
Gtk::Box& featureRequestCard(const std::string& name, int spacing);
// A thumb-up drawn `px` pixels square in `colour`.
Gtk::Widget& featureRequestThumb(int px, Color colour);

// "更改状态": the four statuses, the green check behind `current` (none marks no option). The chosen
// status; none for "取消", a tap outside or Escape.
Task<std::optional<FeatureRequestStatus>> showFeatureRequestStatusDialog(std::optional<FeatureRequestStatus> current);
// "确认删除" with `text`, "取消" and the red "删除": true only for "删除".
Task<bool> showFeatureRequestDeleteDialog(std::string text);

}  // namespace vokra
