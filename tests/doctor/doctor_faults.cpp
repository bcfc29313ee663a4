#include "doctor_faults.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "support/tokens.h"

namespace test {
namespace {

constexpr Ids kNobody = {65534, 65534, 65534};
constexpr Ids kLoginProgram = {33, 33, 0};  // the effective user of a web server, root saved
constexpr char kDiscovery[] = "/.well-known/openid-configuration";

constexpr char kReadFailed[] = "read profile file failed.";
constexpr char kNotEnabled[] = "sso does not enable.";
constexpr char kNoProfile[] = "not specify sso profile";
constexpr char kParseFailed[] = "parse json falied";
constexpr char kNoKey[] = "kid does not exist in Azure verified kyes";
constexpr char kBadUrl[] = "request token uri URL using bad/illegal format or missing URL.";
constexpr char kNoText[] = "Type is not convertible to string";

void makeFile(const std::string& path, mode_t mode) {
  std::ifstream program(CGI_PROGRAM, std::ios::binary);
  std::ofstream(path, std::ios::binary) << program.rdbuf();
  if (chmod(path.c_str(), mode) != 0) std::abort();
}

// A socket on a free port of 127.0.0.1; it stays open until the test ends.
int listenOnLoopback(int backlog, sockaddr_in* address) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof *address;
  if (bind(socket, reinterpret_cast<sockaddr*>(address), size) != 0) std::abort();
  if (listen(socket, backlog) != 0) std::abort();
  getsockname(socket, reinterpret_cast<sockaddr*>(address), &size);
  return socket;
}

std::string urlOf(const sockaddr_in& address) {
  return "https://localhost:" + std::to_string(ntohs(address.sin_port)) + "/token";
}

// The kernel takes connections there, and nobody says anything.
std::string deafUrl() {
  sockaddr_in address;
  listenOnLoopback(8, &address);
  return urlOf(address);
}

// Connections there are not even taken: the queue is full.
std::string blockedUrl() {
  sockaddr_in address;
  listenOnLoopback(0, &address);
  for (int i = 0; i < 4; ++i) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  return urlOf(address);
}

// A web server without TLS, which answers whatever comes.
std::string plainUrl() {
  sockaddr_in address;
  const int listener = listenOnLoopback(8, &address);
  const pid_t child = fork();
  if (child != 0) return urlOf(address);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  alarm(60);
  constexpr char kAnswer[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
  for (;;) {
    char request[512];
    const int connection = accept(listener, nullptr, nullptr);
    if (read(connection, request, sizeof request) > 0) {
      (void)!write(connection, kAnswer, sizeof kAnswer - 1);
    }
    close(connection);
  }
}

std::vector<SeededFault> profileFaults() {
  const auto text = [](const std::string& content) {
    return [content](Site& site) { site.profileText = content; };
  };
  const std::string good = R"({"sso_enable": true, "sso_profile": "azure"})";
  return {
      {"ProfileMissing", [](Site& s) { s.profileMissing = true; }, "file-missing", "failure",
       kReadFailed, "mode 0644", 1, Proof::kSameWords},
      {"ProfileIsAFolder",
       [](Site& s) {
         s.profileMissing = true;
         mkdir(configPath("profile.conf").c_str(), 0755);
       },
       "file-unreadable", "failure", kReadFailed, "regular file", 1, Proof::kSameWords},
      {"ProfileEmpty", text(" \n"), "file-empty", "failure", kReadFailed, "JSON object", 1,
       Proof::kSameWords},
      {"ProfileByteOrderMark", text("\xEF\xBB\xBF" + good), "file-byte-order-mark", "failure",
       kReadFailed, "without a byte-order mark", 1, Proof::kSameWords},
      {"ProfileUtf16", text(std::string("\xFF\xFE{\0}\0", 6)), "file-encoding", "failure",
       kReadFailed, "Save it as UTF-8", 1, Proof::kSameWords},
      {"ProfileBroken", text(R"({"sso_enable": true,})"), "file-syntax", "failure", kReadFailed,
       "a comma between", 1, Proof::kSameWords},
      {"ProfileTooDeep", text(std::string(2000, '[')), "file-syntax", "failure", kReadFailed,
       "Fix the text", 1, Proof::kSameWords},
      {"ProfileIsAList", text("[true]"), "file-no-object", "failure", kNotEnabled, "between {", 1,
       Proof::kSameWords},
      {"ProfileKeyTwice",
       text(R"({"sso_enable": false, "sso_enable": true, "sso_profile": "azure"})"), "file-odd",
       "warning", "", "Remove", 0, Proof::kSucceeds},
      {"ProfileTextBehind", text(good + " }"), "file-odd", "warning", "", "Remove", 0,
       Proof::kSucceeds},
      {"ProfilePrivate", [](Site& s) { s.profileMode = 0600; }, "profile-private", "failure",
       kReadFailed, "chmod 0644", 1, Proof::kSameWords, kLoginProgram},
      {"ProfileOfAGroup",
       [](Site& s) {
         s.profileMode = 0640;
         s.profileGroup = 33;
       },
       "profile-private", "warning", kReadFailed, "--user", 0, Proof::kSucceeds, kLoginProgram},
      {"ProfilePrivateForTheUser",
       [](Site& s) {
         s.profileMode = 0640;
         s.profileGroup = 33;
         s.arguments = {"--user", "games"};
       },
       "profile-private",
       "failure",
       kReadFailed,
       "chmod 0644",
       1,
       Proof::kSameWords,
       {5, 5, 0}},
      {"FolderWritable", [](Site&) { chmod(configPath("").c_str(), 01777); }, "folder-writable",
       "warning", "", "chmod 0755", 0, Proof::kSucceeds},
      {"NoDescriptorsLeft", [](Site& s) { s.openFiles = 5; }, "check-failed", "unchecked", "",
       "try again", 3, Proof::kNone},
      {"Disabled", [](Site& s) { s.profile["sso_enable"] = false; }, "sso-disabled", "failure",
       kNotEnabled, "to true", 1, Proof::kSameWords},
      {"EnableIsAText", [](Site& s) { s.profile["sso_enable"] = "true"; }, "key-wrong-type",
       "failure", kNotEnabled, "\"sso_enable\" to true", 1, Proof::kSameWords},
      {"EnableMissing", [](Site& s) { s.profile.removeMember("sso_enable"); }, "key-missing",
       "failure", kNotEnabled, "\"sso_enable\" to true", 1, Proof::kSameWords},
      {"ProfileNameMissing", [](Site& s) { s.profile.removeMember("sso_profile"); }, "key-missing",
       "failure", kNoProfile, "\"azure\" or \"websphere\"", 1, Proof::kSameWords},
      {"ProfileNameIsANumber", [](Site& s) { s.profile["sso_profile"] = 1; }, "key-wrong-type",
       "failure", kNoProfile, "\"azure\" or \"websphere\"", 1, Proof::kSameWords},
      {"ProfileNameInCapitals", [](Site& s) { s.profile["sso_profile"] = "Azure"; },
       "profile-unsupported", "failure", "profile not support.", "to \"azure\"", 1,
       Proof::kSameWords},
      {"ProfileNameUnknown", [](Site& s) { s.profile["sso_profile"] = "okta"; },
       "profile-unsupported", "failure", "Profile 'okta' not support", "\"azure\" or", 1,
       Proof::kSameWords},
  };
}

std::vector<SeededFault> settingsFileFaults() {
  const auto text = [](const std::string& content) {
    return [content](Site& site) { site.settingsText = content; };
  };
  const auto without = [](const char* key) {
    return [key](Site& site) { site.settings.removeMember(key); };
  };
  return {
      {"SettingsMissing", [](Site& s) { s.settingsMissing = true; }, "file-missing", "failure",
       kParseFailed, "mode 0600", 1, Proof::kSameWords},
      {"SettingsByteOrderMark", text("\xEF\xBB\xBF{}"), "file-byte-order-mark", "failure", kBadUrl,
       "without a byte-order mark", 1, Proof::kSameWords},
      {"SettingsBroken", text("{\"azure_client_secret\": kept}"), "file-syntax", "failure",
       kParseFailed, "double quotes", 1, Proof::kSameWords},
      {"SettingsOfTheOtherProviderBroken", [](Site&) { writeConfig("websphere.conf", "x"); },
       "file-syntax", "warning", "", "Fix the text", 0, Proof::kSucceeds},
      {"SecretReadableByAll", [](Site& s) { s.settingsMode = 0644; }, "secret-readable", "warning",
       "", "chmod 0600", 0, Proof::kSucceeds},
      {"SecretReadableByAGroup", [](Site& s) { s.settingsMode = 0640; }, "secret-readable",
       "warning", "", "set a new client secret", 0, Proof::kSucceeds},
      {"SettingsWritable", [](Site& s) { s.settingsMode = 0620; }, "file-writable", "warning", "",
       "chmod 0600", 0, Proof::kSucceeds},
      {"SettingsOfAnotherOwner", [](Site& s) { s.settingsOwner = 33; }, "file-writable", "warning",
       "", "chown root:root", 0, Proof::kSucceeds},
      {"KeyMisspelt",
       [](Site& s) {
         s.settings["azure_cleint_id"] = s.settings["azure_client_id"];
         s.settings.removeMember("azure_client_id");
       },
       "key-unknown", "failure", "", "Rename it to \"azure_client_id\".", 1, Proof::kNone},
      {"KeyWithoutPrefix",
       [](Site& s) {
         s.settings["tenant_id"] = s.settings["azure_tenant_id"];
         s.settings.removeMember("azure_tenant_id");
       },
       "key-unknown", "failure", "", "Rename it to \"azure_tenant_id\".", 1, Proof::kNone},
      {"KeyOfAnotherFile", [](Site& s) { s.settings["sso_enable"] = true; }, "key-unknown",
       "warning", "", "belongs in profile.conf", 0, Proof::kSucceeds},
      {"ClientIdMissing", without("azure_client_id"), "key-missing", "failure", "client ID invalid",
       "\"azure_client_id\" to the client ID", 1, Proof::kSameWords},
      {"TenantMissing", without("azure_tenant_id"), "key-missing", "failure", "tenant ID invalid",
       "\"azure_tenant_id\" to the directory", 1, Proof::kSameWords},
      {"TokenEndpointMissing", without("azure_token_endpoint"), "key-missing", "failure", kBadUrl,
       "\"azure_token_endpoint\"", 1, Proof::kSameWords},
      {"WellknownMissing", without("azure_wellknown"), "key-missing", "failure", kNoKey,
       "\"azure_wellknown\" to the URL", 1, Proof::kSameWords},
      {"WellknownIsANumber", [](Site& s) { s.settings["azure_wellknown"] = 5; }, "key-wrong-type",
       "failure", kNoKey, "\"azure_wellknown\" to the URL", 1, Proof::kSameWords},
      {"SecretMissing", without("azure_client_secret"), "key-missing", "failure", "",
       "\"azure_client_secret\" to the value", 1, Proof::kNone},
      {"SecretEmpty",
       [](Site& s) {
         s.token = hmacToken(kSecret, compact(s.header), compact(s.claims));
         s.settings["websphere_client_secret"] = "";
       },
       "key-empty",
       "failure",
       "verify hmac signature failed",
       "\"websphere_client_secret\" to",
       1,
       Proof::kSameWords,
       {0, 0, 0},
       false},
      {"RedirectMissing", without("azure_redirect_uri"), "key-missing", "failure", "",
       "\"azure_redirect_uri\" to", 1, Proof::kNone},
      {"AuthorizationEndpointMissing", without("azure_authorization_endpoint"), "key-missing",
       "failure", "", "\"azure_authorization_endpoint\" to", 1, Proof::kNone},
      {"LogoutEndpointMissing", without("azure_logout_endpoint"), "key-missing", "warning", "",
       "\"azure_logout_endpoint\" to", 0, Proof::kSucceeds},
      {"AzureNotEnabled", without("azure_sso_enable"), "key-missing", "warning", "",
       "\"azure_sso_enable\" to true", 0, Proof::kSucceeds},
  };
}

std::vector<SeededFault> valueFaults() {
  const auto set = [](const char* key, const std::string& value) {
    return [key, value](Site& site) { site.settings[key] = value; };
  };
  const std::string base = kProvider;
  return {
      {"AuthorizationQuery", set("azure_authorization_endpoint", base + "/authorize?p=policy"),
       "authorization-query", "failure", "", "without \"?\"", 1, Proof::kNone},
      {"LogoutQuery", set("azure_logout_endpoint", base + "/logout?x=1"), "logout-query", "warning",
       "", "without \"?\"", 0, Proof::kSucceeds},
      {"RedirectFragment", set("azure_redirect_uri", "https://device.example.net/login.cgi#top"),
       "redirect-fragment", "failure", "", "Remove \"#\"", 1, Proof::kNone},
      {"TokenEndpointWithBlank", set("azure_token_endpoint", base + "/token "), "url-space",
       "failure", kBadUrl, "Remove the blank", 1, Proof::kSameWords},
      {"TokenEndpointMalformed", set("azure_token_endpoint", "https://[localhost/token"),
       "url-malformed", "failure", kBadUrl, "https://...", 1, Proof::kSameWords},
      {"WellknownMalformed", set("azure_wellknown", "https:// here"), "url-malformed", "failure",
       kNoKey, "https://...", 1, Proof::kSameWords},
      {"TokenEndpointWithoutScheme", set("azure_token_endpoint", "localhost/token"),
       "url-no-scheme", "failure", "", "Put https:// before it", 1, Proof::kFails},
      {"TokenEndpointOfAnotherScheme", set("azure_token_endpoint", "htps://localhost/token"),
       "url-scheme", "failure", "request token uri Unsupported protocol.", "Use https://", 1,
       Proof::kSameWords},
      {"NotEncrypted", [](Site& s) { s.tls = false; }, "url-not-https", "warning", "",
       "Use https://", 0, Proof::kSucceeds},
      {"PasswordInUrl",
       [](Site& s) {
         s.settings["azure_token_endpoint"] = "https://me:password-in-url@localhost:1/token";
       },
       "url-password", "warning", "", "user name and password", 1, Proof::kNone},
      {"TenantIsADomain",
       [](Site& s) {
         s.settings["azure_tenant_id"] = "werk.example.net";
         s.discovery["issuer"] = "https://login.example.net/";
         s.claims["tid"] = "werk.example.net";
       },
       "tenant-no-guid", "warning", "tenant ID invalid", "not to a domain name", 0,
       Proof::kSucceeds},
      {"TenantInCapitals",
       [](Site& s) {
         s.settings["azure_tenant_id"] = "0D3F6B1C-6F0A-4D7E-9B1E-5A2C7D8E9F00";
         s.discovery["issuer"] = "https://login.example.net/";
       },
       "id-upper-case", "warning", "tenant ID invalid", "lower case", 0, Proof::kFails},
      {"ClientIdInCapitals", set("azure_client_id", "7C1B2A3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"),
       "id-upper-case", "warning", "client ID invalid", "lower case", 0, Proof::kFails},
      {"SecretIsItsId", set("azure_client_secret", "11111111-2222-4333-8444-555555555555"),
       "secret-is-id", "warning", "", "shown once", 0, Proof::kSucceeds},
      {"SecretWithLineEnd", set("azure_client_secret", "kept between us two\n"), "secret-space",
       "failure", "", "Remove it", 1, Proof::kNone},
      {"SecretShort",
       set("websphere_client_secret", "3k8f"),
       "secret-short",
       "warning",
       "",
       "32 bytes or more",
       0,
       Proof::kSucceeds,
       {0, 0, 0},
       false},
      {"SecretTooLong",
       set("websphere_client_secret", std::string(766, 'x')),
       "secret-too-long",
       "failure",
       "encode base64 failed.",
       "32 to 765 bytes",
       1,
       Proof::kSameWords,
       {0, 0, 0},
       false},
  };
}

std::vector<SeededFault> identityFaults() {
  const auto program = [](mode_t mode, uid_t owner) {
    return [mode, owner](Site& site) {
      makeFile("/usr/qova/login.cgi", 0700);
      if (chown("/usr/qova/login.cgi", owner, 33) != 0) std::abort();
      if (chmod("/usr/qova/login.cgi", mode) != 0) std::abort();
      site.arguments = {"--user", "www-data", "--program", "/usr/qova/login.cgi"};
    };
  };
  constexpr char kRaise[] = "ERROR: setresgid(-1, 0, -1) [Operation not permitted]";
  return {
      {"ProgramNotSetId", program(0755, 0), "program-not-set-id", "failure", kRaise, "chmod 4750",
       1, Proof::kNone, kNobody},
      {"ProgramOfAnotherOwner", program(04750, 33), "program-not-set-id", "failure",
       "ERROR: ENTERCriticalSection", "chown root", 1, Proof::kNone},
      {"ProgramForEverybody", program(04755, 0), "program-open", "warning", "", "chmod 4750", 0,
       Proof::kNone},
      {"ProgramMissing",
       [](Site& s) {
         s.arguments = {"--program", "/usr/qova/none.cgi"};
       },
       "program-missing", "failure", kRaise, "Name the installed", 1, Proof::kNone},
      {"ProgramOnNosuid",
       [](Site& s) {
         mkdir("/usr/qova/web", 0755);
         if (mount("web", "/usr/qova/web", "tmpfs", MS_NOSUID, "mode=755") != 0) std::abort();
         makeFile("/usr/qova/web/login.cgi", 04750);
         s.arguments = {"--program", "/usr/qova/web/login.cgi"};
       },
       "program-nosuid", "failure", kRaise, "without nosuid", 1, Proof::kNone},
      {"NotRoot",
       [](Site& s) {
         s.user = {1000, 1000, 1000};
       },
       "identity-not-checked", "unchecked", kRaise, "as root", 3, Proof::kNone},
      {"SettingsNotReadableForUs",
       [](Site& s) {
         s.user = {1000, 1000, 1000};
       },
       "file-not-checked", "unchecked", "", "as root", 3, Proof::kNone},
      {"WithoutRights",
       [](Site& s) {
         prctl(PR_CAPBSET_DROP, CAP_SETGID, 0, 0, 0);
         s.arguments = {"--user", "www-data"};
       },
       "identity-not-checked", "unchecked", "cannot become www-data: Operation not permitted",
       "all of root's capabilities", 3, Proof::kNone},
  };
}

std::vector<SeededFault> networkFaults() {
  constexpr char kRefused[] =
      "request token uri SSL peer certificate or SSH remote key was not OK.";
  const std::string store = "Add the certificate authority to";
  const auto silent = [](const char* path) {
    return [path](Site& site) {
      site.probeAnswers[path] = ok("{}");
      site.probeAnswers[path].delayMs = 20000;
      site.arguments = {"--timeout", "5"};
    };
  };
  const auto connectElsewhere = [](Site& s) {
    const std::string url = "https://localhost:" + std::to_string(unusedPort());
    s.settings["azure_token_endpoint"] = url + "/token";
    s.discovery["token_endpoint"] = url + "/token";
  };
  return {
      {"NameUnknown",
       [](Site& s) {
         s.settings["azure_token_endpoint"] = "https://login.invalid/token";
         s.discovery.removeMember("token_endpoint");
       },
       "name-not-resolved", "failure", "request token uri Couldn't resolve host name.",
       "getent hosts login.invalid", 1, Proof::kSameWords},
      {"NobodyListens", connectElsewhere, "connect-failed", "failure",
       "request token uri Couldn't connect to server.", "host and port", 1, Proof::kSameWords},
      {"ProxyOfTheEnvironment",
       [](Site& s) { s.environment["https_proxy"] = "http://localhost:1"; }, "proxy-failed",
       "failure", "request token uri Couldn't connect to server.", "Correct the proxy", 1,
       Proof::kNone},
      {"AuthorityUnknown", [](Site& s) { s.trusted = false; }, "tls-untrusted", "failure", kRefused,
       store, 1, Proof::kSameWords},
      {"SelfSigned", [](Site& s) { s.identity = selfSigned({"localhost"}); }, "tls-untrusted",
       "failure", kRefused, store, 1, Proof::kSameWords},
      {"CertificateExpired",
       [](Site& s) { s.identity = s.authority().issue({"localhost"}, Validity::kExpired); },
       "tls-expired", "failure", kRefused, "Renew the provider's certificate", 1,
       Proof::kSameWords},
      {"CertificateNotYetValid",
       [](Site& s) { s.identity = s.authority().issue({"localhost"}, Validity::kNotYet); },
       "tls-not-yet-valid", "failure", kRefused, "Set this device's clock", 1, Proof::kSameWords},
      {"CertificateOfAnother",
       [](Site& s) { s.identity = s.authority().issue({"login.example.net"}); }, "tls-wrong-name",
       "failure", kRefused, "certificate for", 1, Proof::kSameWords},
      {"CertificateRunsOut",
       [](Site& s) { s.identity = s.authority().issue({"localhost"}, Validity::kEnding); },
       "tls-expires-soon", "warning", "", "in time", 0, Proof::kSucceeds},
      {"PlainHttpOnThePort", [](Site& s) { s.settings["azure_token_endpoint"] = plainUrl(); },
       "tls-failed", "failure", "request token uri SSL connect error.", "TLS 1.2", 1,
       Proof::kSameWords},
      {"NoCertificateAuthorities",
       [](Site& s) {
         s.trusted = false;
         coverFile("/etc/ssl/certs/ca-certificates.crt", "");
       },
       "tls-no-store", "failure",
       "request token uri Problem with the SSL CA cert (path? access rights?).", "ca-certificates",
       1, Proof::kSameWords},
      {"ProviderSilent",
       silent("/token"),
       "server-silent",
       "failure",
       "",
       "firewall",
       1,
       Proof::kNone,
       {0, 0, 0},
       true,
       "took the request"},
      {"HandshakeSilent",
       [](Site& s) {
         s.settings["azure_token_endpoint"] = deafUrl();
         s.arguments = {"--timeout", "1"};
       },
       "server-silent",
       "failure",
       "",
       "firewall",
       1,
       Proof::kNone,
       {0, 0, 0},
       true,
       "did not finish the TLS handshake"},
      {"ConnectionSilent",
       [](Site& s) {
         s.settings["azure_token_endpoint"] = blockedUrl();
         s.arguments = {"--timeout", "1"};
       },
       "server-silent",
       "failure",
       "",
       "firewall",
       1,
       Proof::kNone,
       {0, 0, 0},
       true,
       "no connection to localhost"},
      {"CutOff",
       [](Site& s) {
         s.answers[kDiscovery] = ok("{\"jwks_uri\": \"https://localhost\"}");
         s.answers[kDiscovery].contentLength = 1000;
       },
       "transfer-failed", "failure", "Transferred a partial file", "Check the provider", 1,
       Proof::kSameWords},
      {"KeySetNotReached",
       [](Site& s) {
         s.discovery["jwks_uri"] = "https://localhost:" + std::to_string(unusedPort()) + "/keys";
       },
       "connect-failed", "failure", "request wellknown uri Couldn't connect to server.",
       "host and port", 1, Proof::kSameWords},
      {"KeySetUrlMalformed", [](Site& s) { s.discovery["jwks_uri"] = "https://[keys"; },
       "url-unusable", "failure",
       "request wellknown uri URL using bad/illegal format or missing URL.", "https://...", 1,
       Proof::kSameWords},
  };
}

std::vector<SeededFault> answerFaults() {
  const auto answer = [](const char* path, Answer given) {
    return [path, given](Site& site) { site.answers[path] = given; };
  };
  const auto probe = [](const Answer& given) {
    return [given](Site& site) { site.probeAnswers["/token"] = given; };
  };
  Answer moved = failed(301, "<html>");
  moved.headers = {"Location: https://localhost/elsewhere", "Content-Type: text/html"};
  const std::string page = "<!DOCTYPE html><title>Sign in</title>";
  constexpr char kBadDocument[] = "bad wellknown json format.";
  return {
      {"DiscoveryIsAPage", answer(kDiscovery, ok(page)), "discovery-no-json", "failure",
       kBadDocument, "openid-configuration", 1, Proof::kSameWords},
      {"DiscoveryMoved", answer(kDiscovery, moved), "discovery-redirect", "failure", kBadDocument,
       "openid-configuration", 1, Proof::kSameWords},
      {"DiscoveryWithoutKeys", [](Site& s) { s.discovery.removeMember("jwks_uri"); },
       "discovery-no-keys", "failure", kNoKey, "openid-configuration", 1, Proof::kSameWords},
      {"DiscoveryIsAnError", answer(kDiscovery, failed(400, R"({"error":"invalid_tenant"})")),
       "discovery-no-keys", "failure", kNoKey, ".well-known/openid-configuration", 1,
       Proof::kSameWords},
      {"DiscoveryNotUsed",
       [answer, page](Site& s) { answer(kDiscovery, ok(page))(s); },
       "discovery-no-json",
       "warning",
       "",
       "openid-configuration",
       0,
       Proof::kSucceeds,
       {0, 0, 0},
       false},
      {"DiscoveryDiffers",
       [](Site& s) { s.discovery["token_endpoint"] = "https://localhost/other"; },
       "discovery-differs", "warning", "", "If sign-ins fail, set azure_token_endpoint", 0,
       Proof::kSucceeds},
      {"DiscoveryOfAnotherTenant",
       [](Site& s) {
         const std::string other = "99999999-6f0a-4d7e-9b1e-5a2c7d8e9f00";
         s.discovery["issuer"] = "https://login.example.net/" + other + "/v2.0";
         s.claims["tid"] = other;
       },
       "discovery-other-tenant", "failure", "tenant ID invalid", "the same tenant", 1,
       Proof::kSameWords},
      {"AlgorithmOfAnotherKind",
       [](Site& s) {
         s.discovery["id_token_signing_alg_values_supported"][0] = "ES256";
         s.header["alg"] = "ES256";
       },
       "algorithms-unsupported", "failure", "ES256 algorithm is not supported", "RS256", 1,
       Proof::kSameWords},
      {"AlgorithmOfTheOtherClient",
       [](Site& s) {
         s.discovery["id_token_signing_alg_values_supported"][0] = "RS256";
         s.header["alg"] = "RS256";
         s.token = hmacToken(kSecret, compact(s.header), compact(s.claims));
       },
       "algorithms-unsupported",
       "failure",
       "RS256 algorithm is not supported",
       "HS256",
       1,
       Proof::kSameWords,
       {0, 0, 0},
       false},
      {"KeySetIsAPage", answer("/keys", ok(page)), "keys-no-json", "failure",
       "request wellknown uri bad wellknown json format..", "jwks_uri", 1, Proof::kSameWords},
      {"KeySetWithoutKeys", answer("/keys", ok("{}")), "keys-missing", "failure",
       "no kyes information", "jwks_uri", 1, Proof::kSameWords},
      {"KeysAreNoList", answer("/keys", ok(R"({"keys":{"kid":"key-1"}})")), "keys-no-list",
       "failure", kNoKey, "jwks_uri", 1, Proof::kSameWords},
      {"KeysEmpty", answer("/keys", ok(R"({"keys":[]})")), "keys-none-usable", "failure", kNoKey,
       "RSA keys", 1, Proof::kSameWords},
      {"KeysOfAnotherKind",
       answer("/keys", ok(R"({"keys":[{"kid":"key-1","kty":"EC","crv":"P-256"}]})")),
       "keys-none-usable", "failure", "RSA public 'n' cannot be found!", "RSA keys", 1,
       Proof::kSameWords},
      {"KeyIdIsAList",
       [](Site& s) {
         Json::Value key;
         key["kid"].append("key-1");
         s.keys["keys"].insert(0, key);
       },
       "keys-bad-kid", "failure", kNoText, "that are strings", 1, Proof::kSameWords},
      {"KeyIdTwice", [](Site& s) { s.keys["keys"].append(s.keys["keys"][0]); }, "keys-same-kid",
       "warning", "", "its own identifier", 0, Proof::kSucceeds},
      {"KeyShort",
       [](Site& s) {
         const RsaKey weak(1024);
         Json::Value key = s.keys["keys"][0];
         key["kid"] = "weak";
         key["n"] = weak.n();
         s.keys["keys"].append(key);
       },
       "keys-short", "warning", "", "2048 bits", 0, Proof::kSucceeds},
      {"TokenEndpointMoved", answer("/token", moved), "token-endpoint-redirect", "failure",
       kParseFailed, "redirects to", 1, Proof::kSameWords},
      {"TokenEndpointBroken", answer("/token", failed(503, page)), "token-endpoint-error",
       "failure", kParseFailed, "provider and its log", 1, Proof::kSameWords},
      {"TokenEndpointWrong", answer("/token", failed(404, page)), "token-endpoint-wrong", "failure",
       kParseFailed, "token endpoint", 1, Proof::kSameWords},
      {"TokenEndpointIsAPage", answer("/token", ok(page)), "token-endpoint-no-json", "failure",
       kParseFailed, "Set azure_token_endpoint", 1, Proof::kSameWords},
      {"TokenEndpointRefusesInHtml", probe(failed(400, page)), "token-endpoint-no-json", "warning",
       kParseFailed, "Set azure_token_endpoint", 0, Proof::kSucceeds},
      {"TokenEndpointOdd", probe(ok("{}")), "token-endpoint-odd", "warning",
       "we cannot find key 'id_token' in response!", "Set azure_token_endpoint", 0,
       Proof::kSucceeds},
      {"SecretRefused",
       [](Site& s) {
         s.answers["/token"] = failed(401, R"({"error":"invalid_client"})");
         s.arguments = {"--try-secret"};
       },
       "secret-refused", "failure", "{\"error\":\"invalid_client\"}\n", "expired there", 1,
       Proof::kSameWords},
      {"SecretRefusedByWebSphere",
       [](Site& s) {
         s.answers["/token"] = failed(401, R"({"error":"invalid_client"})");
         s.arguments = {"--try-secret"};
       },
       "secret-refused",
       "failure",
       "we cannot find key 'id_token' in response!",
       "expired there",
       1,
       Proof::kSameWords,
       {0, 0, 0},
       false},
      {"SecretNotTried",
       [](Site& s) {
         s.answers["/token"] = failed(400, R"({"error":"invalid_request"})");
         s.arguments = {"--try-secret"};
       },
       "secret-not-checked", "unchecked", "", "Try a sign-in", 3, Proof::kNone},
  };
}

std::vector<SeededFault> clockFaults() {
  return {
      {"ClockAhead",
       [](Site& s) {
         s.clockSkew = -7200;
         s.claims["exp"] = static_cast<Json::Int64>(time(nullptr) - 7200 + 3600);
       },
       "clock-ahead", "failure", "id_token expired.", "NTP", 1, Proof::kSameWords},
      {"ClockALittleAhead", [](Site& s) { s.clockSkew = -600; }, "clock-ahead", "warning", "",
       "Set the clock", 0, Proof::kSucceeds},
      {"ClockBehind", [](Site& s) { s.clockSkew = 7200; }, "clock-behind", "warning", "",
       "Set the clock", 0, Proof::kSucceeds},
      {"ClockNeverSet",
       [](Site& s) {
         s.environment = {{"LD_PRELOAD", SET_CLOCK},
                          {"CLOCK_AT", "86400"},
                          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
       },
       "clock-unset", "failure", "", "NTP", 1, Proof::kNone},
  };
}

std::vector<SeededFault> nameFaults() {
  const auto name = [](const std::string& value, bool directory) {
    return [value, directory](Site& site) {
      site.arguments = {"--offline", "--timeout", "2", "--name", value};
      site.withDirectory = directory;
    };
  };
  constexpr char kConversion[] = "QOVAWinsUserNameFqdn2Netbios failed.";
  return {
      {"NameWithoutDomain", name("alice", false), "name-form", "failure",
       "cannot get the user name!", "account@dns.domain", 1, Proof::kNone},
      {"NameOfAnotherDomain", name("alice@other.example.net", true), "name-refused", "failure",
       kConversion, "Join the device", 1, Proof::kNone},
      {"DirectorySilent", name("alice@slow.example.net", true), "name-silent", "failure", "",
       "directory service", 1, Proof::kNone},
      {"NamePassedThrough", name("alice@ad.werk.example.net", false), "name-unchanged", "warning",
       "", "platform library", 0, Proof::kNone},
  };
}

std::vector<SeededFault> azureTokenFaults() {
  const auto token = [](const std::function<void(Site&)>& change) {
    return [change](Site& site) {
      site.passToken = true;
      change(site);
    };
  };
  const auto literal = [token](const std::string& text) {
    return token([text](Site& site) { site.token = text; });
  };
  const auto claim = [token](const char* name, const Json::Value& value) {
    return token([name, value](Site& site) { site.claims[name] = value; });
  };
  const auto head = [token](const char* name, const Json::Value& value) {
    return token([name, value](Site& site) { site.header[name] = value; });
  };
  Json::Value list;
  list.append(kClient);
  const std::string good = base64url("{}");
  return {
      {"TokenEmpty", literal(""), "token-empty", "failure", "token cannot be empty", "Pass a token",
       1, Proof::kSameWords},
      {"TokenOfTwoSegments", literal(good + "." + good), "token-format", "failure",
       "bad jwt format!", "whole ID token", 1, Proof::kSameWords},
      {"TokenHeaderBroken", literal("@@@@." + good + ".x"), "token-header", "failure",
       "bad jwt header format!", "unchanged", 1, Proof::kSameWords},
      {"TokenHeaderEmpty", literal("." + good + ".x"), "token-header", "failure",
       "basic_string: construction from null is not valid", "unchanged", 1, Proof::kSameWords},
      {"TokenBodyBroken", literal(good + ".@@@@.x"), "token-body", "failure",
       "bad jwt body format!", "encrypted token", 1, Proof::kSameWords},
      {"TokenExpired", claim("exp", static_cast<Json::Int64>(time(nullptr) - 60)), "token-expired",
       "failure", "id_token expired.", "set this device's clock", 1, Proof::kSameWords},
      {"TokenWithoutExpiry", token([](Site& s) { s.claims.removeMember("exp"); }), "token-expired",
       "failure", "id_token expired.", "number of seconds", 1, Proof::kSameWords},
      {"TokenOfAnotherTenant", claim("tid", "00000000-6f0a-4d7e-9b1e-5a2c7d8e9f00"), "token-tenant",
       "failure", "tenant ID invalid", "azure_tenant_id", 1, Proof::kSameWords},
      {"TokenForAnother", claim("aud", "someone else"), "token-audience", "failure",
       "client ID invalid", "Set the client ID", 1, Proof::kSameWords},
      {"TokenForAList", claim("aud", list), "token-audience", "failure", kNoText, "not as a list",
       1, Proof::kSameWords},
      {"TokenKeyUnknown", head("kid", "key-2"), "token-key-unknown", "failure", kNoKey,
       "key set above", 1, Proof::kSameWords},
      {"TokenKeyIdIsAList", head("kid", list), "token-no-text", "failure", kNoText, "as strings", 1,
       Proof::kSameWords},
      {"TokenKeyOfAnotherKind", token([](Site& s) {
         Json::Value key;
         key["kid"] = "curve";
         s.keys["keys"].append(key);
         s.header["kid"] = "curve";
       }),
       "token-key-incomplete", "failure", "RSA public 'n' cannot be found!", "RSA key", 1,
       Proof::kSameWords},
      {"TokenKeySilent", token([](Site& s) {
         s.probeAnswers["/keys"] = ok("{}");
         s.probeAnswers["/keys"].delayMs = 2000;
         s.arguments = {"--timeout", "1"};
       }),
       "token-key-silent", "failure", "", "findings about the key set", 1, Proof::kNone},
      {"TokenUnsigned", head("alg", "none"), "token-algorithm", "failure",
       "none algorithm is not supported", "RS256", 1, Proof::kSameWords},
      {"TokenWithHmac", head("alg", "HS256"), "token-algorithm", "failure",
       "HS256 algorithm is not supported", "RS256", 1, Proof::kSameWords},
      {"TokenOfAnotherKey",
       token([](Site& s) { s.token = rsaToken(RsaKey(), compact(s.header), compact(s.claims)); }),
       "token-signature", "failure", "verify rsa signature failed", "unchanged", 1,
       Proof::kSameWords},
      {"TokenWithoutName", token([](Site& s) { s.claims.removeMember("email"); }), "token-no-name",
       "failure", "cannot find the user name!", "optional claim", 1, Proof::kSameWords},
      {"TokenNameWithoutDomain", claim("unique_name", "alice"), "token-name-form", "failure",
       "cannot get the user name!", "account@dns.domain", 1, Proof::kSameWords},
      {"TokenNameNotConverted",
       token([](Site& s) { s.claims["email"] = std::string(1100, 'a') + "@ad.werk.example.net"; }),
       "token-name-refused", "failure", "QOVAWinsUserNameFqdn2Netbios failed.", "Join the device",
       1, Proof::kSameWords},
      {"TokenRefused", claim("aud", "someone else"), "token-refused", "failure",
       "client ID invalid", "checks above", 1, Proof::kSameWords},
      {"TokenWithoutSettings", token([](Site& s) {
         s.user = {1000, 1000, 1000};
       }),
       "check-skipped", "unchecked", "", "", 3, Proof::kNone},
  };
}

std::vector<SeededFault> webSphereTokenFaults() {
  const auto token = [](const std::function<void(Site&)>& change) {
    return [change](Site& site) {
      site.passToken = true;
      change(site);
    };
  };
  std::vector<SeededFault> faults = {
      {"HmacOfAnotherSecret", token([](Site& s) {
         s.token = hmacToken("of another", compact(s.header), compact(s.claims));
       }),
       "token-signature", "failure", "verify hmac signature failed", "websphere_client_secret", 1,
       Proof::kSameWords},
      {"HmacWithPadding", token([](Site& s) {
         s.token = hmacToken(kSecret, compact(s.header), compact(s.claims)) + "=";
       }),
       "token-signature", "failure", "verify hmac signature failed", "without padding", 1,
       Proof::kSameWords},
      {"HmacInSmallLetters", token([](Site& s) { s.header["alg"] = "hs256"; }), "token-algorithm",
       "failure", "hs256 algorithm is not supported", "HS256", 1, Proof::kSameWords},
      {"SubjectIsANumber", token([](Site& s) { s.claims["sub"] = 7; }), "token-no-name", "failure",
       "cannot find the user name!", "\"sub\" as a string", 1, Proof::kSameWords},
      {"AudienceInCapitals",
       token([](Site& s) { s.claims["aud"] = "7C1B2A3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"; }),
       "token-audience", "failure", "client ID invalid", "Set the client ID", 1, Proof::kSameWords},
  };
  for (SeededFault& fault : faults) fault.azure = false;
  return faults;
}

}  // namespace

std::vector<SeededFault> allFaults() {
  std::vector<SeededFault> all;
  for (const auto& group :
       {profileFaults(), settingsFileFaults(), valueFaults(), identityFaults(), networkFaults(),
        wayFaults(), answerFaults(), clockFaults(), nameFaults(), azureTokenFaults(),
        webSphereTokenFaults(), localFaults()}) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

}  // namespace test
