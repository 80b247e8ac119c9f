#pragma once
// The learner's photo album. On this desktop it is the folder "嘟嘟单词" in the pictures directory
// ($XDG_PICTURES_DIR, else the user-dirs entry, else ~/Pictures), and access is always granted.

#include <optional>
#include <stdexcept>
#include <string>

namespace vokra {

enum class PhotoAlbumErrorKind { accessDenied, notEnoughSpace, notSupportedFormat, unexpected };

class PhotoAlbumException : public std::runtime_error {
 public:
  PhotoAlbumException(PhotoAlbumErrorKind kind, std::string detail);
  PhotoAlbumErrorKind kind() const { return _kind; }
  // The kind's fixed message ("Not enough space for storage." …).
  static const char* messageOf(PhotoAlbumErrorKind kind);
  const char* message() const { return messageOf(_kind); }
  const std::string& detail() const { return _detail; }

 private:
  PhotoAlbumErrorKind _kind;
  std::string _detail;
};

class PhotoAlbum {
 public:
  static constexpr const char* kFolderName = "嘟嘟单词";

  static std::string directory();
  static bool hasAccess() { return true; }
  static bool requestAccess() { return true; }
  // Copies the image into the album under its own file name (a numbered one when taken) and gives the
  // album's path. Throws PhotoAlbumException.
  static std::string putImage(const std::string& imagePath);
};

// The user's downloads folder ($XDG_DOWNLOAD_DIR, else the user-dirs entry); none when neither names
// an existing folder.
std::optional<std::string> userDownloadsDirectory();

}  // namespace vokra
