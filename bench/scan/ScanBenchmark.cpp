// The scans of generated trees of 10^5 and 10^6 files, timed beside `find`
// listing the same tree, each in a child process of its own, so that each
// starts as a new run of the application (it has checked no index yet) and
// its peak resident memory (ru_maxrss) is its own:
//   first_scan             "Scan" on a folder never scanned (a new index);
//   rescan                 the scan alone of an indexed, unchanged tree;
//   scan_now               "Scan" on an indexed, unchanged tree: the scan and
//                          the re-analysis of every item, with the index's
//                          full check beside the walk;
//   scan_now_checked       the same where the run had checked the index
//                          already (as after a restore): scan_now minus this
//                          is what the check adds;
//   scan_now_empty         "Scan" with an empty index (one that replaced a
//                          damaged index, or that a kill left empty);
//   scan_now_renamed_1pct  "Scan" after 1 % of the files were renamed (what a
//                          rename batch requests as it completes);
//   reanalysis             "Analyze": the re-analysis of every indexed item;
//   check                  the index's full check alone.
// first_scan and rescan run with the default width of the walk (2 workers)
// and one worker per processor, the others with 2. A time runs until the
// issue list first reaches the listener ("listed": a "Scan" lists the walked
// items before it compares them with the index), until the job has published
// everything, its summary included ("published"), until the background writes are done
// ("persisted s") and until the index is closed ("closed s": the VACUUM and
// checkpoint after the writes included). Every figure is the median of the
// repeats (3 by default, TESSALINE_BENCH_SCAN_REPEATS overrides), taken field
// by field; `find` and, where installed, `detox -r -n` on the same tree give
// the ratios. --benchmark_filter runs one case: e.g. 'find|scan_now/'.
//
// Like the application, the benchmark starts itself again with the C
// library's heap on transparent huge pages where the system leaves them to
// the program (see core/HugePageHeap.h); GLIBC_TUNABLES=glibc.malloc.hugetlb=0
// measures without.
//
// Trees are generated once under /tmp/tessaline-bench-scan (or
// TESSALINE_BENCH_SCAN_ROOT) and reused. The
// sizes default to 100000 and 1000000; TESSALINE_BENCH_SCAN_SIZES (comma
// separated) overrides them. HOME and the XDG folders point into a temporary
// folder before anything logs, so the benchmark never writes the real home;
// it is removed at the end unless TESSALINE_BENCH_KEEP_LOG is set.

#include "BenchEnvironment.h"
#include "core/HeapRetention.h"
#include "core/HugePageHeap.h"
#include "index/FileIndexDatabase.h"
#include "log/AppLogger.h"
#include "rules/TessalinePreset.h"
#include "scan/ScanEngine.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tess {
namespace {

// TESSALINE_BENCH_SCAN_ROOT overrides the folder of the trees and databases.
const std::string kBenchRoot = std::getenv("TESSALINE_BENCH_SCAN_ROOT") != nullptr ? std::getenv("TESSALINE_BENCH_SCAN_ROOT")
                                                                                   : "/tmp/tessaline-bench-scan";
constexpr int kFilesPerFolder = 50;
constexpr int kFoldersPerGroup = 100;

std::string treePath(long files)
{
    return kBenchRoot + "/tree-" + std::to_string(files);
}

std::string databasePath(long files, long workers)
{
    return kBenchRoot + "/db-" + std::to_string(files) + "-w" + std::to_string(workers) + "/tessaline.db";
}

// `files` files, 50 per folder, 100 folders per group folder; one name in 20
// holds a character that FAT refuses. The hidden marker file says the tree
// is complete (hidden items are not scanned).
void ensureTree(long files)
{
    const std::string root = treePath(files);
    if (std::filesystem::exists(root + "/.complete")) {
        return;
    }
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::fprintf(stderr, "generating %ld files under %s ...\n", files, root.c_str());
    char name[128];
    for (long i = 0; i < files; ++i) {
        const long folder = i / kFilesPerFolder;
        const long group = folder / kFoldersPerGroup;
        std::snprintf(name, sizeof name, "%s/group %04ld/folder %06ld", root.c_str(), group, folder);
        if (i % kFilesPerFolder == 0) {
            std::filesystem::create_directories(name);
        }
        std::string path = name;
        std::snprintf(name, sizeof name, i % 20 == 0 ? "/Report: draft %07ld.txt" : "/Document %07ld.txt", i);
        path += name;
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
        }
    }
    const int marker = open((root + "/.complete").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (marker >= 0) {
        close(marker);
    }
}

struct Measurement {
    double seconds = 0;  // until the results are published
    double listedSeconds = 0;  // until the first issue list reached the listener
    double persistedSeconds = 0;  // until the background writes are done
    double closedSeconds = 0;  // until the index is closed (its last writes, VACUUM and checkpoint done)
    long items = 0;
    long peakKiB = 0;  // ru_maxrss of the child
};

// Runs `work` in a child; the child writes its measurement through a pipe.
// The parent never logs before its children are done: a child inherits no
// logger thread.
Measurement inChild(const std::function<Measurement()>& work)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Measurement m = work();
        AppLogger::shared().flush();  // _exit would drop queued log lines
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        m.peakKiB = usage.ru_maxrss;
        const ssize_t written = write(fds[1], &m, sizeof m);
        _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
    }
    close(fds[1]);
    Measurement m;
    const ssize_t got = read(fds[0], &m, sizeof m);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof m)) {
        return {};
    }
    return m;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program on the tree with its output thrown away.
