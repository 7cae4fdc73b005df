// The file dialog, the converter searches and the RAW-to-TIFF chain, with the real dcraw and
// the stand-in DNG converter, and with a recorder where exact arguments or failures matter.

#include <gmock/gmock.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <set>
#include <thread>

#include "core/window_registry.h"
#include "host/helper/arg_list.h"
#include "host/host_fixture.h"
#include "host/input_file.h"
#include "sim/dng_converter/dng.h"
#include "support/image_files.h"

// Fontconfig keeps caches for the life of the process; the dialog tests load it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace vireola::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const fs::path STANDIN_DIR = VIREOLA_STANDIN_DIR;
const fs::path RECORDER = VIREOLA_RECORDER;

// A small mosaic raw image: the left half at `level` per colour, the right half at twice it.
void write_raw(const fs::path& file) {
  sim::dng::RawImage img;
  img.width = 64;
  img.height = 48;
  img.black = 0;
  img.white = 4095;
  img.data.resize(std::size_t{img.width} * img.height);
  const std::uint16_t level[3] = {800, 600, 400};
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const int c = img.cfa[(y % 2) * 2 + x % 2];
      img.data[y * img.width + x] =
          static_cast<std::uint16_t>(level[c] * (x < img.width / 2 ? 1 : 2));
    }
  }
  fs::create_directories(file.parent_path());
  sim::dng::write(file, img);
}

// The mean of channel `c` over columns x0..x1, rows 8 in from the top and the bottom.
double band_mean(const vireola::testing::Tiff16& t, std::uint32_t x0, std::uint32_t x1, int c) {
  double sum = 0;
  int n = 0;
  for (std::uint32_t y = 8; y + 8 < t.height; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      sum += t.samples[(std::size_t{y} * t.width + x) * t.channels + static_cast<unsigned>(c)];
      ++n;
    }
  }
  return sum / n;
}

// One recorded command line per line of the log.
std::vector<std::vector<std::string>> recorded(const fs::path& log) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) out.push_back(split_args(line));
  return out;
}

class RawTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    sys->add("C:\\", 100 * GiB, false);
    work = sys->folder("C:\\") / "Vireola_temp" / "raw";
    bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_directories(sys->executable_dir());
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    // The recorder's orders live in the environment: the next test in this process starts
    // without them.
    for (const std::string& name : ordered) ::unsetenv(name.c_str());
    HostTest::TearDown();
  }
  void use_path(const std::vector<fs::path>& dirs) {
    std::string p;
    for (const fs::path& d : dirs) p += (p.empty() ? "" : ":") + d.string();
    ::setenv("PATH", p.c_str(), 1);
  }
  // A copy of the recorder named `name` in `where`.
  fs::path recorder(const fs::path& where, const std::string& name) {
    fs::create_directories(where);
    fs::copy_file(RECORDER, where / name, fs::copy_options::overwrite_existing);
    return where / name;
  }
  void order(const std::string& program, const std::string& what, const std::string& value) {
    const std::string name = "REC_" + program + "_" + what;
    ::setenv(name.c_str(), value.c_str(), 1);
    ordered.insert(name);
  }
  fs::path link(const fs::path& where, const std::string& name, const fs::path& target) {
    fs::create_directories(where);
    fs::create_symlink(target, where / name);
    return where / name;
  }

  fs::path work;
  fs::path bin;
  std::string saved_path;
  std::set<std::string> ordered;
};

// --- the whole chain with the real programs ---------------------------------------------------

// The stand-in converter and the real dcraw (or dcraw_emu) on the search path.
class RealChainTest : public RawTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    RawTest::SetUp();
    const std::string dcraw = GetParam();
    if (!fs::exists(fs::path("/usr/bin") / dcraw)) GTEST_SKIP() << dcraw << " not installed";
    link(bin, dcraw, fs::path("/usr/bin") / dcraw);
    use_path({STANDIN_DIR, bin});
  }
};

