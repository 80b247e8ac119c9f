/*
 * Cuts UTF-8 text into the units a reader sees as single characters. The text is walked once: each
 * code point gets a break property and a pictographic flag, isBoundary compares them with the
 * state left by the characters before, and advance then folds them into that state. The test must
 * come before the update, because the state describes only what precedes the current character.
 * Both the property lookup and the boundary test take the first match, so the order of their lines
 * is part of the rules.
 */
#include "app/util/grapheme.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace vokra {

namespace {

// The last five are Hangul: leading, vowel and trailing jamo, and whole syllables without (lv) or
// with (lvt) a trailing consonant.
enum class Gcb { other, cr, lf, control, extend, zwj, regionalIndicator, prepend, spacingMark, l, v, t, lv, lvt };

// Both ends are inclusive. A table of these that is searched by isPictographic must stay sorted
// and free of overlaps.
struct Range {
  gunichar first, last;
};

// Extended_Pictographic outside the ASCII and Latin-1 range, by blocks of the emoji data.
constexpr Range kPictographic[] = {
    {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},   {0x2139, 0x2139},   {0x2194, 0x2199},
    {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},   {0x2388, 0x2388},   {0x23CF, 0x23CF},
    {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},
    {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},   {0x2607, 0x2612},   {0x2614, 0x2685},
    {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2763, 0x2767},
    {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2934, 0x2935},
    {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F},
    {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A},
    {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D}, {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F}, {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F},
    {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF},
    {0x1FC00, 0x1FFFD},
};

// Spacing marks that nevertheless extend (Other_Grapheme_Extend).
constexpr gunichar kExtendingSpacingMarks[] = {
    0x09BE, 0x09D7, 0x0B3E, 0x0B57, 0x0BBE, 0x0BD7, 0x0CC2, 0x0CD5, 0x0CD6, 0x0D3E, 0x0D57, 0x0DCF,
    0x0DDF, 0x1B35, 0x302E, 0x302F, 0x1133E, 0x11357, 0x114B0, 0x114BD, 0x115AF, 0x11930, 0x1D165,
    0x1D16E, 0x1D16F, 0x1D170, 0x1D171, 0x1D172,
};

// These are format characters by general category, so property must look here before its category
// switch, which would make them controls and split them from the text they precede.
constexpr gunichar kPrepend[] = {0x0600, 0x0601, 0x0602, 0x0603, 0x0604, 0x0605, 0x06DD, 0x070F,
                                 0x0890, 0x0891, 0x08E2, 0x110BD, 0x110CD};

bool isPictographic(gunichar c) {
  // These two lie below the table's first entry, so they are tested apart and everything else
  // under 0x203C is rejected without a search.
  if (c == 0x00A9 || c == 0x00AE) return true;
  if (c < 0x203C) return false;
  // Finds the first range that starts after c, so only the one before it can hold c. For 0x2195
  // that is 0x2194 to 0x2199, a hit; 0x219A gets the same range but lies past its end.
  auto it = std::upper_bound(std::begin(kPictographic), std::end(kPictographic), c,
                             [](gunichar v, const Range& r) { return v < r.first; });
  return it != std::begin(kPictographic) && c <= std::prev(it)->last;
}

template <size_t N>
bool contains(const gunichar (&set)[N], gunichar c) {
  return std::find(std::begin(set), std::end(set), c) != std::end(set);
}

// The single code points and small ranges come first because the general category would answer
// differently: both zero-width joiners and the tag characters are format characters, which end up
// as control further down.
Gcb property(gunichar c) {
  if (c == '\r') return Gcb::cr;
  if (c == '\n') return Gcb::lf;
  if (c == 0x200D) return Gcb::zwj;
  if (c == 0x200C) return Gcb::extend;
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return Gcb::regionalIndicator;
  if (c >= 0x1F3FB && c <= 0x1F3FF) return Gcb::extend;  // emoji skin-tone modifiers
  if (c >= 0xE0020 && c <= 0xE007F) return Gcb::extend;  // emoji tag sequences
  if (c == 0xFF9E || c == 0xFF9F) return Gcb::extend;    // half-width sound marks
  if (c == 0x0E33 || c == 0x0EB3) return Gcb::spacingMark;
  if (contains(kPrepend, c)) return Gcb::prepend;
  // Syllables come in blocks of 28 per leading and vowel pair, the first of each block having no
  // trailing consonant: 0xAC00 and 0xAC1C are lv, 0xAC01 is lvt.
  if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? Gcb::lv : Gcb::lvt;
  switch (g_unichar_break_type(c)) {
    case G_UNICODE_BREAK_HANGUL_L_JAMO: return Gcb::l;
    case G_UNICODE_BREAK_HANGUL_V_JAMO: return Gcb::v;
    case G_UNICODE_BREAK_HANGUL_T_JAMO: return Gcb::t;
    default: break;
  }
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR: return Gcb::control;
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK: return Gcb::extend;
    case G_UNICODE_SPACING_MARK: return contains(kExtendingSpacingMarks, c) ? Gcb::extend : Gcb::spacingMark;
    default: return Gcb::other;
  }
}

