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

namespace {

// Inflates the first gzip member, handing each piece of output to `take` until it returns false; gives
// the number of input bytes the member took.
template <class Take>
std::size_t inflateMember(const std::string& compressed, Take&& take) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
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
    if (!take(buf, sizeof buf - zs.avail_out)) break;
  } while (rc != Z_STREAM_END);
  const std::size_t consumed = compressed.size() - zs.avail_in;
  inflateEnd(&zs);
  return consumed;
}

}  // namespace

std::string gunzip(const std::string& compressed, std::size_t spareCapacity, std::size_t maxBytes, bool oneMember) {
  // The trailer holds the size modulo 2^32; no stream inflates more than about 1032 to 1.
  std::size_t declared = 0;
  if (compressed.size() >= 18) {
    const auto* t = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
    declared = t[0] | (t[1] << 8) | (t[2] << 16) | (std::size_t{t[3]} << 24);
  }
  const std::size_t room = std::min({declared, compressed.size() * 1032, maxBytes});
  std::string out;
  out.reserve(room + spareCapacity);
  std::size_t total = 0;
  bool fits = true;  // everything so far went into the reserved room
  const std::size_t consumed = inflateMember(compressed, [&](const char* data, std::size_t n) {
    total += n;
    if (total > maxBytes) return false;
    if (fits && total <= room) {
      out.append(data, n);
    } else {
      fits = false;  // counted only: growing the string would hold two copies at once
    }
    return true;
  });
  if (total > maxBytes) throw GunzipTooLarge("解压后超过 " + std::to_string(maxBytes) + " 字节");
  if (oneMember && consumed < compressed.size())
    throw GunzipTrailingData("gzip 数据之后还有 " + std::to_string(compressed.size() - consumed) + " 个多余的字节");
  if (fits) return out;
  // The trailer undersold the first member (several members, or a size past 4 GiB): inflate again
  // into exactly the size counted.
  std::string().swap(out);
  out.reserve(total + spareCapacity);
  inflateMember(compressed, [&](const char* data, std::size_t n) {
    out.append(data, n);
    return true;
  });
  return out;
}

}  // namespace vokra
