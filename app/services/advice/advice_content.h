#pragma once
// The stored form of a support-desk message: its text, then optionally the marker "【报错图片】" and a
// JSON array of the attached images' names; and the short previews of it in lists and quotes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

class AdviceContent {
 public:
  static constexpr std::string_view kImageMarker = "【报错图片】";

  // The text before the marker, trimmed; the whole content untouched without a marker.
  static std::string text(std::string_view content);
  // The non-empty texts of the array after the marker; empty when there is none or it is no array.
  static std::vector<std::string> imageFiles(std::string_view content);
  // One line of at most maxLength characters ("…" when cut), "[图片] " in front when images are attached.
  static std::string preview(std::string_view content, std::size_t maxLength = 40);
  // The image base address of the server profile and the name ("word/" in front of a bare name).
  static std::string imageUrl(std::string_view name);
  static std::string imageUrl(std::string_view name, std::string_view imageBaseUrl);
};

}  // namespace vokra
