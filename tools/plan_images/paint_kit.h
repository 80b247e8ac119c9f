#pragma once
// Small cairo helpers shared by the generator's pictures.

#include <cairo.h>

#include <cstdint>

// A colour given as 0xRRGGBB, at opacity `a`.
inline void setRgb(cairo_t* cr, std::uint32_t v, double a = 1.0) {
  cairo_set_source_rgba(cr, ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, a);
}

// An ellipse of half-axes rx, ry about (x, y), as a path of its own.
inline void ovalPath(cairo_t* cr, double x, double y, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 6.283185307179586);
  cairo_restore(cr);
}
