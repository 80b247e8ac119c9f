#pragma once
// The one place where the design's text sizes become the sizes drawn. A size the design gives in
// pixels (a label's own `font-size: 14px`, a Pango layout's absolute size) is scaled like the
// window's base text: by the desktop's text-scaling factor and the learner's font scale
// (DarkMode), so "large" enlarges every text, not only text without a size of its own. Views read
// these when they build, and rebuild when DarkMode changes.

#include <memory>
#include <string>

#include "app/model/font_scale.h"

namespace vokra {

// The scaler in force: the desktop's factor composed with DarkMode::instance()'s font scale.
std::shared_ptr<const TextScaler> currentTextScaler();

// The drawn size in pixels of a design size in pixels.
double textPx(double designPx);
// "font-size: 16.1px;" for a widget's own style declarations.
std::string fontSizeCss(double designPx);
// "16.1px": the size in Pango markup (`<span font_desc='…'>`), which reads a bare number as points.
std::string markupPx(double designPx);
// Pango units of an absolute (pixel) size, for FontDescription::set_absolute_size and
// Attribute::create_attr_size_absolute.
int pangoPx(double designPx);

}  // namespace vokra
