/*
 * Loads librsvg at the first request and hands out a table of its functions, or null.
 */
#include "app/widget/librsvg.h"

#include <optional>
#include <stdexcept>

#include "app/util/logger.h"
#include "engine/shared_library.h"

namespace vokra {

namespace {

LibRsvg loadLibRsvg() {
  const engine::SharedLibrary library("librsvg-2.so.2");
  LibRsvg lib{};
// Each member is named after its function without the "rsvg_" prefix.
#define BIND(member) library.bind(lib.member, "rsvg_" #member)
  BIND(handle_new_from_file);
  BIND(handle_new_from_data);
  BIND(handle_render_document);
#undef BIND
  return lib;
}

}  // namespace

const LibRsvg* librsvg() {
  // The static is initialised once, so success and failure are both final: after a failed load,
  // later calls return null without another attempt or another warning.
  static const std::optional<LibRsvg> lib = []() -> std::optional<LibRsvg> {
    try {
      return loadLibRsvg();
    } catch (const std::runtime_error& e) {
      appLogger().w(std::string("SVG 图片无法绘制: ") + e.what());
      return std::nullopt;
    }
  }();
  return lib ? &*lib : nullptr;
}

}  // namespace vokra
