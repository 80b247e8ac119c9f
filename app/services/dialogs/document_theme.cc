/*
 * Builds the script that restyles a web document for the app's theme, tells when it has to be
 * pushed again, and formats the study-day and time zone texts. The script builder derives a solid
 * hex value and two translucent rgba values from one primary colour. The follower only compares
 * readings; building and running the script is left to its caller.
 */
#include "app/services/dialogs/document_theme.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace vokra {

std::string colorToHex(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red(), c.green(), c.blue());
  return buf;
}

std::string colorToRgba(Color c, double alpha) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%d, %d, %d, %.2f)", c.red(), c.green(), c.blue(), alpha);
  return buf;
}

std::string documentThemeScript(bool dark, Color primary) {
  return std::string("try {\n") + "  document.body.className = '" + (dark ? "dark-theme" : "light-theme") + "';\n" +
         "  var s = document.documentElement.style;\n" + "  s.setProperty('--color-primary', '" + colorToHex(primary) +
         "');\n" + "  s.setProperty('--color-primary-light', '" + colorToRgba(primary, dark ? 0.12 : 0.08) + "');\n" +
         "  s.setProperty('--color-primary-border', '" + colorToRgba(primary, dark ? 0.28 : 0.18) + "');\n" +
         "} catch (e) {}\n";
}

bool DocumentThemeFollower::observe(bool dark, Color primary) {
  // Without an earlier reading there is nothing to differ from, so the readings light, light, dark
  // give false, false, true.
  const bool push = _last && (_last->first != dark || _last->second != primary);
  _last = std::make_pair(dark, primary);
  return push;
}

std::string formatStudyDay(const DateTime& businessDate) {
  return std::to_string(businessDate.year()) + "年" + std::to_string(businessDate.month()) + "月" +
         std::to_string(businessDate.day()) + "日";
}

std::string formatTimeZone(const std::string& name, long offsetSeconds) {
  // The sign is written separately, so the hours come from the absolute value: -12600 seconds
  // gives 3 and the text ends in "(UTC-3)".
  const long hours = std::labs(offsetSeconds) / 3600;
  return name + " (UTC" + (offsetSeconds < 0 ? "-" : "+") + std::to_string(hours) + ")";
}

std::string localTimeZoneText(const DateTime& t) {
  GTimeZone* zone = g_time_zone_new_local();
  // The offset is asked for this instant rather than for now, so daylight saving follows `t`.
  GDateTime* dt = g_date_time_new_from_unix_utc(t.millisecondsSinceEpoch() / 1000);
  GDateTime* local = g_date_time_to_timezone(dt, zone);
  // GLib gives the offset in microseconds. The abbreviation belongs to `local`, so the text is
  // built before the unrefs.
  const std::string text =
      formatTimeZone(g_date_time_get_timezone_abbreviation(local), static_cast<long>(g_date_time_get_utc_offset(local) / G_TIME_SPAN_SECOND));
  g_date_time_unref(local);
  g_date_time_unref(dt);
  g_time_zone_unref(zone);
  return text;
}

}  // namespace vokra
