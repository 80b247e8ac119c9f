#pragma once
// The first frame's text, laid out while the toolkit starts. The app's assets name the texts of its
// first frame and their fonts (kFirstFrameTextAsset: "<font description>\t<text>" per line). As soon
// as the display is open, a thread lays them out on a font map of its own, with the text settings the
// toolkit is about to give the window; just before the first screen is measured, the window's thread
// makes that font map its default, so the first frame finds its fonts loaded and its glyphs rendered.
// If the toolkit ends up with other settings, the font map is dropped and the window lays its text out
// as it would have.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkScreen GdkScreen;
typedef struct _cairo_font_options cairo_font_options_t;

namespace vokra::engine {

inline constexpr const char* kFirstFrameTextAsset = "first_frame_text.txt";

struct WarmText {
  std::string font;
  std::string text;
};
// The file's texts; a line without a tab, or with nothing on one side of it, is skipped.
std::vector<WarmText> parseWarmTexts(std::string_view content);

// What a text context of the window is made with: the screen's font options and resolution.
struct TextContextSettings {
  std::shared_ptr<const cairo_font_options_t> options;  // null: cairo's defaults
  double resolution = -1;                               // -1: the text library's default

  // What the toolkit will put on `screen`, worked out from the desktop settings the display gives
  // before the toolkit's own settings object exists.
  static TextContextSettings fromDesktop(GdkScreen* screen);
  // What `screen` holds once the toolkit's settings for it exist.
  static TextContextSettings ofScreen(GdkScreen* screen);
  bool operator==(const TextContextSettings& other) const;
};

class TextWarmUp {
 public:
  // Starts laying out the texts of `file` on a thread of its own, with the settings the toolkit will
  // give `screen`; nothing when the file names no text. On the window's thread.
  TextWarmUp(const std::string& file, GdkScreen* screen);
  ~TextWarmUp();  // waits for a warm-up still running
  bool started() const;

  // On the window's thread: waits for the warm-up and, if `screen` now holds the settings it used,
  // makes its font map the thread's default. The first call only; true when the font map was taken.
  bool adopt(GdkScreen* screen);

  // The process's own, started at most once, on the default screen; adopted by the view's first run.
  static void startForProcess(const std::string& file);
  static bool adoptForProcess();

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace vokra::engine
