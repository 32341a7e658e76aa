/*
 * Runs ReadArchive on real files in a temporary folder. Most tests write an archive with the test
 * kit, some then change single bytes in it, and the result is compared with the expected id,
 * sentinel error or message. Patching finished bytes reaches damage that an archive writer would
 * not produce.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "velquist/modinfo/modinfo.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace velquist::modinfo {
namespace {

namespace fs = std::filesystem;
using testkit::ArchiveEntry;
using testkit::WriteArchive;

// Doubled braces are fmt's escape for single ones. Meta("m") gives a strict JSON object with the
// id "m".
std::string Meta(std::string_view id) {
  return fmt::format(R"({{"modid":"{}","name":"N","version":"1.0.0"}})", id);
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps the bytes exact, which matters because the patches work on byte offsets.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ReadArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate processes
    // out of each other's folder.
    dir_ = fs::temp_directory_path() /
           fmt::format(
               "modinfo-test-{}-{}", ::getpid(),
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file name is fixed, so each call replaces the previous archive. A test has to finish with
  // one path before it asks for the next.
  fs::path Archive(const std::vector<ArchiveEntry>& entries) {
    fs::path path = dir_ / "mod.zip";
    WriteArchive(path, entries);
    return path;
  }

  // Rewrites the archive's bytes with `patch` applied.
  void Patch(const fs::path& path, auto patch) {
    std::string bytes = ReadFile(path);
    patch(bytes);
    WriteFile(path, bytes);
  }

  fs::path dir_;
};

struct ChoiceCase {
  std::string name;
  std::vector<ArchiveEntry> entries;
  std::string want_id;
};

TEST_F(ReadArchiveTest, ChoosesTheMetadataEntry) {
  // The cases pin down the order of choice: a root entry beats a folder entry listed before it,
  // "./" and backslashes do not hide a root entry, and the first folder entry is the fallback.
  // Case is ignored, but the whole last element must match, so "modinfo.jsonx" is passed over.
  std::vector<ChoiceCase> cases = {
      {"RootWinsOverEarlierFolderEntry",
       {{"docs/modinfo.json", Meta("folder")},
        {"a.dll", "x"},
        {"ModInfo.JSON", Meta("root")}},
       "root"},
      {"DotBackslashCountsAsRoot",
       {{"sub/modinfo.json", Meta("folder")},
        {".\\modinfo.json", Meta("root")}},
       "root"},
      {"FirstFolderEntryWithoutRoot",
       {{"a/modinfo.json", Meta("first")}, {"b\\MODINFO.json", Meta("second")}},
       "first"},
      {"SimilarNamesDoNotCount",
       {{"assets/", ""},
        {"x/modinfo.jsonx", Meta("no")},
        {"x/y/modinfo.json", Meta("deep")}},
       "deep"},
  };
  for (const ChoiceCase& c : cases) {
    base::Result<Info> info = ReadArchive(Archive(c.entries));
    ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error().Text();
    EXPECT_EQ(info->mod_id, c.want_id) << c.name;
  }
}

TEST_F(ReadArchiveTest, ReadsUpToOneMebibyte) {
  std::string head = R"({"modid":"big","name":")";
  std::string tail = R"("})";
  // The padding goes into the name value, so the text is valid JSON of exactly the largest
  // accepted size. The assertion below guards that sum.
  std::string exact =
      head + std::string(kMaxModinfoSize - head.size() - tail.size(), 'n') +
      tail;
  ASSERT_EQ(exact.size(), 1048576u);
  base::Result<Info> info = ReadArchive(Archive({{"modinfo.json", exact}}));
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->mod_id, "big");
}

TEST_F(ReadArchiveTest, RefusesALargerEntryBeforeReadingIt) {
  std::string marker = "UNREADABLE-DATA";
  // One byte over the limit, marker included.
  std::string content =
      marker + std::string(kMaxModinfoSize + 1 - marker.size(), ' ');
  // Stored without compression so that the marker can be found literally in the archive's bytes.
  fs::path path = Archive({{"modinfo.json", content, /*compress=*/false}});
  // Spoiling the stored data proves the size check comes before any read:
  // reading would fail with a checksum error instead.
  Patch(path, [&](std::string& bytes) { bytes[bytes.find(marker)] = 'X'; });
  base::Result<Info> info = ReadArchive(path);
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(info.error().SameAs(kErrModinfoTooLarge)) << info.error().Text();
}

