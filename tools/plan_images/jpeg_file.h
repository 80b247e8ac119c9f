#pragma once
// Saves an opaque cairo image (RGB24) as a JPEG of quality 85; false, with a message, when it fails.

#include <cairo.h>

#include <string>

bool saveJpeg(cairo_surface_t* surface, const std::string& path);
