#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace tess {

// The entry a rename or undo keeps in the root folder of its tree while it
// runs: only an account that may create entries in that folder (a writer of
// the tree) can put it there, and its text names the Tessaline that holds it
// (its process and that process's start, the computer and its boot), so
// that anyone who can look into the folder can tell who holds it and
// whether that Tessaline still runs; it also names the folder it was made
// in, so that a copy of the tree made meanwhile is not held by it. It is a
// symbolic link, whose text appears whole or not at all; where the file
// system keeps no links, a small file with the same text. Making it needs
// no lock of the file system (a network file system without a lock manager
// makes entries one at a time all the same).
class TreeLockMarker {
public:
    TreeLockMarker() = delete;

    static constexpr const char* kName = ".tessaline.lock";

    // Who holds a marker, as far as can be told.
    struct Holder {
        enum class Kind {
            thisProcess,
            sameAccount,  // another Tessaline of this account, on this computer
            otherAccount,  // a Tessaline of another account, on this computer
            otherComputer,  // a Tessaline on another computer (a shared file system)
            foreign  // an item of that name that is no Tessaline lock
        };
        Kind kind = Kind::foreign;
        uid_t owner = 0;  // who made the entry, as the file system says
        pid_t process = 0;  // 0 where the text does not say (yet)
        std::string computer;
        // The process that made it still runs, or that cannot be told (always
        // for another computer and for a foreign item).
        bool live = true;
        std::string text;  // what the entry holds
    };

    // The text of this process's marker in the folder of that device and inode.
    static std::string ownText(dev_t device, ino_t inode);

    // Makes the marker `text` in the folder `folder` (a descriptor): 0 when
    // it is there now; EEXIST, with `holder`, when a live marker (or a
    // foreign item) is there; another errno when no marker can be made
    // (EACCES: the account may not create entries there). A marker whose
    // process is gone is taken over.
    static int place(int folder, const std::string& text, Holder& holder);
    // Removes the marker `text` from `folder`, and nothing else.
    static void remove(int folder, const std::string& text);

    // The live marker (or foreign item) in the folder at `path`: nothing
    // where there is none, or where its process is gone.
    static std::optional<Holder> liveHolderAt(const std::string& path);

    // Where a holder runs, for a sentence: "in this Tessaline", "in another
    // Tessaline of yours (process 12)", "in a Tessaline of the account bob
    // (process 12)", "in a Tessaline on the computer nas2, of the account bob".
    static std::string describe(const Holder& holder);

private:
    // The entry `name` in `folder` (AT_FDCWD with a path, or a descriptor
    // with kName); nothing where there is none. A marker made in another
    // folder (copied along with it) is told as one whose process is gone.
    static std::optional<Holder> read(int folder, const char* name);
    static int make(int folder, const std::string& text);
    // Moves the stale marker whose text is `stale` aside and removes it; a
    // marker another process made meanwhile goes back in its place.
    static void removeStale(int folder, const std::string& stale);
};

}  // namespace tess
