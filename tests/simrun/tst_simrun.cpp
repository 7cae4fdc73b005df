// Whole runs through vireola-simrun against the simulated editor, on fixtures written here:
// finished runs, the stops before the samplings, the crash report where a failure passes
// through, the RAW chain with the real dcraw, the log reset and the workspace flags over
// several runs, hostile file names and bad arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/dng_converter/dng.h"
#include "support/image_files.h"
#include "support/log_capture.h"
#include "support/negatives.h"
#include "support/scratch_dir.h"

namespace vireola::testing {
namespace {

namespace fs = std::filesystem;

struct Session {
  int status = -1;
  std::string errors;
  std::string output;  // standard output
  QJsonObject result;
  std::string log;
  std::vector<std::string> console;
  // Empty when the run wrote no stack.json, as expected for stopped runs. Tests must check it
  // before reading through it.
  std::optional<QJsonObject> stack;
  fs::path out;

  std::string text(const char* key) const { return result[key].toString().toStdString(); }
  bool logged(const std::string& piece) const { return log.find(piece) != std::string::npos; }
  int count(const std::string& piece) const {
    int n = 0;
    for (std::size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1))
      ++n;
    return n;
  }
  std::vector<std::string> open_documents() const {
    std::vector<std::string> out_;
    for (const auto& v : result["open_documents"].toArray())
      out_.push_back(v.toString().toStdString());
    return out_;
  }
  bool has_line(const std::string& line) const {
    return std::find(console.begin(), console.end(), line) != console.end();
  }
  std::vector<std::string> session_errors() const {
    std::vector<std::string> out_;
    for (const auto& v : result["session_errors"].toArray())
      out_.push_back(v.toString().toStdString());
    return out_;
  }
  // The line on standard output for this outcome and status.
  std::string outcome_line(const std::string& outcome) const {
    return "vireola-simrun: " + outcome + " (status " + std::to_string(status) + "); results in " +
           fs::absolute(out).string() + "\n";
  }
};

// Goes through UTF-16, which QString uses itself, so names outside ASCII reach the tool unchanged.
QString q(const fs::path& p) { return QString::fromStdU16String(p.u16string()); }

Session read_session(const fs::path& out, int status, std::string errors, std::string output = {}) {
  Session s;
  s.out = out;
  s.status = status;
  s.errors = std::move(errors);
  s.output = std::move(output);
  s.result =
      QJsonDocument::fromJson(QByteArray::fromStdString(read_file(out / "result.json"))).object();
  s.log = read_file(out / "log.txt");
  const std::string console = read_file(out / "console.txt");
  for (std::size_t start = 0; start < console.size();) {
    const std::size_t end = console.find('\n', start);
    s.console.push_back(console.substr(start, end - start));
    start = end == std::string::npos ? console.size() : end + 1;
  }
  if (fs::exists(out / "stack.json")) {
    s.stack =
        QJsonDocument::fromJson(QByteArray::fromStdString(read_file(out / "stack.json"))).object();
  }
  return s;
}

// With `cwd`, the tool starts there and is given `out` relative to it.
Session simrun(const fs::path& out, const fs::path& input, QStringList options = {},
               const std::optional<fs::path>& cwd = std::nullopt) {
  QProcess p;
  if (cwd) p.setWorkingDirectory(q(*cwd));
  QStringList args{"--out", q(cwd ? out.lexically_relative(*cwd) : out)};
  args << options << "--" << q(input);
  p.start(VIREOLA_SIMRUN, args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "vireola-simrun did not end";
    return {};
  }
  return read_session(out, p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                      p.readAllStandardError().toStdString(),
                      p.readAllStandardOutput().toStdString());
}

// The tool started with its arguments as bytes, for an input path that is not text.
Session simrun_bytes(const fs::path& out, const fs::path& input) {
  const fs::path errors = out.string() + ".stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    ::execl(VIREOLA_SIMRUN, VIREOLA_SIMRUN, "--out", out.c_str(), "--", input.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // Only a hang guard, as in simrun() above.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "vireola-simrun did not end";
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return read_session(out, WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(errors));
}

class Simrun : public ::testing::Test {
 protected:
  // A 120 x 80 negative with a film-base border of 8 pixels.
  fs::path negative_at(const fs::path& file, std::vector<std::uint8_t> icc = {},
                       std::uint16_t bits = 8) {
    TiffSpec spec{.width = 120, .height = 80, .bits = bits};
    // The profile is taken by value and moved in. An empty one, the default, makes an untagged
    // file.
    spec.icc_profile = std::move(icc);
    write_tiff(file, spec, synthetic_negative());
    return file;
  }
  // The same picture placed in the test's own scratch folder under a plain name; negative_at()
  // takes a full path for tests that need another folder.
  fs::path negative(const std::string& name, std::vector<std::uint8_t> icc = {},
                    std::uint16_t bits = 8) {
    return negative_at(dir.file(name), std::move(icc), bits);
  }
  ScratchDir dir{"simrun"};
};

// The scripted user's answers for that negative: the top border as film base, the picture's
// corners.
const QStringList SAMPLINGS{"--mask", "0,0,120,8", "--corners", "8,8;111,8;111,71;8,71"};
// Without them the user cancels at the mask sampling, right after the document checks.
const char* CANCELLED_AT_MASK = "STOP: cancelled (step 2)";

// The finished layer stack from top to bottom, in the order stack.json lists it.
const std::vector<std::string> LAYERS{
    "CLIP CONTROL",           "SATURATION",          "PRIMARIES",     "CONTRAST %", "LOG DENSITY %",
    "MONOCHROMATIC CONTRAST", "RED/GREEN LUMINANCE", "WHITE BALANCE", "COLOR",      "Background"};

std::vector<std::string> layer_names(const QJsonObject& stack) {
  std::vector<std::string> out;
  for (const auto& l : stack["layers"].toArray()) {
    out.push_back(l.toObject()["name"].toString().toStdString());
  }
  return out;
}

TEST_F(Simrun, WholeRunsOnUntaggedAndTaggedTiffs) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> icc;
    const char* embedded;
    const char* profile_line;
  } cases[] = {
      {"untagged.tif", {}, "none", "No profile attached"},
      {"tagged.tif", icc_profile("sRGB IEC61966-2.1"), "sRGB IEC61966-2.1",
       "Profile removed: sRGB IEC61966-2.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Session s =
        simrun(dir.file(std::string(c.name) + ".out"), negative(c.name, c.icc), SAMPLINGS);
    EXPECT_EQ(s.status, 0) << s.errors;
    EXPECT_EQ(s.text("outcome"), "finished") << s.text("crash_message");
    EXPECT_EQ(s.output, s.outcome_line("finished"));
    // No reason, and none of the platform plugins' warnings either.
    EXPECT_EQ(s.errors, "");
    EXPECT_TRUE(s.result["stop_record"].isNull());
    EXPECT_EQ(s.result["current_step"].toInt(), 33);
    EXPECT_TRUE(s.logged("INFO - Embedded profile in file: " + std::string(c.embedded) + "\n"));
    EXPECT_TRUE(s.has_line(c.profile_line));
    EXPECT_TRUE(s.has_line("Native device RGB"));
    EXPECT_EQ(s.open_documents(), std::vector<std::string>{c.name});
    EXPECT_TRUE(s.result["input_unchanged"].toBool());
    EXPECT_TRUE(s.result["temp_files_left"].toArray().isEmpty());
    ASSERT_TRUE(s.stack);
    EXPECT_EQ(layer_names(*s.stack), LAYERS);
    EXPECT_TRUE((*s.stack)["profile"].isNull());  // removed
    EXPECT_TRUE(fs::exists(s.out / "positive.tif"));
  }
}

