// The caller's stack of open groups for an everyBranch scan, for the command
// and the tests. Apart from paths.h, which the add-in's scan includes: its
// strings, even unused, would link the C++ exception runtime into the DLL.
#ifndef DECLEX_CONDITION_STACK_H_
#define DECLEX_CONDITION_STACK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paths.h"

namespace declex::paths {

class ConditionStack final : public Conditions {
 public:
  void Open(std::uint32_t id, std::string_view directive) override {
    groups_.push_back({id, {std::string(directive)}});
  }
  void Branch(std::string_view directive) override { groups_.back().directives.emplace_back(directive); }
  void Close() override { groups_.pop_back(); }
  const std::vector<ConditionGroup>& Current() override { return groups_; }

 private:
  std::vector<ConditionGroup> groups_;
};

}  // namespace declex::paths

#endif  // DECLEX_CONDITION_STACK_H_
