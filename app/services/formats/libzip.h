#pragma once
// libzip, loaded the first time an archive is read rather than with the app library: it brings the
// crypto library in with it, which is costly to load on the way to the first frame.

#include <zip.h>

namespace vokra {

struct LibZip {
  decltype(&::zip_open) open;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_discard) discard;
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_name_locate) name_locate;
  decltype(&::zip_stat_init) stat_init;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
};

// Loads the library once, from any thread; throws std::runtime_error when it or a function is missing.
const LibZip& libzip();

}  // namespace vokra
