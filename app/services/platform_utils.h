#pragma once
// What the platform offers. This build ships for Linux, where every answer is fixed; screens use them
// to hide features the platform lacks.

#include <string>

#include "engine/async/task.h"

namespace vokra {

// The client kind sent with error reports: `linux` on Linux, `browser` on any other platform.
enum class ClientType { linux, browser };

ClientType getClientType();
// "ClientType.<name>", the enumeration's text form.
std::string toString(ClientType type);
// The bare name, as the report field "clientType" carries it.
std::string clientTypeName(ClientType type);

class PlatformUtils {
 public:
  // Set by the automated test runner.
  static constexpr const char* kTestEnvironmentVariable = "VOKRA_TEST";

  // "Linux", or "Unknown" on a platform this build does not know; sent as "X-Client-Platform".
  static std::string platformLabel();
  static bool isTtsSupported();
  // False on Linux. Defined apart from the rest (app/platform_capabilities/), so that test programs
  // can link a definition with a switch of their own.
  static bool isAsrSupported();
  static bool isDesktop();
  // True only when the process environment holds kTestEnvironmentVariable.
  static bool isUnitTest();
  // Whether the app runs inside an Android compatibility layer; never on this platform.
  static bool isZhuoyiTong();
  // Whether school-grade content may be shown for this distribution.
  static bool isK12VisibleVendor();
  // Device information exists on Android only; there is nothing to read here.
  static Task<void> initAndroidDeviceInfo();
};

}  // namespace vokra
