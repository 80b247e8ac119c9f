#pragma once
// The five content jobs of the data sanitising console as one table: what staff read on each job's
// button, confirmation, toasts and card, and the look the page gives them. Rows are in the order of
// the buttons and cards.

#include <array>
#include <cstdint>

#include "app/api/endpoints/content_job_endpoints.h"

namespace vokra {

struct SanitizeJob {
  ContentJob job;
  const char* key;  // names the job's widgets
  const char* idleLabel;
  const char* busyLabel;
  const char* icon;  // themed icon name
  std::uint32_t accent;      // button outline and confirm button
  std::uint32_t cardAccent;  // the result card's tint
  std::uint32_t cardShade;   // the card accent's lightest shade, for the light styles
  const char* dialogTitle;
  const char* dialogText;
  const char* confirmLabel;
  const char* startedToast;
  const char* finishedToast;
  const char* runningTitle;
  const char* reportTitle;
};

inline constexpr int kSanitizeJobCount = 5;
const std::array<SanitizeJob, kSanitizeJobCount>& sanitizeJobs();
const SanitizeJob& sanitizeJob(ContentJob job);

// The order in which the console asks on opening which jobs still run.
const std::array<ContentJob, kSanitizeJobCount>& sanitizeResumeOrder();

// The check's look: green when clean, orange with issues, with their lightest shades.
inline constexpr std::uint32_t kSanitizeCleanAccent = 0xFF4CAF50;
inline constexpr std::uint32_t kSanitizeCleanShade = 0xFFE8F5E9;
inline constexpr std::uint32_t kSanitizeIssuesAccent = 0xFFFF9800;
inline constexpr std::uint32_t kSanitizeIssuesShade = 0xFFFFF3E0;

}  // namespace vokra
