#pragma once
// The consent to the user agreement and the privacy policy that the splash and both logins ask for: the preference
// that remembers which version of them the learner accepted, and the texts of a refusal.

#include <cstdint>
#include <optional>

namespace vokra {

inline constexpr const char* kAcceptedPrivacyVersionKey = "accepted_privacy_version";
// The version of the documents this build shows; every successful login stores it.
inline constexpr std::int64_t kCurrentPrivacyVersion = 20260310;
inline constexpr const char* kAgreementRefusal = "请先同意[使用协议]和[隐私政策]";
inline constexpr const char* kProtocolLocation = "/protocol";
inline constexpr const char* kPrivacyLocation = "/privacy";

// Whether the stored version covers the documents of this build.
inline bool acceptsCurrentPrivacy(std::optional<std::int64_t> stored) {
  return stored && *stored >= kCurrentPrivacyVersion;
}

}  // namespace vokra