// What the rules need to know about the characters already passed; no look-ahead or second pass is
// needed.
struct State {
  Gcb prev = Gcb::other;
  bool pictoSequence = false;  // ExtPict Extend* so far (rule 11)
  bool pictoZwj = false;       // ... followed by a ZWJ
  int riRun = 0;               // regional indicators just before
};

// Whether there is a boundary between the previous character and `c` (whose property is `p`).
bool isBoundary(const State& s, Gcb p, bool picto) {
  const Gcb a = s.prev;
  // Must precede the next two tests, which would split the pair.
  if (a == Gcb::cr && p == Gcb::lf) return false;
  if (a == Gcb::cr || a == Gcb::lf || a == Gcb::control) return true;
  if (p == Gcb::cr || p == Gcb::lf || p == Gcb::control) return true;
  if (a == Gcb::l && (p == Gcb::l || p == Gcb::v || p == Gcb::lv || p == Gcb::lvt)) return false;
  if ((a == Gcb::lv || a == Gcb::v) && (p == Gcb::v || p == Gcb::t)) return false;
  if ((a == Gcb::lvt || a == Gcb::t) && p == Gcb::t) return false;
  // Comes after the control tests, so a combining mark right after a line break starts a cluster
  // of its own.
  if (p == Gcb::extend || p == Gcb::zwj || p == Gcb::spacingMark) return false;
  if (a == Gcb::prepend) return false;
  if (s.pictoZwj && picto) return false;
  // An odd run means the previous indicator is still unpaired. Of four in a row the second joins
  // (run 1), the third splits (run 2) and the fourth joins (run 3), giving two flags.
  if (a == Gcb::regionalIndicator && p == Gcb::regionalIndicator && s.riRun % 2 == 1) return false;
  return true;
}

void advance(State& s, Gcb p, bool picto) {
  if (picto) {
    // A joined pictograph opens a new sequence at once, so chains such as person, joiner, person,
    // joiner, child stay in one cluster.
    s.pictoSequence = true;
    s.pictoZwj = false;
  } else if (p == Gcb::extend && s.pictoSequence && !s.pictoZwj) {
    // still ExtPict Extend*
  } else if (p == Gcb::zwj && s.pictoSequence && !s.pictoZwj) {
    s.pictoZwj = true;
  } else {
    // Also taken by a mark or second joiner that follows a joiner: the next pictograph then no
    // longer attaches.
    s.pictoSequence = false;
    s.pictoZwj = false;
  }
  s.riRun = p == Gcb::regionalIndicator ? s.riRun + 1 : 0;
  s.prev = p;
}

}  // namespace

std::vector<std::string> splitGraphemes(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  // A newly allocated, NUL-terminated copy: the loop stops at that terminator, and the pointers
  // below refer to the copy, not to text. The clusters are copied out before it is freed.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  const char* p = valid;
  const char* clusterStart = p;
  State state;
  bool first = true;
  while (*p) {
    const gunichar c = g_utf8_get_char(p);
    const Gcb prop = property(c);
    const bool picto = isPictographic(c);
    // The initial state would report a boundary before the first character and yield an empty
    // cluster, so that character is exempt.
    if (!first && isBoundary(state, prop, picto)) {
      out.emplace_back(clusterStart, p);
      clusterStart = p;
    }
    advance(state, prop, picto);
    first = false;
    p = g_utf8_next_char(p);
  }
  // The loop stores a cluster only when the next one begins, so the last is added here.
  if (p != clusterStart) out.emplace_back(clusterStart, p);
  g_free(valid);
  return out;
}

}  // namespace vokra
