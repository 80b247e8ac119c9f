#pragma once
// The bodies of the word detail tabs 详情, 形近, 近义, 同根 and 拓展, built from the page state. A body is
// built again only when what it shows has changed (its key).

#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/state/word_detail/word_detail_page_state.h"
#include "app/theme/app_theme.h"

namespace vokra {

// What a tab body shows, in one text: equal keys, equal bodies.
std::string detailTabViewKey(const WordDetailPageState& state, WordDetailTabKind kind);
// The tab's body; a plain label for tabs built elsewhere.
Gtk::Widget& buildDetailTabView(const std::shared_ptr<WordDetailPageState>& state, WordDetailTabKind kind,
                                const AppThemeConfig& palette);

// The 详情 tab's content into `body`.
void buildDetailBody(Gtk::Box& body, const std::shared_ptr<WordDetailPageState>& state, const AppThemeConfig& palette);

// A card with a large icon, a bold title and a message, `verticalPadding` above and below.
Gtk::Widget& buildEmptyStateCard(const char* icon, const std::string& title, const std::string& message,
                                 const AppThemeConfig& palette, int verticalPadding = 36);

}  // namespace vokra
