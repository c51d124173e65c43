#pragma once

#include <string>

namespace tarvik {

// The count of running players, shared by every instance of one user: a small file holding a
// decimal reference count, read and changed only under an exclusive flock so two players
// starting at once never lose an update. Each running player holds one reference and gives
// it back when it ends.
class InstanceAtom {
  public:
    // "$XDG_RUNTIME_DIR/tarvik.atom"; without that folder, "tarvik-<uid>.atom" in the
    // temporary folder.
    static std::string defaultPath();

    InstanceAtom() : InstanceAtom(defaultPath()) {}
    explicit InstanceAtom(std::string path) : filePath(std::move(path)) {}

    // The reference count; 0 when the atom is absent or cannot be read.
    int find() const;
    // One more reference. False when the file cannot be written.
    bool add();
    // One reference less (nothing when the atom is absent).
    void remove();
    // Removes the atom with every reference (of this and of other instances).
    void removeAll();

    const std::string& path() const { return filePath; }

  private:
    // Runs `change` on the count under the lock and stores what it returns; -1 when the file
    // cannot be opened.
    template <typename Change> int update(Change change) const;

    std::string filePath;
};

} // namespace tarvik
