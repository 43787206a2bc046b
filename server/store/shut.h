// The refusing base of shelves and cloud stores: every operation that it answers says no (or
// "nothing here"), so a store built on it only supplies what it really has. It still leaves
// list, self, at and inner to the store built on it.
#pragma once

#include "store/store.h"

namespace corvane {

class shut : public shelf {
 public:
  // Nothing is a file and nothing can be read.
  bool isFile(const std::string& path) override { return false; }
  std::optional<std::string> read(const std::string& path) override { return std::nullopt; }
  // Every change, branch switch, place creation and git run is refused with errNoSuchPath.
  Status put(const std::string& path, Reader& data) override;
  Status drop(const std::string& path) override;
  Status shift(const std::string& from, const std::string& to) override;
  Status mkdir(const std::string& path) override;
  Status head(const std::string& branch) override;
  Status plant(const std::string& name, const std::string& source) override;
  Status bear(const std::string& name, const std::string& id) override;
  Result<std::string> git(const std::vector<std::string>& args) override;
  // No metadata store, no limit on room, no history.
  std::unique_ptr<store> home() override { return nullptr; }
  int64_t room() override { return -1; }
  std::string ref() override { return ""; }
};

}  // namespace corvane