TEST_P(RealChainTest, GivesALinear16BitTiffAndDeletesTheDng) {
  const fs::path raw = dir / u8"in put 'ü' \"q\"" / "IMG.0001.CR2";
  write_raw(raw);
  const std::string before = read(raw);

  const auto tiff = host::convert_raw_to_tiff(raw);

  ASSERT_TRUE(tiff.has_value());
  EXPECT_EQ(*tiff, work / "IMG.0001.tiff");
  EXPECT_FALSE(fs::exists(work / "IMG.0001.dng"));
  EXPECT_FALSE(fs::exists(work / "IMG.0001.dng.tiff"));
  EXPECT_EQ(read(raw), before);  // the user's file is untouched

  const vireola::testing::Tiff16 t = vireola::testing::read_tiff16(*tiff);
  ASSERT_EQ(t.bits, 16);
  ASSERT_EQ(t.channels, 3);
  EXPECT_EQ(t.width, 64u);
  // Linear tone: twice the raw level gives twice the output (a gamma curve would give ~1.4).
  for (int c = 0; c < 3; ++c) {
    const double left = band_mean(t, 4, 28, c);
    const double right = band_mean(t, 36, 60, c);
    EXPECT_GT(left, 1000.0) << c;
    EXPECT_NEAR(right / left, 2.0, 0.05) << "channel " << c;
  }
  // No white balance: the colours keep the raw proportions 800:600:400.
  EXPECT_NEAR(band_mean(t, 4, 28, 0) / band_mean(t, 4, 28, 2), 2.0, 0.1);
}

TEST_P(RealChainTest, DngInputIsConvertedAgainIntoTheWorkingFolder) {
  const fs::path raw = dir / "scans" / "film.dng";
  write_raw(raw);
  const std::string before = read(raw);

  const auto tiff = host::convert_raw_to_tiff(raw);

  ASSERT_TRUE(tiff.has_value());
  EXPECT_EQ(*tiff, work / "film.tiff");
  EXPECT_FALSE(fs::exists(work / "film.dng"));
  EXPECT_EQ(read(raw), before);
  EXPECT_EQ(vireola::testing::read_tiff16(*tiff).bits, 16);
  EXPECT_FALSE(fs::exists(dir / "scans" / "film.tiff"));
}

INSTANTIATE_TEST_SUITE_P(Dcraw, RealChainTest, ::testing::Values("dcraw_emu", "dcraw"));

TEST_F(RawTest, StandInConverterRefusesWhatItCannotRead) {
  use_path({STANDIN_DIR, "/usr/bin"});
  const fs::path raw = dir / "broken.CR2";
  touch(raw, "not a raw file");
  EXPECT_EQ(host::convert_raw_to_tiff(raw), std::nullopt);
  EXPECT_FALSE(fs::exists(work / "broken.dng"));
  EXPECT_TRUE(fs::is_empty(work));
}

// --- exact arguments and failures, with the recorder --------------------------------------------

class RecordedChainTest : public RawTest {
 protected:
  void SetUp() override {
    RawTest::SetUp();
    converter = recorder(bin, "Adobe DNG Converter");
    dcraw = recorder(bin, "dcraw_emu");
    use_path({bin});
    raw = dir / "neg folder" / "IMG.0001.CR2";
    touch(raw, "raw bytes");
    order("ADOBE_DNG_CONVERTER", "LOG", (dir / "converter.log").string());
    order("DCRAW_EMU", "LOG", (dir / "dcraw.log").string());
  }
  fs::path converter, dcraw, raw;
};

TEST_F(RecordedChainTest, BothProgramsGetExactlyTheirArguments) {
  order("ADOBE_DNG_CONVERTER", "WRITE", (work / "IMG.0001.dng").string());
  order("DCRAW_EMU", "WRITE", (work / "IMG.0001.tiff").string());

  const auto tiff = host::convert_raw_to_tiff(raw);

  ASSERT_EQ(tiff, work / "IMG.0001.tiff");
  EXPECT_THAT(
      recorded(dir / "converter.log"),
      ElementsAre(ElementsAre(converter.string(), "-d", work.string(), "-u", raw.string())));
  EXPECT_THAT(recorded(dir / "dcraw.log"),
              ElementsAre(ElementsAre(dcraw.string(), "-4", "-T", "-o", "0", "-g", "1", "1", "-r",
                                      "1", "1", "1", "1", (work / "IMG.0001.dng").string())));
  EXPECT_FALSE(fs::exists(work / "IMG.0001.dng"));
  EXPECT_EQ(read(raw), "raw bytes");
  EXPECT_THAT(records(), ElementsAre(HasSubstr("Temp drive: C:\\")));
}

