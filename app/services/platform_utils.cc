/*
 * Answers questions about the platform with values fixed at compile time, apart from isUnitTest,
 * which reads the environment on each call. The client type and the platform label each choose
 * their value by the same __linux__ test.
 */
#include "app/services/platform_utils.h"

#include <cstdlib>

namespace vokra {

ClientType getClientType() {
#ifdef __linux__
  return ClientType::linux;
#else
  return ClientType::browser;
#endif
}

std::string clientTypeName(ClientType type) {
  switch (type) {
    case ClientType::linux: return "linux";
    case ClientType::browser: return "browser";
  }
  // Reached only by a value outside the enumeration, which a cast can produce.
  return "browser";
}

std::string toString(ClientType type) { return "ClientType." + clientTypeName(type); }

std::string PlatformUtils::platformLabel() {
#ifdef __linux__
  return "Linux";
#else
  return "Unknown";
#endif
}

bool PlatformUtils::isTtsSupported() { return false; }
// isAsrSupported() lives in app/platform_capabilities/, linked by each program.
bool PlatformUtils::isDesktop() { return true; }
// Presence alone counts: an empty value or "0" also gives true.
bool PlatformUtils::isUnitTest() { return std::getenv(kTestEnvironmentVariable) != nullptr; }
bool PlatformUtils::isZhuoyiTong() { return false; }
bool PlatformUtils::isK12VisibleVendor() { return true; }

Task<void> PlatformUtils::initAndroidDeviceInfo() { co_return; }

}  // namespace vokra