TEST_F(ReadArchiveTest, LenientContentAndByteOrderMark) {
  // The trailing comma forces the lenient pass, where the number 1.20 comes out as "1.2".
  base::Result<Info> info = ReadArchive(Archive(
      {{"modinfo.json", "\xEF\xBB\xBF{\"modid\":\"m\",\"version\":1.20,}"}}));
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->mod_id, "m");
  EXPECT_EQ(info->version, "1.2");
}

TEST_F(ReadArchiveTest, SentinelFailures) {
  fs::path text = dir_ / "plain.zip";
  // At 23 bytes the text is longer than a 22-byte end record, so the signature search really runs.
  // The empty file is refused earlier, by its size.
  WriteFile(text, "this is not an archive\n");
  fs::path empty = dir_ / "empty.zip";
  WriteFile(empty, "");
  struct Case {
    std::string name;
    fs::path path;
    base::Error want;
  };
  std::vector<Case> cases = {
      {"PlainText", text, kErrNotZipArchive},
      {"EmptyFile", empty, kErrNotZipArchive},
  };
  for (const Case& c : cases) {
    base::Result<Info> info = ReadArchive(c.path);
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_TRUE(info.error().SameAs(c.want))
        << c.name << ": " << info.error().Text();
  }
  struct EntryCase {
    std::string name;
    std::vector<ArchiveEntry> entries;
    base::Error want;
  };
  // These archives are sound; the failure comes from the entries. Empty content differs from a
  // missing entry: it is found, read and then refused by the parser.
  std::vector<EntryCase> entry_cases = {
      {"NoMetadata",
       {{"modinfo.txt", "{}"}, {"a/b.json", "{}"}},
       kErrModinfoNotFound},
      {"InvalidContent",
       {{"modinfo.json", "not json at all"}},
       kErrInvalidModinfo},
      {"EmptyContent", {{"modinfo.json", ""}}, kErrInvalidModinfo},
  };
  for (const EntryCase& c : entry_cases) {
    base::Result<Info> info = ReadArchive(Archive(c.entries));
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_TRUE(info.error().SameAs(c.want))
        << c.name << ": " << info.error().Text();
  }
}

// Records that point outside the file or lack their signature make it no
// archive, whatever the entries hold.
TEST_F(ReadArchiveTest, DamagedDirectoryIsNoArchive) {
  struct Case {
    std::string name;
    std::function<void(std::string&)> patch;
  };
  // Searches from the back, since the end record is the last one in the file.
  auto end_record = [](std::string& b) { return b.rfind("PK\x05\x06"); };
  // Offsets 19 and 15 are the top bytes of the 32-bit directory offset and size, so 0x7F puts them
  // near 2 GiB without the all-ones value that would ask for zip64. Offset 10 is the low byte of
  // the entry count: with 9 claimed and 2 present, the third record fails. Cutting 30 bytes
  // removes more than the 22 of a bare end record.
  std::vector<Case> cases = {
      {"CentralSignature", [](std::string& b) { b[b.find("PK\x01\x02") + 3] = 9; }},
      {"DirectoryOffsetPastEnd",
       [&](std::string& b) { b[end_record(b) + 19] = 0x7F; }},
      {"DirectorySizePastEnd",
       [&](std::string& b) { b[end_record(b) + 15] = 0x7F; }},
      {"MoreEntriesThanRecords",
       [&](std::string& b) { b[end_record(b) + 10] = 9; }},
      {"Truncated", [](std::string& b) { b.resize(b.size() - 30); }},
  };
  for (const Case& c : cases) {
    // A fresh archive for each case, so that patches do not add up.
    fs::path path = Archive({{"a.txt", "a"}, {"modinfo.json", Meta("m")}});
    Patch(path, c.patch);
    base::Result<Info> info = ReadArchive(path);
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_TRUE(info.error().SameAs(kErrNotZipArchive))
        << c.name << ": " << info.error().Text();
  }
}

