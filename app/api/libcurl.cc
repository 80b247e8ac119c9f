/*
 * Opens the curl library at run time and fills a table of function pointers that callers reach
 * through one accessor. The pointers are bound first, since global_init itself runs through one of
 * them.
 */
#include "app/api/libcurl.h"

#include <stdexcept>

#include "engine/shared_library.h"

namespace vokra {

namespace {

LibCurl loadLibCurl() {
  const engine::SharedLibrary library("libcurl.so.4");
  LibCurl lib{};
// Each member is named after its function without the "curl_" prefix.
#define BIND(member) library.bind(lib.member, "curl_" #member)
  BIND(global_init);
  BIND(easy_init);
  BIND(easy_cleanup);
  BIND(easy_setopt);
  BIND(easy_getinfo);
  BIND(easy_strerror);
  BIND(multi_init);
  BIND(multi_cleanup);
  BIND(multi_add_handle);
  BIND(multi_remove_handle);
  BIND(multi_perform);
  BIND(multi_poll);
  BIND(multi_wakeup);
  BIND(multi_info_read);
  BIND(slist_append);
  BIND(slist_free_all);
  BIND(mime_init);
  BIND(mime_free);
  BIND(mime_addpart);
  BIND(mime_name);
  BIND(mime_data);
  BIND(mime_filedata);
  BIND(mime_filename);
  BIND(mime_type);
  BIND(getdate);
#undef BIND
  if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("网络库初始化失败");
  return lib;
}

}  // namespace

const LibCurl& libcurl() {
  // If loading throws, the static stays uninitialised and the next call tries again.
  static const LibCurl lib = loadLibCurl();
  return lib;
}

}  // namespace vokra
