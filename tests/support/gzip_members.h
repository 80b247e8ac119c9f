#pragma once
// Counting the members of a gzip file: another tool reading a copy expects exactly one.
#include <zlib.h>

#include <string>

namespace vokra::test {

// Members in a row of gzip members; -1 when the bytes are not such a row.
inline int gzipMembers(const std::string& bytes) {
  int members = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return -1;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    zs.avail_in = static_cast<uInt>(bytes.size() - at);
    char out[1 << 15];
    int rc;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out);
      zs.avail_out = sizeof out;
      rc = inflate(&zs, Z_NO_FLUSH);
    } while (rc == Z_OK);
    at = bytes.size() - zs.avail_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return -1;
    ++members;
  }
  return members;
}

}  // namespace vokra::test
