#include "hostile_cases.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "support/token_check.h"

namespace hostile {
namespace {

using test::base64url;
using test::jsonText;
using test::Script;
using Kind = Outcome::Kind;

constexpr std::size_t kToken = 0;
constexpr std::size_t kDiscovery = 1;
constexpr std::size_t kKeys = 2;

const char kNoKid[] = "kid does not exist in Azure verified kyes";
const Outcome kUnparsed = {Kind::kInvalid, "parse json falied"};
const Outcome kNoIdToken = {Kind::kResponse, "we cannot find key 'id_token' in response!"};
const Outcome kNoKey = {Kind::kInvalid, kNoKid};
const Outcome kExpired = {Kind::kInvalid, "id_token expired."};
const Outcome kOtherTenant = {Kind::kInvalid, "tenant ID invalid"};
const Outcome kOtherClient = {Kind::kInvalid, "client ID invalid"};
const Outcome kBadToken = {Kind::kInvalid, "bad jwt format!"};
const Outcome kBadHeader = {Kind::kInvalid, "bad jwt header format!"};
const Outcome kBadBody = {Kind::kInvalid, "bad jwt body format!"};
const Outcome kNoText = {Kind::kJson, ""};

class Random {
 public:
  Random(std::uint64_t seed, std::uint64_t index) : engine(seed * 1000003 + index) {}

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine() % n); }
  std::size_t between(std::size_t least, std::size_t most) {
    return least + below(most - least + 1);
  }
  bool maybe() { return below(2) == 0; }
  template <typename T>
  const T& one(const std::vector<T>& list) {
    return list[below(list.size())];
  }
  std::string one(std::initializer_list<const char*> list) {
    return list.begin()[below(list.size())];
  }
  std::string bytes(std::size_t size) {
    std::string text;
    while (text.size() < size) text += static_cast<char>(engine() & 0xff);
    return text;
  }
  std::string word(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "abcdefghijklmnopqrstuvwxyzABCDEF0123456789-_"[below(44)];
    return text;
  }
  Script::End end() {
    return one<Script::End>({Script::End::kClose, Script::End::kCut, Script::End::kReset});
  }

 private:
  std::mt19937_64 engine;
};

