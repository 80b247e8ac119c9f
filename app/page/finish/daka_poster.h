#pragma once
// The shareable check-in poster: a 270 × 480 card with a top bar, a hero block in one of four themes
// and a footer with the learner's name and a QR code of the download page. Painted into any Cairo
// context at any scale: on screen at 1, into a PNG at 3.

#include <gtkmm/drawingarea.h>

#include <array>
#include <ctime>
#include <string>

#include "app/model/poster_data.h"
#include "app/theme/app_theme.h"

typedef struct _cairo cairo_t;

namespace vokra {

enum class PosterThemeType { movieCard, streakMedal, dailyCalendar, soundWave };

struct PosterThemeConfig {
  const char* name;
  Color startColor, endColor, accentColor;
};

inline constexpr std::array<PosterThemeType, 4> kPosterThemes{PosterThemeType::movieCard, PosterThemeType::streakMedal,
                                                              PosterThemeType::dailyCalendar, PosterThemeType::soundWave};
const PosterThemeConfig& posterThemeConfig(PosterThemeType theme);

inline constexpr double kPosterWidth = 270, kPosterHeight = 480;

// The calendar hero's texts for a local date: "05", "DEC", "周日".
struct PosterCalendarTexts {
  std::string day, month, weekday;
};
PosterCalendarTexts posterCalendarTexts(const std::tm& localDate);

// Paints the poster at 270 × 480 units from the context's origin; `today` is the local date of the
// calendar hero. `qrText` is encoded into the footer's code.
void paintDakaPoster(cairo_t* cr, const PosterData& data, PosterThemeType theme, const std::tm& today,
                     const std::string& qrText);
// Writes the poster as a PNG of 270·scale × 480·scale pixels. Touches nothing but Cairo and Pango, so
// it may run off the UI thread. False when the file cannot be written.
bool writeDakaPosterPng(const std::string& path, const PosterData& data, PosterThemeType theme, double scale,
                        const std::tm& today, const std::string& qrText);
// A QR code of `text` filling the square (x, y, side) with square modules of `ink`, default error
// correction; the caller lays the white ground.
void paintPosterQrCode(cairo_t* cr, double x, double y, double side, const std::string& text, Color ink);
// Removes "<prefix>*.png" files older than a day from the temporary directory: the posters the share
// channels painted on earlier days.
void removeOldPosterFiles(const std::string& prefix);
// The local date now, as the calendar hero prints it.
std::tm posterToday();

class DakaPosterWidget : public Gtk::DrawingArea {
 public:
  DakaPosterWidget(PosterData data, PosterThemeType theme);
  const PosterData& data() const { return _data; }
  PosterThemeType theme() const { return _theme; }
  // The poster is drawn fitted into the allocation at this extra factor (the carousel's 1.0 / 0.92).
  void setDisplayScale(double scale);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  PosterData _data;
  PosterThemeType _theme;
  double _displayScale = 1.0;
};

}  // namespace vokra
