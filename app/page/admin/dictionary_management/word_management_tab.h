#pragma once
// The edit page's second tab, "单词管理": the words and example sentences of the dictionary being
// edited. Their editor installs its builder here; until it does, the tab is empty.

#include <functional>

#include "app/api/endpoints/admin_endpoints.h"

namespace Gtk {
class Widget;
}

namespace vokra {

// Builds the tab's content (a managed widget) for one dictionary.
using WordManagementTabBuilder = std::function<Gtk::Widget*(const DictStatsVo& dict)>;

// Replaces the builder; an empty one brings the empty tab back.
void installWordManagementTab(WordManagementTabBuilder builder);
// The installed builder's content, else an empty managed box.
Gtk::Widget& buildWordManagementTab(const DictStatsVo& dict);

}  // namespace vokra
