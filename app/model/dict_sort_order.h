#pragma once
// The order of books in the dictionary chooser, stored by name under "dict_sort_order".

#include <array>
#include <optional>
#include <string_view>

namespace vokra {

enum class DictSortOrder { newestFirst, oldestFirst, nameAsc };

struct DictSortOrderExt {
  static constexpr std::string_view kPrefKey = "dict_sort_order";
  // In declaration order.
  static constexpr std::array<DictSortOrder, 3> kValues{DictSortOrder::newestFirst, DictSortOrder::oldestFirst,
                                                        DictSortOrder::nameAsc};
  static constexpr std::string_view name(DictSortOrder o) {
    switch (o) {
      case DictSortOrder::oldestFirst: return "oldestFirst";
      case DictSortOrder::nameAsc: return "nameAsc";
      case DictSortOrder::newestFirst: break;
    }
    return "newestFirst";
  }
  // A missing or unknown name is `newestFirst`.
  static constexpr DictSortOrder fromName(std::optional<std::string_view> stored) {
    if (stored) {
      for (DictSortOrder o : kValues) {
        if (name(o) == *stored) return o;
      }
    }
    return DictSortOrder::newestFirst;
  }
};

}  // namespace vokra