// An answer with a body; `length` is what Content-Length says.
std::string http(const std::string& body, const std::string& status, const std::string& headers,
                 const std::string& length) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" + headers +
         "Content-Length: " + length + "\r\nConnection: close\r\n\r\n" + body;
}
std::string http(const std::string& body, const std::string& status = "200 OK",
                 const std::string& headers = "") {
  return http(body, status, headers, std::to_string(body.size()));
}
std::string chunk(const std::string& body) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  return size + body + "\r\n";
}
const char kChunkedStart[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// A case in the making.
class Maker {
 public:
  Maker(const World& from, std::uint64_t seed, std::uint64_t index)
      : world(from), random(seed, index) {
    made.azure = random.below(4) != 0;
    place = made.azure ? random.below(3) : kToken;
  }

  // Restricts the case to one client, or one request.
  void forAzure(std::size_t where) {
    made.azure = true;
    place = where;
  }
  void forToken() { place = kToken; }

  std::string alg(const char* digest = "256") const {
    return (made.azure ? "RS" : "HS") + std::string(digest);
  }
  std::string header(const std::string& algorithm, const std::string& kid = "\"the key\"") const {
    return "{\"alg\":" + jsonText(algorithm) + (kid.empty() ? "" : ",\"kid\":" + kid) + "}";
  }
  std::string goodHeader() const { return header(alg()); }
  static std::string claims(const std::string& exp = "4102444800",
                            const std::string& aud = "\"the device\"",
                            const std::string& tid = "\"the tenant\"") {
    const auto member = [](const char* name, const std::string& value) {
      return value.empty() ? "" : "\"" + std::string(name) + "\":" + value + ",";
    };
    return "{" + member("exp", exp) + member("aud", aud) + member("tid", tid) +
           R"("sub":"Alice","unique_name":"Alice@corp.example.com"})";
  }
  std::string sign(const std::string& head, const std::string& body,
                   const char* digest = "256") const {
    return made.azure ? test::rsaToken(world.key, head, body, alg(digest))
                      : test::hmacToken(world.secret, head, body, alg(digest));
  }
  std::string goodToken() const { return sign(goodHeader(), claims()); }

  static std::string response(const std::string& token) {
    return "{\"token_type\":\"Bearer\",\"id_token\":" + jsonText(token) + "}";
  }
  std::string keySet(const std::string& keys) const { return "{\"keys\":[" + keys + "]}"; }
  std::string goodKey() const { return world.key.jwk("the key"); }
  // The right document for each place.
  std::string document(std::size_t where) const {
    if (where == kToken) return response(goodToken());
    if (where == kDiscovery)
      return "{\"issuer\":\"x\",\"jwks_uri\":\"" + world.base + "/keys\",\"scopes\":[\"openid\"]}";
    return keySet(goodKey());
  }
  std::string document() const { return document(place); }
  // A part of the right document of this place, too short to be of use.
  std::string part() {
    const std::string whole = document();
    const std::size_t uri = whole.find("/keys\"");
    return whole.substr(0, random.below(place == kDiscovery ? uri + 6 : whole.size()));
  }

  // How a login ends when nothing can be made of the answer of this place.
  Outcome lost() const { return place == kToken ? kUnparsed : kNoKey; }
  // How it ends with what sound() gives: an answer in good order, and of no use.
  Outcome useless() const { return place == kToken ? kOtherClient : kNoKey; }
  std::string sound() const {
    if (place == kToken) return response(sign(goodHeader(), claims("4102444800", "\"another\"")));
    if (place == kDiscovery) return "{\"issuer\":\"x\",\"jwks_url\":\"" + world.base + "/keys\"}";
    return keySet(world.key.jwk("another"));
  }

  Script& script() { return made.scripts[place]; }
  void give(const std::string& body) { script().bytes = http(body); }
  void giveToken(const std::string& token) {
    forToken();
    give(response(token));
  }
  void end(std::vector<Outcome> outcomes) { made.outcomes = std::move(outcomes); }
  void endLost() { end({lost()}); }
  void endUnverified() {
    end({{Kind::kUnverified,
          made.azure ? "verify rsa signature failed" : "verify hmac signature failed"}});
  }
  // Some claim, the key or the signature: whatever a change in a token met first.
  void endRefused() {
    end({kBadToken,
         kBadHeader,
         kBadBody,
         kExpired,
         kOtherTenant,
         kOtherClient,
         kNoKey,
         kNoText,
         {Kind::kNotSupported, ""},
         {Kind::kUnverified, ""},
         {Kind::kLogic, ""}});
  }

  // Everything that the case has not set is as it should be.
  Case finished(const char* kind) {
    made.kind = kind;
    for (std::size_t where : {kToken, kDiscovery, kKeys}) {
      Script& each = made.scripts[where];
      if (each.stage == Script::Stage::kRequest && each.bytes.empty() && !silent[where])
        each.bytes = http(document(where));
    }
    return std::move(made);
  }
  void beSilent() { silent[place] = true; }

  const World& world;
  Random random;
  Case made;
  std::size_t place;

 private:
  std::array<bool, 3> silent{};
};

struct Recipe {
  const char* name;
  void (*make)(Maker&);
};

// Connections that end too early.

void endsAt(Maker& m, Script::Stage stage, Script::End how) {
  m.script().stage = stage;
  m.script().end = how;
  m.beSilent();
  m.endLost();
}

const std::vector<Recipe> kConnections = {
    {"reset when accepted",
     [](Maker& m) { endsAt(m, Script::Stage::kAccept, Script::End::kReset); }},
    {"closed when accepted",
     [](Maker& m) { endsAt(m, Script::Stage::kAccept, Script::End::kCut); }},
    {"ended at the client's hello",
     [](Maker& m) { endsAt(m, Script::Stage::kHello, m.random.end()); }},
    {"junk for a handshake",
     [](Maker& m) {
       endsAt(m, m.random.maybe() ? Script::Stage::kHello : Script::Stage::kAccept, m.random.end());
       m.script().bytes = m.random.bytes(m.random.between(1, 400));
     }},
    {"plain HTTP for a handshake",
     [](Maker& m) {
       endsAt(m, m.random.maybe() ? Script::Stage::kHello : Script::Stage::kAccept, m.random.end());
       m.script().bytes = http(m.document());
     }},
    {"an alert for a handshake",
     [](Maker& m) {
       endsAt(m, Script::Stage::kHello, m.random.end());
       const std::string level = m.random.one({"\1", "\2"});
       m.script().bytes = std::string("\x15\x03\x03\x00\x02", 5) + level +
                          static_cast<char>(m.random.between(1, 120));
     }},
    {"a part of the handshake",
     [](Maker& m) {
       endsAt(m, Script::Stage::kFlight, m.random.end());
       m.script().flight = static_cast<unsigned>(m.random.below(1000));
     }},
    {"a handshake with junk behind it",
     [](Maker& m) {
       endsAt(m, Script::Stage::kFlight, m.random.end());
       m.script().flight = static_cast<unsigned>(m.random.below(1000));
       m.script().bytes = m.random.bytes(m.random.between(20, 400));
     }},
    {"ended before the request",
     [](Maker& m) { endsAt(m, Script::Stage::kHandshake, m.random.end()); }},
    {"no answer", [](Maker& m) { endsAt(m, Script::Stage::kRequest, m.random.end()); }},
    {"ended in the headers",
     [](Maker& m) {
       const std::string whole = http(m.document());
       m.script().bytes = whole.substr(0, m.random.between(1, whole.find("\r\n\r\n") + 3));
       m.script().end = m.random.end();
       m.endLost();
     }},
    {"ended in the body",
     [](Maker& m) {
       const std::string body = m.part();
       m.script().bytes = http(body, "200 OK", "", std::to_string(m.document().size()));
       m.script().piece = m.random.below(3) * 50;
       m.script().end = m.random.end();
       m.endLost();
     }},
    {"ended in the chunks",
     [](Maker& m) {
       const std::string body = m.part();
       const std::size_t half = body.size() / 2;
       m.script().bytes = kChunkedStart;
       if (half > 0) m.script().bytes += chunk(body.substr(0, half));
       const std::string last = chunk(body.substr(half) + "x");
       m.script().bytes += last.substr(0, m.random.below(last.size() - 2));
       m.script().end = m.random.end();
       m.endLost();
     }},
};

// HTTP that is not in order. Where a lenient reader could make something of it, the body is of no
// use, so that the login fails either way.

const std::vector<Recipe> kMessages = {
    {"bad chunk size",
     [](Maker& m) {
       m.script().bytes = kChunkedStart;
       const std::string body = m.part();
       if (!body.empty()) m.script().bytes += chunk(body);
       m.script().bytes +=
           m.random.one({"zz\r\n", "-1\r\n", "fffffffffffffffff\r\nx", "ffffffffffffffff\r\nx",
                         "7fffffffffffffff\r\nx", "\r\n", " \r\n", "g", "\xff\r\n", ";\r\n",
                         "100000000000000000000000000000000\r\nx", "\n\n\n", "deadbeef"});
       m.endLost();
     }},
    {"chunk without its end",
     [](Maker& m) {
       const std::string body = m.part() + "x";
       std::string bytes = chunk(body);
       bytes.replace(bytes.size() - 2, 2, m.random.one({"xx", "x", "", "\r", "0\r\n\r\n"}));
       m.script().bytes = kChunkedStart + bytes;
       m.endLost();
     }},
    {"chunks without the last",
     [](Maker& m) {
       m.script().bytes = kChunkedStart + chunk(m.part() + "x");
       m.script().end = m.random.end();
       m.endLost();
     }},
    {"length too great",
     [](Maker& m) {
       const std::string body = m.place == kToken ? m.part() : m.document();
       const std::size_t more = m.random.one<std::size_t>({1, 2, 100, 1u << 30});
       m.script().bytes = http(body, "200 OK", "", std::to_string(body.size() + more));
       m.script().end = m.random.end();
       m.endLost();
     }},
    {"length too small",
     [](Maker& m) {
       const std::size_t said = m.part().size();
       m.script().bytes = http(m.document(), "200 OK", "", std::to_string(said));
       m.endLost();
     }},
    {"length that is none",
     [](Maker& m) {
       m.script().bytes =
           http(m.sound(), "200 OK", m.random.maybe() ? "" : "Content-Length: 7\r\n",
                m.random.one({"-5", "abc", "", "1 2", "+5", "0x10", "5,5", "99999999999999999999",
                              "9223372036854775807", "18446744073709551616", "1e3", "\xff"}));
       m.end({m.lost(), m.useless(), kNoIdToken});
     }},
    {"headers without end",
     [](Maker& m) {
       m.script().bytes = "HTTP/1.1 200 OK\r\n";
       if (m.random.maybe()) {
         m.script().fill = "X-Filler: " + m.random.word(m.random.between(1, 2000)) + "\r\n";
       } else {
         m.script().bytes += "X-Filler: ";
         m.script().fill = "y";
       }
       m.script().filler = 1 << 30;  // the client gives up long before
       m.endLost();
     }},
    {"a status line that is none",
     [](Maker& m) {
       const std::string line =
           m.random.one({"HTTP/9.9 200 OK", "HTTP/1.1 abc", "HTTP/1.1 -200 OK", "HTTP/1.1",
                         "ICY 200 OK", "http/1.1 200 OK", "HTTP/1.1 99999 OK", "HTTP/1.1 000 OK",
                         "GET /token HTTP/1.1", "SSH-2.0-x", "RTSP/1.0 200 OK", "HTTP/2 200",
                         "HTTP/3 200", "HTTP/1.12 200 OK", "HTTP /1.1 200 OK", " ", "\xff\xfe"});
       m.script().bytes = line + "\r\nConnection: close\r\n\r\n" + m.sound();
       m.end({m.lost(), m.useless()});
     }},
    {"junk for an answer",
     [](Maker& m) {
       m.script().bytes = "\x80" + m.random.bytes(m.random.between(1, 3000));
       m.script().end = m.random.end();
       m.endLost();
     }},
    {"a body without headers",
     [](Maker& m) {
       m.script().bytes = m.document();
       m.endLost();
     }},
    {"headers that are none",
     [](Maker& m) {
       const std::string headers = m.random.one(
           {"nothing\r\n", ": x\r\n", "\xff\xff: \xff\r\n", " folded\r\n", "X: y\rZ: a\r\n",
            "Content-Type\r\n", "X:\r\n", "Set-Cookie: id=forged; domain=.\r\n",
            "Location: https://localhost/stray\r\n", "Strict-Transport-Security: x\r\n",
            "Alt-Svc: h3=\":1\"\r\n", "Authorization: x\r\n", "Expect: 100-continue\r\n"});
       m.script().bytes = http(m.sound(), "200 OK", headers);
       m.end({m.lost(), m.useless()});
     }},
    {"a redirect",
     [](Maker& m) {
       const std::string status = m.random.one(
           {"301 Moved", "302 Found", "303 See Other", "307 Temporary", "308 Permanent"});
       m.script().bytes =
           http(m.random.one({"", "<html>moved</html>", "moved"}), status,
                "Location: " + m.random.one({"", m.world.base.c_str()}) + "/stray\r\n");
       m.endLost();
     }},
    {"another way to lead elsewhere",
     [](Maker& m) {
       const std::string status = m.random.one({"200 OK", "201 Created", "300 Choices", "305 Proxy",
                                                "401 Unauthorized", "407 Proxy", "503 Later"});
       const std::string header = m.random.one(
           {"Location: ", "Refresh: 0; url=", "Content-Location: ", "URI: ", "Link: rel=next; ",
            "WWW-Authenticate: Basic realm="});
       const std::string target =
           m.random.one({m.world.base.c_str(), "http://localhost:80", "file://", "//localhost"});
       m.script().bytes = http(m.random.one({"", "<html>moved</html>", "moved"}), status,
                               header + target + "/stray\r\n");
       m.endLost();
     }},
    {"an error status without a body",
     [](Maker& m) {
       m.script().bytes = http("", std::to_string(m.random.between(400, 599)) + " Error");
       m.endLost();
     }},
    {"an error status with a page",
     [](Maker& m) {
       m.script().bytes = http("<html><body>" + m.random.word(m.random.below(5000)) + "</html>",
                               std::to_string(m.random.between(400, 599)) + " Error");
       m.endLost();
     }},
    {"a status that has no body",
     [](Maker& m) {
       m.script().bytes = http(m.document(), m.random.one({"204 No Content", "304 Not Modified"}));
       m.endLost();
     }},
    {"interim answers",
     [](Maker& m) {
       for (std::size_t left = m.random.between(1, 50); left > 0; --left)
         m.script().bytes += m.random.one({"HTTP/1.1 100 Continue\r\n\r\n",
                                           "HTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n",
                                           "HTTP/1.1 102 Processing\r\n\r\n"});
       m.script().bytes += http(m.sound());
       m.end({m.lost(), m.useless()});
     }},
    {"interim answers alone",
     [](Maker& m) {
       for (std::size_t left = m.random.between(1, 50); left > 0; --left)
         m.script().bytes += "HTTP/1.1 100 Continue\r\n\r\n";
       m.script().end = m.random.end();
       m.endLost();
     }},
    {"another encoding",
     [](Maker& m) {
       const std::string encoding =
           m.random.one({"gzip", "br", "deflate", "compress", "x-unknown"});
       m.script().bytes = http("\x1f\x8b\x08" + m.random.bytes(m.random.between(1, 500)), "200 OK",
                               "Content-Encoding: " + encoding + "\r\n");
       m.endLost();
     }},
    {"transfer encodings at odds",
     [](Maker& m) {
       const std::string encoding = m.random.one(
           {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
            "Transfer-Encoding: gzip\r\n", "Transfer-Encoding: xchunked\r\n",
            "Transfer-Encoding: chunked, identity\r\n", "Transfer-Encoding: identity\r\n",
            "Transfer-Encoding: gzip, chunked\r\n", "Transfer-Encoding : chunked\r\n"});
       const std::string body = m.sound();
       m.script().bytes =
           http(m.random.maybe() ? body : chunk(body) + "0\r\n\r\n", "200 OK", encoding,
                std::to_string(m.random.one<std::size_t>({body.size(), 0, 5})));
       m.end({m.lost(), m.useless(), kNoIdToken});
     }},
    {"byte by byte",
     [](Maker& m) {
       const std::string body = m.random.maybe() ? m.sound() : m.part();
       m.script().bytes = http(body);
       m.script().piece = 1;
       m.end({m.lost(), m.useless()});
     }},
    {"a zero byte",
     [](Maker& m) {
       const std::size_t at = m.part().size();
       std::string body = m.document();
       if (m.random.maybe()) {
         body[at] = '\0';
       } else {
         body.insert(at, 1, '\0');
       }
       m.give(body);
       m.endLost();
     }},
};

// Bodies that are not what was asked for.

std::string oddValue(Random& random) {
  return random.one({"null", "true", "5", "-1", "1e300", "0.5", "[]", "{}", "[[]]", "[\"a.b.c\"]",
                     "{\"a\":\"b\"}"});
}

Json::Value oddTree(Random& random, int depth) {
  static const char* const kNames[] = {"id_token", "error", "keys", "kid", "n",   "e",
                                       "jwks_uri", "x",     "",     "alg", "exp", "error_codes"};
  switch (random.below(depth > 3 ? 5 : 7)) {
    case 0:
      return Json::Value();
    case 1:
      return Json::Value(static_cast<Json::Int64>(random.below(1000)) - 500);
    case 2:
      return Json::Value(random.maybe());
    case 3:
      return Json::Value(random.word(random.below(30)));
    case 4:
      return Json::Value(0.25 * static_cast<double>(random.below(100)));
    case 5: {
      Json::Value list(Json::arrayValue);
      for (std::size_t left = random.below(5); left > 0; --left)
        list.append(oddTree(random, depth + 1));
      return list;
    }
    default: {
      Json::Value object(Json::objectValue);
      for (std::size_t left = random.below(6); left > 0; --left)
        object[kNames[random.below(12)]] = oddTree(random, depth + 1);
      return object;
    }
  }
}

// The compact text, as the library writes it into its message.
std::string compact(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return Json::FastWriter().write(value);
#pragma GCC diagnostic pop
}

void giveTokenTree(Maker& m) {
  m.forToken();
  const Json::Value tree = oddTree(m.random, 0);
  m.give(compact(tree));
  const bool object = tree.isObject();
  if (m.made.azure && object && tree.isMember("error")) {
    m.end({{Kind::kResponse, compact(tree)}});
  } else if (object && tree["id_token"].isString()) {
    const std::string token = tree["id_token"].asString();
    m.end({token.empty() ? Outcome{Kind::kInvalid, "token cannot be empty"} : kBadToken});
  } else {
    m.end({kNoIdToken});
  }
}

const std::vector<Recipe> kDocuments = {
    {"half a document",
     [](Maker& m) {
       m.give(m.part());
       m.endLost();
     }},
    {"no JSON",
     [](Maker& m) {
       m.give(m.random.one({"",
                            " ",
                            "\r\n\r\n",
                            "<html></html>",
                            "<?xml version=\"1.0\"?>",
                            "id_token=a.b.c&error=x",
                            "'{}'",
                            "undefined",
                            "{'id_token':'a.b.c'}",
                            "{id_token:1}",
                            "]",
                            "}",
                            ",",
                            "\xff\xfe{\0}\0",
                            "/*",
                            "//",
                            "{\"a\":}",
                            "[1,",
                            "{\"a\":1,,}",
                            "\"",
                            "nul",
                            "tru",

                            "{\"keys\":[}"}));
       m.endLost();
     }},
    {"bytes",
     [](Maker& m) {
       m.give("\x01" + m.random.bytes(m.random.below(2000)));
       m.endLost();
     }},
    {"no object",
     [](Maker& m) {
       m.give(m.random.one({"null", "true", "0", "-5", "502 Bad Gateway", "\"id_token\"", "[]",
                            "[\"keys\"]", "[{\"keys\":[]}]", "1.5e3", "[[[]]]", "--",
                            "\"jwks_uri\""}));
       m.end({m.place == kToken ? kNoIdToken : kNoKey});
     }},
    {"nested too deep",
     [](Maker& m) {
       const std::size_t depth = m.random.between(1001, 5000);
       const std::string deep = m.random.maybe() ? std::string(depth, '[') + std::string(depth, ']')
                                                 : std::string(depth, '[');
       m.give("{\"a\":" + deep + "," + m.document().substr(1));
       m.endLost();
     }},
    {"no token",
     [](Maker& m) {
       m.forToken();
       m.give(m.random.one({"{}", R"({"ID_TOKEN":"a.b.c"})", R"({"access_token":"a.b.c"})",
                            R"({"id_token ":"a.b.c"})", R"({"x":{"id_token":"a.b.c"}})",
                            R"({"id_token\u0000":"a.b.c"})"}));
       m.end({kNoIdToken});
     }},
    {"a token that is not a string",
     [](Maker& m) {
       m.forToken();
       m.give("{\"id_token\":" + oddValue(m.random) + "}");
       m.end({kNoIdToken});
     }},
    {"a token overruled by a second",
     [](Maker& m) {
       m.forToken();
       m.give("{\"id_token\":" + jsonText(m.goodToken()) + ",\"id_token\":" + oddValue(m.random) +
              "}");
       m.end({kNoIdToken});
     }},
    {"an error",
     [](Maker& m) {
       m.made.azure = true;
       m.forToken();
       Json::Value error;
       error["error"] = m.random.one({"invalid_grant", "", "interaction_required", "x\r\ny"});
       error["error_description"] = m.random.word(m.random.below(3000));
       error["error_codes"].append(static_cast<int>(m.random.below(100000)));
       if (m.random.maybe()) error["id_token"] = m.goodToken();
       m.script().bytes =
           http(error.toStyledString(), m.random.one({"200 OK", "400 Bad", "503 X"}));
       m.end({{Kind::kResponse, compact(error)}});
     }},
    {"an error that is not looked into",
     [](Maker& m) {
       m.made.azure = false;
       m.forToken();
       m.script().bytes = http(R"({"error":"invalid_grant"})", "400 Bad Request");
       m.end({kNoIdToken});
     }},
    {"a tree of JSON for a token response", giveTokenTree},
    {"a discovery document without an address",
     [](Maker& m) {
       m.forAzure(kDiscovery);
       m.give(m.random.one({"{}", R"({"jwks_uri":null})", R"({"jwks_uri":""})",
                            R"({"JWKS_URI":"KEYS"})", R"({"x":{"jwks_uri":"x"}})",
                            R"({"error":"x"})", R"({"jwks_uri":"\u0000"})"}));
       m.end({kNoKey});
     }},
    {"an address that is not a string",
     [](Maker& m) {
       m.forAzure(kDiscovery);
       m.give(m.random.one({R"({"jwks_uri":[]})", R"({"jwks_uri":{}})", R"({"jwks_uri":["x"]})",
                            R"({"jwks_uri":{"jwks_uri":"x"}})"}));
       m.end({kNoText});
     }},
    {"an address that leads nowhere",
     [](Maker& m) {
       m.forAzure(kDiscovery);
       const std::string host = m.world.base.substr(std::strlen("https://localhost"));
       const std::string closed = ":" + std::to_string(m.world.closedPort) + "/keys";
       const std::vector<std::string> addresses = {"https://localhost" + closed,
                                                   "http://localhost" + host + "/keys",
                                                   "https://127.0.0.1" + host + "/keys",
                                                   "ftp://127.0.0.1" + closed,
                                                   "gopher://127.0.0.1" + closed,
                                                   "dict://127.0.0.1" + closed,
                                                   "ldap://127.0.0.1" + closed,
                                                   "file:///nonexistent",
                                                   "file:///etc/passwd",
                                                   "file:///",
                                                   "javascript:1",
                                                   "unknown://x",
                                                   "https://[::1",
                                                   "https://",
                                                   "//localhost" + host,
                                                   "https://localhost:99999/keys",
                                                   "https://localhost:-1/",
                                                   "https://loc alhost/",
                                                   "https://localhost" + host + "/ keys",
                                                   "https://localhost" + host + "/keys\r\nX: y",
                                                   "https://localhost" + host + "/\n",
                                                   "0",
                                                   "https://user:pass@localhost" + closed,
                                                   "https://" + std::string(300, 'a') + "/",
                                                   "https://localhost" + host + "\\@x",
                                                   "https://%00/",
                                                   "\\",
                                                   " "};
       m.give("{\"jwks_uri\":" + jsonText(m.random.one(addresses)) + "}");
       // Whoever speaks to the server all the same gets a key set of no use.
       m.made.scripts[kKeys].bytes = http(m.keySet(m.world.key.jwk("another")));
       m.end({kNoKey});
     }},
    {"an endless address",
     [](Maker& m) {
       m.forAzure(kDiscovery);
       m.give("{\"jwks_uri\":" +
              jsonText(m.world.base + "/" + m.random.word(m.random.between(50000, 200000))) + "}");
       m.made.scripts[kKeys].bytes = http("<html>414</html>", "414 Too Long");
       m.end({kNoKey});
     }},
    {"a key set without keys",
     [](Maker& m) {
       m.forAzure(kKeys);
       m.give(m.random.one({"{}", R"({"Keys":[]})", R"({"error":"x"})", R"({"keys":null})",
                            R"({"keys":5})", R"({"keys":"the key"})", R"({"keys":[]})",
                            R"({"keys":{}})", R"({"keys":{"kid":"the key"}})", R"({"keys":[null]})",
                            R"({"keys":[5,"the key",[],["kid"],{}]})"}));
       m.end({kNoKey});
     }},
    {"a key set with another key",
     [](Maker& m) {
       m.forAzure(kKeys);
       const std::string kid =
           m.random.one({"", "The key", "the key ", "the ke", "another", "the\\u0000key",
                         "the key\\u0000", "THE KEY", "\\\\u0074he key"});
       m.give(m.keySet(m.world.key.jwk(kid)));
       m.end({kNoKey});
     }},
    {"a key whose name is not a string",
     [](Maker& m) {
       m.forAzure(kKeys);
       m.give(m.keySet("{\"kid\":" + m.random.one({"[]", "{}", "[\"the key\"]"}) + "}," +
                       m.goodKey()));
       m.end({kNoText});
     }},
    {"a key without its numbers",
     [](Maker& m) {
       m.forAzure(kKeys);
       const std::string bad = oddValue(m.random);
       const bool first = m.random.maybe();
       const std::string n = first ? bad : jsonText(m.world.key.n());
       const std::string e = first ? "\"AQAB\"" : bad;
       m.give(m.keySet("{\"kid\":\"the key\",\"n\":" + n + ",\"e\":" + e + "}"));
       m.end({{Kind::kInvalid,
               first ? "RSA public 'n' cannot be found!" : "RSA public 'e' cannot be found!"}});
     }},
    {"a key with other numbers",
     [](Maker& m) {
       m.forAzure(kKeys);
       std::string n = m.world.key.n();
       std::string e = "AQAB";
       switch (m.random.below(7)) {
         case 0:
           n = m.random.word(m.random.below(3000));
           break;
         case 1:
           e = m.random.one({"", "AA", "AQ", "Ag", "Aw", "AQAA", "AQAC", "A", "!!!!"});
           break;
         case 2:
           e = m.random.word(m.random.between(5, 3000));
           break;
         case 3:
           n = m.world.foreign.n();
           break;
         case 4:
           n[m.random.below(n.size() - 2)] ^= 1;
           break;
         case 5:
           n.swap(e);
           break;
         default:
           n = base64url(m.random.bytes(m.random.between(1, 4096)));
           break;
       }
       m.give(
           m.keySet("{\"kid\":\"the key\",\"n\":" + jsonText(n) + ",\"e\":" + jsonText(e) + "}"));
       m.endUnverified();
     }},
    {"a foreign key in front",
     [](Maker& m) {
       m.forAzure(kKeys);
       m.give(m.keySet(m.world.foreign.jwk("the key") + "," + m.goodKey()));
       m.endUnverified();
     }},
    {"a tree of JSON for a discovery document",
     [](Maker& m) {
       m.forAzure(kDiscovery);
       const Json::Value tree = oddTree(m.random, 0);
       m.give(compact(tree));
       const bool named = tree.isObject() && tree.isMember("jwks_uri");
       const bool text = !named || tree["jwks_uri"].isConvertibleTo(Json::stringValue);
       m.made.scripts[kKeys].bytes = http("{}");
       m.end({text ? kNoKey : kNoText});
     }},
    {"a tree of JSON for a key set",
     [](Maker& m) {
       m.forAzure(kKeys);
       Json::Value set;
       set["keys"] = oddTree(m.random, 0);
       m.give(compact(set));
       m.end({kNoKey, kNoText});
     }},
};

// Tokens. All are given with an answer in good order.

const std::vector<Recipe> kTokens = {
    {"another algorithm",
     [](Maker& m) {
       const std::string name =
           m.random.one({"none",    "None",    "",      "ES256", "PS256",  "rs256",  "hs256",
                         "RS1",     "HS1",     "EdDSA", "dir",   "RS256 ", "HS256 ", " RS256",
                         "RS256\n", "HS256\t", "RSA",   "HMAC",  "RS2560", "HS25"});
       m.giveToken(m.sign(m.header(name), Maker::claims()));
       m.end({{Kind::kNotSupported, name + " algorithm is not supported"}});
     }},
    {"the other client's algorithm",
     [](Maker& m) {
       const std::string name = (m.made.azure ? "HS" : "RS") + m.random.one({"256", "384", "512"});
       const std::string head = m.header(name);
       m.giveToken(m.made.azure ? test::hmacToken(m.world.key.n(), head, Maker::claims(), name)
                                : test::rsaToken(m.world.key, head, Maker::claims(), name));
       m.end({{Kind::kNotSupported, name + " algorithm is not supported"}});
     }},
    {"the other client's signature",
     [](Maker& m) {
       const std::string head = m.goodHeader();
       m.giveToken(m.made.azure ? test::hmacToken(m.world.key.n(), head, Maker::claims())
                                : test::rsaToken(m.world.key, head, Maker::claims()));
       m.endUnverified();
     }},
    {"none, and no signature",
     [](Maker& m) {
       m.giveToken(test::signingInput(m.header("none"), Maker::claims()) + ".");
       m.end({{Kind::kNotSupported, "none algorithm is not supported"}});
     }},
    {"an expiry that is over",
     [](Maker& m) {
       m.giveToken(m.sign(
           m.goodHeader(),
           Maker::claims(m.random.one({"", "0", "1", "1300819380", "-1", "-4102444800", "1e300",
                                       "null", "true", "\"\"", "\"never\"", "\"1e99\"", "1.5",
                                       "\"0x7fffffff\"", "-9223372036854775808"}))));
       m.end({kExpired});
     }},
    {"an expiry a little ago",
     [](Maker& m) {
       const auto now = static_cast<std::size_t>(time(nullptr));
       m.giveToken(m.sign(m.goodHeader(),
                          Maker::claims(std::to_string(now - m.random.between(1, 100000)))));
       m.end({kExpired});
     }},
    {"another audience",
     [](Maker& m) {
       m.giveToken(m.sign(
           m.goodHeader(),
           Maker::claims("4102444800", m.random.one({"", "\"\"", "null", "5", "true", "\"another\"",
                                                     "\"The device\"", "\"the device \"",
                                                     "\"the device\\u0000\"", "\"the tenant\"",
                                                     "\"the\\u0000device\"", "\"the devic\""}))));
       m.end({kOtherClient});
     }},
    {"another tenant",
     [](Maker& m) {
       m.made.azure = true;
       m.giveToken(m.sign(m.goodHeader(),
                          Maker::claims("4102444800", "\"the device\"",
                                        m.random.one({"", "\"\"", "null", "7", "\"another\"",
                                                      "\"the tenant\\u0000\"", "\"The tenant\"",
                                                      "\"common\"", "\"the device\""}))));
       m.end({kOtherTenant});
     }},
    {"claims that are not strings",
     [](Maker& m) {
       const std::string odd = m.random.one({"[]", "{}", "[\"the device\"]", "{\"a\":1}"});
       m.giveToken(m.sign(m.goodHeader(), m.random.maybe() ? Maker::claims(odd)
                                                           : Maker::claims("4102444800", odd)));
       m.end({kNoText});
     }},
    {"another key's name",
     [](Maker& m) {
       m.made.azure = true;
       m.giveToken(m.sign(
           m.header("RS256", m.random.one({"", "\"\"", "null", "5", "\"another\"", "\"The key\"",
                                           "\"the key\\u0000\"", "\"../the key\"", "true"})),
           Maker::claims()));
       m.end({kNoKey});
     }},
    {"a stranger's signature",
     [](Maker& m) {
       m.giveToken(m.made.azure ? test::rsaToken(m.world.foreign, m.goodHeader(), Maker::claims())
                                : test::hmacToken(m.random.word(m.random.below(40)), m.goodHeader(),
                                                  Maker::claims()));
       m.endUnverified();
     }},
    {"another digest",
     [](Maker& m) {
       const char* const digests[] = {"256", "384", "512"};
       const std::size_t said = m.random.below(3);
       const char* signedWith = digests[(said + m.random.between(1, 2)) % 3];
       m.giveToken(m.sign(m.header(m.alg(digests[said])), Maker::claims(), signedWith));
       m.endUnverified();
     }},
    {"a changed character of the signature",
     [](Maker& m) {
       std::string token = m.goodToken();
       const std::size_t dot = token.rfind('.');
       const std::size_t at = m.random.between(dot + 1, token.size() - 2);
       const std::string alphabet =
           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
       token[at] = alphabet[(alphabet.find(token[at]) + m.random.between(1, 63)) % 64];
       m.giveToken(token);
       m.endUnverified();
     }},
    {"a changed byte",
     [](Maker& m) {
       std::string token = m.goodToken();
       const std::size_t at = m.random.below(token.size() - 1);
       const char old = token[at];
       do {
         token[at] = m.random.bytes(1)[0];
       } while (token[at] == old || (old == '-' && token[at] == '+') ||
                (old == '_' && token[at] == '/'));
       m.giveToken(token);
       m.endRefused();
     }},
    {"a signature of another length",
     [](Maker& m) {
       const std::string token = m.goodToken();
       const std::size_t dot = token.rfind('.');
       const std::string more = m.random.word(m.random.between(4, 3000));
       m.giveToken(m.random.maybe() ? token.substr(0, m.random.between(dot + 1, token.size() - 3))
                                    : token + more);
       m.endUnverified();
     }},
    {"a signature of another token",
     [](Maker& m) {
       const std::string token = m.goodToken();
       const std::string other = R"({"admin":true,)" + Maker::claims().substr(1);
       m.giveToken(test::signingInput(m.goodHeader(), other) + token.substr(token.rfind('.')));
       m.endUnverified();
     }},
    {"another number of segments",
     [](Maker& m) {
       const std::string token = m.goodToken();
       m.giveToken(m.random.one<std::string>(
           {token + ".", token + "." + token, token.substr(0, token.rfind('.')), "." + token, "x",
            ".", std::string(1000, '.'), token.substr(0, token.find('.'))}));
       m.end({kBadToken});
     }},
    {"an empty segment",
     [](Maker& m) {
       const std::string token = m.goodToken();
       const std::size_t first = token.find('.');
       const std::size_t second = token.rfind('.');
       m.giveToken(m.random.maybe() ? token.substr(first)
                                    : token.substr(0, first + 1) + token.substr(second));
       m.end({{Kind::kLogic, ""}});
     }},
    {"a header that is no JSON",
     [](Maker& m) {
       m.giveToken(
           m.sign(m.random.one({"{", "x", "{\"alg\":}", "\xff", "[1,", "{\"a\":\"\\ud800\"}"}),
                  Maker::claims()));
       m.end({kBadHeader});
     }},
    {"a body that is no JSON",
     [](Maker& m) {
       m.giveToken(m.sign(m.goodHeader(), m.random.one({"{", "x", "{\"exp\":}", "\xff", "[1,",
                                                        "{\"a\":\"\\udc00\\ud800", "\x01{}"})));
       m.end({kBadBody});
     }},
    {"a body that is not an object",
     [](Maker& m) {
       m.giveToken(m.sign(m.goodHeader(), m.random.one({"null", "5", "[]", "\"exp\"", "true"})));
       m.end({kExpired});
     }},
    {"nobody's token",
     [](Maker& m) {
       const std::string good = Maker::claims();
       const std::string start = good.substr(0, good.find("\"sub\""));
       const std::string odd = oddValue(m.random);
       m.giveToken(
           m.sign(m.goodHeader(), start + "\"sub\":" + odd + ",\"unique_name\":" + odd + "}"));
       m.end({{Kind::kInvalid, "cannot find the user name!"}});
     }},
    {"a name in another form",
     [](Maker& m) {
       m.made.azure = true;
       const std::string good = Maker::claims();
       const std::string start = good.substr(0, good.find("\"sub\""));
       const std::string name = m.random.one({"", "Alice", "a@b@c", "@@", "CORP\\\\Alice", "a@@b"});
       m.giveToken(m.sign(m.goodHeader(), start + "\"unique_name\":\"" + name + "\"}"));
       m.end({{Kind::kInvalid, "cannot get the user name!"}});
     }},
};

// Odd, and in order: these sign in, which shows that the others could have.
const std::vector<Recipe> kControls = {
    {"control: as it should be",
     [](Maker& m) {
       m.end({{Kind::kSignedIn, ""}});
     }},
    {"control: odd but right",
     [](Maker& m) {
       const std::string body = m.document();
       const std::size_t half = m.random.between(1, body.size() - 1);
       switch (m.random.below(6)) {
         case 0:
           m.script().bytes = http(body, "500 Error");
           break;
         case 1:
           m.script().bytes = http(body);
           m.script().piece = m.random.between(1, 40);
           break;
         case 2:
           m.script().bytes = kChunkedStart + chunk(body.substr(0, half)) +
                              chunk(body.substr(half)) + "0\r\nTrailer: x\r\n\r\n";
           break;
         case 3:
           m.script().bytes = "HTTP/1.1 100 Continue\r\n\r\n" + http(body);
           break;
         case 4:
           m.script().bytes = "HTTP/1.0 200 OK\r\n\r\n" + body;
           break;
         default:
           m.script().bytes = http(" \r\n" + body + "\n trailing", "404 No");
           break;
       }
       m.end({{Kind::kSignedIn, ""}});
     }},
};

const std::vector<const Recipe*>& recipes() {
  static const std::vector<const Recipe*> all = [] {
    std::vector<const Recipe*> list;
    for (const auto* group : {&kConnections, &kMessages, &kDocuments, &kTokens, &kControls})
      for (const Recipe& recipe : *group) list.push_back(&recipe);
    return list;
  }();
  return all;
}

}  // namespace

std::size_t kinds() {
  return recipes().size();
}
std::size_t controls() {
  return kControls.size();
}

Case makeCase(const World& world, std::uint64_t seed, std::uint64_t index) {
  const Recipe& recipe = *recipes()[static_cast<std::size_t>(index % kinds())];
  Maker maker(world, seed, index);
  recipe.make(maker);
  return maker.finished(recipe.name);
}

}  // namespace hostile
