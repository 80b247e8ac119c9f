#pragma once
// The splash's first frame as text: each label it shows, with its text and font, in one table that the
// page builds its CSS from and that the build writes out as the runner's first-frame text file, which
// the runner lays out while the toolkit starts.

#include <string>
#include <vector>

namespace vokra {

struct SplashFont {
  int px;
  int weight = 400;
};

inline constexpr SplashFont kSplashTitleFont{26, 800}, kSplashTaglineFont{12}, kSplashStatusFont{13},
    kSplashVersionFont{11};
inline constexpr const char* kSplashTitle = "嘟嘟单词";
inline constexpr const char* kSplashTagline = "PROGRESS OVER PERFECTION";

// "font-size: <px>px;", with " font-weight: <weight>;" unless it is the normal weight.
std::string splashFontCss(SplashFont font);
// The text library's description of the app's font families in `font`, as the toolkit makes it from
// that CSS: pixels become points at 96 per inch.
std::string splashFontDescription(SplashFont font);

struct SplashText {
  std::string widgetName;
  std::string text;
  SplashFont font;
};
// The first frame's texts, top to bottom: the brand and the gate's first status (the version line is
// empty until the version has been read).
std::vector<SplashText> splashFirstFrameTexts();
// Those texts as the runner's file: "<font description>\t<text>" per line.
std::string splashFirstFrameTextFile();

}  // namespace vokra