Measurement runProgram(const std::vector<std::string>& arguments)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Measurement m;
    m.seconds = since(start);
    m.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        m.seconds = 0;  // not installed
    }
    return m;
}

Measurement runFind(long files)
{
    return runProgram({"find", treePath(files)});
}

// `detox -r -n` (a dry run: it reports what it would rename and writes
// nothing), where installed.
Measurement runDetox(long files)
{
    return runProgram({"detox", "-r", "-n", treePath(files)});
}

// The median of each field on its own.
Measurement median(std::vector<Measurement> all)
{
    if (all.empty()) {
        return {};
    }
    const auto pick = [&](auto field) {
        std::vector<std::remove_cvref_t<decltype(all.front().*field)>> values;
        for (const auto& m : all) {
            values.push_back(m.*field);
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Measurement m;
    m.seconds = pick(&Measurement::seconds);
    m.listedSeconds = pick(&Measurement::listedSeconds);
    m.persistedSeconds = pick(&Measurement::persistedSeconds);
    m.closedSeconds = pick(&Measurement::closedSeconds);
    m.items = pick(&Measurement::items);
    m.peakKiB = pick(&Measurement::peakKiB);
    return m;
}

enum class Kind {
    firstScan,  // into a new index, as "Scan" on a folder never scanned
    rescan,  // the scan alone of an indexed, unchanged tree
    reanalysis,  // "Analyze" from the index
    scanNow,  // "Scan" on an indexed, unchanged tree, in a new run: the index is checked whole
    scanNowChecked,  // the same where the run has checked the index already
    scanNowEmpty,  // "Scan" with an empty index (one replaced after damage)
    renamed,  // "Scan" after 1 % of the files were renamed (what a rename batch requests)
    check,  // the index's full check alone
};

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::firstScan:
        return "first_scan";
    case Kind::rescan:
        return "rescan";
    case Kind::reanalysis:
        return "reanalysis";
    case Kind::scanNow:
        return "scan_now";
    case Kind::scanNowChecked:
        return "scan_now_checked";
    case Kind::scanNowEmpty:
        return "scan_now_empty";
    case Kind::renamed:
        return "scan_now_renamed_1pct";
    case Kind::check:
        return "check";
    }
    return "";
}

// Renames every hundredth file of the tree, to the name the previous call
// gave it or back: each call leaves 1 % of the files under names the index
// does not hold.
void renameOnePercent(long files)
{
    const std::string root = treePath(files);
    char folder[128];
    char from[64];
    char to[64];
    for (long i = 1; i < files; i += 100) {
        std::snprintf(folder, sizeof folder, "%s/group %04ld/folder %06ld/", root.c_str(), i / kFilesPerFolder / kFoldersPerGroup,
            i / kFilesPerFolder);
        std::snprintf(from, sizeof from, "Document %07ld.txt", i);
        std::snprintf(to, sizeof to, "Renamed %07ld.txt", i);
        const std::string plain = folder + std::string(from);
        const std::string renamed = folder + std::string(to);
        if (std::rename(plain.c_str(), renamed.c_str()) != 0) {
            std::rename(renamed.c_str(), plain.c_str());
        }
    }
}

std::shared_ptr<FileIndexDatabase> openIndex(const std::string& path)
{
    auto opened = FileIndexDatabase::open(path);
    return opened.ok() ? opened.value() : nullptr;
}

