/*
 * Compares UTF-16 units rather than bytes, so replacing 工 with 土 costs 1.
 */
#include "app/util/matching/edit_distance.h"

#include "app/util/text.h"

namespace vokra {

int EditDistance::forStrings(std::string_view a, std::string_view b) { return forLists(text::toUtf16(a), text::toUtf16(b)); }

}  // namespace vokra
