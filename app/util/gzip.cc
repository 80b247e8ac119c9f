#include "app/util/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace vokra {

namespace {
int zlibStrategy(GzipSettings::Strategy s) {
  switch (s) {
    case GzipSettings::Strategy::filtered:
      return Z_FILTERED;
    case GzipSettings::Strategy::huffmanOnly:
      return Z_HUFFMAN_ONLY;
    case GzipSettings::Strategy::rle:
      return Z_RLE;
    case GzipSettings::Strategy::fixed:
      return Z_FIXED;
    case GzipSettings::Strategy::standard:
      break;
  }
  return Z_DEFAULT_STRATEGY;
}
}  // namespace

std::string gzip(const std::string& data, const GzipSettings& settings) {
  z_stream zs{};
  // 16 more window bits ask zlib for the gzip header and trailer instead of zlib's own.
  if (deflateInit2(&zs, settings.level, Z_DEFLATED, 16 + settings.windowBits, settings.memoryLevel,
                   zlibStrategy(settings.strategy)) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[1 << 16];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = deflate(&zs, Z_FINISH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string gunzip(const std::string& compressed, std::size_t spareCapacity) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  // The trailer holds the size modulo 2^32; no stream inflates more than about 1032 to 1.
  if (compressed.size() >= 18) {
    const auto* t = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
    const std::size_t declared = t[0] | (t[1] << 8) | (t[2] << 16) | (std::size_t{t[3]} << 24);
    out.reserve(std::min(declared, compressed.size() * 1032) + spareCapacity);
  }
  char buf[1 << 16];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("gzip 解压失败 (" + std::to_string(rc) + ")");
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

}  // namespace vokra
