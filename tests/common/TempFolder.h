/*
 * Gives each test its own folder under the system temporary directory, deleted with everything in
 * it on destruction.
 */
#pragma once

#include "common/Files.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// A private folder per test, removed afterwards, so tests never see each other's files.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarvik-test-XXXXXX").string();
        // If mkdtemp fails, the path stays empty and file() yields "/name".
        if (mkdtemp(pattern.data()) != nullptr) folderPath = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folderPath, ignored);
    }
    // Copying is deleted so two objects never delete the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return folderPath + "/" + name; }
    const std::string& path() const { return folderPath; }

  private:
    std::string folderPath;
};
