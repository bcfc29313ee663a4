// What the doctor shows of a text in which a secret is repeated: at every position, in every
// encoding, whole and cut off, nothing of 8 characters or more.
#include <gtest/gtest.h>

#include "doctor/redact.h"
#include "secret_forms.h"

namespace {

using test::filler;
using test::windowIn;

class Redact : public testing::Test {
 protected:
  Redact() { doctor::Hide(test::kOddSecret); }
};

TEST_F(Redact, ShowsNoWindowOfASecretAtAnyPosition) {
  for (const std::string& form : test::allSecretForms()) {
    for (size_t at = 0; at <= 300; ++at) {
      const std::string text = filler(at) + form + " and so on";
      const std::string clean = doctor::Clean(text);
      ASSERT_EQ(windowIn(clean, form), "") << form << "\n" << clean;
      ASSERT_EQ(windowIn(doctor::Shown(text, 200), form), "") << form;
      ASSERT_NE(clean.find("(hidden)"), std::string::npos) << form;
      if (at > 0) {
        ASSERT_EQ(clean.substr(0, at), filler(at)) << form;
      }
    }
  }
}

TEST_F(Redact, ShowsNoWindowOfASecretThatIsCutOff) {
  for (const std::string& form : test::secretForms()) {
    for (size_t length = 0; length < form.size(); ++length) {
      for (const char* after : {"", "\"}", "..."}) {
        const std::string clean = doctor::Clean(filler(40) + form.substr(0, length) + after);
        ASSERT_EQ(windowIn(clean, form), "") << form << "\n" << clean;
      }
    }
  }
}

TEST_F(Redact, ShowsNoWindowBetweenOtherCharacters) {
  for (const std::string& form : test::allSecretForms()) {
    for (const char* around : {"a", "=", "\"", "_", "/x", "%", "&", "\\", "&#", "\\\\"}) {
      const std::string clean = doctor::Clean(around + form + around);
      ASSERT_EQ(windowIn(clean, form), "") << around << form << "\n" << clean;
    }
  }
}

TEST_F(Redact, LeavesOrdinaryTextAsItIs) {
  for (const char* text :
       {"AADSTS7000215: Invalid client secret provided.", "HTTP 302, to https://login.example.net/",
        "CN = login.example.net, O = Example", "https://login.example.net/a?error_code=5",
        "The code is wrong", "{\"error\":\"invalid_grant\",\"error_codes\":[54005]}"}) {
    EXPECT_EQ(doctor::Clean(text), text);
  }
}

TEST(RedactPatterns, HideTokensCodesAndUsers) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"a eyJhbGciOiJub25lIn0.eyJzdWIiOiJhIn0.c2ln b", "a (hidden) b"},
      {"a eyJhbGciOiJub25lIn0.eyJzdW", "a (hidden)"},
      {"https://device.example.net/?code=0.AX-oA&state=1",
       "https://device.example.net/?code=(hidden)&state=1"},
      {"?x=code%3D0.AXoA%26state%3D1", "?x=code%3D(hidden)%26state%3D1"},
      {"{\"code\": \"0.AXoA\"}", "{\"code\": \"(hidden)\"}"},
      {"client_secret=abc", "client_secret=(hidden)"},
      {"https://me:pass@login.example.net/", "https://(hidden)@login.example.net/"},
      {"proxy http://me%3Ax@[::1]:80", "proxy http://(hidden)@[::1]:80"}};
  for (const auto& [text, clean] : texts) EXPECT_EQ(doctor::Clean(text), clean);
}

TEST(RedactWhole, HidesWholeSecretsAlone) {
  doctor::Hide("kept between provider and device");
  EXPECT_EQ(doctor::CleanWhole("the provider refuses it"), "the provider refuses it");
  EXPECT_EQ(doctor::CleanWhole("it is kept%20between%20provider%20and%20device"), "it is (hidden)");
}

}  // namespace
