/*
 * Keeps one builder for the whole process and falls back to an empty box when it is unset or
 * returns null.
 */
#include "app/page/admin/dictionary_management/word_management_tab.h"

#include <gtkmm/box.h>

namespace vokra {

namespace {
WordManagementTabBuilder& wordTabBuilder() {
  // Created on first use, so installing does not depend on static initialisation order.
  static WordManagementTabBuilder builder;
  return builder;
}
}  // namespace

void installWordManagementTab(WordManagementTabBuilder builder) { wordTabBuilder() = std::move(builder); }

Gtk::Widget& buildWordManagementTab(const DictStatsVo& dict) {
  if (const auto& builder = wordTabBuilder()) {
    if (Gtk::Widget* content = builder(dict)) return *content;
  }
  auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  empty->set_name("e2e_edit_dict_word_tab_empty");
  return *empty;
}

}  // namespace vokra
