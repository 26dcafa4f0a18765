// A sealed evidence package as its receiver checks it: brivan-cli keygen
// makes the pair, brivan-cli evidence --sign --tsa signs SHA256SUMS and asks
// a local time-stamping authority (openssl ts -reply behind tsa_server.py on
// 127.0.0.1, with a CA and TSA certificate made here), and brivan-cli verify
// finds every way the package can be altered, says which file, and passes
// the intact one; OpenSSL's own tools agree.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "cardmaker/process.h"
#include "export/evidence_package.h"
#include "support/damaged_clips.h"
#include "support/file_walk.h"

extern char** environ;

namespace brivan::cardmaker {
namespace {

namespace fs = std::filesystem;
using namespace brivan::testing;

ProcessResult Cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BRIVAN_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, true);
}

ProcessResult Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, true);
}

std::string Sha256(const fs::path& file) {
  return exporting::Sha256OfFile(QString::fromStdString(file.string())).toStdString();
}

// The files verify names as altered, missing or added: the word, two
// spaces, the path up to its ": ".
std::set<std::string> Named(const std::string& out) {
  std::set<std::string> named;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ALTERED", 0) != 0 && line.rfind("MISSING", 0) != 0 && line.rfind("ADDED", 0) != 0) continue;
    const std::string rest = line.substr(11);
    named.insert(rest.substr(0, rest.find(": ")));
  }
  return named;
}

std::string Lines(const std::set<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + " | ";
  return s;
}

// A certificate authority and its time-stamping authority, made with
// openssl for this run: the TSA's certificate allowed for time stamping only
// (extendedKeyUsage critical timeStamping), signed by the CA.
bool MakeAuthority(const fs::path& dir, std::string* why) {
  fs::create_directories(dir);
  const std::string d = dir.string();
  WriteFile(d + "/ext.cnf",
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n");
  WriteFile(d + "/serial", "01\n");
  WriteFile(d + "/ts.cnf", "[ tsa ]\ndefault_tsa = test_tsa\n[ test_tsa ]\ndir = " + d +
                               "\nserial = $dir/serial\nsigner_cert = $dir/tsa.pem\ncerts = $dir/ca.pem\n"
                               "signer_key = $dir/tsa.key\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                               "digests = sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\ntsa_name = yes\n"
                               "ess_cert_id_alg = sha256\n");
  const std::vector<std::vector<std::string>> steps = {
      {"genpkey", "-algorithm", "ED25519", "-out", d + "/ca.key"},
      {"req", "-x509", "-new", "-key", d + "/ca.key", "-subj", "/CN=Brivan test CA", "-days", "2", "-out",
       d + "/ca.pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
      {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", d + "/tsa.key"},
      {"req", "-new", "-key", d + "/tsa.key", "-subj", "/CN=Brivan test TSA", "-out", d + "/tsa.csr"},
      {"x509", "-req", "-in", d + "/tsa.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-set_serial", "2",
       "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/tsa.pem"},
  };
  for (const auto& step : steps) {
    const ProcessResult r = Openssl(step);
    if (!r.Succeeded()) {
      *why = "openssl " + step[0] + ": " + r.Describe() + " " + r.err;
      return false;
    }
  }
  return true;
}

// A token from the test authority over `data`, as SHA256SUMS.tsr holds one.
bool StampWithoutTheServer(const fs::path& authority, const fs::path& data, const fs::path& tsr) {
  const fs::path query = authority / "other.tsq";
  return Openssl({"ts", "-query", "-data", data.string(), "-sha256", "-cert", "-out", query.string()}).Succeeded() &&
         Openssl({"ts", "-reply", "-config", (authority / "ts.cnf").string(), "-queryfile", query.string(), "-out",
                  tsr.string()})
             .Succeeded();
}

class SealedPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = SampleClip(".AVI");
    if (clip_.empty()) return;
    // ctest runs each test in a process of its own, at the same time.
    dir_ = fs::temp_directory_path() / "brivan_test_verify" / std::to_string(::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!MakeAuthority(dir_ / "authority", &setupError_)) return;
    const ProcessResult keys = Cli({"keygen", (dir_ / "keys").string()});
    const ProcessResult other = Cli({"keygen", (dir_ / "other").string()});
    if (!keys.Succeeded() || !other.Succeeded()) {
      setupError_ = "keygen: " + keys.err + other.err;
      return;
    }
    keygenOut_ = keys.out;
    // The authority, listening on 127.0.0.1 on a port of its choosing.
    const std::string portFile = (dir_ / "port").string();
    std::vector<std::string> args = {"python3", BRIVAN_TSA_SERVER, (dir_ / "authority" / "ts.cnf").string(), portFile};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&server_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
      setupError_ = "python3 cannot be run";
      return;
    }
    for (int i = 0; i < 200 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!fs::exists(portFile)) {
      setupError_ = "the test authority did not start";
      return;
    }
    url_ = "http://127.0.0.1:" + ReadFile(portFile) + "/tsa";
    pkg_ = dir_ / "package";
    made_ = Cli({"evidence", "--no-composite", "--sign", PrivateKey().string(), "--tsa", url_, clip_, pkg_.string()});
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
      server_ = 0;
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (clip_.empty()) GTEST_SKIP() << "no sample card";
    ASSERT_TRUE(setupError_.empty()) << setupError_;
    ASSERT_TRUE(made_.Succeeded()) << made_.Describe() << made_.err;
  }

  static fs::path PrivateKey() { return dir_ / "keys" / "evidence-key.pem"; }
  static fs::path PublicKey(const char* who = "keys") { return dir_ / who / "evidence-key.pub.pem"; }
  static fs::path Ca() { return dir_ / "authority" / "ca.pem"; }
  static ProcessResult Verify(const fs::path& package) {
    return Cli({"verify", "--key", PublicKey().string(), "--tsa-cert", Ca().string(), package.string()});
  }
  static fs::path CopyOfPackage(const std::string& name) {
    const fs::path copy = dir_ / name;
    fs::remove_all(copy);
    fs::copy(pkg_, copy, fs::copy_options::recursive);
    return copy;
  }
  // SHA256SUMS written again for `file` as it now is: what someone who
  // changed the file would do.
  static void RehashInSums(const fs::path& package, const std::string& file, const char* list = "SHA256SUMS") {
    const std::string sums = ReadFile((package / list).string());
    std::istringstream lines(sums);
    std::string rewritten;
    for (std::string line; std::getline(lines, line);)
      rewritten += (line.substr(66) == file ? Sha256(package / file) + line.substr(64) : line) + "\n";
    WriteFile((package / list).string(), rewritten);
  }

  static std::string clip_, url_, setupError_, keygenOut_;
  static fs::path dir_, pkg_;
  static pid_t server_;
  static ProcessResult made_;
};
std::string SealedPackage::clip_, SealedPackage::url_, SealedPackage::setupError_, SealedPackage::keygenOut_;
fs::path SealedPackage::dir_, SealedPackage::pkg_;
pid_t SealedPackage::server_ = 0;
ProcessResult SealedPackage::made_;