TEST_F(Simrun, SkippedMaskSamplingAndTheFastMode) {
  // Skipping replaces the mask answer, but the corners are still needed for the run to finish.
  const Session s = simrun(dir.file("out"), negative("n.tif"),
                           {"--skip-mask", "--fast", "--corners", "8,8;111,8;111,71;8,71"});
  EXPECT_EQ(s.status, 0) << s.errors;
  EXPECT_EQ(s.text("outcome"), "finished") << s.text("crash_message");
  EXPECT_TRUE(s.has_line("Processing 1/4-resolution analysis"));
  EXPECT_TRUE(s.logged("INFO - Mask sampling: SKIP clicked\n"));
  ASSERT_TRUE(s.stack);
  // Neither skipping the mask nor the coarser analysis may change which layers are built.
  EXPECT_EQ(layer_names(*s.stack), LAYERS);
}

TEST_F(Simrun, WithoutSamplingsTheUserCancelsAtTheMaskSampling) {
  const Session s = simrun(dir.file("out"), negative("n.tif"));
  // A cancelled run counts as a normal end, so the status is 0; only the outcome tells it from a
  // finished one.
  EXPECT_EQ(s.status, 0) << s.errors;
  EXPECT_EQ(s.text("outcome"), "stopped");
  EXPECT_EQ(s.text("stop_record"), CANCELLED_AT_MASK);
  EXPECT_TRUE(s.has_line("Cancelled by user"));
  EXPECT_TRUE(s.open_documents().empty());
}

