#include "app/services/formats/libzip.h"

#include "engine/shared_library.h"

namespace vokra {

namespace {

LibZip loadLibZip() {
  const engine::SharedLibrary library("libzip.so.4");
  LibZip lib{};
// Each member is named after its function without the "zip_" prefix.
#define BIND(member) library.bind(lib.member, "zip_" #member)
  BIND(open);
  BIND(open_from_source);
  BIND(discard);
  BIND(error_init);
  BIND(error_fini);
  BIND(source_buffer_create);
  BIND(source_free);
  BIND(get_num_entries);
  BIND(get_name);
  BIND(name_locate);
  BIND(stat_init);
  BIND(stat_index);
  BIND(fopen_index);
  BIND(fread);
  BIND(fclose);
#undef BIND
  return lib;
}

}  // namespace

const LibZip& libzip() {
  static const LibZip lib = loadLibZip();
  return lib;
}

}  // namespace vokra
