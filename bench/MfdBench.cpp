// The program's side of bench/run.sh. Each mode runs in a process of its
// own so that its peak memory and its start-up are its alone.
//
//   mfd_bench list DIR      DIR is a program folder (mfdmain.ini, HOST/);
//                           connects account 1 through the main window's own
//                           connect-and-list handler and prints
//                           "seconds=S rows=N maxgap_ms=G maxgap_at_s=T
//                           gaps_over_50ms=K boxes=B": G the longest gap
//                           between handled events, T when it ended
//                           (seconds from the start of the listing), K how
//                           many gaps were longer than 50 ms. With
//                           MFD_BENCH_GAP_LOG set, each gap over 50 ms goes
//                           to that file as a line "MS AT_S STATUS": its
//                           length, when it ended and the status bar's text
//                           then, which says what the listing was doing
//                           (MFD_BENCH_GAP_LOG_MS=M: each gap over M ms)
//   mfd_bench fetch PORT USER PASSWORD DIR
//                           receives message 1 through RunFetch with the
//                           staging buffer exactly as the batch makes it (the
//                           size column's KB through StagingCapacity, in
//                           pages that read as zeros until written); with
//                           MFD_BENCH_NO_PAUSES set, without the pauses
//                           and prints "seconds=S bytes=N whole=0|1 result=R
//                           listed=L capacity=C rss_before_mib=M"; the resident
//                           size is read just before the buffer is made, so
//                           that the peak can be split into what the process
//                           held anyway and what the fetch added
//   mfd_bench pause         the real length of the program's pauses (its own
//                           sleep, as the listing and the fetch call it):
//                           "pause1_ms=A pause5_ms=B"
//   mfd_bench paint DIR     builds the main window in DIR, shows it, prints
//                           "PAINT" at its first paint and ends
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MessageListModel.h"
#include "app/ProtocolLogPane.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Socket.h"
#include "platform/TestSeams.h"
#include "platform/TlsChannel.h"
#include "platform/gui/MessageBox.h"
#include "pop3/MailLibrary.h"
#include "retrieval/Batch.h"
#include "session/Listing.h"
#include "workers/Workers.h"

