// Another Tessaline for the tree lock tests: a process of its own (of another
// account where asked) that takes, holds and lets go of tree locks.
//
// usage: tree_lock_child uid gid   (the test's own ids: it stays as it is)
// Requests, one a line (fields escaped as ChildProgram does, tab-separated):
//   lock <root> [<folder the batch moves> ...]
//       -> "held", "unheld<TAB>note" (no marker could be made) or
//          "refused<TAB>message"
//   release -> "released"
//   root -> "kept" or "changed<TAB>what happened to it"
// Each answer ends with a line holding only ".".

#include "ChildProgram.h"
#include "rename/TreeLock.h"

#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tess::test::ChildProgram;

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(ChildProgram::unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) {
            return out;
        }
        start = tab + 1;
    }
}

void answer(const std::string& line)
{
    std::cout << line << "\n.\n"
              << std::flush;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " uid gid\n";
        return 2;
    }
    const auto uid = static_cast<uid_t>(std::stoul(argv[1]));
    const auto gid = static_cast<gid_t>(std::stoul(argv[2]));
    if (uid != ::getuid() && !ChildProgram::becomeUser(uid, gid, {gid})) {
        std::cerr << "could not become the user\n";
        return 3;
    }
    std::optional<tess::TreeLock> lock;
    for (std::string line; std::getline(std::cin, line);) {
        const std::vector<std::string> request = fields(line);
        if (request[0] == "lock" && request.size() >= 2) {
            std::vector<tess::RenameInstruction> moves;
            for (std::size_t i = 2; i < request.size(); ++i) {
                moves.push_back({request[i], request[i], true});
            }
            tess::Result<tess::TreeLock> taken = tess::TreeLock::acquire(request[1], moves);
            if (!taken.ok()) {
                answer("refused\t" + ChildProgram::escape(taken.error().message));
                continue;
            }
            lock.emplace(std::move(taken).value());
            answer(lock->held() ? std::string("held") : "unheld\t" + ChildProgram::escape(lock->note()));
        } else if (request[0] == "release") {
            lock.reset();
            answer("released");
        } else if (request[0] == "root") {
            const std::optional<std::string> change = lock ? lock->rootChange() : std::nullopt;
            answer(change ? "changed\t" + ChildProgram::escape(*change) : std::string("kept"));
        } else {
            answer("error\tunknown request");
        }
    }
    return 0;
}
