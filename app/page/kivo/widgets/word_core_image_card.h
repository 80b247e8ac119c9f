#pragma once
// The card of a word's core image: the short phrase of its central image, its picture, the meanings
// ("branches") derived from it with the relation leading to each, and the schema paragraph. Two to
// eight branches are drawn as an orbit around the picture; other counts, and a canvas too narrow for
// the widest box, show the picture over a plain list of the branches.

#include <gtkmm.h>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/db/tables/images.h"
#include "app/state/kivo/models/core_image_orbit_layout.h"
#include "app/theme/app_theme.h"
#include "engine/lifetime.h"

namespace vokra {

// One meaning derived from the core image; each text is cleaned and never absent.
struct CoreImageBranch {
  std::string pos, meaning, relation;

  // Each key's value in its text form (a number as its decimal text), cleaned; missing or null is empty.
  static CoreImageBranch fromJson(const nlohmann::json& json);
  // The meaning up to its first separator, at most 4 user-perceived characters of it.
  std::string shortMeaning() const;
  // The box label: `pos` up to its first "/", or the whole `pos` when that part is empty.
  std::string boxLabel() const;
};

// The number of user-perceived characters (grapheme clusters) of UTF-8 text, and its first `count`.
std::size_t graphemeCount(const std::string& text);
std::string firstGraphemes(const std::string& text, std::size_t count);

class WordCoreImageCard : public Gtk::Box {
 public:
  WordCoreImageCard(const WordCoreImage& image, const AppThemeConfig& palette);

  // Trimmed, then separators (",，;；、" and spaces) taken off both ends.
  static std::string cleanPunctuation(const std::optional<std::string>& text);
  // Lines of 4 user-perceived characters joined with "\n".
  static std::string wrapRelation(const std::string& text);

  static constexpr std::size_t kOrbitMin = 2, kOrbitMax = 8;
  static bool usesOrbit(std::size_t branchCount) { return branchCount >= kOrbitMin && branchCount <= kOrbitMax; }

  const std::vector<CoreImageBranch>& branches() const { return _branches; }

 private:
  friend struct WordCoreImageCardProbe;
  // A full address unchanged; else the profile's picture base in front of the path without its "/".
  static std::string _resolveImageUrl(const std::optional<std::string>& url);
  // The branches of the topology; never throws, drops branches without a meaning.
  static std::vector<CoreImageBranch> _parseBranches(const std::optional<std::string>& topologyJson);

  std::vector<CoreImageBranch> _branches;
};

// The body of the 意象 tab: the card with insets 16 left, top and right and 32 below, or an empty box.
Gtk::Widget& renderCoreImage(const std::optional<WordCoreImage>& image, const AppThemeConfig& palette);

// The orbit's canvas: measures the branch texts, lays the orbit out for its width and draws it. Its
// layout is at hand after an allocation.
class CoreImageOrbitView : public Gtk::Widget {
 public:
  CoreImageOrbitView(std::vector<CoreImageBranch> branches, std::string url, std::string title,
                     const AppThemeConfig& palette);
  ~CoreImageOrbitView() override;

  // Whether a canvas `width` wide leaves the ellipse a positive horizontal semi-axis.
  bool fitsWidth(int width) const;
  int canvasHeight() const { return _height; }
  const OrbitLayoutResult& layout() const { return _layout; }
  // Each branch box's rectangle on the canvas, in branch order; empty before a layout.
  std::vector<Gdk::Rectangle> boxRects() const;
  // Whether the hub shows its picture (else the schematic drawing).
  bool hubShowsPicture() const { return static_cast<bool>(_pixbuf); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  struct Impl;
  friend struct Impl;
  std::vector<CoreImageBranch> _branches;
  std::string _url, _title;
  AppThemeConfig _palette;
  std::vector<OrbitNodeMetrics> _metrics;
  std::vector<std::string> _labels, _shorts, _relations;
  double _labelWidth = 0, _maxBoxHalfWidth = 0;
  int _height = 0;
  bool _hubRequested = false;
  OrbitLayoutResult _layout;
  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
