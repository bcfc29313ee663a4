// What the doctor shows of a text in which a secret is repeated: at every position, in every
// encoding, whole and cut off, nothing of 8 characters or more.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "doctor/redact.h"

namespace {

constexpr char kSecret[] = "q7Z~+/=w.<k>&\"9 x\\Lr_'T-5%M8vB\xc3\xa9";
constexpr size_t kWindow = 8;

// How a number is written: "%2F", "&#x2f;".
struct Style {
  const char* before;
  bool hex;
  bool upper;
  int width;
  const char* after;
};

std::string formatted(const Style& style, unsigned value) {
  std::ostringstream text;
  text << style.before << (style.hex ? std::hex : std::dec)
       << (style.upper ? std::uppercase : std::nouppercase) << std::setw(style.width)
       << std::setfill('0') << value << style.after;
  return text.str();
}

constexpr Style kPercent = {"%", true, true, 2, ""};
constexpr Style kPercentLower = {"%", true, false, 2, ""};

// Each byte in the style, or as it is if it is alphanumeric and `all` is not set.
std::string each(const Style& style, bool all) {
  std::string result;
  for (const char c : std::string(kSecret)) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = !all && byte < 0x80 && std::isalnum(byte) != 0;
    result += plain ? std::string(1, c) : formatted(style, byte);
  }
  return result;
}

// As `each`, with the code point of the last character in place of its two bytes.
std::string eachCode(const Style& style, bool all) {
  const std::string bytes = each(style, all);
  const size_t tail = 2 * formatted(style, 0xa9).size();
  return bytes.substr(0, bytes.size() - tail) + formatted(style, 0xe9);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string named() {
  std::string text = replaced(kSecret, "&", "&amp;");
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"<", "&lt;"},
                                                        {">", "&gt;"},
                                                        {"\"", "&quot;"},
                                                        {"'", "&apos;"},
                                                        {"+", "&plus;"},
                                                        {"/", "&sol;"},
                                                        {"=", "&equals;"},
                                                        {"%", "&percnt;"},
                                                        {"\\", "&bsol;"}}) {
    text = replaced(text, from, to);
  }
  return text;
}

std::string base64(const std::string& bytes, bool url, bool padded) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  text.resize(static_cast<size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(text.data()),
      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))));
  if (url) text = replaced(replaced(text, "+", "-"), "/", "_");
  return padded ? text : replaced(text, "=", "");
}

std::vector<std::string> forms() {
  const std::string json = replaced(replaced(kSecret, "\\", "\\\\"), "\"", "\\\"");
  std::vector<std::string> all = {kSecret,
                                  each(kPercent, false),
                                  each(kPercentLower, false),
                                  each(kPercent, true),
                                  each(kPercentLower, true),
                                  replaced(each(kPercent, false), "%20", "+"),
                                  replaced(each(kPercent, false), "%", "%25"),
                                  named(),
                                  eachCode({"&#", false, false, 0, ";"}, false),
                                  eachCode({"&#", false, false, 0, ";"}, true),
                                  eachCode({"&#00", false, false, 0, ";"}, true),
                                  eachCode({"&#x", true, false, 0, ";"}, false),
                                  eachCode({"&#X", true, true, 0, ";"}, true),
                                  eachCode({"&#x0", true, true, 0, ";"}, true),
                                  json,
                                  replaced(json, "/", "\\/"),
                                  eachCode({"\\u", true, false, 4, ""}, false),
                                  eachCode({"\\u", true, true, 4, ""}, true)};
  for (const bool url : {false, true}) {
    for (const bool padded : {false, true}) {
      for (const char* before : {"", "i", "id"}) {
        for (const char* after : {"", ":"}) {
          all.push_back(base64(before + std::string(kSecret) + after, url, padded));
        }
      }
    }
  }
  return all;
}

// One encoding in another.
std::vector<std::string> nestedForms() {
  return {replaced(each(kPercent, false), "%", "%25"),
          replaced(eachCode({"&#", false, false, 0, ";"}, true), "&", "\\u0026"),
          base64("c:" + each(kPercent, false), false, true)};
}

std::vector<std::string> allForms() {
  std::vector<std::string> all = forms();
  for (const std::string& form : nestedForms()) all.push_back(form);
  return all;
}

std::string windowIn(const std::string& shown, const std::string& form) {
  for (size_t at = 0; at + kWindow <= form.size(); ++at) {
    const std::string window = form.substr(at, kWindow);
    if (shown.find(window) != std::string::npos) return window;
  }
  return "";
}

// Filler that holds no part of a form; it ends with a character that base64 does not have.
std::string filler(size_t length) {
  std::string text = std::string("no such client here, ");
  while (text.size() < length) text += "no such client here, ";
  return text.substr(text.size() - length);
}

class Redact : public testing::Test {
 protected:
  Redact() { doctor::Hide(kSecret); }
};

TEST_F(Redact, ShowsNoWindowOfASecretAtAnyPosition) {
  for (const std::string& form : allForms()) {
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
  for (const std::string& form : forms()) {
    for (size_t length = 0; length < form.size(); ++length) {
      for (const char* after : {"", "\"}", "..."}) {
        const std::string clean = doctor::Clean(filler(40) + form.substr(0, length) + after);
        ASSERT_EQ(windowIn(clean, form), "") << form << "\n" << clean;
      }
    }
  }
}

TEST_F(Redact, ShowsNoWindowBetweenOtherCharacters) {
  for (const std::string& form : allForms()) {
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
