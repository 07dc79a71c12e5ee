// Tests of the private-profile INI module and the registry stand-in.
#include "platform/ini.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(Ini, ReadsPrivateProfileSemantics) {
  // Mixes the accepted oddities in one text: a byte order mark, CRLF ends, a repeated key, an
  // entry without a key, an unclosed header and a blank-padded section name.
  std::string text = "\xEF\xBB\xBF; comment\r\n"
                     "junk line\r\n"
                     "[Metals]\r\n"
                     "  Gold = 2.44e-8 ; not a comment \r\n"
                     "gold=second\r\n"
                     "=novalue\r\n"
                     "[broken\r\n"
                     "path=C:\\x \"q\",y\r\n"
                     "[ qjenv ]\r\n"
                     "WXENV=\r\n" +
                     std::string("long=") + std::string(5000, 'v') + "\r\n";
  IniDocument doc = IniDocument::parse(text);
  // The first "Gold" wins over the later "gold", and a ';' after a value belongs to it.
  EXPECT_EQ(doc.get("metals", "GOLD").value_or("?"), "2.44e-8 ; not a comment");
  // "[broken" has no closing bracket and so starts no section; the path below it still belongs to
  // Metals.
  EXPECT_EQ(doc.get("Metals", "path").value_or("?"), "C:\\x \"q\",y") << "values are raw";
  EXPECT_EQ(doc.get("QJENV", "wxenv").value_or("?"), "");
  // A long value must come back whole, not cut to some buffer size.
  EXPECT_EQ(doc.get("qjenv", "long").value_or("").size(), 5000u);
  EXPECT_FALSE(doc.get("qjenv", "missing"));
  EXPECT_FALSE(doc.get("nosuch", "gold"));
  auto metals = doc.section("METALS");
  // Gold and path remain: the second gold is a repeat and "=novalue" has no key.
  ASSERT_EQ(metals.size(), 2u);
  EXPECT_EQ(metals[0].first, "Gold");
  // Text written back keeps CRLF and the untouched lines.
  EXPECT_NE(doc.text().find("junk line\r\n"), std::string::npos);
}

TEST(Ini, WritesInPlaceOrAppendsToSection) {
  // "[A]" and "[a]" are the same section twice, so the test shows that set() works on the first
  // and leaves the second alone.
  IniDocument doc = IniDocument::parse("[A]\nx=1\n\n[B]\ny=2\n[a]\nz=3\n");
  doc.set("a", "X", "10");
  doc.set("A", "w", "4");
  // The line end in the value must become a blank, or the value would add an entry of its own to
  // the file.
  doc.set("C", "k", "v\nx=evil");
  EXPECT_EQ(doc.text(), "[A]\nX=10\nw=4\n\n[B]\ny=2\n[a]\nz=3\n\n[C]\nk=v x=evil\n");
}

TEST(Ini, FilesAndRegistryStandIn) {
  // The process id keeps test runs at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = (dir / "s.ini").string();
  EXPECT_EQ(iniGetString(file, "s", "k", "dflt"), "dflt") << "a missing file gives empty values";
  EXPECT_TRUE(iniWriteString(file, "s", "k", "v"));
  EXPECT_EQ(iniGetString(file, "S", "K"), "v");
  EXPECT_FALSE(iniWriteString((dir / "no" / "such" / "x.ini").string(), "s", "k", "v"));
  // Storing a value the file already holds leaves the file itself alone; a new value replaces it.
  struct stat before {
  }, same{}, changed{};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_TRUE(iniWriteString(file, "S", "k", "v"));
  ASSERT_EQ(::stat(file.c_str(), &same), 0);
  // An equal inode number shows that the file was not replaced, which comparing its contents could
  // not tell.
  EXPECT_EQ(same.st_ino, before.st_ino);
  EXPECT_TRUE(iniWriteString(file, "s", "k", "w"));
  ASSERT_EQ(::stat(file.c_str(), &changed), 0);
  EXPECT_NE(changed.st_ino, before.st_ino);
  EXPECT_EQ(iniGetString(file, "s", "k"), "w");
  EXPECT_TRUE(iniWriteString(file, "s", "k", "v"));
  // Several values at once leave the file as storing them one by one does.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"k", "1"}, {"new", "2"}, {"K", "3"}, {"other", ""}};
  const std::string single = (dir / "single.ini").string(), batch = (dir / "batch.ini").string();
  // Both files start with another section, so the values have to go into a new one behind it.
  for (const std::string &f : {single, batch})
    ASSERT_TRUE(iniWriteString(f, "t", "kept", "x"));
  for (const auto &[k, v] : values)
    EXPECT_TRUE(iniWriteString(single, "s", k, v));
  EXPECT_TRUE(iniWriteStrings(batch, "s", values));
  std::ifstream singleIn(single), batchIn(batch);
  std::stringstream singleText, batchText;
  singleText << singleIn.rdbuf();
  batchText << batchIn.rdbuf();
  EXPECT_EQ(batchText.str(), singleText.str());
  // "k" and "K" are one key, so the last value stored, 3, is the one left.
  EXPECT_EQ(iniGetString(batch, "s", "k"), "3");

  // The directory "sub" does not exist yet, so the first registry write has to create it.
  std::string reg = (dir / "sub" / "registry.ini").string();
  ::setenv("ORVANE_REGISTRY", reg.c_str(), 1);
  EXPECT_EQ(registryFilePath(), reg);
  EXPECT_EQ(registryConfigDir(), (dir / "sub").string());
  // No registry file has been written so far, and the lookup must give nothing.
  EXPECT_FALSE(RegQueryString(kDirectoriesKey, kHomeDirValue));
  EXPECT_TRUE(
      RegSetString(std::string("HKEY_CURRENT_USER\\") + std::string(kDirectoriesKey), "Home Dir", "/home/x"));
  // Written with the root key in front and read without it, in another letter case: both must
  // reach the same entry.
  EXPECT_EQ(RegQueryString(kDirectoriesKey, "home dir").value_or(""), "/home/x");
  std::ifstream in(reg);
  std::stringstream s;
  s << in.rdbuf();
  // The section name in the file is the key path without its root.
  EXPECT_NE(s.str().find("[Software\\Korvane\\Orvane QE\\8.5\\Directories]"), std::string::npos);

  ::unsetenv("ORVANE_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // With the override unset, XDG_CONFIG_HOME decides the path; once that is unset too, HOME does.
  EXPECT_EQ(registryFilePath(), (dir / "orvane" / "registry.ini").string());
  ::unsetenv("XDG_CONFIG_HOME");
  const char *oldHome = std::getenv("HOME");
  // Copied because the setenv() below may invalidate the pointer that getenv() returned.
  std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(registryFilePath(), "/home/someone/.config/orvane/registry.ini");
  ::setenv("HOME", savedHome.c_str(), 1);
  fs::remove_all(dir);
}

} // namespace
} // namespace platform
