#include "doctor/redact.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "doctor/text.h"
#include "doctor/unescape.h"

namespace doctor {

namespace {

constexpr size_t kShortestSecret = 4;
constexpr size_t kWindow = 8;  // this many characters of a secret are not shown
constexpr size_t kLongestText = 16384;
constexpr int kLayers = 3;  // encodings inside one another that are undone
constexpr char kHidden[] = "(hidden)";

// Case and the two ways to write a blank do not count.
std::string Fold(std::string text) {
  for (char& c : text) {
    c = c == '+' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

class Secret {
 public:
  explicit Secret(const std::string& secret) : text(Fold(secret)), pairs(1 << 16) {
    for (size_t i = 0; i + 1 < text.size(); ++i) pairs[Pair(text, i)] = true;
  }

  // Marks in `hidden` what of the view belongs to this secret.
  void Mark(const View& view, const std::string& folded, bool whole,
            std::vector<bool>& hidden) const {
    for (size_t at = 0; at < folded.size(); ++at) {
      const bool begins = folded[at] == text[0];
      if (!begins && (at + 1 == folded.size() || !pairs[Pair(folded, at)])) continue;
      const size_t length = Longest(folded, at, view, whole);
      if (length == 0) continue;
      std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(view.begin[at]),
                hidden.begin() + static_cast<std::ptrdiff_t>(view.end[at + length - 1]), true);
    }
  }

  bool operator==(const Secret& other) const { return text == other.text; }

 private:
  static size_t Pair(const std::string& from, size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(from[at])) << 8 |
           static_cast<unsigned char>(from[at + 1]);
  }

  // The length of the longest part of the secret that is in `from` at `at` and may not be shown.
  size_t Longest(const std::string& from, size_t at, const View& view, bool whole) const {
    size_t longest = 0;
    for (size_t start = 0; start + longest < text.size(); ++start) {
      const size_t most = std::min(text.size() - start, from.size() - at);
      size_t length = 0;
      while (length < most && text[start + length] == from[at + length]) ++length;
      if (length <= longest) continue;
      const size_t encoded = view.end[at + length - 1] - view.begin[at];
      if (whole ? length == text.size() && length >= kWindow
                : IsTooMuch(start, length, encoded, Rest(from, at + length))) {
        longest = length;
      }
    }
    return longest;
  }

  // The length of the escape that was cut off there, if it is one.
  static size_t Rest(const std::string& from, size_t at) {
    if (at >= from.size() || std::strchr("%&\\", from[at]) == nullptr) return 0;
    size_t end = at + 1;
    while (end < from.size() && (from[end] == '#' || Base64Value(from[end]) >= 0)) ++end;
    return end - at;
  }

  // True for a window of the secret, or of its encoded form. Of the first characters of an encoded
  // secret fewer are enough: the text may end within the next one.
  bool IsTooMuch(size_t start, size_t length, size_t encoded, size_t rest) const {
    if (length >= std::min(kWindow, text.size())) return true;
    if (length >= 3 && encoded >= kWindow) return true;
    if (start > 0) return false;
    if (length >= 2 && rest > 0 && encoded + rest >= kWindow) return true;
    if (encoded == length) return false;
    return length >= 3 || encoded >= 5 * length || (length == 2 && encoded >= 3 * length);
  }

  const std::string text;
  std::vector<bool> pairs;
};

std::vector<Secret>& Secrets() {
  static std::vector<Secret> secrets;
  return secrets;
}

// Marks what looks like a secret, whoever wrote it.
class Patterns {
 public:
  Patterns(const View& seen, std::vector<bool>& marks)
      : view(seen), text(seen.text), hidden(marks) {}

  void Mark() {
    for (size_t at = 0; at < text.size(); ++at) {
      MarkToken(at);
      MarkUser(at);
      for (const char* name : {"code", "client_secret", "client_assertion", "assertion", "password",
                               "id_token", "access_token", "refresh_token"}) {
        MarkParameter(at, name);
      }
    }
  }

 private:
  bool Is(size_t at, const char* start) const {
    return text.compare(at, std::strlen(start), start) == 0;
  }

  void Hide(size_t begin, size_t end) {
    for (size_t at = begin; at < end; ++at) {
      for (size_t from = view.begin[at]; from < view.end[at]; ++from) hidden[from] = true;
    }
  }

  // A JSON Web Token: "eyJ" is how {" begins in base64.
  void MarkToken(size_t at) {
    if (!Is(at, "eyJ")) return;
    size_t end = at;
    while (end < text.size() && (Base64Value(text[end]) >= 0 || text[end] == '.')) ++end;
    if (end - at > kWindow) Hide(at, end);
  }

  // "https://user:password@host"
  void MarkUser(size_t at) {
    if (!Is(at, "://")) return;
    const size_t end = std::min(text.find_first_of("/?#\"'<> \t\r\n", at + 3), text.size());
    const size_t mark = text.rfind('@', end);
    if (mark != std::string::npos && mark >= at + 3 && mark < end) Hide(at + 3, mark);
  }

  // name=value or "name": "value"
  void MarkParameter(size_t at, const char* name) {
    if (!Is(at, name)) return;
    const auto is_word = [this](size_t i) {
      return std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_';
    };
    if (at > 0 && is_word(at - 1)) return;
    size_t value = at + std::strlen(name);
    if (value < text.size() && text[value] == '=') {
      ++value;
    } else if (Is(value, "\"")) {
      value = std::min(text.find_first_not_of(" :", value + 1), text.size());
      if (!Is(value, "\"") || text.find(':', at) > value) return;
      ++value;
    } else {
      return;
    }
    Hide(value, std::min(text.find_first_of("&\"'<> \t\r\n", value), text.size()));
  }

  const View& view;
  const std::string& text;
  std::vector<bool>& hidden;
};

void MarkSecrets(const View& view, bool whole, std::vector<bool>& hidden) {
  const std::string folded = Fold(view.text);
  for (const Secret& secret : Secrets()) secret.Mark(view, folded, whole, hidden);
}

// Marks the view and, layer by layer, what it holds in encoded form.
void Mark(const View& view, int layers, bool whole, std::vector<bool>& hidden) {
  MarkSecrets(view, whole, hidden);
  if (!whole) Patterns(view, hidden).Mark();
  if (layers == 0) return;
  const View plain = Unescape(view);
  if (plain.text != view.text) Mark(plain, layers - 1, whole, hidden);
  for (size_t skipped = 0; skipped < 4; ++skipped) {
    const View decoded = DecodeBase64Runs(view, skipped);
    MarkSecrets(decoded, whole, hidden);
    MarkSecrets(Unescape(decoded), whole, hidden);
  }
}

std::string Replace(const std::string& text, bool whole) {
  std::vector<bool> hidden(text.size(), false);
  Mark(ViewOf(text), kLayers, whole, hidden);
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i]) {
      result += text[i];
    } else if (i == 0 || !hidden[i - 1]) {
      result += kHidden;
    }
  }
  return result;
}

}  // namespace

void Hide(const std::string& secret) {
  if (secret.size() < kShortestSecret) return;
  const Secret made(secret);
  std::vector<Secret>& known = Secrets();
  if (std::find(known.begin(), known.end(), made) == known.end()) known.push_back(made);
}

std::string Clean(const std::string& text) {
  return Replace(text.substr(0, kLongestText), false);
}

std::string Shown(const std::string& text, size_t length) {
  return Clip(Clean(text), length);
}

std::string CleanWhole(const std::string& text) {
  return Replace(text, true);
}

}  // namespace doctor