TEST_F(RecordedChainTest, ConverterExitCodeIsNotConsulted) {
  order("ADOBE_DNG_CONVERTER", "WRITE", (work / "IMG.0001.dng").string());
  order("ADOBE_DNG_CONVERTER", "STATUS", "7");
  order("DCRAW_EMU", "WRITE", (work / "IMG.0001.tiff").string());
  EXPECT_EQ(host::convert_raw_to_tiff(raw), work / "IMG.0001.tiff");
}

TEST_F(RecordedChainTest, DcrawFailureNamesTheCommandAndStatusAndKeepsTheDng) {
  order("ADOBE_DNG_CONVERTER", "WRITE", (work / "IMG.0001.dng").string());
  order("DCRAW_EMU", "STATUS", "3");
  try {
    host::convert_raw_to_tiff(raw);
    FAIL() << "no failure";
  } catch (const host::ProcessError& e) {
    EXPECT_EQ(e.status(), 3);
    EXPECT_THAT(e.what(), HasSubstr("'" + dcraw.string() + "', '-4', '-T'"));
    EXPECT_THAT(e.what(), HasSubstr("returned non-zero exit status 3"));
  }
  EXPECT_TRUE(fs::exists(work / "IMG.0001.dng"));
}

TEST_F(RecordedChainTest, NoDngMeansNoValueAndDcrawIsNotStarted) {
  touch(work / "IMG.0001.dng", "left by an earlier, failed run");
  EXPECT_EQ(host::convert_raw_to_tiff(raw), std::nullopt);
  EXPECT_EQ(recorded(dir / "converter.log").size(), 1u);
  EXPECT_THAT(recorded(dir / "dcraw.log"), IsEmpty());
  EXPECT_THAT(records(), ElementsAre(HasSubstr("Temp drive")));
}

TEST_F(RecordedChainTest, DcrawWritingNothingMeansNoValueAndTheDngStays) {
  order("ADOBE_DNG_CONVERTER", "WRITE", (work / "IMG.0001.dng").string());
  touch(work / "IMG.0001.tiff", "left by an earlier run");
  touch(work / "IMG.0001.dng.tiff", "left by an earlier run of dcraw_emu");
  EXPECT_EQ(host::convert_raw_to_tiff(raw), std::nullopt);
  EXPECT_TRUE(fs::exists(work / "IMG.0001.dng"));
}

TEST_F(RecordedChainTest, DcrawEmuStyleOutputNameIsMovedToTheTarget) {
  order("ADOBE_DNG_CONVERTER", "WRITE", (work / "IMG.0001.dng").string());
  order("DCRAW_EMU", "WRITE", (work / "IMG.0001.dng.tiff").string());
  EXPECT_EQ(host::convert_raw_to_tiff(raw), work / "IMG.0001.tiff");
  EXPECT_EQ(read(work / "IMG.0001.tiff"), "output");
  EXPECT_FALSE(fs::exists(work / "IMG.0001.dng.tiff"));
}

TEST_F(RecordedChainTest, DngThatCannotBeDeletedGivesAWarningAndTheTiff) {
  order("ADOBE_DNG_CONVERTER", "WRITE", (work / "IMG.0001.dng").string());
  order("DCRAW_EMU", "WRITE", (work / "IMG.0001.tiff").string());
  order("DCRAW_EMU", "DIROVER", (work / "IMG.0001.dng").string());
  EXPECT_EQ(host::convert_raw_to_tiff(raw), work / "IMG.0001.tiff");
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_THAT(r[1], ::testing::StartsWith("WARNING - Failed to delete DNG file: "));
  EXPECT_THAT(console.texts(), IsEmpty());
}

