// The report appearance through the real program (tools/mt-invoke): the file
// on disk, the name rules counted in characters, the logo judged by its
// content and its own header, and saves that fail leaving the file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/text_encoding.hpp"
#include "statements/logo_image.hpp"
#include "statements/payroll_pdf.hpp"
#include "statements/statement_branding.hpp"
#include "logo_fixtures.hpp"
#include "statement_fixtures.hpp"
#include "support/mt_invoke.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// Checks how the report appearance is saved, read back and drawn. Most tests talk to a running
// program through the fixture, which gives each test its own temporary folder, and compare both
// the answers and the JSON file on disk with texts built by the helpers here. Where a save must
// fail, the file's bytes are often compared with those from before. The last tests call the
// library directly, to limit the disk space, count logo decodes and render a stored logo that a
// save would refuse.
json branding(const std::string& name, const std::string& logo = "") {
  return json({{"company_name", name}, {"logo_data_url", logo}});
}

// Encodes the file's bytes unchanged, so comparing a stored logo with this text also proves that
// the picture was not re-encoded.
std::string data_url(const std::string& media, const std::string& bytes) {
  return "data:" + media + ";base64," + encode_base64(bytes);
}

// The count is of pieces, not bytes: 120 times the two-byte letter U+0628 gives 120 characters in
// 240 bytes.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The process's peak resident size in kB, from /proc.
long peak_resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The line holds the label, blanks, a number and "kB". Six characters skip the label; stol
    // passes over the blanks and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  // A missing line gives -1, which the caller must rule out, since it would also pass for a low
  // peak.
  return -1;
}

class Branding : public ::testing::Test {
 protected:
  // An answer to this first call shows that the program is up before a test touches its files.
  Branding() { EXPECT_TRUE(program.call("get_db_path").contains("ok")); }

  std::string data_dir() const { return temp / kDataFolderName; }
  std::string branding_file() const { return data_dir() + "/payroll-statements.json"; }

  json get() { return program.call("statement_get_branding"); }
  // By default the path goes out as JSON null rather than being left out, which keeps the stored
  // logo unless remove_logo is set.
  json save(const std::string& name, const json& logo_path = nullptr, bool remove_logo = false) {
    return program.call("statement_save_branding",
                        json{{"companyName", name}, {"logoPath", logo_path}, {"removeLogo", remove_logo}});
  }
  // A logo file of these bytes under `name`.
  std::string logo_file(const std::string& bytes, const std::string& name = "logo.png") {
    // A name used twice in one test overwrites the earlier file, so cases whose files must exist
    // side by side pass names of their own.
    const std::string path = temp / name;
    write_file(path, bytes);
    return path;
  }

  // The folder must be declared before the program: the program is started on its path, and
  // members are destroyed in reverse order, so the folder outlives the program object.
  TempDir temp;
  Invoker program{temp.path()};
};

TEST_F(Branding, NoFileGivesTwoEmptyTextsAndCreatesNothing) {
  EXPECT_EQ(get(), json({{"ok", branding("")}}));
  // Reading the defaults must not leave a file behind; only the save below creates it.
  EXPECT_FALSE(file_exists(branding_file()));
  EXPECT_EQ(save("  Nile Cafe  "), json({{"ok", branding("Nile Cafe")}}));
  EXPECT_EQ(read_file(branding_file()), R"({"company_name":"Nile Cafe","logo_data_url":""})");
  EXPECT_EQ(get(), json({{"ok", branding("Nile Cafe")}}));
}

TEST_F(Branding, NamesAreTrimmedAndCountedInCharacters) {
  struct Case {
    const char* what;
    std::string typed;
    std::optional<std::string> stored;  // none: refused with branding_invalid
  };
  const std::string latin_120 = repeated("A", 120);
  const std::string arabic_120 = repeated("\u0628", 120);
  // Trimming comes before counting, so 120 letters between blanks pass although more were typed.
  // It also comes before the control check: U+0085 is dropped at the ends but refused inside.
  // U+009F and U+00A1 lie on either side of the end of the control range, with U+00A0 between them
  // allowed.
  const std::vector<Case> cases = {
      {"120 characters", latin_120, latin_120},
      {"121 characters", repeated("A", 121), std::nullopt},
      {"120 Arabic letters (240 bytes)", arabic_120, arabic_120},
      {"121 Arabic letters", repeated("\u0628", 121), std::nullopt},
      {"120 characters between blanks", "  " + latin_120 + "\u00a0", latin_120},
      {"a trailing line break", "Nile Cafe\n", "Nile Cafe"},
      {"an inner tab", "Nile\tCafe", std::nullopt},
      {"an inner line break", "Nile\nCafe", std::nullopt},
      {"an inner DEL", "Nile\x7f" "Cafe", std::nullopt},
      {"an inner U+0085", "Nile\u0085Cafe", std::nullopt},
      {"U+0085 at both ends", "\u0085Nile Cafe\u0085", "Nile Cafe"},
      {"an inner U+009F", "Nile\u009fCafe", std::nullopt},
      {"an inner no-break space", "Nile\u00a0Cafe", "Nile\u00a0Cafe"},
      {"an inner U+00A1 (no control)", "Nile\u00a1Cafe", "Nile\u00a1Cafe"},
      {"blanks only", " \u2003\t\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    if (!c.stored) {
      EXPECT_EQ(save(c.typed), json({{"err", "branding_invalid"}})) << c.what;
      continue;
    }
    EXPECT_EQ(save(c.typed), json({{"ok", branding(*c.stored)}})) << c.what;
    // Reading again shows that the trimmed name was stored, not merely returned.
    EXPECT_EQ(get(), json({{"ok", branding(*c.stored)}})) << c.what;
  }
}

