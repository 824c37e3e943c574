// Reading a history file and a journal of about 1 MiB of records each, as
// the application reads them: the list's row of each, and each loaded for a
// report or an undo. Both are written by the engine's own writers: a sealed
// history file of moves each preceded by its item's identity, and the
// journal of a batch left behind (identity and move in one write, the
// identity after the move in the next). Reports bytes read per second.

#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/ItemIdentityRecord.h"
#include "history/TransformationHistory.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

constexpr std::uintmax_t kTargetBytes = 1 << 20;

struct Files {
    std::string folder;
    std::string history;
    std::string journal;
};

tess::ItemIdentity identityOf(int i)
{
    tess::ItemIdentity identity;
    identity.device = 2049;
    identity.inode = static_cast<ino_t>(1'000'000 + i);
    identity.kind = S_IFREG;
    identity.hasBirth = true;
    identity.birthSeconds = 1'700'000'000 + i;
    identity.birthNanoseconds = 123'456'789;
    identity.size = 4096 + i;
    identity.changeSeconds = 1'700'000'100 + i;
    identity.changeNanoseconds = 5;
    return identity;
}

std::string from(int i)
{
    return "Photos " + std::to_string(i / 1000) + "/Holiday: day " + std::to_string(i) + ".jpg";
}

std::string to(int i)
{
    return "Photos " + std::to_string(i / 1000) + "/Holiday_ day " + std::to_string(i) + ".jpg";
}

const Files& files()
{
    static const Files made = [] {
        Files out;
        std::string folder = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/tessaline-bench-XXXXXX";
        if (!::mkdtemp(folder.data()))
            throw std::runtime_error("mkdtemp failed");
        out.folder = folder;
        tess::HistoryEntry entry;
        entry.timestamp = std::chrono::system_clock::now();
        entry.scanRoot = folder + "/tree";
        auto journal = tess::HistoryJournal::begin(entry, folder);
        if (!journal.ok())
            throw std::runtime_error(journal.error().message);
        out.journal = (*journal)->path();
        for (int i = 0; std::filesystem::file_size(out.journal) < kTargetBytes; ++i) {
            if (!(*journal)->willMove(tess::BatchRecorder::Step::moveFile, from(i), to(i), identityOf(i)))
                throw std::runtime_error("cannot write the journal");
            (*journal)->didMove(to(i), identityOf(i));
        }
        journal.value().reset();  // left behind: read as a batch that never finished
        for (int i = 0; tess::TransformationHistory::fileContent(entry).size() < kTargetBytes; ++i) {
            for (int k = 0; k < 100; ++k, ++i) {
                entry.records.push_back(tess::ItemIdentityRecord::make(to(i), identityOf(i), true));
                entry.records.push_back({from(i), to(i), tess::HistoryRecordType::file, tess::HistoryRecordStatus::ok, {}});
            }
        }
        auto saved = tess::TransformationHistory::save(entry, folder);
        if (!saved.ok())
            throw std::runtime_error(saved.error().message);
        out.history = *saved;
        return out;
    }();
    return made;
}

// Argument: 0 the history file, 1 the journal; second argument: 0 the
// list's row, 1 the whole load.
void BM_ReadHistory(benchmark::State& state)
{
    const bool journal = state.range(0) == 1;
    const bool load = state.range(1) == 1;
    const std::string& path = journal ? files().journal : files().history;
    const auto bytes = std::filesystem::file_size(path);
    for (auto _ : state) {
        if (load) {
            auto loaded = tess::HistoryFile::load(path);
            if (!loaded.ok() || loaded->entry.records.empty())
                state.SkipWithError("the file did not load");
            benchmark::DoNotOptimize(loaded);
        } else {
            auto row = journal ? tess::HistoryJournal::readSummary(path) : tess::TransformationHistory::readHeader(path);
            if (!row || row->damaged)
                state.SkipWithError("the file is not listed as whole");
            benchmark::DoNotOptimize(row);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_ReadHistory)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(files().folder);
    return 0;
}