TEST_F(RecordedChainTest, DngChosenFromTheWorkingFolderIsNotDeleted) {
  // The user's own DNG is its own intermediate file here: it must survive the conversion.
  raw = work / "IMG.0002.dng";
  touch(raw, "the user's negative");
  order("DCRAW_EMU", "WRITE", (work / "IMG.0002.tiff").string());
  EXPECT_EQ(host::convert_raw_to_tiff(raw), work / "IMG.0002.tiff");
  EXPECT_EQ(read(raw), "the user's negative");
  EXPECT_THAT(records(), ElementsAre(HasSubstr("Temp drive")));
}

TEST_F(RecordedChainTest, MissingDcrawStartsNothing) {
  fs::remove(dcraw);
  EXPECT_EQ(host::convert_raw_to_tiff(raw), std::nullopt);
  EXPECT_EQ(sys->processes_started(), 0);
  EXPECT_THAT(records(), IsEmpty());
}

TEST_F(RecordedChainTest, MissingConverterStartsNothing) {
  fs::remove(converter);
  EXPECT_EQ(host::convert_raw_to_tiff(raw), std::nullopt);
  EXPECT_EQ(sys->processes_started(), 0);
}

TEST_F(RecordedChainTest, ConverterThatCannotStartRaisesAFailure) {
  EXPECT_THROW(host::convert_to_dng(raw, work, dir / "no such program"), host::ProcessError);
}

TEST_F(RecordedChainTest, DngFromAnotherFolderIsMovedIntoTheOutputFolder) {
  const fs::path elsewhere = dir / "elsewhere" / "x.y.dng";
  touch(elsewhere);
  order("DCRAW_EMU", "WRITE", (dir / "elsewhere" / "x.y.tiff").string());
  fs::create_directories(work);
  EXPECT_EQ(host::dng_to_linear_tiff(elsewhere, work, dcraw), work / "x.y.tiff");
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "x.y.tiff"));
}

TEST_F(RecordedChainTest, FilesBesideADngOutsideTheWorkingFolderAreNeverTouched) {
  const fs::path elsewhere = dir / "elsewhere" / "x.dng";
  touch(elsewhere, "the user's negative");
  fs::create_directories(work);
  for (const char* name : {"x.tiff", "x.dng.tiff"}) {
    SCOPED_TRACE(name);
    const fs::path users = dir / "elsewhere" / name;
    touch(users, "the user's picture");
    order("DCRAW_EMU", "WRITE", users.string());
    EXPECT_THROW(host::dng_to_linear_tiff(elsewhere, work, dcraw), fs::filesystem_error);
    EXPECT_EQ(read(users), "the user's picture");
    EXPECT_EQ(sys->processes_started(), 0);
    fs::remove(users);
  }
  // In the working folder the same names are leftovers of an earlier conversion.
  const fs::path inside = work / "y.dng";
  touch(inside);
  touch(work / "y.dng.tiff", "stale");
  order("DCRAW_EMU", "WRITE", (work / "y.tiff").string());
  EXPECT_EQ(host::dng_to_linear_tiff(inside, work, dcraw), work / "y.tiff");
  EXPECT_FALSE(fs::exists(work / "y.dng.tiff"));
}

// --- the searches ----------------------------------------------------------------------------

struct DcrawCase {
  const char* name;
  std::vector<std::string> own;   // in the program's folder
  std::vector<std::string> path;  // on the search path
  std::string found;              // "own/<name>" or "path/<name>", empty for none
  friend void PrintTo(const DcrawCase& c, std::ostream* os) { *os << c.name; }
};

class DcrawSearchTest : public RawTest, public ::testing::WithParamInterface<DcrawCase> {};