// More entries than the classic end record can count: the zip64 records
// say where the directory is.
TEST_F(ReadArchiveTest, ReadsZip64Directories) {
  std::vector<ArchiveEntry> entries;
  // With the metadata entry this makes 70,001 entries, above the 65,535 that a 16-bit count can
  // hold.
  for (int i = 0; i < 70'000; ++i) {
    entries.push_back({"f" + std::to_string(i), "", /*compress=*/false});
  }
  entries.push_back({"modinfo.json", Meta("wide")});
  fs::path path = Archive(entries);
  // Makes sure that the writer did produce a zip64 end record; without one the test would prove
  // nothing about reading it.
  ASSERT_NE(ReadFile(path).find("PK\x06\x06"), std::string::npos);
  base::Result<Info> info = ReadArchive(path);
  ASSERT_TRUE(info.has_value()) << info.error().Text();
  EXPECT_EQ(info->mod_id, "wide");
}

TEST_F(ReadArchiveTest, OpenFailures) {
  fs::path fifo = dir_ / "pipe.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string want;
  };
  // The full text is compared, so the prefix and the system's message are both fixed here. The
  // folder can be opened for reading and is refused only by the file type check.
  std::vector<Case> cases = {
      {dir_ / "absent.zip", "open mod archive: No such file or directory"},
      {dir_, "open mod archive: not a regular file"},
      // Refused at once rather than waiting for a writer.
      {fifo, "open mod archive: not a regular file"},
  };
  for (const Case& c : cases) {
    base::Result<Info> info = ReadArchive(c.path);
    ASSERT_FALSE(info.has_value()) << c.path;
    EXPECT_EQ(info.error().Text(), c.want);
  }
}

TEST_F(ReadArchiveTest, UnreadableMetadataEntry) {
  // Valid metadata in itself, so a failure can only come from the patch.
  std::string marker = R"({"modid":"spoiled"})";
  struct Case {
    std::string name;
    std::function<void(std::string&)> patch;
    std::string want_prefix;
  };
  // The patches at 8, 10 and 42 of the central record change its flags, method and local offset.
  // The reader takes the method from that record. A local offset of 7 lands inside the real
  // header, where no signature stands. The expected prefix shows whether the entry was refused
  // before or after its data was read.
  std::vector<Case> cases = {
      {"ChecksumMismatch", [&](std::string& b) { b[b.find(marker) + 3] = 'X'; },
       "read modinfo.json: "},
      {"UnknownCompressionMethod",
       [](std::string& b) {
         // The method field of the local header and of the central record.
         b[b.find("PK\x03\x04") + 8] = 0x4D;
         b[b.find("PK\x01\x02") + 10] = 0x4D;
       },
       "open modinfo.json: "},
      {"LocalHeaderElsewhere",
       [](std::string& b) { b[b.find("PK\x01\x02") + 42] = 7; },
       "open modinfo.json: "},
      {"EncryptedEntry",
       [](std::string& b) { b[b.find("PK\x01\x02") + 8] |= 1; },
       "open modinfo.json: "},
  };
  for (const Case& c : cases) {
    fs::path path = Archive({{"modinfo.json", marker, /*compress=*/false}});
    Patch(path, c.patch);
    base::Result<Info> info = ReadArchive(path);
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_TRUE(info.error().Text().starts_with(c.want_prefix))
        << c.name << ": " << info.error().Text();
  }
  // The run of spaces is legal JSON whitespace and compresses well. The entry is left at the
  // default compression setting because this part is about the inflate path.
  fs::path deflated = Archive({{"modinfo.json", std::string(4096, ' ') + marker}});
  Patch(deflated, [](std::string& b) {
    size_t local = b.find("PK\x03\x04");
    auto u16 = [&](size_t at) {
      return static_cast<size_t>(static_cast<uint8_t>(b[at]) |
                                 static_cast<uint8_t>(b[at + 1]) << 8);
    };
    // The same sum as in DataOffset: 30 fixed bytes plus the name and extra lengths of the local
    // header.
    size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    // Deflate data that starts with 0xFF announces block type 3, which is reserved, so zlib
    // reports an error on the first block.
    for (size_t i = data; i < data + 8; ++i) b[i] = static_cast<char>(0xFF);
  });
  base::Result<Info> info = ReadArchive(deflated);
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(info.error().Text().starts_with("read modinfo.json: "))
      << info.error().Text();
}

}  // namespace
}  // namespace velquist::modinfo
