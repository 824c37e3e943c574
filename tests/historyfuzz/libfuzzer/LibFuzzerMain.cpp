// The entry of the coverage-guided fuzzer (clang's libFuzzer): every input
// is read as a history file and as a journal; the engine's own file it
// shares the longest start with is taken for the original it came from.

#include "HistoryReadersFuzz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::string> corpus = tess::fuzz::historyCorpus();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string* original = &corpus.front();
    std::size_t longest = 0;
    for (const std::string& candidate : corpus) {
        std::size_t common = 0;
        while (common < candidate.size() && common < bytes.size() && candidate[common] == bytes[common]) {
            ++common;
        }
        if (common > longest) {
            longest = common;
            original = &candidate;
        }
    }
    const std::string broken = tess::fuzz::checkHistoryReaders(bytes, *original);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