TEST_F(Branding, TheLogoSizeLimitIsTwoMebibytesExactly) {
  // 2 × 1024 × 1024 = 2097152 bytes is the last size accepted; the file below is one byte longer.
  const std::string largest = png_of_size(2097152);
  ASSERT_EQ(largest.size(), 2097152u);
  EXPECT_EQ(save("A", logo_file(largest)), json({{"ok", branding("A", data_url("image/png", largest))}}));
  const std::string stored = read_file(branding_file());
  EXPECT_EQ(save("B", logo_file(png_of_size(2097153), "larger.png")), json({{"err", "logo_invalid"}}));
  // The refusal covers the whole save: the new name "B" must not be stored without its logo.
  EXPECT_EQ(read_file(branding_file()), stored);
}

TEST_F(Branding, TheKindComesFromTheContentNotTheName) {
  const std::string png = png_bytes(40, 20);
  // Each picture carries the other kind's extension, so a media type taken from the name would
  // fail both checks.
  EXPECT_EQ(save("A", logo_file(png, "logo.jpg")), json({{"ok", branding("A", data_url("image/png", png))}}));
  const std::string jpeg = jpeg_bytes(30, 20);
  EXPECT_EQ(save("A", logo_file(jpeg, "logo.png")), json({{"ok", branding("A", data_url("image/jpeg", jpeg))}}));
}

// A whole one-pixel GIF.
constexpr char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
    "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";

TEST_F(Branding, FilesThatAreNoUsableLogoAreRefused) {
  const std::string png = png_bytes(40, 20);
  const std::string fifo = temp / "logo-fifo.png";
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so the save must
  // turn it away without hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::mkdir((temp / "folder.png").c_str(), 0700);
  struct Case {
    const char* what;
    std::string path;
  };
  // The GIF contains zero bytes, so its length comes from the array, less the closing zero. The
  // sides of 4097 are one past the largest accepted. For zero width, a new header replaces the
  // first 33 bytes of a good PNG: 8 of signature and 25 of IHDR chunk.
  const std::vector<Case> cases = {
      {"a GIF named .png", logo_file(std::string(kGif, sizeof kGif - 1), "gif.png")},
      {"an empty file", logo_file("", "empty.png")},
      {"a truncated PNG", logo_file(png.substr(0, png.size() / 2), "cut.png")},
      {"a JPEG cut after its header", logo_file(jpeg_bytes(30, 20).substr(0, 400), "cut.jpg")},
      {"a FIFO", fifo},
      {"a folder", temp / "folder.png"},
      {"no such file", temp / "missing.png"},
      {"4097 wide", logo_file(png_bytes(4097, 1), "wide.png")},
      {"4097 high", logo_file(png_bytes(1, 4097), "high.png")},
      {"zero wide", logo_file(png_header_only(0, 10) + png.substr(33), "zero.png")},
  };
  // A good logo is stored first, so that each refused save has something it could damage.
  EXPECT_EQ(save("Kept", logo_file(png)), json({{"ok", branding("Kept", data_url("image/png", png))}}));
  const std::string stored = read_file(branding_file());
  for (const auto& c : cases) {
    EXPECT_EQ(save("Other", c.path), json({{"err", "logo_invalid"}})) << c.what;
    // Asking for removal does not excuse a bad path: the path is still judged, and the stored logo
    // stays.
    EXPECT_EQ(save("Other", c.path, true), json({{"err", "logo_invalid"}})) << c.what << ", with removal";
    EXPECT_EQ(read_file(branding_file()), stored) << c.what;
  }
}

