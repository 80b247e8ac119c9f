/*
 * Reads whole files into strings and replaces files by way of a synced temporary. The readers
 * differ in how they open the file and then share one loop, which takes over the descriptor and
 * closes it on success and on failure. Reading fails with a std::system_error that keeps the error
 * code, writing with a std::runtime_error that keeps only text. The temporary's name is built in
 * one place and recognised in another from the same two constants, so both sides must change
 * together.
 */
#include "app/util/files.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace vokra::files {

namespace {

// A durable write's temporary: the target's name, this, and the letters mkostemp fills in.
constexpr std::string_view kTemporarySuffix = ".tmp-";
// Must equal the number of X characters mkostemp replaces, because the name check counts them.
constexpr std::size_t kTemporaryRandomChars = 6;

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// Returns the exception instead of throwing it, so that the throw stays visible at the call site.
std::system_error readError(const std::string& path, int error) {
  return std::system_error(error, std::generic_category(), "无法读取文件 " + path);
}

// Reads `fd` to its end and closes it; more than `maxBytes` bytes fail with EFBIG.
std::string readAndClose(int fd, const std::string& path, std::size_t maxBytes) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the reason for the failed read is kept first.
      const int error = errno;
      ::close(fd);
      throw readError(path, error);
    }
    // bytes never grows past maxBytes, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a read of 3 exceeds the remaining 2 and fails.
    if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
      ::close(fd);
      throw readError(path, EFBIG);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw readError(path, errno);
  return readAndClose(fd, path, std::numeric_limits<std::size_t>::max());
}

std::string readRegularFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK lets a FIFO open without waiting for a writer; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw readError(path, errno);
  struct stat st {};
  // st_size means something only for a regular file, so the type is settled before the size is
  // compared.
  const int error = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  // The early size test spares reading a file that is already too long; the loop applies the limit
  // again because the file can grow after fstat.
  if (error == 0 && static_cast<std::uintmax_t>(st.st_size) <= maxBytes) return readAndClose(fd, path, maxBytes);
  ::close(fd);
  throw readError(path, error != 0 ? error : EFBIG);
}

std::optional<std::string> tryReadFile(const std::string& path) {
  try {
    return readFile(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool isAtomicWriteTemporary(const std::string& targetName, const std::string& name) {
  const std::string prefix = targetName + std::string(kTemporarySuffix);
  // For the target "a.json" the prefix is "a.json.tmp-", 11 characters, so only names of 17
  // characters go on to the letter check.
  if (name.size() != prefix.size() + kTemporaryRandomChars || !name.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (!g_ascii_isalnum(name[i])) return false;
  }
  return true;
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
  const auto slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/", and a bare "b" gives the current directory.
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) fail("无法创建目录 " + dir, errno);
  // The temporary shares the target's folder because rename cannot move a file across file
  // systems.
  std::string tmp = path + std::string(kTemporarySuffix) + std::string(kTemporaryRandomChars, 'X');
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) fail("无法创建临时文件 " + tmp, errno);
  auto abandon = [&](const std::string& what, bool open) {
    const int error = errno;
    if (open) ::close(fd);
    ::unlink(tmp.c_str());
    fail(what, error);
  };
  // write may take fewer bytes than offered, so each round resumes after those already written.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon("写入 " + tmp + " 失败", true);
    }
    done += static_cast<std::size_t>(n);
  }
  // The contents must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) abandon("同步 " + tmp + " 失败", true);
  // From here on the descriptor counts as closed even on failure, hence false: closing it again
  // could hit a descriptor opened meanwhile by another thread.
  if (::close(fd) != 0) abandon("关闭 " + tmp + " 失败", false);
  if (::rename(tmp.c_str(), path.c_str()) != 0) abandon("替换 " + path + " 失败", false);
  // Makes the rename itself durable. Some file systems refuse to sync a directory; the file is in
  // place either way.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string fileNameTimestamp() {
  GDateTime* now = g_date_time_new_now_local();
  gchar* text = g_date_time_format(now, "%Y%m%d-%H%M%S");
  std::string out = text;
  g_free(text);
  g_date_time_unref(now);
  return out;
}

}  // namespace vokra::files
