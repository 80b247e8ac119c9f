// Writes one PNG of every badge: the first row in colour, the second locked, the third the fallback in
// both looks. The pictures' own checks are tests (badge_svg_assets_test); this sheet is for the eye.
#include <cairomm/context.h>

#include <iostream>

#include "app/widget/badge_svg_assets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vokra_badge_contact_sheet <output.png>\n";
    return 2;
  }
  using vokra::BadgeSvgAssets;
  const int cell = 100;
  const auto& documents = BadgeSvgAssets::documents();
  const int columns = static_cast<int>(documents.size());
  auto sheet = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, cell * columns, cell * 3);
  auto cr = Cairo::Context::create(sheet);
  cr->set_source_rgb(0.06, 0.09, 0.16);
  cr->paint();
  auto put = [&](const std::string& code, bool unlocked, int column, int row) {
    auto picture = BadgeSvgAssets::renderBadge(code, unlocked, 92);
    if (!picture) {
      std::cerr << "librsvg cannot draw " << code << "\n";
      return false;
    }
    cr->set_source(picture, column * cell + 4, row * cell + 4);
    cr->paint();
    return true;
  };
  int column = 0;
  bool drawn = true;
  for (const auto& [code, svg] : documents) {
    drawn &= put(code, true, column, 0);
    drawn &= put(code, false, column, 1);
    ++column;
  }
  drawn &= put("", true, 0, 2);
  drawn &= put("", false, 1, 2);
  sheet->write_to_png(argv[1]);
  std::cout << argv[1] << "\n";
  return drawn ? 0 : 1;
}
