// The readers of history files and journals over the engine's own files and
// a few thousand mutations of them (bits flipped, bytes set, inserted and
// removed, tails cut and zeroed, ranges repeated and swapped, pieces of
// other files spliced in): each reading keeps the rules checkHistoryReaders
// lists, and the list row and the loading of each file agree. A short,
// seeded run of what fuzz_history_readers does at length with coverage.
// TESSALINE_FUZZ_ITERATIONS sets how many mutations are read.

#include "HistoryReadersFuzz.h"
#include "TempDir.h"

#include "history/HistoryFile.h"
#include "history/TransformationHistory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace tess {
namespace {

constexpr int kDefaultIterations = 3000;

int iterations()
{
    const char* text = std::getenv("TESSALINE_FUZZ_ITERATIONS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : kDefaultIterations;
}

class Mutator {
public:
    explicit Mutator(const std::vector<std::string>& corpus)
        : m_corpus(corpus)
    {
    }

    std::string mutate(std::string bytes)
    {
        const int steps = 1 + static_cast<int>(below(4));
        for (int i = 0; i < steps; ++i) {
            step(bytes);
        }
        return bytes;
    }

private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

    void step(std::string& bytes)
    {
        const std::size_t size = bytes.size();
        const std::size_t at = below(size + 1);
        const std::size_t length = 1 + below(std::min<std::size_t>(size + 1, 64));
        switch (below(9)) {
        case 0:
            if (size > 0) {
                bytes[below(size)] ^= static_cast<char>(1 << below(8));
            }
            break;
        case 1:
            if (size > 0) {
                const char values[] = {'\0', '\xFF', '\x80', 'S', '/', static_cast<char>(below(256))};
                bytes[below(size)] = values[below(sizeof values)];
            }
            break;
        case 2:
            bytes.insert(at, std::string(length, below(2) == 0 ? '\0' : static_cast<char>(below(256))));
            break;
        case 3:
            bytes.erase(at, length);
            break;
        case 4:
            bytes.resize(below(size + 1));
            break;
        case 5:
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, size)), bytes.end(), '\0');
            break;
        case 6:
            bytes.insert(below(size + 1), bytes.substr(at, length));  // a range repeated
            break;
        case 7:
            if (size > 2 * length) {
                const std::size_t a = below(size - 2 * length);
                const std::size_t b = a + length + below(size - a - 2 * length + 1);
                std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(a), bytes.begin() + static_cast<std::ptrdiff_t>(a + length),
                    bytes.begin() + static_cast<std::ptrdiff_t>(b));
            }
            break;
        default: {
            const std::string& other = m_corpus[below(m_corpus.size())];
            bytes.insert(at, other.substr(below(other.size() + 1), length));  // a piece of another file
            break;
        }
        }
    }

    const std::vector<std::string>& m_corpus;
    std::mt19937_64 m_random {59};
};

TEST(HistoryReadersFuzz, MutationsOfTheEnginesOwnFilesKeepEveryRule)
{
    const std::vector<std::string> corpus = fuzz::historyCorpus();
    ASSERT_GE(corpus.size(), 8u);
    for (const std::string& seed : corpus) {
        ASSERT_EQ(fuzz::checkHistoryReaders(seed, seed), "");
    }
    Mutator mutator(corpus);
    test::TempDir dir;
    const int total = iterations();
    for (int i = 0; i < total; ++i) {
        const std::string& seed = corpus[static_cast<std::size_t>(i) % corpus.size()];
        const std::string bytes = mutator.mutate(seed);
        const std::string broken = fuzz::checkHistoryReaders(bytes, seed);
        ASSERT_EQ(broken, "") << "iteration " << i;
        if (i % 16 != 0) {
            continue;
        }
        // The list and the loading read a file by one rule.
        const std::string path = dir / "case.tshistory";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const auto row = TransformationHistory::readHeader(path);
        const auto loaded = HistoryFile::load(path);
        ASSERT_TRUE(!row || row->damaged == !loaded.ok()) << "iteration " << i;
        ASSERT_TRUE(!row || !loaded.ok() || row->incomplete == loaded->incomplete) << "iteration " << i;
    }
}

}  // namespace
}  // namespace tess
