#pragma once
// The heading card on top of a root family's grouped card: the family's root on an amber tint, with its
// kind, its Chinese meaning, its other spellings and the number of words shown. It has no badge, no
// divider and no shadow, takes no taps and never slides.

#include <gtkmm.h>

#include <optional>
#include <string>

#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/state/word_list/models/root_family_header.h"

namespace vokra {

// The accent of the heading, and its tint under the content.
inline constexpr Color kRootFamilyAmber{0xFFFFA000};

class RootFamilyHeaderItem : public WordListItemLayout {
 public:
  // `wordWrapper` is the source's heading row: the root as spelling, "<n> 词" as meaning text and a
  // CigenVo as source item (without one only the spelling and the count are shown).
  RootFamilyHeaderItem(const WordRow& wordWrapper, bool isDark, const AppThemeConfig& palette);

 private:
  static WordRowInputs inputsOf(const WordRow& wordWrapper, bool isDark);
  static Parts partsOf(const WordRow& wordWrapper, bool isDark, const AppThemeConfig& palette);
};

// The heading's one line, named "root_family_header_content".
Gtk::Widget& buildRootFamilyHeaderContent(const std::optional<CigenVo>& root, const std::string& wordCountText,
                                          bool isDark, const std::string& rootSpell, const AppThemeConfig& palette);

// The line's container: lays its parts out by RootFamilyHeaderLayout for the width it is given.
class RootFamilyHeaderLine : public Gtk::Container {
 public:
  RootFamilyHeaderLine(const RootFamilyHeaderText& text, bool isDark, const AppThemeConfig& palette);

  const RootFamilyHeaderText& text() const { return _text; }
  const RootFamilyHeaderLayout& layout() const { return _layout; }
  // The labels by part; null for a part left out.
  Gtk::Label* chip() const { return _chip; }
  Gtk::Label* root() const { return _root; }
  Gtk::Label* meaning() const { return _meaning; }
  Gtk::Label* variants() const { return _variants; }
  Gtk::Label* count() const { return _count; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;

 private:
  static constexpr int kPadX = 14, kPadY = 10;
  static int naturalWidth(const Gtk::Widget* w);

  RootFamilyHeaderText _text;
  bool _isDark;
  RootFamilyHeaderLayout _layout;
  std::vector<Gtk::Widget*> _children;
  Gtk::Label* _chip = nullptr;
  Gtk::Label* _root = nullptr;
  Gtk::Label* _meaning = nullptr;
  Gtk::Label* _variants = nullptr;
  Gtk::Label* _count = nullptr;
};

}  // namespace vokra