TEST_F(Branding, TheLargestPictureIsAccepted) {
  // Both sides are at the limit of 4096 at once; at four bytes a pixel that is 64 MiB decoded.
  const std::string png = png_bytes(4096, 4096);
  EXPECT_EQ(save("A", logo_file(png)), json({{"ok", branding("A", data_url("image/png", png))}}));
}

TEST_F(Branding, AHugeDeclaredPictureIsRefusedBeforeAnyPixelMemoryIsTaken) {
  // Decoded, this would be 30000 × 30000 pixels of four bytes: over 3 GB.
  const std::string huge = grey_png(30000, 30000);
  // The file is within the size limit, so the refusal below must come from the declared
  // dimensions.
  ASSERT_LT(huge.size(), 2097152u);
  EXPECT_EQ(save("A", logo_file(huge)), json({{"err", "logo_invalid"}}));
  // The kernel keeps the highest value reached, so a brief spike during the save still shows when
  // it is read afterwards.
  const long peak = peak_resident_kb(program.pid());
  EXPECT_GT(peak, 0);
  // The bound is 400 MiB in kB, far below the 3.6 GB that the decoded pixels would take.
  EXPECT_LT(peak, 400 * 1024) << "peak resident size " << peak << " kB";
}

// Each scan of a JPEG is a pass over the whole picture: tens of thousands of
// them in a small file would hold the save for minutes. The scans are counted
// before anything is decoded.
TEST_F(Branding, AJpegOfMoreThanAHundredScansIsRefused) {
  ASSERT_EQ(save("Kept"), json({{"ok", branding("Kept")}}));
  const std::string stored = read_file(branding_file());
  const std::string heavy = jpeg_with_scans(80000);
  // As with the huge picture, the file size must not be the reason for the refusal.
  ASSERT_LT(heavy.size(), 2097152u);
  EXPECT_EQ(save("A", logo_file(heavy, "heavy.jpg")), json({{"err", "logo_invalid"}}));
  // One scan over the limit is refused, and exactly a hundred, below, is accepted.
  EXPECT_EQ(save("A", logo_file(jpeg_with_scans(101), "101.jpg")), json({{"err", "logo_invalid"}}));
  EXPECT_EQ(read_file(branding_file()), stored);
  const std::string hundred = jpeg_with_scans(100);
  EXPECT_EQ(save("A", logo_file(hundred, "100.jpg")), json({{"ok", branding("A", data_url("image/jpeg", hundred))}}));
}

TEST_F(Branding, RemovalAndReplacement) {
  const std::string first = png_bytes(40, 20);
  const std::string second = jpeg_bytes(20, 20);
  ASSERT_TRUE(save("A", logo_file(first)).contains("ok"));

  // The steps build on each other: B keeps the logo saved with A, C replaces it, and D clears it.
  EXPECT_EQ(save("B"), json({{"ok", branding("B", data_url("image/png", first))}})) << "neither: the stored logo";
  // When both are given, the new path wins over the removal flag.
  EXPECT_EQ(save("C", logo_file(second, "second.jpg"), true),
            json({{"ok", branding("C", data_url("image/jpeg", second))}}))
      << "removal with a path: the new logo";
  EXPECT_EQ(save("D", nullptr, true), json({{"ok", branding("D")}})) << "removal alone";
  EXPECT_EQ(read_file(branding_file()), R"({"company_name":"D","logo_data_url":""})");
}

TEST_F(Branding, AFileThatCannotBeReadBlocksGetAndEverySave) {
  // The cases are broken JSON, wrong types, a missing or repeated key, and an empty file. The
  // empty file is an error, unlike a file that does not exist, which gives empty defaults.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a key missing", R"({"company_name":"A"})"},
      {"a key given twice", R"({"company_name":"A","company_name":"B","logo_data_url":""})"},
      {"a null logo", R"({"company_name":"A","logo_data_url":null})"},
      {"a number for a name", R"({"company_name":5,"logo_data_url":""})"},
      {"text after the object", R"({"company_name":"A","logo_data_url":""} x)"},
      {"an array", R"([])"},
      {"not UTF-8", "{\"company_name\":\"\xff\",\"logo_data_url\":\"\"}"},
      {"empty", ""},
  };
  for (const auto& [what, text] : cases) {
    write_file(branding_file(), text);
    EXPECT_EQ(get(), json({{"err", "branding_read"}})) << what;
    // A save reads the stored file first and stops if it cannot, rather than writing over content
    // it did not understand.
    EXPECT_EQ(save("New"), json({{"err", "branding_read"}})) << what;
    EXPECT_EQ(read_file(branding_file()), text) << what;
  }
}

