// The window's run against kelvane-seg, as a person would start it: a real
// TForm1 on the offscreen platform lists a folder through the dialogs,
// line and paragraph numbers are ticked and "Segment Now!" is clicked; the
// click is timed. Then kelvane-seg -j 1 -l -p, a whole process, on the same
// files with the same list. Both replace the results of a first, untimed
// run. Then a one-file run over 600 MB, its peak memory read from the
// kernel (the whole process, Qt included). Printed by kelvane_bench as its
// block 7:
//   window_bench [--seg PATH] [--runs N] GBK_CORPUS SCRATCH_DIR
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <fstream>

#include "bench/bench_util.h"
#include "engine/read_file.h"
#include "ui/dialogs.h"
#include "ui/unit1.h"

namespace {

using namespace kelvane::bench;

// Answers the window's questions from a script and keeps what it shows.
class TBenchDialogs : public kelvane::TDialogs {
 public:
  std::deque<QByteArray> Folders;  // as the file system has their bytes
  QString SaveName;                // the one-file result's name; cancelled when empty
  QStringList Messages;
  QStringList Errors;

  std::optional<QByteArray> ChooseFolder(const QString&) override {
    if (Folders.empty()) return std::nullopt;
    QByteArray folder = Folders.front();
    Folders.pop_front();
    return folder;
  }
  std::optional<QString> AskSaveName(const QString&) override {
    if (SaveName.isEmpty()) return std::nullopt;
    return SaveName;
  }
  void ShowMessage(const QString& text) override { Messages << text; }
  void ShowClosingMessage(const QString& text) override { Messages << text; }
  bool Confirm(const QString&) override { return true; }  // clear the list: one folder at a time
  TSaveAnswer AskSaveChanges(const QString&) override { return TSaveAnswer::kDiscard; }
  void ShowError(const QString& text) override { Errors << text; }
  void OpenPath(const QByteArray&, std::function<void(bool opened)> answered) override {
    answered(true);
  }
};

template <class T>
T* Find(QWidget& form, const char* name) {
  T* widget = form.findChild<T*>(name);
  if (widget == nullptr) {
    std::fprintf(stderr, "window_bench: no %s in the window\n", name);
    std::exit(1);
  }
  return widget;
}

// Qt's warnings about the offscreen platform and a missing runtime folder
// would break up the figures; real failures still show.
void QuietWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A figure of /proc/self/status in MB: "VmRSS:" what this process holds,
// "VmHWM:" the most it has held.
double MemoryMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::atof(line.c_str() + key.size()) / 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietWarnings);
  QApplication app(argc, argv);
  std::string seg = KELVANE_SEG, corpus_path, scratch;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seg" && i + 1 < argc) {
      seg = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (corpus_path.empty()) {
      corpus_path = arg;
    } else {
      scratch = arg;
    }
  }
  if (scratch.empty()) {
    std::fputs("usage: window_bench [--seg PATH] [--runs N] GBK_CORPUS SCRATCH_DIR\n", stderr);
    return 2;
  }
  const std::string corpus = kelvane::ReadFileBytes(corpus_path);

  // The window reads abbrev.ini in its working directory; kelvane-seg gets
  // the same file by -a.
  const std::string cwd = scratch + "/window";
  std::filesystem::create_directories(cwd);
  const std::string abbrev = cwd + "/abbrev.ini";
  std::filesystem::copy_file(KELVANE_ABBREV, abbrev);
  if (::chdir(cwd.c_str()) != 0) return 1;

  TBenchDialogs dialogs;
  kelvane::TForm1 form(dialogs);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fputs("window_bench: the window was never shown\n", stderr);
    return 1;
  }
  Find<QCheckBox>(form, "cbxLineNo")->setChecked(true);
  Find<QCheckBox>(form, "cbxParaNo")->setChecked(true);
  auto* list = Find<QListWidget>(form, "clbFileList");
  auto* segment = Find<QPushButton>(form, "btnSeg");

  const struct {
    int count;
    size_t size;
    const char* label;
  } sets[] = {{300, 300 << 10, "300 x 300 KB"}, {300, 3 << 20, "300 x 3 MB"}};
  for (const auto& set : sets) {
    const std::string folder = cwd + "/" + std::to_string(set.size);
    const std::vector<std::string> files = WritePieces(corpus, folder, set.count, set.size);
    dialogs.Folders.push_back(QByteArray::fromStdString(folder));
    Find<QPushButton>(form, "btnChoseText")->click();
    if (list->count() != set.count || !segment->isEnabled()) {
      std::fprintf(stderr, "window_bench: %d files listed, %d expected\n", list->count(),
                   set.count);
      return 1;
    }
    std::vector<std::string> seg_args = {seg, "-j", "1", "-l", "-p", "-a", abbrev};
    seg_args.insert(seg_args.end(), files.begin(), files.end());
    const auto window_run = [&] {
      dialogs.Messages.clear();
      const auto start = Clock::now();
      segment->click();
      const double seconds = Seconds(start);
      if (!dialogs.Errors.isEmpty() || dialogs.Messages.size() != 1 ||
          !dialogs.Messages[0].startsWith(QString::number(set.count) + " file(s), ")) {
        std::fprintf(stderr, "window_bench: the run did not end as expected: %s\n",
                     qPrintable((dialogs.Errors + dialogs.Messages).join(" | ")));
        std::exit(1);
      }
      return seconds;
    };

    // The first runs make the results that the timed ones replace, and show
    // that both write the same bytes.
    window_run();
    const std::string first = kelvane::ReadFileBytes(ResultOf(files.front()));
    TimeProcess(seg_args);
    if (kelvane::ReadFileBytes(ResultOf(files.front())) != first) {
      std::fputs("window_bench: the window and kelvane-seg wrote different results\n", stderr);
      return 1;
    }
    std::vector<double> window_times, seg_times;
    for (int r = 0; r < runs; ++r) {
      ::sync();
      window_times.push_back(window_run());
      ::sync();
      seg_times.push_back(TimeProcess(seg_args));
    }
    const double window = Median(window_times), cli = Median(seg_times);
    double mb = 0;
    for (const std::string& f : files) mb += std::filesystem::file_size(f) / 1e6;
    std::printf(
        "  %-13s window %6.3f s (%5.1f MB/s), kelvane-seg %6.3f s (%5.1f MB/s):"
        " %.2f x  (goal >= 0.9) %s\n",
        set.label, window, mb / window, cli, mb / cli, cli / window, Verdict(cli / window >= 0.9));
    std::fflush(stdout);
  }
  std::printf("  (medians of %d runs; the window's run timed around the click, in its process)\n",
              runs);

  // One file: 200 texts of 3 MB. The peak is set back to what the process
  // holds now, so that it is the one-file run's own.
  {
    const std::string folder = cwd + "/one-file";
    const std::vector<std::string> files = WritePieces(corpus, folder, 200, 3 << 20);
    double mb = 0;
    for (const std::string& f : files) mb += std::filesystem::file_size(f) / 1e6;
    dialogs.Folders.push_back(QByteArray::fromStdString(folder));
    Find<QPushButton>(form, "btnChoseText")->click();
    Find<QCheckBox>(form, "ckbOneFile")->setChecked(true);
    dialogs.SaveName = QString::fromStdString(cwd + "/all.seg");
    dialogs.Messages.clear();
    const double before = MemoryMb("VmRSS:");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const auto start = Clock::now();
    segment->click();
    const double seconds = Seconds(start);
    const double peak = MemoryMb("VmHWM:");
    const bool written = std::filesystem::exists(cwd + "/all.seg") &&
                         dialogs.Messages.size() == 1 &&
                         dialogs.Messages[0].startsWith("200 file(s), ");
    std::printf(
        "  one file, %.0f MB: %6.3f s, peak memory %.1f MB (the process held %.1f MB before)"
        "  (goal < 100 MB) %s%s\n",
        mb, seconds, peak, before, Verdict(written && peak < 100),
        written ? "" : " (no result written)");
    std::filesystem::remove_all(folder);
    std::filesystem::remove(cwd + "/all.seg");
  }
  return 0;
}
