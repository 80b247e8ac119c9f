#pragma once
// Which word images a user sees, where pictures are fetched from, and what a core image shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/tables/images.h"

namespace vokra {

// The word detail shows at most this many visible images; the picture search allows this many per word.
inline constexpr std::size_t kWordImageLimit = 2;

// Visible: status null or "APPROVED"; "PENDING" only to its author; anything else to nobody.
bool isWordImageVisible(const WordImage& image, std::optional<std::string_view> loggedInUserId);
// The visible images, in the order given.
std::vector<WordImage> visibleWordImages(const std::vector<WordImage>& images,
                                         std::optional<std::string_view> loggedInUserId);
std::vector<WordImage> wordImagesByWordId(const WordImagesTable& table, std::string_view wordId);

// Percent-encodes every character that may not stand in a URI, keeping the separators.
std::string encodeFullUri(std::string_view text);
// imgBaseUrl + "word/" + file name, encoded as a full URI.
std::string wordImageUrl(std::string_view imgBaseUrl, std::string_view imageFile);

// The core image row of a word; a second row for the same word is ignored.
std::optional<WordCoreImage> coreImageByWordId(const WordCoreImagesTable& table, std::string_view wordId);

// True when the word has a row, it is applicable, and it has a picture address or a description.
bool hasCoreImageToShow(const std::optional<WordCoreImage>& row);

// Null, empty or blank: no picture; "http://" or "https://": unchanged; else relative to imgBaseUrl with
// one leading "/" removed.
std::optional<std::string> coreImageUrl(std::string_view imgBaseUrl, const std::optional<std::string>& imageUrl);

// Trims blanks and the separators "," "，" ";" "；" "、" at both ends, repeatedly.
std::string cleanCoreImageText(std::string_view text);

struct CoreImageBranch {
  std::string pos;
  std::string meaning;
  std::string relation;
  bool operator==(const CoreImageBranch&) const = default;
};

// The branches of `topology_json` ({"branches": [{"pos", "meaning", "relation"}, …]}), each value
// cleaned; items that are not objects and branches without meaning are dropped. Text that is not such
// JSON gives no branches.
std::vector<CoreImageBranch> parseCoreImageBranches(const std::optional<std::string>& topologyJson);

}  // namespace vokra