TEST_P(DcrawSearchTest, FollowsTheSearchOrder) {
  const DcrawCase& c = GetParam();
  for (const auto& n : c.own) recorder(sys->executable_dir(), n);
  for (const auto& n : c.path) recorder(bin, n);
  use_path({bin});
  const auto found = host::find_dcraw();
  if (c.found.empty()) {
    EXPECT_EQ(found, std::nullopt);
    return;
  }
  const fs::path base = c.found.rfind("own/", 0) == 0 ? sys->executable_dir() : bin;
  EXPECT_EQ(found, base / c.found.substr(c.found.find('/') + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Order, DcrawSearchTest,
    ::testing::Values(
        DcrawCase{"OwnFolderFirst", {"dcraw", "dcraw64"}, {"dcraw_emu"}, "own/dcraw64"},
        DcrawCase{"OwnEmuBeforeOthers", {"dcraw", "dcraw_emu"}, {}, "own/dcraw_emu"},
        DcrawCase{"PathEmuBeforeDcraw", {}, {"dcraw", "dcraw_emu"}, "path/dcraw_emu"},
        DcrawCase{"PathDcraw", {}, {"dcraw"}, "path/dcraw"},
        DcrawCase{"Dcraw64OnlyInOwnFolder", {}, {"dcraw64"}, ""}, DcrawCase{"None", {}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawTest, ConverterFromTheRegistryWhenItsFolderHoldsTheProgram) {
  const fs::path install = dir / "Adobe DNG Converter install";
  touch(install / "Adobe DNG Converter.exe");
  sys->registry["SOFTWARE\\Adobe\\DNG Converter|InstallPath"] = text(install);
  recorder(bin, "Adobe DNG Converter");
  use_path({bin});
  EXPECT_EQ(host::find_dng_converter(), install / "Adobe DNG Converter.exe");
}

TEST_F(RawTest, RegistryFolderWithoutTheProgramLeadsOnToTheSearchPath) {
  sys->registry["SOFTWARE\\Adobe\\DNG Converter|InstallPath"] = text(dir / "empty");
  fs::create_directories(dir / "empty");
  const fs::path onpath = recorder(bin, "Adobe DNG Converter");
  use_path({bin});
  EXPECT_EQ(host::find_dng_converter(), onpath);
  use_path({dir / "empty"});
  EXPECT_EQ(host::find_dng_converter(), std::nullopt);
}

TEST_F(RawTest, FolderWalkTakesAFoldersFilesBeforeItsSubfolders) {
  const fs::path base = dir / "Adobe";
  touch(base / "Adobe DNG Converter" / "Adobe DNG Converter.exe");
  touch(base / "Adobe DNG Converter" / "readme.txt");
  EXPECT_EQ(host::detail::walk_for_dng_converter(base),
            base / "Adobe DNG Converter" / "Adobe DNG Converter.exe");
  touch(base / "Old Adobe DNG Converter.exe");  // in the base folder itself: found first
  EXPECT_EQ(host::detail::walk_for_dng_converter(base), base / "Old Adobe DNG Converter.exe");

  const fs::path other = dir / "Other";
  touch(other / "adobe dng converter.exe");  // the tests are case-sensitive
  touch(other / "DNG Converter.exe");        // no "Adobe"
  EXPECT_EQ(host::detail::walk_for_dng_converter(other), std::nullopt);
  EXPECT_EQ(host::detail::walk_for_dng_converter(dir / "missing"), std::nullopt);
}

// --- the file dialog -------------------------------------------------------------------------

class SelectFileTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    root = std::make_unique<QWidget>();
    set_root_window(root.get());
  }
  void TearDown() override {
    set_root_window(nullptr);
    root.reset();
    HostTest::TearDown();
  }

  // Runs select_file on a worker, as the run does, and acts on the dialog when it shows.
  fs::path select_from_worker(std::function<void(QFileDialog*)> act) {
    fs::path result;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        poll.stop();
        act(d);
      }
    });
    poll.start(10);
    // Only a hang guard: the dialogs left unanswered, with any box of their own, are cancelled.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the dialog was not answered";
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
      }
    });
    guard.start(60000);
    std::thread worker([&] {
      result = host::select_file();
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
  }

  std::unique_ptr<QWidget> root;
};

