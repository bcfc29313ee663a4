// A device whose provider is a twin of a real one (demo/providers), and a sign-in at it as a
// browser and the library make it.
#pragma once

#include <sys/types.h>

#include <string>

#include "doctor_site.h"

namespace test {

enum class Twin { kEntra1, kEntra2, kLiberty };  // Entra ID with the URLs of v1.0 or v2.0

constexpr char kTwinTenant[] = "3f2a8f6e-5b1c-4d7e-9a60-2c4e8d10b7f5";
constexpr char kTwinClient[] = "6731de76-14a6-49ae-97bc-6eba6914391e";
constexpr char kTwinSecret[] = "Xk38Q~of-the-twin.that-is-long-enough_4711";

class TwinSite : public Site {
 public:
  // A sound device, and the settings with which `twin` starts.
  explicit TwinSite(Twin twin);
  ~TwinSite();
  TwinSite(const TwinSite&) = delete;
  TwinSite& operator=(const TwinSite&) = delete;

  Json::Value twin;  // see the twins' classes Settings

  // Starts the twin and writes the files.
  void deploy();
  // Replaces a part of the value of a setting.
  void replace(const char* key, const std::string& from, const std::string& to);

  // A whole sign-in with the files as they are. Empty if it succeeds, otherwise why not.
  std::string signIn();

 private:
  Twin kind;
  pid_t process = 0;
};

}  // namespace test
