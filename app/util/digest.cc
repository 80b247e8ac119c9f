/*
 * Computes MD5 and SHA-256 digests as hexadecimal text by feeding the bytes to a GLib checksum.
 */
#include "app/util/digest.h"

#include <glib.h>

#include <memory>

namespace vokra {

namespace {

std::string hexDigest(GChecksumType type, std::string_view bytes) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(type), g_checksum_free);
  // g_checksum_update takes a signed length: a buffer past its range goes in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  // Empty input skips the loop and still yields a digest, that of no bytes.
  for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
    const std::string_view part = bytes.substr(at, kSlice);
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(part.data()), static_cast<gssize>(part.size()));
  }
  // The text belongs to the checksum, so it is copied into the result before `sum` frees it.
  return g_checksum_get_string(sum.get());
}

}  // namespace

std::string md5Hex(std::string_view text) { return hexDigest(G_CHECKSUM_MD5, text); }

std::string sha256Hex(std::string_view text) { return hexDigest(G_CHECKSUM_SHA256, text); }

}  // namespace vokra
