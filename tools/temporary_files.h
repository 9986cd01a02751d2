#pragma once
// Files that one run of the tool makes for itself, removed when the run ends however it ends, so
// that a failure leaves nothing beside the publisher's files.

#include <string>
#include <utility>
#include <vector>

#include "platform.h"

class TemporaryFiles {
  public:
    TemporaryFiles() = default;
    TemporaryFiles(TemporaryFiles&& other) noexcept : paths_(std::move(other.paths_)) {
        other.paths_.clear();
    }
    TemporaryFiles& operator=(TemporaryFiles&& other) noexcept {
        RemoveAll();
        paths_.swap(other.paths_);
        return *this;
    }
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;
    ~TemporaryFiles() { RemoveAll(); }

    // Any file open on path must be closed before this object goes: Windows removes no open file.
    void Add(const std::string& path) { paths_.push_back(path); }

  private:
    void RemoveAll() {
        for (const std::string& path : paths_) RemoveFile(path);
        paths_.clear();
    }
    std::vector<std::string> paths_;
};