// One scan (or re-analysis) of the tree against its own index database, as
// the coordinator's queue runs it, in a child process (a new run, which has
// checked no index yet); the time is taken until the published results, until
// the background writes are done and until the index is closed.
Measurement scanOnce(long files, long workers, Kind kind)
{
    return inChild([=] {
        Measurement m;
        const std::string dbPath = databasePath(files, workers);
        if (kind == Kind::firstScan || kind == Kind::scanNowEmpty) {
            FileIndexDatabase::resetDatabase(dbPath);
        }
        if (kind == Kind::renamed) {
            renameOnePercent(files);
        }
        if (kind == Kind::scanNowChecked) {
            // An earlier open of this run checked it (as a restore does).
            const auto earlier = openIndex(dbPath);
            if (!earlier || !earlier->waitForFullCheck()) {
                return m;
            }
            earlier->close();
        }
        const auto start = std::chrono::steady_clock::now();
        auto database = openIndex(dbPath);
        if (!database) {
            return m;
        }
        const std::string root = treePath(files);
        if (kind == Kind::check) {
            database->waitForFullCheck();
            m.seconds = since(start);
            m.items = static_cast<long>(database->totalCount(root));
            database->close();
            m.persistedSeconds = m.closedSeconds = since(start);
            return m;
        }
        const auto& settings = TessalinePreset::crossPlatformFileServer().settings;
        ScanEngine::Listener listener;
        listener.results = [&m, start](std::vector<IndexedFile>, int, int, ScanEngine::Generation) {
            if (m.listedSeconds == 0) {
                m.listedSeconds = since(start);
            }
        };
        ScanEngine engine(database, settings, {"*.tmp"}, workers, listener);
        engine.runJobUnconditionally([&] { engine.configure(root, DestinationConfig::presetFilesystem(FilesystemPreset::fat, false)); });
        if (kind == Kind::reanalysis) {
            engine.runJobUnconditionally([&] { engine.requestReanalysis(); });
        } else if (kind == Kind::firstScan) {
            engine.runJobUnconditionally([&] { engine.runInitialScan(root, DestinationConfig::presetFilesystem(FilesystemPreset::fat, false)); });
        } else if (kind == Kind::rescan) {
            ScanEngine::Counts counts;
            engine.runJobUnconditionally([&] { counts = engine.requestScan(ScanTrigger::manual); });
        } else {
            // What "Scan" does on a folder being monitored: a scan, then the
            // re-analysis of every indexed item.
            engine.runJobUnconditionally([&] { engine.scanNow(); });
        }
        m.seconds = since(start);
        if (m.listedSeconds == 0) {
            m.listedSeconds = m.seconds;  // a job that published no list
        }
        database->waitForPendingWrites();
        m.persistedSeconds = since(start);
        m.items = static_cast<long>(database->totalCount(root));
        database->close();
        m.closedSeconds = since(start);
        return m;
    });
}

std::map<long, double> g_findSeconds;
std::map<long, double> g_detoxSeconds;
struct Row {
    std::string name;
    Measurement m;
};
std::vector<Row> g_rows;

void benchFind(benchmark::State& state, long files)
{
    ensureTree(files);
    runFind(files);  // warm the caches
    std::vector<Measurement> all;
    for (auto _ : state) {
        all.push_back(runFind(files));
        state.SetIterationTime(all.back().seconds);
    }
    const Measurement m = median(all);
    g_findSeconds[files] = m.seconds;
    state.counters["peak_MiB"] = static_cast<double>(m.peakKiB) / 1024.0;
    g_rows.push_back({"find " + std::to_string(files), m});
}

void benchDetox(benchmark::State& state, long files)
{
    ensureTree(files);
    std::vector<Measurement> all;
    for (auto _ : state) {
        all.push_back(runDetox(files));
        state.SetIterationTime(all.back().seconds);
    }
    const Measurement m = median(all);
    if (m.seconds <= 0) {
        state.SkipWithError("detox is not installed");
        return;
    }
    g_detoxSeconds[files] = m.seconds;
    g_rows.push_back({"detox -r -n " + std::to_string(files), m});
}

void benchScan(benchmark::State& state, long files, long workers, Kind kind)
{
    ensureTree(files);
    if (kind != Kind::firstScan && kind != Kind::scanNowEmpty && !std::filesystem::exists(databasePath(files, workers))) {
        scanOnce(files, workers, Kind::firstScan);
    }
    std::vector<Measurement> all;
    for (auto _ : state) {
        all.push_back(scanOnce(files, workers, kind));
        state.SetIterationTime(all.back().seconds);
    }
    const Measurement m = median(all);
    state.counters["items_per_s"] = m.seconds > 0 ? static_cast<double>(m.items) / m.seconds : 0;
    state.counters["peak_MiB"] = static_cast<double>(m.peakKiB) / 1024.0;
    if (g_findSeconds.contains(files)) {
        state.counters["x_find"] = m.seconds / g_findSeconds[files];
        state.counters["listed_x_find"] = m.listedSeconds / g_findSeconds[files];
        state.counters["closed_x_find"] = m.closedSeconds / g_findSeconds[files];
    }
    state.counters["persisted_s"] = m.persistedSeconds;
    state.counters["closed_s"] = m.closedSeconds;
    g_rows.push_back({std::string(nameOf(kind)) + " " + std::to_string(files) + " w" + std::to_string(workers), m});
}