TEST_F(Branding, OtherKeysAreReadAndDroppedByTheNextSave) {
  // Key order and spacing differ from what the program writes, and the next save brings back its
  // own compact form. The logo text decodes to a single byte, so it also shows that a kept logo is
  // carried over as text without being judged again.
  write_file(branding_file(), "{ \"theme\": \"dark\", \"logo_data_url\": \"data:image/png;base64,AA==\",\n"
                              "  \"company_name\": \"Nile\" }\n");
  EXPECT_EQ(get(), json({{"ok", branding("Nile", "data:image/png;base64,AA==")}}));
  EXPECT_EQ(save("Nile"), json({{"ok", branding("Nile", "data:image/png;base64,AA==")}}));
  EXPECT_EQ(read_file(branding_file()), R"({"company_name":"Nile","logo_data_url":"data:image/png;base64,AA=="})");
}

TEST_F(Branding, AWrongArgumentIsRefusedByTheCommandLayer) {
  // A null logoPath is a valid argument, so the complaint must be about the missing removeLogo.
  const json missing = program.call("statement_save_branding", json{{"companyName", "A"}, {"logoPath", nullptr}});
  EXPECT_EQ(missing, json({{"err", "invalid args `removeLogo` for command `statement_save_branding`: command "
                                   "statement_save_branding missing required key removeLogo"}}));
  const json wrong = program.call("statement_save_branding", json{{"companyName", 5}, {"removeLogo", false}});
  ASSERT_TRUE(wrong.contains("err"));
  // Only the start of the message is fixed, enough to show which argument was blamed.
  EXPECT_EQ(wrong["err"].get<std::string>().rfind("invalid args `companyName`", 0), 0u) << wrong;
  // Both calls failed on their arguments, so neither may have created the file.
  EXPECT_FALSE(file_exists(branding_file()));
}

TEST(BrandingWorker, AWriteThatDoesNotFitIsBrandingSaveAndLeavesTheFileWhole) {
  TempDir temp;
  const std::string folder = temp / "data";
  const std::string logo = temp / "logo.png";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  write_file(logo, png_of_size(100000));
  // The logo's 100000 bytes become 133336 in base64, about twice the 64 KiB available. The logo
  // itself lies outside the limited folder, so what fails is the write and not the reading.
  const int status = run_on_small_disk(folder, 64 * 1024, [&] {
    const std::string file = folder + "/payroll-statements.json";
    write_file(file, R"({"company_name":"Kept","logo_data_url":""})");
    auto saved = statements::save_branding_worker(folder, {"New", logo, false});
    // The callback reports through its number: 1 for a wrong result or error code, 2 for a changed
    // file, 0 for success.
    if (saved || saved.error() != "branding_save") return 1;
    if (read_file(file) != R"({"company_name":"Kept","logo_data_url":""})") return 2;
    return 0;
  });
  // -1 means that the small disk could not be set up, which says nothing about the save, so the
  // test is skipped.
  if (status == -1) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(status, 0);
}

TEST(BrandingWorker, ASaveAndThreeRendersDecodeTheLogoOnce) {
  TempDir temp;
  const std::string folder = temp / "data";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string logo = temp / "logo.png";
  write_file(logo, png_bytes(53, 31));  // a size no other case draws
  // Other tests in the same process may have decoded logos already, so only the difference from
  // this count is meaningful.
  const std::size_t before = statements::logo_decode_count();
  ASSERT_TRUE(statements::save_branding_worker(folder, {"Nile Cafe", logo, false}));
  const statements::Statement statement = statements::testing::full_statement("en");
  for (int render = 0; render < 3; ++render) {
    // The appearance is read afresh for each render, so the decoded logo has to be shared between
    // separate copies of the same data.
    auto stored = statements::read_branding(folder);
    ASSERT_TRUE(stored) << stored.error();
    // The middle render makes a PDF and the others a page image, so both kinds of output must
    // reuse the one decoded picture.
    if (render == 1) {
      EXPECT_TRUE(statements::render_statement_pdf(statement, *stored));
    } else {
      EXPECT_TRUE(statements::render_statement_page_image(statement, *stored, 0));
    }
  }
  // One decode covers the save and the three renders together; decoding again in each render would
  // give a higher count.
  EXPECT_EQ(statements::logo_decode_count(), before + 1);
}

// A heavy logo stored before the limit existed fails each render as any
// logo that cannot be drawn does.
TEST(BrandingWorker, AStoredJpegOfTooManyScansFailsTheRenderAsPdf) {
  // The value is built directly because a save would refuse this logo with logo_invalid.
  const statements::Branding stored{"Nile Cafe", data_url("image/jpeg", jpeg_with_scans(80000))};
  auto image = statements::render_statement_page_image(statements::testing::full_statement("ar"), stored, 0);
  ASSERT_FALSE(image);
  // The error code is "pdf" even though a page image was asked for.
  EXPECT_EQ(image.error(), "pdf");
}

}  // namespace
}  // namespace mt
