#pragma once
// A small painted book in front of a word book's name that tells its kind: a system book, a book the
// learner may edit, the learner's "生词本" or "已掌握".

#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/theme/app_theme.h"

namespace vokra {

enum class DictBookType { systemReadOnly, customEditable, rawBook, masteredBook };

class DictBookIcon : public Gtk::DrawingArea {
 public:
  // `color` wins for every kind; without one the mastered book is green and the others follow the theme.
  DictBookIcon(DictBookType type, int size, std::optional<Color> color = std::nullopt);
  static DictBookIcon* fromDict(std::optional<bool> editable, std::string_view name,
                                const std::optional<std::string>& ownerId, int size,
                                std::optional<Color> color = std::nullopt);
  // The reserved names first, then whether the learner may edit the book.
  static DictBookType resolveType(std::optional<bool> editable, std::string_view name,
                                  const std::optional<std::string>& ownerId);

  DictBookType type() const { return _type; }
  void setType(DictBookType type);
  void setColor(std::optional<Color> color);
  Color iconColor() const;

  // Paints the book into a `size` square at the origin of `cr`.
  static void paint(const Cairo::RefPtr<Cairo::Context>& cr, DictBookType type, double size, Color color);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  DictBookType _type;
  int _size;
  std::optional<Color> _color;
};

}  // namespace vokra