std::string g_home;

}  // namespace
}  // namespace tess

int main(int argc, char** argv)
{
    tess::startWithHugePageHeap(argv);  // as the application starts
    tess::limitHeapRetention();
    tess::g_home = tess::bench::isolateHome("scan");  // before anything can log
    if (tess::g_home.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    const long processors = static_cast<long>(sysconf(_SC_NPROCESSORS_ONLN));
    const char* repeatText = std::getenv("TESSALINE_BENCH_SCAN_REPEATS");
    const int repeats = repeatText != nullptr && std::atoi(repeatText) > 0 ? std::atoi(repeatText) : 3;
    for (long files : tess::bench::sizesFromEnvironment("TESSALINE_BENCH_SCAN_SIZES")) {
        benchmark::RegisterBenchmark(("find/" + std::to_string(files)).c_str(), tess::benchFind, files)
            ->UseManualTime()
            ->Iterations(repeats)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("detox/" + std::to_string(files)).c_str(), tess::benchDetox, files)
            ->UseManualTime()
            ->Iterations(repeats)
            ->Unit(benchmark::kMillisecond);
        const auto add = [&](tess::Kind kind, long workers) {
            benchmark::RegisterBenchmark(
                (std::string(tess::nameOf(kind)) + "/" + std::to_string(files) + "/workers:" + std::to_string(workers)).c_str(),
                tess::benchScan, files, workers, kind)
                ->UseManualTime()
                ->Iterations(repeats)
                ->Unit(benchmark::kMillisecond);
        };
        for (long workers : {2L, processors}) {
            add(tess::Kind::firstScan, workers);
            add(tess::Kind::rescan, workers);
        }
        for (const tess::Kind kind : {tess::Kind::scanNow, tess::Kind::scanNowChecked, tess::Kind::scanNowEmpty, tess::Kind::renamed,
                 tess::Kind::reanalysis, tess::Kind::check}) {
            add(kind, 2L);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-36s %9s %8s %8s %9s %8s %11s %9s %11s %10s %9s %9s\n", "case (medians)", "items", "listed", "x find", "published",
        "x find", "persisted s", "closed s", "closed/find", "closed/detox", "peak MiB", "B/item");
    for (const auto& row : tess::g_rows) {
        // "<case> <files> w<workers>": the first number after the case's name.
        long files = 0;
        std::sscanf(row.name.c_str() + row.name.find_first_of("0123456789", row.name.find(' ')), "%ld", &files);
        const double find = tess::g_findSeconds.contains(files) ? tess::g_findSeconds[files] : 0;
        const double detox = tess::g_detoxSeconds.contains(files) ? tess::g_detoxSeconds[files] : 0;
        std::printf("%-36s %9ld %8.3f %8.2f %9.3f %8.2f %11.3f %9.3f %11.2f %10.2f %9.1f %9.0f\n", row.name.c_str(), row.m.items,
            row.m.listedSeconds, find > 0 ? row.m.listedSeconds / find : 0.0, row.m.seconds, find > 0 ? row.m.seconds / find : 0.0,
            row.m.persistedSeconds, row.m.closedSeconds, find > 0 ? row.m.closedSeconds / find : 0.0,
            detox > 0 ? row.m.closedSeconds / detox : 0.0, static_cast<double>(row.m.peakKiB) / 1024.0,
            row.m.items > 0 ? static_cast<double>(row.m.peakKiB) * 1024.0 / static_cast<double>(row.m.items) : 0.0);
    }
    // What the index's full check adds to "Scan" in a new run: the part of
    // it the walk cannot hide.
    for (const auto& row : tess::g_rows) {
        if (!row.name.starts_with("scan_now ")) {
            continue;
        }
        const std::string rest = row.name.substr(std::string("scan_now ").size());
        for (const auto& checked : tess::g_rows) {
            if (checked.name == "scan_now_checked " + rest) {
                std::printf("check adds to scan_now %s: %.3f s listed, %.3f s published, %.3f s closed\n", rest.c_str(),
                    row.m.listedSeconds - checked.m.listedSeconds, row.m.seconds - checked.m.seconds,
                    row.m.closedSeconds - checked.m.closedSeconds);
            }
        }
    }
    // The temporary home holds the application log with the scans' timing
    // lines; TESSALINE_BENCH_KEEP_LOG keeps it for reading.
    if (std::getenv("TESSALINE_BENCH_KEEP_LOG") != nullptr) {
        std::printf("\nlog: %s/.local/state/quenby/Tessaline-app.log\n", tess::g_home.c_str());
    } else {
        tess::AppLogger::shared().flush();
        std::error_code ignored;
        std::filesystem::remove_all(tess::g_home, ignored);
    }
    return 0;
}
