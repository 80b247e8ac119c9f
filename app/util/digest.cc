#include "app/util/digest.h"

#include <glib.h>

namespace vokra {

namespace {

std::string hexDigest(GChecksumType type, std::string_view text) {
  gchar* digest = g_compute_checksum_for_data(type, reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string out(digest);
  g_free(digest);
  return out;
}

}  // namespace

std::string md5Hex(std::string_view text) { return hexDigest(G_CHECKSUM_MD5, text); }

std::string sha256Hex(std::string_view text) { return hexDigest(G_CHECKSUM_SHA256, text); }

}  // namespace vokra
