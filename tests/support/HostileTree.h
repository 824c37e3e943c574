#pragma once

// A tree of hostile names, the same for the same seed, for tests and
// benchmarks that rename random trees: names made of words that clash once
// cleaned, folded or numbered and of characters some destination refuses, a
// case or normalisation variant beside some names, a few names longer than any
// limit, and chains of long folder names one inside the other.

#include "text/Text.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tess::test {

class HostileTree {
public:
    // Relative path to whether it is a folder.
    using Tree = std::map<std::string, bool>;

    // Names longer than `maxNameBytes` and paths longer than `maxPathBytes`
    // are left out (a tree made on disk needs both within the system's limits).
    explicit HostileTree(unsigned seed, std::size_t maxNameBytes = std::numeric_limits<std::size_t>::max(),
        std::size_t maxPathBytes = std::numeric_limits<std::size_t>::max())
        : m_random(seed)
        , m_maxNameBytes(maxNameBytes)
        , m_maxPathBytes(maxPathBytes)
    {
    }

    Tree generate(std::size_t count)
    {
        m_folders = {""};
        while (m_tree.size() < count) {
            const std::string parent = pickParent();
            const bool isDirectory = chance(30);
            const std::string name = makeName(isDirectory);
            add(parent, name, isDirectory);
            if (chance(10)) {
                // A twin that a destination may take as the same name.
                const unsigned kind = roll(3);
                const std::string valid = text::toValidUtf8(name);
                add(parent, kind == 0 ? text::toUpper(valid) : kind == 1 ? text::toLower(valid)
                                                                         : text::nfd(valid),
                    isDirectory);
            }
            if (chance(1)) {
                addChain(parent);
            }
        }
        return m_tree;
    }

private:
    static const std::vector<std::string>& words()
    {
        static const std::vector<std::string> list = {"report", "Photos", "a", "data_2021", "notes", "IMG_0042", "backup copy",
            "x", "docs", "Docs", "report_12", "x_1", "x_2", "_", "_1", "nb\u00A0sp", "a:b", "\u00C9t\u00E9",
            "\u03BF\u03B4\u03BF\u03C2 2", "\u03BF\u03B4\u03BF\u03C3 2", "x\u03C3y", "x\u03C2y", "stra\u00DFe", "STRASSE", "CON",
            "nul", "Aux", "lpt1", "COM1"};
        return list;
    }
    // Controls, invisible and deceptive spaces, characters some destination
    // refuses, separators, marks that compose, and digits.
    static const std::vector<std::string>& hostile()
    {
        static const std::vector<std::string> list = {"\x01", "\x7F", "\u200B", "\uFEFF", "\u00A0", "\u2002", "\u3000", ":",
            "?", "*", "<", ">", "|", "\"", "\\", " ", ".", "..", "__", "--", "  ", "-_ .", "_", "\U0001F600", "\u65E5\u672C",
            "e\u0301", "\u00E9", "\u00DF", "\u0130", "\u03C2", "\u03A3", "#", "%", "&", "{", "1", "9"};
        return list;
    }
    static const std::vector<std::string>& extensions()
    {
        static const std::vector<std::string> list
            = {".txt", ".tar.gz", "", ".md", ".JPG", ".\u00E9\u00E9\u00E9", ".", ".a_long_extension"};
        return list;
    }

    unsigned roll(unsigned n) { return static_cast<unsigned>(m_random() % n); }
    bool chance(unsigned percent) { return roll(100) < percent; }
    const std::string& pick(const std::vector<std::string>& list) { return list[roll(static_cast<unsigned>(list.size()))]; }

    // Mostly one of the last folders made, so the tree grows deep.
    std::string pickParent()
    {
        if (chance(40)) {
            return m_folders[m_folders.size() - 1 - roll(static_cast<unsigned>(std::min<std::size_t>(m_folders.size(), 8)))];
        }
        return pick(m_folders);
    }

    std::string makeName(bool isDirectory)
    {
        std::string name;
        for (unsigned i = 0, parts = 1 + roll(3); i < parts; ++i) {
            name += chance(40) ? pick(hostile()) : pick(words());
        }
        if (chance(4)) {
            while (name.size() < 100 + roll(200)) {
                name += chance(80) ? "long_part " : "\u00E9t\u00E9";
            }
        }
        if (!isDirectory || chance(15)) {
            name += pick(extensions());
        }
        return name;
    }

    void add(const std::string& parent, const std::string& name, bool isDirectory)
    {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.size() > m_maxNameBytes) {
            return;
        }
        const std::string path = parent.empty() ? name : parent + "/" + name;
        if (path.size() > m_maxPathBytes || !m_tree.emplace(path, isDirectory).second) {
            return;
        }
        if (isDirectory) {
            m_folders.push_back(path);
        }
    }

    // Long folder names one inside the other, a file in each.
    void addChain(std::string parent)
    {
        for (unsigned depth = 0, n = 8 + roll(16); depth < n; ++depth) {
            std::string name = pick(words()) + " folder with a long descriptive name number " + std::to_string(depth);
            if (chance(30)) {
                name += pick(hostile());
            }
            add(parent, name, true);
            parent = parent.empty() ? name : parent + "/" + name;
            add(parent, "leaf " + std::to_string(depth) + ".txt", false);
        }
    }

    std::mt19937 m_random;
    std::size_t m_maxNameBytes;
    std::size_t m_maxPathBytes;
    std::vector<std::string> m_folders;
    Tree m_tree;
};

}  // namespace tess::test
