#pragma once
// The spelling hint of the speak page on "Ch2En": the answer heard so far, letter by letter against the
// word's spelling, then grey underscores for the letters still to come. While the answer is a correct
// beginning every letter keeps one colour; once it has left the spelling its right letters turn coral
// and its wrong ones red. An exact answer closes up and drops the underscores.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/theme/app_theme.h"

namespace vokra {

inline const Color kSpellingHintCoral(0xFFFA6E59);
inline const Color kSpellingHintWrong(0xFFF44336);

struct SpellingHintPiece {
  std::string text;  // one character of the answer
  Color color;
  bool operator==(const SpellingHintPiece&) const = default;
};

struct SpellingHint {
  bool empty = true;  // no answer yet: nothing is shown
  bool exact = false;
  double letterSpacing = 3.5;
  Color baseColor;
  Color matchedColor;
  std::vector<SpellingHintPiece> answer;
  std::string placeholder;  // "" when none
  Color placeholderColor;
};

inline constexpr double kSpellingHintFontPx = 27;
inline constexpr double kSpellingHintExactSpacing = 1.2;
inline constexpr double kSpellingHintSpacing = 3.5;

// `primary` is the theme's primary colour, `dark` whether the theme is dark.
SpellingHint buildSpellingHint(std::string_view answer, std::string_view spelling, bool dark, Color primary);

// The placeholder of the spelling from character `start` on: every letter a to z (either case) becomes
// "_", any other character (blank, hyphen, apostrophe) stays.
std::string spellingUnderlines(std::string_view spelling, std::size_t start);

}  // namespace vokra
