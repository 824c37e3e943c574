#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tess::fuzz {

// The readers of history files and journals over any bytes: the strict
// parse, the reader as a history file (with no seal, with the seal of the
// `original` bytes it may have been made from) and as a journal, read whole
// and in pieces of every size. Returns what broke, or nothing:
// - reading in pieces gives what reading whole gives;
// - a file the strict parse takes is never damaged to the reader;
// - a sealed file read as complete holds what its seal covers, unchanged;
// - a journal that carries checksums hands on only records the original
//   journal holds, in the same order from its first;
// - the journal parse fails exactly when the reader finds the journal damaged.
std::string checkHistoryReaders(std::string_view bytes, std::string_view original = {});

// The engine's own files to start from: history files and journals of
// batches (with the identities, owners, merges and verification records
// batches write), old files without marks or checksums, and a few edges.
std::vector<std::string> historyCorpus();

}  // namespace tess::fuzz
