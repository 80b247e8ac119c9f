#pragma once
// librsvg, loaded when the first SVG is drawn rather than with the app library: the splash and the
// login draw none, and the library with its XML and Unicode libraries costs time at load.

#include <librsvg/rsvg.h>

namespace vokra {

struct LibRsvg {
  decltype(&::rsvg_handle_new_from_file) handle_new_from_file;
  decltype(&::rsvg_handle_new_from_data) handle_new_from_data;
  decltype(&::rsvg_handle_render_document) handle_render_document;
};

// Null, with a warning logged once, when the library or one of its functions is missing: nothing draws.
const LibRsvg* librsvg();

}  // namespace vokra
