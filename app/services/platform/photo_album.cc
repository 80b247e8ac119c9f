/*
 * Copies an image into the album folder and reports failures as a PhotoAlbumException carrying a
 * kind and a detail. putImage checks the extension first, then makes the folder that directory()
 * names, picks a free file name and copies the file there. Errors from making the folder and
 * copying go through one mapping to a kind. The folder is worked out afresh on each call, so a
 * changed environment takes effect at once.
 */
#include "app/services/platform/photo_album.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vokra {

namespace fs = std::filesystem;

// The base class is built before _detail, so detail is still whole when the text is put together
// and is moved from only afterwards. Kind notSupportedFormat with ".gif" reads "Unsupported file
// formats. (.gif)".
PhotoAlbumException::PhotoAlbumException(PhotoAlbumErrorKind kind, std::string detail)
    : std::runtime_error(std::string(messageOf(kind)) + (detail.empty() ? "" : " (" + detail + ")")),
      _kind(kind),
      _detail(std::move(detail)) {}

const char* PhotoAlbumException::messageOf(PhotoAlbumErrorKind kind) {
  switch (kind) {
    case PhotoAlbumErrorKind::accessDenied: return "Access to the photo album was denied.";
    case PhotoAlbumErrorKind::notEnoughSpace: return "Not enough space for storage.";
    case PhotoAlbumErrorKind::notSupportedFormat: return "Unsupported file formats.";
    case PhotoAlbumErrorKind::unexpected: break;
  }
  return "An unexpected error has occurred.";
}

std::string PhotoAlbum::directory() {
  std::string pictures;
  if (const char* env = std::getenv("XDG_PICTURES_DIR"); env != nullptr && *env != '\0') {
    pictures = env;
  } else if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); dir != nullptr && *dir != '\0') {
    pictures = dir;
  } else {
    const char* home = std::getenv("HOME");
    pictures = std::string(home != nullptr ? home : g_get_home_dir()) + "/Pictures";
  }
  return (fs::path(pictures) / kFolderName).string();
}

std::string PhotoAlbum::putImage(const std::string& imagePath) {
  const fs::path source(imagePath);
  std::string ext = source.extension().string();
  // Only this copy is lowered: "A.PNG" passes the check and keeps its spelling in the album.
  // tolower needs the unsigned char cast, as a negative char is undefined behaviour.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") throw PhotoAlbumException(PhotoAlbumErrorKind::notSupportedFormat, ext);
  const auto fail = [](const std::error_code& ec) -> PhotoAlbumException {
    // An exhausted disk quota counts as a full disk too.
    const bool full = ec.value() == ENOSPC || ec.value() == EDQUOT;
    return {full ? PhotoAlbumErrorKind::notEnoughSpace : PhotoAlbumErrorKind::unexpected, ec.message()};
  };
  const fs::path dir(directory());
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw fail(ec);
  fs::path target = dir / source.filename();
  // The number is added to the source's stem, not to the last try: with a.png and a_1.png taken,
  // the result is a_2.png.
  for (int n = 1; fs::exists(target); ++n)
    target = dir / (source.stem().string() + "_" + std::to_string(n) + source.extension().string());
  fs::copy_file(source, target, fs::copy_options::none, ec);
  if (ec) {
    fs::remove(target);
    throw fail(ec);
  }
  return target.string();
}

std::optional<std::string> userDownloadsDirectory() {
  std::string dir;
  if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env != nullptr && *env != '\0') {
    dir = env;
  } else if (const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); special != nullptr) {
    dir = special;
  }
  std::error_code ec;
  // With ec passed, a failed lookup gives false rather than throwing.
  if (dir.empty() || !fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace vokra