TEST_F(Simrun, RefusedFilesNeverReachPhotoshopOrAreClosedAgain) {
  // The first four inputs are refused from their file header. The history and profile cases depend
  // on the editor's settings, which the options change. All of them stop at step 2.
  struct Case {
    const char* name;
    // Called inside the loop, so a case's file is written just before its own run.
    std::function<fs::path()> write;
    QStringList options;
    const char* stop;
  } cases[] = {
      {"grey JPEG",
       [&] { return write_grey_jpeg(dir.path()); },
       {},
       "STOP: not RGB (L, read from file header) (step 2)"},
      {"CMYK TIFF",
       [&] { return write_cmyk_tiff(dir.path()); },
       {},
       "STOP: not RGB (CMYK, read from file header) (step 2)"},
      {"Lab TIFF",
       [&] { return write_lab_tiff(dir.path()); },
       {},
       "STOP: not RGB (LAB, read from file header) (step 2)"},
      {"CMYK Photoshop document",
       [&] {
         write_file(dir.file("cmyk.psd"), psd_bytes({.mode = 4, .channels = 4}));
         return dir.file("cmyk.psd");
       },
       {},
       "STOP: not RGB (CMYK, read from file header) (step 2)"},
      {"three history states",
       [&] { return negative("h3.tif"); },
       {"--history-states", "3"},
       "STOP: history states < 4 (step 2)"},
      {"profile converted on opening",
       [&] { return negative("converted.tif", icc_profile("Display P3")); },
       {"--convert-on-open"},
       "STOP: profile converted on open (step 2)"},
      {"cancel at the first cancel point",
       [&] { return negative("c1.tif"); },
       {"--cancel-at-point", "1"},
       "STOP: cancelled (step 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = c.write();
    // The folder name comes from the input's file name, which differs between the cases.
    const Session s = simrun(dir.file(input.filename().string() + ".out"), input, c.options);
    EXPECT_EQ(s.status, 0) << s.errors;
    EXPECT_EQ(s.text("outcome"), "stopped");
    EXPECT_EQ(s.text("stop_record"), c.stop);
    // Refused before Open, or opened and closed again.
    EXPECT_TRUE(s.open_documents().empty());
    // A run that stops this early has no layer stack to describe.
    EXPECT_FALSE(s.stack.has_value());
    EXPECT_TRUE(s.result["input_unchanged"].toBool());
    EXPECT_FALSE(s.logged("CRASH"));
  }
}

TEST_F(Simrun, ConvertedProfileLeavesTheRedWarningAsTheLastLine) {
  const Session s =
      simrun(dir.file("out"), negative("p3.tif", icc_profile("Display P3")), {"--convert-on-open"});
  // Guards back() below, which must not be called on an empty list.
  ASSERT_GE(s.console.size(), 1u);
  // Checked as a beginning only, since the name of the profile converted to follows.
  EXPECT_EQ(s.console.back().rfind("WARNING: Photoshop converted this file from Display P3 to ", 0),
            0u)
      << s.console.back();
  EXPECT_TRUE(s.logged("WARNING - Profile converted on open: file=Display P3 document="));
}

TEST_F(Simrun, RawFileThroughTheRealDcraw) {
  // The program may be installed under either name. Without it the test is skipped, since that
  // says nothing about the code being tested.
  if (!fs::exists("/usr/bin/dcraw") && !fs::exists("/usr/bin/dcraw_emu")) {
    GTEST_SKIP() << "dcraw is not installed";
  }
  sim::dng::RawImage raw;
  raw.width = 120;
  raw.height = 80;
  raw.white = 4095;
  // One factor is widened first, so the product is computed in size_t and not in 32 bits.
  raw.data.resize(std::size_t{raw.width} * raw.height);
  for (std::uint32_t y = 0; y < raw.height; ++y) {
    for (std::uint32_t x = 0; x < raw.width; ++x) {
      // The filter pattern repeats every 2 x 2 pixels: x = 3, y = 2 gives index 0 * 2 + 1 = 1.
      // Colour 0 gets 900, colour 1 gets 600 and the rest 300, so every colour is flat over the
      // frame and well below the white level of 4095.
      const int c = raw.cfa[(y % 2) * 2 + x % 2];
      raw.data[y * raw.width + x] = static_cast<std::uint16_t>(c == 0 ? 900 : c == 1 ? 600 : 300);
    }
  }
  const fs::path input = dir.file("frame.NEF");
  sim::dng::write(input, raw);
  const Session s = simrun(dir.file("out"), input, SAMPLINGS);
  EXPECT_EQ(s.status, 0) << s.errors;
  EXPECT_EQ(s.text("outcome"), "finished") << s.text("crash_message");
  EXPECT_TRUE(s.has_line("Demosaicing RAW file..."));
  EXPECT_TRUE(s.has_line("Working in linear device RGB"));
  EXPECT_TRUE(s.logged("INFO - Embedded profile in file: none\n"));
  // The header check made for ordinary image files does not apply to a RAW file.
  EXPECT_FALSE(s.logged("Color mode in file header"));
  EXPECT_TRUE(s.logged("INFO - Intermediate TIFF deleted: "));
  EXPECT_TRUE(s.result["temp_files_left"].toArray().isEmpty()) << s.log;
  // What is opened is the intermediate TIFF, hence the other extension. The document stays open
  // although that file has been deleted from disk.
  EXPECT_EQ(s.open_documents(), std::vector<std::string>{"frame.tiff"});
  EXPECT_TRUE(s.result["input_unchanged"].toBool());
}

// Each names its reasons: the console's message and the failure the log's CRASH record starts
// with, which tells the real cause.
TEST_F(Simrun, FailuresThatPassThroughEndInTheCrashReport) {
  struct Case {
    const char* name;
    std::function<fs::path()> write;
    QStringList options;
    const char* message;  // the start of the console's crash message
    const char* cause;    // how the reason taken from the CRASH record ends
  } cases[] = {
      {"no image",
       [&] {
         write_file(dir.file("notes.tif"), std::string("just some text"));
         return dir.file("notes.tif");
       },
       {},
       "Unexpected error at step 2/33",
       // The editor's error names its cause on a second line, joined to the first.
       "General Photoshop error occurred. - Could not open \"notes.tif\" because it is not the "
       "right kind of document."},
      {"truncated TIFF",
       [&] {
         const fs::path f = negative("cut.tif", {}, 16);
         auto bytes = read_bytes(f);
         bytes.resize(bytes.size() / 3);
         write_file(f, bytes);
         return f;
       },
       {},
       "Unexpected error at step 2/33",
       "Could not open \"cut.tif\" because the TIFF file cannot be read."},
      {"damaged TIFF",
       [&] {
         const fs::path f = dir.file("damaged.tif");
         write_tiff(f, {.width = 120, .height = 80, .bits = 8, .compression = 5},
                    synthetic_negative());
         // The LZW codes of the first rows; the directory after them stays whole.
         auto bytes = read_bytes(f);
         std::fill(bytes.begin() + 8, bytes.begin() + 2008, std::uint8_t{0xFF});
         write_file(f, bytes);
         return f;
       },
       {},
       "Unexpected error at step 2/33",
       "Could not open \"damaged.tif\" because the TIFF data is damaged."},
      {"32-bit float TIFF",
       [&] {
         const fs::path f = dir.file("float.tif");
         write_tiff(f, {.width = 4, .height = 4, .bits = 32, .format = 3},
                    std::vector<float>(4 * 4 * 3, 0.5f));
         return f;
       },
       {},
       "Unexpected error at step 2/33",
       "because 32-bit floating-point TIFF files are not supported."},
      {"a script fails",
       [&] { return negative("fail.tif"); },
       {"--fail-step", "check_mode"},
       "Unexpected error at step 2/33",
       "(a failure the session asked for at step check_mode)"},
      {"Photoshop quits",
       [&] { return negative("quit.tif"); },
       {"--quit-at-step", "check_history"},
       "Photoshop stopped responding or was closed.",
       "ComError: HRESULT 0x80010108: The object invoked has disconnected from its clients."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = c.write();
    const Session s = simrun(dir.file(input.filename().string() + ".out"), input, c.options);
    EXPECT_EQ(s.status, 1) << s.errors;
    EXPECT_EQ(s.text("outcome"), "failed");
    EXPECT_EQ(s.text("crash_message").rfind(c.message, 0), 0u) << s.text("crash_message");
    EXPECT_TRUE(s.logged(" - ERROR - CRASH: "));
    const auto errors = s.session_errors();
    ASSERT_EQ(errors.size(), 2u) << s.errors;
    const std::string message = s.text("crash_message");
    EXPECT_EQ(errors[0], "run 1: " + message.substr(0, message.find('\n')));
    // Only the innermost failure: neither the failures it caused nor the records after it.
    EXPECT_TRUE(errors[1].ends_with(c.cause)) << errors[1];
    EXPECT_EQ(errors[1].find('\n'), std::string::npos);
    EXPECT_EQ(s.errors, "vireola-simrun: " + errors[0] + "\nvireola-simrun: " + errors[1] + "\n");
    EXPECT_EQ(s.output, s.outcome_line("failed"));
    EXPECT_TRUE(s.open_documents().empty());
    EXPECT_TRUE(s.result["input_unchanged"].toBool());
    EXPECT_TRUE(s.result["temp_files_left"].toArray().isEmpty());
  }
}

TEST_F(Simrun, ElevenRunsKeepTenHeadersAndSelectTheWorkspaceOnce) {
  // No samplings are given, so all eleven runs stop at the mask sampling, which keeps the test
  // short. They share one log and one program session.
  const Session s = simrun(dir.file("out"), negative("n.tif"), {"--runs", "11"});
  for (const auto& run : s.result["runs"].toArray()) {
    EXPECT_EQ(run.toObject()["stop_record"].toString().toStdString(), CANCELLED_AT_MASK);
  }
  EXPECT_EQ(s.status, 0) << s.errors;
  // Also makes sure the loop above really looked at eleven runs and not at an empty list.
  EXPECT_EQ(s.result["runs"].toArray().size(), 11);
  // The eleventh run emptied the log before its own header.
  EXPECT_EQ(s.count("NEW PROCESSING STARTED"), 1);
  // The eleventh run, whose records alone are left, did not select it again.
  EXPECT_EQ(s.count("Workspace Vireola select"), 0);
  // The counterpart with two runs: the log has not been emptied yet, so both headers are there,
  // and so is the one workspace selection made by the first run.
  const Session two = simrun(dir.file("out2"), negative("m.tif"), {"--runs", "2"});
  EXPECT_EQ(two.count("NEW PROCESSING STARTED"), 2);
  EXPECT_EQ(two.count("INFO - Workspace Vireola select: ok, reset ok (Rset)"), 1);
}

TEST_F(Simrun, HostileFileNamesAreOpenedAsTheyAre) {
  // The dialog's name field would read a double quote as a list of names and answer with a
  // modal box of its own; the answer never goes through it.
  const fs::path quoted = dir.file("folder \"q\"");
  fs::create_directories(quoted);
  for (const char* name :
       {"-leading dash.tif", "quote ' here.tif", "double \" quote.tif", "\"quoted\".tif",
        "\xC3\xBC"
        "ber.tif"}) {
    SCOPED_TRACE(name);
    const fs::path input = quoted / name;
    negative_at(input);
    const Session s =
        simrun(dir.file("out" + std::to_string(std::hash<std::string>{}(name))), input, SAMPLINGS);
    EXPECT_EQ(s.status, 0) << s.errors;
    EXPECT_EQ(s.text("outcome"), "finished") << s.text("crash_message");
    EXPECT_TRUE(s.logged("INFO - File: " + input.string() + "\n"));
    EXPECT_TRUE(s.result["input_unchanged"].toBool());
    EXPECT_EQ(s.open_documents(), std::vector<std::string>{name});
  }
}

TEST_F(Simrun, BadArgumentsGiveStatusTwo) {
  const fs::path input = negative("n.tif");
  // In turn: no runs at all, an unknown option, a rectangle with three numbers where four are
  // needed, and three corners where four are needed.
  const std::vector<QStringList> cases{
      {"--runs", "0"},
      {"--bogus"},
      {"--mask", "1,1,5"},
      {"--corners", "1,1;9,1;9,9"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options.join(' ').toStdString());
    // The cases can share a folder, because only the exit status and the error output are checked.
    const Session s = simrun(dir.file("bad"), input, options);
    EXPECT_EQ(s.status, 2);
    EXPECT_FALSE(s.errors.empty());
  }
  // An input file that does not exist is reported like a bad argument, not as a failed run.
  EXPECT_EQ(simrun(dir.file("bad"), dir.file("missing.tif")).status, 2);
}

// The samplings and the base removal driven by the tool: the skipped film base, every cancel
// point of the two stages, a failing step and Photoshop quitting in the middle of them. None
// leaves the zone TIFF or the processed document behind.
TEST_F(Simrun, SamplingsAndBaseRemovalStopWhereTheyAreToldTo) {
  // Cancel points are numbered in the order the run reaches them, so a higher number stops at the
  // same or a later step: point 2 at step 2, point 3 at step 7, point 8 at step 25. The failing
  // steps are named by script and must report the step they belong to, 6 for the mask and 18 for
  // T1.
  struct Case {
    QStringList options;
    const char* outcome;
    const char* ending;  // the STOP record, or the start of the crash message
  } cases[] = {
      {{"--skip-mask", "--corners", "8,8;111,8;111,71;8,71"}, "finished", ""},
      {SAMPLINGS + QStringList{"--cancel-at-point", "2"}, "stopped", "STOP: cancelled (step 2)"},
      {SAMPLINGS + QStringList{"--cancel-at-point", "3"}, "stopped", "STOP: cancelled (step 7)"},
      {SAMPLINGS + QStringList{"--cancel-at-point", "4"}, "stopped", "STOP: cancelled (step 11)"},
      {SAMPLINGS + QStringList{"--cancel-at-point", "5"}, "stopped", "STOP: cancelled (step 14)"},
      {SAMPLINGS + QStringList{"--cancel-at-point", "6"}, "stopped", "STOP: cancelled (step 19)"},
      {SAMPLINGS + QStringList{"--cancel-at-point", "7"}, "stopped", "STOP: cancelled (step 21)"},
      {SAMPLINGS + QStringList{"--cancel-at-point", "8"}, "stopped", "STOP: cancelled (step 25)"},
      {SAMPLINGS + QStringList{"--fail-step", "read_mask"}, "failed",
       "Unexpected error at step 6/33"},
      {SAMPLINGS + QStringList{"--fail-step", "read_T1"}, "failed",
       "Unexpected error at step 18/33"},
      {SAMPLINGS + QStringList{"--quit-at-step", "export_tiff"}, "failed",
       "Photoshop stopped responding or was closed."},
  };
  // Numbers the input files, so every case has its own input and its own output folder.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    const std::string name = "stages" + std::to_string(n++) + ".tif";
    const Session s = simrun(dir.file(name + ".out"), negative(name), c.options);
    EXPECT_EQ(s.text("outcome"), c.outcome) << s.text("crash_message") << s.errors;
    // A STOP record is compared in full, a crash message only by its beginning.
    if (std::string(c.outcome) == "stopped") EXPECT_EQ(s.text("stop_record"), c.ending);
    if (std::string(c.outcome) == "failed") {
      EXPECT_EQ(s.text("crash_message").rfind(c.ending, 0), 0u) << s.text("crash_message");
    }
    // Only the case with the skipped mask finishes. Its log must show the zone measured without a
    // border and no bounds of a mask selection.
    if (std::string(c.outcome) == "finished") {
      EXPECT_TRUE(s.logged("INFO - Zone RGB (no mask border): ["));
      EXPECT_FALSE(s.logged("Mask selection bounds"));
      EXPECT_EQ(s.open_documents(), std::vector<std::string>{name});
    } else {
      EXPECT_TRUE(s.open_documents().empty());
    }
    // Checked for every outcome: temporary files must be gone whether the run finishes, stops or
    // fails.
    EXPECT_TRUE(s.result["temp_files_left"].toArray().isEmpty());
    EXPECT_TRUE(s.result["input_unchanged"].toBool());
  }
}

// An input path that is no UTF-8 text cannot be named in the file dialog: the session ends
// with that reason, its results written, instead of aborting.
TEST_F(Simrun, AnInputPathThatIsNoTextEndsTheSessionWithTheReason) {
  const fs::path input = negative("latin1 \xE9t\xE9.tif");
  const Session s = simrun_bytes(dir.file("out"), input);
  EXPECT_EQ(s.status, 1) << s.errors;
  EXPECT_EQ(s.text("outcome"), "failed");
  EXPECT_NE(s.text("user_error").find("not UTF-8"), std::string::npos) << s.text("user_error");
  EXPECT_EQ(s.text("stop_record"), "STOP: no file selected (step 1)");
  ASSERT_EQ(s.result["session_errors"].toArray().size(), 1);
  EXPECT_NE(s.errors.find("not UTF-8"), std::string::npos) << s.errors;
  EXPECT_TRUE(s.result["input_unchanged"].toBool());
}

// The time limit holds whatever keeps the session from ending: here the editor stops
// answering in the middle of a run. The output folder, given relative, is named absolute.
TEST_F(Simrun, ASessionPastItsTimeLimitIsEndedWithItsResults) {
  const Session s = simrun(dir.file("out"), negative("n.tif"),
                           {"--stall-at-step", "check_mode", "--time-limit", "1"}, dir.path());
  EXPECT_EQ(s.status, 3) << s.errors;
  EXPECT_TRUE(s.result["timed_out"].toBool());
  EXPECT_EQ(s.text("outcome"), "failed");
  EXPECT_EQ(s.text("crash_message"), "the session did not end within 1 s; it was ended");
  EXPECT_TRUE(s.result["runs"].toArray().isEmpty());  // the only run never ended
  EXPECT_TRUE(s.result["input_unchanged"].toBool());
  EXPECT_TRUE(s.logged("INFO - File: "));  // the log so far
  const auto errors = s.session_errors();
  ASSERT_EQ(errors.size(), 2u) << s.errors;
  EXPECT_EQ(errors[0].rfind("run 1 did not end within ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], "the session did not end within 1 s; it was ended");
  EXPECT_EQ(s.errors, "vireola-simrun: " + errors[0] + "\nvireola-simrun: " + errors[1] + "\n");
  EXPECT_EQ(s.output, s.outcome_line("timed out"));
}

// Every run and every finishing tool counts towards the status, and a stall anywhere ends the
// session in time with what has ended so far. A stalled finishing tool is given up at half the
// time left, and the editor that it holds is not asked for its documents any more, nor is the
// next tool pressed.
TEST_F(Simrun, TheStatusCountsEveryRunAndToolAndEveryWaitEnds) {
  struct Case {
    const char* name;
    QStringList options;
    int status;
    std::vector<std::string> runs;     // each run's outcome
    std::vector<std::string> reasons;  // the start of each of session_errors
  } cases[] = {
      {"the first of two runs fails",
       SAMPLINGS + QStringList{"--runs", "2", "--faults-in-run", "1", "--fail-step", "check_mode"},
       1,
       {"failed", "finished"},
       {"run 1: Unexpected error at step 2/33", "run 1: ComError: "}},
      // The first run cancels at the mask sampling; the second stalls before it.
      {"the second of two runs stalls",
       {"--runs", "2", "--faults-in-run", "2", "--stall-at-step", "check_mode", "--time-limit",
        "6"},
       3,
       {"stopped"},
       {"run 2 did not end within ", "the session did not end within 6 s; it was ended"}},
      {"a finishing tool stalls",
       SAMPLINGS + QStringList{"--sat-mask", "--local-contrast", "--stall-at-step", "sat_mask",
                               "--time-limit", "10"},
       1,
       {"finished"},
       {"finishing tool sat_mask did not end"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "status" + std::to_string(n++) + ".tif";
    const Session s = simrun(dir.file(name + ".out"), negative(name), c.options);
    EXPECT_EQ(s.status, c.status) << s.errors;
    EXPECT_EQ(s.result["timed_out"].toBool(), c.status == 3);
    std::vector<std::string> runs;
    for (const auto& r : s.result["runs"].toArray()) {
      runs.push_back(r.toObject()["outcome"].toString().toStdString());
    }
    EXPECT_EQ(runs, c.runs);
    // The top-level outcome is the last run's.
    if (c.status != 3) EXPECT_EQ(s.text("outcome"), c.runs.back());
    const auto errors = s.session_errors();
    ASSERT_EQ(errors.size(), c.reasons.size()) << s.errors;
    std::string stderr_lines;
    for (std::size_t k = 0; k < errors.size(); ++k) {
      EXPECT_EQ(errors[k].rfind(c.reasons[k], 0), 0u) << errors[k];
      stderr_lines += "vireola-simrun: " + errors[k] + "\n";
    }
    EXPECT_EQ(s.errors, stderr_lines);
    EXPECT_EQ(s.output, s.outcome_line(c.status == 3 ? "timed out" : "failed"));
  }
}

// The program's own start-up clean-up takes a file named like a leftover zone export from its
// temporary folder, even when it is the negative the session converts.
TEST_F(Simrun, AnInputTheSessionChangedGivesAStatusAndTheReason) {
  const fs::path out = dir.file("out");
  fs::create_directories(out / "drive" / "Vireola_temp");
  const fs::path input = negative_at(out / "drive" / "Vireola_temp" / "selection_temp.tif");
  const Session s = simrun(out, input, SAMPLINGS);
  EXPECT_EQ(s.status, 4) << s.errors;
  EXPECT_FALSE(s.result["input_unchanged"].toBool());
  // The run, whose file has gone, names its own reasons first.
  const auto errors = s.session_errors();
  ASSERT_EQ(errors.size(), 3u) << s.errors;
  EXPECT_EQ(errors[0].rfind("run 1: Unexpected error at step ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("run 1: ", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2],
            "the input file " + input.string() + " was changed or removed by the session");
  EXPECT_NE(s.errors.find("was changed or removed"), std::string::npos) << s.errors;
  EXPECT_EQ(s.output, s.outcome_line("input changed"));
}

// The palettes as the editor shows them once the session is over: a finished run shows them
// again; a run whose last toggle fails leaves them hidden.
TEST_F(Simrun, ResultTellsWhetherThePalettesAreShownAtTheEnd) {
  struct Case {
    QStringList options;
    bool visible;
  } cases[] = {
      {SAMPLINGS, true},
      {SAMPLINGS + QStringList{"--fail-step", "final_toggle_palettes"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    const std::string name = "palettes" + std::to_string(n++) + ".tif";
    const Session s = simrun(dir.file(name + ".out"), negative(name), c.options);
    EXPECT_EQ(s.text("outcome"), "finished") << s.text("crash_message");
    ASSERT_TRUE(s.result["palettes_visible"].isBool());
    EXPECT_EQ(s.result["palettes_visible"].toBool(), c.visible);
  }
}

// A failing or quitting step asked for on the command line reaches the finishing tools too.
TEST_F(Simrun, FaultsAskedForReachTheFinishingTools) {
  struct Case {
    const char* option;
    bool documents_left;
  } cases[] = {{"--fail-step", true}, {"--quit-at-step", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string name = std::string("tools") + c.option + ".tif";
    const Session s = simrun(dir.file(name + ".out"), negative(name),
                             SAMPLINGS + QStringList{"--sat-mask", c.option, "sat_mask"});
    EXPECT_EQ(s.text("outcome"), "finished") << s.text("crash_message");
    EXPECT_TRUE(s.has_line("Sat Mask error: Step failed: sat_mask")) << s.log;
    EXPECT_FALSE(s.has_line("Saturation mask created."));
    EXPECT_EQ(s.open_documents().empty(), !c.documents_left);
  }
  // Asked for in one run only, they stay out of the finishing tools.
  const Session s = simrun(
      dir.file("one-run.out"), negative("one-run.tif"),
      SAMPLINGS + QStringList{"--sat-mask", "--faults-in-run", "1", "--fail-step", "sat_mask"});
  EXPECT_EQ(s.status, 0) << s.errors;
  EXPECT_TRUE(s.has_line("Saturation mask created.")) << s.log;
}

// The line on standard output tells the last run's outcome and the output folder, absolute
// when given relative: here the second run finds the first one's result still open.
TEST_F(Simrun, TheOutputLineTellsTheLastRunsOutcomeAndTheFolder) {
  const Session s = simrun(dir.file("out"), negative("n.tif"),
                           SAMPLINGS + QStringList{"--runs", "2"}, dir.path());
  EXPECT_EQ(s.status, 0) << s.errors;
  std::vector<std::string> runs;
  for (const auto& r : s.result["runs"].toArray()) {
    runs.push_back(r.toObject()["outcome"].toString().toStdString());
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"finished", "stopped"}));
  EXPECT_EQ(s.output, s.outcome_line("stopped"));
}

// A sampling answer the program refuses shows the dialog's error line; the user has no other
// answer and cancels there.
TEST_F(Simrun, ARefusedSamplingAnswerIsCancelled) {
  const Session s = simrun(dir.file("out"), negative("n.tif"),
                           {"--mask", "500,500,600,600", "--corners", "8,8;111,8;111,71;8,71"});
  EXPECT_EQ(s.status, 0) << s.errors;
  EXPECT_EQ(s.text("outcome"), "stopped");
  EXPECT_EQ(s.count("INFO - Mask sampling: OK clicked -> refused"), 1);
  EXPECT_TRUE(s.logged("INFO - Mask sampling: cancelled"));
  EXPECT_EQ(s.text("stop_record"), CANCELLED_AT_MASK);
  EXPECT_TRUE(s.open_documents().empty());
}

// An export onto a file that exists: replaced with --replace; without it the scripted user
// says no, is back at the Save dialog and cancels there, and the session ends.
TEST_F(Simrun, ExportOntoAnExistingFileIsReplacedOnlyWithReplace) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "--replace" : "no");
    const fs::path target = dir.file(replace ? "replaced.psd" : "kept.psd");
    write_file(target, "old bytes");
    QStringList options = SAMPLINGS + QStringList{"--export", q(target)};
    if (replace) options << "--replace";
    const Session s = simrun(dir.file(replace ? "out-replace" : "out-keep"),
                             negative(replace ? "r.tif" : "k.tif"), options);
    EXPECT_EQ(s.status, 0) << s.errors;
    EXPECT_EQ(s.text("outcome"), "finished") << s.text("crash_message");
    const QJsonObject tool = s.result["finishing"].toArray().at(0).toObject();
    EXPECT_EQ(tool["tool"].toString(), "export");
    EXPECT_TRUE(tool["ended"].toBool());
    EXPECT_TRUE(tool["error"].isNull()) << tool["error"].toString().toStdString();
    EXPECT_EQ(read_file(target).substr(0, 4), replace ? "8BPS" : "old ");
    EXPECT_TRUE(s.logged(replace ? "INFO - Export: OK|" : "INFO - Export: CANCEL")) << s.log;
    EXPECT_EQ(s.open_documents().empty(), replace);
  }
}

}  // namespace
}  // namespace vireola::testing