namespace {

// Reports the first paint of any widget and ends the process.
class FirstPaint : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("PAINT\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The longest stretch in which the event loop ran nothing: a 1 ms timer fires
// whenever events are handled, so the widest spacing of its firings is the
// longest time the window could not have answered the user.
class GapMeter : public QObject {
  public:
    GapMeter() {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { Sample(); });
    }
    void Start() {
        clock_.start();
        last_ = -1;
        timer_.start();
    }
    // A firing of the timer; also called once when the measured work ends,
    // so that a stretch at its very end (the rows of a hidden list going in)
    // is not left out for want of a later firing.
    void Sample() {
        const qint64 now = clock_.nsecsElapsed();
        if (last_ >= 0) {
            const qint64 gap = now - last_;
            if (gap > 50'000'000) ++over50ms_;
            if (gap > logOverNs_) {
                if (log_ != nullptr)
                    std::fprintf(log_, "%.1f %.3f %s\n", static_cast<double>(gap) / 1e6,
                                 static_cast<double>(now) / 1e9,
                                 context_ ? context_().c_str() : "");
            }
            if (gap > maxGap_) {
                maxGap_ = gap;
                maxGapEnd_ = now;
            }
        }
        last_ = now;
    }
    // Where the gaps over `overMs` are written, with what `context` says at
    // the end of each; the file stays the caller's.
    void LogLongGaps(std::FILE* log, double overMs, std::function<std::string()> context) {
        log_ = log;
        logOverNs_ = static_cast<qint64>(overMs * 1e6);
        context_ = std::move(context);
    }
    double MaxGapMs() const { return static_cast<double>(maxGap_) / 1e6; }
    double MaxGapEndSeconds() const { return static_cast<double>(maxGapEnd_) / 1e9; }
    int GapsOver50Ms() const { return over50ms_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 maxGap_ = 0;
    qint64 maxGapEnd_ = 0;
    int over50ms_ = 0;
    qint64 logOverNs_ = 50'000'000;
    std::FILE* log_ = nullptr;
    std::function<std::string()> context_;
};

// A FILE that closes itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

int List(int argc, char** argv, const std::string& dir) {
    platform::SetProgramFolderForTesting(dir + "/");
    QApplication app(argc, argv);
    InstallEventPump();
    int boxes = 0;
    platform::SetMessageBoxAnswerer([&boxes](const platform::ShownMessageBox& box) {
        ++boxes;
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
        return platform::IdOk;
    });
    Tmfdkestra window;
    window.show();
    GapMeter meter;
    FilePtr gapLog;
    if (const char* path = std::getenv("MFD_BENCH_GAP_LOG")) {
        gapLog.reset(std::fopen(path, "w"));
        // MFD_BENCH_GAP_LOG_MS lowers the bar, to see what the shorter gaps
        // are.
        const char* over = std::getenv("MFD_BENCH_GAP_LOG_MS");
        if (gapLog)
            meter.LogLongGaps(gapLog.get(), over ? std::atof(over) : 50.0, [&window] {
                return platform::ToQString(window.StatusText()).toStdString();
            });
    }
    double seconds = 0;
    QTimer::singleShot(0, [&] {
        meter.Start();
        QElapsedTimer t;
        t.start();
        window.SlotMenuItems[0]->trigger();
        seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        meter.Sample();
        // Not quit(): that asks the window to close, which it refuses while
        // the session is open.
        app.exit(0);
    });
    app.exec();
    const int rows = window.ListModel()->rowCount();
    // The protocol log pane as kestra.ini left it, and the lines it showed.
    const bool pane = window.LogPane()->isVisible();
    const int lines = pane ? window.LogPane()->View()->model()->rowCount() : 0;
    std::printf(
        "seconds=%.3f rows=%d maxgap_ms=%.1f maxgap_at_s=%.3f gaps_over_50ms=%d boxes=%d "
        "log_pane=%d log_lines=%d\n",
        seconds, rows, meter.MaxGapMs(), meter.MaxGapEndSeconds(), meter.GapsOver50Ms(), boxes,
        pane ? 1 : 0, lines);
    // The session stays open; the server drops it when the process ends.
    return boxes == 0 ? 0 : 1;
}

// The process's resident size now, in MiB, from /proc/self/status (VmRSS);
// -1 when it cannot be read.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = -1;
            status >> kb;
            return kb < 0 ? -1 : kb / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

int Fetch(const std::string& port, const std::string& user, const std::string& password,
          const std::string& dir, bool tls) {
    platform::SetProgramFolderForTesting(dir + "/");
    platform::CreateDirectory(dir + "/SAVE");  // where the fetch writes its temp file
    platform::SetReplyTimeout(std::chrono::seconds(60));
    // Over TLS the server's certificate verifies through the CA that
    // MFD_TEST_CA names.
    MailOpenReport report;
    const MailSession s =
        MailOpen("127.0.0.1", std::atoi(port.c_str()),
                 {tls ? MailSecurityMode::kTls : MailSecurityMode::kNone, ""}, report);
    if (!s || MailLogin(s, user, password, 0) < 1) {
        std::fprintf(stderr, "cannot log in\n");
        return 1;
    }
    const int size = MailGetSize(s, 1);
    // The batch sizes its buffer from the row's size column (KB), not from
    // the byte count, and zeroes all of it.
    std::size_t capacity = 0;
    long long sizeKb = 0;
    if (size < 0 || !retrieval::StagingCapacity(SizeText(size), capacity, sizeKb)) {
        std::fprintf(stderr, "no size for message 1\n");
        return 1;
    }
    // MFD_BENCH_NO_PAUSES: as with 待ち時間を省く on.
    const bool noPauses = std::getenv("MFD_BENCH_NO_PAUSES") != nullptr;
    const double rssBefore = ResidentMiB();
    const auto start = std::chrono::steady_clock::now();
    FetchOutcome outcome;
    int r = -10;
    {
        // As the batch makes it: pages that read as zeros until written.
        platform::ZeroedPages buffer(capacity);
        if (buffer.Data() == nullptr) {
            std::fprintf(stderr, "no memory for the staging buffer\n");
            return 1;
        }
        r = RunFetch(s, 1, buffer, 1, &outcome, !noPauses);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    MailClose(s);
    std::printf(
        "seconds=%.3f bytes=%llu whole=%d result=%d listed=%d capacity=%zu "
        "rss_before_mib=%.1f\n",
        seconds, static_cast<unsigned long long>(outcome.bytes), outcome.whole ? 1 : 0, r, size,
        capacity, rssBefore);
    return r >= 0 ? 0 : 1;
}

double MeanSleepMs(int ms, int times) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) platform::SleepMs(ms);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           times;
}

int Pause() {
    std::printf("pause1_ms=%.4f pause5_ms=%.4f\n", MeanSleepMs(1, 500), MeanSleepMs(5, 100));
    return 0;
}

int Paint(int argc, char** argv, const std::string& dir) {
    platform::SetProgramFolderForTesting(dir + "/");
    QApplication app(argc, argv);
    InstallEventPump();
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    Tmfdkestra window;
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    // The bench's own CA, trusted through the test seam.
    if (const char* ca = std::getenv("MFD_TEST_CA")) platform::SetExtraTrustFileForTesting(ca);
    if (a.size() == 2 && a[0] == "list") return List(argc, argv, a[1]);
    if ((a.size() == 5 || (a.size() == 6 && a[5] == "tls")) && a[0] == "fetch")
        return Fetch(a[1], a[2], a[3], a[4], a.size() == 6);
    if (a.size() == 1 && a[0] == "pause") return Pause();
    if (a.size() == 2 && a[0] == "paint") return Paint(argc, argv, a[1]);
    std::fprintf(stderr,
                 "usage: mfd_bench list DIR | fetch PORT USER PASSWORD DIR [tls] | pause | "
                 "paint DIR\n");
    return 2;
}