TEST_F(SelectFileTest, DialogHasTheTitleAndTheFiveFiltersInOrder) {
  QString title;
  QStringList filters;
  QWidget* parent = nullptr;
  const fs::path chosen = select_from_worker([&](QFileDialog* d) {
    title = d->windowTitle();
    filters = d->nameFilters();
    parent = d->parentWidget();
    d->reject();
  });
  EXPECT_TRUE(chosen.empty());  // cancelled
  EXPECT_EQ(title, "Select RAW or TIFF file");
  EXPECT_EQ(parent, root.get());
  ASSERT_EQ(filters.size(), 5);
  EXPECT_EQ(filters[0],
            "Image files (*.cr2 *.cr3 *.nef *.arw *.raf *.orf *.rw2 *.dng *.raw *.rwl *.pef "
            "*.srw *.x3f *.3fr *.erf *.mrw *.nrw *.tif *.tiff *.jpg *.jpeg)");
  EXPECT_EQ(filters[1],
            "RAW files (*.cr2 *.cr3 *.nef *.arw *.raf *.orf *.rw2 *.dng *.raw *.rwl *.pef "
            "*.srw *.x3f *.3fr *.erf *.mrw *.nrw)");
  EXPECT_EQ(filters[2], "TIFF files (*.tif *.tiff)");
  EXPECT_EQ(filters[3], "JPEG files (*.jpg *.jpeg)");
  EXPECT_EQ(filters[4], "All files (*.*)");
}

// A person who types the name and presses Open. Typed, not selected: selectFile leaves a name
// field that has the focus as it is, as it has in every dialog after a process's first.
TEST_F(SelectFileTest, ReturnsTheChosenFile) {
  const fs::path file = dir / u8"Négatif 1.tif";
  touch(file);
  const fs::path chosen = select_from_worker([&](QFileDialog* d) {
    d->setDirectory(QString::fromStdU16String(dir.u16string()));
    if (auto* field = d->findChild<QLineEdit*>())
      field->setText(QString::fromUtf8("Négatif 1.tif"));
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(chosen, file);
}

// How the scripted user answers: through the dialog's own report of the chosen file. A name
// field with the focus keeps its text when a file is selected, and reads double quotes as a
// list of names, so neither may decide the answer.
TEST_F(SelectFileTest, AFileReportedByTheDialogIsTheAnswer) {
  struct Case {
    const char* name;
    bool name_field_has_focus;
  } cases[] = {
      {"plain.tif", true},
      {"plain.tif", false},
      {"double \" quote.tif", true},
      {"\"quoted\".tif", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.name_field_has_focus ? ", focus" : ""));
    const fs::path file = dir / c.name;
    touch(file);
    bool focused = false, answered = false;
    const fs::path chosen = select_from_worker([&](QFileDialog* d) {
      if (c.name_field_has_focus) {
        auto* field = d->findChild<QLineEdit*>();
        QApplication::setActiveWindow(d);
        if (field) field->setFocus();
        focused = field && field->hasFocus();
      }
      answered = host::detail::answer_file_dialog(*d, file);
      if (!answered) d->reject();
    });
    EXPECT_EQ(focused, c.name_field_has_focus);
    EXPECT_TRUE(answered);
    EXPECT_EQ(chosen, file);
  }
}

// Bytes that are no UTF-8 text would come back from the dialog as another file's name.
TEST_F(SelectFileTest, AFileTheDialogCannotNameIsNotAnswered) {
  const fs::path file = dir / "latin1 \xE9t\xE9.tif";
  touch(file);
  EXPECT_EQ(host::detail::dialog_text(file), std::nullopt);
  EXPECT_EQ(host::detail::dialog_text(dir / "\xC3\xA9t\xC3\xA9.tif"),
            QString::fromStdString((dir / "\xC3\xA9t\xC3\xA9.tif").string()));
  bool answered = true, still_open = false;
  const fs::path chosen = select_from_worker([&](QFileDialog* d) {
    answered = host::detail::answer_file_dialog(*d, file);
    still_open = d->isVisible();
    d->reject();
  });
  EXPECT_FALSE(answered);
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(chosen.empty());
}

}  // namespace
}  // namespace vireola::test
