// ssoclient-doctor, as installed, on devices with one fault each, and on healthy ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "doctor_faults.h"
#include "doctor_site.h"
#include "support/tokens.h"

namespace {

using test::Outcome;
using test::Proof;
using test::SeededFault;
using test::Site;

// The texts of one kind ("throws", "logs") that a finding quotes.
std::vector<std::string> quoted(const Json::Value& finding, const char* kind) {
  std::vector<std::string> texts;
  for (const Json::Value& said : finding["detail"]) {
    if (said.isMember(kind)) texts.push_back(said[kind].asString());
  }
  return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool quotes(const Json::Value& finding, const std::string& text) {
  return contains(quoted(finding, "throws"), text) || contains(quoted(finding, "logs"), text);
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

void expectNoSecret(const Site& site, const Outcome& run) {
  const std::string secret =
      site.settings[site.azure ? "azure_client_secret" : "websphere_client_secret"].asString();
  if (secret.size() > 3) {
    EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
  }
  EXPECT_EQ(run.out.find("password-in-url"), std::string::npos) << run.out;
  if (!site.passToken) return;
  const std::string token = site.idToken();
  const size_t dot = token.rfind('.');
  if (token.size() > 20) {
    EXPECT_EQ(run.out.find(token), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(token.substr(dot + 1)), std::string::npos) << run.out;
  }
}

// The library, asked directly, on the same seed.
void expectProof(const SeededFault& fault, Site& site, const Json::Value& finding) {
  if (fault.proof == Proof::kNone) return;
  site.deploy(true);
  const test::Login login = test::logIn(fault.caller);
  switch (fault.proof) {
    case Proof::kSucceeds:
      EXPECT_EQ(login.thrown, "");
      EXPECT_NE(login.user, "");
      break;
    case Proof::kFails:
      EXPECT_NE(login.thrown, "");
      break;
    case Proof::kSameWords:
      EXPECT_EQ(quoted(finding, "throws"), std::vector<std::string>{login.thrown});
      for (const Json::Value& said : finding["detail"]) {
        if (said.isMember("throws")) {
          EXPECT_EQ(said["class"].asString(), login.type);
        }
      }
      for (const std::string& line : quoted(finding, "logs")) {
        EXPECT_TRUE(contains(login.logs, line)) << line;
      }
      break;
    case Proof::kNone:
      break;
  }
}

class DoctorFinds : public testing::TestWithParam<SeededFault> {};

TEST_P(DoctorFinds, TheFault) {
  const SeededFault& fault = GetParam();
  Site site(fault.azure);
  fault.seed(site);
  site.deploy(false);
  const Outcome run = runDoctor(site);
  EXPECT_EQ(run.status, fault.status) << run.out << run.err;
  EXPECT_EQ(run.document["exit_status"].asInt(), fault.status);
  expectNoSecret(site, run);

  const std::vector<Json::Value> findings = run.findings(fault.id);
  ASSERT_FALSE(findings.empty()) << run.out << run.err;
  const auto fits = [&fault](const Json::Value& finding) {
    return finding["action"].asString().find(fault.action) != std::string::npos;
  };
  const auto found = std::find_if(findings.begin(), findings.end(), fits);
  ASSERT_NE(found, findings.end()) << run.out;
  EXPECT_EQ((*found)["grade"].asString(), fault.grade);
  EXPECT_NE((*found)["cause"].asString().find(fault.cause), std::string::npos) << run.out;
  if (!fault.library.empty()) {
    EXPECT_TRUE(quotes(*found, fault.library)) << run.out;
  }
  expectProof(fault, site, *found);
}

INSTANTIATE_TEST_SUITE_P(Faults, DoctorFinds, testing::ValuesIn(test::allFaults()),
                         [](const auto& given) { return given.param.name; });

TEST(DoctorFaults, AreThirtyAtLeast) {
  EXPECT_GE(test::allFaults().size(), 30u);
}

// --- a healthy device

void expectHealthy(const Outcome& run) {
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const Json::Value& finding : run.document["findings"]) {
    EXPECT_EQ(finding["grade"].asString(), "good") << test::compact(finding);
  }
}

class DoctorOnAHealthyDevice : public testing::TestWithParam<bool> {};

TEST_P(DoctorOnAHealthyDevice, FindsNothing) {
  Site site(GetParam());
  site.deploy(false);
  expectHealthy(runDoctor(site));
  site.deploy(true);
  EXPECT_EQ(test::logIn({0, 0, 0}).thrown, "");
}

TEST_P(DoctorOnAHealthyDevice, FindsNothingWithEveryOption) {
  Site site(GetParam());
  site.secretAnswer = test::ok(R"({"access_token":"of-the-client","token_type":"Bearer"})");
  site.withDirectory = true;
  site.passToken = true;
  site.arguments = {"--try-secret", "--user", "www-data", "--name", "bob@ad.werk.example.net"};
  site.deploy(false);
  const Outcome run = runDoctor(site);
  expectHealthy(run);
  for (const char* id : {"profile", "identity", "connection", "token-endpoint", "secret-accepted",
                         "clock", "name", "token-format", "token-expiry", "token-audience",
                         "token-algorithm", "token-signature", "token-name", "token-accepted"}) {
    EXPECT_FALSE(run.findings(id).empty()) << id << run.out;
  }
  expectNoSecret(site, run);
}

// The default user, the reference's answer, its store and its settings.
TEST_P(DoctorOnAHealthyDevice, FindsNothingAboutTheProgram) {
  Site site(GetParam());
  test::writeConfig("login.conf", "# of this device\ndeadline = 30\nnonce_check = yes\n", 0644);
  test::coverFolder("/run");
  ASSERT_EQ(mkdir("/run/ssoclient", 0755), 0);
  ASSERT_EQ(mkdir("/run/ssoclient/sessions", 0750), 0);
  for (const char* name : {"reference.cgi", "another.cgi"}) {
    const std::string path = std::string("/usr/qova/") + name;
    std::filesystem::copy_file(CGI_PROGRAM, path);
    ASSERT_EQ(chown(path.c_str(), 0, 33), 0);
    ASSERT_EQ(chmod(path.c_str(), 04750), 0);
    site.arguments = {"--program", path};
    site.deploy(false);
    const Outcome run = runDoctor(site);
    expectHealthy(run);
    EXPECT_FALSE(run.findings("program").empty()) << run.out;
  }
}

TEST_P(DoctorOnAHealthyDevice, SendsNoCredentials) {
  Site site(GetParam());
  site.passToken = true;
  site.deploy(false);
  runDoctor(site);
  const auto requests = site.provider().requests();
  ASSERT_FALSE(requests.empty());
  for (const test::Request& request : requests) {
    EXPECT_EQ(request.body.find("client_secret"), std::string::npos);
    EXPECT_EQ((request.target + request.body).find("kept"), std::string::npos);
    EXPECT_EQ(request.header("Authorization"), "");
  }
}

TEST_P(DoctorOnAHealthyDevice, SendsTheSecretWhenAskedTo) {
  Site site(GetParam());
  site.arguments = {"--try-secret"};
  site.deploy(false);
  runDoctor(site);
  std::vector<std::string> grants;
  for (const test::Request& request : site.provider().requests()) {
    if (request.body.find("client_secret=kept%20between") == std::string::npos) continue;
    EXPECT_EQ(request.target, "/token");
    const size_t grant = request.body.find("grant_type=") + 11;
    grants.push_back(request.body.substr(grant, request.body.find('&', grant) - grant));
  }
  EXPECT_EQ(grants, (std::vector<std::string>{"client_credentials", "authorization_code"}));
}

TEST_P(DoctorOnAHealthyDevice, SendsNothingOffline) {
  Site site(GetParam());
  site.arguments = {"--offline"};
  site.passToken = true;
  site.deploy(false);
  const Outcome run = runDoctor(site);
  expectHealthy(run);
  EXPECT_FALSE(run.findings("offline").empty());
  EXPECT_TRUE(site.provider().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, DoctorOnAHealthyDevice, testing::Bool(),
                         [](const auto& given) { return given.param ? "Azure" : "WebSphere"; });

// --- what it prints

class DoctorHides : public testing::TestWithParam<bool> {};

TEST_P(DoctorHides, ASecretThatTheProviderRepeats) {
  Site site(true);
  site.arguments = {"--try-secret"};
  Json::Value echo;
  echo["error"] = "invalid_client";
  echo["error_description"] =
      std::string("no: ") + test::kSecret + " kept%20between%20provider%20and%20device%20%2B%2F%3D";
  site.answers["/token"] = test::failed(401, test::compact(echo));
  site.deploy(false);
  const Outcome run = runDoctor(site, GetParam());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("no: (hidden) (hidden)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("kept"), std::string::npos) << run.out;
}

TEST_P(DoctorHides, ATokenThatTheProviderRepeats) {
  Site site(true);
  site.arguments = {"--try-secret", "--verbose"};
  site.token = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJhbGljZSJ9.c2lnbmF0dXJl";
  Json::Value echo;
  echo["error"] = "invalid_client";
  echo["id_token"] = site.idToken();
  site.answers["/token"] = test::failed(401, test::compact(echo));
  site.deploy(false);
  const Outcome run = runDoctor(site, GetParam());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("(hidden)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(site.idToken()), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Outputs, DoctorHides, testing::Bool(),
                         [](const auto& given) { return given.param ? "Text" : "Json"; });

TEST(Doctor, WritesForPeople) {
  Site site(true);
  site.settings.removeMember("azure_tenant_id");
  site.deploy(false);
  const Outcome run = runDoctor(site, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("FAILURE      \"azure_tenant_id\" is missing.\n"
                          "             /usr/qova/etc/ssoclient/azure.conf, azure_tenant_id\n"
                          "             -> Set \"azure_tenant_id\" to the directory (tenant) ID.\n",
                          0),
            0u)
      << run.out;
  EXPECT_EQ(run.out.find("std::"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nSign-in fails: "), std::string::npos);
  EXPECT_NE(run.out.find("Next: "), std::string::npos);

  site.arguments = {"--verbose"};
  const Outcome verbose = runDoctor(site, true);
  EXPECT_NE(verbose.out.find("             The library throws std::invalid_argument "
                             "\"tenant ID invalid\".\n"
                             "             [key-missing] Files\n"),
            std::string::npos)
      << verbose.out;
}

TEST(Doctor, SortsAndFoldsWhatItSays) {
  Site site(true);
  site.settings.removeMember("azure_logout_endpoint");
  site.settings["azure_token_endpoint"] = "https://login.invalid/token";
  site.settings["azure_cleint_id"] = site.settings["azure_client_id"];
  site.settings.removeMember("azure_client_id");
  site.deploy(false);
  const Outcome run = runDoctor(site, true);
  EXPECT_EQ(run.out.rfind("FAILURE      \"azure_cleint_id\" is not a key of azure.conf.\n", 0), 0u)
      << run.out;
  EXPECT_EQ(run.out.find("\"azure_client_id\" is missing"), std::string::npos) << run.out;
  const size_t second = run.out.find("\nFAILURE      The host name cannot be resolved");
  const size_t warning = run.out.find("\nWARNING      \"azure_logout_endpoint\" is missing.\n");
  const size_t good = run.out.find("\nGOOD         ");
  ASSERT_NE(second, std::string::npos) << run.out;
  ASSERT_NE(warning, std::string::npos) << run.out;
  ASSERT_NE(good, std::string::npos) << run.out;
  EXPECT_LT(second, warning);
  EXPECT_LT(warning, good);
  EXPECT_NE(run.out.find(", token endpoint ", good), std::string::npos) << run.out;
}

// --- JSON

// The schema's objections to the output.
std::string objections(const Outcome& run) {
  const std::string path = "/usr/qova/doctor.json";
  std::ofstream(path) << run.out;
  FILE* const pipe = popen(("python3 -c 'import json, sys, jsonschema\n"
                            "jsonschema.validate(json.load(open(sys.argv[1])), "
                            "json.load(open(sys.argv[2])))' " +
                            path + " " SCHEMA " 2>&1")
                               .c_str(),
                           "r");
  std::string text;
  char piece[4096];
  for (size_t n; (n = fread(piece, 1, sizeof piece, pipe)) > 0;) text.append(piece, n);
  return pclose(pipe) == 0 ? "" : text + "refused";
}

TEST(DoctorJson, FollowsItsSchema) {
  Site site(true);
  site.passToken = true;
  site.arguments = {"--try-secret", "--name", "alice"};
  site.settings["azure_token_endpoint"] = "https://login.invalid/token";
  site.settings.removeMember("azure_tenant_id");
  site.deploy(false);
  Outcome run = runDoctor(site);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(objections(run), "");
  EXPECT_EQ(run.findings("check-skipped")[0]["because"].asString(), "name-not-resolved");

  run.out = replaceOnce(run.out, "\"grade\"", "\"severity\"");
  EXPECT_NE(objections(run), "");
}

TEST(DoctorJson, IsWrittenOfWrongUsageToo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--what"}, {"x"}, {"--timeout", "0"}, {"--user"}}) {
    Site site(true);
    site.arguments = arguments;
    const Outcome run = runDoctor(site);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.document["exit_status"].asInt(), 2) << run.out;
    EXPECT_NE(run.document["error"].asString(), "");
    EXPECT_EQ(objections(run), "");
  }
}

// --- on a terminal

size_t longestLine(const std::string& text) {
  std::istringstream lines(text);
  size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  return longest;
}

TEST(DoctorTerminal, GetsProgressColourAndLinesOfItsWidth) {
  Site site(true);
  site.settings["azure_tenant_id"] = "ad.example.net";
  site.columns = 70;
  site.deploy(false);
  Outcome run = runDoctor(site, true);
  EXPECT_NE(run.out.find("Waiting for the token endpoint, https://"), std::string::npos) << run.out;
  const size_t report = run.out.find("\x1b[1;31mFAILURE      \x1b[0m");
  ASSERT_NE(report, std::string::npos) << run.out;

  site.environment["NO_COLOR"] = "1";
  run = runDoctor(site, true);
  const size_t plain = run.out.find("FAILURE      ");
  ASSERT_NE(plain, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\x1b[1;"), std::string::npos) << run.out;
  EXPECT_LE(longestLine(run.out.substr(plain)), 70u) << run.out;
}

TEST(DoctorTerminal, IsNotAPipe) {
  Site site(true);
  site.deploy(false);
  const Outcome run = runDoctor(site, true);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
}

TEST(Doctor, ObeysNoTerminalCodesFromOutside) {
  Site site(true);
  site.answers["/token"] =
      test::failed(400, R"({"error":"x\u001b]0;owned\u0007","error_description":"\u009b2J\n"})");
  site.settings["azure_\x1b[2J"] = 1;
  site.deploy(false);
  const Outcome run = runDoctor(site, true);
  for (const char c : run.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
  EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(run.out.find("\\x1B"), std::string::npos) << run.out;
}

TEST(Doctor, NotesAProxy) {
  Site site(true);
  site.environment["https_proxy"] = "http://me:password-in-url@localhost:1";
  site.deploy(false);
  const Outcome run = runDoctor(site);
  ASSERT_EQ(run.findings("proxy").size(), 1u);
  expectNoSecret(site, run);
}

TEST(Doctor, TellsTheSameToPeopleAndMachines) {
  Site site(false);
  site.settings["websphere_client_secret"] = "3k8f";
  site.settings["websphere_cleint_id"] = "x";
  site.deploy(false);
  const Outcome people = runDoctor(site, true);
  const Outcome machines = runDoctor(site);
  EXPECT_EQ(people.status, machines.status);
  for (const Json::Value& finding : machines.document["findings"]) {
    if (finding["grade"].asString() == "good") continue;
    if (!finding["because"].asString().empty()) continue;
    EXPECT_NE(people.out.find(finding["cause"].asString() + "."), std::string::npos);
    EXPECT_NE(people.out.find("-> " + finding["action"].asString()), std::string::npos);
  }
}

// --- the command line

Outcome runWith(const std::vector<std::string>& arguments) {
  Site site(true);
  site.arguments = arguments;
  return runDoctor(site, true);
}

TEST(DoctorCommandLine, Helps) {
  const Outcome run = runWith({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Usage: ssoclient-doctor", 0), 0u);
  EXPECT_EQ(runWith({"-h"}).out, run.out);
  EXPECT_EQ(runWith({"--version"}).out, "ssoclient-doctor " VERSION "\n");
}

TEST(DoctorCommandLine, RefusesWhatItDoesNotKnow) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--what"},
                                                    {"x"},
                                                    {"--timeout", "0"},
                                                    {"--timeout", "301"},
                                                    {"--timeout", "5s"},
                                                    {"--timeout"},
                                                    {"--offline", "--try-secret"},
                                                    {"--user", "nobody-of-this-name"}}) {
    const Outcome run = runWith(arguments);
    EXPECT_EQ(run.status, 2) << arguments[0];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("ssoclient-doctor: "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(DoctorCommandLine, NeedsRootForOtherIdentities) {
  Site site(true);
  site.user = {1000, 1000, 1000};
  site.arguments = {"--user", "www-data"};
  site.deploy(false);
  const Outcome run = runDoctor(site);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.document["error"].asString(), "--user and --program need root");
}

// The library would wait for as long as it takes; the doctor does not.
TEST(DoctorTimeout, BoundsASilentProvider) {
  Site site(true);
  site.answers["/.well-known/openid-configuration"] = test::ok("{}");
  site.answers["/.well-known/openid-configuration"].delayMs = 30000;
  site.arguments = {"--timeout", "1"};
  site.deploy(false);
  const auto start = std::chrono::steady_clock::now();
  const Outcome run = runDoctor(site);
  EXPECT_EQ(run.status, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

}  // namespace