TEST_F(SealedPackage, AnIntactSignedTimeStampedPackageVerifiesHereAndWithOpenssl) {
  const ProcessResult r = Verify(pkg_);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nVerdict: intact\n"), std::string::npos) << r.out;
  EXPECT_TRUE(Named(r.out).empty()) << r.out;
  EXPECT_NE(r.out.find("intact     SHA256SUMS.sig: SHA256SUMS signed by the key"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("intact     SHA256SUMS.tsr: SHA256SUMS stamped 20"), std::string::npos) << r.out;
  const std::string original = "original/" + fs::path(clip_).filename().string();
  EXPECT_NE(r.out.find("intact     " + original + "\n"), std::string::npos) << r.out;
  // The hash of SHA256SUMS itself, for a call to the maker.
  EXPECT_NE(r.out.find("SHA256SUMS has the SHA-256 " + Sha256(pkg_ / "SHA256SUMS")), std::string::npos) << r.out;
  // The made package names both seals, and the report the key keygen printed.
  EXPECT_NE(made_.out.find("SHA256SUMS.sig  64 bytes"), std::string::npos) << made_.out;
  EXPECT_NE(made_.out.find("SHA256SUMS.tsr"), std::string::npos) << made_.out;
  const size_t at = keygenOut_.find("Fingerprint: ");
  ASSERT_NE(at, std::string::npos) << keygenOut_;
  const std::string fingerprint = keygenOut_.substr(at + 13, 64);
  EXPECT_NE(ReadFile((pkg_ / "report.html").string()).find("fingerprint (SHA-256 of its DER form) " + fingerprint),
            std::string::npos);
  EXPECT_NE(ReadFile((pkg_ / "report.html").string()).find(url_), std::string::npos);

  // Anyone can check without this program: OpenSSL reads both seals.
  const ProcessResult sig = Openssl({"pkeyutl", "-verify", "-pubin", "-inkey", PublicKey().string(), "-rawin", "-in",
                                     (pkg_ / "SHA256SUMS").string(), "-sigfile", (pkg_ / "SHA256SUMS.sig").string()});
  EXPECT_TRUE(sig.Succeeded()) << sig.out << sig.err;
  const ProcessResult ts = Openssl({"ts", "-verify", "-in", (pkg_ / "SHA256SUMS.tsr").string(), "-data",
                                    (pkg_ / "SHA256SUMS").string(), "-CAfile", Ca().string()});
  EXPECT_TRUE(ts.Succeeded()) << ts.out << ts.err;
  EXPECT_NE(ts.out.find("Verification: OK"), std::string::npos) << ts.out;

  // Without the key and the certificate the hashes still pass, and the
  // seals are said to be unchecked, not good.
  const ProcessResult bare = Cli({"verify", pkg_.string()});
  EXPECT_EQ(bare.exit_code, 0) << bare.out;
  EXPECT_NE(bare.out.find("unchecked  SHA256SUMS.sig: not checked: give the signer's public key with --key"),
            std::string::npos)
      << bare.out;
  EXPECT_NE(bare.out.find("unchecked  SHA256SUMS.tsr: stamped 20"), std::string::npos) << bare.out;
}

TEST_F(SealedPackage, EveryAlterationIsFoundAndNamed) {
  const std::string original = "original/" + fs::path(clip_).filename().string();
  const struct {
    const char* name;
    std::function<void(const fs::path&)> alter;
    std::set<std::string> named;
  } cases[] = {
      {"a byte of a file",
       [](const fs::path& p) {
         std::string bytes = ReadFile((p / "front.avi").string());
         bytes[bytes.size() / 2] ^= 0x01;
         WriteFile((p / "front.avi").string(), bytes);
       },
       {"front.avi"}},
      // The report is listed in report.sha256 (it shows SHA256SUMS's hash).
      {"a byte of the report",
       [](const fs::path& p) {
         std::string html = ReadFile((p / "report.html").string());
         html.replace(html.find("<title>"), 7, "<title>X");
         WriteFile((p / "report.html").string(), html);
       },
       {"report.html"}},
      {"the report and its list edited",
       [](const fs::path& p) {
         std::string html = ReadFile((p / "report.html").string());
         html.replace(html.find("<title>"), 7, "<title>X");
         WriteFile((p / "report.html").string(), html);
         RehashInSums(p, "report.html", "report.sha256");
       },
       {"report.sha256.sig"}},
      {"the report's signature removed", [](const fs::path& p) { fs::remove(p / "report.sha256.sig"); },
       {"report.sha256.sig"}},
      {"the custody record removed", [](const fs::path& p) { fs::remove(p / "custody.json"); }, {"custody.json"}},
      {"a file added", [](const fs::path& p) { WriteFile((p / "notes.txt").string(), "added later\n"); }, {"notes.txt"}},
      {"a folder added", [](const fs::path& p) { fs::create_directory(p / "extra"); }, {"extra"}},
      {"a file removed", [](const fs::path& p) { fs::remove(p / "track.kml"); }, {"track.kml"}},
      {"a file replaced by a link",
       [](const fs::path& p) {
         fs::remove(p / "gsensor.csv");
         fs::create_symlink("/etc/hostname", p / "gsensor.csv");
       },
       {"gsensor.csv"}},
      // The hashes alone cannot see this one: the seals do.
      {"SHA256SUMS edited to match an edited file",
       [](const fs::path& p) {
         WriteFile((p / "track.gpx").string(), ReadFile((p / "track.gpx").string()) + "<!-- moved -->\n");
         RehashInSums(p, "track.gpx");
       },
       {"SHA256SUMS.sig", "SHA256SUMS.tsr"}},
      {"the clip and SHA256SUMS edited",
       [original](const fs::path& p) {
         std::string bytes = ReadFile((p / original).string());
         bytes[1000] ^= 0x40;
         WriteFile((p / original).string(), bytes);
         RehashInSums(p, original);
       },
       {original, "SHA256SUMS.sig", "SHA256SUMS.tsr"}},
      {"the signature of another key",
       [](const fs::path& p) {
         fs::remove(p / "SHA256SUMS.sig");
         ASSERT_TRUE(Openssl({"pkeyutl", "-sign", "-inkey", (dir_ / "other" / "evidence-key.pem").string(), "-rawin",
                              "-in", (p / "SHA256SUMS").string(), "-out", (p / "SHA256SUMS.sig").string()})
                         .Succeeded());
       },
       {"SHA256SUMS.sig"}},
      {"the signature removed", [](const fs::path& p) { fs::remove(p / "SHA256SUMS.sig"); }, {"SHA256SUMS.sig"}},
      {"a token of another hash",
       [](const fs::path& p) {
         WriteFile((dir_ / "other-data").string(), "another SHA256SUMS\n");
         fs::remove(p / "SHA256SUMS.tsr");
         ASSERT_TRUE(StampWithoutTheServer(dir_ / "authority", dir_ / "other-data", p / "SHA256SUMS.tsr"));
       },
       {"SHA256SUMS.tsr"}},
      {"the time stamp removed", [](const fs::path& p) { fs::remove(p / "SHA256SUMS.tsr"); }, {"SHA256SUMS.tsr"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = CopyOfPackage("altered-" + std::to_string(++n));
    c.alter(copy);
    const ProcessResult r = Verify(copy);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(Named(r.out), c.named) << Lines(Named(r.out)) << "\n" << r.out;
    EXPECT_NE(r.out.find("Verdict: ALTERED: "), std::string::npos) << r.out;
    fs::remove_all(copy);
  }
  // The key of another signer, given to check an intact package, finds it
  // not signed by that key.
  const ProcessResult wrongKey = Cli({"verify", "--key", PublicKey("other").string(), pkg_.string()});
  EXPECT_EQ(wrongKey.exit_code, 1) << wrongKey.out;
  EXPECT_EQ(Named(wrongKey.out), (std::set<std::string>{"SHA256SUMS.sig", "report.sha256.sig"})) << wrongKey.out;
}

TEST_F(SealedPackage, WhatIsNotAPackageIsSaidSoAndBadSealsMakeNothing) {
  const fs::path empty = dir_ / "empty";
  fs::create_directories(empty);
  const fs::path others = dir_ / "others";
  fs::create_directories(others);
  WriteFile((others / "report.html").string(), "<html></html>");
  const fs::path noLines = dir_ / "nolines";
  fs::create_directories(noLines);
  WriteFile((noLines / "SHA256SUMS").string(), "this is not a checksum file\n");
  for (const fs::path& p : {dir_ / "missing", empty, others, noLines, pkg_ / "report.html"}) {
    const ProcessResult r = Cli({"verify", p.string()});
    EXPECT_EQ(r.exit_code, 2) << p << r.out << r.err;
    EXPECT_NE(r.err.find("not an evidence package"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(Cli({"verify"}).exit_code, 2);
  EXPECT_EQ(Cli({"verify", "--key", (dir_ / "nokey.pem").string(), pkg_.string()}).exit_code, 2);

  // A key or an address that cannot be used touches nothing; an authority
  // that does not answer leaves nothing behind.
  const struct {
    std::vector<std::string> seal;
    int code;
    const char* says;
  } refusals[] = {
      {{"--sign", PublicKey().string()}, 2, "not a PEM private key"},
      {{"--sign", (dir_ / "nokey.pem").string()}, 2, "nokey.pem: "},
      {{"--tsa", "file:///etc/passwd"}, 2, "is not an http:// or https:// address"},
      {{"--tsa", "http://;touch /tmp/x"}, 2, "is not an http:// or https:// address"},
      {{"--tsa", "http://127.0.0.1:9/tsa"}, 1, "time stamp from http://127.0.0.1:9/tsa: "},
  };
  for (const auto& c : refusals) {
    const fs::path target = dir_ / "refused";
    std::vector<std::string> args = {"evidence", "--no-composite"};
    args.insert(args.end(), c.seal.begin(), c.seal.end());
    args.insert(args.end(), {clip_, target.string()});
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exit_code, c.code) << c.seal[1] << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(target)) << c.seal[1];
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find(".evidence-"), std::string::npos) << e.path();
  }
}

TEST_F(SealedPackage, KeygenKeepsThePrivateKeyToTheUserAndNeverOverwrites) {
  // A folder whose parent is missing is not made.
  const ProcessResult lost = Cli({"keygen", (dir_ / "open-umask" / "keys").string()});
  EXPECT_EQ(lost.exit_code, 1);
  EXPECT_NE(lost.err.find("No such file or directory"), std::string::npos) << lost.err;
  // keygen's pair: the private key 0600 and its folder 0700 even under a
  // umask that allows all, its bytes never printed.
  fs::create_directories(dir_ / "open-umask");
  const mode_t old = ::umask(0);
  const ProcessResult r = Cli({"keygen", (dir_ / "open-umask" / "keys").string()});
  ::umask(old);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path key = dir_ / "open-umask" / "keys" / "evidence-key.pem";
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(key.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string secret = ReadFile(key.string());
  ASSERT_NE(secret.find("-----BEGIN PRIVATE KEY-----\n"), std::string::npos);
  const std::string body = secret.substr(28, 40);
  EXPECT_EQ((r.out + r.err).find(body), std::string::npos);
  EXPECT_EQ((r.out + r.err).find("PRIVATE KEY-----"), std::string::npos);

  const ProcessResult again = Cli({"keygen", key.parent_path().string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("exists; a key is never overwritten"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(key.string()), secret);
  EXPECT_EQ(Cli({"keygen"}).exit_code, 2);
}

}  // namespace
}  // namespace brivan::cardmaker
