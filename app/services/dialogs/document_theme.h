#pragma once
// The read-only rule pages: the legal documents' theme push into their web view, and the texts of
// the study-day rules page.

#include <optional>
#include <string>

#include "app/theme/app_theme.h"
#include "app/util/date_time.h"

namespace vokra {

// "#18ba7c".
std::string colorToHex(Color c);
// "rgba(24, 186, 124, 0.12)".
std::string colorToRgba(Color c, double alpha);
// The script that restyles the document: body class and the three colour properties.
std::string documentThemeScript(bool dark, Color primary);

// Pushes the theme only when it changed since the previous reading; the first reading is stored.
class DocumentThemeFollower {
 public:
  // Whether this reading must be pushed.
  bool observe(bool dark, Color primary);

 private:
  std::optional<std::pair<bool, Color>> _last;
};

// "2025年3月9日".
std::string formatStudyDay(const DateTime& businessDate);
// "CST (UTC+8)": whole hours of the offset, minutes dropped, "-" only for a negative offset.
std::string formatTimeZone(const std::string& name, long offsetSeconds);
// The local zone's name and offset at `t`.
std::string localTimeZoneText(const DateTime& t);

}  // namespace vokra
